// The plain forms of the helpers that have vector forms in frame_format.cpp: one pixel or
// byte at a time, as the display thread first ran them. The vector forms give the same
// bytes; the tests hold them to these.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/session/frame_format.h"

namespace frame_reference {

int Rotate90(const uint8_t* src, uint8_t* dst, int w, int h) {
  if (!src || !dst) return 0;
  if (w <= 0 || h <= 0) return 1;
  const size_t dstRow = static_cast<size_t>(h) * 3;
  for (int i = 0; i < h; ++i) {
    const uint8_t* s = src + static_cast<size_t>(i) * w * 3;
    for (int j = 0; j < w; ++j) {
      uint8_t* d = dst + static_cast<size_t>(w - 1 - j) * dstRow + static_cast<size_t>(i) * 3;
      d[0] = s[3 * j];
      d[1] = s[3 * j + 1];
      d[2] = s[3 * j + 2];
    }
  }
  return 1;
}

namespace {

// Row i of the woven image, from the original rows.
inline const uint8_t* WovenRow(const uint8_t* o, size_t row, int h, int i) {
  return i % 2 == 0 ? o + (i / 2) * row : o + (h / 2 + (i - 1) / 2) * row;
}

// Row i of the line-doubled image into out (row bytes).
inline void DoubledRow(const uint8_t* o, size_t row, int i, uint8_t* out) {
  if (i % 2 == 0) {
    memcpy(out, o + (i / 2) * row, row);
    return;
  }
  const uint8_t* a = o + ((i - 1) / 2) * row;
  const uint8_t* b = o + ((i + 1) / 2) * row;
  for (size_t x = 0; x < row; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
}

int64_t OddByteSum(const uint8_t* r, size_t row) {
  int64_t s = 0;
  for (size_t x = 1; x < row; x += 2) s += r[x];
  return s;
}

}  // namespace

void MergeFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h < 2) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const int half = h / 2;
  // One copy of the original frame, plus one row for the line-doubled row being built.
  if (scratch.size() < row * h + row) scratch.resize(row * h + row);
  memcpy(scratch.data(), image, row * h);
  const uint8_t* o = scratch.data();
  uint8_t* doubled = scratch.data() + row * h;

  // Scale: the largest running difference between the two fields.
  int64_t sa = 0, sb = 0, largest = 0, scale = w;
  for (int k = 0; k < half; ++k) {
    sa += OddByteSum(o + k * row, row);
    sb += OddByteSum(o + (half + k) * row, row);
    const int64_t d = std::llabs(sa - sb);
    if (d > largest) {
      largest = d;
      scale = (d + 9) >> 5;
    }
  }

  for (int k = 0; k < half; ++k) {
    const int64_t ta = OddByteSum(o + k * row, row);
    const int64_t tb = OddByteSum(o + (half + k) * row, row);
    const int64_t t = (std::llabs(ta - tb) + 9) >> 5;
    float alpha = scale == 0 ? 0.0f : static_cast<float>(t - 1) / static_cast<float>(scale);
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    const float beta = 1.0f - alpha;
    for (int i = 2 * k; i <= 2 * k + 1; ++i) {
      const uint8_t* wv = WovenRow(o, row, h, i);
      DoubledRow(o, row, i, doubled);
      uint8_t* out = image + i * row;
      for (size_t x = 0; x < row; ++x) {
        const float v = static_cast<float>(doubled[x]) * beta + static_cast<float>(wv[x]) * alpha;
        out[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
      }
    }
  }
}

void RepackRgb888(uint8_t* buf, size_t grabbed, size_t bufferBytes) {
  if (!buf) return;
  const size_t n = std::min(grabbed, bufferBytes);
  for (size_t i = 0; i + 3 <= n; i += 3) {
    const unsigned b0 = buf[i], b1 = buf[i + 1], b2 = buf[i + 2];
    buf[i] = static_cast<uint8_t>((b1 << 4 | b2 >> 4) & 0xFF);
    buf[i + 1] = static_cast<uint8_t>((b2 << 4 | b1 >> 4) & 0xFF);
    buf[i + 2] = static_cast<uint8_t>(b0);
  }
}

}  // namespace frame_reference

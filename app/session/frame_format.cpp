#include "app/session/frame_format.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int Raw10GroupCount(int n) { return n <= 0 ? 0 : (n - 1) / 5 + 1; }
int Raw12GroupCount(int n) { return n <= 0 ? 0 : (n - 1) / 3 + 1; }

namespace {

// Byte i of a group that may run past the source's end (missing bytes read as 0).
inline unsigned At(const uint8_t* src, int n, int i) { return i < n ? src[i] : 0u; }

}  // namespace

void UnpackRaw10To16(const uint8_t* src, uint16_t* dst, int n) {
  if (!src || !dst) return;
  const int groups = Raw10GroupCount(n);
  const int whole = n / 5;
  for (int k = 0; k < whole; ++k) {
    const uint8_t* g = src + 5 * k;
    const unsigned low = g[4];
    for (int j = 0; j < 4; ++j) dst[4 * k + j] = static_cast<uint16_t>(4u * g[j] + ((low >> (2 * j)) & 3u));
  }
  for (int k = whole; k < groups; ++k) {
    const int b = 5 * k;
    const unsigned low = At(src, n, b + 4);
    for (int j = 0; j < 4; ++j)
      dst[4 * k + j] = static_cast<uint16_t>(4u * At(src, n, b + j) + ((low >> (2 * j)) & 3u));
  }
}

void UnpackRaw12(const uint8_t* src, uint16_t* dst, int n) {
  if (!src || !dst) return;
  const int groups = Raw12GroupCount(n);
  const int whole = n / 3;
  for (int k = 0; k < whole; ++k) {
    const uint8_t* g = src + 3 * k;
    dst[2 * k] = static_cast<uint16_t>(16u * g[0] + (g[2] & 15u));
    dst[2 * k + 1] = static_cast<uint16_t>(16u * g[1] + (g[2] >> 4));
  }
  for (int k = whole; k < groups; ++k) {
    const int b = 3 * k;
    const unsigned low = At(src, n, b + 2);
    dst[2 * k] = static_cast<uint16_t>(16u * At(src, n, b) + (low & 15u));
    dst[2 * k + 1] = static_cast<uint16_t>(16u * At(src, n, b + 1) + (low >> 4));
  }
}

void UnpackRaw10To8(uint8_t* buf, int n) {
  if (!buf) return;
  const int groups = Raw10GroupCount(n);
  // Targets never lie after their sources (4k + j ≤ 5k + j), so a forward pass is safe.
  for (int k = 0; k < groups; ++k)
    for (int j = 0; j < 4 && 5 * k + j < n; ++j) buf[4 * k + j] = buf[5 * k + j];
}

void UnpackRaw12To8(uint8_t* buf, int n) {
  if (!buf) return;
  const int groups = Raw12GroupCount(n);
  for (int k = 0; k < groups; ++k)
    for (int j = 0; j < 2 && 3 * k + j < n; ++j) buf[2 * k + j] = buf[3 * k + j];
}

int Raw16To8(uint8_t* buf, int n) {
  if (n <= 0) return 0;
  if (buf)
    for (int i = 0; i < n; i += 2) buf[i / 2] = buf[i];
  return (n + 1) & ~1;
}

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

int FlipRows(uint8_t* image, int rowBytes, int count) {
  if (!image) return 0;
  if (rowBytes <= 0 || count <= 1) return 1;
  for (int i = 0, j = count - 1; i < j; ++i, --j)
    std::swap_ranges(image + static_cast<size_t>(i) * rowBytes, image + static_cast<size_t>(i + 1) * rowBytes,
                     image + static_cast<size_t>(j) * rowBytes);
  return 1;
}

int GreenToGrey(const uint8_t* src, uint8_t* dst, int w, int h) {
  if (!src || !dst) return 0;
  if (w <= 0 || h <= 0) return 1;
  const size_t pixels = static_cast<size_t>(w) * h;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t g = src[3 * p + 1];
    dst[3 * p] = g;
    dst[3 * p + 1] = g;
    dst[3 * p + 2] = g;
  }
  return 1;
}

namespace {

// Paints columns x0..x1 and rows y0..y1 (inclusive) white, clipped to the image.
void FillWhite(uint8_t* rgb, int w, int h, int x0, int x1, int y0, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  if (x0 > x1 || y0 > y1) return;
  const size_t row = static_cast<size_t>(w) * 3;
  for (int y = y0; y <= y1; ++y) memset(rgb + y * row + static_cast<size_t>(x0) * 3, 255, (x1 - x0 + 1) * 3u);
}

}  // namespace

void DrawFocusFrame(uint8_t* rgb, int w, int h, int cx, int cy) {
  if (!rgb || w <= 0 || h <= 0) return;
  FillWhite(rgb, w, h, cx - 160, cx + 159, cy - 123, cy - 118);  // top band
  FillWhite(rgb, w, h, cx - 160, cx + 159, cy + 117, cy + 122);  // bottom band
  FillWhite(rgb, w, h, cx - 163, cx - 158, cy - 120, cy + 119);  // left band
  FillWhite(rgb, w, h, cx + 157, cx + 162, cy - 120, cy + 119);  // right band
}

namespace {

// Copies the image into scratch (grown, never shrunk) and returns the copy.
const uint8_t* Snapshot(const uint8_t* image, size_t bytes, std::vector<uint8_t>& scratch) {
  if (scratch.size() < bytes) scratch.resize(bytes);
  memcpy(scratch.data(), image, bytes);
  return scratch.data();
}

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

void WeaveFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const uint8_t* o = Snapshot(image, row * h, scratch);
  for (int i = 0; i < h; ++i) memcpy(image + i * row, WovenRow(o, row, h, i), row);
}

void LineDoubleField(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const uint8_t* o = Snapshot(image, row * h, scratch);
  for (int i = 0; i < h; ++i) DoubledRow(o, row, i, image + i * row);
}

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

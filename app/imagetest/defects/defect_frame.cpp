#include "app/imagetest/defects/defect_frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include <emmintrin.h>

namespace imagetest {

bool YuvFrame::Valid() const {
  return data != nullptr && width > 0 && height > 0 && width <= kMaxPlaneSide &&
         height <= kMaxPlaneSide && order >= 0 && order <= 3;
}

Point ClampBlock(Point centre, int w, int h, int W, int H) {
  auto place = [](int64_t c, int64_t size, int64_t side) {
    int64_t v = c - size / 2;
    if (v < 2) v = 2;
    if (v + size >= side - 2) v = side - size - 2;
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return Point{place(centre.x, w, W), place(centre.y, h, H)};
}

namespace {

// Adds to sum[k] the bytes of row[0 .. bytes) whose position modulo 4 is k (bytes a
// multiple of 4). Sixteen bytes at a time into 16-bit lanes, widened before they can
// overflow.
void PairByteSums(const uint8_t* row, size_t bytes, uint64_t (&sum)[4]) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF), low16 = _mm_set1_epi32(0x0000FFFF);
  size_t i = 0;
  __m128i wide[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  while (i + 16 <= bytes) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();  // bytes 0, 2 and 1, 3 of each dword
    for (int k = 0; k < 256 && i + 16 <= bytes; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      even = _mm_add_epi16(even, _mm_and_si128(v, low));
      odd = _mm_add_epi16(odd, _mm_and_si128(_mm_srli_epi16(v, 8), low));
    }
    wide[0] = _mm_add_epi32(wide[0], _mm_and_si128(even, low16));
    wide[2] = _mm_add_epi32(wide[2], _mm_srli_epi32(even, 16));
    wide[1] = _mm_add_epi32(wide[1], _mm_and_si128(odd, low16));
    wide[3] = _mm_add_epi32(wide[3], _mm_srli_epi32(odd, 16));
  }
  for (int k = 0; k < 4; ++k) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), wide[k]);
    sum[k] += static_cast<uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  }
  for (; i < bytes; ++i) sum[i & 3] += row[i];
}

}  // namespace

bool BlockMeanYCbCr(const YuvFrame& frame, Point centre, int w, int h, YCbCr* out) {
  if (h <= 0 || w < 2 || !frame.Valid()) return false;
  const Point p = ClampBlock(centre, w, h, frame.width, frame.height);
  // A block wider or taller than the frame leaves it after placement: measure the part inside.
  int x0 = p.x, y0 = p.y;
  int64_t x1 = static_cast<int64_t>(p.x) + w, y1 = static_cast<int64_t>(p.y) + h;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min<int64_t>(x1, frame.width);
  y1 = std::min<int64_t>(y1, frame.height);
  if (x0 & 1) ++x0;
  int64_t n = x1 - x0;
  if (n & 1) --n;
  const int64_t rows = y1 - y0;
  if (n <= 0 || rows <= 0) return false;
  // Chroma byte of a pixel: its odd byte for orders 0 and 1, its even byte for 2 and 3; a
  // Cb when the column (counted from x0, which is even) and the order have the same parity.
  // Each row is summed by byte position within its 4-byte pixel pairs.
  const int lumaOff = frame.LumaOffset();
  const int chromaOff = lumaOff ^ 1;
  uint64_t sum[4] = {0, 0, 0, 0};
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = frame.data + (static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                                       static_cast<size_t>(x0)) * 2;
    PairByteSums(row, static_cast<size_t>(n) * 2, sum);
  }
  const uint64_t sy = sum[lumaOff] + sum[lumaOff + 2];
  const uint64_t evenChroma = sum[chromaOff], oddChroma = sum[chromaOff + 2];
  const uint64_t scb = (frame.order & 1) ? oddChroma : evenChroma;
  const uint64_t scr = (frame.order & 1) ? evenChroma : oddChroma;
  const uint64_t count = static_cast<uint64_t>(rows) * static_cast<uint64_t>(n);
  out->y = static_cast<uint8_t>(sy / count);
  out->cb = static_cast<uint8_t>(2 * scb / count);
  out->cr = static_cast<uint8_t>(2 * scr / count);
  return true;
}

void ResultLines::Add(int index, const char* format, ...) {
  if (count_ >= kCapacity) return;
  ResultLine& line = lines_[count_++];
  line.index = index;
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.text.data(), line.text.size(), format, args);
  va_end(args);
}

const char* ResultLines::Find(int index) const {
  for (size_t i = 0; i < count_; ++i)
    if (lines_[i].index == index) return lines_[i].text.data();
  return nullptr;
}

bool InRegionA(int x, int y, int W, int H, int widthPercent, int heightPercent) {
  const int64_t hx = static_cast<int64_t>(W) * widthPercent / 200;
  const int64_t hy = static_cast<int64_t>(H) * heightPercent / 200;
  const int64_t cx = W / 2, cy = H / 2;
  return cx - hx <= x && x <= cx + hx && cy - hy <= y && y <= cy + hy;
}

}  // namespace imagetest

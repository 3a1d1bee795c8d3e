// Box means, ring contrast and block reduction of 8-bit planes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "zqblob.h"

namespace zqblob {
namespace {

// Window sums of one row, clipped to the row, into `out` (exact integers held as floats:
// a row sum is at most 255 x 32767, well inside a float's 24 bits).
void RowSums(const uint8_t* __restrict in, float* __restrict out, int n, int half) {
  int32_t s = 0;
  const int lead = std::min(half, n - 1);
  for (int i = 0; i <= lead; ++i) s += in[i];
  // p = 0 .. first - 1: the window's right end still enters; p >= first - ... split so that
  // the middle loop has no tests.
  const int grow = std::min(n, n - half - 1);  // positions whose next right end is inside
  const int shrinkFrom = std::min(n, half);     // positions from which the left end leaves
  int p = 0;
  for (; p < std::min(grow, shrinkFrom); ++p) {
    out[p] = static_cast<float>(s);
    s += in[p + half + 1];
  }
  for (; p < grow; ++p) {
    out[p] = static_cast<float>(s);
    s += in[p + half + 1] - in[p - half];
  }
  for (; p < n; ++p) {
    out[p] = static_cast<float>(s);
    if (p >= half) s -= in[p - half];
    if (p + half + 1 < n) s += in[p + half + 1];
  }
}

// Column pass over the row sums: running window sums down every column, side by side, and
// the mean = sum / (columns x rows inside the window). Acc is int32_t when every window sum
// fits it, else int64_t.
template <typename Acc>
void ColumnMeans(const float* rows, float* out, int width, int height, int half, const float* colCount,
                 Acc* acc) {
  const size_t w = static_cast<size_t>(width);
  std::fill(acc, acc + w, Acc{0});
  const int lead = std::min(half, height - 1);
  for (int r = 0; r <= lead; ++r) {
    const float* row = rows + static_cast<size_t>(r) * w;
    for (size_t x = 0; x < w; ++x) acc[x] += static_cast<Acc>(row[x]);
  }
  for (int y = 0; y < height; ++y) {
    const int top = std::max(0, y - half), bottom = std::min(height - 1, y + half);
    const float rowsInside = static_cast<float>(bottom - top + 1);
    float* __restrict o = out + static_cast<size_t>(y) * w;
    const int add = y + half + 1, sub = y - half;
    const float* __restrict a = add < height ? rows + static_cast<size_t>(add) * w : nullptr;
    const float* __restrict d = sub >= 0 ? rows + static_cast<size_t>(sub) * w : nullptr;
    if constexpr (sizeof(Acc) == 4) {
      // One pass a row: the mean from the sum, then the sum moved down a row.
      if (a && d) {
        for (size_t x = 0; x < w; ++x) {
          o[x] = static_cast<float>(acc[x]) / (colCount[x] * rowsInside);
          acc[x] += static_cast<Acc>(a[x]) - static_cast<Acc>(d[x]);
        }
        continue;
      }
      for (size_t x = 0; x < w; ++x) o[x] = static_cast<float>(acc[x]) / (colCount[x] * rowsInside);
    } else {
      for (size_t x = 0; x < w; ++x)
        o[x] = static_cast<float>(static_cast<double>(acc[x]) /
                                  (static_cast<double>(colCount[x]) * static_cast<double>(rowsInside)));
    }
    if (a)
      for (size_t x = 0; x < w; ++x) acc[x] += static_cast<Acc>(a[x]);
    if (d)
      for (size_t x = 0; x < w; ++x) acc[x] -= static_cast<Acc>(d[x]);
  }
}

}  // namespace

void BoxMeanFilter(const uint8_t* plane, int width, int height, int window, std::vector<float>& result,
                   BoxMeanScratch& scratch) {
  if (width <= 0 || height <= 0) {
    result.clear();
    return;
  }
  if (window < 1) window = 1;
  if (window % 2 == 0) ++window;
  const int half = window / 2;
  const size_t w = static_cast<size_t>(width);
  const size_t count = w * static_cast<size_t>(height);
  result.resize(count);
  scratch.rowSums.resize(count);
  scratch.colCount.resize(w);
  for (int x = 0; x < width; ++x)
    scratch.colCount[x] = static_cast<float>(std::min(width - 1, x + half) - std::max(0, x - half) + 1);
  for (int y = 0; y < height; ++y)
    RowSums(plane + static_cast<size_t>(y) * w, scratch.rowSums.data() + static_cast<size_t>(y) * w, width, half);
  // The largest window sum: 255 x the columns and rows a window can hold inside the plane.
  const int64_t most = 255 * static_cast<int64_t>(std::min(window, width)) * std::min(window, height);
  if (most <= INT32_MAX) {
    scratch.acc32.resize(w);
    ColumnMeans(scratch.rowSums.data(), result.data(), width, height, half, scratch.colCount.data(),
                scratch.acc32.data());
  } else {
    scratch.acc64.resize(w);
    ColumnMeans(scratch.rowSums.data(), result.data(), width, height, half, scratch.colCount.data(),
                scratch.acc64.data());
  }
}

void BoxMeanFilter(const uint8_t* plane, int width, int height, int window, std::vector<float>& result,
                   std::vector<float>& rowPass) {
  BoxMeanScratch scratch;
  scratch.rowSums.swap(rowPass);
  BoxMeanFilter(plane, width, height, window, result, scratch);
  scratch.rowSums.swap(rowPass);
}

double RingContrast(float mo, float mt, int small, int large, bool absolute) {
  const int64_t o2 = static_cast<int64_t>(small) * small;
  const int64_t t2 = static_cast<int64_t>(large) * large;
  const float num = mo * static_cast<float>(t2 - o2);
  const float den = mt * static_cast<float>(t2) - mo * static_cast<float>(o2);
  const float q = num / den;
  double f = 100.0 - 100.0 * static_cast<double>(q);
  if (absolute) f = std::fabs(f);
  return f;
}

float MapValue(double f, double threshold) {
  if (!(f > threshold)) return 0.0f;  // also not a number
  const float v = static_cast<float>(f);
  return std::isfinite(v) ? v : 0.0f;
}

void RingContrastMap(const std::vector<float>& mo, const std::vector<float>& mt, int small,
                     int large, bool absolute, double threshold, std::vector<float>& map) {
  const size_t n = std::min(mo.size(), mt.size());
  map.resize(n);
  for (size_t i = 0; i < n; ++i)
    map[i] = MapValue(RingContrast(mo[i], mt[i], small, large, absolute), threshold);
}

void DownsampleBlocks(const uint8_t* plane, int width, int height, int block,
                      std::vector<uint8_t>& out, int& outWidth, int& outHeight) {
  if (width <= 0 || height <= 0) {
    outWidth = outHeight = 0;
    out.clear();
    return;
  }
  if (block < 2) {
    outWidth = width;
    outHeight = height;
    out.assign(plane, plane + static_cast<size_t>(width) * static_cast<size_t>(height));
    return;
  }
  outWidth = width / block;
  outHeight = height / block;
  out.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
  const double cells = static_cast<double>(block) * static_cast<double>(block);
  // Each block summed in place (no work buffer, so a caller's frames allocate nothing).
  for (int by = 0; by < outHeight; ++by) {
    const uint8_t* band = plane + static_cast<size_t>(by) * block * static_cast<size_t>(width);
    uint8_t* o = out.data() + static_cast<size_t>(by) * outWidth;
    for (int bx = 0; bx < outWidth; ++bx) {
      const uint8_t* p = band + static_cast<size_t>(bx) * block;
      uint64_t s = 0;
      for (int r = 0; r < block; ++r, p += width)
        for (int c = 0; c < block; ++c) s += p[c];
      o[bx] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(s) / cells));
    }
  }
}

}  // namespace zqblob

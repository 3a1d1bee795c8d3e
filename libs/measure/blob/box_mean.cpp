// Box means, ring contrast and block reduction of 8-bit planes.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "zqblob.h"

namespace zqblob {
namespace {

// Box mean along lines of n positions. Position p of lane l is element
// p * step + l of `in` and `out`; lanes are processed side by side so that both
// the row pass (one lane) and the column pass (one lane per column, walked row
// by row) read memory in order. `acc` holds `lanes` floats of scratch.
template <typename T>
void BoxMeanLanes(const T* in, float* out, ptrdiff_t step, int n, int lanes, int window,
                  int half, float* acc) {
  auto src = [&](int p) { return in + static_cast<ptrdiff_t>(p) * step; };
  auto dst = [&](int p) { return out + static_cast<ptrdiff_t>(p) * step; };
  if (n <= 0 || lanes <= 0) return;

  if (2 * static_cast<int64_t>(half) + 1 > n) {
    // The window reaches past both ends of the line: mean of the part inside.
    std::vector<double> sum(static_cast<size_t>(lanes), 0.0);
    int lo = 0, hi = -1;
    for (int p = 0; p < n; ++p) {
      const int wantLo = std::max(0, p - half);
      const int wantHi = static_cast<int>(std::min<int64_t>(n - 1, static_cast<int64_t>(p) + half));
      while (hi < wantHi) {
        ++hi;
        const T* s = src(hi);
        for (int l = 0; l < lanes; ++l) sum[l] += static_cast<double>(s[l]);
      }
      while (lo < wantLo) {
        const T* s = src(lo);
        for (int l = 0; l < lanes; ++l) sum[l] -= static_cast<double>(s[l]);
        ++lo;
      }
      const double cnt = static_cast<double>(hi - lo + 1);
      float* d = dst(p);
      for (int l = 0; l < lanes; ++l) d[l] = static_cast<float>(sum[l] / cnt);
    }
    return;
  }

  const float fw = static_cast<float>(window);
  // Leading positions: mean of 0 .. p + half; at p = half the full window.
  std::fill(acc, acc + lanes, 0.0f);
  for (int i = 0; i < half; ++i) {
    const T* s = src(i);
    for (int l = 0; l < lanes; ++l) acc[l] += static_cast<float>(s[l]);
  }
  for (int p = 0; p < half; ++p) {
    const T* s = src(p + half);
    float* d = dst(p);
    const float cnt = static_cast<float>(p + half + 1);
    for (int l = 0; l < lanes; ++l) {
      acc[l] += static_cast<float>(s[l]);
      d[l] = acc[l] / cnt;
    }
  }
  {
    const T* s = src(2 * half);
    float* d = dst(half);
    for (int l = 0; l < lanes; ++l) {
      acc[l] += static_cast<float>(s[l]);
      d[l] = acc[l] / fw;
    }
  }
  // Interior: running update from the previous position's mean.
  for (int p = half + 1; p < n - half; ++p) {
    const T* __restrict add = src(p + half);
    const T* __restrict sub = src(p - half - 1);
    const float* __restrict prev = dst(p - 1);
    float* __restrict d = dst(p);
    for (int l = 0; l < lanes; ++l)
      d[l] = (prev[l] * fw + static_cast<float>(add[l]) - static_cast<float>(sub[l])) / fw;
  }
  // Trailing positions: mean of p - half .. n - 1.
  std::fill(acc, acc + lanes, 0.0f);
  for (int i = n - half; i < n; ++i) {
    const T* s = src(i);
    for (int l = 0; l < lanes; ++l) acc[l] += static_cast<float>(s[l]);
  }
  for (int p = n - 1; p >= n - half; --p) {
    const T* s = src(p - half);
    float* d = dst(p);
    const float cnt = static_cast<float>(n - p + half);
    for (int l = 0; l < lanes; ++l) {
      acc[l] += static_cast<float>(s[l]);
      d[l] = acc[l] / cnt;
    }
  }
}

}  // namespace

void BoxMeanFilter(const uint8_t* plane, int width, int height, int window,
                   std::vector<float>& result, std::vector<float>& rowPass) {
  if (width <= 0 || height <= 0) {
    result.clear();
    return;
  }
  if (window < 1) window = 1;
  if (window % 2 == 0) ++window;
  const int half = window / 2;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  result.resize(count);
  rowPass.resize(count + static_cast<size_t>(width));
  float* acc = rowPass.data() + count;
  for (int y = 0; y < height; ++y) {
    const size_t off = static_cast<size_t>(y) * static_cast<size_t>(width);
    BoxMeanLanes(plane + off, rowPass.data() + off, 1, width, 1, window, half, acc);
  }
  BoxMeanLanes(static_cast<const float*>(rowPass.data()), result.data(), width, height, width,
               window, half, acc);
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
  std::vector<uint64_t> sums(static_cast<size_t>(outWidth));
  for (int by = 0; by < outHeight; ++by) {
    std::fill(sums.begin(), sums.end(), uint64_t{0});
    for (int r = 0; r < block; ++r) {
      const uint8_t* row = plane + (static_cast<size_t>(by) * block + r) * static_cast<size_t>(width);
      for (int bx = 0; bx < outWidth; ++bx) {
        const uint8_t* p = row + static_cast<size_t>(bx) * block;
        uint64_t s = 0;
        for (int c = 0; c < block; ++c) s += p[c];
        sums[bx] += s;
      }
    }
    uint8_t* o = out.data() + static_cast<size_t>(by) * outWidth;
    for (int bx = 0; bx < outWidth; ++bx)
      o[bx] = static_cast<uint8_t>(static_cast<int>(static_cast<double>(sums[bx]) / cells));
  }
}

}  // namespace zqblob

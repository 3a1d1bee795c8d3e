#include "app/imagetest/defects/ring_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <emmintrin.h>

#include "libs/measure/blob/zqblob.h"

// The means and the contrast quotient are single-precision products and quotients in the
// order the whole-frame filters use; they must not be fused into multiply-adds, which this
// file never enables (no target with FMA).

namespace imagetest {
namespace {

// The filters' window: at least 1, an even one widened by one; its half.
int HalfWindow(int window) {
  if (window < 1) window = 1;
  if (window % 2 == 0) ++window;
  return window / 2;
}

// Columns of a window inside the plane, per column (floats, as the filter keeps them).
void InsideCounts(int width, int half, std::vector<float>& out) {
  out.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    out[static_cast<size_t>(x)] = static_cast<float>(std::min(width - 1, x + half) - std::max(0, x - half) + 1);
}

// Moves column sums down a row: adds plane row `in` and removes plane row `out` (either
// may be null).
void MoveRows(const uint8_t* __restrict in, const uint8_t* __restrict out, int32_t* __restrict col, int n) {
  if (in && out)
    for (int x = 0; x < n; ++x) col[x] += static_cast<int32_t>(in[x]) - static_cast<int32_t>(out[x]);
  else if (in)
    for (int x = 0; x < n; ++x) col[x] += in[x];
  else if (out)
    for (int x = 0; x < n; ++x) col[x] -= out[x];
}

// Window sums along a row of column sums, the window clipped to the row: one running sum
// that gains the column entering on the right and loses the one leaving on the left, so
// the work per position is the same whatever the window (one as wide as the row or wider
// included). Where the window lies wholly inside, the row is slid from two starting points
// at once (two independent running sums).
void RowWindowSums(const int32_t* __restrict in, int32_t* __restrict out, int n, int half) {
  // Every sum below is a window sum clipped to the row, so none passes the largest window
  // sum, which the caller has checked to fit.
  int32_t s = 0;
  for (int i = 0; i <= std::min(half, n - 1); ++i) s += in[i];
  // Inner positions: the window [p - half, p + half] inside the row.
  const int first = std::min(half, n), last = n - half - 1;  // inclusive; none when last < first
  int p = 0;
  // Left edge: the window's right end enters (while it is inside the row).
  for (; p < first; ++p) {
    out[p] = s;
    if (p + half + 1 < n) s += in[p + half + 1];
  }
  if (last - first >= 64) {
    const int len = (last - first + 1) / 2, mid = first + len;
    int32_t b = 0;
    for (int i = mid - half; i <= mid + half; ++i) b += in[i];
    for (int i = 0; i < len; ++i) {
      const int q = mid + i;
      out[p + i] = s;
      out[q] = b;
      s += in[p + i + half + 1] - in[p + i - half];
      if (q < last) b += in[q + half + 1] - in[q - half];
    }
    for (int q = mid + len; q <= last; ++q) {  // one left when the inner count is odd
      out[q] = b;
      if (q < last) b += in[q + half + 1] - in[q - half];
    }
    p = last + 1;
    s = b - in[last - half];  // the right end is past the row from here on
  }
  // Inner positions not slid in two, then the right edge: the left end leaves, and the
  // right end enters while it is inside the row.
  for (; p < n; ++p) {
    out[p] = s;
    if (p - half >= 0) s -= in[p - half];
    if (p + half + 1 < n) s += in[p + half + 1];
  }
}

// The smallest float q whose contrast 100 - 100 q is at most `limit`, and the largest
// whose contrast is at least -`limit`: quotients between the two cannot pass the
// threshold `limit`, in either sign. The contrast falls as q grows.
float LowestQuiet(double limit) {
  float q = static_cast<float>((100.0 - limit) / 100.0);
  auto f = [](float v) { return 100.0 - 100.0 * static_cast<double>(v); };
  for (int i = 0; i < 64 && !(f(q) <= limit); ++i) q = std::nextafter(q, std::numeric_limits<float>::infinity());
  for (int i = 0; i < 64; ++i) {
    const float lower = std::nextafter(q, -std::numeric_limits<float>::infinity());
    if (!(f(lower) <= limit)) break;
    q = lower;
  }
  return f(q) <= limit ? q : std::numeric_limits<float>::infinity();
}

float HighestQuiet(double limit) {
  float q = static_cast<float>((100.0 + limit) / 100.0);
  auto f = [](float v) { return 100.0 - 100.0 * static_cast<double>(v); };
  for (int i = 0; i < 64 && !(f(q) >= -limit); ++i) q = std::nextafter(q, -std::numeric_limits<float>::infinity());
  for (int i = 0; i < 64; ++i) {
    const float higher = std::nextafter(q, std::numeric_limits<float>::infinity());
    if (!(f(higher) >= -limit)) break;
    q = higher;
  }
  return f(q) >= -limit ? q : -std::numeric_limits<float>::infinity();
}

}  // namespace

void RingContrastMap::Clear() {
  for (uint32_t i : set_) map_[i] = 0.0f;
  set_.clear();
}

bool RingContrastMap::Make(const uint8_t* plane, int width, int height, int small, int large, bool absolute,
                           double threshold) {
  Clear();
  if (plane == nullptr || width <= 0 || height <= 0) return false;
  const int hs = HalfWindow(small), hl = HalfWindow(large);
  for (int half : {hs, hl}) {
    const int64_t side = 2 * static_cast<int64_t>(half) + 1;
    if (255 * std::min<int64_t>(side, width) * std::min<int64_t>(side, height) > INT32_MAX) return false;
  }
  const size_t w = static_cast<size_t>(width), n = w * static_cast<size_t>(height);
  if (map_.size() != n) map_.assign(n, 0.0f);
  colSmall_.assign(w, 0);
  colLarge_.assign(w, 0);
  rowSmall_.resize(w);
  rowLarge_.resize(w);
  InsideCounts(width, hs, countSmall_);
  InsideCounts(width, hl, countLarge_);
  for (int r = 0; r <= std::min(hs, height - 1); ++r) MoveRows(plane + r * w, nullptr, colSmall_.data(), width);
  for (int r = 0; r <= std::min(hl, height - 1); ++r) MoveRows(plane + r * w, nullptr, colLarge_.data(), width);

  const int64_t o2 = static_cast<int64_t>(small) * small, t2 = static_cast<int64_t>(large) * large;
  const float ringFactor = static_cast<float>(t2 - o2), largeArea = static_cast<float>(t2),
              smallArea = static_cast<float>(o2);
  // Quotients inside [quietLow, quietHigh] give a contrast within the threshold (without
  // the absolute value, everything from quietLow up).
  const float quietLow = LowestQuiet(threshold);
  const float quietHigh = absolute ? HighestQuiet(threshold) : std::numeric_limits<float>::infinity();
  const __m128 vNum = _mm_set1_ps(ringFactor), vT2 = _mm_set1_ps(largeArea), vO2 = _mm_set1_ps(smallArea);
  const __m128 vLow = _mm_set1_ps(quietLow), vHigh = _mm_set1_ps(quietHigh);

  for (int y = 0; y < height; ++y) {
    const float rowsSmall = static_cast<float>(std::min(height - 1, y + hs) - std::max(0, y - hs) + 1);
    const float rowsLarge = static_cast<float>(std::min(height - 1, y + hl) - std::max(0, y - hl) + 1);
    const int32_t* sumSmall = colSmall_.data();
    if (hs > 0) {
      RowWindowSums(colSmall_.data(), rowSmall_.data(), width, hs);
      sumSmall = rowSmall_.data();
    }
    RowWindowSums(colLarge_.data(), rowLarge_.data(), width, hl);
    const int32_t* sumLarge = rowLarge_.data();
    const __m128 vRowsSmall = _mm_set1_ps(rowsSmall), vRowsLarge = _mm_set1_ps(rowsLarge);
    const float* cs = countSmall_.data();
    const float* cl = countLarge_.data();
    const size_t base = static_cast<size_t>(y) * w;
    auto exact = [&](int x) {
      const float mo = static_cast<float>(sumSmall[x]) / (cs[x] * rowsSmall);
      const float mt = static_cast<float>(sumLarge[x]) / (cl[x] * rowsLarge);
      const float v = zqblob::MapValue(zqblob::RingContrast(mo, mt, small, large, absolute), threshold);
      if (v != 0.0f) {
        map_[base + static_cast<size_t>(x)] = v;
        set_.push_back(static_cast<uint32_t>(base + static_cast<size_t>(x)));
      }
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      // A one-pixel small window's mean is the pixel (its count is 1, and v / 1 is v).
      const __m128 sSmall = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumSmall + x)));
      const __m128 mo = hs == 0 ? sSmall : _mm_div_ps(sSmall, _mm_mul_ps(_mm_loadu_ps(cs + x), vRowsSmall));
      const __m128 mt = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumLarge + x))),
                                   _mm_mul_ps(_mm_loadu_ps(cl + x), vRowsLarge));
      const __m128 q = _mm_div_ps(_mm_mul_ps(mo, vNum), _mm_sub_ps(_mm_mul_ps(mt, vT2), _mm_mul_ps(mo, vO2)));
      const __m128 quiet = _mm_and_ps(_mm_cmpge_ps(q, vLow), _mm_cmple_ps(q, vHigh));
      const int lanes = _mm_movemask_ps(quiet);
      if (lanes == 0xF) continue;
      for (int k = 0; k < 4; ++k)
        if (!(lanes & (1 << k))) exact(x + k);
    }
    for (; x < width; ++x) exact(x);
    // Move both windows down a row.
    MoveRows(y + hs + 1 < height ? plane + (y + hs + 1) * w : nullptr, y - hs >= 0 ? plane + (y - hs) * w : nullptr,
             colSmall_.data(), width);
    MoveRows(y + hl + 1 < height ? plane + (y + hl + 1) * w : nullptr, y - hl >= 0 ? plane + (y - hl) * w : nullptr,
             colLarge_.data(), width);
  }
  return true;
}

}  // namespace imagetest

#include "app/imagetest/defects/ring_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "libs/measure/blob/zqblob.h"

// The means and the contrast quotient are single-precision products and quotients in the
// order the whole-frame filters use, and the contrast a double product and difference;
// they must not be fused into multiply-adds, which this file never enables (no target with
// FMA).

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
// included). The row falls into runs where only a column enters, where one enters and one
// leaves, where neither (a window over the whole row) and where only one leaves, each slid
// without a test per position; where the window lies wholly inside, the row is slid from
// two starting points at once (two independent running sums).
template <typename Sum>
void RowWindowSums(const int32_t* __restrict in, Sum* __restrict out, int n, int half) {
  // Every sum below is a window sum clipped to the row, so none passes the largest window
  // sum, which the caller's choice of Sum holds.
  Sum s = 0;
  for (int i = 0; i <= std::min(half, n - 1); ++i) s += in[i];
  // Positions below `enters` take in the column past the window's right end; positions
  // from `leaves` on let go of the window's leftmost column.
  const int enters = std::clamp(n - half - 1, 0, n), leaves = std::min(half, n);
  int p = 0;
  for (const int end = std::min(enters, leaves); p < end; ++p) {
    out[p] = s;
    s += in[p + half + 1];
  }
  if (enters <= leaves) {
    for (; p < leaves; ++p) out[p] = s;
  } else {
    const int length = enters - leaves;
    if (length >= 64) {
      const int pairs = length / 2, mid = p + pairs;
      Sum b = 0;
      for (int i = mid - half; i <= mid + half; ++i) b += in[i];
      for (int i = 0; i < pairs; ++i) {
        const int q = mid + i;
        out[p + i] = s;
        out[q] = b;
        s += in[p + i + half + 1] - in[p + i - half];
        b += in[q + half + 1] - in[q - half];
      }
      p = mid + pairs;
      s = b;
    }
    for (; p < enters; ++p) {
      out[p] = s;
      s += in[p + half + 1] - in[p - half];
    }
  }
  for (; p < n; ++p) {
    out[p] = s;
    s -= in[p - half];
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

// Whether a window's sums need 64 bits: the box-mean filter's own test (255 x the columns
// and rows the widened window holds inside the plane, against 31 bits), which also picks
// its mean rule.
bool WideSums(int half, int width, int height) {
  const int64_t side = 2 * static_cast<int64_t>(half) + 1;
  return 255 * std::min<int64_t>(side, width) * std::min<int64_t>(side, height) > INT32_MAX;
}

// A window mean as the box-mean filter makes it from an exact sum: in single precision
// for 32-bit sums, in double precision then rounded for 64-bit ones.
inline float ExactMean(int32_t sum, float columns, float rows) { return static_cast<float>(sum) / (columns * rows); }
inline float ExactMean(int64_t sum, float columns, float rows) {
  return static_cast<float>(static_cast<double>(sum) /
                            (static_cast<double>(columns) * static_cast<double>(rows)));
}

void Reciprocals(const std::vector<float>& in, std::vector<float>& out) {
  out.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = 1.0f / in[i];
}

// Four means of 64-bit window sums within a few units in the last place: each sum (below
// 2^52) made a double by its bits under 2^52's exponent, then a float, times the
// reciprocals of its column and row counts.
inline __m128 NearMeans(const int64_t* sums, const float* inverseColumns, __m128 inverseRows) {
  const __m128i exponent = _mm_set1_epi64x(0x4330000000000000LL);
  const __m128d offset = _mm_set1_pd(4503599627370496.0);  // 2^52
  const __m128d lo = _mm_sub_pd(
      _mm_castsi128_pd(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)), exponent)), offset);
  const __m128d hi = _mm_sub_pd(
      _mm_castsi128_pd(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 2)), exponent)), offset);
  const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  return _mm_mul_ps(_mm_mul_ps(v, _mm_loadu_ps(inverseColumns)), inverseRows);
}

// Marked lanes of a 4-lane mask: how many.
constexpr int kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The map values of four quotients (the contrast rule's double steps on each lane, then the
// value rule: the contrast where it is a number above the threshold and finite as a float,
// else 0) and the lanes whose value is not 0.
inline __m128 MapValues(__m128 q, bool absolute, __m128d threshold, int& marked) {
  const __m128d hundred = _mm_set1_pd(100.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d lo = _mm_cvtps_pd(q), hi = _mm_cvtps_pd(_mm_movehl_ps(q, q));
  lo = _mm_sub_pd(hundred, _mm_mul_pd(hundred, lo));
  hi = _mm_sub_pd(hundred, _mm_mul_pd(hundred, hi));
  if (absolute) {
    lo = _mm_andnot_pd(sign, lo);
    hi = _mm_andnot_pd(sign, hi);
  }
  // Above the threshold (false for a contrast that is not a number).
  const __m128 above = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(lo, threshold)),
                                      _mm_castpd_ps(_mm_cmpgt_pd(hi, threshold)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v),
                                     _mm_set1_ps(std::numeric_limits<float>::infinity()));
  const __m128 keep = _mm_and_ps(_mm_and_ps(above, finite), _mm_cmpneq_ps(v, _mm_setzero_ps()));
  marked = _mm_movemask_ps(keep);
  return _mm_and_ps(v, keep);
}

}  // namespace

void PixelBits::Shape(int planeWidth, int planeHeight) {
  width = planeWidth;
  height = planeHeight;
  shift = 6;
  while ((int64_t{1} << shift) < static_cast<int64_t>(planeWidth) + 1) ++shift;
  // A border row above and below, a word before, and a word after for the eight-byte reads
  // of the last row's neighbours.
  const size_t count = static_cast<size_t>((Origin() + (static_cast<int64_t>(planeHeight) + 1) * Stride()) >> 6) + 1;
  words.assign(count, 0);
}

int64_t PixelBits::CountRow(int y, int from, int to) const {
  if (from >= to) return 0;
  const uint64_t* row = Row(y);
  const int first = from >> 6, last = (to - 1) >> 6;
  const uint64_t head = ~uint64_t{0} << (from & 63), tail = ~uint64_t{0} >> (63 - ((to - 1) & 63));
  if (first == last) return __builtin_popcountll(row[first] & head & tail);
  int64_t n = __builtin_popcountll(row[first] & head) + __builtin_popcountll(row[last] & tail);
  for (int k = first + 1; k < last; ++k) n += __builtin_popcountll(row[k]);
  return n;
}

bool RingContrastMap::Make(const uint8_t* plane, int width, int height, int small, int large, bool absolute,
                           double threshold) {
  count_ = 0;
  if (plane == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
  const size_t w = static_cast<size_t>(width), n = w * static_cast<size_t>(height);
  if (map_.size() != n) map_.resize(n);
  if (bits_.width != width || bits_.height != height) bits_.Shape(width, height);
  const bool wideSmall = WideSums(HalfWindow(small), width, height);
  const bool wideLarge = WideSums(HalfWindow(large), width, height);
  if (wideSmall && wideLarge)
    MakeRows<int64_t, int64_t>(plane, small, large, absolute, threshold);
  else if (wideLarge)
    MakeRows<int32_t, int64_t>(plane, small, large, absolute, threshold);
  else if (wideSmall)
    MakeRows<int64_t, int32_t>(plane, small, large, absolute, threshold);
  else
    MakeRows<int32_t, int32_t>(plane, small, large, absolute, threshold);
  return true;
}

template <typename SmallSum, typename LargeSum>
void RingContrastMap::MakeRows(const uint8_t* plane, int small, int large, bool absolute, double threshold) {
  constexpr bool kWideSmall = sizeof(SmallSum) == 8, kWideLarge = sizeof(LargeSum) == 8;
  constexpr bool kExactQuotient = !kWideSmall && !kWideLarge;
  const int width = bits_.width, height = bits_.height;
  const size_t w = static_cast<size_t>(width);
  const int hs = HalfWindow(small), hl = HalfWindow(large);
  colSmall_.assign(w, 0);
  colLarge_.assign(w, 0);
  std::vector<SmallSum>* rowSmall;
  std::vector<LargeSum>* rowLarge;
  if constexpr (kWideSmall) rowSmall = &rowSmall64_; else rowSmall = &rowSmall32_;
  if constexpr (kWideLarge) rowLarge = &rowLarge64_; else rowLarge = &rowLarge32_;
  rowSmall->resize(w);
  rowLarge->resize(w);
  InsideCounts(width, hs, countSmall_);
  InsideCounts(width, hl, countLarge_);
  // Reciprocals of the column counts, for the near means of 64-bit windows.
  if (kWideSmall) Reciprocals(countSmall_, inverseSmall_);
  if (kWideLarge) Reciprocals(countLarge_, inverseLarge_);
  // A one-pixel small window's sums are the plane's rows themselves.
  if (hs > 0)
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
  const __m128d vThreshold = _mm_set1_pd(threshold);
  // With a 64-bit window the vector quotient starts from float means within a few units in
  // the last place of the exact ones; a lane counts as quiet only when its quotient lies
  // inside the quiet range by a relative margin far above that error, and when the ring's
  // sum is at least three quarters of the large window's (so no cancellation can magnify
  // it). Every other lane is made again from the exact means.
  const __m128 vMargin = _mm_set1_ps(1e-5f), vQuarter = _mm_set1_ps(0.25f), vSign = _mm_set1_ps(-0.0f);

  float* const map = map_.data();
  const size_t rowWords = static_cast<size_t>(bits_.Stride() >> 6);
  int64_t count = 0;
  for (int y = 0; y < height; ++y) {
    const float rowsSmall = static_cast<float>(std::min(height - 1, y + hs) - std::max(0, y - hs) + 1);
    const float rowsLarge = static_cast<float>(std::min(height - 1, y + hl) - std::max(0, y - hl) + 1);
    const uint8_t* pixels = plane + static_cast<size_t>(y) * w;
    SmallSum* sumSmall = rowSmall->data();
    LargeSum* sumLarge = rowLarge->data();
    // A one-pixel small window's sums are the row's pixels, read as they are.
    if (hs > 0) RowWindowSums(colSmall_.data(), sumSmall, width, hs);
    auto smallSum = [&](int x) -> SmallSum { return hs > 0 ? sumSmall[x] : static_cast<SmallSum>(pixels[x]); };
    RowWindowSums(colLarge_.data(), sumLarge, width, hl);
    const float* cs = countSmall_.data();
    const float* cl = countLarge_.data();
    const __m128 vInverseRowsSmall = _mm_set1_ps(1.0f / rowsSmall), vInverseRowsLarge = _mm_set1_ps(1.0f / rowsLarge);
    const __m128 vRowsSmall = _mm_set1_ps(rowsSmall), vRowsLarge = _mm_set1_ps(rowsLarge);
    uint64_t* bitsRow = bits_.Row(y);
    std::fill(bitsRow, bitsRow + rowWords, uint64_t{0});
    float* mapRow = map + static_cast<size_t>(y) * w;
    // The exact quotient of four lanes from x, each mean by its window's rule.
    auto exactQuotient = [&](int x) {
      alignas(16) float mo[4], mt[4];
      for (int k = 0; k < 4; ++k) {
        mo[k] = ExactMean(smallSum(x + k), cs[x + k], rowsSmall);
        mt[k] = ExactMean(sumLarge[x + k], cl[x + k], rowsLarge);
      }
      const __m128 vmo = _mm_load_ps(mo), vmt = _mm_load_ps(mt);
      return _mm_div_ps(_mm_mul_ps(vmo, vNum), _mm_sub_ps(_mm_mul_ps(vmt, vT2), _mm_mul_ps(vmo, vO2)));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      __m128 mo, mt;
      if constexpr (kWideSmall) {
        mo = NearMeans(reinterpret_cast<const int64_t*>(sumSmall) + x, inverseSmall_.data() + x, vInverseRowsSmall);
      } else {
        // A one-pixel small window's mean is the pixel (its count is 1, and v / 1 is v).
        if (hs == 0) {
          int32_t four;
          std::memcpy(&four, pixels + x, sizeof four);
          const __m128i zero = _mm_setzero_si128();
          mo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
        } else {
          mo = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumSmall + x))),
                          _mm_mul_ps(_mm_loadu_ps(cs + x), vRowsSmall));
        }
      }
      if constexpr (kWideLarge) {
        mt = NearMeans(reinterpret_cast<const int64_t*>(sumLarge) + x, inverseLarge_.data() + x, vInverseRowsLarge);
      } else {
        mt = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumLarge + x))),
                        _mm_mul_ps(_mm_loadu_ps(cl + x), vRowsLarge));
      }
      const __m128 ringPart = _mm_mul_ps(mt, vT2), smallPart = _mm_mul_ps(mo, vO2);
      __m128 q = _mm_div_ps(_mm_mul_ps(mo, vNum), _mm_sub_ps(ringPart, smallPart));
      int quiet;
      if constexpr (kExactQuotient) {
        quiet = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(q, vLow), _mm_cmple_ps(q, vHigh)));
      } else {
        const __m128 spread = _mm_mul_ps(_mm_andnot_ps(vSign, q), vMargin);
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(q, spread), vLow),
                                         _mm_cmple_ps(_mm_add_ps(q, spread), vHigh));
        quiet = _mm_movemask_ps(_mm_and_ps(inside, _mm_cmple_ps(smallPart, _mm_mul_ps(ringPart, vQuarter))));
      }
      if (quiet == 0xF) continue;
      if constexpr (!kExactQuotient) q = exactQuotient(x);
      int marked = 0;
      const __m128 v = MapValues(q, absolute, vThreshold, marked);
      if (marked == 0) continue;
      _mm_storeu_ps(mapRow + x, v);
      bitsRow[x >> 6] |= static_cast<uint64_t>(marked) << (x & 63);
      count += kLaneCount[marked];
    }
    for (; x < width; ++x) {
      const float mo = ExactMean(smallSum(x), cs[x], rowsSmall), mt = ExactMean(sumLarge[x], cl[x], rowsLarge);
      const float v = zqblob::MapValue(zqblob::RingContrast(mo, mt, small, large, absolute), threshold);
      if (v != 0.0f) {
        mapRow[x] = v;
        bitsRow[x >> 6] |= uint64_t{1} << (x & 63);
        ++count;
      }
    }
    // Move both windows down a row.
    if (hs > 0)
      MoveRows(y + hs + 1 < height ? plane + (y + hs + 1) * w : nullptr,
               y - hs >= 0 ? plane + (y - hs) * w : nullptr, colSmall_.data(), width);
    MoveRows(y + hl + 1 < height ? plane + (y + hl + 1) * w : nullptr, y - hl >= 0 ? plane + (y - hl) * w : nullptr,
             colLarge_.data(), width);
  }
  count_ = count;
}

}  // namespace imagetest

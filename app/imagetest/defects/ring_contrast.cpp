#include "app/imagetest/defects/ring_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include <immintrin.h>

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
void MoveRowsFrom(const uint8_t* __restrict in, const uint8_t* __restrict out, int32_t* __restrict col, int from,
                  int n) {
  if (in && out)
    for (int x = from; x < n; ++x) col[x] += static_cast<int32_t>(in[x]) - static_cast<int32_t>(out[x]);
  else if (in)
    for (int x = from; x < n; ++x) col[x] += in[x];
  else if (out)
    for (int x = from; x < n; ++x) col[x] -= out[x];
}

// The same eight columns at a time (AVX2, chosen at run time); returns the columns done.
__attribute__((target("avx2"))) inline __m256i Widen8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) int MoveRows8(const uint8_t* __restrict in, const uint8_t* __restrict out,
                                              int32_t* __restrict col, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + x));
    if (in) c = _mm256_add_epi32(c, Widen8(in + x));
    if (out) c = _mm256_sub_epi32(c, Widen8(out + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + x), c);
  }
  return x;
}

void MoveRows(const uint8_t* in, const uint8_t* out, int32_t* col, int n, bool eightLanes) {
  if (in == nullptr && out == nullptr) return;
  MoveRowsFrom(in, out, col, eightLanes ? MoveRows8(in, out, col, n) : 0, n);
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

// Window sums of 32-bit sums eight lanes at a time (AVX2, chosen at run time), from the
// row's running totals: with h = min(half, n), `total` holds h + 1 zeros then the totals of
// the row's first 1 .. n column sums, and the window at p sums
// total[min(p + 2h + 1, h + n)] - total[p]. The totals wrap past 32 bits; their
// differences are window sums, which the caller's Sum holds, so they come out exact.
//
// The first step moves the column sums down a row (adds plane row `in`, removes plane row
// `out`; either may be null) and makes the totals in the same pass.
__attribute__((target("avx2"))) inline __m256i Totals8(__m256i v) {
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
  // The low half's total carried into the high half.
  const __m256i low = _mm256_shuffle_epi32(v, 0xFF);
  return _mm256_add_epi32(v, _mm256_permute2x128_si256(low, low, 0x08));
}

__attribute__((target("avx2"))) void MoveAndTotal8(const uint8_t* __restrict in, const uint8_t* __restrict out,
                                                   int32_t* __restrict col, int n, int half,
                                                   uint32_t* __restrict total) {
  uint32_t* run = total + std::min(half, n) + 1;  // run[i] = col[0] + .. + col[i]
  __m256i carry = _mm256_setzero_si256();
  const __m256i last = _mm256_set1_epi32(7);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + i));
    __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + i + 8));
    if (in) {
      c0 = _mm256_add_epi32(c0, Widen8(in + i));
      c1 = _mm256_add_epi32(c1, Widen8(in + i + 8));
    }
    if (out) {
      c0 = _mm256_sub_epi32(c0, Widen8(out + i));
      c1 = _mm256_sub_epi32(c1, Widen8(out + i + 8));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + i), c0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + i + 8), c1);
    const __m256i t0 = Totals8(c0);
    const __m256i t1 = _mm256_add_epi32(Totals8(c1), _mm256_permutevar8x32_epi32(t0, last));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run + i), _mm256_add_epi32(t0, carry));
    const __m256i r1 = _mm256_add_epi32(t1, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run + i + 8), r1);
    carry = _mm256_permutevar8x32_epi32(r1, last);
  }
  uint32_t t = i > 0 ? run[i - 1] : 0;
  for (; i < n; ++i) {
    if (in) col[i] += in[i];
    if (out) col[i] -= out[i];
    run[i] = t += static_cast<uint32_t>(col[i]);
  }
}

template <typename Sum>
__attribute__((target("avx2"))) void WindowSums8(const uint32_t* __restrict total, Sum* __restrict out, int n,
                                                 int half) {
  static_assert(sizeof(Sum) == 4);
  const int h = std::min(half, n);
  // Windows whose right end lies inside the row, then those clipped at it.
  const int inside = n - h;
  const uint32_t* right = total + 2 * h + 1;
  int p = 0;
  for (; p + 8 <= inside; p += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p),
                        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + p)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + p))));
  for (; p < inside; ++p) out[p] = static_cast<Sum>(right[p] - total[p]);
  const uint32_t all = total[h + n];
  const __m256i vAll = _mm256_set1_epi32(static_cast<int>(all));
  for (; p + 8 <= n; p += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p),
                        _mm256_sub_epi32(vAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + p))));
  for (; p < n; ++p) out[p] = static_cast<Sum>(all - total[p]);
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

// Whether every window sum of such a window still fits 32 bits unsigned (kept so, with the
// 64-bit sums' mean rule).
bool SumsFit32(int half, int width, int height) {
  const int64_t side = 2 * static_cast<int64_t>(half) + 1;
  return 255 * std::min<int64_t>(side, width) * std::min<int64_t>(side, height) <= UINT32_MAX;
}

// A window mean as the box-mean filter makes it from an exact sum: in single precision
// for 32-bit sums, in double precision then rounded for 64-bit ones.
inline float ExactMean(int32_t sum, float columns, float rows) { return static_cast<float>(sum) / (columns * rows); }
inline float ExactMean(uint32_t sum, float columns, float rows) {
  return static_cast<float>(static_cast<double>(sum) /
                            (static_cast<double>(columns) * static_cast<double>(rows)));
}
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


// One row's inputs to the quiet scan: the window sums (or, for a one-pixel small window,
// the row's pixels), the reciprocals of the column and row counts, the contrast rule's
// areas and the quiet range of the quotient.
template <typename SmallSum, typename LargeSum>
struct RowScan {
  const SmallSum* sumSmall;  // null for a one-pixel small window
  const uint8_t* pixels;
  const LargeSum* sumLarge;
  const float* inverseSmall;
  const float* inverseLarge;
  float inverseRowsSmall, inverseRowsLarge;
  float ringFactor, largeArea, smallArea, quietLow, quietHigh;
};

// The quiet test of the scan. The means are near means (sums times the reciprocals of
// their counts, a few units in the last place from the exact ones), and the quotient is
// never divided out: a lane is quiet when its numerator a and denominator d (d > 0) give
// a (1 - m) >= low d and a (1 + m) <= high d, with a relative margin m far above the error
// of the near means, and when the ring's part is at least three quarters of the large
// window's (so no cancellation in d can magnify that error). A quiet lane's exact quotient
// then lies inside [low, high], so its value is 0; every other lane is made again from the
// exact means.
constexpr float kQuietMargin = 1e-5f;

inline __m128 NearMeans32(const int32_t* sums, const float* inverseColumns, __m128 inverseRows) {
  const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)));
  return _mm_mul_ps(_mm_mul_ps(v, _mm_loadu_ps(inverseColumns)), inverseRows);
}

// The same of 32-bit sums past 31 bits (the float of each made from its two halves, one
// rounding).
inline __m128 NearMeans(const uint32_t* sums, const float* inverseColumns, __m128 inverseRows) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(u, 16)), _mm_set1_ps(65536.0f)),
                              _mm_cvtepi32_ps(_mm_and_si128(u, _mm_set1_epi32(0xFFFF))));
  return _mm_mul_ps(_mm_mul_ps(v, _mm_loadu_ps(inverseColumns)), inverseRows);
}

inline __m128 Pixels4(const uint8_t* pixels) {
  int32_t four;
  std::memcpy(&four, pixels, sizeof four);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
}

// Marks in `bits` (the row's words) the lanes of [from, to) (four-aligned, to - from a
// multiple of 4) that are not quiet.
template <typename SmallSum, typename LargeSum>
void ScanQuiet4(const RowScan<SmallSum, LargeSum>& r, uint64_t* bits, int from, int to) {
  const __m128 vNum = _mm_set1_ps(r.ringFactor), vT2 = _mm_set1_ps(r.largeArea), vO2 = _mm_set1_ps(r.smallArea);
  const __m128 vLow = _mm_set1_ps(r.quietLow), vHigh = _mm_set1_ps(r.quietHigh);
  const __m128 vBelow = _mm_set1_ps(1.0f - kQuietMargin), vAbove = _mm_set1_ps(1.0f + kQuietMargin);
  const __m128 vQuarter = _mm_set1_ps(0.25f), vZero = _mm_setzero_ps();
  const __m128 vRowsSmall = _mm_set1_ps(r.inverseRowsSmall), vRowsLarge = _mm_set1_ps(r.inverseRowsLarge);
  for (int x = from; x < to; x += 4) {
    __m128 mo, mt;
    if constexpr (!std::is_same_v<SmallSum, int32_t>)
      mo = NearMeans(r.sumSmall + x, r.inverseSmall + x, vRowsSmall);
    else if (r.sumSmall == nullptr)
      mo = Pixels4(r.pixels + x);
    else
      mo = NearMeans32(reinterpret_cast<const int32_t*>(r.sumSmall) + x, r.inverseSmall + x, vRowsSmall);
    if constexpr (!std::is_same_v<LargeSum, int32_t>)
      mt = NearMeans(r.sumLarge + x, r.inverseLarge + x, vRowsLarge);
    else
      mt = NearMeans32(reinterpret_cast<const int32_t*>(r.sumLarge) + x, r.inverseLarge + x, vRowsLarge);
    const __m128 ringPart = _mm_mul_ps(mt, vT2), smallPart = _mm_mul_ps(mo, vO2);
    const __m128 d = _mm_sub_ps(ringPart, smallPart), a = _mm_mul_ps(mo, vNum);
    __m128 ok = _mm_and_ps(_mm_cmple_ps(smallPart, _mm_mul_ps(ringPart, vQuarter)), _mm_cmpgt_ps(d, vZero));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(_mm_mul_ps(a, vBelow), _mm_mul_ps(vLow, d)));
    ok = _mm_and_ps(ok, _mm_cmple_ps(_mm_mul_ps(a, vAbove), _mm_mul_ps(vHigh, d)));
    const int quiet = _mm_movemask_ps(ok);
    if (quiet != 0xF) bits[x >> 6] |= static_cast<uint64_t>(~quiet & 0xF) << (x & 63);
  }
}

// The same eight lanes at a time (AVX2, chosen at run time), from x = 0; returns where it
// stopped (the last multiple of 8 in the row).
__attribute__((target("avx2"))) inline __m256 NearMeans8(const int64_t* sums, const float* inverseColumns,
                                                         __m256 inverseRows) {
  const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000LL);
  const __m256d offset = _mm256_set1_pd(4503599627370496.0);  // 2^52
  const __m256d lo = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)), exponent)),
      offset);
  const __m256d hi = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 4)), exponent)),
      offset);
  const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
  return _mm256_mul_ps(_mm256_mul_ps(v, _mm256_loadu_ps(inverseColumns)), inverseRows);
}

__attribute__((target("avx2"))) inline __m256 NearMeans8(const int32_t* sums, const float* inverseColumns,
                                                         __m256 inverseRows) {
  const __m256 v = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)));
  return _mm256_mul_ps(_mm256_mul_ps(v, _mm256_loadu_ps(inverseColumns)), inverseRows);
}

__attribute__((target("avx2"))) inline __m256 NearMeans8(const uint32_t* sums, const float* inverseColumns,
                                                         __m256 inverseRows) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
  const __m256 v =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(u, 16)), _mm256_set1_ps(65536.0f)),
                    _mm256_cvtepi32_ps(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFF))));
  return _mm256_mul_ps(_mm256_mul_ps(v, _mm256_loadu_ps(inverseColumns)), inverseRows);
}

template <typename SmallSum, typename LargeSum>
__attribute__((target("avx2"))) int ScanQuiet8(const RowScan<SmallSum, LargeSum>& r, uint64_t* bits, int width) {
  const __m256 vNum = _mm256_set1_ps(r.ringFactor), vT2 = _mm256_set1_ps(r.largeArea),
               vO2 = _mm256_set1_ps(r.smallArea);
  const __m256 vLow = _mm256_set1_ps(r.quietLow), vHigh = _mm256_set1_ps(r.quietHigh);
  const __m256 vBelow = _mm256_set1_ps(1.0f - kQuietMargin), vAbove = _mm256_set1_ps(1.0f + kQuietMargin);
  const __m256 vQuarter = _mm256_set1_ps(0.25f), vZero = _mm256_setzero_ps();
  const __m256 vRowsSmall = _mm256_set1_ps(r.inverseRowsSmall), vRowsLarge = _mm256_set1_ps(r.inverseRowsLarge);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256 mo;
    if (r.sumSmall == nullptr)
      mo = _mm256_cvtepi32_ps(Widen8(r.pixels + x));
    else
      mo = NearMeans8(r.sumSmall + x, r.inverseSmall + x, vRowsSmall);
    const __m256 mt = NearMeans8(r.sumLarge + x, r.inverseLarge + x, vRowsLarge);
    const __m256 ringPart = _mm256_mul_ps(mt, vT2), smallPart = _mm256_mul_ps(mo, vO2);
    const __m256 d = _mm256_sub_ps(ringPart, smallPart), a = _mm256_mul_ps(mo, vNum);
    __m256 ok = _mm256_and_ps(_mm256_cmp_ps(smallPart, _mm256_mul_ps(ringPart, vQuarter), _CMP_LE_OQ),
                              _mm256_cmp_ps(d, vZero, _CMP_GT_OQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_mul_ps(a, vBelow), _mm256_mul_ps(vLow, d), _CMP_GE_OQ));
    ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_mul_ps(a, vAbove), _mm256_mul_ps(vHigh, d), _CMP_LE_OQ));
    const int quiet = _mm256_movemask_ps(ok);
    if (quiet != 0xFF) bits[x >> 6] |= static_cast<uint64_t>(~quiet & 0xFF) << (x & 63);
  }
  return x;
}

// The exact values of eight lanes of 32-bit sums (AVX2, chosen at run time): the same
// single-precision quotients and double-precision contrast and value rule as the four-lane
// form, lane by lane, so the same floats and marks.
struct ExactRow8 {
  const int32_t* sumSmall;  // null for a one-pixel small window
  const uint8_t* pixels;
  const int32_t* sumLarge;
  const float* countSmall;
  const float* countLarge;
  float rowsSmall, rowsLarge;
  float ringFactor, largeArea, smallArea;
  bool absolute;
  double threshold;
};

__attribute__((target("avx2"))) inline __m256 MapValues8(__m256 q, bool absolute, double threshold, int& marked) {
  const __m256d hundred = _mm256_set1_pd(100.0);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d vThreshold = _mm256_set1_pd(threshold);
  __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(q)), hi = _mm256_cvtps_pd(_mm256_extractf128_ps(q, 1));
  lo = _mm256_sub_pd(hundred, _mm256_mul_pd(hundred, lo));
  hi = _mm256_sub_pd(hundred, _mm256_mul_pd(hundred, hi));
  if (absolute) {
    lo = _mm256_andnot_pd(sign, lo);
    hi = _mm256_andnot_pd(sign, hi);
  }
  // Above the threshold (false for a contrast that is not a number), one 32-bit lane each.
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i aboveLo = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(lo, vThreshold, _CMP_GT_OQ)), evens);
  const __m256i aboveHi = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(hi, vThreshold, _CMP_GT_OQ)), evens);
  const __m256 above = _mm256_castsi256_ps(_mm256_permute2x128_si256(aboveLo, aboveHi, 0x20));
  const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
  const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), v),
                                      _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
  const __m256 keep =
      _mm256_and_ps(_mm256_and_ps(above, finite), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ));
  marked = _mm256_movemask_ps(keep);
  return _mm256_and_ps(v, keep);
}

// The eight-lane groups of lanes [0, end) of a row whose halves both need their values
// (bits set in `loud`): their values stored where a lane is marked, their marks in `kept`,
// their bits cleared from `loud` (the rest, a half alone here and there, goes four lanes at
// a time as before); returns how many lanes it marked.
__attribute__((target("avx2"))) int64_t ExactRowEight(const ExactRow8& r, uint64_t* loud, uint64_t* kept, int end,
                                                      float* mapRow) {
  const __m256 rowsSmall = _mm256_set1_ps(r.rowsSmall), rowsLarge = _mm256_set1_ps(r.rowsLarge);
  const __m256 ringFactor = _mm256_set1_ps(r.ringFactor), largeArea = _mm256_set1_ps(r.largeArea),
               smallArea = _mm256_set1_ps(r.smallArea);
  int64_t count = 0;
  for (int k = 0; k * 64 < end; ++k) {
    const uint64_t bits = loud[k];
    uint64_t marks = 0, done = 0;
    const int lanes = std::min(64, end - k * 64);
    // Bit 4 of each byte: set where both halves of those eight lanes have a bit (a half's
    // four bits plus 15 reach bit 4 exactly when one is set, and never carry further).
    constexpr uint64_t kHalves = 0x0F0F0F0F0F0F0F0FULL, kBit4 = 0x1010101010101010ULL;
    uint64_t both = ((bits & kHalves) + kHalves) & (((bits >> 4) & kHalves) + kHalves) & kBit4;
    if (lanes < 64) both &= (uint64_t{1} << lanes) - 1;
    while (both != 0) {
      const int g = __builtin_ctzll(both) & ~7;
      both &= both - 1;
      const int x = k * 64 + g;
      // A one-pixel small window's mean is the pixel (its count is 1, and v / 1 is v).
      const __m256 mo =
          r.sumSmall == nullptr
              ? _mm256_cvtepi32_ps(Widen8(r.pixels + x))
              : _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.sumSmall + x))),
                              _mm256_mul_ps(_mm256_loadu_ps(r.countSmall + x), rowsSmall));
      const __m256 mt =
          _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.sumLarge + x))),
                        _mm256_mul_ps(_mm256_loadu_ps(r.countLarge + x), rowsLarge));
      const __m256 q = _mm256_div_ps(_mm256_mul_ps(mo, ringFactor),
                                     _mm256_sub_ps(_mm256_mul_ps(mt, largeArea), _mm256_mul_ps(mo, smallArea)));
      int marked = 0;
      const __m256 v = MapValues8(q, r.absolute, r.threshold, marked);
      done |= uint64_t{0xFF} << g;
      if (marked == 0) continue;
      _mm256_storeu_ps(mapRow + x, v);
      marks |= static_cast<uint64_t>(marked) << g;
      count += kLaneCount[marked & 0xF] + kLaneCount[marked >> 4];
    }
    loud[k] = bits & ~done;
    kept[k] = marks;
  }
  return count;
}

bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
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
  const bool largeFits32 = SumsFit32(HalfWindow(large), width, height);
  if (wideSmall && wideLarge && largeFits32)
    MakeRows<int64_t, uint32_t>(plane, small, large, absolute, threshold);
  else if (wideSmall && wideLarge)
    MakeRows<int64_t, int64_t>(plane, small, large, absolute, threshold);
  else if (wideLarge && largeFits32)
    MakeRows<int32_t, uint32_t>(plane, small, large, absolute, threshold);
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
  constexpr bool kWideSmall = !std::is_same_v<SmallSum, int32_t>, kWideLarge = !std::is_same_v<LargeSum, int32_t>;
  const int width = bits_.width, height = bits_.height;
  const size_t w = static_cast<size_t>(width);
  const int hs = HalfWindow(small), hl = HalfWindow(large);
  colSmall_.assign(w, 0);
  colLarge_.assign(w, 0);
  std::vector<SmallSum>* rowSmall;
  std::vector<LargeSum>* rowLarge;
  if constexpr (kWideSmall) rowSmall = &rowSmall64_; else rowSmall = &rowSmall32_;
  if constexpr (std::is_same_v<LargeSum, int64_t>) rowLarge = &rowLarge64_;
  else if constexpr (std::is_same_v<LargeSum, uint32_t>) rowLarge = &rowLargeU32_;
  else rowLarge = &rowLarge32_;
  rowSmall->resize(w);
  rowLarge->resize(w);
  InsideCounts(width, hs, countSmall_);
  InsideCounts(width, hl, countLarge_);
  // Reciprocals of the column counts, for the near means of the quiet scan.
  Reciprocals(countSmall_, inverseSmall_);
  Reciprocals(countLarge_, inverseLarge_);
  const bool eightLanes = eightLanes_ && ProcessorHasAvx2();
  // The running totals of the eight-lane window sums, their leading zeros written once.
  totalSmall_.assign(w + static_cast<size_t>(std::min(hs, width)) + 1, 0);
  totalLarge_.assign(w + static_cast<size_t>(std::min(hl, width)) + 1, 0);
  // A one-pixel small window's sums are the plane's rows themselves.
  if (hs > 0)
    for (int r = 0; r <= std::min(hs, height - 1); ++r) MoveRows(plane + r * w, nullptr, colSmall_.data(), width, eightLanes);
  for (int r = 0; r <= std::min(hl, height - 1); ++r) MoveRows(plane + r * w, nullptr, colLarge_.data(), width, eightLanes);

  const int64_t o2 = static_cast<int64_t>(small) * small, t2 = static_cast<int64_t>(large) * large;
  const float ringFactor = static_cast<float>(t2 - o2), largeArea = static_cast<float>(t2),
              smallArea = static_cast<float>(o2);
  // Quotients inside [quietLow, quietHigh] give a contrast within the threshold (without
  // the absolute value, everything from quietLow up).
  const float quietLow = LowestQuiet(threshold);
  const float quietHigh = absolute ? HighestQuiet(threshold) : std::numeric_limits<float>::infinity();
  const __m128 vNum = _mm_set1_ps(ringFactor), vT2 = _mm_set1_ps(largeArea), vO2 = _mm_set1_ps(smallArea);
  const __m128d vThreshold = _mm_set1_pd(threshold);

  float* const map = map_.data();
  const size_t rowWords = static_cast<size_t>(bits_.Stride() >> 6);
  keptEight_.resize(rowWords);
  const int fourLanes = width & ~3;
  int64_t count = 0;
  int64_t loudAbove = 0;  // the previous row's marks
  for (int y = 0; y < height; ++y) {
    const float rowsSmall = static_cast<float>(std::min(height - 1, y + hs) - std::max(0, y - hs) + 1);
    const float rowsLarge = static_cast<float>(std::min(height - 1, y + hl) - std::max(0, y - hl) + 1);
    const uint8_t* pixels = plane + static_cast<size_t>(y) * w;
    SmallSum* sumSmall = rowSmall->data();
    LargeSum* sumLarge = rowLarge->data();
    // A one-pixel small window's sums are the row's pixels, read as they are.
    // Both windows' sums for row y (in eight lanes, the column sums are moved down to row y
    // here, in the pass that makes their totals).
    const uint8_t* enteringSmall = y > 0 && y + hs < height ? plane + static_cast<size_t>(y + hs) * w : nullptr;
    const uint8_t* leavingSmall = y - hs - 1 >= 0 ? plane + static_cast<size_t>(y - hs - 1) * w : nullptr;
    const uint8_t* enteringLarge = y > 0 && y + hl < height ? plane + static_cast<size_t>(y + hl) * w : nullptr;
    const uint8_t* leavingLarge = y - hl - 1 >= 0 ? plane + static_cast<size_t>(y - hl - 1) * w : nullptr;
    if (hs > 0) {
      if constexpr (sizeof(SmallSum) == 4) {
        if (eightLanes) {
          MoveAndTotal8(enteringSmall, leavingSmall, colSmall_.data(), width, hs, totalSmall_.data());
          WindowSums8(totalSmall_.data(), sumSmall, width, hs);
        } else {
          RowWindowSums(colSmall_.data(), sumSmall, width, hs);
        }
      } else {
        RowWindowSums(colSmall_.data(), sumSmall, width, hs);
      }
    }
    auto smallSum = [&](int x) -> SmallSum { return hs > 0 ? sumSmall[x] : static_cast<SmallSum>(pixels[x]); };
    if constexpr (sizeof(LargeSum) == 4) {
      if (eightLanes) {
        MoveAndTotal8(enteringLarge, leavingLarge, colLarge_.data(), width, hl, totalLarge_.data());
        WindowSums8(totalLarge_.data(), sumLarge, width, hl);
      } else {
        RowWindowSums(colLarge_.data(), sumLarge, width, hl);
      }
    } else {
      RowWindowSums(colLarge_.data(), sumLarge, width, hl);
    }
    const float* cs = countSmall_.data();
    const float* cl = countLarge_.data();
    const __m128 vRowsSmall = _mm_set1_ps(rowsSmall), vRowsLarge = _mm_set1_ps(rowsLarge);
    uint64_t* bitsRow = bits_.Row(y);
    std::fill(bitsRow, bitsRow + rowWords, uint64_t{0});
    float* mapRow = map + static_cast<size_t>(y) * w;

    // First the lanes that are not quiet, marked in the row's bits.
    const RowScan<SmallSum, LargeSum> scan{hs > 0 ? sumSmall : nullptr, pixels, sumLarge, inverseSmall_.data(),
                                           inverseLarge_.data(), 1.0f / rowsSmall, 1.0f / rowsLarge, ringFactor,
                                           largeArea, smallArea, quietLow, quietHigh};
    // Where most of the row above passed (noise crossing a low threshold), the scan would
    // clear next to nothing: the lanes it would cover go to the exact values at once, whose
    // quiet lanes come out 0 there as well.
    // The eight-lane exact values pay where the row above had an eighth or more of its
    // pixels marked; a sparser row keeps to four lanes, pixel group by pixel group.
    const bool exactEight = (!kWideSmall && !kWideLarge) && eightLanes && loudAbove * 8 > width;
    const int eightLaneEnd = exactEight ? width & ~7 : 0;
    int scanned = 0;
    if (exactEight && loudAbove * 2 > width) {
      for (int k = 0; k * 64 < eightLaneEnd; ++k)
        bitsRow[k] = eightLaneEnd - k * 64 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (eightLaneEnd - k * 64)) - 1;
      scanned = eightLaneEnd;
    } else if (eightLanes) {
      scanned = ScanQuiet8(scan, bitsRow, width);
    }
    ScanQuiet4(scan, bitsRow, scanned, fourLanes);
    const int64_t countBefore = count;

    // Then their values, four lanes at a time from the exact means (each mean by its
    // window's rule), the bits left set only where a value is not 0.
    auto exactQuotient = [&](int x) {
      __m128 mo, mt;
      if constexpr (!kWideSmall && !kWideLarge) {
        // A one-pixel small window's mean is the pixel (its count is 1, and v / 1 is v).
        mo = hs == 0 ? Pixels4(pixels + x)
                     : _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumSmall + x))),
                                  _mm_mul_ps(_mm_loadu_ps(cs + x), vRowsSmall));
        mt = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumLarge + x))),
                        _mm_mul_ps(_mm_loadu_ps(cl + x), vRowsLarge));
      } else {
        alignas(16) float small4[4], large4[4];
        for (int k = 0; k < 4; ++k) {
          small4[k] = ExactMean(smallSum(x + k), cs[x + k], rowsSmall);
          large4[k] = ExactMean(sumLarge[x + k], cl[x + k], rowsLarge);
        }
        mo = _mm_load_ps(small4);
        mt = _mm_load_ps(large4);
      }
      return _mm_div_ps(_mm_mul_ps(mo, vNum), _mm_sub_ps(_mm_mul_ps(mt, vT2), _mm_mul_ps(mo, vO2)));
    };
    // With 32-bit sums and AVX2, the lanes up to the last multiple of 8 go eight at a time
    // first (where noise passes the threshold, most of the row).
    uint64_t* const keptEight = keptEight_.data();
    if (exactEight) {
      const ExactRow8 exact8{hs > 0 ? reinterpret_cast<const int32_t*>(sumSmall) : nullptr,
                             pixels,
                             reinterpret_cast<const int32_t*>(sumLarge),
                             cs,
                             cl,
                             rowsSmall,
                             rowsLarge,
                             ringFactor,
                             largeArea,
                             smallArea,
                             absolute,
                             threshold};
      count += ExactRowEight(exact8, bitsRow, keptEight, eightLaneEnd, mapRow);
    }
    for (int k = 0; k * 64 < fourLanes; ++k) {
      uint64_t loud = bitsRow[k];
      uint64_t kept = k * 64 < eightLaneEnd ? keptEight[k] : 0;
      if (loud == 0) {
        bitsRow[k] = kept;
        continue;
      }
      while (loud != 0) {
        const int lane = __builtin_ctzll(loud) & ~3;
        loud &= ~(uint64_t{0xF} << lane);
        const int x = k * 64 + lane;
        int marked = 0;
        const __m128 v = MapValues(exactQuotient(x), absolute, vThreshold, marked);
        if (marked == 0) continue;
        _mm_storeu_ps(mapRow + x, v);
        kept |= static_cast<uint64_t>(marked) << lane;
        count += kLaneCount[marked];
      }
      bitsRow[k] = kept;
    }
    int x = fourLanes;
    for (; x < width; ++x) {
      const float mo = ExactMean(smallSum(x), cs[x], rowsSmall), mt = ExactMean(sumLarge[x], cl[x], rowsLarge);
      const float v = zqblob::MapValue(zqblob::RingContrast(mo, mt, small, large, absolute), threshold);
      if (v != 0.0f) {
        mapRow[x] = v;
        bitsRow[x >> 6] |= uint64_t{1} << (x & 63);
        ++count;
      }
    }
    loudAbove = count - countBefore;
    // Move both windows down a row (in eight lanes with 32-bit sums, done with the next
    // row's totals).
    if (hs > 0 && !(eightLanes && sizeof(SmallSum) == 4))
      MoveRows(y + hs + 1 < height ? plane + (y + hs + 1) * w : nullptr,
               y - hs >= 0 ? plane + (y - hs) * w : nullptr, colSmall_.data(), width, eightLanes);
    if (!(eightLanes && sizeof(LargeSum) == 4))
      MoveRows(y + hl + 1 < height ? plane + (y + hl + 1) * w : nullptr,
               y - hl >= 0 ? plane + (y - hl) * w : nullptr, colLarge_.data(), width, eightLanes);
  }
  count_ = count;
}

}  // namespace imagetest

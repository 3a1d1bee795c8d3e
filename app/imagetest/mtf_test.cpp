/*
 * Measures MTF as block contrast on the luma of a frame with two bytes a pixel, judges the 20
 * block values, and maps sensor-window positions into the 3 x 3 composite frame. BlockMTF makes
 * two passes over the block. The first finds the mean and the extremes, and the second finds the
 * bright and dark class means. Both passes use SSE2 for 16 columns at a time and scalar code for
 * the remaining columns. MtfTest::Run places each block, smooths its value with the previous raw
 * value kept in m_History, and fills the verdict and the result strings.
 */
#include "app/imagetest/mtf_test.h"

#include "app/imagetest/luma16.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

// Adds the two 64-bit lanes, which is how the _mm_sad_epu8 partial sums below are totalled.
inline uint64_t Lanes64(__m128i v) {
  alignas(16) uint64_t l[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  return l[0] + l[1];
}

// Count and sum of the values of one class (bright or dark).
struct ClassSums {
  uint64_t count = 0, sum = 0;
};

}  // namespace

float BlockMTF(const YuvFrame& f, int cx, int cy, int w, int h) {
  if (h <= 0 || w < 2 || f.width <= 0 || f.height <= 0) return 0.0f;
  int x0, y0;
  if (!ClampBlock(cx, cy, w, h, f.width, f.height, &x0, &y0)) return 0.0f;
  f.Need(x0, y0, w, h);
  const int lb = f.LumaByte();
  // For w = 40, wide is 32: two vector steps, then 8 columns in the scalar tail loop.
  const int wide = w & ~15;  // columns taken sixteen at a time
  const __m128i zero = _mm_setzero_si128();
  // Sum, least and largest value: byte sums in 64-bit lanes, byte minimum and maximum.
  uint64_t sum = 0;
  int e = 255, fmax = 0;
  {
    __m128i s = zero, lo = _mm_set1_epi8(static_cast<char>(0xFF)), hi = zero;
    for (int y = y0; y < y0 + h; ++y) {
      const uint8_t* row = f.Row(y) + 2 * x0;
      for (int x = 0; x < wide; x += 16) {
        const __m128i v = Luma16(row + 2 * x, lb);
        // SAD against zero sums each group of eight luma bytes into a 64-bit lane, so the running
        // total cannot overflow.
        s = _mm_add_epi64(s, _mm_sad_epu8(v, zero));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
      }
      for (int x = wide; x < w; ++x) {
        const int g = row[2 * x + lb];
        sum += static_cast<uint64_t>(g);
        if (g < e) e = g;
        if (g > fmax) fmax = g;
      }
    }
    sum += Lanes64(s);
    alignas(16) uint8_t l[16], m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(m), hi);
    // Merged only when a vector step ran; otherwise e and fmax come from the scalar tail alone.
    if (wide > 0)
      for (int k = 0; k < 16; ++k) {
        e = std::min<int>(e, l[k]);
        fmax = std::max<int>(fmax, m[k]);
      }
  }
  const int m = static_cast<int>(sum / (static_cast<uint64_t>(w) * h));
  // A block whose mean luma lies outside 16..235 reads 0.
  if (m < 16 || m > 235) return 0.0f;
  // Bright: m + (f - m) / 3 < g < f - 2; dark: e + 2 < g < m - (m - e) / 3. The two
  // ranges lie on either side of m, so no value is in both.
  const int brightLow = m + (fmax - m) / 3 + 1, brightHigh = fmax - 3;  // inclusive
  // Example: e = 20, fmax = 200, m = 110 gives bright 141..197 and dark 23..79. Values within 3 of
  // either extreme, and the band 80..140 around the mean, are left out.
  const int darkLow = e + 3, darkHigh = m - (m - e) / 3 - 1;
  ClassSums bright, dark;
  {
    const bool anyBright = brightLow <= brightHigh, anyDark = darkLow <= darkHigh;
    const __m128i bLo = _mm_set1_epi8(static_cast<char>(anyBright ? brightLow : 0));
    const __m128i bSpan = _mm_set1_epi8(static_cast<char>(anyBright ? brightHigh - brightLow : 0));
    const __m128i dLo = _mm_set1_epi8(static_cast<char>(anyDark ? darkLow : 0));
    const __m128i dSpan = _mm_set1_epi8(static_cast<char>(anyDark ? darkHigh - darkLow : 0));
    // The masks zero out a class with an empty range, since its low 0 and span 0 would otherwise
    // still match luma 0.
    const __m128i bOn = anyBright ? _mm_set1_epi8(-1) : zero, dOn = anyDark ? _mm_set1_epi8(-1) : zero;
    __m128i bs = zero, ds = zero, bn = zero, dn = zero;
    for (int y = y0; y < y0 + h; ++y) {
      const uint8_t* row = f.Row(y) + 2 * x0;
      __m128i bc = zero, dc = zero;  // byte counters of this row
      int pending = 0;
      for (int x = 0; x < wide; x += 16) {
        const __m128i v = Luma16(row + 2 * x, lb);
        // Inside [low, low + span] exactly when v - low (wrapping) is at most span.
        const __m128i tb = _mm_sub_epi8(v, bLo), td = _mm_sub_epi8(v, dLo);
        const __m128i inB = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(tb, bSpan), tb), bOn);
        const __m128i inD = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(td, dSpan), td), dOn);
        bs = _mm_add_epi64(bs, _mm_sad_epu8(_mm_and_si128(v, inB), zero));
        ds = _mm_add_epi64(ds, _mm_sad_epu8(_mm_and_si128(v, inD), zero));
        // Matching bytes are 0xFF, that is -1, so subtracting the mask adds one to that lane's
        // count.
        bc = _mm_sub_epi8(bc, inB);
        dc = _mm_sub_epi8(dc, inD);
        // Each byte lane gains at most one per step, so 255 steps is the most a counter can hold
        // without wrapping.
        if (++pending == 255) {  // byte counters: flush before they wrap
          bn = _mm_add_epi64(bn, _mm_sad_epu8(bc, zero));
          dn = _mm_add_epi64(dn, _mm_sad_epu8(dc, zero));
          bc = dc = zero;
          pending = 0;
        }
      }
      // The counters are also flushed at the end of every row, so restarting pending at zero for
      // each row is enough.
      bn = _mm_add_epi64(bn, _mm_sad_epu8(bc, zero));
      dn = _mm_add_epi64(dn, _mm_sad_epu8(dc, zero));
      for (int x = wide; x < w; ++x) {
        const int g = row[2 * x + lb];
        // Scalar tail: the two ranges are disjoint, so else-if counts each value at most once.
        if (brightLow <= g && g <= brightHigh) {
          bright.sum += static_cast<uint64_t>(g);
          ++bright.count;
        } else if (darkLow <= g && g <= darkHigh) {
          dark.sum += static_cast<uint64_t>(g);
          ++dark.count;
        }
      }
    }
    bright.sum += Lanes64(bs);
    dark.sum += Lanes64(ds);
    bright.count += Lanes64(bn);
    dark.count += Lanes64(dn);
  }
  if (bright.count == 0 || dark.count == 0) return 0.0f;
  // The class means are truncated integers. For example, B = 170 and D = 50 gives 120 * 100 / 220
  // = 54.5.
  const int B = static_cast<int>(bright.sum / bright.count), D = static_cast<int>(dark.sum / dark.count);
  if (B + D == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(B - D) * 100.0 / static_cast<double>(B + D));
}

uint8_t JudgeMTF(const float values[20], const MtfBlockParams blocks[20]) {
  bool ok2 = false;
  for (int n = 0; n < 20; ++n) {
    if (!blocks[n].enable) continue;
    // The first enabled block below limit2 decides NG at once, and later blocks are not looked at.
    if (values[n] < blocks[n].limit2) return kVerdictNg;
    if (values[n] < blocks[n].limit) ok2 = true;
  }
  return ok2 ? kVerdictOk2 : kVerdictOk1;
}

// Each axis of the composite frame holds three windows of width a side by side, and on the sensor
// window k starts at o + k(a + g). Example with o = 100, a = 200, g = 50: v = 150 gives 50, v =
// 320 in the first gap snaps to 200, v = 380 gives 230, and anything past the third window gives
// 3a - block - 2.
int MapAxisToLayout(int v32, int o32, int a32, int g32, int block) {
  // In 64 bits: origin, window and gap come from the settings file.
  const int64_t v = v32, o = o32, a = a32, g = g32;
  int64_t r;
  if (v < o)
    r = 0;
  else if (v < o + a)
    r = v - o;
  else if (v < o + a + g)
    r = a;
  else if (v < o + 2 * a + g)
    r = v - o - g;
  else if (v < o + 2 * a + 2 * g)
    r = 2 * a;
  else if (v < o + 3 * a + 2 * g)
    r = v - o - 2 * g;
  else
    r = 3 * a - block - 2;
  // Clamped back into int range, since the 64-bit result can exceed it.
  return static_cast<int>(std::clamp<int64_t>(r, INT_MIN, INT_MAX));
}

void MapBlockToLayout(const CompositeLayout& l, int* x, int* y, int blockW, int blockH) {
  *x = MapAxisToLayout(*x, l.ox, l.aw, l.gx, blockW);
  *y = MapAxisToLayout(*y, l.oy, l.ah, l.gy, blockH);
}

namespace {

// A block of w x h is placed in the frame (ClampBlock) and has pixels to measure.
bool BlockFits(const YuvFrame& f, int w, int h) { return h > 0 && w >= 2 && w <= f.width - 4 && h <= f.height - 4; }

}  // namespace

void MtfTest::Forget() {
  // Zeroing h[0] makes the next smoothed value of each block 0.75 times its raw value.
  for (auto& h : m_History) std::fill(std::begin(h), std::end(h), 0.0f);
}

uint8_t MtfTest::Run(const YuvFrame& f, const CcmTestParams& p, const CompositeLayout& layout, int offX, int offY,
                     TestResults& r, bool* refused) {
  // Block positions are percentages of the sensor window, and they need mapping only when that
  // window differs from the frame's width.
  const bool composite = layout.sw != 0 && layout.sw != f.width;
  r.mtfNotRun = 0;
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    float* h = m_History[n];
    // A block must be at least 4 pixels narrower and 4 pixels shorter than the frame.
    if (!BlockFits(f, b.width, b.height)) {
      r.mtf[n] = 0.0f;
      r.mtfNotRun |= 1u << n;
      std::fill(h, h + 5, 0.0f);
      continue;
    }
    int cx, cy;
    if (composite) {
      cx = static_cast<int>(static_cast<int64_t>(layout.sw) * b.x / 100) + offX;
      cy = static_cast<int>(static_cast<int64_t>(layout.sh) * b.y / 100) + offY;
      MapBlockToLayout(layout, &cx, &cy, b.width, b.height);
    } else {
      // This is a percentage of the frame size: x = 30 on a 640-wide frame gives 192, before the
      // chart offset is added.
      cx = static_cast<int>(static_cast<uint32_t>(f.width) * static_cast<uint32_t>(b.x) / 100u) + offX;
      cy = static_cast<int>(static_cast<uint32_t>(f.height) * static_cast<uint32_t>(b.y) / 100u) + offY;
    }
    const float raw = BlockMTF(f, cx, cy, b.width, b.height);
    // Smoothed with the previous raw value, not the previous result: raw 40 after raw 36 gives
    // (120 + 36) / 4 = 39.
    r.mtf[n] = (3.0f * raw + h[0]) * 0.25f;
    // Only h[0] enters the smoothing; the four older values are kept for History().
    h[4] = h[3], h[3] = h[2], h[2] = h[1], h[1] = h[0], h[0] = raw;
  }
  r.verdict = JudgeMTF(r.mtf, p.mtf);
  // An enabled block that cannot be placed in the frame has no measurement: NG, and why.
  bool unmeasured = false;
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    // Only the first unplaced enabled block is named in the message.
    if (b.enable && (r.mtfNotRun >> n & 1u)) {
      r.verdict = kVerdictNg;
      r.message = "MTF block B" + std::to_string(n) + " (" + std::to_string(b.width) + "x" +
                  std::to_string(b.height) + ") does not fit the frame";
      unmeasured = true;
      break;
    }
  }
  if (refused) *refused = unmeasured;
  char text[64];
  for (int n = 0; n < 20; ++n) {
    // Unmeasured blocks show dashes both in str[n] and in the labelled quick line.
    if (r.mtfNotRun >> n & 1u) {
      r.str[n] = "---";
      std::snprintf(text, sizeof text, "B%1d,MTF:---", n);
    } else {
      std::snprintf(text, sizeof text, "%02.1f", static_cast<double>(r.mtf[n]));
      r.str[n] = text;
      std::snprintf(text, sizeof text, "B%1d,MTF:%02.1f", n, static_cast<double>(r.mtf[n]));
    }
    r.str[kQuickMtfFirst + n] = text;
    // The byte holds the value truncated to an integer, so 54.5 gives 54.
    r.mtfBytes[n] = static_cast<uint8_t>(static_cast<int>(r.mtf[n]) & 0xFF);
  }
  return r.verdict;
}

/*
 * Removes isolated hot and dead pixels from 8-bit single-channel frames. Each pixel is compared
 * with the eight samples two columns or two rows away and with the mean of all nine. CleanOne
 * states the rule for one pixel, and the SSE2, AVX2 and AVX-512 blocks apply it to 16, 32 or 64
 * pixels at once. DeadPixelCleanRow picks among these by processor level and row width, and copies
 * the two edge columns on each side. DeadPixelCleanInto writes a range of rows to a second buffer,
 * DeadPixelClean works in place behind a ring of saved rows, and DeadPixelCleanInPlace applies a
 * separate difference-threshold rule that reads pixels it has already corrected.
 */
#include "driver/isp/dead_pixel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// GCC 12 reports the AVX-512 headers' own undefined-vector idiom as maybe uninitialised
// when their shifts and min/max are inlined into a target function.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "driver/isp/colour_rows.h"

// Selection sort, ascending. Eight passes each move the smallest remaining byte to the front,
// after which the ninth is already the largest.
void SortNine(uint8_t* nine) {
  for (int pass = 0; pass < 8; ++pass) {
    int best = pass;
    for (int i = pass + 1; i < 9; ++i) {
      if (nine[i] < nine[best]) best = i;
    }
    std::swap(nine[pass], nine[best]);
  }
}

namespace {

// One pixel of the full cleaner; rows[k] is the row k-2 below the centre row, x the
// column. Returns the cleaned value.
inline uint8_t CleanOne(const uint8_t* const rows[5], int x, int hotLevel, int deadLevel,
                        bool automatic) {
  const int c = rows[2][x];
  // v[0] is the centre, and the rest follow the vector blocks' neighbour order. Only rows 0, 2 and
  // 4 are read, so every neighbour is two pixels away; the mean includes the centre.
  const uint8_t v[9] = {rows[2][x],     rows[2][x - 2], rows[2][x + 2],
                        rows[0][x],     rows[4][x],     rows[0][x - 2],
                        rows[0][x + 2], rows[4][x - 2], rows[4][x + 2]};
  int sum = 0;
  for (uint8_t b : v) sum += b;
  const int mean = sum / 9;
  uint8_t scratch[9];
  if ((automatic || c > hotLevel) && c > ((9 * mean) >> 3)) {
    std::memcpy(scratch, v, 9);
    // Zeroing the centre's copy puts it at the bottom of the sort, so scratch[7] is the second
    // largest of the eight neighbours. Example with all neighbours 50 and centre 200: the mean is
    // 66, (9 * 66) >> 3 = 74, and 200 is replaced by 50.
    scratch[0] = 0;
    SortNine(scratch);
    if (c > scratch[7]) return scratch[7];
  }
  // Reached when the hot test failed, or when it found c not above the second largest.
  if ((automatic || c < deadLevel) && ((9 * c) >> 3) < mean) {
    std::memcpy(scratch, v, 9);
    scratch[0] = 0;
    SortNine(scratch);
    // With the zeroed centre first, scratch[2] is the second smallest neighbour. Example with all
    // neighbours 100 and centre 10: the mean is 90, (9 * 10) >> 3 = 11, and 10 becomes 100.
    if (c < scratch[2]) return scratch[2];
  }
  return static_cast<uint8_t>(c);
}

// The rule on a block of lanes, every level alike: the second-largest and
// second-smallest of the eight neighbours come from running top-two and bottom-two
// selections; the mean is the nine-sample sum times 7282 / 65536, which equals division
// by 9 for sums up to 2295. With m the mean, (9 m) >> 3 is m + (m >> 3), so both mean
// tests are byte compares against a saturating sum (a sum above 255 is never exceeded).
//
// Each level's row loop ends with one block laid over the last full block's lanes, so
// no pixel of the row falls to the scalar rule once the row holds a block: every
// output depends on the five input rows only, which never alias the output row.

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Unsigned byte a > b, as a lane mask.
inline __m128i GreaterU8(__m128i a, __m128i b) {
  // Saturating a - b is zero exactly when a <= b, so the inverted equality mask marks a > b.
  return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128()),
                       _mm_set1_epi8(-1));
}

struct CleanLevels {
  uint8_t hot, dead;
  bool automatic;
};

// Sixteen pixels from x on. Returns nothing: writes out + x.
inline void BlockSse2(const uint8_t* const rows[5], uint8_t* out, int x, const CleanLevels& lv) {
  const __m128i zero = _mm_setzero_si128();
  // _mm_mulhi_epu16 keeps the top 16 bits of sum * 7282. A sum of 600 gives 4369200 >> 16 = 66,
  // the same as 600 / 9.
  const __m128i magic = _mm_set1_epi16(7282);
  // The 16-bit shift moves three bits of each high byte into the top of its low neighbour. Masking
  // with 0x1F keeps only each byte's own value shifted right by 3.
  const __m128i low5 = _mm_set1_epi8(0x1F);
  const uint8_t* c = rows[2];
  const __m128i C = Load(c + x);
  const __m128i n[8] = {Load(c + x - 2),       Load(c + x + 2),       Load(rows[0] + x),
                        Load(rows[4] + x),     Load(rows[0] + x - 2), Load(rows[0] + x + 2),
                        Load(rows[4] + x - 2), Load(rows[4] + x + 2)};
  // The running selections start from the first pair: hi1 and lo1 hold the extremes, hi2 and lo2
  // the runners-up.
  __m128i hi1 = _mm_max_epu8(n[0], n[1]), hi2 = _mm_min_epu8(n[0], n[1]);
  __m128i lo1 = hi2, lo2 = hi1;
  __m128i sumLo = _mm_add_epi16(_mm_unpacklo_epi8(C, zero),
                                _mm_add_epi16(_mm_unpacklo_epi8(n[0], zero), _mm_unpacklo_epi8(n[1], zero)));
  __m128i sumHi = _mm_add_epi16(_mm_unpackhi_epi8(C, zero),
                                _mm_add_epi16(_mm_unpackhi_epi8(n[0], zero), _mm_unpackhi_epi8(n[1], zero)));
  for (int k = 2; k < 8; ++k) {
    // The runner-up is updated before hi1, from the old hi1. A value above the old maximum pushes
    // that maximum into second place; a value between the two replaces the second.
    hi2 = _mm_max_epu8(hi2, _mm_min_epu8(hi1, n[k]));
    hi1 = _mm_max_epu8(hi1, n[k]);
    lo2 = _mm_min_epu8(lo2, _mm_max_epu8(lo1, n[k]));
    lo1 = _mm_min_epu8(lo1, n[k]);
    sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(n[k], zero));
    sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(n[k], zero));
  }
  const __m128i mean = _mm_packus_epi16(_mm_mulhi_epu16(sumLo, magic), _mm_mulhi_epu16(sumHi, magic));
  const __m128i meanHot = _mm_adds_epu8(mean, _mm_and_si128(_mm_srli_epi16(mean, 3), low5));
  const __m128i cDead = _mm_adds_epu8(C, _mm_and_si128(_mm_srli_epi16(C, 3), low5));
  // In automatic mode this mask makes the level comparisons pass in every lane.
  const __m128i all = lv.automatic ? _mm_set1_epi8(-1) : zero;
  // The last test, C above the second largest, is the scalar check that decides whether the hot
  // value is replaced.
  const __m128i hotOk =
      _mm_and_si128(_mm_and_si128(_mm_or_si128(all, GreaterU8(C, _mm_set1_epi8(static_cast<char>(lv.hot)))),
                                  GreaterU8(C, meanHot)),
                    GreaterU8(C, hi2));
  const __m128i deadOk =
      _mm_and_si128(_mm_and_si128(_mm_or_si128(all, GreaterU8(_mm_set1_epi8(static_cast<char>(lv.dead)), C)),
                                  GreaterU8(mean, cDead)),
                    GreaterU8(lo2, C));
  // A hot correction needs C above the second largest, a dead one C below the second
  // smallest: never both.
  __m128i r = _mm_or_si128(_mm_and_si128(deadOk, lo2), _mm_andnot_si128(deadOk, C));
  // SSE2 has no byte blend, so each selection is made with and, andnot and or.
  r = _mm_or_si128(_mm_and_si128(hotOk, hi2), _mm_andnot_si128(hotOk, r));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r);
}

// Columns 2 .. width - 3 of a row of at least 20 pixels.
void RowSse2(const uint8_t* const rows[5], uint8_t* out, int width, const CleanLevels& lv) {
  int x = 2;
  // Blocks of 16 run while they end by column width - 3. Any tail is covered by one block starting
  // at width - 18, overlapping the last and rewriting the same values. Example with width 40:
  // blocks at 2 and 18, then one at 22 for columns up to 37. Loads reach x - 2 through x + 17, so
  // they stay inside the row.
  for (; x + 16 <= width - 2; x += 16) BlockSse2(rows, out, x, lv);
  if (x < width - 2) BlockSse2(rows, out, width - 2 - 16, lv);
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline __m256i GreaterU8x32(__m256i a, __m256i b) {
  return _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(a, b), _mm256_setzero_si256()),
                          _mm256_set1_epi8(-1));
}

__attribute__((target("avx2"))) inline void BlockAvx2(const uint8_t* const rows[5], uint8_t* out, int x,
                                                      const CleanLevels& lv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i magic = _mm256_set1_epi16(7282);
  const __m256i low5 = _mm256_set1_epi8(0x1F);
  const uint8_t* c = rows[2];
  const __m256i C = Load32(c + x);
  const __m256i n[8] = {Load32(c + x - 2),       Load32(c + x + 2),       Load32(rows[0] + x),
                        Load32(rows[4] + x),     Load32(rows[0] + x - 2), Load32(rows[0] + x + 2),
                        Load32(rows[4] + x - 2), Load32(rows[4] + x + 2)};
  __m256i hi1 = _mm256_max_epu8(n[0], n[1]), hi2 = _mm256_min_epu8(n[0], n[1]);
  __m256i lo1 = hi2, lo2 = hi1;
  // Unpacking and packing both work within 128-bit lanes, so the bytes come back in order.
  __m256i sumLo = _mm256_add_epi16(_mm256_unpacklo_epi8(C, zero),
                                   _mm256_add_epi16(_mm256_unpacklo_epi8(n[0], zero), _mm256_unpacklo_epi8(n[1], zero)));
  __m256i sumHi = _mm256_add_epi16(_mm256_unpackhi_epi8(C, zero),
                                   _mm256_add_epi16(_mm256_unpackhi_epi8(n[0], zero), _mm256_unpackhi_epi8(n[1], zero)));
  for (int k = 2; k < 8; ++k) {
    hi2 = _mm256_max_epu8(hi2, _mm256_min_epu8(hi1, n[k]));
    hi1 = _mm256_max_epu8(hi1, n[k]);
    lo2 = _mm256_min_epu8(lo2, _mm256_max_epu8(lo1, n[k]));
    lo1 = _mm256_min_epu8(lo1, n[k]);
    sumLo = _mm256_add_epi16(sumLo, _mm256_unpacklo_epi8(n[k], zero));
    sumHi = _mm256_add_epi16(sumHi, _mm256_unpackhi_epi8(n[k], zero));
  }
  const __m256i mean = _mm256_packus_epi16(_mm256_mulhi_epu16(sumLo, magic), _mm256_mulhi_epu16(sumHi, magic));
  const __m256i meanHot = _mm256_adds_epu8(mean, _mm256_and_si256(_mm256_srli_epi16(mean, 3), low5));
  const __m256i cDead = _mm256_adds_epu8(C, _mm256_and_si256(_mm256_srli_epi16(C, 3), low5));
  const __m256i all = lv.automatic ? _mm256_set1_epi8(-1) : zero;
  const __m256i hotOk = _mm256_and_si256(
      _mm256_and_si256(_mm256_or_si256(all, GreaterU8x32(C, _mm256_set1_epi8(static_cast<char>(lv.hot)))),
                       GreaterU8x32(C, meanHot)),
      GreaterU8x32(C, hi2));
  const __m256i deadOk = _mm256_and_si256(
      _mm256_and_si256(_mm256_or_si256(all, GreaterU8x32(_mm256_set1_epi8(static_cast<char>(lv.dead)), C)),
                       GreaterU8x32(mean, cDead)),
      GreaterU8x32(lo2, C));
  // The masks are whole bytes of all ones or all zeros. So blendv takes lo2 exactly where deadOk
  // is set, then hi2 where hotOk is set.
  __m256i r = _mm256_blendv_epi8(C, lo2, deadOk);
  r = _mm256_blendv_epi8(r, hi2, hotOk);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), r);
}

__attribute__((target("avx2"))) void RowAvx2(const uint8_t* const rows[5], uint8_t* out, int width,
                                             const CleanLevels& lv) {
  int x = 2;
  // Same layout as RowSse2 with 32-pixel blocks, so the row needs at least 36 pixels.
  for (; x + 32 <= width - 2; x += 32) BlockAvx2(rows, out, x, lv);
  if (x < width - 2) BlockAvx2(rows, out, width - 2 - 32, lv);
}

#define OSTREVO_AVX512 __attribute__((target("avx512f,avx512bw")))

OSTREVO_AVX512 inline __m512i Load64(const uint8_t* p) { return _mm512_loadu_si512(p); }

OSTREVO_AVX512 inline void BlockAvx512(const uint8_t* const rows[5], uint8_t* out, int x,
                                       const CleanLevels& lv) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i magic = _mm512_set1_epi16(7282);
  const __m512i low5 = _mm512_set1_epi8(0x1F);
  const uint8_t* c = rows[2];
  const __m512i C = Load64(c + x);
  const __m512i n[8] = {Load64(c + x - 2),       Load64(c + x + 2),       Load64(rows[0] + x),
                        Load64(rows[4] + x),     Load64(rows[0] + x - 2), Load64(rows[0] + x + 2),
                        Load64(rows[4] + x - 2), Load64(rows[4] + x + 2)};
  __m512i hi1 = _mm512_max_epu8(n[0], n[1]), hi2 = _mm512_min_epu8(n[0], n[1]);
  __m512i lo1 = hi2, lo2 = hi1;
  __m512i sumLo = _mm512_add_epi16(_mm512_unpacklo_epi8(C, zero),
                                   _mm512_add_epi16(_mm512_unpacklo_epi8(n[0], zero), _mm512_unpacklo_epi8(n[1], zero)));
  __m512i sumHi = _mm512_add_epi16(_mm512_unpackhi_epi8(C, zero),
                                   _mm512_add_epi16(_mm512_unpackhi_epi8(n[0], zero), _mm512_unpackhi_epi8(n[1], zero)));
  for (int k = 2; k < 8; ++k) {
    hi2 = _mm512_max_epu8(hi2, _mm512_min_epu8(hi1, n[k]));
    hi1 = _mm512_max_epu8(hi1, n[k]);
    lo2 = _mm512_min_epu8(lo2, _mm512_max_epu8(lo1, n[k]));
    lo1 = _mm512_min_epu8(lo1, n[k]);
    sumLo = _mm512_add_epi16(sumLo, _mm512_unpacklo_epi8(n[k], zero));
    sumHi = _mm512_add_epi16(sumHi, _mm512_unpackhi_epi8(n[k], zero));
  }
  const __m512i mean = _mm512_packus_epi16(_mm512_mulhi_epu16(sumLo, magic), _mm512_mulhi_epu16(sumHi, magic));
  const __m512i meanHot = _mm512_adds_epu8(mean, _mm512_and_si512(_mm512_srli_epi16(mean, 3), low5));
  const __m512i cDead = _mm512_adds_epu8(C, _mm512_and_si512(_mm512_srli_epi16(C, 3), low5));
  // Comparisons give bit masks here rather than byte vectors. cmplt(C, dead) is the same test as
  // GreaterU8(dead, C).
  const __mmask64 all = lv.automatic ? ~__mmask64{0} : __mmask64{0};
  const __mmask64 hotOk = (all | _mm512_cmpgt_epu8_mask(C, _mm512_set1_epi8(static_cast<char>(lv.hot)))) &
                          _mm512_cmpgt_epu8_mask(C, meanHot) & _mm512_cmpgt_epu8_mask(C, hi2);
  const __mmask64 deadOk = (all | _mm512_cmplt_epu8_mask(C, _mm512_set1_epi8(static_cast<char>(lv.dead)))) &
                           _mm512_cmpgt_epu8_mask(mean, cDead) & _mm512_cmplt_epu8_mask(C, lo2);
  __m512i r = _mm512_mask_blend_epi8(deadOk, C, lo2);
  r = _mm512_mask_blend_epi8(hotOk, r, hi2);
  _mm512_storeu_si512(out + x, r);
}

OSTREVO_AVX512 void RowAvx512(const uint8_t* const rows[5], uint8_t* out, int width, const CleanLevels& lv) {
  int x = 2;
  for (; x + 64 <= width - 2; x += 64) BlockAvx512(rows, out, x, lv);
  if (x < width - 2) BlockAvx512(rows, out, width - 2 - 64, lv);
}

}  // namespace

void DeadPixelCleanRow(const uint8_t* const rows[5], uint8_t* out, int width, uint8_t hotLevel,
                       uint8_t deadLevel, bool automatic) {
  const uint8_t* c = rows[2];
  if (width < 5) {
    // The row is too narrow for two border pixels on each side, so it is copied unchanged. memmove
    // allows out to be the centre row itself, and a negative width copies nothing.
    std::memmove(out, c, static_cast<size_t>(std::max(width, 0)));
    return;
  }
  out[0] = c[0];
  out[1] = c[1];
  out[width - 2] = c[width - 2];
  out[width - 1] = c[width - 1];
  const CleanLevels lv{hotLevel, deadLevel, automatic};
  const int inner = width - 4;  // columns the rule visits
  const VectorLevel level = ActiveVectorLevel();
  // The widest level whose block fits in the inner columns is used. Example with width 50: 46
  // inner columns are too few for a 64-pixel block, so AVX2 runs where available and SSE2
  // otherwise. Under 16 inner columns the scalar rule runs.
  if (level >= VectorLevel::kAvx512 && inner >= 64) {
    RowAvx512(rows, out, width, lv);
  } else if (level >= VectorLevel::kAvx2 && inner >= 32) {
    RowAvx2(rows, out, width, lv);
  } else if (inner >= 16) {
    RowSse2(rows, out, width, lv);
  } else {
    for (int x = 2; x < width - 2; ++x) out[x] = CleanOne(rows, x, hotLevel, deadLevel, automatic);
  }
}

void DeadPixelCleanInto(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1,
                        uint8_t hotLevel, uint8_t deadLevel, bool automatic) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // The row range is clipped to the frame. Rows within two of the top or bottom, and every row of
  // a frame under 5 x 5, are copied unchanged. Decisions read only src, so separate row ranges can
  // be handled by separate calls writing into one dst.
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height);
  const size_t w = static_cast<size_t>(width);
  for (int y = y0; y < y1; ++y) {
    if (width < 5 || height < 5 || y < 2 || y > height - 3) {
      std::memcpy(dst + w * y, src + w * y, w);
      continue;
    }
    const uint8_t* rows[5] = {src + w * (y - 2), src + w * (y - 1), src + w * y,
                              src + w * (y + 1), src + w * (y + 2)};
    DeadPixelCleanRow(rows, dst + w * y, width, hotLevel, deadLevel, automatic);
  }
}

int DeadPixelClean(uint8_t* frame, int width, int height, uint8_t hotLevel, uint8_t deadLevel,
                   bool automatic) {
  // Returns 0 on every path. A too-small frame or a failed allocation leaves the frame untouched.
  if (!frame || width < 5 || height < 5) return 0;
  // Decisions read the frame as it was: the originals of the two rows above and of the
  // current row are kept in a ring of three rows, the rows below are not written yet.
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> ring;
  try {
    ring.resize(3 * w);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Row y is saved in slot y % 3 before it is written, so the slots for y - 2 and y - 1 still hold
  // originals. Example with y = 5: row 5 goes to slot 2, and rows 3 and 4 are read from slots 0
  // and 1. Rows y + 1 and y + 2 are read from the frame, since they are not yet written.
  std::memcpy(ring.data(), frame, w);            // row 0
  std::memcpy(ring.data() + w, frame + w, w);    // row 1
  for (int y = 2; y <= height - 3; ++y) {
    uint8_t* saved = ring.data() + w * (y % 3);
    std::memcpy(saved, frame + w * y, w);
    const uint8_t* rows[5] = {ring.data() + w * ((y - 2) % 3), ring.data() + w * ((y - 1) % 3),
                              saved, frame + w * (y + 1), frame + w * (y + 2)};
    DeadPixelCleanRow(rows, frame + w * y, width, hotLevel, deadLevel, automatic);
  }
  return 0;
}

void DeadPixelCleanInPlace(uint8_t deadDiff, uint8_t* frame, int width, int height,
                           uint8_t hotDiff) {
  // A three-pixel border is left as it is, and frames under 7 x 7 are not touched.
  if (!frame || width < 7 || height < 7) return;
  const ptrdiff_t w = width;
  const int hot = hotDiff;
  const int dead = deadDiff;
  // Corrections are written as the scan goes, so left and upper neighbours read later may already
  // hold corrected values.
  for (int y = 3; y <= height - 4; ++y) {
    for (int x = 3; x <= width - 4; ++x) {
      uint8_t* p = frame + y * w + x;
      const int c = p[0];
      const int l = p[-2], r = p[2], u = p[-2 * w], d = p[2 * w];
      // Hot: c exceeds its left neighbour by more than hot. The pixel is kept if the one above or
      // either upper diagonal is above c - hot. Otherwise it takes the smaller of the largest
      // axial and the largest diagonal neighbour. Example with hot 40, c 250, axial neighbours 60
      // and diagonals 50: c becomes 50.
      if (c - l > hot) {
        const int g = c - hot;
        const int ul = p[-2 * w - 2], ur = p[-2 * w + 2];
        if (u > g || ul > g || ur > g) continue;
        const int dl = p[2 * w - 2], dr = p[2 * w + 2];
        const int axialMax = std::max(std::max(l, r), std::max(u, d));
        const int diagMax = std::max(std::max(ul, ur), std::max(dl, dr));
        p[0] = static_cast<uint8_t>(std::min(axialMax, diagMax));
        continue;
      }
      // Dead: c must sit below all four axial neighbours by at least dead, and by more than dead
      // for the left one. It then becomes the mean of the middle two. Example with l 100, r 110, u
      // 90, d 120: (420 - 120 - 90) >> 1 = 105.
      if (c - l < -dead && c - u <= -dead && c - r <= -dead && c - d <= -dead) {
        const int mx = std::max(std::max(l, r), std::max(u, d));
        const int mn = std::min(std::min(l, r), std::min(u, d));
        p[0] = static_cast<uint8_t>((l + r + u + d - mx - mn) >> 1);
      }
    }
  }
}

#include "driver/isp/dead_pixel.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>
#include <new>
#include <vector>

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
  const uint8_t v[9] = {rows[2][x],     rows[2][x - 2], rows[2][x + 2],
                        rows[0][x],     rows[4][x],     rows[0][x - 2],
                        rows[0][x + 2], rows[4][x - 2], rows[4][x + 2]};
  int sum = 0;
  for (uint8_t b : v) sum += b;
  const int mean = sum / 9;
  uint8_t scratch[9];
  if ((automatic || c > hotLevel) && c > ((9 * mean) >> 3)) {
    std::memcpy(scratch, v, 9);
    scratch[0] = 0;
    SortNine(scratch);
    if (c > scratch[7]) return scratch[7];
  }
  if ((automatic || c < deadLevel) && ((9 * c) >> 3) < mean) {
    std::memcpy(scratch, v, 9);
    scratch[0] = 0;
    SortNine(scratch);
    if (c < scratch[2]) return scratch[2];
  }
  return static_cast<uint8_t>(c);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Unsigned byte a > b, as a lane mask.
inline __m128i GreaterU8(__m128i a, __m128i b) {
  return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128()),
                       _mm_set1_epi8(-1));
}

}  // namespace

void DeadPixelCleanRow(const uint8_t* const rows[5], uint8_t* out, int width, uint8_t hotLevel,
                       uint8_t deadLevel, bool automatic) {
  const uint8_t* c = rows[2];
  if (width < 5) {
    std::memmove(out, c, static_cast<size_t>(std::max(width, 0)));
    return;
  }
  out[0] = c[0];
  out[1] = c[1];
  out[width - 2] = c[width - 2];
  out[width - 1] = c[width - 1];
  // The same rule sixteen pixels at a time: the second-largest and second-smallest of
  // the eight neighbours come from running top-two and bottom-two selections, the
  // mean from a multiply by 7282 / 65536, which equals division by 9 for sums up to 2295.
  const __m128i zero = _mm_setzero_si128();
  const __m128i magic = _mm_set1_epi16(7282);
  const __m128i hot = _mm_set1_epi8(static_cast<char>(hotLevel));
  const __m128i dead = _mm_set1_epi8(static_cast<char>(deadLevel));
  const __m128i all = automatic ? _mm_set1_epi8(-1) : zero;
  int x = 2;
  for (; x + 16 <= width - 2; x += 16) {
    const __m128i C = Load(c + x);
    const __m128i n[8] = {Load(c + x - 2),        Load(c + x + 2),        Load(rows[0] + x),
                          Load(rows[4] + x),      Load(rows[0] + x - 2),  Load(rows[0] + x + 2),
                          Load(rows[4] + x - 2),  Load(rows[4] + x + 2)};
    __m128i hi1 = _mm_max_epu8(n[0], n[1]), hi2 = _mm_min_epu8(n[0], n[1]);
    __m128i lo1 = hi2, lo2 = hi1;
    __m128i sumLo = _mm_add_epi16(_mm_unpacklo_epi8(C, zero),
                                  _mm_add_epi16(_mm_unpacklo_epi8(n[0], zero),
                                                _mm_unpacklo_epi8(n[1], zero)));
    __m128i sumHi = _mm_add_epi16(_mm_unpackhi_epi8(C, zero),
                                  _mm_add_epi16(_mm_unpackhi_epi8(n[0], zero),
                                                _mm_unpackhi_epi8(n[1], zero)));
    for (int k = 2; k < 8; ++k) {
      hi2 = _mm_max_epu8(hi2, _mm_min_epu8(hi1, n[k]));
      hi1 = _mm_max_epu8(hi1, n[k]);
      lo2 = _mm_min_epu8(lo2, _mm_max_epu8(lo1, n[k]));
      lo1 = _mm_min_epu8(lo1, n[k]);
      sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(n[k], zero));
      sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(n[k], zero));
    }
    const __m128i meanLo = _mm_mulhi_epu16(sumLo, magic), meanHi = _mm_mulhi_epu16(sumHi, magic);
    const __m128i cLo = _mm_unpacklo_epi8(C, zero), cHi = _mm_unpackhi_epi8(C, zero);
    // 9 * v / 8 for the mean (hot) and for the centre (dead), in 16-bit lanes.
    auto nineEighths = [](__m128i v) { return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(v, 3), v), 3); };
    const __m128i hotByMean = _mm_packs_epi16(_mm_cmpgt_epi16(cLo, nineEighths(meanLo)),
                                              _mm_cmpgt_epi16(cHi, nineEighths(meanHi)));
    const __m128i deadByMean = _mm_packs_epi16(_mm_cmpgt_epi16(meanLo, nineEighths(cLo)),
                                               _mm_cmpgt_epi16(meanHi, nineEighths(cHi)));
    const __m128i hotOk = _mm_and_si128(_mm_and_si128(_mm_or_si128(all, GreaterU8(C, hot)), hotByMean),
                                        GreaterU8(C, hi2));
    const __m128i deadOk = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(all, GreaterU8(dead, C)), deadByMean), GreaterU8(lo2, C));
    // A hot correction needs C above the second largest, a dead one C below the
    // second smallest: never both.
    __m128i r = _mm_or_si128(_mm_and_si128(deadOk, lo2), _mm_andnot_si128(deadOk, C));
    r = _mm_or_si128(_mm_and_si128(hotOk, hi2), _mm_andnot_si128(hotOk, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r);
  }
  for (; x < width - 2; ++x) out[x] = CleanOne(rows, x, hotLevel, deadLevel, automatic);
}

void DeadPixelCleanInto(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1,
                        uint8_t hotLevel, uint8_t deadLevel, bool automatic) {
  if (!src || !dst || width <= 0 || height <= 0) return;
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
  if (!frame || width < 7 || height < 7) return;
  const ptrdiff_t w = width;
  const int hot = hotDiff;
  const int dead = deadDiff;
  for (int y = 3; y <= height - 4; ++y) {
    for (int x = 3; x <= width - 4; ++x) {
      uint8_t* p = frame + y * w + x;
      const int c = p[0];
      const int l = p[-2], r = p[2], u = p[-2 * w], d = p[2 * w];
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
      if (c - l < -dead && c - u <= -dead && c - r <= -dead && c - d <= -dead) {
        const int mx = std::max(std::max(l, r), std::max(u, d));
        const int mn = std::min(std::min(l, r), std::min(u, d));
        p[0] = static_cast<uint8_t>((l + r + u + d - mx - mn) >> 1);
      }
    }
  }
}

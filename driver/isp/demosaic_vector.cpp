// Vector demosaic: B, G, R, 0 output in blocks of 16 pixels with rounding byte means
// and unsigned saturation. Blocks are taken only where all their neighbours lie inside
// the frame; the remaining pixels of a row get the same arithmetic one at a time, so
// the kernels never read or write outside the frame. The border ring is left at 0.
#include <algorithm>
#include <cstring>

// GCC 12 reports the AVX-512 headers' own undefined-vector idiom as maybe uninitialised
// when they are inlined into a target function.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "driver/isp/colour_rows.h"
#include "driver/isp/imgp_sse.h"

namespace {

inline int M2(int a, int b) { return (a + b + 1) >> 1; }
inline int SubSat(int a, int b) { return a > b ? a - b : 0; }
inline int Sat8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Corrects a mean l toward the centre by the difference between C and m, saturating.
inline int Correct(int l, int c, int m) { return SubSat(Sat8(l + SubSat(c, m)), SubSat(m, c)); }

// Layout of one row: the colour (0 red, 2 blue) of its non-green sites and their
// column parity.
struct RowKind {
  int color;
  int parity;
};
RowKind KindOf(int order, int y) {
  const int c0 = BayerSiteColor(order, 0, y);
  if (c0 != 1) return {c0, 0};
  return {BayerSiteColor(order, 1, y), 1};
}

// One pixel with the vector arithmetic, for the parts of a row outside whole blocks.
void PixelOne(int method, const uint8_t* src, uint8_t* dst, ptrdiff_t w, int x, RowKind kind) {
  const uint8_t* p = src + x;
  const int C = p[0], L = p[-1], R = p[1], U = p[-w], D = p[w];
  const int UL = p[-w - 1], UR = p[-w + 1], DL = p[w - 1], DR = p[w + 1];
  int xv, gv, yv;
  if ((x & 1) == kind.parity) {
    xv = C;
    if (method == 2) {
      const int m = M2(M2(M2(p[-2 * w], p[2 * w]), M2(p[-2], p[2])), C);
      gv = Correct(M2(M2(L, R), M2(U, D)), C, m);
      yv = Correct(M2(M2(UL, UR), M2(DL, DR)), C, m);
    } else {
      gv = M2(M2(L, R), M2(U, D));
      yv = M2(M2(UL, DL), M2(UR, DR));
    }
  } else {
    gv = C;
    if (method == 2) {
      const int diag = UL + UR + DL + DR;
      const int L2 = p[-2], R2 = p[2], U2 = p[-2 * w], D2 = p[2 * w];
      xv = Sat8((4 * (L + R + C) - L2 - R2 - diag + U2 + D2 + 4) >> 3);
      yv = Sat8((4 * (U + D + C) - U2 - D2 - diag + L2 + R2 + 4) >> 3);
    } else {
      xv = M2(L, R);
      yv = M2(U, D);
      if (method == 1) gv = (x & 1) ? M2(C, UL) : M2(C, UR);
    }
  }
  uint8_t* o = dst + 4 * x;
  const int red = kind.color == 0 ? xv : yv;
  const int blue = kind.color == 0 ? yv : xv;
  o[0] = static_cast<uint8_t>(blue);
  o[1] = static_cast<uint8_t>(gv);
  o[2] = static_cast<uint8_t>(red);
  o[3] = 0;
}

// The operations of each vector width that the row kernel (demosaic_rows.inc) takes, and
// the kernel compiled for that width. Each width's code is compiled only for its own
// target and run only when the processor has it.

#pragma GCC push_options
#pragma GCC target("sse3")
namespace sse3 {
struct V {
  using T = __m128i;
  static constexpr int kLanes = 16;
  static T Load(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
  static T Set16(short v) { return _mm_set1_epi16(v); }
  static T Not(T a) { return _mm_xor_si128(a, _mm_set1_epi8(-1)); }
  static T Avg(T a, T b) { return _mm_avg_epu8(a, b); }
  static T SubSat(T a, T b) { return _mm_subs_epu8(a, b); }
  static T AddSat(T a, T b) { return _mm_adds_epu8(a, b); }
  static T Blend(T mask, T a, T b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
  static T Lo16(T a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static T Hi16(T a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static T Shl2(T a) { return _mm_slli_epi16(a, 2); }
  static T Sra3(T a) { return _mm_srai_epi16(a, 3); }
  static T PackUs16(T lo, T hi) { return _mm_packus_epi16(lo, hi); }
  static void StoreBgr0(uint8_t* o, T b, T g, T r) {
    const T zero = _mm_setzero_si128();
    const T bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const T r0Lo = _mm_unpacklo_epi8(r, zero), r0Hi = _mm_unpackhi_epi8(r, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(bgLo, r0Lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(bgLo, r0Lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi16(bgHi, r0Hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi16(bgHi, r0Hi));
  }
};
#include "driver/isp/demosaic_rows.inc"
}  // namespace sse3
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
struct V {
  using T = __m256i;
  static constexpr int kLanes = 32;
  static T Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static T Set16(short v) { return _mm256_set1_epi16(v); }
  static T Not(T a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
  static T Avg(T a, T b) { return _mm256_avg_epu8(a, b); }
  static T SubSat(T a, T b) { return _mm256_subs_epu8(a, b); }
  static T AddSat(T a, T b) { return _mm256_adds_epu8(a, b); }
  static T Blend(T mask, T a, T b) { return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b)); }
  static T Lo16(T a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  static T Hi16(T a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T Shl2(T a) { return _mm256_slli_epi16(a, 2); }
  static T Sra3(T a) { return _mm256_srai_epi16(a, 3); }
  // Unpacking and packing work within 128-bit halves, so Lo16, Hi16 and PackUs16 give the
  // bytes back in their places.
  static T PackUs16(T lo, T hi) { return _mm256_packus_epi16(lo, hi); }
  static void StoreBgr0(uint8_t* o, T b, T g, T r) {
    const T zero = _mm256_setzero_si256();
    const T bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const T r0Lo = _mm256_unpacklo_epi8(r, zero), r0Hi = _mm256_unpackhi_epi8(r, zero);
    // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const T a = _mm256_unpacklo_epi16(bgLo, r0Lo), bb = _mm256_unpackhi_epi16(bgLo, r0Lo);
    const T c = _mm256_unpacklo_epi16(bgHi, r0Hi), d = _mm256_unpackhi_epi16(bgHi, r0Hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(a, bb, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(c, d, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(a, bb, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 96), _mm256_permute2x128_si256(c, d, 0x31));
  }
};
#include "driver/isp/demosaic_rows.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
namespace avx512 {
struct V {
  using T = __m512i;
  static constexpr int kLanes = 64;
  static T Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static T Set16(short v) { return _mm512_set1_epi16(v); }
  static T Not(T a) { return _mm512_xor_si512(a, _mm512_set1_epi8(-1)); }
  static T Avg(T a, T b) { return _mm512_avg_epu8(a, b); }
  static T SubSat(T a, T b) { return _mm512_subs_epu8(a, b); }
  static T AddSat(T a, T b) { return _mm512_adds_epu8(a, b); }
  static T Blend(T mask, T a, T b) { return _mm512_or_si512(_mm512_and_si512(mask, a), _mm512_andnot_si512(mask, b)); }
  static T Lo16(T a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
  static T Hi16(T a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
  static T Add16(T a, T b) { return _mm512_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm512_sub_epi16(a, b); }
  static T Shl2(T a) { return _mm512_slli_epi16(a, 2); }
  static T Sra3(T a) { return _mm512_srai_epi16(a, 3); }
  static T PackUs16(T lo, T hi) { return _mm512_packus_epi16(lo, hi); }
  static void StoreBgr0(uint8_t* o, T b, T g, T r) {
    const T zero = _mm512_setzero_si512();
    const T bgLo = _mm512_unpacklo_epi8(b, g), bgHi = _mm512_unpackhi_epi8(b, g);
    const T r0Lo = _mm512_unpacklo_epi8(r, zero), r0Hi = _mm512_unpackhi_epi8(r, zero);
    // Quarter k of a, bb, c, d holds pixels 16k + 0-3, 4-7, 8-11, 12-15.
    const T a = _mm512_unpacklo_epi16(bgLo, r0Lo), bb = _mm512_unpackhi_epi16(bgLo, r0Lo);
    const T c = _mm512_unpacklo_epi16(bgHi, r0Hi), d = _mm512_unpackhi_epi16(bgHi, r0Hi);
    const T firstHalves = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);   // quarters 0, 1 of two
    const T secondHalves = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);  // quarters 2, 3
    const T abLo = _mm512_permutex2var_epi64(a, firstHalves, bb);   // a0 b0 a1 b1
    const T abHi = _mm512_permutex2var_epi64(a, secondHalves, bb);  // a2 b2 a3 b3
    const T cdLo = _mm512_permutex2var_epi64(c, firstHalves, d);
    const T cdHi = _mm512_permutex2var_epi64(c, secondHalves, d);
    const T lowPairs = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), highPairs = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    _mm512_storeu_si512(o, _mm512_permutex2var_epi64(abLo, lowPairs, cdLo));
    _mm512_storeu_si512(o + 64, _mm512_permutex2var_epi64(abLo, highPairs, cdLo));
    _mm512_storeu_si512(o + 128, _mm512_permutex2var_epi64(abHi, lowPairs, cdHi));
    _mm512_storeu_si512(o + 192, _mm512_permutex2var_epi64(abHi, highPairs, cdHi));
  }
};
#include "driver/isp/demosaic_rows.inc"
}  // namespace avx512
#pragma GCC pop_options

__attribute__((target("sse3"))) inline __m128i Load(const uint8_t* p) {
  return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse3"))) inline void StoreBgr0(uint8_t* o, __m128i b, __m128i g, __m128i r) {
  sse3::V::StoreBgr0(o, b, g, r);
}

__attribute__((target("sse3"))) void MonoRgb32(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i c = Load(src + i);
    StoreBgr0(dst + 4 * i, c, c, c);
  }
  for (; i < n; ++i) {
    dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = src[i];
    dst[4 * i + 3] = 0;
  }
}

template <int Method>
void DemosaicVector(int order, const uint8_t* src, uint8_t* dst, int width, int height, int y0,
                    int y1) {
  const int ring = Method == 2 ? 2 : 1;
  const ptrdiff_t w = width;
  const size_t rowBytes = 4 * static_cast<size_t>(width);
  const VectorLevel level = ActiveVectorLevel();
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = dst + rowBytes * (y - y0);
    if (y < ring || y >= height - ring || width <= 2 * ring) {
      std::memset(out, 0, rowBytes);
      continue;
    }
    std::memset(out, 0, 4 * ring);
    std::memset(out + 4 * (width - ring), 0, 4 * ring);
    const RowKind kind = KindOf(order, y);
    const uint8_t* line = src + w * y;
    // The widest blocks the processor takes, then narrower ones, then single pixels: all
    // give the same bytes.
    int x = ring;
    if (level == VectorLevel::kAvx512) avx512::RowBlocks<Method>(line, out, w, x, width - 1 - ring, kind, x);
    if (level >= VectorLevel::kAvx2) avx2::RowBlocks<Method>(line, out, w, x, width - 1 - ring, kind, x);
    sse3::RowBlocks<Method>(line, out, w, x, width - 1 - ring, kind, x);
    for (; x <= width - 1 - ring; ++x) PixelOne(Method, line, out, w, x, kind);
  }
}

}  // namespace

void ImgpSSE::DemosaicRgb32(const uint8_t* src, uint8_t* dst, int width, int height) {
  DemosaicRowsRgb32(src, dst, width, height, 0, height);
}

void ImgpSSE::DemosaicRowsRgb32(const uint8_t* src, uint8_t* dst, int width, int height, int y0,
                                int y1) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height);
  if (y0 >= y1) return;
  if (m_nBayerOrder == 4) {
    const size_t w = static_cast<size_t>(width);
    MonoRgb32(src + w * y0, dst, w * (y1 - y0));
    return;
  }
  const int order = (m_nBayerOrder >= 0 && m_nBayerOrder <= 3) ? m_nBayerOrder : 0;
  switch (m_nMethod) {
    case 1: DemosaicVector<1>(order, src, dst, width, height, y0, y1); break;
    case 2: DemosaicVector<2>(order, src, dst, width, height, y0, y1); break;
    default: DemosaicVector<0>(order, src, dst, width, height, y0, y1); break;
  }
}

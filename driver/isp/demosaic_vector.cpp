// Vector demosaic: B, G, R, 0 output in blocks of 16 pixels with rounding byte means
// and unsigned saturation. Blocks are taken only where all their neighbours lie inside
// the frame; the remaining pixels of a row get the same arithmetic one at a time, so
// the kernels never read or write outside the frame. The border ring is left at 0.
#include <algorithm>
#include <cstring>

#include <immintrin.h>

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

__attribute__((target("sse3"))) inline __m128i Load(const uint8_t* p) {
  return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse3"))) inline __m128i Blend(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

__attribute__((target("sse3"))) inline void StoreBgr0(uint8_t* o, __m128i b, __m128i g,
                                                      __m128i r) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i r0Lo = _mm_unpacklo_epi8(r, zero), r0Hi = _mm_unpackhi_epi8(r, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(bgLo, r0Lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(bgLo, r0Lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi16(bgHi, r0Hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi16(bgHi, r0Hi));
}

// Sum of 4*(a+b+c) - n1 - n2 - diag + p1 + p2, rounded and shifted by 3, saturated:
// the gradient-corrected colour at a green site, in 16-bit lanes.
__attribute__((target("sse3"))) inline __m128i GreenSiteMhc(__m128i a, __m128i b, __m128i c,
                                                            __m128i n1, __m128i n2,
                                                            __m128i p1, __m128i p2,
                                                            __m128i diagLo, __m128i diagHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4);
  __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_unpacklo_epi8(c, zero));
  __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                             _mm_unpackhi_epi8(c, zero));
  lo = _mm_slli_epi16(lo, 2);
  hi = _mm_slli_epi16(hi, 2);
  lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(p1, zero), _mm_unpacklo_epi8(p2, zero)));
  hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p2, zero)));
  lo = _mm_sub_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(n1, zero), _mm_unpacklo_epi8(n2, zero)));
  hi = _mm_sub_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(n1, zero), _mm_unpackhi_epi8(n2, zero)));
  lo = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(lo, diagLo), four), 3);
  hi = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(hi, diagHi), four), 3);
  return _mm_packus_epi16(lo, hi);
}

template <int Method>
__attribute__((target("sse3"))) void RowBlocks(const uint8_t* src, uint8_t* dst, ptrdiff_t w,
                                               int x0, int xEnd, RowKind kind, int& xDone) {
  const __m128i evenLanes = _mm_set1_epi16(0x00FF);
  const __m128i oddLanes = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  int x = x0;
  for (; x + 15 <= xEnd; x += 16) {
    const uint8_t* p = src + x;
    // Lanes with an even absolute column.
    const __m128i colEven = (x & 1) ? oddLanes : evenLanes;
    const __m128i isX = kind.parity == 0 ? colEven : _mm_xor_si128(colEven, _mm_set1_epi8(-1));
    const __m128i C = Load(p), L = Load(p - 1), R = Load(p + 1), U = Load(p - w),
                  D = Load(p + w);
    const __m128i UL = Load(p - w - 1), UR = Load(p - w + 1), DL = Load(p + w - 1),
                  DR = Load(p + w + 1);
    const __m128i hMean = _mm_avg_epu8(L, R), vMean = _mm_avg_epu8(U, D);
    const __m128i axial = _mm_avg_epu8(hMean, vMean);
    __m128i xv, gv, yv;
    if constexpr (Method == 2) {
      const __m128i L2 = Load(p - 2), R2 = Load(p + 2), U2 = Load(p - 2 * w),
                    D2 = Load(p + 2 * w);
      const __m128i m = _mm_avg_epu8(_mm_avg_epu8(_mm_avg_epu8(U2, D2), _mm_avg_epu8(L2, R2)), C);
      const __m128i up = _mm_subs_epu8(C, m), down = _mm_subs_epu8(m, C);
      const __m128i gAtX = _mm_subs_epu8(_mm_adds_epu8(axial, up), down);
      const __m128i diagMean = _mm_avg_epu8(_mm_avg_epu8(UL, UR), _mm_avg_epu8(DL, DR));
      const __m128i yAtX = _mm_subs_epu8(_mm_adds_epu8(diagMean, up), down);
      const __m128i diagLo =
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(UL, zero), _mm_unpacklo_epi8(UR, zero)),
                        _mm_add_epi16(_mm_unpacklo_epi8(DL, zero), _mm_unpacklo_epi8(DR, zero)));
      const __m128i diagHi =
          _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(UL, zero), _mm_unpackhi_epi8(UR, zero)),
                        _mm_add_epi16(_mm_unpackhi_epi8(DL, zero), _mm_unpackhi_epi8(DR, zero)));
      const __m128i xAtG = GreenSiteMhc(L, R, C, L2, R2, U2, D2, diagLo, diagHi);
      const __m128i yAtG = GreenSiteMhc(U, D, C, U2, D2, L2, R2, diagLo, diagHi);
      xv = Blend(isX, C, xAtG);
      gv = Blend(isX, gAtX, C);
      yv = Blend(isX, yAtX, yAtG);
    } else {
      const __m128i diagMean = _mm_avg_epu8(_mm_avg_epu8(UL, DL), _mm_avg_epu8(UR, DR));
      __m128i gAtG = C;
      if constexpr (Method == 1) {
        gAtG = Blend(colEven, _mm_avg_epu8(C, UR), _mm_avg_epu8(C, UL));
      }
      xv = Blend(isX, C, hMean);
      gv = Blend(isX, axial, gAtG);
      yv = Blend(isX, diagMean, vMean);
    }
    if (kind.color == 0) {
      StoreBgr0(dst + 4 * x, yv, gv, xv);
    } else {
      StoreBgr0(dst + 4 * x, xv, gv, yv);
    }
  }
  xDone = x;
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
    int x = ring;
    RowBlocks<Method>(line, out, w, ring, width - 1 - ring, kind, x);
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

/*
 * Scalar and SSE kernels of the image engine: CPUID flags set at construction, YUV tables and
 * fixed-point coefficients, MIPI unpacking, per-site raw offsets, the colour matrix, 32-to-24-bit
 * packing and border repair. Float coefficients become int16 fixed point through ToFixed (x512 for
 * YUV, x256 for the matrix). The SSE loops work whole 16-byte blocks and finish the remaining
 * pixels in a scalar loop that gives the same bytes. BuildYuvTables fills both the float
 * coefficients that YuvToRgb32 converts and the integer tables that YuvToRgb24 reads.
 */
#include "driver/isp/imgp_sse.h"

#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace {

// The four values come back as eax, ebx, ecx, edx, the order the constructor reads as regs[0..3].
void ProcessorCpuId(unsigned leaf, unsigned regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
}

// ClampTab and Sat8 give the same byte for every int, because values above 254 become 255 either
// way.
inline uint8_t ClampTab(int v) { return static_cast<uint8_t>(v > 254 ? 255 : (v <= 0 ? 0 : v)); }
inline uint8_t Sat8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Truncates toward zero and clamps to the int16 range. A NaN fails the first test and becomes
// -32768. Example: 1.402 x 512 = 717.824 gives 717.
int16_t ToFixed(float m, float scale) {
  float v = std::trunc(m * scale);
  if (!(v >= -32768.0f)) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<int16_t>(v);
}

// Byte positions of Y0, Y1, Cb, Cr within four bytes, by YUV order.
struct YuvLayout {
  int y0, y1, cb, cr;
};
// Order 1 (YCrYCb) puts Cr at byte 1 and Cb at byte 3. Any order outside 1..3 reads as order 0.
YuvLayout LayoutOf(int order) {
  switch (order) {
    case 1: return {0, 2, 3, 1};
    case 2: return {1, 3, 0, 2};
    case 3: return {1, 3, 2, 0};
    default: return {0, 2, 1, 3};
  }
}

// Keeps bytes 0-2 of each four-byte pixel. The shuffle's -1 entries zero the last four bytes of a
// block, and the next block or the scalar tail overwrites them.
__attribute__((target("ssse3"))) void Rgb32ToRgb24Shuffle(uint8_t* dst, const uint8_t* src,
                                                           size_t pixels) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t i = 0;
  // Each block writes 16 bytes of which 12 are kept; stop while the spare four still
  // land inside the destination range.
  for (; i + 6 <= pixels; i += 4) {
    // With 10 pixels, the blocks at i = 0 and 4 write bytes 0..27 of 30. At i = 8 the test 14 <=
    // 10 fails, so pixels 8 and 9 go through the scalar loop.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, shuffle));
  }
  for (; i < pixels; ++i) {
    dst[3 * i] = src[4 * i];
    dst[3 * i + 1] = src[4 * i + 1];
    dst[3 * i + 2] = src[4 * i + 2];
  }
}

}  // namespace

// Checks SSSE3 at run time itself, independent of any engine's flags, so it needs no ImgpSSE
// object.
void PackRgb32ToRgb24(const uint8_t* src, uint8_t* dst, size_t pixels) {
  if (__builtin_cpu_supports("ssse3")) {
    Rgb32ToRgb24Shuffle(dst, src, pixels);
    return;
  }
  for (size_t i = 0; i < pixels; ++i) {
    dst[3 * i] = src[4 * i];
    dst[3 * i + 1] = src[4 * i + 1];
    dst[3 * i + 2] = src[4 * i + 2];
  }
}

int BayerSiteColor(int order, int x, int y) {
  static const uint8_t kSites[4][4] = {
      {0, 1, 1, 2},  // RGGB
      {1, 0, 2, 1},  // GRBG
      {1, 2, 0, 1},  // GBRG
      {2, 1, 1, 0},  // BGGR
  };
  if (order < 0 || order > 3) order = 0;
  // The index is the row parity times two plus the column parity. In BGGR (order 3), the site x=1,
  // y=1 reads index 3, which is red.
  return kSites[order][((y & 1) << 1) | (x & 1)];
}

// The tables are built before the processor is asked, with offset 0 and luma gain 1. Leaf 0's eax
// is the highest standard leaf, so leaf 1 is read only when it exists. Its ecx bit 0 gives SSE3
// and bit 9 gives SSSE3. Otherwise both flags stay 0 and callers take the scalar kernels.
ImgpSSE::ImgpSSE(CpuIdFn cpuid) {
  BuildYuvTables(0, 1.0f, -0.344f, -0.715f, 1.402f, 1.773f);
  if (!cpuid) cpuid = ProcessorCpuId;
  unsigned regs[4] = {0, 0, 0, 0};
  cpuid(0, regs);
  if (regs[0] >= 1) {
    unsigned r1[4] = {0, 0, 0, 0};
    cpuid(1, r1);
    m_bSse3 = (r1[2] & 1u) ? 1 : 0;
    m_bSsse3 = (r1[2] >> 9) & 1u;
  }
}

ImgpSSE::~ImgpSSE() = default;

// The tables hold truncated ints. The G tables store k x (128 - i), so YuvToRgb24 subtracts their
// sum. The R and B tables store k x (i - 128) and are added. The luma table subtracts the offset
// first, so that Y value maps to 0.
void ImgpSSE::BuildYuvTables(int offset, float k0, float k1, float k2, float k3, float k4) {
  m_nYOffset = offset;
  m_fYuvCoef[0] = k0;
  m_fYuvCoef[1] = k1;
  m_fYuvCoef[2] = k2;
  m_fYuvCoef[3] = k3;
  m_fYuvCoef[4] = k4;
  for (int i = 0; i < 256; ++i) {
    m_nYTab[i] = static_cast<int>(k0 * static_cast<float>(i - offset));
    m_nCbGTab[i] = static_cast<int>(k1 * static_cast<float>(128 - i));
    m_nCrGTab[i] = static_cast<int>(k2 * static_cast<float>(128 - i));
    m_nCrRTab[i] = static_cast<int>(k3 * static_cast<float>(i - 128));
    m_nCbBTab[i] = static_cast<int>(k4 * static_cast<float>(i - 128));
  }
}

// Each group of four pixels takes five source bytes, and the first four are kept.
void ImgpSSE::UnpackMipi10(uint8_t* dst, int width, const uint8_t* src, int height) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  const size_t groups = static_cast<size_t>(width) * height / 4;
  size_t g = 0;
  // Eight bytes are read per group; the last groups copy exactly four.
  for (; g + 2 <= groups; ++g) {
    uint64_t v;
    // The 8-byte read at 5g ends at 5g+8, inside the bytes of the next two groups, so this loop
    // stops two groups short. With 3 groups, g = 0 and 1 read eight bytes and g = 2 copies four.
    std::memcpy(&v, src + 5 * g, 8);
    std::memcpy(dst + 4 * g, &v, 4);
  }
  for (; g < groups; ++g) std::memcpy(dst + 4 * g, src + 5 * g, 4);
}

// Groups come from integer division, so when the pixel count is odd, the last pixel is left
// unwritten.
void ImgpSSE::UnpackMipi12(uint8_t* dst, int width, const uint8_t* src, int height) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  const size_t groups = static_cast<size_t>(width) * height / 2;
  for (size_t g = 0; g < groups; ++g) {
    dst[2 * g] = src[3 * g];
    dst[2 * g + 1] = src[3 * g + 1];
  }
}

// Reads m_nYuvOrder and the tables at call time, so a new order or BuildYuvTables takes effect on
// the next call.
void ImgpSSE::YuvToRgb24(const uint8_t* src, uint8_t* dst, int width, int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const YuvLayout lay = LayoutOf(m_nYuvOrder);
  const size_t pairs = static_cast<size_t>(width) * height / 2;
  for (size_t p = 0; p < pairs; ++p) {
    const uint8_t* s = src + 4 * p;
    const int cb = s[lay.cb], cr = s[lay.cr];
    // Both pixels of a pair share the chroma, so the green term is computed once per pair.
    const int gc = m_nCbGTab[cb] + m_nCrGTab[cr];
    for (int k = 0; k < 2; ++k) {
      const int y = m_nYTab[s[k ? lay.y1 : lay.y0]];
      uint8_t* d = dst + 6 * p + 3 * k;
      d[0] = ClampTab(y + m_nCbBTab[cb]);
      d[1] = ClampTab(y - gc);
      d[2] = ClampTab(y + m_nCrRTab[cr]);
    }
  }
}

// Each channel is (512Y + c x chroma) >> 9, with c in x512 fixed point. Example with a Cr->R
// coefficient of 717: Y 100 and Cr 160 give (51200 + 717 x 32) >> 9 = 144 red.
void ImgpSSE::YuvToRgb32(const uint8_t* src, uint8_t* dst, int width, int height) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const YuvLayout lay = LayoutOf(m_nYuvOrder);
  const int c1 = ToFixed(m_fYuvCoef[1], 512.0f), c2 = ToFixed(m_fYuvCoef[2], 512.0f);
  const int c3 = ToFixed(m_fYuvCoef[3], 512.0f), c4 = ToFixed(m_fYuvCoef[4], 512.0f);
  // Whole pixel pairs inside the frame; the trailing odd pixel of an odd count has no
  // chroma pair and is left alone.
  const size_t pairs = static_cast<size_t>(width) * height / 2;
  // (512 Y + t) >> 9 equals Y + (t >> 9) for an arithmetic shift, so the luma term
  // never needs more than 16 bits.
  const bool lumaFirst = lay.y0 == 0;
  // Cb comes first for orders 0 and 2 and Cr first for 1 and 3, as LayoutOf gives.
  const bool cbFirst = lay.cb < lay.cr;
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), k128 = _mm_set1_epi16(128);
  // Green pairs each pixel's Cb and Cr with c1 and c2, so one madd gives c1 Cb + c2 Cr. B and R
  // pair their chroma with 0 in the high half of each 32-bit lane, so the madd's second product is
  // zero.
  const __m128i kG = _mm_setr_epi16(static_cast<short>(c1), static_cast<short>(c2),
                                    static_cast<short>(c1), static_cast<short>(c2),
                                    static_cast<short>(c1), static_cast<short>(c2),
                                    static_cast<short>(c1), static_cast<short>(c2));
  const __m128i kB = _mm_set1_epi32(c4 & 0xFFFF), kR = _mm_set1_epi32(c3 & 0xFFFF);
  const __m128i zero = _mm_setzero_si128();
  size_t p = 0;
  // Each step takes four pairs: 16 source bytes in, eight pixels (32 bytes) out.
  for (; p + 4 <= pairs; p += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p));
    // Even and odd bytes are widened to 16 bits. One set is the eight lumas. The other is the
    // eight chroma bytes, alternating per pair.
    const __m128i even = _mm_and_si128(v, lowBytes), odd = _mm_srli_epi16(v, 8);
    const __m128i y = lumaFirst ? even : odd;
    const __m128i ch = _mm_sub_epi16(lumaFirst ? odd : even, k128);
    // Chroma of each pixel: the first and second chroma byte of its pair.
    __m128i first = _mm_shufflelo_epi16(ch, _MM_SHUFFLE(2, 2, 0, 0));
    first = _mm_shufflehi_epi16(first, _MM_SHUFFLE(2, 2, 0, 0));
    __m128i second = _mm_shufflelo_epi16(ch, _MM_SHUFFLE(3, 3, 1, 1));
    second = _mm_shufflehi_epi16(second, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i cb = cbFirst ? first : second, cr = cbFirst ? second : first;
    auto channel = [&](__m128i lo, __m128i hi, __m128i k) {
      const __m128i a = _mm_srai_epi32(_mm_madd_epi16(lo, k), 9);
      const __m128i b = _mm_srai_epi32(_mm_madd_epi16(hi, k), 9);
      // The product is shifted before the luma is added. packs and adds saturate at int16, and
      // packus then clamps to 0..255, as Sat8 does in the tail.
      return _mm_adds_epi16(_mm_packs_epi32(a, b), y);
    };
    const __m128i g = channel(_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr), kG);
    const __m128i b = channel(_mm_unpacklo_epi16(cb, zero), _mm_unpackhi_epi16(cb, zero), kB);
    const __m128i r = channel(_mm_unpacklo_epi16(cr, zero), _mm_unpackhi_epi16(cr, zero), kR);
    const __m128i b8 = _mm_packus_epi16(b, zero), g8 = _mm_packus_epi16(g, zero);
    const __m128i r8 = _mm_packus_epi16(r, zero);
    // Interleaving B with G and R with 0, then those 16-bit pairs, gives B, G, R, 0 per pixel.
    const __m128i bg = _mm_unpacklo_epi8(b8, g8), r0 = _mm_unpacklo_epi8(r8, zero);
    uint8_t* d = dst + 8 * p;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
  }
  for (; p < pairs; ++p) {
    const uint8_t* s = src + 4 * p;
    const int cb = s[lay.cb] - 128, cr = s[lay.cr] - 128;
    for (int k = 0; k < 2; ++k) {
      const int y = 512 * s[k ? lay.y1 : lay.y0];
      uint8_t* d = dst + 8 * p + 4 * k;
      d[0] = Sat8((y + c4 * cb) >> 9);
      d[1] = Sat8((y + c1 * cb + c2 * cr) >> 9);
      d[2] = Sat8((y + c3 * cr) >> 9);
      d[3] = 0;
    }
  }
}

void ImgpSSE::RawGainClip(int width, uint8_t* dst, const uint8_t* src, int height, int offR,
                          int offG, int offB) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  // Positive offsets add with saturation at 255, negative ones subtract with
  // saturation at 0; mixed signs leave the destination as it is.
  const bool add = offR >= 0 && offG >= 0 && offB >= 0;
  const bool sub = offR <= 0 && offG <= 0 && offB <= 0;
  if (!add && !sub) return;
  const int off[3] = {offR, offG, offB};
  // Every row, the last one of an odd height included. Whole 16-byte blocks take the
  // saturating byte instructions with the row's two-colour offset pattern.
  for (int y = 0; y < height; ++y) {
    // Only two offsets apply in a row: one for even columns and one for odd. In RGGB, row 0 takes
    // offR and offG, and row 1 takes offG and offB.
    const int even = off[BayerSiteColor(m_nBayerOrder, 0, y)];
    const int odd = off[BayerSiteColor(m_nBayerOrder, 1, y)];
    const uint8_t* s = src + static_cast<size_t>(width) * y;
    uint8_t* d = dst + static_cast<size_t>(width) * y;
    const int magEven = std::min(even < 0 ? -even : even, 255);
    const int magOdd = std::min(odd < 0 ? -odd : odd, 255);
    // The low byte is the even-column magnitude. Little-endian order lays it on even bytes, and
    // blocks start at multiples of 16 from the row start, so byte parity matches column parity. A
    // magnitude is capped at 255 because saturation reaches the limit anyway.
    const __m128i pattern = _mm_set1_epi16(static_cast<short>((magOdd << 8) | magEven));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      const __m128i r = add ? _mm_adds_epu8(v, pattern) : _mm_subs_epu8(v, pattern);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), r);
    }
    for (; x < width; ++x) {
      // The tail adds the signed offset and saturates directly. For example, 250 with +20 gives
      // 255, as the block path would.
      const int o = (x & 1) ? odd : even;
      d[x] = Sat8(s[x] + o);
    }
  }
}

void ImgpSSE::ApplyMatrixRgb32(const float* matrix, uint8_t* data, int width, int height) {
  if (!matrix || !data || width <= 0 || height <= 0) return;
  int c[9];
  // Output channel k (R, G, B) takes c[k], c[k+3], c[k+6] times R, G, B, in 8.8 fixed point. An
  // identity matrix gives 256 on the diagonal, and (256 x v) >> 8 = v.
  for (int i = 0; i < 9; ++i) c[i] = ToFixed(matrix[i], 256.0f);
  // Coefficients of each output channel in input byte order B, G, R, x.
  const int outB[3] = {c[8], c[5], c[2]}, outG[3] = {c[7], c[4], c[1]}, outR[3] = {c[6], c[3], c[0]};
  auto weights = [](const int* k) {
    // The fourth weight of each pixel is 0, so the x byte never reaches a sum.
    return _mm_setr_epi16(static_cast<short>(k[0]), static_cast<short>(k[1]), static_cast<short>(k[2]),
                          0, static_cast<short>(k[0]), static_cast<short>(k[1]),
                          static_cast<short>(k[2]), 0);
  };
  const __m128i kB = weights(outB), kG = weights(outG), kR = weights(outR);
  const __m128i zero = _mm_setzero_si128();
  // Four pixels' sums for one output channel as 32-bit lanes, shifted right by 8.
  auto channel = [&](__m128i lo, __m128i hi, __m128i k) {
    // For each pixel, madd leaves B x k0 + G x k1 in one 32-bit lane and R x k2 in the next.
    __m128i a = _mm_madd_epi16(lo, k), b = _mm_madd_epi16(hi, k);
    a = _mm_add_epi32(a, _mm_srli_epi64(a, 32));  // lanes 0 and 2: pixel sums
    b = _mm_add_epi32(b, _mm_srli_epi64(b, 32));
    // Moving lanes 0 and 2 to positions 0 and 1 lets the 64-bit unpack gather four pixel sums in
    // order.
    a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_srai_epi32(_mm_unpacklo_epi64(a, b), 8);
  };
  const size_t n = static_cast<size_t>(width) * height;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint8_t* p = data + 4 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    // packs saturates the sums to int16, and packus then clamps them to 0..255, the range the
    // scalar Sat8 gives.
    const __m128i bg = _mm_packs_epi32(channel(lo, hi, kB), channel(lo, hi, kG));
    const __m128i r0 = _mm_packs_epi32(channel(lo, hi, kR), zero);
    // Bytes B0..B3 G0..G3 R0..R3 0..0, then interleaved to B, G, R, 0 pixels.
    const __m128i planar = _mm_packus_epi16(bg, r0);
    const __m128i t = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8)));
  }
  for (; i < n; ++i) {
    uint8_t* p = data + 4 * i;
    const int b = p[0], g = p[1], r = p[2];
    const int nr = (c[0] * r + c[3] * g + c[6] * b) >> 8;
    const int ng = (c[1] * r + c[4] * g + c[7] * b) >> 8;
    const int nb = (c[2] * r + c[5] * g + c[8] * b) >> 8;
    p[0] = Sat8(nb);
    p[1] = Sat8(ng);
    p[2] = Sat8(nr);
    p[3] = 0;
  }
}

// The SSSE3 path converts only rows 1..height-2, starting one source row (4 x width bytes) in. A
// height of 1 or 2 leaves every output row zero. The other path copies every row.
void ImgpSSE::Rgb32ToRgb24(uint8_t* dst, int height, const uint8_t* src, int width) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  if (m_bSsse3) {
    std::memset(dst, 0, 3 * w);
    if (height > 1) std::memset(dst + 3 * w * (height - 1), 0, 3 * w);
    if (height > 2) Rgb32ToRgb24Shuffle(dst + 3 * w, src + 4 * w, w * (height - 2));
    return;
  }
  const size_t n = w * height;
  for (size_t i = 0; i < n; ++i) {
    dst[3 * i] = src[4 * i];
    dst[3 * i + 1] = src[4 * i + 1];
    dst[3 * i + 2] = src[4 * i + 2];
  }
}

void ImgpSSE::FixBorderRgb24(int width, uint8_t* data, int height) {
  if (!data || width <= 0 || height <= 0) return;
  const size_t rowBytes = static_cast<size_t>(3) * width;
  auto row = [&](int y) { return data + rowBytes * y; };
  // Rows are copied first, and then columns over every row. Each corner therefore takes the pixel
  // at (ring, ring) or its mirror.
  const int ring = m_nMethod == 2 ? 2 : 1;
  // Too small to have an inner row or column to copy from: nothing to repair.
  if (height < 2 * ring + 1 || width < 2 * ring + 1) return;
  for (int k = 0; k < ring; ++k) {
    std::memcpy(row(k), row(ring), rowBytes);
    std::memcpy(row(height - 1 - k), row(height - 1 - ring), rowBytes);
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* p = row(y);
    for (int k = 0; k < ring; ++k) {
      std::memcpy(p + 3 * k, p + 3 * ring, 3);
      std::memcpy(p + 3 * (width - 1 - k), p + 3 * (width - 1 - ring), 3);
    }
  }
}

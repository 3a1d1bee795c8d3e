/*
 * Converts a BGR24 picture into I420 planes with one of three kernels that give the same bytes: a
 * scalar loop, an SSE2 loop of 16 columns a step and an AVX2 loop of 32 columns a step. Every
 * kernel walks the picture two rows at a time through EachRowPair. EachRowPair hands a row-pair
 * function the two source rows, the two luma rows and the one U row and one V row they share. The
 * vector row functions do their full steps and pass the columns left over down the chain: AVX2 to
 * SSE2, SSE2 to the scalar loop. Convert checks the arguments, downgrades AVX2 on a processor
 * without it, and dispatches.
 */
#include "app/record/bgr_to_i420.h"

#include <immintrin.h>

#include <cstddef>

namespace {

// The formula's integers (see the header); 4224 = 128 + (16 << 8) folds the rounding and
// the luma offset into one addition.
constexpr int kYr = 66, kYg = 129, kYb = 25, kYAdd = 4224;
// Chroma coefficients apply to sums of four pixels, so the shift is 10 rather than 8: the extra
// two bits divide the block sum by four, and 512 rounds that shift. Example: a white block gives
// Rs = Gs = Bs = 1020, the U coefficients add to zero, (0 + 512) >> 10 = 0, so U = 128.
constexpr int kUr = -38, kUg = -74, kUb = 112;
constexpr int kVr = 112, kVg = -94, kVb = -18;
constexpr int kCAdd = 512;

// Example: white gives (220·255 + 4224) >> 8 = 235 and black gives 4224 >> 8 = 16, the two ends of
// the limited range.
inline uint8_t Luma(int b, int g, int r) { return static_cast<uint8_t>((kYr * r + kYg * g + kYb * b + kYAdd) >> 8); }

// Columns [x, width) of one pair of rows; x and width even.
void RowPairScalar(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int x,
                   int width) {
  // Each step covers one 2 x 2 block: two luma bytes in each row and one U and one V byte at
  // column x / 2, computed from the block's channel sums.
  for (; x < width; x += 2) {
    const uint8_t* t = top + 3 * x;
    const uint8_t* b = bottom + 3 * x;
    y0[x] = Luma(t[0], t[1], t[2]);
    y0[x + 1] = Luma(t[3], t[4], t[5]);
    y1[x] = Luma(b[0], b[1], b[2]);
    y1[x + 1] = Luma(b[3], b[4], b[5]);
    const int bs = t[0] + t[3] + b[0] + b[3];
    const int gs = t[1] + t[4] + b[1] + b[4];
    const int rs = t[2] + t[5] + b[2] + b[5];
    // The shifted value lies within -112..112 (112·1020 + 512 gives 112), so adding 128 always
    // fits a byte.
    u[x / 2] = static_cast<uint8_t>(((kUr * rs + kUg * gs + kUb * bs + kCAdd) >> 10) + 128);
    v[x / 2] = static_cast<uint8_t>(((kVr * rs + kVg * gs + kVb * bs + kCAdd) >> 10) + 128);
  }
}

template <typename RowPair>
void EachRowPair(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& d, RowPair rowPair) {
  // Rows go in pairs, so height must be even. The bottom row is the top row plus the stride, which
  // with a negative stride is the row above it in memory. Rows y and y + 1 share chroma row y / 2.
  for (int y = 0; y < height; y += 2) {
    const uint8_t* top = bgr + static_cast<ptrdiff_t>(y) * srcStride;
    rowPair(top, top + srcStride, d.y + static_cast<ptrdiff_t>(y) * d.strideY,
            d.y + static_cast<ptrdiff_t>(y + 1) * d.strideY, d.u + static_cast<ptrdiff_t>(y / 2) * d.strideU,
            d.v + static_cast<ptrdiff_t>(y / 2) * d.strideV, width);
  }
}

void ConvertScalar(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& d) {
  // The lambda adapts RowPairScalar, which takes a starting column, to the form EachRowPair calls,
  // starting at column 0.
  EachRowPair(bgr, srcStride, width, height, d,
              [](const uint8_t* t, const uint8_t* b, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int w) {
                RowPairScalar(t, b, y0, y1, u, v, 0, w);
              });
}

// Two 16-bit words packed into the 32-bit lane _mm_madd_epi16 multiplies pairwise.
constexpr int Pair(int low, int high) {
  // Each value is cut to 16 bits first, so a negative coefficient keeps only its two's-complement
  // word. Example: Pair(kUb, kCAdd) puts 112 in the low word and 512 in the high one, so madd with
  // a lane (bs, 1) yields 112·bs + 512.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                          (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

// ---- SSE2: 16 pixels of two rows a step ----

// 48 bytes B G R B G R … in a, b, c (16 each) -> the 16 B in a, the G in b, the R in c.
// Each round interleaves the 8-byte halves (0, 3), (1, 4), (2, 5), which moves byte i to
// 2i mod 47; four rounds move byte 3p + c to 16p·3 + 16c ≡ p + 16c (mod 47): channel c,
// pixel p.
inline void Deinterleave(__m128i& a, __m128i& b, __m128i& c) {
  for (int round = 0; round < 4; ++round) {
    const __m128i t0 = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
    const __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
    const __m128i t2 = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
    a = t0;
    b = t1;
    c = t2;
  }
}

// One row's 16 pixels split into even and odd pixels, 16 bits each.
struct Split128 {
  __m128i be, bo, ge, go, re, ro;
};

inline Split128 Load16(const uint8_t* p) {
  // Three unaligned 16-byte loads cover the 48 bytes of 16 pixels; the caller's x + 16 <= width
  // keeps them inside the row.
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  Deinterleave(b, g, r);
  // After deinterleaving, each register holds one channel in pixel order. Masking the low byte of
  // each 16-bit word takes the even pixels; shifting right by 8 takes the odd ones.
  const __m128i low = _mm_set1_epi16(0x00FF);
  return {_mm_and_si128(b, low), _mm_srli_epi16(b, 8), _mm_and_si128(g, low),
          _mm_srli_epi16(g, 8),  _mm_and_si128(r, low), _mm_srli_epi16(r, 8)};
}

inline __m128i Luma8(__m128i b, __m128i g, __m128i r) {
  // At most 220·255 + 4224 = 60324: fits 16 bits unsigned.
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(kYr)), _mm_mullo_epi16(g, _mm_set1_epi16(kYg))),
                                    _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(kYb)), _mm_set1_epi16(kYAdd)));
  // A logical shift is needed here: sums above 32767 would come out negative under an arithmetic
  // one.
  return _mm_srli_epi16(sum, 8);
}

inline __m128i Luma16(const Split128& s) {
  // The odd pixels' luma goes into the high byte of each word, so the little-endian store writes
  // the bytes back in pixel order.
  return _mm_or_si128(Luma8(s.be, s.ge, s.re), _mm_slli_epi16(Luma8(s.bo, s.go, s.ro), 8));
}

// 8 chroma samples of 16-bit block sums (at most 1020) -> 16-bit values 16..240.
inline __m128i Chroma8(__m128i rs, __m128i gs, __m128i bs, int rg, int b1) {
  // Interleaving (rs, gs) and (bs, 1) lets two madd instructions form the coefficient products and
  // the rounding constant in 32 bits. The products overflow 16 bits: 112·1020 is 114240.
  const __m128i rgLo = _mm_unpacklo_epi16(rs, gs), rgHi = _mm_unpackhi_epi16(rs, gs);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i b1Lo = _mm_unpacklo_epi16(bs, one), b1Hi = _mm_unpackhi_epi16(bs, one);
  const __m128i cRg = _mm_set1_epi32(rg), cB1 = _mm_set1_epi32(b1);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgLo, cRg), _mm_madd_epi16(b1Lo, cB1)), 10);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgHi, cRg), _mm_madd_epi16(b1Hi, cB1)), 10);
  // The results lie within 16..240, so neither the signed pack here nor the caller's unsigned pack
  // clips.
  return _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(128));
}

void RowPairSse2(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                 int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Split128 t = Load16(top + 3 * x), b = Load16(bottom + 3 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), Luma16(t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), Luma16(b));
    // Even plus odd pixel of both rows gives each 2 x 2 block's channel sum (at most 1020) for 8
    // blocks.
    const __m128i rs = _mm_add_epi16(_mm_add_epi16(t.re, t.ro), _mm_add_epi16(b.re, b.ro));
    const __m128i gs = _mm_add_epi16(_mm_add_epi16(t.ge, t.go), _mm_add_epi16(b.ge, b.go));
    const __m128i bs = _mm_add_epi16(_mm_add_epi16(t.be, t.bo), _mm_add_epi16(b.be, b.bo));
    // The unsigned pack puts the 8 U bytes in the low half and the 8 V bytes in the high half; the
    // two stores below split them.
    const __m128i uv = _mm_packus_epi16(Chroma8(rs, gs, bs, Pair(kUr, kUg), Pair(kUb, kCAdd)),
                                        Chroma8(rs, gs, bs, Pair(kVr, kVg), Pair(kVb, kCAdd)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(uv, 8));
  }
  // The remaining columns, fewer than 16 and even, go to the scalar loop, which continues from x.
  RowPairScalar(top, bottom, y0, y1, u, v, x, width);
}

void ConvertSse2(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& d) {
  EachRowPair(bgr, srcStride, width, height, d, RowPairSse2);
}

// ---- AVX2: 32 pixels of two rows a step; each 128-bit lane does what SSE2 does on 16 ----

#define OSTREVO_AVX2 __attribute__((target("avx2")))

// The AVX2 unpacks act on each 128-bit lane separately, so this is the SSE2 rotation done on two
// 16-pixel groups at once.
OSTREVO_AVX2 inline void Deinterleave(__m256i& a, __m256i& b, __m256i& c) {
  for (int round = 0; round < 4; ++round) {
    const __m256i t0 = _mm256_unpacklo_epi8(a, _mm256_unpackhi_epi64(b, b));
    const __m256i t1 = _mm256_unpacklo_epi8(_mm256_unpackhi_epi64(a, a), c);
    const __m256i t2 = _mm256_unpacklo_epi8(b, _mm256_unpackhi_epi64(c, c));
    a = t0;
    b = t1;
    c = t2;
  }
}

struct Split256 {
  __m256i be, bo, ge, go, re, ro;
};

OSTREVO_AVX2 inline __m256i Load2x128(const uint8_t* low, const uint8_t* high) {
  // The first 16 bytes go to the low lane and the second 16 to the high lane.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

OSTREVO_AVX2 inline Split256 Load32(const uint8_t* p) {
  // Lane 0 takes pixels 0..15, lane 1 pixels 16..31.
  __m256i b = Load2x128(p, p + 48), g = Load2x128(p + 16, p + 64), r = Load2x128(p + 32, p + 80);
  Deinterleave(b, g, r);
  const __m256i low = _mm256_set1_epi16(0x00FF);
  return {_mm256_and_si256(b, low), _mm256_srli_epi16(b, 8), _mm256_and_si256(g, low),
          _mm256_srli_epi16(g, 8),  _mm256_and_si256(r, low), _mm256_srli_epi16(r, 8)};
}

OSTREVO_AVX2 inline __m256i Luma8(__m256i b, __m256i g, __m256i r) {
  const __m256i sum =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(kYr)), _mm256_mullo_epi16(g, _mm256_set1_epi16(kYg))),
                       _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(kYb)), _mm256_set1_epi16(kYAdd)));
  return _mm256_srli_epi16(sum, 8);
}

OSTREVO_AVX2 inline __m256i Luma16(const Split256& s) {
  return _mm256_or_si256(Luma8(s.be, s.ge, s.re), _mm256_slli_epi16(Luma8(s.bo, s.go, s.ro), 8));
}

OSTREVO_AVX2 inline __m256i Chroma8(__m256i rs, __m256i gs, __m256i bs, int rg, int b1) {
  const __m256i rgLo = _mm256_unpacklo_epi16(rs, gs), rgHi = _mm256_unpackhi_epi16(rs, gs);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i b1Lo = _mm256_unpacklo_epi16(bs, one), b1Hi = _mm256_unpackhi_epi16(bs, one);
  const __m256i cRg = _mm256_set1_epi32(rg), cB1 = _mm256_set1_epi32(b1);
  const __m256i lo =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgLo, cRg), _mm256_madd_epi16(b1Lo, cB1)), 10);
  const __m256i hi =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgHi, cRg), _mm256_madd_epi16(b1Hi, cB1)), 10);
  // The unpacks and the pack work within each lane, so the samples come out in order.
  return _mm256_add_epi16(_mm256_packs_epi32(lo, hi), _mm256_set1_epi16(128));
}

OSTREVO_AVX2 void RowPairAvx2(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u,
                              uint8_t* v, int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const Split256 t = Load32(top + 3 * x), b = Load32(bottom + 3 * x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), Luma16(t));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), Luma16(b));
    const __m256i rs = _mm256_add_epi16(_mm256_add_epi16(t.re, t.ro), _mm256_add_epi16(b.re, b.ro));
    const __m256i gs = _mm256_add_epi16(_mm256_add_epi16(t.ge, t.go), _mm256_add_epi16(b.ge, b.go));
    const __m256i bs = _mm256_add_epi16(_mm256_add_epi16(t.be, t.bo), _mm256_add_epi16(b.be, b.bo));
    // Lane 0: U 0..7, V 0..7; lane 1: U 8..15, V 8..15 -> U 0..15, V 0..15.
    const __m256i uv = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(Chroma8(rs, gs, bs, Pair(kUr, kUg), Pair(kUb, kCAdd)),
                            Chroma8(rs, gs, bs, Pair(kVr, kVg), Pair(kVb, kCAdd))),
        0xD8);
    // The permute constant 0xD8 orders the 64-bit quarters 0, 2, 1, 3, which leaves 16 U bytes in
    // the low half and 16 V bytes in the high half.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
  }
  // The SSE2 row counts columns from zero, so each pointer is first advanced to column x. Example:
  // width 1926 takes 60 AVX2 steps, then the SSE2 row takes none for its 6 columns, and the scalar
  // loop does those 6.
  RowPairSse2(top + 3 * x, bottom + 3 * x, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
}

OSTREVO_AVX2 void ConvertAvx2(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& d) {
  EachRowPair(bgr, srcStride, width, height, d, RowPairAvx2);
}

}  // namespace

BgrToI420Kernel BgrToI420::Best() {
  // The check runs once, on the first call, and its result is kept for every later call; the
  // initialisation of a local static is thread-safe in C++.
  static const BgrToI420Kernel best = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? BgrToI420Kernel::kAvx2 : BgrToI420Kernel::kSse2;
  }();
  return best;
}

const char* BgrToI420::Name(BgrToI420Kernel kernel) {
  switch (kernel) {
    case BgrToI420Kernel::kScalar:
      return "scalar";
    case BgrToI420Kernel::kSse2:
      return "SSE2";
    case BgrToI420Kernel::kAvx2:
      return "AVX2";
  }
  // Reached only with a value outside the three enumerators.
  return "?";
}

bool BgrToI420::Convert(const uint8_t* bgr, int srcStride, int width, int height, const I420Planes& dst,
                        BgrToI420Kernel kernel) {
  // Rejects a null plane, an odd side or one under 2, a source row shorter than 3·width bytes in
  // either direction, and destination rows too short for width or width / 2. Example: width 1920
  // needs a stride of at least 5760 or at most -5760.
  if (!bgr || !dst.y || !dst.u || !dst.v || width < 2 || height < 2 || (width | height) & 1 || (srcStride < 3 * width && srcStride > -3 * width) ||
      dst.strideY < width || dst.strideU < width / 2 || dst.strideV < width / 2)
    return false;
  // A processor without AVX2 runs the SSE2 kernel whatever was asked.
  if (kernel == BgrToI420Kernel::kAvx2 && Best() != BgrToI420Kernel::kAvx2) kernel = BgrToI420Kernel::kSse2;
  // After the downgrade above, kAvx2 reaches ConvertAvx2 only on a processor where Best found
  // AVX2.
  switch (kernel) {
    case BgrToI420Kernel::kScalar:
      ConvertScalar(bgr, srcStride, width, height, dst);
      break;
    case BgrToI420Kernel::kSse2:
      ConvertSse2(bgr, srcStride, width, height, dst);
      break;
    case BgrToI420Kernel::kAvx2:
      ConvertAvx2(bgr, srcStride, width, height, dst);
      break;
  }
  return true;
}

#include "driver/isp/colour_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// GCC 12 reports the AVX-512 headers' own undefined-vector idiom as maybe uninitialised
// when their shifts and min/max are inlined into a target function.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace {

std::atomic<int> g_cap{static_cast<int>(VectorLevel::kAvx512)};

VectorLevel Detected() {
  static const VectorLevel level = [] {
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
      return VectorLevel::kAvx512;
    if (__builtin_cpu_supports("avx2")) return VectorLevel::kAvx2;
    return VectorLevel::kBaseline;
  }();
  return level;
}

inline uint8_t Sat8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One pixel: the plain form of every level's tail.
inline void Pixel(const ColourRowPlan& p, const uint8_t* in, uint8_t* out) {
  int b = in[0], g = in[1], r = in[2];
  if (p.matrix) {
    const int16_t* c = p.coef;
    const int nr = (c[0] * r + c[3] * g + c[6] * b) >> 8;
    const int ng = (c[1] * r + c[4] * g + c[7] * b) >> 8;
    const int nb = (c[2] * r + c[5] * g + c[8] * b) >> 8;
    b = Sat8(nb), g = Sat8(ng), r = Sat8(nr);
  }
  if (p.lut) b = p.lut[b], g = p.lut[g], r = p.lut[r];
  out[0] = static_cast<uint8_t>(b);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(r);
}

void RowBaseline(const ColourRowPlan& p, const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) Pixel(p, in + 4 * i, out + 3 * i);
}

// Pairs of 16-bit words (c_a, c_b) in every 32-bit lane.
inline int PairWord(int16_t a, int16_t b) {
  return static_cast<int>(static_cast<uint16_t>(a)) | (static_cast<int>(static_cast<uint16_t>(b)) << 16);
}

__attribute__((target("avx2"))) void RowAvx2(const ColourRowPlan& p, const uint8_t* in, uint8_t* out,
                                             size_t pixels) {
  const int16_t* c = p.coef;
  // Each pixel's dword as the words (B, R) and (G, 0): madd with (cB, cR) and (cG, 0)
  // gives cB B + cR R + cG G for one output channel, exact in 32 bits.
  const __m256i kBR_b = _mm256_set1_epi32(PairWord(c[8], c[2])), kG_b = _mm256_set1_epi32(PairWord(c[5], 0));
  const __m256i kBR_g = _mm256_set1_epi32(PairWord(c[7], c[1])), kG_g = _mm256_set1_epi32(PairWord(c[4], 0));
  const __m256i kBR_r = _mm256_set1_epi32(PairWord(c[6], c[0])), kG_r = _mm256_set1_epi32(PairWord(c[3], 0));
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), lowByte = _mm256_set1_epi32(0xFF);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    if (p.matrix) {
      const __m256i br = _mm256_and_si256(v, lowBytes), g0 = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowByte);
#define OSTREVO_SUM256(kbr, kg)                                                                    \
  _mm256_min_epi32(                                                                                \
      _mm256_max_epi32(                                                                            \
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, kbr), _mm256_madd_epi16(g0, kg)), 8), \
          zero),                                                                                   \
      top)
      v = _mm256_or_si256(_mm256_or_si256(OSTREVO_SUM256(kBR_b, kG_b), _mm256_slli_epi32(OSTREVO_SUM256(kBR_g, kG_g), 8)),
                          _mm256_slli_epi32(OSTREVO_SUM256(kBR_r, kG_r), 16));
#undef OSTREVO_SUM256
    }
    uint8_t* d = out + 3 * i;
    if (p.lut) {
      // No byte table lookup in AVX2: the table is read a byte at a time.
      alignas(32) uint8_t q[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
      const uint8_t* t = p.lut;
      for (int k = 0; k < 8; ++k) {
        d[3 * k] = t[q[4 * k]];
        d[3 * k + 1] = t[q[4 * k + 1]];
        d[3 * k + 2] = t[q[4 * k + 2]];
      }
      continue;
    }
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, narrow), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
  }
  RowBaseline(p, in + 4 * i, out + 3 * i, pixels - i);
}

// The constants of the AVX-512 form, built once a row.
struct Avx512Row {
  __m512i kBR_b, kG_b, kBR_g, kG_g, kBR_r, kG_r, lowBytes, lowByte, zero, top, t0, t1, t2, t3;
  bool matrix, lut;
};

// 16 pixels through matrix and table: B, G, R, x bytes out (x unused).
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i Colour16(const Avx512Row& k,
                                                                                               const uint8_t* in) {
  __m512i v = _mm512_loadu_si512(in);
  if (k.matrix) {
    const __m512i br = _mm512_and_si512(v, k.lowBytes), g0 = _mm512_and_si512(_mm512_srli_epi32(v, 8), k.lowByte);
#define OSTREVO_SUM512(kbr, kg)                                                                        \
  _mm512_min_epi32(                                                                                    \
      _mm512_max_epi32(                                                                                \
          _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(br, kbr), _mm512_madd_epi16(g0, kg)), 8), \
          k.zero),                                                                                     \
      k.top)
    v = _mm512_or_si512(_mm512_or_si512(OSTREVO_SUM512(k.kBR_b, k.kG_b), _mm512_slli_epi32(OSTREVO_SUM512(k.kBR_g, k.kG_g), 8)),
                        _mm512_slli_epi32(OSTREVO_SUM512(k.kBR_r, k.kG_r), 16));
#undef OSTREVO_SUM512
  }
  if (k.lut) {
    const __m512i lo = _mm512_permutex2var_epi8(k.t0, v, k.t1), hi = _mm512_permutex2var_epi8(k.t2, v, k.t3);
    v = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
  }
  return v;
}

// Byte indices of the AVX-512 packing. Narrow: bytes 0, 1, 2 of each of the 16 dwords
// to bytes 0 .. 47. Joins: bytes of two narrowed vectors a and b (index 64 + j is b's
// byte j).
struct PackingIndices {
  alignas(64) uint8_t pick[64];
  alignas(64) uint8_t join0[64];  // a 0..47, b 0..15
  alignas(64) uint8_t join1[64];  // a 16..47, b 0..31
  alignas(64) uint8_t join2[64];  // a 32..47, b 0..47
};
constexpr PackingIndices MakePackingIndices() {
  PackingIndices t{};
  for (int q = 0; q < 64; ++q) {
    t.pick[q] = static_cast<uint8_t>(q < 48 ? (q / 3) * 4 + q % 3 : 0);
    t.join0[q] = static_cast<uint8_t>(q < 48 ? q : 64 + (q - 48));
    t.join1[q] = static_cast<uint8_t>(q < 32 ? 16 + q : 64 + (q - 32));
    t.join2[q] = static_cast<uint8_t>(q < 16 ? 32 + q : 64 + (q - 16));
  }
  return t;
}
constexpr PackingIndices kPacking = MakePackingIndices();

// 64 pixels a step: four vectors of 16 narrowed to 48 bytes each and joined into three
// whole 64-byte stores (masked stores to memory cost more than the joins).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RowAvx512(const ColourRowPlan& p, const uint8_t* in,
                                                                      uint8_t* out, size_t pixels, bool fence) {
  const int16_t* c = p.coef;
  Avx512Row k;
  k.kBR_b = _mm512_set1_epi32(PairWord(c[8], c[2])), k.kG_b = _mm512_set1_epi32(PairWord(c[5], 0));
  k.kBR_g = _mm512_set1_epi32(PairWord(c[7], c[1])), k.kG_g = _mm512_set1_epi32(PairWord(c[4], 0));
  k.kBR_r = _mm512_set1_epi32(PairWord(c[6], c[0])), k.kG_r = _mm512_set1_epi32(PairWord(c[3], 0));
  k.lowBytes = _mm512_set1_epi32(0x00FF00FF), k.lowByte = _mm512_set1_epi32(0xFF);
  k.zero = _mm512_setzero_si512(), k.top = _mm512_set1_epi32(255);
  k.matrix = p.matrix, k.lut = p.lut != nullptr;
  // The tone table as four 64-byte quarters.
  k.t0 = k.t1 = k.t2 = k.t3 = k.zero;
  if (p.lut) {
    k.t0 = _mm512_loadu_si512(p.lut);
    k.t1 = _mm512_loadu_si512(p.lut + 64);
    k.t2 = _mm512_loadu_si512(p.lut + 128);
    k.t3 = _mm512_loadu_si512(p.lut + 192);
  }
  const __m512i narrow = _mm512_load_si512(kPacking.pick);
  const __m512i j0 = _mm512_load_si512(kPacking.join0), j1 = _mm512_load_si512(kPacking.join1);
  const __m512i j2 = _mm512_load_si512(kPacking.join2);
  // The output goes straight to memory (streaming stores: a frame's rows are not read
  // again by this thread, and so are not first read into the cache), from the first pixel
  // whose bytes start on a 64-byte boundary; the pixels before it take the AVX2 form.
  size_t i = 0;
  while (i < 64 && i < pixels && (reinterpret_cast<uintptr_t>(out + 3 * i) & 63) != 0) ++i;
  if (i == 64 || i >= pixels) i = 0;
  else RowAvx2(p, in, out, i);
  const bool stream = i != 0 || (reinterpret_cast<uintptr_t>(out) & 63) == 0;
  for (; stream && i + 64 <= pixels; i += 64) {
    const uint8_t* s = in + 4 * i;
    const __m512i a = _mm512_permutexvar_epi8(narrow, Colour16(k, s));
    const __m512i b = _mm512_permutexvar_epi8(narrow, Colour16(k, s + 64));
    const __m512i cc = _mm512_permutexvar_epi8(narrow, Colour16(k, s + 128));
    const __m512i d = _mm512_permutexvar_epi8(narrow, Colour16(k, s + 192));
    uint8_t* o = out + 3 * i;
    _mm512_stream_si512(reinterpret_cast<__m512i*>(o), _mm512_permutex2var_epi8(a, j0, b));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(o + 64), _mm512_permutex2var_epi8(b, j1, cc));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(o + 128), _mm512_permutex2var_epi8(cc, j2, d));
  }
  if (stream && fence) _mm_sfence();
  RowAvx2(p, in + 4 * i, out + 3 * i, pixels - i);
}

}  // namespace

VectorLevel ActiveVectorLevel() {
  return static_cast<VectorLevel>(std::min(static_cast<int>(Detected()), g_cap.load(std::memory_order_relaxed)));
}

VectorLevel CapVectorLevel(VectorLevel cap) {
  return static_cast<VectorLevel>(g_cap.exchange(static_cast<int>(cap)));
}

void MatrixToFixed(const float* m, int16_t* coef) {
  for (int i = 0; i < 9; ++i) {
    float v = std::trunc(m[i] * 256.0f);
    if (!(v >= -32768.0f)) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    coef[i] = static_cast<int16_t>(v);
  }
}

void FenceStreamedStores() { _mm_sfence(); }

void ColourRowToRgb24(const ColourRowPlan& plan, const uint8_t* in, uint8_t* out, size_t pixels, bool fence) {
  switch (ActiveVectorLevel()) {
    case VectorLevel::kAvx512:
      RowAvx512(plan, in, out, pixels, fence);
      return;
    case VectorLevel::kAvx2:
      RowAvx2(plan, in, out, pixels);
      return;
    default:
      RowBaseline(plan, in, out, pixels);
  }
}

#include "app/session/frame_format.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
// GCC 12 reports the AVX-512 headers' own undefined-vector idiom as (maybe) uninitialised
// when their permutes and conversions are inlined into a target function.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

int Raw10GroupCount(int n) { return n <= 0 ? 0 : (n - 1) / 5 + 1; }
int Raw12GroupCount(int n) { return n <= 0 ? 0 : (n - 1) / 3 + 1; }

namespace {
// The highest vector form used (0 plain and SSE2, 1 AVX2, 2 AVX-512).
std::atomic<int> g_vectorCap{2};
}  // namespace

int CapFrameVectorLevel(int level) { return g_vectorCap.exchange(level); }

namespace {

// Byte i of a group that may run past the source's end (missing bytes read as 0).
inline unsigned At(const uint8_t* src, int n, int i) { return i < n ? src[i] : 0u; }

}  // namespace

void UnpackRaw10To16(const uint8_t* src, uint16_t* dst, int n) {
  if (!src || !dst) return;
  const int groups = Raw10GroupCount(n);
  const int whole = n / 5;
  for (int k = 0; k < whole; ++k) {
    const uint8_t* g = src + 5 * k;
    const unsigned low = g[4];
    for (int j = 0; j < 4; ++j) dst[4 * k + j] = static_cast<uint16_t>(4u * g[j] + ((low >> (2 * j)) & 3u));
  }
  for (int k = whole; k < groups; ++k) {
    const int b = 5 * k;
    const unsigned low = At(src, n, b + 4);
    for (int j = 0; j < 4; ++j)
      dst[4 * k + j] = static_cast<uint16_t>(4u * At(src, n, b + j) + ((low >> (2 * j)) & 3u));
  }
}

void UnpackRaw12(const uint8_t* src, uint16_t* dst, int n) {
  if (!src || !dst) return;
  const int groups = Raw12GroupCount(n);
  const int whole = n / 3;
  for (int k = 0; k < whole; ++k) {
    const uint8_t* g = src + 3 * k;
    dst[2 * k] = static_cast<uint16_t>(16u * g[0] + (g[2] & 15u));
    dst[2 * k + 1] = static_cast<uint16_t>(16u * g[1] + (g[2] >> 4));
  }
  for (int k = whole; k < groups; ++k) {
    const int b = 3 * k;
    const unsigned low = At(src, n, b + 2);
    dst[2 * k] = static_cast<uint16_t>(16u * At(src, n, b) + (low & 15u));
    dst[2 * k + 1] = static_cast<uint16_t>(16u * At(src, n, b + 1) + (low >> 4));
  }
}

void UnpackRaw10To8(uint8_t* buf, int n) {
  if (!buf) return;
  const int groups = Raw10GroupCount(n);
  // Targets never lie after their sources (4k + j ≤ 5k + j), so a forward pass is safe.
  for (int k = 0; k < groups; ++k)
    for (int j = 0; j < 4 && 5 * k + j < n; ++j) buf[4 * k + j] = buf[5 * k + j];
}

void UnpackRaw12To8(uint8_t* buf, int n) {
  if (!buf) return;
  const int groups = Raw12GroupCount(n);
  for (int k = 0; k < groups; ++k)
    for (int j = 0; j < 2 && 3 * k + j < n; ++j) buf[2 * k + j] = buf[3 * k + j];
}

int Raw16To8(uint8_t* buf, int n) {
  if (n <= 0) return 0;
  if (buf)
    for (int i = 0; i < n; i += 2) buf[i / 2] = buf[i];
  return (n + 1) & ~1;
}

namespace {

// Quarter turn of the pixels in source rows i0 .. i1 - 1 and columns j0 .. j1 - 1.
inline void RotateBlockPlain(const uint8_t* src, uint8_t* dst, int w, int i0, int i1, int j0, int j1,
                             size_t srcRow, size_t dstRow) {
  for (int j = j0; j < j1; ++j) {
    uint8_t* d = dst + static_cast<size_t>(w - 1 - j) * dstRow;
    for (int i = i0; i < i1; ++i) memcpy(d + 3 * static_cast<size_t>(i), src + i * srcRow + 3 * static_cast<size_t>(j), 3);
  }
}

// Tiles small enough that a tile's source and target rows stay in the first-level cache.
constexpr int kTile = 64;

void Rotate90Tiled(const uint8_t* src, uint8_t* dst, int w, int h) {
  const size_t srcRow = static_cast<size_t>(w) * 3, dstRow = static_cast<size_t>(h) * 3;
  for (int i0 = 0; i0 < h; i0 += kTile)
    for (int j0 = 0; j0 < w; j0 += kTile)
      RotateBlockPlain(src, dst, w, i0, std::min(h, i0 + kTile), j0, std::min(w, j0 + kTile), srcRow, dstRow);
}

#if defined(__x86_64__)
// One 8 x 8 pixel block: each source row's 24 bytes widened to eight 4-byte lanes, the
// lanes transposed, each column narrowed back to 24 bytes. Column k of the block goes
// to out + k * outRow. Loads and stores stay inside the 24 bytes of each row.
__attribute__((target("avx2"), always_inline)) inline void Transpose8x8Avx2(const uint8_t* s, size_t srcRow,
                                                                           uint8_t* out, ptrdiff_t outRow) {
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  __m256i r[8];
  for (int k = 0; k < 8; ++k) {
    const uint8_t* row = s + k * srcRow;
    const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    r[k] = _mm256_shuffle_epi8(v, widen);
  }
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  const __m256i c[8] = {_mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                        _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                        _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                        _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
  for (int k = 0; k < 8; ++k) {
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(c[k], narrow), join);
    uint8_t* d = out + k * outRow;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
  }
}

// The same block with byte permutes: rows 2m and 2m + 1 in the two 32-byte halves of
// one register, each pair of target rows gathered from the four registers by two
// two-source permutes and a blend. Column k of the block goes to out + k * outRow.
#define OSTREVO_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline))

struct RotateIndexes {
  __m512i pair[4];  // target rows 2m, 2m + 1 of the block
};

OSTREVO_AVX512_VBMI inline void Transpose8x8Avx512(const uint8_t* s, size_t srcRow, uint8_t* out, ptrdiff_t outRow,
                                                   const RotateIndexes& ix) {
  constexpr __mmask32 k24 = 0xFFFFFF;
  __m512i in[4];
  for (int m = 0; m < 4; ++m) {
    const uint8_t* r0 = s + 2 * m * srcRow;
    in[m] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi8(k24, r0)),
                               _mm256_maskz_loadu_epi8(k24, r0 + srcRow), 1);
  }
  // Bytes 12 .. 23 of each half come from rows 4 .. 7.
  constexpr __mmask64 upper = 0x00FFF00000FFF000ull;
  for (int m = 0; m < 4; ++m) {
    const __m512i a = _mm512_permutex2var_epi8(in[0], ix.pair[m], in[1]);
    const __m512i b = _mm512_permutex2var_epi8(in[2], ix.pair[m], in[3]);
    const __m512i v = _mm512_mask_blend_epi8(upper, a, b);
    // One masked store of the 24 bytes per target row.
    _mm256_mask_storeu_epi8(out + 2 * m * outRow, k24, _mm512_castsi512_si256(v));
    _mm256_mask_storeu_epi8(out + (2 * m + 1) * outRow, k24, _mm512_extracti64x4_epi64(v, 1));
  }
}

RotateIndexes MakeRotateIndexes() {
  RotateIndexes ix;
  for (int m = 0; m < 4; ++m) {
    alignas(64) uint8_t idx[64] = {};
    for (int half = 0; half < 2; ++half) {
      const int k = 2 * m + half;  // target row within the block: source column k
      for (int p = 0; p < 24; ++p) {
        const int r = (p / 3) % 4, c = p % 3;  // source row (of four) and byte of the pixel
        idx[32 * half + p] = static_cast<uint8_t>(64 * (r / 2) + 32 * (r % 2) + 3 * k + c);
      }
    }
    std::memcpy(&ix.pair[m], idx, 64);
  }
  return ix;
}

// Blocks of the vector forms: 128 source rows by 512 columns, so that the pages a tile
// reads and writes stay within the translation cache.
constexpr int kTileRows = 128, kTileCols = 512;

// Full frames: the target written in whole 64-byte lines with streaming stores, so no
// target line is read for ownership. Strip t (kStripRows source rows) owns, in every target
// row, the bytes from the line boundary at or before byte 3 kStripRows t to the one at or
// before the next strip's start; since pixels straddle those boundaries, its blocks cover
// the kStripLead source rows before the strip as well. The blocks of kStageCols source
// columns go to a staging area in the first-level cache, and each target row's share is
// written from it: whole lines streamed, a partial line at either end of the row stored
// with a mask. Tall strips keep the target pages touched per frame few.
// The source is prefetched kPrefetchChunks chunks ahead, spread over the block rows
// (one burst a chunk ahead stalls on the processor's few outstanding misses).
constexpr int kStripRows = 512, kStripLead = 24, kStageCols = 16, kPrefetchChunks = 2;
constexpr int kStageRow = 3 * (kStripRows + kStripLead) + 64;

// Fewer than 64 bytes, loaded and stored with a mask.
OSTREVO_AVX512_VBMI inline void CopyPartOfLine(uint8_t* d, const uint8_t* s, size_t n) {
  const __mmask64 k = (__mmask64{1} << n) - 1;
  _mm512_mask_storeu_epi8(d, k, _mm512_maskz_loadu_epi8(k, s));
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void Rotate90Avx512Lines(const uint8_t* src,
                                                                                           uint8_t* dst, int w,
                                                                                           int h) {
  static const RotateIndexes ix = MakeRotateIndexes();
  const size_t srcRow = static_cast<size_t>(w) * 3, dstRow = static_cast<size_t>(h) * 3;
  const int h8 = h & ~7, w8 = w & ~7;
  alignas(64) static thread_local uint8_t stage[kStageCols * kStageRow];
  for (int t = 0; t * kStripRows < h8; ++t) {
    const int first = t * kStripRows;  // staging pixel p is source row first - kStripLead + p
    const int i0 = t == 0 ? 0 : first - kStripLead, i1 = std::min(h8, first + kStripRows);
    const bool last = i1 == h8;
    const uint8_t* s0 = src + static_cast<size_t>(i0) * srcRow;
    uint8_t* stage0 = stage + 3 * (i0 - first + kStripLead);
    for (int j0 = 0; j0 < w8; j0 += kStageCols) {
      const int cols = std::min(kStageCols, w8 - j0);
      const bool ahead = j0 + kPrefetchChunks * kStageCols < w8;
      for (int bi = 0; bi < i1 - i0; bi += 8) {
        const uint8_t* s = s0 + static_cast<size_t>(bi) * srcRow + 3 * static_cast<size_t>(j0);
        // The same rows' bytes kPrefetchChunks chunks on, a few lines at a time, so the
        // misses in flight stay few and each line has over a chunk's time to arrive.
        if (ahead)
          for (int r = 0; r < 8; ++r)
            _mm_prefetch(reinterpret_cast<const char*>(s + r * srcRow + 3 * kPrefetchChunks * kStageCols),
                         _MM_HINT_T0);
        for (int bj = 0; bj < cols; bj += 8)
          Transpose8x8Avx512(s + 3 * static_cast<size_t>(bj), srcRow, stage0 + bj * kStageRow + 3 * bi, kStageRow,
                             ix);
      }
      for (int c = 0; c < cols; ++c) {
        uint8_t* d = dst + static_cast<size_t>(w - 1 - j0 - c) * dstRow;
        const size_t m = reinterpret_cast<uintptr_t>(d) & 63;
        const size_t lo = t == 0 ? 0 : 3 * static_cast<size_t>(first) - m;
        const size_t hi = last ? 3 * static_cast<size_t>(i1) : 3 * static_cast<size_t>(first + kStripRows) - m;
        // Target byte x of the row is staging byte x + shift of row c (never below 0: x ≥ lo).
        const uint8_t* staged = stage + c * kStageRow;
        const ptrdiff_t shift = 3 * static_cast<ptrdiff_t>(kStripLead - first);
        auto in = [&](size_t x) { return staged + (static_cast<ptrdiff_t>(x) + shift); };
        const size_t line = std::min(hi, lo + ((64 - ((m + lo) & 63)) & 63));
        if (line > lo) CopyPartOfLine(d + lo, in(lo), line - lo);
        size_t x = std::max(lo, line);
        for (; x + 64 <= hi; x += 64)
          _mm512_stream_si512(reinterpret_cast<__m512i*>(d + x), _mm512_loadu_si512(in(x)));
        if (x < hi) CopyPartOfLine(d + x, in(x), hi - x);
      }
    }
  }
  _mm_sfence();
  if (w8 < w) RotateBlockPlain(src, dst, w, 0, h, w8, w, srcRow, dstRow);
  if (h8 < h) RotateBlockPlain(src, dst, w, h8, h, 0, w8, srcRow, dstRow);
}

__attribute__((target("avx2"))) void Rotate90Avx2(const uint8_t* src, uint8_t* dst, int w, int h) {
  const size_t srcRow = static_cast<size_t>(w) * 3, dstRow = static_cast<size_t>(h) * 3;
  const int h8 = h & ~7, w8 = w & ~7;
  for (int i0 = 0; i0 < h8; i0 += kTileRows) {
    const int i1 = std::min(h8, i0 + kTileRows);
    for (int j0 = 0; j0 < w8; j0 += kTileCols) {
      const int j1 = std::min(w8, j0 + kTileCols);
      for (int bi = i0; bi < i1; bi += 8) {
        const uint8_t* s = src + bi * srcRow;
        for (int bj = j0; bj < j1; bj += 8) {
          Transpose8x8Avx2(s + 3 * static_cast<size_t>(bj), srcRow,
                           dst + static_cast<size_t>(w - 1 - bj) * dstRow + 3 * static_cast<size_t>(bi),
                           -static_cast<ptrdiff_t>(dstRow));
        }
      }
    }
  }
  if (w8 < w) RotateBlockPlain(src, dst, w, 0, h, w8, w, srcRow, dstRow);
  if (h8 < h) RotateBlockPlain(src, dst, w, h8, h, 0, w8, srcRow, dstRow);
}

bool HasAvx512Vbmi();
bool HasAvx512Rotate() { return HasAvx512Vbmi(); }

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_vectorCap.load(std::memory_order_relaxed) >= 1;
}
#else
bool HasAvx2() { return false; }
bool HasAvx512Rotate() { return false; }
#endif

}  // namespace

int Rotate90(const uint8_t* src, uint8_t* dst, int w, int h) {
  if (!src || !dst) return 0;
  if (w <= 0 || h <= 0) return 1;
#if defined(__x86_64__)
  if (HasAvx512Rotate()) {
    Rotate90Avx512Lines(src, dst, w, h);
    return 1;
  }
  if (HasAvx2()) {
    Rotate90Avx2(src, dst, w, h);
    return 1;
  }
#endif
  Rotate90Tiled(src, dst, w, h);
  return 1;
}

int FlipRows(uint8_t* image, int rowBytes, int count) {
  if (!image) return 0;
  if (rowBytes <= 0 || count <= 1) return 1;
  for (int i = 0, j = count - 1; i < j; ++i, --j)
    std::swap_ranges(image + static_cast<size_t>(i) * rowBytes, image + static_cast<size_t>(i + 1) * rowBytes,
                     image + static_cast<size_t>(j) * rowBytes);
  return 1;
}

int GreenToGrey(const uint8_t* src, uint8_t* dst, int w, int h) {
  if (!src || !dst) return 0;
  if (w <= 0 || h <= 0) return 1;
  const size_t pixels = static_cast<size_t>(w) * h;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t g = src[3 * p + 1];
    dst[3 * p] = g;
    dst[3 * p + 1] = g;
    dst[3 * p + 2] = g;
  }
  return 1;
}

namespace {

// Paints columns x0..x1 and rows y0..y1 (inclusive) white, clipped to the image.
void FillWhite(uint8_t* rgb, int w, int h, int x0, int x1, int y0, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  if (x0 > x1 || y0 > y1) return;
  const size_t row = static_cast<size_t>(w) * 3;
  for (int y = y0; y <= y1; ++y) memset(rgb + y * row + static_cast<size_t>(x0) * 3, 255, (x1 - x0 + 1) * 3u);
}

}  // namespace

void DrawFocusFrame(uint8_t* rgb, int w, int h, int cx, int cy) {
  if (!rgb || w <= 0 || h <= 0) return;
  FillWhite(rgb, w, h, cx - 160, cx + 159, cy - 123, cy - 118);  // top band
  FillWhite(rgb, w, h, cx - 160, cx + 159, cy + 117, cy + 122);  // bottom band
  FillWhite(rgb, w, h, cx - 163, cx - 158, cy - 120, cy + 119);  // left band
  FillWhite(rgb, w, h, cx + 157, cx + 162, cy - 120, cy + 119);  // right band
}

namespace {

// Copies the image into scratch (grown, never shrunk) and returns the copy.
const uint8_t* Snapshot(const uint8_t* image, size_t bytes, std::vector<uint8_t>& scratch) {
  if (scratch.size() < bytes) scratch.resize(bytes);
  memcpy(scratch.data(), image, bytes);
  return scratch.data();
}

// Row i of the woven image, from the original rows.
inline const uint8_t* WovenRow(const uint8_t* o, size_t row, int h, int i) {
  return i % 2 == 0 ? o + (i / 2) * row : o + (h / 2 + (i - 1) / 2) * row;
}

// Row i of the line-doubled image into out (row bytes).
inline void DoubledRow(const uint8_t* o, size_t row, int i, uint8_t* out) {
  if (i % 2 == 0) {
    memcpy(out, o + (i / 2) * row, row);
    return;
  }
  const uint8_t* a = o + ((i - 1) / 2) * row;
  const uint8_t* b = o + ((i + 1) / 2) * row;
  for (size_t x = 0; x < row; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
}

}  // namespace

void WeaveFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const uint8_t* o = Snapshot(image, row * h, scratch);
  for (int i = 0; i < h; ++i) memcpy(image + i * row, WovenRow(o, row, h, i), row);
}

void LineDoubleField(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const uint8_t* o = Snapshot(image, row * h, scratch);
  for (int i = 0; i < h; ++i) DoubledRow(o, row, i, image + i * row);
}

namespace {

// Sum of the odd bytes of a row of 2 x w bytes.
int64_t OddByteSumFast(const uint8_t* r, size_t row) {
  int64_t s = 0;
  size_t x = 0;
#if defined(__x86_64__)
  const __m128i odd = _mm_set1_epi16(static_cast<short>(0xFF00)), zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  for (; x + 16 <= row; x += 16) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)), odd);
    acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
  }
  s = _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
#endif
  for (x += 1; x < row; x += 2) s += r[x];
  return s;
}

// One output row: clamp(trunc(doubled × beta + woven × alpha)), with the line-doubled
// byte the mean of a and b (or a alone when b is null). Products and sum in single
// precision, in that order, as the plain form computes them.
void BlendRowPlain(const uint8_t* a, const uint8_t* b, const uint8_t* wv, uint8_t* out, size_t from, size_t row,
                   float alpha, float beta) {
  for (size_t x = from; x < row; ++x) {
    const int d = b ? (a[x] + b[x]) >> 1 : a[x];
    const float v = static_cast<float>(d) * beta + static_cast<float>(wv[x]) * alpha;
    out[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
  }
}

// out = (a + b) >> 1, byte by byte.
void MeanRow(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t row) {
  size_t x = 0;
#if defined(__x86_64__)
  // (a + b) >> 1 without overflow: (a & b) + ((a ^ b) >> 1).
  for (; x + 16 <= row; x += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(p, q), 1), _mm_set1_epi8(0x7F));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi8(_mm_and_si128(p, q), half));
  }
#endif
  for (; x < row; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
}

#if defined(__x86_64__)
// Eight bytes at a time; multiply and add kept apart (no fused multiply-add), so each
// result is the plain form's.
__attribute__((target("avx2"))) void BlendRowAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* wv,
                                                  uint8_t* out, size_t row, float alpha, float beta) {
  const __m256 va = _mm256_set1_ps(alpha), vb = _mm256_set1_ps(beta);
  size_t x = 0;
  for (; x + 16 <= row; x += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    if (b) {
      // (a + b) >> 1 without overflow: (a & b) + ((a ^ b) >> 1).
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(d, q), 1), _mm_set1_epi8(0x7F));
      d = _mm_add_epi8(_mm_and_si128(d, q), half);
    }
    const __m128i wvv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wv + x));
    __m256i r[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i dk = k ? _mm_unpackhi_epi64(d, d) : d;
      const __m128i wk = k ? _mm_unpackhi_epi64(wvv, wvv) : wvv;
      const __m256 fd = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(dk));
      const __m256 fw = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(wk));
      const __m256 v = _mm256_add_ps(_mm256_mul_ps(fd, vb), _mm256_mul_ps(fw, va));
      r[k] = _mm256_cvttps_epi32(v);
    }
    // Signed saturation to 16 bits, then unsigned to 8: the clamp to 0 .. 255.
    const __m256i w16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
    const __m128i b8 = _mm_packus_epi16(_mm256_castsi256_si128(w16), _mm256_extracti128_si256(w16, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), b8);
  }
  BlendRowPlain(a, b, wv, out, x, row, alpha, beta);
}
#endif

#if defined(__x86_64__)
bool HasAvx512Vbmi();

// Sum of the odd bytes of a row, 64 bytes a step, with the same bytes of the row at
// ahead (when set) prefetched on the way: the hardware's own prefetch alone leaves the
// read well short of the memory's speed here. When keep is set (on a 64-byte boundary),
// the row is copied there in the same pass with streaming stores.
__attribute__((target("avx512f,avx512bw"))) int64_t OddByteSumAvx512(const uint8_t* r, size_t row,
                                                                  const uint8_t* ahead, uint8_t* keep) {
  const __m512i odd = _mm512_set1_epi16(static_cast<short>(0xFF00)), zero = _mm512_setzero_si512();
  __m512i acc = _mm512_setzero_si512();
  size_t x = 0;
  for (; x + 64 <= row; x += 64) {
    if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
    const __m512i v = _mm512_loadu_si512(r + x);
    if (keep) _mm512_stream_si512(reinterpret_cast<__m512i*>(keep + x), v);
    acc = _mm512_add_epi64(acc, _mm512_sad_epu8(_mm512_and_si512(v, odd), zero));
  }
  if (keep) memcpy(keep + x, r + x, row - x);
  int64_t s = _mm512_reduce_add_epi64(acc);
  for (x += 1; x < row; x += 2) s += r[x];
  return s;
}

// Even output rows: the line-doubled and the woven byte are the same byte d, so a row's
// result depends on d alone. lut[d] = clamp(trunc(d × beta + d × alpha)), products and
// sum in single precision as the plain form computes them (no fused multiply-add).
__attribute__((target("avx512f,avx512bw"), optimize("fp-contract=off"))) void MakeEvenRowTable(uint8_t* lut,
                                                                                            float alpha,
                                                                                            float beta) {
  const __m512 va = _mm512_set1_ps(alpha), vb = _mm512_set1_ps(beta);
  const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int d = 0; d < 256; d += 16) {
    const __m512 fd = _mm512_cvtepi32_ps(_mm512_add_epi32(step, _mm512_set1_epi32(d)));
    const __m512 v = _mm512_add_ps(_mm512_mul_ps(fd, vb), _mm512_mul_ps(fd, va));
    // v is never negative, so the saturating narrowing is the clamp.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lut + d), _mm512_cvtusepi32_epi8(_mm512_cvttps_epu32(v)));
  }
}

// 64 bytes looked up in a 256-entry table held in four registers.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i Lookup256(__m512i i, __m512i t0,
                                                                                              __m512i t1, __m512i t2,
                                                                                              __m512i t3) {
  const __m512i lo = _mm512_permutex2var_epi8(t0, i, t1), hi = _mm512_permutex2var_epi8(t2, i, t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(i), lo, hi);
}

// Bytes up to out's first 64-byte boundary (at most row).
inline size_t HeadTo64(const uint8_t* out, size_t row) {
  return std::min(row, static_cast<size_t>((64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63));
}

// One whole 64-byte line of an output row, with a streaming store: the image is not read
// again here.
__attribute__((target("avx512f"), always_inline)) inline void PutLine(uint8_t* out, __m512i v) {
  _mm512_stream_si512(reinterpret_cast<__m512i*>(out), v);
}

// Bytes [from, to) of 64 as a mask.
inline __mmask64 ByteMask(size_t from, size_t to) {
  const uint64_t upTo = to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  return static_cast<__mmask64>(upTo & ~((uint64_t{1} << from) - 1));
}

// Even row: out = lut[a]. The bytes before out's first 64-byte boundary and behind its
// last one go through masked loads and stores.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void EvenRowAvx512(const uint8_t* lut, const uint8_t* a,
                                                                           uint8_t* out, size_t row) {
  const __m512i t0 = _mm512_loadu_si512(lut), t1 = _mm512_loadu_si512(lut + 64);
  const __m512i t2 = _mm512_loadu_si512(lut + 128), t3 = _mm512_loadu_si512(lut + 192);
  const size_t head = HeadTo64(out, row);
  if (head) {
    const __mmask64 m = ByteMask(0, head);
    _mm512_mask_storeu_epi8(out, m, Lookup256(_mm512_maskz_loadu_epi8(m, a), t0, t1, t2, t3));
  }
  size_t x = head;
  for (; x + 64 <= row; x += 64) PutLine(out + x, Lookup256(_mm512_loadu_si512(a + x), t0, t1, t2, t3));
  if (x < row) {
    const __mmask64 m = ByteMask(0, row - x);
    _mm512_mask_storeu_epi8(out + x, m, Lookup256(_mm512_maskz_loadu_epi8(m, a + x), t0, t1, t2, t3));
  }
}

// Sixteen results clamp(trunc(m × beta + wv × alpha)) as 32-bit lanes, from 16 bytes of
// the line-doubled bytes m and the woven bytes wv; multiply and add kept apart. The sum
// is never negative and never above 255.x, so truncation needs no clamp below.
__attribute__((target("avx512f,avx512bw"), optimize("fp-contract=off"), always_inline)) inline __m512i Blend16(
    __m128i m, __m128i wv, __m512 va, __m512 vb) {
  const __m512 fm = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(m));
  const __m512 fw = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(wv));
  return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(fm, vb), _mm512_mul_ps(fw, va)));
}

// 64 results of an odd row from 64 bytes each of a, b and wv:
// clamp(trunc(((a + b) >> 1) × beta + wv × alpha)).
__attribute__((target("avx512f,avx512bw"), optimize("fp-contract=off"), always_inline)) inline __m512i Blend64(
    __m512i p, __m512i q, __m512i w, __m512 va, __m512 vb) {
  // The byte average rounds up; (a + b) >> 1 is one less where a + b is odd.
  const __m512i m = _mm512_sub_epi8(_mm512_avg_epu8(p, q), _mm512_and_si512(_mm512_xor_si512(p, q), _mm512_set1_epi8(1)));
  const __m512i r0 = Blend16(_mm512_castsi512_si128(m), _mm512_castsi512_si128(w), va, vb);
  const __m512i r1 = Blend16(_mm512_extracti32x4_epi32(m, 1), _mm512_extracti32x4_epi32(w, 1), va, vb);
  const __m512i r2 = Blend16(_mm512_extracti32x4_epi32(m, 2), _mm512_extracti32x4_epi32(w, 2), va, vb);
  const __m512i r3 = Blend16(_mm512_extracti32x4_epi32(m, 3), _mm512_extracti32x4_epi32(w, 3), va, vb);
  // Packed lane by lane: 4-byte group 4i + j holds results 4i .. 4i + 3 of r_j; put back
  // in order. The saturating packs are the clamp to 0 .. 255.
  const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32(r0, r1), _mm512_packus_epi32(r2, r3));
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm512_permutexvar_epi32(order, packed);
}

// Odd row: out = clamp(trunc(((a + b) >> 1) × beta + wv × alpha)), 64 bytes a step, each
// result the plain form's. wv may be out (the last pair): each byte is read before it is
// written. The bytes before out's first 64-byte boundary and behind its last one go
// through masked loads and stores.
__attribute__((target("avx512f,avx512bw"), optimize("fp-contract=off"))) void OddRowAvx512(
    const uint8_t* a, const uint8_t* b, const uint8_t* wv, uint8_t* out, size_t row, float alpha, float beta,
    const uint8_t* ahead1, const uint8_t* ahead2) {
  const __m512 va = _mm512_set1_ps(alpha), vb = _mm512_set1_ps(beta);
  const size_t head = HeadTo64(out, row);
  if (head) {
    const __mmask64 m = ByteMask(0, head);
    _mm512_mask_storeu_epi8(out, m,
                            Blend64(_mm512_maskz_loadu_epi8(m, a), _mm512_maskz_loadu_epi8(m, b),
                                    _mm512_maskz_loadu_epi8(m, wv), va, vb));
  }
  size_t x = head;
  for (; x + 64 <= row; x += 64) {
    if (ahead1) _mm_prefetch(reinterpret_cast<const char*>(ahead1 + x), _MM_HINT_T0);
    if (ahead2) _mm_prefetch(reinterpret_cast<const char*>(ahead2 + x), _MM_HINT_T0);
    PutLine(out + x, Blend64(_mm512_loadu_si512(a + x), _mm512_loadu_si512(b + x),
                                      _mm512_loadu_si512(wv + x), va, vb));
  }
  if (x < row) {
    const __mmask64 m = ByteMask(0, row - x);
    _mm512_mask_storeu_epi8(out + x, m,
                            Blend64(_mm512_maskz_loadu_epi8(m, a + x), _mm512_maskz_loadu_epi8(m, b + x),
                                    _mm512_maskz_loadu_epi8(m, wv + x), va, vb));
  }
}
#endif

}  // namespace

void MergeFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch) {
  if (!image || w <= 0 || h < 2) return;
  const size_t row = static_cast<size_t>(w) * 2;
  const int half = h / 2;
  // Row pair k writes rows 2k and 2k + 1 from first-field rows k and k + 1 and
  // second-field row half + k. Second-field rows are read before they are written (at
  // the last pair the row read is the row written, byte by byte in step); rows 0 .. half
  // are written before they are read, so they are kept in scratch, copied in the same
  // pass that takes every row's odd-byte sum (which must all be known before the first
  // row is written). The image is then read once more and written once.
  // Kept rows start on 64-byte boundaries.
  const size_t keptStride = (row + 63) & ~size_t{63};
  const size_t keptBytes = keptStride * (static_cast<size_t>(half) + 1);
  const size_t sumsBytes = sizeof(int64_t) * (static_cast<size_t>(2 * half) + 1);
  const size_t sumsAt = (keptBytes + 63) & ~size_t{63};
  if (scratch.size() < sumsAt + sumsBytes + 64) scratch.resize(sumsAt + sumsBytes + 64);
  uint8_t* const kept = scratch.data() + ((64 - (reinterpret_cast<uintptr_t>(scratch.data()) & 63)) & 63);
  auto* sums = reinterpret_cast<int64_t*>(kept + sumsAt);
  auto keptRow = [&](int j) { return kept + static_cast<size_t>(j) * keptStride; };
#if defined(__x86_64__)
  const bool avx512 = HasAvx512Vbmi();
  for (int k = 0; k < 2 * half; ++k) {
    const uint8_t* r = image + k * row;
    uint8_t* keep = k <= half ? keptRow(k) : nullptr;
    if (avx512) {
      // Prefetched two rows ahead.
      sums[k] = OddByteSumAvx512(r, row, k + 2 < 2 * half ? r + 2 * row : nullptr, keep);
    } else {
      sums[k] = OddByteSumFast(r, row);
      if (keep) memcpy(keep, r, row);
    }
  }
#else
  for (int k = 0; k < 2 * half; ++k) {
    sums[k] = OddByteSumFast(image + k * row, row);
    if (k <= half) memcpy(keptRow(k), image + k * row, row);
  }
#endif

  // Scale: the largest running difference between the two fields.
  int64_t sa = 0, sb = 0, largest = 0, scale = w;
  for (int k = 0; k < half; ++k) {
    sa += sums[k];
    sb += sums[half + k];
    const int64_t d = std::llabs(sa - sb);
    if (d > largest) {
      largest = d;
      scale = (d + 9) >> 5;
    }
  }

  for (int k = 0; k < half; ++k) {
    const int64_t t = (std::llabs(sums[k] - sums[half + k]) + 9) >> 5;
    float alpha = scale == 0 ? 0.0f : static_cast<float>(t - 1) / static_cast<float>(scale);
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    const float beta = 1.0f - alpha;
    uint8_t* even = image + 2 * k * row;
    uint8_t* odd = even + row;
    const uint8_t* a = keptRow(k);
    const uint8_t* b = keptRow(k + 1);
    const uint8_t* wv = image + (half + k) * row;
#if defined(__x86_64__)
    if (avx512) {
      alignas(64) uint8_t lut[256];
      MakeEvenRowTable(lut, alpha, beta);
      // The next pair's new rows, prefetched on the way.
      const uint8_t* pfB = k + 1 < half ? keptRow(k + 2) : nullptr;
      const uint8_t* pfW = k + 1 < half ? wv + row : nullptr;
      EvenRowAvx512(lut, a, even, row);
      OddRowAvx512(a, b, wv, odd, row, alpha, beta, pfB, pfW);
      continue;
    }
#endif
    // Weights of exactly 0 or 1 give the line-doubled or the woven row as they are
    // (a product by 1 or 0 and a sum with 0 are exact in single precision); an even
    // row's line-doubled and woven rows are the same row.
    if (alpha == 0.0f || alpha == 1.0f) {
      memcpy(even, a, row);
      if (alpha == 0.0f) {
        MeanRow(a, b, odd, row);
      } else if (odd != wv) {
        memcpy(odd, wv, row);
      }
      continue;
    }
#if defined(__x86_64__)
    if (HasAvx2()) {
      BlendRowAvx2(a, nullptr, a, even, row, alpha, beta);
      BlendRowAvx2(a, b, wv, odd, row, alpha, beta);
      continue;
    }
#endif
    BlendRowPlain(a, nullptr, a, even, 0, row, alpha, beta);
    BlendRowPlain(a, b, wv, odd, 0, row, alpha, beta);
  }
#if defined(__x86_64__)
  _mm_sfence();  // any streaming stores reach memory before the caller reads the image
#endif
}

#if defined(__x86_64__)
namespace {

bool HasAvx512Vbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return has && g_vectorCap.load(std::memory_order_relaxed) >= 2;
}

// 192 bytes (64 groups) a step with byte permutes across the step's three vectors: the
// same rule as the SSE2 form below, loads and stores of whole vectors that never overlap.
// Returns the bytes done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t RepackRgb888Avx512(uint8_t* buf, size_t n) {
  // For vector q of the step: plus1 and low index vector q (0..63) and q + 1 (64..);
  // minus2 indexes vector q - 1 (0..63) and q (64..).
  alignas(64) uint8_t plus1[3][64], low[3][64], minus2[3][64];
  __mmask64 k2[3] = {0, 0, 0};
  for (int q = 0; q < 3; ++q) {
    for (int p = 0; p < 64; ++p) {
      const int k = (64 * q + p) % 3;
      plus1[q][p] = static_cast<uint8_t>(p + 1);
      low[q][p] = static_cast<uint8_t>(k == 1 ? p : p + 2);
      minus2[q][p] = static_cast<uint8_t>(p >= 2 ? 64 + p - 2 : 62 + p);
      if (k == 2) k2[q] |= __mmask64{1} << p;
    }
  }
  const __m512i highNibbles = _mm512_set1_epi8(static_cast<char>(0xF0)), lowNibbles = _mm512_set1_epi8(0x0F);
  __m512i iPlus1[3], iLow[3], iMinus2[3];
  for (int q = 0; q < 3; ++q) {
    iPlus1[q] = _mm512_load_si512(plus1[q]);
    iLow[q] = _mm512_load_si512(low[q]);
    iMinus2[q] = _mm512_load_si512(minus2[q]);
  }
  const __m512i zero = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 192 <= n; i += 192) {
    const __m512i v[3] = {_mm512_loadu_si512(buf + i), _mm512_loadu_si512(buf + i + 64),
                          _mm512_loadu_si512(buf + i + 128)};
    for (int q = 0; q < 3; ++q) {
      const __m512i next = q < 2 ? v[q + 1] : zero, prev = q > 0 ? v[q - 1] : zero;
      const __m512i hi =
          _mm512_and_si512(_mm512_slli_epi16(_mm512_permutex2var_epi8(v[q], iPlus1[q], next), 4), highNibbles);
      const __m512i lo =
          _mm512_and_si512(_mm512_srli_epi16(_mm512_permutex2var_epi8(v[q], iLow[q], next), 4), lowNibbles);
      const __m512i out =
          _mm512_mask_mov_epi8(_mm512_or_si512(hi, lo), k2[q], _mm512_permutex2var_epi8(prev, iMinus2[q], v[q]));
      _mm512_storeu_si512(buf + i + 64 * q, out);
    }
  }
  return i;
}

}  // namespace
#endif

void RepackRgb888(uint8_t* buf, size_t grabbed, size_t bufferBytes) {
  if (!buf) return;
  const size_t n = std::min(grabbed, bufferBytes);
  size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx512Vbmi()) i = RepackRgb888Avx512(buf, n);
  // 48 bytes (16 whole groups) a step, with SSE2. Byte p of a group at offset k = p mod 3:
  // k = 0 takes (b1 << 4 | b2 >> 4), the bytes at p + 1 and p + 2; k = 1 takes
  // (b2 << 4 | b1 >> 4), the bytes at p + 1 and p; k = 2 takes b0, the byte at p - 2.
  // Every byte read lies in the step's own 48 bytes.
  auto mask = [](int phase, int k) {
    alignas(16) uint8_t m[16];
    for (int p = 0; p < 16; ++p) m[p] = (phase + p) % 3 == k ? 0xFF : 0;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  };
  const __m128i k1[3] = {mask(0, 1), mask(16, 1), mask(32, 1)};
  const __m128i k2[3] = {mask(0, 2), mask(16, 2), mask(32, 2)};
  const __m128i highNibbles = _mm_set1_epi8(static_cast<char>(0xF0)), lowNibbles = _mm_set1_epi8(0x0F);
  for (; i + 48 <= n; i += 48) {
    __m128i v[3], out[3];  // from a multiple of 48, so the group phases below hold
    for (int q = 0; q < 3; ++q) v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i + 16 * q));
    for (int q = 0; q < 3; ++q) {
      const __m128i next = q < 2 ? v[q + 1] : _mm_setzero_si128();
      const __m128i prev = q > 0 ? v[q - 1] : _mm_setzero_si128();
      const __m128i plus1 = _mm_or_si128(_mm_srli_si128(v[q], 1), _mm_slli_si128(next, 15));
      const __m128i plus2 = _mm_or_si128(_mm_srli_si128(v[q], 2), _mm_slli_si128(next, 14));
      const __m128i minus2 = _mm_or_si128(_mm_slli_si128(v[q], 2), _mm_srli_si128(prev, 14));
      const __m128i low = _mm_or_si128(_mm_and_si128(k1[q], v[q]), _mm_andnot_si128(k1[q], plus2));
      const __m128i mixed = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(plus1, 4), highNibbles),
                                         _mm_and_si128(_mm_srli_epi16(low, 4), lowNibbles));
      out[q] = _mm_or_si128(_mm_and_si128(k2[q], minus2), _mm_andnot_si128(k2[q], mixed));
    }
    for (int q = 0; q < 3; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + i + 16 * q), out[q]);
  }
#endif
  for (; i + 3 <= n; i += 3) {
    const unsigned b0 = buf[i], b1 = buf[i + 1], b2 = buf[i + 2];
    buf[i] = static_cast<uint8_t>((b1 << 4 | b2 >> 4) & 0xFF);
    buf[i + 1] = static_cast<uint8_t>((b2 << 4 | b1 >> 4) & 0xFF);
    buf[i + 2] = static_cast<uint8_t>(b0);
  }
}

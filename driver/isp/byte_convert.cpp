/*
 * Converts raw pixel buffers between packed layouts: keeping one byte per pixel, rearranging
 * 24-bit triples, and unpacking MIPI 10- and 12-bit packing into left-aligned 16-bit little-endian
 * words. Each public function returns on a null buffer, and Pixels makes non-positive sizes count
 * as zero pixels. The caller sizes both buffers. The 10-bit unpack runs the SSSE3 block routine
 * when the CPU has it and finishes the remaining groups with the scalar loop; both give the same
 * words.
 */
#include "driver/isp/byte_convert.h"

#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace {

// The product is taken in size_t, so 65536 × 65536 does not overflow int.
size_t Pixels(int width, int lines) {
  if (width <= 0 || lines <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(lines);
}

__attribute__((target("ssse3"))) size_t Mipi10To16Blocks(const uint8_t* src, uint8_t* dst,
                                                          size_t groups) {
  // Two groups (ten bytes, eight pixels) a step; the 16-byte load stays inside the
  // source while at least one more group follows the pair.
  const __m128i highs = _mm_setr_epi8(-1, 0, -1, 1, -1, 2, -1, 3, -1, 5, -1, 6, -1, 7, -1, 8);
  // Byte 4 and byte 9, the low-bit bytes of the two groups, fill the low byte of each group's four
  // lanes.
  const __m128i lows = _mm_setr_epi8(4, -1, 4, -1, 4, -1, 4, -1, 9, -1, 9, -1, 9, -1, 9, -1);
  // Low bits of pixel k sit at bits 2k..2k+1 of the fifth byte; move them to bits 6..7
  // of the 16-bit lane's low byte by per-lane multiplies (shifts left by 6 - 2k).
  const __m128i shifts = _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1);
  const __m128i keep = _mm_set1_epi16(0x00C0);
  size_t g = 0;
  // Each step converts groups g and g+1; with 5 groups the steps run at g = 0 and 2, and 4 is
  // returned for the scalar tail.
  for (; g + 3 <= groups; g += 2) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 5 * g));
    // Skipping bytes 4 and 9 leaves each lane with the pixel's upper eight bits in its high byte
    // and zero below.
    const __m128i hi = _mm_shuffle_epi8(v, highs);
    const __m128i lo = _mm_and_si128(_mm_mullo_epi16(_mm_shuffle_epi8(v, lows), shifts), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * g), _mm_or_si128(hi, lo));
  }
  return g;
}

}  // namespace

void Raw16ToRaw8(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t n = Pixels(width, lines);
  // The first byte of each 2-byte pixel is kept.
  for (size_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void Raw24ToRaw8(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t n = Pixels(width, lines);
  for (size_t i = 0; i < n; ++i) dst[i] = src[3 * i];
}

void Raw24Repack(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t n = Pixels(width, lines);
  for (size_t i = 0; i < n; ++i) {
    const unsigned b0 = src[3 * i], b1 = src[3 * i + 1], b2 = src[3 * i + 2];
    dst[3 * i] = static_cast<uint8_t>(b0);
    // With b1 = 0xAB and b2 = 0xCD this writes 0xDA and then 0xBC; the first byte is copied
    // unchanged.
    dst[3 * i + 1] = static_cast<uint8_t>(((b2 & 15) << 4) | (b1 >> 4));
    dst[3 * i + 2] = static_cast<uint8_t>(((b1 & 15) << 4) | (b2 >> 4));
  }
}

void Raw24ToWord12(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t n = Pixels(width, lines);
  for (size_t i = 0; i < n; ++i) {
    // Byte 1 and the high nibble of byte 2 form 12 bits: 0xAB, 0xCD gives 0xABC, stored as 0xBC,
    // 0x0A.
    const unsigned w = ((static_cast<unsigned>(src[3 * i + 1]) << 4) | (src[3 * i + 2] >> 4)) & 0xFFFF;
    dst[2 * i] = static_cast<uint8_t>(w);
    dst[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
}

void Raw14HighBytes(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  // Seven bytes hold four pixels; only their first four bytes are copied, and leftover pixels are
  // not written.
  const size_t groups = Pixels(width, lines) / 4;
  for (size_t g = 0; g < groups; ++g) std::memcpy(dst + 4 * g, src + 7 * g, 4);
}

void UnpackMipi10To16(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t groups = Pixels(width, lines) / 4;
  size_t g = __builtin_cpu_supports("ssse3") ? Mipi10To16Blocks(src, dst, groups) : 0;
  for (; g < groups; ++g) {
    const uint8_t* s = src + 5 * g;
    for (int k = 0; k < 4; ++k) {
      // With s[k] = 0xAB and low bits 3, (0x2AC | 3) << 6 = 0xABC0, stored as 0xC0, 0xAB.
      const unsigned v = ((static_cast<unsigned>(s[k]) << 2) | ((s[4] >> (2 * k)) & 3)) << 6;
      dst[8 * g + 2 * k] = static_cast<uint8_t>(v);
      dst[8 * g + 2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

void UnpackMipi12To16(const uint8_t* src, uint8_t* dst, int width, int lines) {
  if (!src || !dst) return;
  const size_t groups = Pixels(width, lines) / 2;
  for (size_t g = 0; g < groups; ++g) {
    const uint8_t* s = src + 3 * g;
    for (int k = 0; k < 2; ++k) {
      // Pixel k's low nibble sits at bits 4k..4k+3 of the third byte: 0xAB with nibble 0xC gives
      // 0xABC0.
      const unsigned v = ((static_cast<unsigned>(s[k]) << 4) | ((s[2] >> (4 * k)) & 15)) << 4;
      dst[4 * g + 2 * k] = static_cast<uint8_t>(v);
      dst[4 * g + 2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

// Sixteen luma values of an engine frame's row at once (SSE2, which every x86-64 has).
#pragma once
#include <cstdint>

#include <emmintrin.h>

// The luma bytes of 16 pixels from `p` (two bytes a pixel, 32 bytes read), luma in the
// pixel's second byte when `lumaByte` is 1.
inline __m128i Luma16(const uint8_t* p, int lumaByte) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  if (lumaByte) {
    a = _mm_srli_epi16(a, 8);
    b = _mm_srli_epi16(b, 8);
  } else {
    const __m128i low = _mm_set1_epi16(0x00FF);
    a = _mm_and_si128(a, low);
    b = _mm_and_si128(b, low);
  }
  return _mm_packus_epi16(a, b);
}

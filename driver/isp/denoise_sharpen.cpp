// Noise reduction and sharpening on 8-bit Bayer or mono frames. Every step treats the
// frame as one long line: horizontal neighbours of the first and last columns come
// from the neighbouring rows. Steps run in the order the vector kernels use, so the
// in-place restore sees the same mix of old and new values.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "driver/isp/imgp_sse.h"

namespace {

inline int M2(int a, int b) { return (a + b + 1) >> 1; }

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Blend(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Green sites of the order get the rounded mean of their diagonals and themselves.
void GreenSmooth(int order, const uint8_t* src, uint8_t* dst, int width, int height) {
  const ptrdiff_t w = width;
  const size_t n = static_cast<size_t>(width) * height;
  if (height < 3) {
    std::memcpy(dst, src, n);
    return;
  }
  std::memcpy(dst, src, w);
  std::memcpy(dst + (height - 1) * w, src + (height - 1) * w, w);
  const int greenParity = (order == 1 || order == 2) ? 0 : 1;
  const ptrdiff_t first = w, last = (height - 1) * w - 1;
  const __m128i evenLanes = _mm_set1_epi16(0x00FF);
  auto one = [&](int x, int y) {
    const ptrdiff_t i = y * w + x;
    const uint8_t* p = src + i;
    // The first and last pixels would reach one byte outside the frame diagonally.
    if (((x + y) & 1) != greenParity || i == first || i == last) {
      dst[i] = p[0];
      return;
    }
    dst[i] = static_cast<uint8_t>(M2(M2(M2(p[-w - 1], p[w - 1]), M2(p[-w + 1], p[w + 1])), p[0]));
  };
  for (int y = 1; y <= height - 2; ++y) {
    one(0, y);
    int x = 1;
    // Blocks whose right diagonal neighbours still lie in the same row.
    for (; x + 16 <= width - 1; x += 16) {
      const uint8_t* p = src + y * w + x;
      const __m128i c = Load(p);
      const __m128i mean = _mm_avg_epu8(
          _mm_avg_epu8(_mm_avg_epu8(Load(p - w - 1), Load(p + w - 1)),
                       _mm_avg_epu8(Load(p - w + 1), Load(p + w + 1))),
          c);
      // Lanes whose column makes a green site.
      const __m128i green = ((x + y) & 1) == greenParity
                                ? evenLanes
                                : _mm_andnot_si128(evenLanes, _mm_set1_epi8(-1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * w + x), Blend(green, mean, c));
    }
    for (; x < width; ++x) one(x, y);
  }
}

void Smooth5(const uint8_t* src, uint8_t* dst, int width, int height) {
  const ptrdiff_t w = width;
  const size_t n = static_cast<size_t>(width) * height;
  if (height < 5) {
    std::memcpy(dst, src, n);
    return;
  }
  const ptrdiff_t begin = 2 * w + 2, end = (height - 2) * w;
  std::memcpy(dst, src, begin);
  for (ptrdiff_t i = begin; i < end; ++i) {
    const uint8_t* p = src + i;
    dst[i] = static_cast<uint8_t>((4 * p[0] + p[-2 * w] + p[2 * w] + p[-2] + p[2]) >> 3);
  }
  std::memcpy(dst + end, src + end, n - end);
}

// Puts source samples back where they differ from the filtered same-colour mean by
// more than the threshold. Works in place on rows 2..height-3 in blocks of 16: a block
// reads all its values before writing any of them.
void Restore(uint8_t* filtered, const uint8_t* src, int threshold, int width, int height) {
  if (height < 5) return;
  const ptrdiff_t w = width;
  // T < d * d exactly when |d| exceeds the integer square root of T.
  int root = 0;
  while ((root + 1) * (root + 1) <= threshold) ++root;
  const __m128i limit = _mm_set1_epi8(static_cast<char>(std::min(root, 255)));
  const __m128i zero = _mm_setzero_si128();
  uint8_t block[16];
  for (int y = 2; y <= height - 3; ++y) {
    int x0 = 0;
    __m128i previous = zero;  // the block just written
    for (; x0 + 16 <= width; x0 += 16) {
      const ptrdiff_t i = y * w + x0;
      const uint8_t* f = filtered + i;
      const __m128i here = Load(f);
      // The left neighbours: the previous block's last two results, then this block's
      // own values from before the step. Taken from registers, so the load never
      // straddles the store just made.
      const __m128i left = x0 == 0 ? Load(f - 2)
                                   : _mm_or_si128(_mm_srli_si128(previous, 14), _mm_slli_si128(here, 2));
      const __m128i mean = _mm_avg_epu8(_mm_avg_epu8(Load(f - 2 * w), Load(f + 2 * w)),
                                        _mm_avg_epu8(left, Load(f + 2)));
      const __m128i s = Load(src + i);
      const __m128i diff = _mm_or_si128(_mm_subs_epu8(s, mean), _mm_subs_epu8(mean, s));
      const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(diff, limit), zero);
      previous = Blend(keep, here, s);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + i), previous);
    }
    if (x0 < width) {
      const int count = width - x0;
      for (int k = 0; k < count; ++k) {
        const ptrdiff_t i = y * w + x0 + k;
        const uint8_t* f = filtered + i;
        const int mean = M2(M2(f[-2 * w], f[2 * w]), M2(f[-2], f[2]));
        const int d = src[i] - mean;
        block[k] = threshold < d * d ? src[i] : f[0];
      }
      std::memcpy(filtered + y * w + x0, block, count);
    }
  }
}

void Plus5(const uint8_t* src, uint8_t* dst, int width, int height) {
  const ptrdiff_t w = width;
  const size_t n = static_cast<size_t>(width) * height;
  if (height < 3) {
    std::memcpy(dst, src, n);
    return;
  }
  const ptrdiff_t begin = w + 1, end = (height - 1) * w;
  std::memcpy(dst, src, begin);
  for (ptrdiff_t i = begin; i < end; ++i) {
    const uint8_t* p = src + i;
    dst[i] = static_cast<uint8_t>((4 * p[0] + p[-1] + p[1] + p[-w] + p[w]) >> 3);
  }
  std::memcpy(dst + end, src + end, n - end);
}

void Binomial3(const uint8_t* src, uint8_t* dst, int width, int height) {
  const ptrdiff_t w = width;
  const size_t n = static_cast<size_t>(width) * height;
  if (height < 3) {
    std::memcpy(dst, src, n);
    return;
  }
  const ptrdiff_t begin = w, end = (height - 1) * w;
  std::memcpy(dst, src, begin);
  std::memcpy(dst + end, src + end, n - end);
  // The first and last pixels would reach one byte outside the frame diagonally: they
  // keep their value.
  dst[begin] = src[begin];
  dst[end - 1] = src[end - 1];
  for (ptrdiff_t i = begin + 1; i < end - 1; ++i) {
    const uint8_t* p = src + i;
    const int axial = p[-1] + p[1] + p[-w] + p[w];
    const int diag = p[-w - 1] + p[-w + 1] + p[w - 1] + p[w + 1];
    dst[i] = static_cast<uint8_t>((4 * p[0] + 2 * axial + diag) >> 4);
  }
}

}  // namespace

void ImgpSSE::DenoiseBayer(int width, int height, const uint8_t* src, uint8_t* dst,
                           uint8_t* scratch, uint8_t level) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * height;
  if (level == 0) {
    std::memmove(dst, src, n);
    return;
  }
  if (m_nBayerOrder == 4) {
    if (level < 50) {
      Plus5(src, dst, width, height);
      Restore(dst, src, level + 10, width, height);
    } else {
      Binomial3(src, dst, width, height);
    }
    return;
  }
  if (level == 1) {
    GreenSmooth(m_nBayerOrder, src, dst, width, height);
    Restore(dst, src, 10, width, height);
    return;
  }
  if (!scratch) {
    std::memcpy(dst, src, n);
    return;
  }
  GreenSmooth(m_nBayerOrder, src, scratch, width, height);
  Smooth5(scratch, dst, width, height);
  Restore(dst, src, (level + 10) % 256, width, height);
}

void ImgpSSE::SharpenBayer(const uint8_t* src, uint8_t* dst, int width, int height,
                           uint8_t strength) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const ptrdiff_t w = width;
  const size_t n = static_cast<size_t>(width) * height;
  if (height < 5) {
    std::memcpy(dst, src, n);
    return;
  }
  const ptrdiff_t begin = 2 * w, end = (height - 2) * w;
  std::memcpy(dst, src, begin);
  std::memcpy(dst + end, src + end, n - end);
  const int k = strength;
  for (ptrdiff_t i = begin; i < end; ++i) {
    const uint8_t* p = src + i;
    const int h = M2(M2(p[-2 * w], p[2 * w]), M2(p[-2], p[2]));
    const int v = p[0] + ((k * (p[0] - h)) >> 5);
    dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

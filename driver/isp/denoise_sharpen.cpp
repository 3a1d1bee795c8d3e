// Noise reduction and sharpening on 8-bit Bayer or mono frames. Every step treats the
// frame as one long line: horizontal neighbours of the first and last columns come
// from the neighbouring rows. Steps run in the order the vector kernels use, so the
// in-place restore sees the same mix of old and new values.
#include <algorithm>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "driver/isp/imgp_sse.h"
#include "driver/isp/worker_pool.h"

namespace {

inline int M2(int a, int b) { return (a + b + 1) >> 1; }

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Blend(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Green sites of the order get the rounded mean of their diagonals and themselves; rows
// y0 .. y1 - 1 only (each row reads the source alone, so ranges may run side by side).
void GreenSmoothRows(int order, const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1) {
  const ptrdiff_t w = width;
  if (height < 3) {
    std::memcpy(dst + y0 * w, src + y0 * w, static_cast<size_t>(y1 - y0) * w);
    return;
  }
  if (y0 == 0) std::memcpy(dst, src, w);
  if (y1 == height) std::memcpy(dst + (height - 1) * w, src + (height - 1) * w, w);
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
  for (int y = std::max(y0, 1); y <= std::min(y1 - 1, height - 2); ++y) {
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

void GreenSmooth(int order, const uint8_t* src, uint8_t* dst, int width, int height) {
  GreenSmoothRows(order, src, dst, width, height, 0, height);
}

// Rows y0 .. y1 - 1 of the five-point smooth (each row reads the source alone).
void Smooth5Rows(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1) {
  const ptrdiff_t w = width;
  if (height < 5) {
    std::memcpy(dst + y0 * w, src + y0 * w, static_cast<size_t>(y1 - y0) * w);
    return;
  }
  const ptrdiff_t begin = 2 * w + 2, end = (height - 2) * w;
  const ptrdiff_t from = y0 * w, to = y1 * w;
  const ptrdiff_t a = std::max(from, begin), b = std::min(to, end);
  if (from < std::min(to, begin)) std::memcpy(dst + from, src + from, std::min(to, begin) - from);
  for (ptrdiff_t i = a; i < b; ++i) {
    const uint8_t* p = src + i;
    dst[i] = static_cast<uint8_t>((4 * p[0] + p[-2 * w] + p[2 * w] + p[-2] + p[2]) >> 3);
  }
  if (std::max(from, end) < to) std::memcpy(dst + std::max(from, end), src + std::max(from, end), to - std::max(from, end));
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

// The restore split by row parity over two threads, with the same result as Restore.
// A row's neighbours above and below are rows of its own parity; rows of the other
// parity meet it only through the frame's long line: its first block's left neighbours
// are the previous row's last two results, and its last block's right neighbours are the
// next row's first two samples as they were before the step. The second are copied
// before the step begins. The first depend only on values from before the step and on
// the same two results of the row two above, so they are worked out for every row, in
// order, before the threads start: the two parities then run without waiting for each
// other. Needs a width that is a multiple of 16 (no scalar tail) and at least 32.
class ParallelRestore {
 public:
  ParallelRestore(uint8_t* filtered, const uint8_t* src, int threshold, int width, int height)
      : f_(filtered), s_(src), w_(width), h_(height), ends_(2 * static_cast<size_t>(height)),
        starts_(2 * static_cast<size_t>(height)) {
    while ((root_ + 1) * (root_ + 1) <= threshold) ++root_;
    root_ = std::min(root_, 255);
    for (int y = 0; y < h_; ++y) {
      const uint8_t* row = f_ + static_cast<ptrdiff_t>(y) * w_;
      starts_[2 * y] = row[0], starts_[2 * y + 1] = row[1];
      // Rows outside 2 .. height - 3 are never restored: their ends are final.
      ends_[2 * y] = row[w_ - 2], ends_[2 * y + 1] = row[w_ - 1];
    }
    for (int y = 2; y <= h_ - 3; ++y) ComputeEnd(y);
  }

  // The rows of one parity (0: even rows, 1: odd rows), in order.
  void Run(int parity) {
    for (int y = 2 + parity; y <= h_ - 3; y += 2) Row(y);
  }

 private:
  // Lanes 14 and 15 of the row's last block: their left neighbours are the block's own
  // values from before the step, their upper neighbours the same lanes' results of the
  // row two above.
  void ComputeEnd(int y) {
    const ptrdiff_t w = w_;
    for (int k = 0; k < 2; ++k) {
      const ptrdiff_t i = y * w + w - 2 + k;
      const uint8_t* f = f_ + i;
      const int above = ends_[2 * (y - 2) + k];
      const int mean = M2(M2(above, f[2 * w]), M2(f[-2], starts_[2 * (y + 1) + k]));
      const int d = s_[i] - mean;
      ends_[2 * y + k] = (d < 0 ? -d : d) > root_ ? s_[i] : f[0];
    }
  }

  void Row(int y) {
    const ptrdiff_t w = w_;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(root_));
    const __m128i zero = _mm_setzero_si128();
    const __m128i prevEnd = _mm_cvtsi32_si128(ends_[2 * (y - 1)] | ends_[2 * (y - 1) + 1] << 8);
    const __m128i nextStart = _mm_cvtsi32_si128(starts_[2 * (y + 1)] | starts_[2 * (y + 1) + 1] << 8);
    __m128i previous = zero;
    for (int x0 = 0; x0 + 16 <= w_; x0 += 16) {
      const ptrdiff_t i = y * w + x0;
      uint8_t* f = f_ + i;
      const __m128i here = Load(f);
      const __m128i left = _mm_or_si128(x0 == 0 ? prevEnd : _mm_srli_si128(previous, 14), _mm_slli_si128(here, 2));
      const __m128i right =
          x0 + 16 == w_ ? _mm_or_si128(_mm_srli_si128(here, 2), _mm_slli_si128(nextStart, 14)) : Load(f + 2);
      const __m128i mean = _mm_avg_epu8(_mm_avg_epu8(Load(f - 2 * w), Load(f + 2 * w)), _mm_avg_epu8(left, right));
      const __m128i s = Load(s_ + i);
      const __m128i diff = _mm_or_si128(_mm_subs_epu8(s, mean), _mm_subs_epu8(mean, s));
      const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(diff, limit), zero);
      previous = Blend(keep, here, s);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f), previous);
    }
  }

  uint8_t* f_;
  const uint8_t* s_;
  int w_, h_, root_ = 0;
  std::vector<uint8_t> ends_, starts_;
};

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

void ImgpSSE::DenoiseBayerOn(WorkerPool& pool, int width, int height, const uint8_t* src, uint8_t* dst,
                             uint8_t* scratch, uint8_t level) {
  // Two threads at least for the restore's two parities, a whole number of blocks a row,
  // and the Bayer forms of levels 1 and up; everything else as one call.
  const bool split = pool.Threads() >= 2 && width >= 32 && width % 16 == 0 && height >= 8 && level != 0 &&
                     m_nBayerOrder != 4 && (level == 1 || scratch) && src && dst;
  if (!split) {
    DenoiseBayer(width, height, src, dst, scratch, level);
    return;
  }
  const int tasks = std::min(pool.Threads() * 4, height / 8);
  const int step = (height + tasks - 1) / tasks;
  auto rows = [&](auto fn) {
    pool.Run(tasks, [&](int t, int) {
      const int y0 = std::min(height, t * step), y1 = std::min(height, y0 + step);
      if (y0 < y1) fn(y0, y1);
    });
  };
  const int order = m_nBayerOrder;
  if (level == 1) {
    rows([&](int y0, int y1) { GreenSmoothRows(order, src, dst, width, height, y0, y1); });
  } else {
    rows([&](int y0, int y1) { GreenSmoothRows(order, src, scratch, width, height, y0, y1); });
    rows([&](int y0, int y1) { Smooth5Rows(scratch, dst, width, height, y0, y1); });
  }
  ParallelRestore restore(dst, src, level == 1 ? 10 : (level + 10) % 256, width, height);
  pool.Run(2, [&](int parity, int) { restore.Run(parity); });
}

void ImgpSSE::DenoiseLevel1SmoothRows(const uint8_t* src, uint8_t* dst, int width, int height, int y0,
                                      int y1) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height);
  if (y0 < y1) GreenSmoothRows(m_nBayerOrder, src, dst, width, height, y0, y1);
}

void ImgpSSE::DenoiseLevel1Restore(WorkerPool* pool, const uint8_t* src, uint8_t* smoothed, int width,
                                   int height) {
  if (!src || !smoothed || width <= 0 || height <= 0) return;
  if (pool && pool->Threads() >= 2 && width >= 32 && width % 16 == 0 && height >= 8) {
    ParallelRestore restore(smoothed, src, 10, width, height);
    pool->Run(2, [&](int parity, int) { restore.Run(parity); });
    return;
  }
  Restore(smoothed, src, 10, width, height);
}

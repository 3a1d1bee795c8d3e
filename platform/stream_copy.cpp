/*
 * Chooses once, from the processor's features, the widest of three x86 streaming copies or a plain
 * memcpy. Each streaming copy first handles the bytes up to the destination's alignment, then
 * streams aligned groups from unaligned source loads, then handles the tail.
 */
#include "platform/stream_copy.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#define PLATFORM_STREAM_COPY_X86 1
#endif

namespace platform {
namespace {

// Bytes from p up to the next multiple of `align` (a power of two), at most n.
size_t HeadBytes(const uint8_t* p, size_t align, size_t n) {
  // The outer mask turns an aligned pointer's full 16 into 0; with align 16, an address ending in
  // 0x5 gives (16 - 5) & 15 = 11 bytes.
  return std::min(n, (align - (reinterpret_cast<uintptr_t>(p) & (align - 1))) & (align - 1));
}

#if defined(PLATFORM_STREAM_COPY_X86)
// How far ahead of the copy the source is asked for: a frame's bytes mostly arrive from
// main memory (another thread or a controller wrote them there with streaming stores).
constexpr size_t kAhead = 4096;

__attribute__((target("sse2"))) void CopySse2(uint8_t* dst, const uint8_t* src, size_t n) {
  // The head is copied first because _mm_stream_si128 needs a 16-byte aligned destination; the
  // source loads stay unaligned.
  const size_t head = HeadBytes(dst, 16, n);
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  n -= head;
  for (; n >= 64; n -= 64, dst += 64, src += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
  }
  for (; n >= 16; n -= 16, dst += 16, src += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  if (n) std::memcpy(dst, src, n);
}

// Two 32-byte streaming stores per 64-byte line of the target, the source read ahead.
__attribute__((target("avx2"))) void CopyAvx2(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = HeadBytes(dst, 32, n);
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  n -= head;
  for (; n >= 128; n -= 128, dst += 128, src += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(src + kAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(src + kAhead + 64), _MM_HINT_T0);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 96));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), b);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 64), c);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 96), d);
  }
  for (; n >= 32; n -= 32, dst += 32, src += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
  if (n) std::memcpy(dst, src, n);
}

// One streaming store per whole 64-byte line of the target, the source read ahead; the
// bytes before the first line boundary and behind the last one through masked stores.
__attribute__((target("avx512f,avx512bw"))) void CopyAvx512(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = HeadBytes(dst, 64, n);
  if (head) {
    // head is at most 63 and never above n, so the shift stays below 64. A destination 40 bytes
    // past a line boundary gives a head of 24 and a mask of the low 24 bits.
    const __mmask64 m = static_cast<__mmask64>((uint64_t{1} << head) - 1);
    // Masked-out bytes are neither loaded nor stored, so nothing outside the n bytes is touched.
    _mm512_mask_storeu_epi8(dst, m, _mm512_maskz_loadu_epi8(m, src));
  }
  size_t x = head;
  for (; x + 128 <= n; x += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(src + x + kAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(src + x + kAhead + 64), _MM_HINT_T0);
    const __m512i a = _mm512_loadu_si512(src + x);
    const __m512i b = _mm512_loadu_si512(src + x + 64);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x), a);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x + 64), b);
  }
  if (x + 64 <= n) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x), _mm512_loadu_si512(src + x));
    x += 64;
  }
  if (x < n) {
    // n - x is below 64 here, so the shift cannot reach 64.
    const __mmask64 m = static_cast<__mmask64>((uint64_t{1} << (n - x)) - 1);
    _mm512_mask_storeu_epi8(dst + x, m, _mm512_maskz_loadu_epi8(m, src + x));
  }
}
#endif

StreamCopyForm WidestForm() {
#if defined(PLATFORM_STREAM_COPY_X86)
  // Initialises the feature data that __builtin_cpu_supports reads, which is needed when this runs
  // before the library's own initialisation, as during static construction.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return StreamCopyForm::kAvx512;
  if (__builtin_cpu_supports("avx2")) return StreamCopyForm::kAvx2;
  if (__builtin_cpu_supports("sse2")) return StreamCopyForm::kSse2;
#endif
  return StreamCopyForm::kPlain;
}

}  // namespace

StreamCopyForm StreamCopyFormInUse() {
  // A function-local static, so WidestForm runs once, on first use, and concurrent first calls
  // wait for it.
  static const StreamCopyForm form = WidestForm();
  return form;
}

bool StreamCopyFormRuns(StreamCopyForm form) {
  // Relies on the enum's order: a form runs when it is no wider than the one in use, so kSse2 runs
  // wherever kAvx2 is chosen.
  return static_cast<int>(form) <= static_cast<int>(StreamCopyFormInUse());
}

const char* StreamCopyFormName(StreamCopyForm form) {
  switch (form) {
    case StreamCopyForm::kPlain: return "plain";
    case StreamCopyForm::kSse2: return "SSE2";
    case StreamCopyForm::kAvx2: return "AVX2";
    case StreamCopyForm::kAvx512: return "AVX-512";
  }
  return "?";
}

void CopyStreamingWith(StreamCopyForm form, uint8_t* dst, const uint8_t* src, size_t n) {
  // A form wider than this processor allows falls back to the form in use.
  if (!StreamCopyFormRuns(form)) form = StreamCopyFormInUse();
  switch (form) {
#if defined(PLATFORM_STREAM_COPY_X86)
    case StreamCopyForm::kAvx512: return CopyAvx512(dst, src, n);
    case StreamCopyForm::kAvx2: return CopyAvx2(dst, src, n);
    case StreamCopyForm::kSse2: return CopySse2(dst, src, n);
#endif
    default:
      // kPlain, and every form on a build without the x86 copies, lands here; an n of 0 skips
      // memcpy.
      if (n) std::memcpy(dst, src, n);
      return;
  }
}

void CopyStreaming(uint8_t* dst, const uint8_t* src, size_t n) {
  static const StreamCopyForm form = StreamCopyFormInUse();
  CopyStreamingWith(form, dst, src, n);
}

void StreamingStoresDone() {
#if defined(PLATFORM_STREAM_COPY_X86)
  // Streaming stores are weakly ordered; the fence makes them visible before any later store, such
  // as a flag that another thread reads.
  _mm_sfence();
#endif
}

}  // namespace platform

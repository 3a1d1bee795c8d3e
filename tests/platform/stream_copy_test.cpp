// Every form of the streaming copy this processor runs lands exactly the source's bytes
// and nothing outside the target, at every alignment of either end and at the sizes the
// stream path copies (lines, whole transfers).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/stream_copy.h"

namespace {

using platform::StreamCopyForm;

constexpr StreamCopyForm kForms[] = {StreamCopyForm::kPlain, StreamCopyForm::kSse2, StreamCopyForm::kAvx2,
                                     StreamCopyForm::kAvx512};

TEST(StreamCopy, EveryFormCopiesExactlyTheBytesAtEveryAlignment) {
  // Odd sizes around each group width, a RAW10 line of 4208 pixels, a board transfer.
  const size_t sizes[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 255, 256, 257, 4095, 5260, 256000};
  const size_t dstOffsets[] = {0, 1, 7, 15, 16, 31, 33, 48, 63};
  const size_t srcOffsets[] = {0, 5, 64};
  constexpr size_t kGuard = 128;
  std::vector<uint8_t> src(256000 + 2 * kGuard);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  std::vector<uint8_t> dst, expected;
  int ran = 0;
  for (const StreamCopyForm form : kForms) {
    if (!platform::StreamCopyFormRuns(form)) continue;
    ++ran;
    SCOPED_TRACE(platform::StreamCopyFormName(form));
    for (const size_t n : sizes) {
      for (const size_t d : dstOffsets) {
        for (const size_t s : srcOffsets) {
          // The target with guard bytes on both sides, which must stay as they were.
          dst.assign(n + d + 2 * kGuard, 0xA5);
          expected = dst;
          std::memcpy(expected.data() + kGuard + d, src.data() + s, n);
          platform::CopyStreamingWith(form, dst.data() + kGuard + d, src.data() + s, n);
          platform::StreamingStoresDone();
          if (dst == expected) continue;
          size_t first = 0;
          while (dst[first] == expected[first]) ++first;
          FAIL() << n << " bytes to +" << d << " from +" << s << ": byte " << first << " of the target with its guard ("
                 << kGuard + d << " in front) differs";
        }
      }
    }
  }
  EXPECT_GE(ran, 1);
  // The form in use is the widest that runs, and it is what CopyStreaming copies with.
  const StreamCopyForm inUse = platform::StreamCopyFormInUse();
  EXPECT_TRUE(platform::StreamCopyFormRuns(inUse));
  for (const StreamCopyForm form : kForms) {
    if (platform::StreamCopyFormRuns(form)) {
      EXPECT_LE(static_cast<int>(form), static_cast<int>(inUse));
    }
  }
  std::memset(dst.data(), 0, dst.size());
  platform::CopyStreaming(dst.data() + 3, src.data() + 1, 256000);
  platform::StreamingStoresDone();
  EXPECT_EQ(std::memcmp(dst.data() + 3, src.data() + 1, 256000), 0);
}

}  // namespace

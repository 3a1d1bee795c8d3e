// Freed frame-sized buffers go back to the system: after the policy is set, a large block
// taken and freed again and again always has pages of its own (mapped at allocation,
// unmapped at free) instead of staying in the heap once the first one was freed.
#include "platform/large_buffers.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(LargeBuffers, FreedLargeBlocksLeaveTheHeap) {
  ASSERT_TRUE(platform::ReturnLargeBuffersToSystem());
  // Sizes below the allocator's own ceiling (32 MB), which it would serve from its heaps
  // after the first free; the policy's own limit is the smallest.
  for (const size_t size : {size_t{20} << 20, platform::kLargeBufferBytes, size_t{20} << 20, size_t{9} << 20}) {
    const size_t mappedBefore = mallinfo2().hblkhd;
    char* block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + size) << size << " bytes: pages of its own";
    std::free(block);
    EXPECT_LT(mallinfo2().hblkhd, mappedBefore + size) << size << " bytes: returned at free";
  }
}
#endif

}  // namespace

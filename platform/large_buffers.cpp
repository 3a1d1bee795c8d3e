/*
 * Turns off the allocator's self-adjusting mapping threshold on glibc; elsewhere it reports that
 * nothing changed.
 */
#include "platform/large_buffers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

bool ReturnLargeBuffersToSystem() {
#if defined(__GLIBC__)
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBufferBytes)) == 1;
#else
  return false;
#endif
}

}  // namespace platform

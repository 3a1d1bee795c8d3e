// Frame-sized buffers and the C library's allocator. The allocator gives a large block its
// own pages, returned to the system at free, only while the block is above its mapping
// threshold; by default it raises that threshold by itself (up to 32 MB) after the first
// such block is freed. A program that takes and frees frame-sized buffers run after run
// (recordings, the image-test engine, the plug-in's video buffers, SAVE) then keeps what
// it freed in its heaps, split among its threads, and its resident memory grows run after
// run although it holds no more than before.
#pragma once
#include <cstddef>

namespace platform {

// Blocks of this size or more always get pages of their own.
inline constexpr size_t kLargeBufferBytes = size_t{4} << 20;

// Fixes the allocator's mapping threshold at kLargeBufferBytes, so that every freed large
// buffer goes back to the system at once. Call at program start, before other threads
// run. False where the allocator has no such setting (the program runs as before).
bool ReturnLargeBuffersToSystem();

}  // namespace platform

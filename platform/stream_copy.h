// Copies for data that is large, written once and read later (or by another thread):
// the destination's aligned 16-byte groups are written with streaming stores, which do
// not read the destination's lines first and leave the caches to the data still in use.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Copies `n` bytes; the bytes before the destination's first 16-byte boundary and after
// its last whole group are copied plainly. StreamingStoresDone must follow before
// another thread is told the bytes are there.
void CopyStreaming(uint8_t* dst, const uint8_t* src, size_t n);

// Orders the streaming stores made so far before the stores that follow.
void StreamingStoresDone();

}  // namespace platform

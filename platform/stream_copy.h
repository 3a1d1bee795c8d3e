// Copies for data that is large, written once and read later (or by another thread):
// the destination's aligned groups are written with streaming stores, which do not read
// the destination's lines first and leave the caches to the data still in use.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// The ways of copying, narrowest first. kPlain is an ordinary copy (no streaming
// stores); the others store aligned groups of 16, 32 or 64 bytes with streaming stores.
enum class StreamCopyForm { kPlain, kSse2, kAvx2, kAvx512 };

// Whether this processor (and this build) runs `form`.
bool StreamCopyFormRuns(StreamCopyForm form);
// The form CopyStreaming uses: the widest one that runs.
StreamCopyForm StreamCopyFormInUse();
const char* StreamCopyFormName(StreamCopyForm form);

// Copies `n` bytes; the bytes before the destination's first aligned group and after
// its last whole group are copied plainly (or with masked stores). StreamingStoresDone
// must follow before another thread is told the bytes are there.
void CopyStreaming(uint8_t* dst, const uint8_t* src, size_t n);
// The same with a given form; one that does not run here copies with the widest that does.
void CopyStreamingWith(StreamCopyForm form, uint8_t* dst, const uint8_t* src, size_t n);

// Orders the streaming stores made so far before the stores that follow.
void StreamingStoresDone();

}  // namespace platform

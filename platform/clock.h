// Time sources: a monotonic microsecond clock, the wrapping 32-bit millisecond tick
// count that the Windows code counted in, and sleeps.
#pragma once
#include <cstdint>

namespace platform {

// Monotonic microseconds since an arbitrary start (steady clock; never overflows in
// practice, never goes backwards).
uint64_t MonotonicMicros();

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t TickCount32();

void SleepMs(uint32_t ms);
void SleepMicros(uint64_t us);

}  // namespace platform

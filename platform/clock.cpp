/*
 * Builds the platform clock on the standard steady clock. TickCount32 divides MonotonicMicros by
 * 1000 and keeps the low 32 bits, so it wraps about every 49.7 days.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

uint64_t MonotonicMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t TickCount32() {
  return static_cast<uint32_t>(MonotonicMicros() / 1000u);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SleepMicros(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

}  // namespace platform

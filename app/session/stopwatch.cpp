/*
 * Start records monotonic microseconds; Stop stores their difference divided by 1000 as
 * milliseconds.
 */
#include "app/session/stopwatch.h"

#include "platform/clock.h"

void Stopwatch::Start() {
  m_dElapsedMs = 0.0;
  m_llStart = platform::MonotonicMicros();
}

void Stopwatch::Stop() {
  m_llStop = platform::MonotonicMicros();
  m_dElapsedMs = static_cast<double>(m_llStop - m_llStart) / 1000.0;
}

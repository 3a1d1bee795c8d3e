// Stopwatch: elapsed milliseconds between a start and a stop on the monotonic clock.
#pragma once
#include <cstdint>

class Stopwatch {
 public:
  void Start();
  void Stop();  // elapsed = (stop − start) in milliseconds
  double Elapsed() const { return m_dElapsedMs; }

 private:
  double m_dElapsedMs = 0.0;
  uint64_t m_llStart = 0;
  uint64_t m_llStop = 0;
};

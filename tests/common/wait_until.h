// A bounded wait on a condition that another thread (or the simulated board) makes true
// and that has no event a test may take: the condition is looked at again each
// millisecond. Bounded at 60 s, which only a hang reaches.
#pragma once
#include <chrono>
#include <thread>

template <class Done, class Step>
bool WaitUntil(Done done, Step step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
template <class Done>
bool WaitUntil(Done done) {
  return WaitUntil(done, [] {});
}

// Event object with the semantics of a Windows event: manual or auto reset, timed
// wait, and a wait for any one of several events.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

class Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when signalled within the time-out (kInfinite waits for ever). An auto-reset
  // event is cleared by the wait that takes it.
  bool Wait(uint32_t timeoutMs = kInfinite);
  bool IsSet() const;

  // Waits until one of the events is signalled; returns its index, or kWaitTimeout.
  // When several are signalled, the lowest index wins (as WaitForMultipleObjects).
  static int WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);

 private:
  struct Waiter;
  bool TakeLocked();
  void AddWaiter(Waiter* w);
  void RemoveWaiter(Waiter* w);

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_manualReset;
  bool m_signalled;
  std::vector<Waiter*> m_waiters;
};

}  // namespace platform

/*
 * Implements an event with a mutex, a condition variable and a signalled flag. Wait blocks on the
 * event's own condition variable. WaitAny registers a stack Waiter with every event, and Set wakes
 * both kinds of waiter under the event's lock. Both paths claim the signal through TakeLocked,
 * which clears an auto-reset event, so only one wait takes each Set.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace platform {

// A multi-event waiter registers itself with every event it waits on; Set() wakes it.
struct Event::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
};

Event::Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

Event::~Event() = default;

void Event::Set() {
  // Everything happens under the lock: a woken thread may destroy the event (or end
  // its WaitAny and drop its waiter) as soon as it can take the lock again.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = true;
  m_cv.notify_all();
  for (Waiter* w : m_waiters) {
    std::lock_guard<std::mutex> wl(w->mutex);
    w->woken = true;
    w->cv.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_signalled;
}

// Caller holds m_mutex.
bool Event::TakeLocked() {
  if (!m_signalled) return false;
  if (!m_manualReset) m_signalled = false;
  return true;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (timeoutMs == kInfinite) {
    m_cv.wait(lock, [&] { return m_signalled; });
    return TakeLocked();
  }
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_signalled; })) return false;
  return TakeLocked();
}

void Event::AddWaiter(Waiter* w) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiters.push_back(w);
}

void Event::RemoveWaiter(Waiter* w) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), w), m_waiters.end());
}

int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
  if (events.empty()) return kWaitTimeout;
  Waiter waiter;
  for (Event* e : events) e->AddWaiter(&waiter);
  // Fixed once, so the loop's repeated wake-ups never extend the time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int result = kWaitTimeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(waiter.mutex);
      // Cleared before the scan: a Set landing after this point marks the waiter woken, so the
      // wait below returns at once instead of missing it.
      waiter.woken = false;
    }
    for (size_t i = 0; i < events.size(); ++i) {
      std::lock_guard<std::mutex> lock(events[i]->m_mutex);
      // Stops at the first event it takes, so later auto-reset events stay signalled and the
      // lowest index wins.
      if (events[i]->TakeLocked()) {
        result = static_cast<int>(i);
        break;
      }
    }
    if (result != kWaitTimeout) break;
    std::unique_lock<std::mutex> lock(waiter.mutex);
    if (timeoutMs == kInfinite) {
      waiter.cv.wait(lock, [&] { return waiter.woken; });
    } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.woken; })) {
      break;
    }
  }
  // The waiter lives on this stack, so every event must drop it before returning.
  for (Event* e : events) e->RemoveWaiter(&waiter);
  return result;
}

}  // namespace platform

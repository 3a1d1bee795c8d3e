// FrameWatch: whether the live picture still shows the module. The grab thread notes each
// frame it publishes; the UI thread's status timer asks. A run that has had no frame for
// a second (a module pulled, a stalled stream) has its picture marked stale, as a stop
// marks it, while the grab itself still waits out its time-outs; frames coming again make
// it live. The time of the last frame is the only field two threads touch (atomic).
#pragma once
#include <atomic>
#include <cstdint>

class FrameWatch {
 public:
  static constexpr uint64_t kStaleUs = 1000000;

  enum class Change { kNone, kStale, kLive };

  // A run starts (UI thread, before its threads): counts as a frame now, so the first
  // second of a run is not stale.
  void Start(uint64_t nowUs);
  // A frame was published (grab thread).
  void FrameArrived(uint64_t nowUs) { m_uLastFrameUs.store(nowUs, std::memory_order_relaxed); }
  // UI thread: whether the picture just went stale or live again.
  Change Check(uint64_t nowUs);
  bool Stale() const { return m_bStale; }  // UI thread

 private:
  std::atomic<uint64_t> m_uLastFrameUs{0};
  bool m_bStale = false;  // UI thread only
};

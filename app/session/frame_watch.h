// FrameWatch: whether the live picture still shows the module, and how many pictures of
// it are shown. The grab thread notes each frame it publishes; the UI thread's status
// timer asks. A run that has had no frame for a second (a module pulled, a stalled
// stream) has its picture marked as waiting for frames, while the grab itself still waits
// out its time-outs; frames coming again make it live. The display thread counts the
// pictures it shows; the grab thread turns the count into the display rate over the same
// window of frames it measures the sensor's rate over. The time of the last frame and
// the picture count are the only fields two threads touch (atomic).
#pragma once
#include <atomic>
#include <cstdint>

class FrameWatch {
 public:
  static constexpr uint64_t kStaleUs = 1000000;

  enum class Change { kNone, kStale, kLive };

  // A run starts (UI thread, before its threads): counts as a frame now, so the first
  // second of a run is not stale; the display rate starts again.
  void Start(uint64_t nowUs);
  // A frame was published (grab thread).
  void FrameArrived(uint64_t nowUs) { m_uLastFrameUs.store(nowUs, std::memory_order_relaxed); }
  // UI thread: whether the picture just went stale or live again.
  Change Check(uint64_t nowUs);
  bool Stale() const { return m_bStale; }  // UI thread

  // A picture of a frame was shown (display thread).
  void PictureShown() { m_uShown.fetch_add(1, std::memory_order_relaxed); }
  // Grab thread, at the end of a rate window in which `frames` frames arrived over
  // `elapsedMs`: the pictures shown per second over the same time. A picture shown is a
  // frame that arrived, so the rate is never above the frames' (a picture of the previous
  // window's last frame may be shown in this one); no time gives 0.
  float CloseRateWindow(uint32_t frames, double elapsedMs);

 private:
  std::atomic<uint64_t> m_uLastFrameUs{0};
  bool m_bStale = false;  // UI thread only
  std::atomic<uint32_t> m_uShown{0};
  std::atomic<uint32_t> m_uShownAtWindow{0};  // grab thread once the run's threads run
};

// FrameWatch: whether the live picture still shows the module, and how many pictures of
// it are shown a second. The grab thread notes each frame it publishes; the UI thread's
// status timer asks. A run that has had no frame for a second (a module pulled, a stalled
// stream) has its picture marked as waiting for frames, while the grab itself still waits
// out its time-outs; so has a run whose grab failed or that is paused (Hold), at once;
// frames coming again make it live. The picture itself stays: the watch only says what
// it shows.
//
// The display rate is measured over time, not over a count of frames: the display thread
// notes when it shows a picture, the grab thread when a frame came, each into a ring of
// the last times (fixed size, no allocation per frame). The rate of either is the number
// of intervals between its times over the last few seconds divided by their span, so a
// steady rate reads what it is at any speed; a gap longer than the usual interval since
// the last time (pictures stopped) lowers it at once. A single time within those seconds
// is one interval, from the time before it (or the run's start): it reads above 0, and 0
// only once nothing came for the whole span. The ring holds the last 256 times, so above
// 64 a second the span is the last 256 times. The display rate is never above the frames'
// own rate over the same seconds.
//
// Threads: the last frame's time and the hold are atomic; the rings are guarded by one
// lock (one short lock per frame on each worker thread); Check and Stale are UI thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class FrameWatch {
 public:
  static constexpr uint64_t kStaleUs = 1000000;
  // The span of times a rate is measured over: four pictures at one a second.
  static constexpr uint64_t kRateSpanUs = 4000000;

  enum class Change { kNone, kStale, kLive };

  // A run starts (UI thread, before its threads): counts as a frame now, so the first
  // second of a run is not stale; no hold; the rates start again.
  void Start(uint64_t nowUs);
  // A frame was published (grab thread).
  void FrameArrived(uint64_t nowUs);
  // The run stopped taking frames (a failed grab, a pause): the picture waits for frames
  // from the next check on, until a frame arrives after `nowUs` (any worker thread).
  void Hold(uint64_t nowUs) { m_uHeldUs.store(nowUs, std::memory_order_relaxed); }
  // UI thread: whether the picture just went stale or live again.
  Change Check(uint64_t nowUs);
  bool Stale() const { return m_bStale; }  // UI thread

  // A picture of a frame was shown (display thread).
  void PictureShown(uint64_t nowUs);
  // Pictures shown a second at `nowUs` (any thread); 0 while none was shown in the last
  // kRateSpanUs.
  float DisplayRate(uint64_t nowUs) const;

 private:
  // The last kSize times, oldest overwritten.
  struct Times {
    static constexpr size_t kSize = 256;
    std::array<uint64_t, kSize> at{};
    size_t count = 0;     // ever noted (the newest is at (count - 1) % kSize)
    uint64_t since = 0;   // the run's start: where the first interval begins
    void Note(uint64_t t) { at[count++ % kSize] = t; }
    // Per second at `now` over the last kRateSpanUs (see above).
    double Rate(uint64_t now) const;
  };

  std::atomic<uint64_t> m_uLastFrameUs{0};
  std::atomic<uint64_t> m_uHeldUs{0};  // 0: no hold
  bool m_bStale = false;               // UI thread only
  mutable std::mutex m_Lock;           // guards the two rings
  Times m_Frames, m_Shown;
};

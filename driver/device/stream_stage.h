// StreamStage: the device object's stream stage between the link's "ZqUSB" ring and
// GrabFrameDirect. It owns the "StreamBuffer" ring (the buffers conversions write
// into), the stream thread, and the three frame-record slots the thread and the caller
// hand frames over with:
//   current    the record the thread is building,
//   ready      the last published record, not yet taken,
//   handed out the record last copied to a caller.
// Records are swapped, never copied, inside the stage; a caller receives a copy. A
// caller owns a delivered frame's buffers until it gives them back with ReleaseFrame
// or until the second publication after its delivery, whichever comes first; buffers
// are released exactly once either way.
//
// What the stage needs of its device (taking a raw frame, giving a link buffer back,
// converting, sizing, holding) comes through Hooks, set once before the first Open.
//
// Locks: the stream lock guards the slots, flags, settings and statistics; the ring
// lock (inside it) guards the ring and the rings retired while frames were out.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/device/frame_record.h"
#include "platform/event.h"

class CZQFrameBuffer;

// The stream settings the stage acts on (BUFFER and GRAB settings of the device).
struct StreamSettings {
  uint32_t skip = 0;          // 0: the thread waits until the caller took the ready frame
  uint32_t frames = 4;        // below 4: each grab releases the frame handed out before
  uint32_t lite = 0;          // smaller "StreamBuffer" ring
  uint32_t drop = 0;          // drop frames older than frameLatency at delivery
  uint32_t frameLatency = 30000;  // microseconds
  uint32_t frameAvg = 0;      // above 1: publish the average of that many frames
  uint32_t grabTimeoutMs = 4000;
  uint32_t grabContinue = 1;  // retry a time-out up to grabContinueCnt times
  uint32_t grabContinueCnt = 2;
  uint32_t optionWord = 0x87;  // bit 0x2: outdated-frame filter
  bool windowList = false;     // conversion through the test-window list

  bool OutdatedFilter() const { return (optionWord & 0x2) != 0; }
};

// What the link has received of frames: the bytes of frames in progress (leader and
// payload, counted as they come) and the frames that ended (delivered, lost or broken).
// Only their changes mean something.
struct LinkFrameProgress {
  uint64_t bytes = 0;
  uint64_t ended = 0;
};

struct StreamStatistics {
  uint64_t published = 0, dropped = 0, delivered = 0, failedGrabs = 0, timeouts = 0;
  // Time-outs that passed while the board was still sending a frame (a part of
  // `timeouts`; they count toward "GrabContinueCnt" like the others).
  uint64_t timeoutsWhileSending = 0;
  // Published frames a newer one replaced before anyone took them (a part of `dropped`).
  uint64_t replaced = 0;
  uint32_t opens = 0, openFailures = 0, closes = 0;
  double publishRate = 0, deliveryRate = 0;
  // Time between the caller's last two GrabFrameDirect calls and the longest such time
  // since the video was opened (us; 0 until two calls were made).
  uint64_t grabIntervalUs = 0, grabIntervalMaxUs = 0;
};

// Frames per second from the last (up to 32) intervals between time stamps (us).
class RateMeter {
 public:
  void Reset() { *this = RateMeter{}; }
  void Add(uint64_t time);
  double Rate() const;

 private:
  uint64_t m_last = 0;
  bool m_has = false;
  uint64_t m_intervals[32] = {};
  uint64_t m_sum = 0;
  uint64_t m_count = 0;
};

class StreamStage {
 public:
  struct Hooks {
    // Fills the record from the next raw frame (1 delivered, else a failure code).
    std::function<int(FrameRecord*)> grabFrameLow;
    // Gives a record's link buffer back to the link.
    std::function<int(FrameRecord*)> releaseFrameLow;
    // Converts the record's data to the target format in place (1, or a failure: the
    // frame is dropped). Takes its buffers with TakeStreamBuffer and gives every one but
    // the record's final data buffer back.
    std::function<int(FrameRecord*)> convert;
    // Bytes the converted frame needs in a "StreamBuffer" buffer.
    std::function<uint64_t(const FrameRecord&)> neededBytes;
    // The frame limit was reached: hold the device.
    std::function<void()> holdDevice;
    // What the link has received so far (optional). A grab time-out during which the
    // link received more of a frame and no frame ended is counted apart in the
    // statistics (`timeoutsWhileSending`): the board was still sending that frame.
    std::function<LinkFrameProgress()> linkProgress;
  };

  static constexpr const char* kArrived = "Img_Arrived";
  static constexpr const char* kProcessed = "RAW_Processed";
  static constexpr const char* kCommitted = "Image_Commit";

  StreamStage();
  ~StreamStage();
  StreamStage(const StreamStage&) = delete;
  StreamStage& operator=(const StreamStage&) = delete;

  void SetName(const char* name) { m_pszName = name; }
  void SetHooks(Hooks hooks);
  void SetSettings(const StreamSettings& settings);
  StreamSettings Settings();

  // Builds (or keeps) the "StreamBuffer" ring for frames of `size` bytes and starts the
  // thread: 1, -1 (no start within `startWaitMs`, at most 10 s, or the last thread has
  // not ended), -1200 (no memory), 0 (the thread could not be created). `targetDiffers`
  // shapes the "Lite" ring.
  int Open(unsigned size, bool targetDiffers, uint32_t startWaitMs = kStartWaitMs);
  // Stops the thread and waits up to `waitMs` for it: 1, or -1000 when it did not end
  // (it is joined later). Every waiting caller wakes with -10.
  // GrabFrameDirectBase and GrabFrameDirect answer -1104 as soon as the raw-frame hook
  // reports the board disconnected and no published frame is left to take.
  int Close(uint32_t waitMs = kEndWaitMs);
  static constexpr uint32_t kStartWaitMs = 10000;
  static constexpr uint32_t kEndWaitMs = 20000;
  bool IsOpen() const { return m_bVideoOpen.load(); }
  // The thread body (run by Open's thread).
  void StreamProc();

  int GrabFrameDirectBase(FrameRecord* out);
  int GrabFrameDirect(FrameRecord* out);
  int ReleaseFrame(FrameRecord* frame);
  int GetStreamFrame(int* out);
  int SetFrameHold(uint32_t mode, uint32_t size);

  // Hold: frames are dropped until Restart.
  void SetHold(bool hold);
  bool Hold();
  // Only frames started at or after filterTime (board clock) are delivered, up to
  // limit frames (0: no limit); clears the hold.
  void Restart(double filterTime, int limit);
  double FilterTime();

  // "StreamBuffer" buffers for the conversion hook (null when none is free).
  uint8_t* TakeStreamBuffer(int* capacity);
  void ReturnStreamBuffer(uint8_t* buffer);
  unsigned Capacity();

  StreamStatistics Statistics();
  // A frame the device received and will not deliver, dropped before it reached the
  // stage (the raw-frame checks), counted with the stage's own drops.
  void CountDropped();
  // For tests: the ring and the slots.
  CZQFrameBuffer* Ring();
  int RetiredRings();
  bool ReadyHoldsBuffer();
  bool CallerWaiting();

 private:
  struct Held {
    uint8_t* data = nullptr;
    uint8_t* link = nullptr;
    FrameRecord linkRecord{};
  };
  // Takes a record's buffers out of it (under the stream lock).
  static Held TakeBuffers(FrameRecord* r);
  // Gives taken buffers back (outside the stream lock).
  void Release(Held& h);
  void ReleaseRecord(FrameRecord* r);
  bool Average(FrameRecord* r, const StreamSettings& s);
  void PruneRetiredLocked();

  const char* m_pszName = nullptr;
  Hooks m_hooks;

  std::mutex m_lock;  // the stream lock
  StreamSettings m_settings;
  FrameRecord m_records[4] = {};
  FrameRecord* m_cur = &m_records[0];
  FrameRecord* m_ready = &m_records[1];
  FrameRecord* m_out = &m_records[2];
  bool m_bNewFrame = false;
  bool m_bWaiting = false;
  bool m_bHold = false;
  bool m_bFirstAfterRestart = false;
  // The link reported the board gone: a caller with no frame to take fails at once
  // with -1104 instead of waiting out the grab time-out. Cleared by Open and by the
  // next good frame.
  bool m_bLinkLost = false;
  double m_dFilterTime = 0.0;
  int m_iFrameLimit = 0;
  int m_iDeliveredSinceRestart = 0;
  uint32_t m_uFrameHoldMode = 0;
  uint32_t m_uFrameHoldSize = 0;
  StreamStatistics m_stats;
  RateMeter m_publishRate, m_deliveryRate;
  uint64_t m_lastGrabCall = 0;

  std::atomic<bool> m_bVideoOpen{false};
  std::atomic<int> m_iStatus{0};
  std::thread m_thread;
  platform::Event m_newFrameEvent{false, false};
  platform::Event m_consumedEvent{false, false};
  platform::Event m_startedEvent{false, false};
  platform::Event m_endedEvent{true, false};

  std::mutex m_ringLock;
  std::unique_ptr<CZQFrameBuffer> m_ring;
  unsigned m_uCapacity = 0;
  std::vector<std::unique_ptr<CZQFrameBuffer>> m_retired;

  // Averaging (stream thread only).
  std::vector<uint32_t> m_accumulator;
  uint32_t m_uAvgCount = 0;
};

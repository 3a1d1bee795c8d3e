/*
 * Runs the stage between a link and its callers: a producer thread (StreamProc) pulls frames
 * through the grabFrameLow hook, filters, converts and optionally averages them, then publishes
 * each by swapping the record pointers m_cur and m_ready, and callers take them by swapping
 * m_ready and m_out in GrabFrameDirectBase. Frame payloads come from a "StreamBuffer" ring guarded
 * by m_ringLock, while records, settings, flags and statistics are guarded by m_lock. Ring buffers
 * go back through ReturnStreamBuffer and link buffers through the releaseFrameLow hook. Open
 * starts the thread, and grabs fail with kVideoNotOpen until it has; Close stops it and returns
 * what was not handed out. RateMeter keeps the publish and delivery rates from frame stamps.
 */
#include "driver/device/stream_stage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "driver/isp/kit_binding.h"
#include "driver/link/frame_buffer.h"
#include "driver/link/zqdbg.h"
#include "platform/clock.h"
#include "zq_status.h"

// Usable only inside StreamStage members, since it tags every log line with the stage's m_pszName.
#define SLOG(category, level, ...) ZQ_LOG(category, level, m_pszName, __VA_ARGS__)

namespace {
// Returned by grabs when the stream is not running, and by ReleaseFrame when no ring exists.
constexpr int kVideoNotOpen = -10;
}  // namespace

// ---------------------------------------------------------------------------------

void RateMeter::Add(uint64_t time) {
  // Keeps a 32-entry ring of intervals between strictly increasing times; a time equal to or
  // before the last adds nothing, so duplicate or out-of-order stamps don't skew the mean. The
  // first call only seeds m_last.
  if (m_has && time > m_last) {
    const uint64_t interval = time - m_last;
    // The overwritten slot holds the interval from 32 samples ago (zero until the ring fills), so
    // subtracting it keeps m_sum equal to the sum of the stored intervals.
    const size_t slot = static_cast<size_t>(m_count % 32);
    m_sum -= m_intervals[slot];
    m_intervals[slot] = interval;
    m_sum += interval;
    ++m_count;
  }
  if (!m_has || time > m_last) m_last = time;
  m_has = true;
}

// Times are taken as microseconds, so the result is per second: with 32 or more samples the mean
// is m_sum/32 via the shift, e.g. intervals of 40000 us give 1000000/40000 = 25.0. No samples, or
// a mean that rounds down to 0, gives 0.0.
double RateMeter::Rate() const {
  uint64_t mean = 0;
  if (m_count >= 32)
    mean = m_sum >> 5;
  else if (m_count > 0)
    mean = m_sum / m_count;
  return mean ? 1000000.0 / static_cast<double>(mean) : 0.0;
}

// ---------------------------------------------------------------------------------

StreamStage::StreamStage() = default;

// Clearing m_bVideoOpen and setting both events wakes the thread from its publish wait and any
// caller from its frame wait, so the join can finish.
StreamStage::~StreamStage() {
  m_bVideoOpen = false;
  m_consumedEvent.Set();
  m_newFrameEvent.Set();
  if (m_thread.joinable()) m_thread.join();
  // The device is being destroyed: its link (and the link's buffers) may be gone, so
  // only the "StreamBuffer" buffers still held go back, while the rings live.
  m_hooks = Hooks{};
  for (FrameRecord& r : m_records) {
    ReleaseRecord(&r);
    delete[] r.holdBuffer;
    r.holdBuffer = nullptr;
  }
}

void StreamStage::SetHooks(Hooks hooks) {
  // Callers of GrabFrameDirect read the link's progress hook under the lock.
  std::lock_guard<std::mutex> lock(m_lock);
  m_hooks = std::move(hooks);
}

void StreamStage::SetSettings(const StreamSettings& settings) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_settings = settings;
}

StreamSettings StreamStage::Settings() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_settings;
}

// Moves buffer ownership into a Held and nulls the record's pointers, so the same buffers can't be
// returned twice; the record is copied only when a link buffer must go back, since releaseFrameLow
// takes a record.
StreamStage::Held StreamStage::TakeBuffers(FrameRecord* r) {
  Held h;
  h.data = r->data;
  h.link = r->linkBuffer;
  if (h.link) h.linkRecord = *r;
  r->data = nullptr;
  r->linkBuffer = nullptr;
  return h;
}

void StreamStage::Release(Held& h) {
  // A data pointer equal to the link buffer points into the link's own memory, so only the link
  // release handles it.
  if (h.data && h.data != h.link) ReturnStreamBuffer(h.data);
  if (h.link && m_hooks.releaseFrameLow) m_hooks.releaseFrameLow(&h.linkRecord);
  h = Held{};
}

// Takes no lock itself; callers that share the record hold m_lock or own the slot.
void StreamStage::ReleaseRecord(FrameRecord* r) {
  Held h = TakeBuffers(r);
  Release(h);
  ClearFrameRecord(r);
}

uint8_t* StreamStage::TakeStreamBuffer(int* capacity) {
  std::lock_guard<std::mutex> lock(m_ringLock);
  // Zeroed first so a caller sees 0 when there is no ring.
  if (capacity) *capacity = 0;
  return m_ring ? m_ring->GetFreeBuffer(capacity) : nullptr;
}

void StreamStage::ReturnStreamBuffer(uint8_t* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(m_ringLock);
  // "StreamBuffer" buffers are only ever handed out to this stage as a producer's.
  if (m_ring && m_ring->FindEntry(buffer)) {
    m_ring->ReturnProducerBuffer(buffer);
    return;
  }
  // A buffer from a ring retired by Open goes back to that ring, and a retired ring whose buffers
  // are then all free is destroyed.
  for (auto& ring : m_retired) {
    if (ring->FindEntry(buffer)) {
      ring->ReturnProducerBuffer(buffer);
      PruneRetiredLocked();
      return;
    }
  }
}

// Callers must hold m_ringLock. A ring is dropped once every entry is free again.
void StreamStage::PruneRetiredLocked() {
  m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                 [](const std::unique_ptr<CZQFrameBuffer>& r) {
                                   return r->FreeCount() == r->EntryCount();
                                 }),
                  m_retired.end());
}

// Larger of the size asked at the last Open and the ring's own capacity; StreamProc drops frames
// needing more.
unsigned StreamStage::Capacity() {
  std::lock_guard<std::mutex> lock(m_ringLock);
  return m_uCapacity;
}

// Only the read is locked; a later Open may destroy or retire the ring this pointer names.
CZQFrameBuffer* StreamStage::Ring() {
  std::lock_guard<std::mutex> lock(m_ringLock);
  return m_ring.get();
}

int StreamStage::RetiredRings() {
  std::lock_guard<std::mutex> lock(m_ringLock);
  return static_cast<int>(m_retired.size());
}

bool StreamStage::ReadyHoldsBuffer() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ready->data != nullptr;
}

bool StreamStage::CallerWaiting() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bWaiting;
}

// Rates are computed from the meters at read time, not stored.
StreamStatistics StreamStage::Statistics() {
  std::lock_guard<std::mutex> lock(m_lock);
  StreamStatistics s = m_stats;
  s.publishRate = m_publishRate.Rate();
  s.deliveryRate = m_deliveryRate.Rate();
  return s;
}

void StreamStage::CountDropped() {
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_stats.dropped;
}

void StreamStage::SetHold(bool hold) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bHold = hold;
}

bool StreamStage::Hold() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bHold;
}

// From now on frames whose startTime is below filterTime count as outdated; a limit above 0 makes
// GrabFrameDirectBase call holdDevice once that many frames were delivered since this call, and
// the next delivered frame gets FRAME_FLAG_FIRST_AFTER_RESTART.
void StreamStage::Restart(double filterTime, int limit) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_dFilterTime = filterTime;
  m_iFrameLimit = limit;
  m_iDeliveredSinceRestart = 0;
  m_bHold = false;
  m_bFirstAfterRestart = true;
}

double StreamStage::FilterTime() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_dFilterTime;
}

// ---------------------------------------------------------------------------------

int StreamStage::Open(unsigned size, bool targetDiffers, uint32_t startWaitMs) {
  // Returns ZQ_ERROR if an earlier thread has not ended, ZQ_ERROR_NO_MEMORY if the ring can't be
  // made, ZQ_ERROR if the thread doesn't signal its start in time, else ZQ_OK.
  m_newFrameEvent.Reset();
  if (m_thread.joinable()) {
    // A thread that outlived the last close must end before another starts.
    if (!m_endedEvent.IsSet()) {
      SLOG(ZQDBG_DEFAULT, ZQDBG_ERROR, "%s: StreamThread still running\r\n", "ZqDevBase::OpenVideo");
      return ZQ_ERROR;
    }
    m_thread.join();
  }
  // Read before m_ringLock is taken, because Settings locks m_lock.
  const StreamSettings s = Settings();
  {
    std::lock_guard<std::mutex> lock(m_ringLock);
    // A ring large enough is kept; a smaller one is destroyed or retired, never resized.
    if (m_ring && m_ring->Capacity() < size) {
      // Buffers a caller still holds keep their ring alive until they come back.
      if (m_ring->FreeCount() == m_ring->EntryCount()) {
        m_ring.reset();
      } else {
        m_retired.push_back(std::move(m_ring));
      }
    }
    PruneRetiredLocked();
    if (!m_ring) {
      CZQFrameBuffer* ring;
      // The lite setting picks the counts passed to the ring: 2 and 2 with targetDiffers, else 0
      // and 4; the full mode passes 3 and 1.
      if (s.lite) {
        const int n = targetDiffers ? 2 : 0;
        ring = new (std::nothrow) CZQFrameBuffer(size, n, 4 - n, "StreamBuffer");
      } else {
        ring = new (std::nothrow) CZQFrameBuffer(size, 3, 1, "StreamBuffer");
      }
      // A ring that allocated but failed its own construction is deleted too; the failure counts
      // in openFailures, with m_lock taken inside m_ringLock here.
      if (!ring || !ring->IsConstructed()) {
        delete ring;
        SLOG(ZQDBG_DEFAULT, ZQDBG_ERROR, "%s: ZQ_ERROR_NO_MEMORY, Size:%d bytes\r\n", "ZqDevBase::OpenVideo",
             static_cast<int>(size));
        std::lock_guard<std::mutex> l(m_lock);
        ++m_stats.openFailures;
        return ZQ_ERROR_NO_MEMORY;
      }
      m_ring.reset(ring);
    }
    // Can exceed size when a larger ring is reused, e.g. size 1000 with a 4000-byte ring gives
    // 4000.
    m_uCapacity = std::max(size, m_ring->Capacity());
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_iFrameLimit = 0;
    m_iDeliveredSinceRestart = 0;
    // Statistics restart with each opening, except the lifetime counters opens, openFailures and
    // closes.
    const uint32_t opens = m_stats.opens, failures = m_stats.openFailures, closes = m_stats.closes;
    m_stats = StreamStatistics{};
    m_stats.opens = opens;
    m_stats.openFailures = failures;
    m_stats.closes = closes;
    m_lastGrabCall = 0;  // the intervals of this opening only
    m_publishRate.Reset();
    m_deliveryRate.Reset();
    m_dFilterTime = 0.0;
    m_bNewFrame = false;
    m_bLinkLost = false;
  }
  // Reset only after the state is cleared, so the new thread and callers start from unsignalled
  // events.
  m_newFrameEvent.Reset();
  m_consumedEvent.Reset();
  m_startedEvent.Reset();
  m_endedEvent.Reset();
  // Set before the thread starts, since StreamProc's loop runs only while it is true.
  m_bVideoOpen = true;
  try {
    m_thread = std::thread([this] { StreamProc(); });
  } catch (const std::system_error& e) {
    m_endedEvent.Set();
    SLOG(ZQDBG_DEFAULT, ZQDBG_ERROR, "%s: StreamThread start failed, err:%d\r\n", "ZqDevBase::OpenVideo",
         e.code().value());
    return 0;
  }
  // The thread starts at once unless the machine is starved: up to `startWaitMs` (10 s
  // at most) in waits of a second, each miss logged.
  const uint64_t startDeadline = platform::MonotonicMicros() + 1000ull * std::min(startWaitMs, kStartWaitMs);
  for (;;) {
    const uint64_t now = platform::MonotonicMicros();
    // Remaining time is rounded up to whole ms and capped at 1000 per wait; e.g. startWaitMs 2500
    // waits 1000, 1000 and 500 ms, warning after each miss. With 0 the one wait has no time, so
    // Open fails unless the thread has already started.
    const uint64_t left = now < startDeadline ? (startDeadline - now + 999) / 1000 : 0;
    const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(1000, left));
    if (m_startedEvent.Wait(slice)) break;
    SLOG(ZQDBG_DEFAULT, ZQDBG_WARN, "%s: Error when wait thread stated timeout\r\n", "ZqDevBase::OpenVideo");
    if (platform::MonotonicMicros() >= startDeadline) {
      SLOG(ZQDBG_DEFAULT, ZQDBG_ERROR, "%s: the stream thread did not start within %u ms\r\n", "ZqDevBase::OpenVideo",
           std::min(startWaitMs, kStartWaitMs));
      std::lock_guard<std::mutex> lock(m_lock);
      ++m_stats.openFailures;
      return ZQ_ERROR;
    }
  }
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_stats.opens;
  return ZQ_OK;
}

int StreamStage::Close(uint32_t waitMs) {
  // Waking both events ends the thread's publish wait and a caller's frame wait; a waiting grab
  // then returns kVideoNotOpen.
  m_bVideoOpen = false;
  m_consumedEvent.Set();
  m_newFrameEvent.Set();
  if (m_thread.joinable()) {
    // On time-out the thread stays joinable and nothing is released; the next Open refuses to
    // start until m_endedEvent is set.
    if (!m_endedEvent.Wait(waitMs)) {
      SLOG(ZQDBG_DEFAULT, ZQDBG_ERROR, "%s: wait StreamThread failed (%u ms), err:%d\r\n", "ZqDevBase::CloseVideo",
           waitMs, ZQ_ERROR_TIME_OUT);
      return ZQ_ERROR_TIME_OUT;
    }
    m_thread.join();
  }
  // The frame being built and a published frame nobody took go back now; the frame
  // handed out last stays with its caller until it is released or recycled.
  Held cur, ready;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bHold = false;
    ++m_stats.closes;
    cur = TakeBuffers(m_cur);
    ClearFrameRecord(m_cur);
    // Without m_bNewFrame, m_ready holds an earlier handed-out frame, which is left alone.
    if (m_bNewFrame) {
      if (m_ready->data) ++m_stats.dropped;  // published, never taken
      ready = TakeBuffers(m_ready);
      ClearFrameRecord(m_ready);
      m_bNewFrame = false;
    }
  }
  // Released after m_lock is dropped, since Release calls into the ring and the link hook.
  Release(cur);
  Release(ready);
  return ZQ_OK;
}

// ---------------------------------------------------------------------------------

bool StreamStage::Average(FrameRecord* r, const StreamSettings& s) {
  const uint8_t f = r->format;
  // Averaging runs only for the listed format codes and a frameAvg above 1; that case, a missing
  // kit function, no data or a zero dimension returns true so the frame passes unchanged.
  if (s.frameAvg <= 1 || !(f == 1 || f == 3 || (f >= 36 && f <= 38))) return true;
  const KitFunctions& kit = Kit();
  if (!kit.imageSum || !kit.imageDiv || !r->data || r->width == 0 || r->height == 0) return true;
  const size_t pixels = static_cast<size_t>(r->width) * r->height;
  // Each pixel sums into a 32-bit accumulator entry (KIT_SAMPLE_32).
  if (m_accumulator.size() != pixels) {
    // Sized to the frame: a new geometry starts a new average.
    try {
      m_accumulator.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
      SLOG(ZQDBG_DEFAULT, ZQDBG_WARN, "%s: Pixel sum ZQ_ERROR_NO_MEMORY, Size:%d bytes\r\n", "ZqDevBase::StreamProc",
           static_cast<int>(pixels * 4));
      // Averaging is skipped for this frame and the accumulator emptied, so the next frame tries
      // the allocation again.
      m_accumulator.clear();
      return true;
    }
    m_uAvgCount = 0;
  }
  const int w = static_cast<int>(r->width), h = static_cast<int>(r->height);
  // Format 1 is read as 8-bit samples, the others as 16-bit.
  const KitImage frame{f == 1 ? KIT_SAMPLE_8 : KIT_SAMPLE_16, 1, w, h, r->data, 0, 0, w, h};
  const KitImage acc{KIT_SAMPLE_32, 1, w, h, m_accumulator.data(), 0, 0, w, h};
  kit.imageSum(frame, acc);
  // False tells StreamProc to release this frame: with frameAvg 4, frames 1 to 3 only add to the
  // sum, and the fourth is overwritten with the sum divided by 4 and published.
  if (++m_uAvgCount < s.frameAvg) return false;
  kit.imageDiv(acc, frame, static_cast<int>(m_uAvgCount));
  std::fill(m_accumulator.begin(), m_accumulator.end(), 0u);
  SLOG(ZQDBG_GRAB, ZQDBG_REPORT, "%d frame avginterval=%llu\r\n", static_cast<int>(m_uAvgCount),
       static_cast<unsigned long long>(r->stampCount ? platform::MonotonicMicros() - r->stamps[0].timeUs : 0));
  m_uAvgCount = 0;
  return true;
}

void StreamStage::StreamProc() {
  bool haveRing;
  {
    std::lock_guard<std::mutex> lock(m_ringLock);
    haveRing = m_ring != nullptr;
  }
  // Without a ring both events are set and the thread returns at once with ZQ_ERROR_NO_LINK as its
  // status.
  m_iStatus = haveRing ? ZQ_OK : ZQ_ERROR_NO_LINK;
  if (!haveRing) {
    m_startedEvent.Set();
    m_endedEvent.Set();
    return;
  }
  Held stale;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Leftovers in m_cur from an earlier run go back before the start is signalled.
    stale = TakeBuffers(m_cur);
    ClearFrameRecord(m_cur);
    // With a frame-hold mode set, the fourth record is cleared as well.
    if (m_uFrameHoldMode) ClearFrameRecord(&m_records[3]);
  }
  Release(stale);
  m_uAvgCount = 0;
  m_startedEvent.Set();
  SLOG(ZQDBG_GRAB, ZQDBG_INFO, "StreamProc started\r\n");

  while (m_bVideoOpen.load()) {
    FrameRecord* c = m_cur;  // only this thread moves the current slot
    // Without a grab hook every pass fails and the loop sleeps 10 ms between tries.
    const int st = m_hooks.grabFrameLow ? m_hooks.grabFrameLow(c) : ZQ_ERROR;
    if (st != ZQ_OK) {
      ReleaseRecord(c);
      if (st == ZQ_ERROR_DISCONNECTED) {
        // No frame will come: a waiting caller learns it now.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bLinkLost = true;
        if (m_bWaiting) m_newFrameEvent.Set();
      }
      // A time-out loops at once; any other failure pauses 10 ms so a failing link isn't polled in
      // a tight loop.
      if (st != ZQ_ERROR_TIME_OUT) platform::SleepMs(10);
      continue;
    }
    StampFrameRecord(c, platform::MonotonicMicros(), kArrived);
    StreamSettings s;
    double filterTime;
    bool hold;
    unsigned capacity;
    {
      // One snapshot per frame, so SetSettings, Restart or SetHold take effect from the next
      // frame.
      std::lock_guard<std::mutex> lock(m_lock);
      m_bLinkLost = false;
      s = m_settings;
      filterTime = m_dFilterTime;
      hold = m_bHold;
    }
    capacity = Capacity();
    const bool outdated = filterTime > c->startTime;
    const uint64_t need = m_hooks.neededBytes ? m_hooks.neededBytes(*c) : 0;
    const bool tooLarge = need > capacity;
    // Held, outdated or oversized frames are logged; any that aren't dropped below go on to be
    // converted and published.
    if (hold || outdated || tooLarge) {
      SLOG(ZQDBG_GRAB, ZQDBG_INFO, "Ignored a frame, frame ID:%d\r\n", static_cast<int>(c->frameId));
      if (outdated)
        SLOG(ZQDBG_GRAB, ZQDBG_WARN, "%s: Ignored a frame, frame ID:%lld, FrameStartTime:%lf < %lf\r\n",
             "ZqDevBase::StreamProc", static_cast<long long>(c->frameId), c->startTime, filterTime);
      if (tooLarge)
        SLOG(ZQDBG_GRAB, ZQDBG_WARN, "%s: uNeedSizeForTmp(%d) > m_uBufferSize(%d)\r\n", "ZqDevBase::StreamProc",
             static_cast<int>(need), static_cast<int>(capacity));
      // Oversized frames are always dropped; held or outdated ones only when OutdatedFilter is on,
      // and GrabFrameDirectBase and GetStreamFrame check them again later.
      if (tooLarge || s.OutdatedFilter()) {
        ReleaseRecord(c);
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_stats.dropped;
        continue;
      }
      SLOG(ZQDBG_GRAB, ZQDBG_WARN, "%s: firmware version is not ok!\r\n", "ZqDevBase::StreamProc");
    }
    // A missing convert hook counts as success.
    const int cr = m_hooks.convert ? m_hooks.convert(c) : ZQ_OK;
    if (cr != ZQ_OK) {
      ReleaseRecord(c);
      std::lock_guard<std::mutex> lock(m_lock);
      ++m_stats.dropped;
      continue;
    }
    StampFrameRecord(c, platform::MonotonicMicros(), kProcessed);
    if ((c->flags & FRAME_FLAG_VALID) && s.windowList) c->flags |= FRAME_FLAG_WINDOW_LIST;
    // Frames still being summed are released without counting as dropped.
    if (!Average(c, s)) {
      ReleaseRecord(c);
      continue;
    }

    // Publish.
    Held recycled;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      ++m_stats.published;
      m_publishRate.Add(LatestStamp(*c));
      // With skip 0 the producer waits, 100 ms at a time and with the lock dropped, until a caller
      // takes the published frame or the stream closes; otherwise an untaken frame is replaced.
      if (m_settings.skip == 0) {
        while (m_bNewFrame && m_bVideoOpen.load()) {
          lock.unlock();
          m_consumedEvent.Wait(100);
          lock.lock();
        }
      }
      if (m_bNewFrame && m_ready->data) {
        // The waiting frame was never handed out: the newer one takes its place.
        ++m_stats.dropped;
        ++m_stats.replaced;
      }
      std::swap(m_cur, m_ready);
      m_bNewFrame = true;
      if (m_bWaiting) m_newFrameEvent.Set();
      // What came back into the current slot is the frame handed out before the last
      // one, or a published frame nobody took: its buffers go back now.
      recycled = TakeBuffers(m_cur);
      ClearFrameRecord(m_cur);
    }
    // Released outside m_lock, since Release calls into the ring and the link hook.
    Release(recycled);
  }
  SLOG(ZQDBG_GRAB, ZQDBG_INFO, "StreamProc exited\r\n");
  m_endedEvent.Set();
}

// ---------------------------------------------------------------------------------

int StreamStage::GrabFrameDirectBase(FrameRecord* out) {
  // Moves the published frame into m_out and copies its record to *out; its buffers stay owned by
  // m_out until ReleaseFrame, a later grab or the producer's recycling.
  Held previous;
  FrameRecord taken{};
  int result = ZQ_ERROR_TIME_OUT;
  StreamSettings s;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    // A second concurrent caller gets 2 at once; GrabFrameDirect turns it into ZQ_ERROR.
    if (m_bWaiting) return 2;
    s = m_settings;
    // With frames below 4, the frame handed out last goes back at the start of the next grab, so a
    // caller holds one frame at a time.
    if (s.frames < 4 && (m_out->data || m_out->linkBuffer)) {
      previous = TakeBuffers(m_out);
      ClearFrameRecord(m_out);
    }
    // grabTimeoutMs 0 puts the deadline at now, so only a frame already waiting is returned.
    const uint64_t deadline = platform::MonotonicMicros() + static_cast<uint64_t>(s.grabTimeoutMs) * 1000;
    for (;;) {
      if (!m_bVideoOpen.load()) {
        SLOG(ZQDBG_GRAB, ZQDBG_WARN, "GrabFrame: not started(please openvideo)\r\n");
        result = kVideoNotOpen;
        break;
      }
      if (!m_bNewFrame) {
        if (m_bLinkLost) {
          SLOG(ZQDBG_GRAB, ZQDBG_WARN, "GrabFrame: board disconnected\r\n");
          result = ZQ_ERROR_DISCONNECTED;
          break;
        }
        const uint64_t now = platform::MonotonicMicros();
        if (now >= deadline) {
          result = ZQ_ERROR_TIME_OUT;
          break;
        }
        // m_bWaiting makes the producer set m_newFrameEvent and blocks a second caller while the
        // lock is dropped for the wait.
        m_bWaiting = true;
        lock.unlock();
        // Rounded up to whole ms, so a remainder below 1 ms doesn't become a zero wait.
        const bool signalled = m_newFrameEvent.Wait(static_cast<uint32_t>((deadline - now + 999) / 1000));
        lock.lock();
        if (!m_bVideoOpen.load()) {
          SLOG(ZQDBG_GRAB, ZQDBG_WARN, "GrabFrame: stopped\r\n");
          result = kVideoNotOpen;
          break;
        }
        if (!m_bNewFrame) {
          if (!signalled) {
            SLOG(ZQDBG_GRAB, ZQDBG_ERROR,
                 "ZqDevBase::GrabFrameDirectBase: EVENT_WAIT failed: err code:%d,NewFrameValid: %d\r\n",
                 ZQ_ERROR_TIME_OUT, 0);
            result = ZQ_ERROR_TIME_OUT;
            break;
          }
          // A wake without a frame, such as from a disconnect, loops to recheck the link-lost flag
          // and the deadline.
          continue;
        }
      }
      // m_ready gets the record handed out before, which StreamProc recycles at its next publish.
      std::swap(m_ready, m_out);
      m_bNewFrame = false;
      if (s.skip == 0) m_consumedEvent.Set();
      StampFrameRecord(m_out, platform::MonotonicMicros(), kCommitted);
      taken = *m_out;
      m_newFrameEvent.Reset();
      // While held, each frame taken is counted dropped and the loop waits for another; the frame
      // stays in m_out.
      if (m_bHold) {
        ++m_stats.dropped;
        SLOG(ZQDBG_GRAB, ZQDBG_WARN, "hold event \r\n");
        continue;
      }
      result = ZQ_OK;
      break;
    }
    m_bWaiting = false;
  }
  Release(previous);
  if (result != ZQ_OK) return result;

  if (!taken.data) {
    SLOG(ZQDBG_GRAB, ZQDBG_ERROR, "frame:%llu, no buffer\r\n", static_cast<unsigned long long>(taken.frameId));
    return ZQ_ERROR;
  }
  std::function<void()> hold;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // An outdated frame returns ZQ_ERROR_OUTDATED_FRAME with *out filled so the caller sees its
    // id; its buffers stay in m_out.
    if ((m_dFilterTime > taken.startTime || m_bHold) && m_settings.OutdatedFilter()) {
      ++m_stats.dropped;
      SLOG(ZQDBG_GRAB, ZQDBG_WARN, "frame:%llu is outdated, FrameStartTime:%lf, FrameFilterTime:%lf\r\n",
           static_cast<unsigned long long>(taken.frameId), taken.startTime, m_dFilterTime);
      *out = taken;
      return ZQ_ERROR_OUTDATED_FRAME;
    }
    // A frame too late for the caller is dropped, not delivered: it counts once.
    if (s.drop && taken.stampCount >= 2) {
      const uint64_t now = platform::MonotonicMicros();
      // Counted from the second stamp to now, clamped at 0; e.g. a stamp 50000 us old with
      // frameLatency 30000 is dropped.
      const uint64_t latency = now > taken.stamps[1].timeUs ? now - taken.stamps[1].timeUs : 0;
      if (latency > s.frameLatency) {
        ++m_stats.dropped;
        SLOG(ZQDBG_GRAB, ZQDBG_WARN,
             "frame:%llu is Commit delay,latency:%d, FrameStartTime:%lf, FrameFilterTime:%lf\r\n",
             static_cast<unsigned long long>(taken.frameId), static_cast<int>(latency), taken.startTime,
             m_dFilterTime);
        *out = taken;
        return ZQ_ERROR_OUTDATED_FRAME;
      }
    }
    if (m_bFirstAfterRestart) {
      taken.flags |= FRAME_FLAG_FIRST_AFTER_RESTART;
      m_bFirstAfterRestart = false;
    }
    ++m_stats.delivered;
    ++m_iDeliveredSinceRestart;
    m_deliveryRate.Add(LatestStamp(taken));
    // The hook is copied under the lock and called after it is released, so holdDevice may call
    // stage methods that take m_lock.
    if (m_iFrameLimit > 0 && m_iDeliveredSinceRestart >= m_iFrameLimit) hold = m_hooks.holdDevice;
  }
  if (hold) hold();
  *out = taken;
  return ZQ_OK;
}

int StreamStage::GrabFrameDirect(FrameRecord* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  const uint64_t now = platform::MonotonicMicros();
  StreamSettings s;
  std::function<LinkFrameProgress()> progress;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The first call after Open (m_lastGrabCall 0) records no interval.
    const uint64_t interval = m_lastGrabCall && now > m_lastGrabCall ? now - m_lastGrabCall : 0;
    SLOG(ZQDBG_GRAB, ZQDBG_PROC, "GrabFrame interval: %llu(us)\r\n", static_cast<unsigned long long>(interval));
    if (m_lastGrabCall) {
      m_stats.grabIntervalUs = interval;
      m_stats.grabIntervalMaxUs = std::max(m_stats.grabIntervalMaxUs, interval);
    }
    m_lastGrabCall = now;
    s = m_settings;
    progress = m_hooks.linkProgress;
  }
  // Outdated frames are skipped until the grab time-out has passed.
  const uint64_t deadline = now + static_cast<uint64_t>(s.grabTimeoutMs) * 1000;
  uint32_t timeouts = 0;
  int r;
  for (;;) {
    // Snapshot of link progress before each attempt, compared after a time-out.
    const LinkFrameProgress before = progress ? progress() : LinkFrameProgress{};
    r = GrabFrameDirectBase(out);
    if (r == ZQ_ERROR_OUTDATED_FRAME) {
      SLOG(ZQDBG_GRAB, ZQDBG_WARN, "GrabFrameDirect frame:%llu is outdated FrameFilterTime:%lf\r\n",
           static_cast<unsigned long long>(out->frameId), FilterTime());
      // Retries keep the first deadline; past it the outdated status is returned.
      if (platform::MonotonicMicros() < deadline) continue;
      break;
    }
    if (r == ZQ_ERROR_TIME_OUT) {
      // Every time-out counts toward "GrabContinueCnt", also one during which the board
      // was still sending a frame: the stored time-out is what bounds a grab. Such a
      // time-out is told apart in the statistics and the log, for whoever sets the
      // time-out for a slow board.
      const LinkFrameProgress after = progress ? progress() : LinkFrameProgress{};
      // Sending means the byte count moved while the count of ended frames didn't.
      const bool sending = progress && after.bytes != before.bytes && after.ended == before.ended;
      ++timeouts;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_stats.timeouts;
        if (sending) ++m_stats.timeoutsWhileSending;
      }
      SLOG(ZQDBG_GRAB, ZQDBG_WARN, "timeout continue!\r\n");
      if (sending)
        SLOG(ZQDBG_GRAB, ZQDBG_WARN, "GrabFrameDirect: the board was still sending a frame (%llu bytes came)\r\n",
             static_cast<unsigned long long>(after.bytes - before.bytes));
      // Only the low 8 bits count: with grabContinue and grabContinueCnt 3, time-outs 1 to 3 retry
      // and the fourth returns, so at most four attempts, each waiting a full grabTimeoutMs.
      if (s.grabContinue && timeouts <= (s.grabContinueCnt & 0xFF)) continue;
      break;
    }
    // Another caller is waiting already: this one fails.
    if (r == 2) r = ZQ_ERROR;
    break;
  }
  if (r != ZQ_OK) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Counted once per call, whatever the failure.
    ++m_stats.failedGrabs;
  }
  return r;
}

int StreamStage::ReleaseFrame(FrameRecord* frame) {
  if (!frame) return ZQ_ERROR_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(m_ringLock);
    // Without a ring it returns before touching the slots.
    if (!m_ring) return kVideoNotOpen;
  }
  // Only buffers a slot still holds are given back, and the slot lets go of them: a
  // frame the stage recycled already, or one released before, is not released again.
  // A recycled frame's buffers may hold a newer frame by now, so the slot must hold
  // the caller's frame itself (its id), not only one of its buffers.
  Held held[2];
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (FrameRecord* slot : {m_ready, m_out}) {
      const bool same = slot->frameId == frame->frameId &&
                        ((frame->data && slot->data == frame->data) ||
                         (frame->linkBuffer && slot->linkBuffer == frame->linkBuffer));
      if (same) {
        held[n++] = TakeBuffers(slot);
        ClearFrameRecord(slot);
        // Releasing the published but untaken frame withdraws it, so no grab hands out its emptied
        // record.
        if (slot == m_ready) m_bNewFrame = false;
      }
    }
  }
  for (int k = 0; k < n; ++k) Release(held[k]);
  // The caller's pointers are nulled and ZQ_OK returned whether or not a slot matched.
  frame->data = nullptr;
  frame->linkBuffer = nullptr;
  return ZQ_OK;
}

int StreamStage::GetStreamFrame(int* out) {
  // Writes 1 to *out when an untaken frame with data is waiting, else 0.
  if (!out) return ZQ_ERROR_PARAMETER;
  Held dropped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A waiting frame the outdated filter would reject is dropped here, so polling callers never
    // see it.
    const bool stale = (m_dFilterTime > m_ready->startTime || m_bHold) && m_settings.OutdatedFilter();
    if (m_bNewFrame && stale && m_ready->data) {
      // m_ready then holds the record last handed out, marked not new.
      std::swap(m_ready, m_out);
      m_bNewFrame = false;
      dropped = TakeBuffers(m_out);
      ClearFrameRecord(m_out);
      if (m_settings.skip == 0) m_consumedEvent.Set();
      ++m_stats.dropped;
      *out = 0;
    } else {
      *out = (m_bNewFrame && m_ready->data) ? 1 : 0;
    }
  }
  Release(dropped);
  return ZQ_OK;
}

// Frees every record's hold buffer, then with a non-zero mode gives each one size bytes (at least
// 1); the first failed allocation returns ZQ_ERROR_NO_MEMORY, leaving later records without one.
int StreamStage::SetFrameHold(uint32_t mode, uint32_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_uFrameHoldMode = mode;
  m_uFrameHoldSize = size;
  for (FrameRecord& r : m_records) {
    delete[] r.holdBuffer;
    r.holdBuffer = nullptr;
  }
  if (mode) {
    for (FrameRecord& r : m_records) {
      r.holdBuffer = new (std::nothrow) uint8_t[size ? size : 1];
      if (!r.holdBuffer) return ZQ_ERROR_NO_MEMORY;
    }
  }
  return ZQ_OK;
}

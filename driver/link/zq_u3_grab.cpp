// CZqU3Device grab side: grab control and the grab thread that keeps eight reads of the
// stream pipe queued, decodes every completed read as one block and assembles leader,
// payload and trailer into a buffer of the "ZqUSB" ring.
//
// Every queued read is cancelled and its completion awaited before the thread
// resubmits them on a restart and before it ends, so no buffer is reused while the
// USB layer still owns it.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_block.h"
#include "driver/link/u3v_transfer_plan.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zq_u3_grab.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/crash.h"

#define GLOG(level, ...) ZQ_LOG(ZQDBG_GRAB, level, m_szLogName, __VA_ARGS__)

namespace {

// USBD status words that the log reports for each error class.
uint32_t UsbdStatusOf(usb::Error e) {
  switch (e) {
    case usb::Error::kHalted: return 0xC0000030;       // endpoint halted
    case usb::Error::kGeneralFailure: return 0xC0000011;  // transaction error
    case usb::Error::kOverflow: return 0xC000000C;     // babble
    case usb::Error::kCancelled: return 0xC0010000;
    case usb::Error::kDisconnected: return 0xC0007000;
    default: return 0xFFFFFFFF;
  }
}

}  // namespace

struct CZqU3Device::GrabState {
  // The layout as the device object sets it (under the grab-state lock), and the grab
  // thread's own copy, taken at each leader, with the decoder state.
  CZqU3Stream layout;
  CZqU3Stream stream;
  unsigned ringSize = 0;
  std::atomic<uint32_t> expectedFrameBytes{0};
  std::atomic<uint32_t> payloadCompleteMark{0};
  std::atomic<bool> configured{false};
  std::atomic<uint32_t> waitTimeout{platform::kInfinite};

  std::thread thread;
  std::atomic<int> stopState{2};  // 0 running, 1 stop requested, 2 thread ended
  std::atomic<int> status{ZQ_ERROR_GRAB_CLOSED};
  platform::Event frameEvent{false, false};
  platform::Event startedEvent{false, false};
  platform::Event cancelEvent{false, false};

  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<usb::Request> requests[kGrabRequestCount];
  usb::Error submitError[kGrabRequestCount] = {};
  // What each queued read was sized for, in the order of the plan.
  U3VTransferPlan plan;
  U3VTransferPlan::Role role[kGrabRequestCount] = {};
  // What the thread waits on for each request: its completion or the cancel event
  // (built once, so that waiting allocates nothing).
  std::vector<platform::Event*> waitSets[kGrabRequestCount];

  // Assembly (grab thread only).
  uint8_t* cur = nullptr;
  int curCapacity = 0;
  uint32_t writePos = 0;
  uint32_t received = 0;
  uint32_t packets = 0;
  int curVc = 0;
  int window = 0;
  int consecutiveFailures = 0;
  // A good leader was seen and its frame is not committed yet; its block id. The block
  // id of the last frame given up, so that its trailer, should it still come, does not
  // count it again.
  bool frameOpen = false;
  uint64_t openBlockId = 0;
  bool abandonedSeen = false;
  uint64_t abandonedBlockId = 0;
  // Frames received and not committed (FramesAbandoned); written by the grab thread.
  std::atomic<uint64_t> abandoned{0};
  // Bytes of frames in progress received so far and frames committed, since the link
  // was made (never cleared: only their changes are read).
  std::atomic<uint64_t> frameBytes{0};
  std::atomic<uint64_t> committedTotal{0};

  // Guarded by the link's grab-state lock.
  bool holdRequested = false;
  bool hold = false;
  // A restart cleared the counters; the grab thread has not yet seen a leader since.
  // The frame being assembled then started before the clearing: it is not counted,
  // and the next leader starts the block-id count anew.
  bool recount = false;

  // Times in microseconds.
  uint64_t tLeader = 0, tPayload = 0, tTrailer = 0;
  uint64_t leaderToTrailer = 0, leaderToPayload = 0, commitToNext = 0;
  std::atomic<uint64_t> tLastCommit{0};
  std::atomic<uint64_t> lastWait{0};
  // "Wait Frame OK": commit to consumer wake-up.
  std::mutex diagLock;
  uint64_t waitMin = 0, waitMax = 0, waitMean = 0;
  bool waitSeen = false;
};

CZqU3Device::GrabState* CZqU3Device::CreateGrabState() { return new GrabState(); }
void CZqU3Device::DestroyGrabState(GrabState* state) { delete state; }

void CZqU3Device::SetStreamGeometry(uint16_t width, uint16_t height, uint8_t imageType, uint8_t lineAlign) {
  std::lock_guard<std::mutex> lock(m_grabLock);
  m_grab->layout.SetGeometry(width, height, imageType, lineAlign);
}

int CZqU3Device::SetTestWindowBlocks(uint32_t count, const U3VTestWindow* windows) {
  std::lock_guard<std::mutex> lock(m_grabLock);
  return m_grab->layout.SetTestWindowBlocks(count, windows);
}

void CZqU3Device::SetTestWindowMode(bool on) {
  std::lock_guard<std::mutex> lock(m_grabLock);
  m_grab->layout.m_bTestWindowMode = on;
}

int CZqU3Device::SetVirtualChannels(uint8_t count, const U3VVirtualChannel* channels) {
  if (count == 0 || count > CZqU3Stream::kMaxVirtualChannels || (count > 1 && !channels)) return ZQ_ERROR_PARAMETER;
  std::lock_guard<std::mutex> lock(m_grabLock);
  CZqU3Stream& l = m_grab->layout;
  l.m_byVcNum = count;
  for (int k = 0; k < CZqU3Stream::kMaxVirtualChannels; ++k) {
    U3VVirtualChannel& ch = l.m_Vc[k];
    ch = U3VVirtualChannel{};
    if (channels && k < count) {
      ch.type = channels[k].type;
      ch.width = channels[k].width;
      ch.height = channels[k].height;
    }
  }
  return ZQ_OK;
}

CZqU3Stream CZqU3Device::StreamLayout() {
  std::lock_guard<std::mutex> lock(m_grabLock);
  CZqU3Stream copy;
  copy.CopyLayout(m_grab->layout);
  return copy;
}

std::shared_ptr<CZQFrameBuffer> CZqU3Device::GrabFrameBuffer() {
  std::lock_guard<std::mutex> lock(m_grabLock);
  return m_pFrameBuffer;
}

size_t CZqU3Device::RetiredRingCount() {
  std::lock_guard<std::mutex> lock(m_grabLock);
  return m_retiredRings.size();
}

void CZqU3Device::SetExpectedFrameBytes(uint32_t bytes) {
  m_grab->expectedFrameBytes = bytes;
  m_grab->payloadCompleteMark = bytes;
  m_grab->configured = true;
}

void CZqU3Device::SetGrabWaitTimeout(uint32_t ms) { m_grab->waitTimeout = ms; }
int CZqU3Device::GrabStatus() const { return m_grab->status.load(); }
uint64_t CZqU3Device::FramesAbandoned() const { return m_grab->abandoned.load(); }

void CZqU3Device::FrameProgress(uint64_t* bytes, uint64_t* ended) const {
  // The ends are read first: bytes that belong to a frame ending meanwhile then come
  // with a changed count of ends at the next reading.
  const uint64_t e = m_grab->committedTotal.load() + m_grab->abandoned.load();
  if (bytes) *bytes = m_grab->frameBytes.load();
  if (ended) *ended = e;
}
bool CZqU3Device::GrabThreadExists() const { return m_grab->thread.joinable(); }

LinkStatistics CZqU3Device::GrabStatistics() {
  LinkStatistics s;
  std::shared_ptr<CZQFrameBuffer> ring;
  {
    std::lock_guard<std::mutex> lock(m_grabLock);
    s = m_stats;
    ring = m_pFrameBuffer;
  }
  s.frameRate = ring ? static_cast<float>(ring->GetFrameRate()) : 0.0f;
  return s;
}

int CZqU3Device::U3VStreamConfig() {
  const uint32_t expected = m_grab->expectedFrameBytes.load();
  uint32_t value = 0;
  int ret = U3VReadReg(u3v::kRegSiRequiredLeader, &value);
  // The grab thread sizes its reads from the same values (U3VTransferPlan).
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiMaxLeader, U3VTransferPlan::kMaxLeaderSize);
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiPayloadSize, U3VTransferPlan::kPayloadTransferSize);
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiPayloadCount, U3VTransferPlan::PayloadCount(expected));
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiFinal1, U3VTransferPlan::Final1Size(expected));
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiFinal2, U3VTransferPlan::Final2Size(expected));
  if (ret == ZQ_OK) ret = U3VReadReg(u3v::kRegSiRequiredTrailer, &value);
  if (ret == ZQ_OK) ret = U3VWriteReg(u3v::kRegSiMaxTrailer, U3VTransferPlan::kMaxTrailerSize);
  return ret;
}

int CZqU3Device::GrabOpen(unsigned size, bool latest, unsigned frames, uint32_t startWaitMs) {
  GrabState& g = *m_grab;
  GLOG(ZQDBG_PROC, "CZqU3Device::GrabOpen: buffer size:%d\r\n", static_cast<int>(size));
  if (g.thread.joinable()) {
    GLOG(ZQDBG_ERROR, "CZqU3Device::GrabOpen: failed, grab is opened\r\n");
    return ZQ_ERROR_GRAB_OPENED;
  }
  const uint32_t expected = g.expectedFrameBytes.load();
  if (size == 0 || expected == 0 || expected > size) return ZQ_ERROR_PARAMETER;
  size = std::max<unsigned>(size, kGrabRequestSize);

  if (g.ringSize < size) {
    {
      // Frames a consumer still holds keep their ring alive until they come back.
      std::lock_guard<std::mutex> lock(m_grabLock);
      if (m_pFrameBuffer && m_pFrameBuffer->TakenCount() > 0) m_retiredRings.push_back(m_pFrameBuffer);
      m_pFrameBuffer.reset();
      g.ringSize = 0;
    }
    if (latest) {
      frames = 4;
    } else {
      const unsigned limit = std::min<unsigned>(0x4000000u / size + 4, 64);
      frames = std::max<unsigned>(std::min(frames, limit), 4);
    }
    GLOG(ZQDBG_INFO, "CZqU3Device::GrabOpen: BufferSize:%u, BufferFrames:%u\r\n", size, frames);
    std::shared_ptr<CZQFrameBuffer> ring(new (std::nothrow) CZQFrameBuffer(size, static_cast<int>(frames), 0, "ZqUSB"));
    if (!ring || !ring->IsConstructed()) {
      GLOG(ZQDBG_ERROR, "CZqU3Device::GrabOpen: failed, No enough memory\r\n");
      return ZQ_ERROR_NO_MEMORY;
    }
    ring->SetNewestFirst(latest);
    std::lock_guard<std::mutex> lock(m_grabLock);
    m_pFrameBuffer = std::move(ring);
    g.ringSize = size;
  }
  const std::shared_ptr<CZQFrameBuffer> ring = GrabFrameBuffer();

  if (!g.data) {
    constexpr size_t kReadBytes = U3VTransferPlan::MaxReadSize();
    g.data.reset(new (std::nothrow) uint8_t[kReadBytes * kGrabRequestCount]);
    if (!g.data) {
      GLOG(ZQDBG_ERROR, "CZqU3Device::GrabOpen: failed, No enough memory\r\n");
      return ZQ_ERROR_NO_MEMORY;
    }
    for (int k = 0; k < kGrabRequestCount; ++k) {
      g.requests[k] = std::make_unique<usb::Request>(g.data.get() + k * kReadBytes, kReadBytes);
      g.waitSets[k] = {&g.requests[k]->Done(), &g.cancelEvent};
    }
  }

  ring->Reset();
  g.writePos = 0;
  g.received = 0;
  g.frameOpen = false;
  g.abandonedSeen = false;
  g.abandoned = 0;
  g.curVc = 0;
  g.window = 0;
  g.frameEvent.Reset();
  g.startedEvent.Reset();
  g.cancelEvent.Reset();
  g.stream.ResetDecoder();
  {
    std::lock_guard<std::mutex> lock(m_grabLock);
    m_stats.framesCommitted = 0;
    m_stats.framesLost = 0;
    m_stats.frameErrors = 0;
    m_stats.readTimeouts = 0;
    g.recount = false;
    g.tLeader = g.tPayload = g.tTrailer = 0;
    g.leaderToTrailer = g.leaderToPayload = g.commitToNext = 0;
    g.tLastCommit = 0;
    g.lastWait = 0;
  }
  {
    std::lock_guard<std::mutex> lock(g.diagLock);
    g.waitMin = g.waitMax = g.waitMean = 0;
    g.waitSeen = false;
  }

  const int ret = U3VStreamConfig();
  if (ret != ZQ_OK) {
    GLOG(ZQDBG_PROC, "CZqU3Device::GrabOpen: U3VStreamConfig failed:%d\r\n", ret);
    return ret;
  }

  g.status = ZQ_ERROR_GRAB_CLOSED;
  g.stopState = 0;
  try {
    g.thread = std::thread([this] {
      GrabState& gs = *m_grab;
      if (!m_device || !gs.configured.load() || !m_bLinkEnabled.load()) {
        std::lock_guard<std::mutex> lock(m_grabLock);
        gs.status = ZQ_ERROR_NOT_SUPPORTED;
        gs.stopState = 2;
        gs.startedEvent.Set();  // GrabOpen learns at once
        return;
      }
      U3VGrabProc();
    });
  } catch (const std::system_error& e) {
    g.stopState = 2;
    GLOG(ZQDBG_ERROR, "CZqU3Device::GrabOpen: failed(_beginthreadex), LastError:%d\r\n", e.code().value());
    return ZQ_ERROR;
  }

  const uint64_t deadline = platform::MonotonicMicros() + 1000ull * startWaitMs;
  g.startedEvent.Wait(std::min<uint32_t>(startWaitMs, 1000));
  int st = g.status.load();
  if (st == ZQ_OK || st == -1600 || st == ZQ_ERROR_NO_MEMORY) return st;
  while (platform::MonotonicMicros() < deadline) {
    st = g.status.load();
    if (st == ZQ_OK || g.stopState.load() == 2) break;
    platform::SleepMs(100);
  }
  st = g.status.load();
  if (st != ZQ_OK && g.stopState.load() != 2)
    GLOG(ZQDBG_ERROR, "CZqU3Device::GrabOpen: the grab thread did not start within %u ms\r\n", startWaitMs);
  return st;
}

int CZqU3Device::GrabClose() {
  GrabState& g = *m_grab;
  GLOG(ZQDBG_PROC, "CZqU3Device::GrabClose\r\n");
  if (!g.thread.joinable()) {
    GLOG(ZQDBG_WARN, "CZqU3Device::GrabClose: failed, grab is closed\r\n");
    return ZQ_ERROR_GRAB_CLOSED;
  }
  {
    std::lock_guard<std::mutex> lock(m_grabLock);
    if (m_pFrameBuffer) m_pFrameBuffer->FreeEvent().Set();
    if (g.stopState.load() == 0) g.stopState = 1;
  }
  g.cancelEvent.Set();
  g.frameEvent.Set();
  g.thread.join();
  g.stopState = 2;
  return ZQ_OK;
}

void CZqU3Device::GrabShutdown(bool destroying) {
  if (m_grab && m_grab->thread.joinable()) GrabClose();
  if (destroying) {
    std::lock_guard<std::mutex> lock(m_grabLock);
    m_pFrameBuffer.reset();
    m_retiredRings.clear();
    if (m_grab) m_grab->ringSize = 0;
  }
}

int CZqU3Device::GrabStart() {
  GLOG(ZQDBG_PROC, "%s\r\n", "CZqU3Device::GrabStart");
  if (!m_device || !m_bLinkEnabled.load()) return ZQ_ERROR_NOT_SUPPORTED;
  int ret = U3VWriteReg(u3v::kRegSiControl, 1);
  if (ret != ZQ_OK) {
    GLOG(ZQDBG_PROC, "CZqU3Device::GrabStart: U3VStreamIntfStart failed:%d\r\n", ret);
    return ret;
  }
  GLOG(ZQDBG_PROC, "CZqU3Device::GrabStart: U3VStreamIntfStart\r\n");
  ret = U3VWriteReg(u3v::kRegAcquisitionStart, 1);
  if (ret != ZQ_OK) GLOG(ZQDBG_ERROR, "%s fail, ret:%d\r\n", "CZqU3Device::GrabStart", ret);
  return ret;
}

int CZqU3Device::GrabStop() {
  if (!m_device || !m_bLinkEnabled.load()) return ZQ_ERROR_NOT_SUPPORTED;
  int ret = U3VWriteReg(u3v::kRegSiControl, 0);
  if (ret != ZQ_OK) return ret;
  GLOG(ZQDBG_PROC, "%s-U3VStreamIntfStop\r\n", "CZqU3Device::GrabStop");
  ret = U3VWriteReg(u3v::kRegAcquisitionStart, 0);
  if (ret != ZQ_OK) GLOG(ZQDBG_ERROR, "%s fail, ret:%d\r\n", "CZqU3Device::GrabStop", ret);
  GLOG(ZQDBG_PROC, "%s-U3VAcquisitionStop\r\n", "CZqU3Device::GrabStop");
  return ret;
}

int CZqU3Device::GrabHold() {
  {
    std::lock_guard<std::mutex> lock(m_grabLock);
    m_grab->holdRequested = true;
  }
  return U3VWriteReg(u3v::kRegGrabHold, 1);
}

namespace {
uint32_t TruncatedRegisterValue(double value) {
  if (std::isnan(value)) return 0;
  const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
  return static_cast<uint32_t>(static_cast<int32_t>(clamped));
}
}  // namespace

void CZqU3Device::GrabResetForRestart() {
  {
    std::lock_guard<std::mutex> lock(m_grabLock);
    m_stats.framesCommitted = 0;
    m_stats.framesLost = 0;
    m_stats.frameErrors = 0;
    m_grab->recount = true;  // the grab thread starts its count at the next leader
    m_grab->holdRequested = false;
    m_grab->hold = false;
  }
  if (const std::shared_ptr<CZQFrameBuffer> ring = GrabFrameBuffer()) {
    if (ring->DiscardNewest()) GLOG(ZQDBG_WARN, "framebuffer drop newest\r\n");
  }
}

int CZqU3Device::GrabRestart(double value, int /*limit*/) {
  GrabResetForRestart();
  return U3VWriteReg(u3v::kRegGrabRestart, TruncatedRegisterValue(value));
}

int CZqU3Device::GrabRestartWithSkip(int skip, int /*limit*/) {
  GrabResetForRestart();
  return U3VWriteReg(u3v::kRegGrabRestartSkip, static_cast<uint32_t>(skip));
}

int CZqU3Device::ReleaseFrame(uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(m_grabLock);
  if (!m_pFrameBuffer && m_retiredRings.empty()) return ZQ_ERROR_NO_LINK;
  if (m_pFrameBuffer && m_pFrameBuffer->FindEntry(buffer)) return m_pFrameBuffer->ReturnFrame(buffer);
  for (auto it = m_retiredRings.begin(); it != m_retiredRings.end(); ++it) {
    if (!(*it)->FindEntry(buffer)) continue;
    const int ret = (*it)->ReturnFrame(buffer);
    if ((*it)->TakenCount() == 0) m_retiredRings.erase(it);  // its last frame came back
    return ret;
  }
  return ZQ_ERROR_PARAMETER;
}

int CZqU3Device::GrabFrame(uint8_t** buffer, int* size, uint64_t* timestamp, uint64_t* id, unsigned timeoutMs) {
  GrabState& g = *m_grab;
  GLOG(ZQDBG_PROC, "CZqU3Device::GrabFrame: timeout set:%d\r\n", static_cast<int>(timeoutMs));
  const std::shared_ptr<CZQFrameBuffer> ring = GrabFrameBuffer();
  if (!ring) return ZQ_ERROR_NO_LINK;
  const uint64_t start = platform::MonotonicMicros();
  int attempt = 1;
  while (g.stopState.load() == 0) {
    uint8_t* b = nullptr;
    int sz = 0;
    uint64_t ts = 0, fid = 0;
    ring->TakeFrame(&b, &sz, &ts, &fid);
    if (b) {
      if (buffer) *buffer = b;
      if (size) *size = sz;
      if (timestamp) *timestamp = ts;
      if (id) *id = fid;
      GLOG(ZQDBG_PROC, "CZqU3Device::GrabFrame: got a frame, %d bytes\r\n", sz);
      g.lastWait = platform::MonotonicMicros() - start;
      return ZQ_OK;
    }
    if (attempt >= 3) {
      GLOG(ZQDBG_ERROR, "%s: grab is timeout(t:%d)\r\n", "CZqU3Device::GrabFrame", static_cast<int>(timeoutMs));
      return ZQ_ERROR_TIME_OUT;
    }
    if (!g.frameEvent.Wait(timeoutMs)) {
      GLOG(ZQDBG_ERROR, "%s: grab is timeout(t:%d)\r\n", "CZqU3Device::GrabFrame", static_cast<int>(timeoutMs));
      return ZQ_ERROR_TIME_OUT;
    }
    const uint64_t commit = g.tLastCommit.load();
    if (commit) {
      const uint64_t now = platform::MonotonicMicros();
      const uint64_t d = now > commit ? now - commit : 0;
      std::lock_guard<std::mutex> lock(g.diagLock);
      if (!g.waitSeen || d < g.waitMin) g.waitMin = d;
      if (d > g.waitMax) g.waitMax = d;
      g.waitMean = g.waitSeen ? (g.waitMean + d) / 2 : d;
      g.waitSeen = true;
    }
    if (!IsConnected()) return ZQ_ERROR_DISCONNECTED;
    ++attempt;
  }
  GLOG(ZQDBG_ERROR, "%s: grab is stopped\r\n", "CZqU3Device::GrabFrame");
  // A thread that ended because the board went away reports that.
  return IsConnected() ? ZQ_ERROR_GRAB_STOPPED : ZQ_ERROR_DISCONNECTED;
}

// ---------------------------------------------------------------------------------
// The grab thread

void CZqU3Device::U3VGrabProc() {
  const platform::CrashAltStack altStack;  // a stack overflow here still gets its report
  GrabState& g = *m_grab;
  GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc\r\n");

  // Only this thread's scheduling is raised, and only when the system permits it.
  {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) != 0)
      GLOG(ZQDBG_WARN, "current process priority is not realtime, requires administrator privileges\r\n");
  }

  auto endThread = [&](bool error) {
    {
      std::lock_guard<std::mutex> lock(m_grabLock);
      g.stopState = 2;
      m_stats.grabRunning = 0;
    }
    if (error) {
      GLOG(ZQDBG_PROC | ZQDBG_INFO, "GrabThread will be exit because of error!\r\n");
    } else {
      GLOG(ZQDBG_PROC | ZQDBG_INFO, "GrabThread will be exit!\r\n");
    }
    // Consumers waiting for a frame learn at once that none will come.
    g.frameEvent.Set();
  };

  g.status = ZQ_OK;
  // The ring cannot be rebuilt while this thread runs (GrabOpen refuses), but the
  // pointer is only read under the grab-state lock.
  const std::shared_ptr<CZQFrameBuffer> ring = GrabFrameBuffer();
  ring->Reset();
  int capacity = 0;
  uint8_t* buffer = ring->GetFreeBuffer(&capacity);
  if (!buffer) {
    ring->FreeEvent().Wait();
    buffer = ring->GetFreeBuffer(&capacity);
  }
  if (!buffer) {
    ZQ_LOG(ZQDBG_LINK, ZQDBG_ERROR, m_szLogName, "can not get unused buffer\r\n");
    g.status = ZQ_ERROR_NO_MEMORY;
    endThread(true);
    return;
  }
  g.cur = buffer;
  g.curCapacity = capacity;
  g.writePos = g.received = g.packets = 0;
  g.curVc = 0;
  g.window = 0;
  g.consecutiveFailures = 0;

  const uint8_t ep = m_epStreamIn;
  usb::Device* dev = m_device.get();

  // Queues read k, sized for the next step of the board's transfers.
  auto submit = [&](int k) {
    const U3VTransferPlan::Read next = g.plan.Next(g.expectedFrameBytes.load());
    g.role[k] = next.role;
    g.requests[k]->SetSize(next.size);
    g.submitError[k] = dev->SubmitRead(ep, g.requests[k].get());
  };
  // Cancels every read still queued and waits for its completion.
  auto cancelAndAwait = [&] {
    for (int k = 0; k < kGrabRequestCount; ++k) {
      usb::Request* r = g.requests[k].get();
      if (g.submitError[k] == usb::Error::kOk && r->Pending()) dev->Cancel(r);
    }
    for (int k = 0; k < kGrabRequestCount; ++k)
      if (g.submitError[k] == usb::Error::kOk) g.requests[k]->Done().Wait();
  };
  auto submitAll = [&] {
    g.plan.StartAtLeader();
    for (int k = 0; k < kGrabRequestCount; ++k) submit(k);
    {
      std::lock_guard<std::mutex> lock(m_grabLock);
      m_stats.grabRunning = 1;
    }
    g.startedEvent.Set();
  };
  // Forgets the frame being assembled; one that had its leader is counted.
  auto abandonFrame = [&] {
    if (g.frameOpen) {
      ++g.abandoned;
      g.abandonedSeen = true;
      g.abandonedBlockId = g.openBlockId;
    }
    g.frameOpen = false;
    g.received = 0;
    g.writePos = 0;
    g.curVc = 0;
    g.window = 0;
    g.packets = 0;
  };
  // A restart: every read is taken back from the USB layer before it is queued anew;
  // the frame being assembled lost data with the failed read, so it is abandoned.
  auto restart = [&] {
    cancelAndAwait();
    dev->ResetPipe(ep);
    g.stream.ResetDecoder();
    abandonFrame();
    submitAll();
  };

  // Acts on one completed read; false when the thread must end. `decoded` (optional)
  // receives the decoder's result.
  auto onBlock = [&](const uint8_t* block, uint32_t n, int* decoded = nullptr) -> bool {
    int result;
    {
      std::lock_guard<std::mutex> lock(m_grabLock);
      // After a restart cleared the counters the next leader may carry any block id.
      const uint32_t committed = g.recount ? 0 : m_stats.framesCommitted;
      result = g.stream.U3VBlockDecode(n, block, committed, m_stats.framesLost, m_stats.frameErrors);
      if (g.recount && result == U3V_LEADER_OK) {
        // What went wrong since the clearing belonged to the frame from before it.
        g.recount = false;
        m_stats.framesCommitted = 0;
        m_stats.frameErrors = 0;
      }
    }
    if (decoded) *decoded = result;
    switch (result) {
      case U3V_LEADER_OK: {
        abandonFrame();  // a frame still open lost its trailer
        g.frameOpen = true;
        g.frameBytes += n;
        g.openBlockId = platform::GetLe64(block + 8);
        {
          // This frame is placed with the layout as it stands at its leader.
          std::lock_guard<std::mutex> lock(m_grabLock);
          g.stream.CopyLayout(g.layout);
        }
        if (g.stream.m_byVcNum > 1) {
          g.stream.StartVcFrame();
          for (int vc = 0; vc < g.stream.m_byVcNum && vc < CZqU3Stream::kMaxVirtualChannels; ++vc)
            GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc:frame[%u] size:%u\r\n", static_cast<unsigned>(vc),
                 g.stream.m_Vc[vc].expected);
        }
        g.tLeader = platform::MonotonicMicros();
        GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc: U3V_LEADER_OK, frame size:%d, cur:%d\r\n",
             static_cast<int>(g.expectedFrameBytes.load()), static_cast<int>(g.received));
        return true;
      }
      case U3V_TRAILER_OK: {
        g.status = ZQ_OK;
        g.tTrailer = platform::MonotonicMicros();
        const uint32_t expected = g.expectedFrameBytes.load();
        {
          std::lock_guard<std::mutex> lock(m_grabLock);
          if (g.received != expected) {
            if (g.stream.m_byVcNum <= 1) {
              GLOG(ZQDBG_WARN | ZQDBG_ERROR, "CZqU3Device::U3VGrabProc: Frame size changed, frame size:%d, cur:%d\r\n",
                   static_cast<int>(expected), static_cast<int>(g.received));
              ++m_stats.frameErrors;
              g.writePos = g.received;
            } else {
              g.writePos = expected;
            }
          }
          if (!g.recount) ++m_stats.framesCommitted;  // not a frame begun before a restart's clearing
          if (g.stream.m_bTestWindowMode && g.writePos == 0) g.writePos = g.received;
        }
        // Never more than the buffer holds.
        const uint32_t size = std::min<uint32_t>(g.writePos, static_cast<uint32_t>(std::max(g.curCapacity, 0)));
        ring->PutFrame(g.cur, static_cast<int>(size), g.tLeader);
        g.frameOpen = false;
        ++g.committedTotal;
        const uint64_t committed = platform::MonotonicMicros();
        g.tLastCommit = committed;
        g.frameEvent.Set();
        uint8_t* next = nullptr;
        int cap = 0;
        while (g.stopState.load() == 0) {
          next = ring->GetFreeBuffer(&cap);
          if (next) break;
          ring->FreeEvent().Wait(100);
        }
        g.commitToNext = platform::MonotonicMicros() - committed;
        g.leaderToTrailer = g.tTrailer - g.tLeader;
        g.leaderToPayload = g.tPayload >= g.tLeader ? g.tPayload - g.tLeader : 0;
        bool hold;
        {
          std::lock_guard<std::mutex> lock(m_grabLock);
          hold = g.hold;
        }
        GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc: U3V_TRAILER_OK, frame size:%d, cur:%d,hold:%d,uPktPerFrame%d\r\n",
             static_cast<int>(expected), static_cast<int>(g.received), hold ? 1 : 0, static_cast<int>(g.packets));
        abandonFrame();
        if (!next) {
          g.cur = nullptr;
          GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc: grab will exit because of null buffer pointer\r\n");
          g.status = ZQ_ERROR_NO_MEMORY;
          return false;
        }
        g.cur = next;
        g.curCapacity = cap;
        return true;
      }
      case U3V_PAYLOAD: {
        if (n == 0) return true;
        if (static_cast<uint64_t>(g.received) + n > g.ringSize) {
          {
            std::lock_guard<std::mutex> lock(m_grabLock);
            ++m_stats.frameErrors;
          }
          g.status = ZQ_ERROR_GRAB_OVERFLOW;
          GLOG(ZQDBG_WARN,
               "CZqU3Device::U3VGrabProc: Data size overflow, recv size:%d, buffer size:%d, block size expect:%d, "
               "last block size:%d\r\n",
               static_cast<int>(g.received), static_cast<int>(g.ringSize),
               static_cast<int>(g.expectedFrameBytes.load()), static_cast<int>(n));
          return true;
        }
        CZqU3Stream& s = g.stream;
        if (s.m_bTestWindowMode) {
          g.writePos = s.TestWindowFillRoiBlock(g.window, g.cur, static_cast<uint32_t>(g.curCapacity), g.writePos,
                                                g.received, block, n);
        } else if (s.m_byVcNum > 1) {
          const int vcCount = std::min<int>(s.m_byVcNum, CZqU3Stream::kMaxVirtualChannels);
          const uint8_t* p = block;
          uint32_t left = n;
          while (left > 0) {
            U3VVirtualChannel& ch = s.m_Vc[g.curVc];
            const bool last = g.curVc >= vcCount - 1;
            uint32_t take = left;
            if (!last && ch.expected < left) {
              take = ch.expected;
              GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc: warn vc:%u send:%u %u left:%u\r\n",
                   static_cast<unsigned>(g.curVc), ch.received, left, ch.expected);
            }
            const uint32_t region = s.VcRegionOffset(g.curVc);
            if (take > 0)
              g.writePos = region + s.CopyPayloadVc(ch.type, ch.width, ch.height, g.cur + region, ch.received, p, take);
            ch.received += take;
            ch.expected -= std::min(ch.expected, take);
            GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc: vc:%u send:%u %u left:%u\r\n", static_cast<unsigned>(g.curVc),
                 ch.received, take, ch.expected);
            p += take;
            left -= take;
            if (!last && ch.expected == 0) {
              ++g.curVc;
              GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc: curVc:%u VcNum:%u\r\n", static_cast<unsigned>(g.curVc),
                   static_cast<unsigned>(vcCount));
            }
          }
        } else {
          g.writePos = s.CopyPayloadSingle(g.cur, g.received, block, n);
        }
        g.received += n;
        ++g.packets;
        if (g.frameOpen) g.frameBytes += n;
        if (g.received == g.payloadCompleteMark.load()) g.tPayload = platform::MonotonicMicros();
        return true;
      }
      default:  // corrupted leader or trailer, or payload outside a frame
        if (!g.frameOpen && n >= u3v::kTrailerSize && platform::GetLe32(block) == u3v::kTrailerMagic) {
          // The trailer of a frame whose leader was bad or lost: that frame is counted
          // here, unless it was counted when it was given up.
          const uint64_t id = platform::GetLe64(block + 8);
          if (!g.abandonedSeen || id != g.abandonedBlockId) ++g.abandoned;
        }
        abandonFrame();
        g.status = ZQ_ERROR_GRAB_CORRUPTED;
        return true;
    }
  };

  // The board is not where the reads queued after read i expect it (a leader in a read
  // meant for something else, a zero-length packet where data was due, data where a
  // zero-length packet was due): take those reads back, newest first so that what they
  // received stays in order, place what they received, and queue reads from the
  // board's true position. A read that came back with less than it asked for ended
  // where a board transfer ended, which tells the position; otherwise the bytes
  // received since the leader do. False when the thread must end.
  auto resync = [&](int i, int decodedAtI) -> bool {
    GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc: reads out of step with the board, requeued\r\n");
    for (int k = kGrabRequestCount - 1; k >= 1; --k) {
      const int idx = (i + k) % kGrabRequestCount;
      if (g.submitError[idx] == usb::Error::kOk && g.requests[idx]->Pending()) dev->Cancel(g.requests[idx].get());
    }
    bool failed = false;
    int lastDecoded = decodedAtI;
    bool lastEnded = g.requests[i]->Transferred() < g.requests[i]->Size();
    for (int k = 1; k < kGrabRequestCount; ++k) {
      const int idx = (i + k) % kGrabRequestCount;
      usb::Request& q = *g.requests[idx];
      if (g.submitError[idx] != usb::Error::kOk) continue;
      q.Done().Wait();
      const usb::Error st = q.Status();
      if (st != usb::Error::kOk && st != usb::Error::kCancelled) failed = true;
      if (failed || q.Transferred() == 0) continue;
      if (!onBlock(q.Buffer(), q.Transferred(), &lastDecoded)) return false;
      lastEnded = st == usb::Error::kOk && q.Transferred() < q.Size();
    }
    const uint32_t expected = g.expectedFrameBytes.load();
    if (failed) {  // data went missing with a failed read: start over at the next leader
      g.stream.ResetDecoder();
      abandonFrame();
      g.plan.StartAtLeader();
    } else if (lastEnded && lastDecoded == U3V_LEADER_OK) {
      g.plan.StartInPayload(expected, 0);
    } else if (lastEnded && lastDecoded == U3V_PAYLOAD && g.received > expected) {
      g.plan.StartAtLeader();  // the trailer came inside that read: a leader is next
    } else if (g.stream.InFrame()) {
      g.plan.StartInPayload(expected, g.received);
    } else {
      g.plan.StartAtLeader();
    }
    for (int k = 1; k <= kGrabRequestCount; ++k) submit((i + k) % kGrabRequestCount);
    return true;
  };

  submitAll();
  int i = 0;
  while (g.stopState.load() == 0) {
    usb::Request& r = *g.requests[i];
    usb::Error e = g.submitError[i];
    uint32_t n = 0;
    if (e == usb::Error::kOk) {
      const int w = platform::Event::WaitAny(g.waitSets[i], g.waitTimeout.load());
      if (w == platform::kWaitTimeout) {
        GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc: Wait timeout, LastError:%d, UsbdStatus=0x%08x\r\n", 0,
             0xFFFFFFFFu);
        {
          std::lock_guard<std::mutex> lock(m_grabLock);
          ++m_stats.readTimeouts;
        }
        g.status = ZQ_ERROR_TIME_OUT;
        continue;
      }
      const bool cancel = w == 1;
      if (cancel) GLOG(ZQDBG_INFO, "CZqU3Device::U3VGrabProc: Cancel Event asserted\r\n");
      if (g.stopState.load() != 0) break;
      if (cancel) continue;
      e = r.Status();
      n = r.Transferred();
    }

    if (e == usb::Error::kOk) {
      g.consecutiveFailures = 0;
      int decoded = U3V_PAYLOAD;
      if (!onBlock(r.Buffer(), n, &decoded)) break;
      const U3VTransferPlan::Role role = g.role[i];
      bool inStep = true;
      if (n == 0 && role != U3VTransferPlan::kZeroLengthMark) {
        g.plan.SetZeroLengthPackets(true);  // the board marks whole-packet transfers
        inStep = false;
      } else if (n > 0 && role == U3VTransferPlan::kZeroLengthMark) {
        g.plan.SetZeroLengthPackets(false);  // it does not
        inStep = false;
      } else if (decoded == U3V_LEADER_OK && role != U3VTransferPlan::kLeader) {
        inStep = false;
      }
      if (inStep) {
        submit(i);
      } else if (!resync(i, decoded)) {
        break;
      }
    } else {
      g.status = ZQ_ERROR_GRAB_READ_FAILED;
      const uint32_t usbd = UsbdStatusOf(e);
      if (usbd == 0xC0000011)
        GLOG(ZQDBG_ERROR,
             "CZqU3Device::U3VGrabProc(%d): GetOverlappedResult failed,  LastError:%d, "
             "UsbdStatus:USBD_STATUS_XACT_ERROR\r\n",
             i, static_cast<int>(e));
      else
        GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc(%d): GetOverlappedResult failed,  LastError:%d, UsbdStatus:0x%08X\r\n",
             i, static_cast<int>(e), usbd);
      if (e == usb::Error::kDisconnected) {
        MarkDisconnected(false);
        GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc: lasterr:ERROR_DEVICE_NOT_CONNECTED\r\n");
        break;
      }
      if (e == usb::Error::kNoMemory) {
        // The system is short of transfer memory for a moment: pause, then queue every
        // read again. This never ends the thread.
        GLOG(ZQDBG_WARN, "CZqU3Device::U3VGrabProc: no transfer memory, reads queued again after a pause\r\n");
        g.cancelEvent.Wait(100);
        if (g.stopState.load() != 0) break;
        cancelAndAwait();
        g.stream.ResetDecoder();
        abandonFrame();
        submitAll();
        i = 0;
        continue;
      }
      if (e == usb::Error::kGeneralFailure || e == usb::Error::kHalted || e == usb::Error::kOverflow) {
        GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc: ERROR_GEN_FAILURE\r\n");
        if (g.consecutiveFailures >= 3) {
          if (e != usb::Error::kHalted) break;
          // A pipe that stays halted is cleared and retried at a calm pace.
          platform::SleepMs(100);
          dev->ClearHalt(ep);
          submit(i);
        } else {
          ++g.consecutiveFailures;
          GLOG(ZQDBG_WARN, "CZqU3Device::U3VGrabProc need rst pipe\r\n");
          {
            std::lock_guard<std::mutex> lock(m_grabLock);
            m_stats.framesCommitted = 0;
          }
          GLOG(ZQDBG_WARN, "Restart stream\r\n");
          restart();
          i = 0;
          continue;
        }
      } else {
        platform::SleepMs(100);
        GLOG(ZQDBG_ERROR, "CZqU3Device::U3VGrabProc grab fail, last err:%d\r\n", static_cast<int>(e));
        submit(i);
      }
    }
    i = (i + 1) % kGrabRequestCount;
  }

  // Ending: report each read, then take every read still queued back from the USB layer.
  bool timedOut = false;
  for (int k = 0; k < kGrabRequestCount; ++k) {
    const int idx = (i + k) % kGrabRequestCount;
    usb::Request* r = g.requests[idx].get();
    if (g.submitError[idx] != usb::Error::kOk || !r->Pending()) {
      GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc: Req(%d) has been completed\r\n", idx);
    } else if (!timedOut && r->Done().Wait(200)) {
      GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc: Req(%d) may be completed\r\n", idx);
    } else {
      timedOut = true;
      GLOG(ZQDBG_PROC, "CZqU3Device::U3VGrabProc: Req(%d) will be cancelled\r\n", idx);
    }
  }
  cancelAndAwait();
  if (g.cur) {
    ring->ReturnProducerBuffer(g.cur);
    g.cur = nullptr;
  }
  endThread(false);
}

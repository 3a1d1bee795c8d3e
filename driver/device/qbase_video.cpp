// Device video path of the USB 3 boards: video open/close on the link, the checks of
// every raw frame against the board's frame information block, test windows, ROI and
// buffer registers, and the copying grabs (area: device video path).
#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "driver/device/frame_info_block.h"
#include "driver/device/frame_record.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/clock.h"

// Drives the board's video path through m_pQLink. OpenVideo first replaces any running video.
// Under one deadline it then sets the buffer mode, starts the link's stream, sizes the frame and
// opens the grab, then hands over to ZqDevBase; CloseVideo undoes these steps. GrabFrameLow takes
// raw frames from the link, strips and parses the trailing frame information block, fills a
// FrameRecord and lets CheckRawFrame decide, releasing every skipped frame. The ROI and
// test-window writers set m_uFrameSize and m_uGrabFrameSize, which OpenVideo, ApplyBufferMode and
// the grab checks read.
#define VLOG(level, ...) ZQ_LOG(ZQDBG_GRAB, level, m_pszDeviceName, __VA_ARGS__)

namespace {

// Returned by CloseVideo and GrabFrameLow when video is not open, or when it closes during a grab.
constexpr int kVideoNotOpen = -10;
// Added to the frame size passed to GrabOpen, and kept free below the 32-bit limit.
constexpr uint32_t kGrabSlack = 0x100000;  // the link ring's room above a frame
// Marks a frame size that does not fit 32 bits; OpenVideo and WriteTestWindowRegisters refuse it.
constexpr uint32_t kRefusedFrameSize = 0xFFFFFF00u;

// Video-path registers of the board.
constexpr uint32_t kRegWidth = 0x01000000, kRegHeight = 0x01000004, kRegImageFormat = 0x01000008;
constexpr uint32_t kRegWindowCount = 0x01000018, kRegOffsetX = 0x0100001C, kRegOffsetY = 0x01000020;
constexpr uint32_t kRegRight = 0x01000070, kRegBottom = 0x01000074, kRegRoiEnable = 0x01000078;
constexpr uint32_t kRegBufferFrames = 0x01000088, kRegBufferMode = 0x010000CC;
constexpr uint32_t kRegTimeHigh = 0x010000D0, kRegTimeLow = 0x010000D4;
constexpr uint32_t kRegTestWindowMode = 0x01000490, kRegTestWindow0 = 0x01000500;

// Rounds up to a multiple of 16: 1000 gives 1008, and 1008 stays 1008.
uint32_t RoundUp16(uint32_t v) { return (v + 15) / 16 * 16; }

// Two windows overlap when a pixel of one lies inside the other, left and top edges
// of the other excluded.
bool Inside(const uint32_t* a, const uint32_t* b) {
  // The far edges are summed in 64 bits, so x + width cannot wrap.
  const uint64_t ax1 = static_cast<uint64_t>(a[0]) + a[2], ay1 = static_cast<uint64_t>(a[1]) + a[3];
  const uint64_t bx1 = static_cast<uint64_t>(b[0]) + b[2], by1 = static_cast<uint64_t>(b[1]) + b[3];
  // An empty a, or a b narrower or lower than 2, cannot overlap, because b's first column and
  // first row do not count.
  if (a[2] == 0 || a[3] == 0 || b[2] < 2 || b[3] < 2) return false;
  // Example: a = (0,0,10,10) and b = (5,5,10,10) give x0 = 6 < x1 = 10, and likewise for y, so
  // they overlap. b = (10,0,5,5) gives x0 = 11 > x1 = 10, so they do not.
  const uint64_t x0 = std::max<uint64_t>(a[0], static_cast<uint64_t>(b[0]) + 1), x1 = std::min(ax1, bx1);
  const uint64_t y0 = std::max<uint64_t>(a[1], static_cast<uint64_t>(b[1]) + 1), y1 = std::min(ay1, by1);
  return x0 < x1 && y0 < y1;
}

}  // namespace

uint64_t CZqQBase::LinkFramesDropped() {
  // The shared_ptr keeps the ring alive while it is read. Without a link or a ring, that share
  // counts 0.
  const std::shared_ptr<CZQFrameBuffer> ring = m_pQLink ? m_pQLink->GrabFrameBuffer() : nullptr;
  // Frames the link gave up part-way, and committed frames its ring let go untaken.
  return (m_pQLink ? m_pQLink->FramesAbandoned() : 0) + (ring ? ring->FramesRecycled() : 0);
}

int CZqQBase::OpenVideo(unsigned size) {
  // Taken first, so every time-out check below measures from here.
  m_tOpenVideo = platform::MonotonicMicros();
  // Cleared so that a caller sees only the step of this opening that timed out.
  m_pOpenVideoTimedOut = nullptr;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // One limit for every wait of the opening (a board that was just pulled and plugged
  // in again may leave commands unanswered): the board commands of this thread end by
  // the deadline, the thread waits get what is left of it.
  const uint64_t deadline = m_tOpenVideo + 1000ull * m_uOpenVideoLimitMs;
  // Sets this thread's command deadline and restores the previous one on every return, including
  // after the grace stop below.
  struct CommandDeadline {
    explicit CommandDeadline(uint64_t d) : previous(CZqU3Device::ThreadCommandDeadline()) {
      CZqU3Device::SetThreadCommandDeadline(d);
    }
    ~CommandDeadline() { CZqU3Device::SetThreadCommandDeadline(previous); }
    uint64_t previous;
  } commandDeadline(deadline);
  auto leftMs = [&]() -> uint32_t {
    const uint64_t now = platform::MonotonicMicros();
    // Rounded up, so 1500 µs left gives 2 ms; past the deadline it gives 0.
    return now < deadline ? static_cast<uint32_t>((deadline - now + 999) / 1000) : 0;
  };
  // True (logged, remembered) when `step` ended past the deadline, or `failed` by a
  // time-out of its own.
  auto timedOut = [&](const char* step, bool failed = false) {
    // A step that ends past the deadline counts as timed out even if it succeeded; failed marks a
    // time-out before the deadline.
    if (!failed && platform::MonotonicMicros() < deadline) return false;
    m_pOpenVideoTimedOut = step;
    VLOG(ZQDBG_ERROR, "CZqQBase::OpenVideo: %s timed out, the opening took %llu ms (limit %u ms)\r\n", step,
         static_cast<unsigned long long>((platform::MonotonicMicros() - m_tOpenVideo) / 1000), m_uOpenVideoLimitMs);
    return true;
  };
  if (m_bVideoOpen) {
    // Opening again (a new size after a sensor re-initialisation) replaces the running
    // video: its grab and stream thread end first, so the board is never left with a
    // stopped stream under an open video. Packet groups, hold and ROI stay as set.
    VLOG(ZQDBG_WARN, "CZqQBase::OpenVideo: video is open, reopened with size:%u\r\n", size);
    // The flag is cleared before stopping, so GrabFrameLow returns kVideoNotOpen instead of
    // waiting on a grab that is closing.
    m_bVideoOpen = 0;
    int r = m_pQLink->GrabStop();
    if (r != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::CloseVideo GrabStop failed errcode:%d!\r\n", r);
    r = m_pQLink->GrabClose();
    if (r != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::CloseVideo GrabClose failed errcode:%d!\r\n", r);
    // Stop and close failures are only logged. Only a stream-close time-out, or reaching the
    // deadline, ends the reopening.
    r = m_Stream.Close(leftMs());
    if (timedOut("closing the running video", r == ZQ_ERROR_TIME_OUT)) return ZQ_ERROR_TIME_OUT;
  }
  // The buffer mode is written using the frame size known before this opening.
  ApplyBufferMode();
  bool groups;
  uint64_t pgGrab = 0;
  uint32_t packets = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    groups = m_MipiPg.Enabled();
    pgGrab = m_MipiPg.GrabFrameSize();
    packets = m_MipiPg.PacketsPerFrame();
  }
  // Without packet groups, the link is set to one virtual channel.
  if (!groups) m_pQLink->SetVirtualChannels(1, nullptr);
  int ret = m_pQLink->GrabStart();
  if (ret != ZQ_OK) {
    VLOG(ZQDBG_ERROR, "CZqQBase::OpenVideoGrabStart stream failed,ret:%d!\r\n", ret);
    return timedOut("starting the board's stream") ? ZQ_ERROR_TIME_OUT : ret;
  }
  uint64_t frameSize = m_uFrameSize;
  // With MIPI bit 0x8 or enabled groups and a nonzero group size, the size only changes when bit
  // 0x400 is set. Then 6 header bytes per packet come off the group size: 100000 bytes in 100
  // packets give 99400. Headers as large as the size give 0, which is refused below.
  if (((m_uMipiCtrl & 0x8) || groups) && pgGrab) {
    if (m_uMipiCtrl & 0x400) {
      const uint64_t headers = 6ull * packets;
      frameSize = pgGrab > headers ? pgGrab - headers : 0;
    }
    VLOG(ZQDBG_WARN, "CZqQBase::OpenVideo : set grabframesize = %lu %lu PgNum:%u\r\n",
         static_cast<unsigned long>(frameSize), static_cast<unsigned long>(pgGrab), packets);
  }
  // A line alignment of 0 is sent as 16.
  m_pQLink->SetStreamGeometry(m_uIspWidth, m_uIspHeight, m_byImgFormat, m_byMipiLineAlign ? m_byMipiLineAlign : 16);
  // Computed in 64 bits: a frame (with the board's block and the ring's room) must fit
  // the board's buffer and the link's 32-bit sizes; no geometry yet is refused too.
  const uint64_t limit = std::min<uint64_t>(m_Buffer.BufferSize ? m_Buffer.BufferSize : 0xFFFFFFFFull,
                                            0xFFFFFFFFull - kGrabSlack);
  // GrabStart has already run, so a refused size stops the stream again before returning.
  if (frameSize == 0 || frameSize == kRefusedFrameSize || frameSize + kFrameInfoBlockSize > limit) {
    VLOG(ZQDBG_ERROR, "CZqQBase::OpenVideoSetAcqConfig failed with iRet:%d,SetGrabSize=%d!\r\n", ZQ_ERROR_PARAMETER,
         static_cast<int>(frameSize));
    m_pQLink->GrabStop();
    return ZQ_ERROR_PARAMETER;
  }
  // The link expects each frame to be followed by the frame information block.
  m_pQLink->SetExpectedFrameBytes(static_cast<uint32_t>(frameSize + kFrameInfoBlockSize));
  VLOG(ZQDBG_PROC, "CZqQBase::OpenVideo SetAcqConfig!\r\n");
  const uint64_t grabSize = frameSize + kGrabSlack;
  // A skip mode of 1 is passed as a flag together with the frame count. The wait is the shorter of
  // the time left and the link's own start wait.
  ret = m_pQLink->GrabOpen(static_cast<unsigned>(grabSize), m_Buffer.Skip == 1, m_Buffer.Frames,
                           std::min(leftMs(), CZqU3Device::kGrabStartWaitMs));
  if (ret != ZQ_OK) {
    VLOG(ZQDBG_ERROR, "CZqQBase::OpenVideoGrabOpen failed with iRet:%d,GrabSize=%d!\r\n", ret,
         static_cast<int>(grabSize));
    const bool late = timedOut("opening the grab");
    {
      // The stop gets a second of its own past the deadline: the board should not go on
      // streaming with nobody reading.
      const CommandDeadline grace(platform::MonotonicMicros() + 1000000);
      m_pQLink->GrabStop();
    }
    // The grab close runs only when the link's grab thread exists.
    if (m_pQLink->GrabThreadExists()) m_pQLink->GrabClose();
    return late ? ZQ_ERROR_TIME_OUT : ret;
  }
  // Kept for GrabFrameLow's bounds, size and expected-size checks.
  m_uGrabFrameSize = frameSize;
  m_uGrabBufferSize = grabSize;
  m_VideoGeometry.width = m_uIspWidth;
  m_VideoGeometry.type = m_byImgFormat;
  // The line bytes of the format later decide whether GrabFrameLow treats lines as padded.
  m_VideoGeometry.lineBytes = BytesForPixels(m_byImgFormat, m_uIspWidth);
  // The previous video's counters are cleared, so the repeat and rate checks start fresh.
  m_uLastFrameId = 0;
  m_dLastStartTime = 0;
  m_uLastDataSize = 0;
  m_uFramesDelivered = 0;
  m_uSizeMismatch = 0;
  m_dMeasuredRate = 0.0;
  // Set before the base open; GrabFrameLow refuses every frame while it is 0.
  m_bVideoOpen = 1;
  VLOG(ZQDBG_PROC, "CZqQBase::OpenVideo GrabOpen!\r\n");
  m_pQLink->SetGrabWaitTimeout(GrabTimeoutMs());
  // The base open gets only the time left for its start wait; the full wait is restored afterwards
  // for later openings.
  m_uStreamStartWaitMs = std::min(leftMs(), StreamStage::kStartWaitMs);
  ret = ZqDevBase::OpenVideo(size);
  m_uStreamStartWaitMs = StreamStage::kStartWaitMs;
  if (ret != ZQ_OK) {
    VLOG(ZQDBG_ERROR, "CZqQBase::OpenVideo ZqDevBase OpenVideo failed!\r\n");
    // A base failure is reported as a time-out when the deadline has passed.
    if (timedOut("starting the stream thread")) ret = ZQ_ERROR_TIME_OUT;
  }
  VLOG(ZQDBG_PROC | ZQDBG_REPORT, "OpenvideoTime=%llu\r\n",
       static_cast<unsigned long long>(platform::MonotonicMicros() - m_tOpenVideo));
  return ret;
}

int CZqQBase::CloseVideo() {
  // A second close returns kVideoNotOpen.
  if (!m_bVideoOpen) return kVideoNotOpen;
  m_tCloseVideo = platform::MonotonicMicros();
  // Cleared before stopping, as in OpenVideo, so pending grabs end with kVideoNotOpen.
  m_bVideoOpen = 0;
  if (m_pQLink) {
    int ret = m_pQLink->GrabStop();
    if (ret != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::CloseVideo GrabStop failed errcode:%d!\r\n", ret);
    // Link failures are only logged; the base close result is what is returned.
    ret = m_pQLink->GrabClose();
    if (ret != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::CloseVideo GrabClose failed errcode:%d!\r\n", ret);
  }
  const int ret = ZqDevBase::CloseVideo();
  // The open and close times go into the debug counters recorded with code 0x20.
  m_uDbgGrabStartUs = m_tOpenVideo;
  m_uDbgGrabEndUs = m_tCloseVideo;
  RecordDbgInstCounters(0x20);
  VLOG(ZQDBG_PROC, "CZqQBase::CloseVideo CloseVideo exit:%d!\r\n", ret);
  VLOG(ZQDBG_PROC | ZQDBG_REPORT, "ClosevideoTime=%llu\r\n",
       static_cast<unsigned long long>(platform::MonotonicMicros() - m_tCloseVideo));
  return ret;
}

int CZqQBase::GetDeviceTime(double* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint32_t low = 0, high = 0;
  // The low word is read first, and a failure of either read returns before out is written.
  int ret = m_pQLink->U3VReadReg(kRegTimeLow, &low);
  if (ret == ZQ_OK) ret = m_pQLink->U3VReadReg(kRegTimeHigh, &high);
  if (ret != ZQ_OK) return ret;
  *out = static_cast<double>(static_cast<uint64_t>(high) << 32 | low);
  return ZQ_OK;
}

int CZqQBase::GrabFrameLow(FrameRecord* out) {
  // A closed device and a closed video are told apart: ZQ_ERROR_DEVICE_NOT_OPEN versus
  // kVideoNotOpen.
  if (!m_bOpen) return ZQ_ERROR_DEVICE_NOT_OPEN;
  if (!m_pQLink || !out) return ZQ_ERROR;
  // Video closing: the link's grab is stopped, nothing to wait for nor to report.
  if (!m_bVideoOpen) return kVideoNotOpen;
  const StreamSettings s = m_Stream.Settings();
  const unsigned timeout = s.grabTimeoutMs;
  const VideoGeometry& geo = m_VideoGeometry;
  // padded is set when the line bytes are not a multiple of 16: 1000-byte lines set it, and
  // 1024-byte lines do not.
  const bool padded = (geo.lineBytes % 16) != 0;
  bool windowMode;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    // The test-window state is read once under m_csMipi and kept for the whole grab.
    windowMode = m_bTestWindowOn != 0;
  }
  const bool packetGroups = (m_uVideoMipiCtrl.load() & 0x8) != 0;
  // Frames are skipped until the grab time-out has passed.
  const uint64_t deadline = platform::MonotonicMicros() + static_cast<uint64_t>(timeout) * 1000;
  int result = ZQ_ERROR_TIME_OUT;
  // A null buffer is not released, and a failed release is only logged.
  auto release = [this](uint8_t* buffer) {
    if (buffer && m_pQLink->ReleaseFrame(buffer) != ZQ_OK)
      VLOG(ZQDBG_ERROR, "CZqQBase::GrabFrameLowReleaseFrameBuffer failed\r\n!");
  };
  // A frame the board sent that is skipped here is counted with the stream's drops.
  auto skip = [&](uint8_t* buffer) {
    release(buffer);
    m_Stream.CountDropped();
  };
  for (;;) {
    uint8_t* buffer = nullptr;
    int size = 0;
    uint64_t stamp = 0, ringId = 0;
    const int ret = m_pQLink->GrabFrame(&buffer, &size, &stamp, &ringId, timeout);
    if (ret != ZQ_OK) {
      // A buffer the link returned along with its failure is still given back.
      release(buffer);
      result = ret;
      break;
    }
    const uint64_t grabFrameSize = m_uGrabFrameSize.load();
    const uint64_t grabBufferSize = m_uGrabBufferSize.load();
    // A frame shorter than the information block, or longer than the grab buffer, cannot hold a
    // usable trailer and is dropped.
    if (size < static_cast<int>(kFrameInfoBlockSize) || static_cast<uint64_t>(size) > grabBufferSize) {
      skip(buffer);
      VLOG(ZQDBG_WARN, "CZqQBase::GrabFrameLow: frame size problem, size:%d\r\n", size);
      result = 0;
      break;
    }
    uint8_t block[kFrameInfoBlockSize];
    // The block is copied out and then zeroed in the buffer, so the frame bytes handed on end
    // without trailer bytes.
    memcpy(block, buffer + size - kFrameInfoBlockSize, kFrameInfoBlockSize);
    memset(buffer + size - kFrameInfoBlockSize, 0, kFrameInfoBlockSize);
    const FrameInfoBlock info = ParseFrameInfoBlock(block);
    // Without the magic the trailer cannot be used, so the frame is dropped.
    if (info.magic != kFrameInfoMagic) {
      VLOG(ZQDBG_WARN, "CZqQBase::GrabFrameLow: No valid traller, Magic:0x%08X\r\n", info.magic);
      skip(buffer);
      result = 0;
      break;
    }
    // received counts the image bytes only, without the trailer.
    const uint32_t received = static_cast<uint32_t>(size) - kFrameInfoBlockSize;
    ClearFrameRecord(out);
    // Test windows report the grab frame size; when padded is set the bytes received are reported,
    // and otherwise the trailer's byte count.
    out->dataSize = windowMode ? static_cast<uint32_t>(grabFrameSize) : (padded ? received : info.byteCount);
    out->rawSize = info.byteCount;
    out->startTime = static_cast<double>(info.startTime);
    out->endTime = static_cast<double>(info.endTime);
    out->crcErrors[0] = info.crc1;
    out->crcErrors[1] = info.crc2;
    out->frameId = info.frameCounter;
    out->height = info.lineCount;
    const uint8_t t = geo.type;
    // For formats 0, 6, 7 and 11 with padded set, the width comes from the open geometry;
    // otherwise it comes from the trailer's line bytes.
    out->width = ((t == 0 || t == 6 || t == 7 || t == 11) && padded) ? geo.width
                                                                     : WidthFromLineBytes(t, info.lineBytes);
    out->data = out->linkBuffer = buffer;
    VLOG(ZQDBG_PROC, "CZqQBase::GrabFrameLow: frameID:%llu, %d*%d, %dbytes, startTime:%lf, endTime:%lf\r\n",
         static_cast<unsigned long long>(out->frameId), static_cast<int>(out->width), static_cast<int>(out->height),
         static_cast<int>(out->dataSize), out->startTime, out->endTime);
    // A size change is logged once and compared with the bytes received, then m_uLastDataSize
    // keeps the new size.
    if (out->dataSize != m_uLastDataSize) {
      VLOG(ZQDBG_INFO,
           "CZqQBase::GrabFrameLow: size changed, frameID:%llu, %d*%d, %dbytes(last:%d), startTime:%lf, "
           "endTime:%lf\r\n",
           static_cast<unsigned long long>(out->frameId), static_cast<int>(out->width), static_cast<int>(out->height),
           static_cast<int>(out->dataSize), static_cast<int>(m_uLastDataSize), out->startTime, out->endTime);
      if (out->dataSize != received)
        VLOG(ZQDBG_WARN, "CZqQBase::GrabFrameLow: frameID:%llu, grab size(%d) is mismatched trailer info(%d, diff:%d)\r\n",
             static_cast<unsigned long long>(out->frameId), static_cast<int>(out->dataSize), static_cast<int>(received),
             static_cast<int>(out->dataSize) - static_cast<int>(received));
      m_uLastDataSize = out->dataSize;
    }
    const double rate = FrameRateBetween(out->frameId, out->startTime, m_uLastFrameId, m_dLastStartTime);
    // Only a positive rate replaces the measured rate.
    if (rate > 0) m_dMeasuredRate = rate;

    // What the device expects of a plain frame: the grab frame size counts padded
    // lines, the frame in the ring has them unpadded.
    uint64_t expected = grabFrameSize;
    if (!windowMode && padded) {
      const uint32_t paddedLine = RoundUp16(geo.lineBytes);
      // Example: 1000-byte lines pad to 1008, so a grab frame size of 100800 (100 lines) expects
      // 100 × 1000 = 100000 bytes.
      expected = grabFrameSize / paddedLine * geo.lineBytes;
    }
    FrameCheck c;
    c.frameId = out->frameId;
    c.lastId = m_uLastFrameId;
    c.ringId = ringId;
    c.delivered = m_uFramesDelivered;
    c.dataSize = out->dataSize;
    c.receivedSize = static_cast<uint64_t>(size);
    c.grabBufferSize = grabBufferSize;
    c.crc1 = info.crc1;
    c.crc2 = info.crc2;
    c.crcCheck = m_bErrFrameCrcCheck;
    c.startTime = out->startTime;
    c.filterTime = m_Stream.FilterTime();
    c.outdatedFilter = s.OutdatedFilter();
    c.expectedDataSize = expected;
    c.sizeCheck = m_bErrFrameSizeCheck;
    c.packetGroups = packetGroups;
    // With the size check off, a mismatch is only counted here. With it on, CheckRawFrame reports
    // kUserSizeMismatch and the count is taken below. Packet groups are exempt from this count.
    if (!c.sizeCheck && !packetGroups && c.dataSize != expected) ++m_uSizeMismatch;
    const FrameVerdict v = CheckRawFrame(c);
    // A delivered frame keeps its link buffer in linkBuffer until ReleaseFrameLow. Only delivered
    // frames move the last ID and start time that the next checks compare against.
    if (v == FrameVerdict::kDeliver) {
      out->flags = FRAME_FLAG_VALID;
      out->format = out->formatCopy = t;
      m_uLastFrameId = out->frameId;
      m_dLastStartTime = out->startTime;
      ++m_uFramesDelivered;
      return ZQ_OK;
    }
    switch (v) {
      case FrameVerdict::kRepeated:
        CountFrameIdError();
        VLOG(ZQDBG_WARN,
             "CZqQBase::GrabFrameLow: frame is ignored, frameID:%llu(lastID:%llu), %d*%d, %dbytes, startTime:%lf, "
             "endTime:%lf\r\n",
             static_cast<unsigned long long>(out->frameId), static_cast<unsigned long long>(m_uLastFrameId),
             static_cast<int>(out->width), static_cast<int>(out->height), static_cast<int>(out->dataSize),
             out->startTime, out->endTime);
        break;
      case FrameVerdict::kTrailerMismatch:
        VLOG(ZQDBG_WARN,
             "CZqQBase::GrabFrameLow: frame is ignored, frameID:%llu, grab size(%d) is mismatched trailer info(%d, "
             "diff:%d)\r\n",
             static_cast<unsigned long long>(out->frameId), static_cast<int>(out->dataSize), static_cast<int>(received),
             static_cast<int>(out->dataSize) - static_cast<int>(received));
        break;
      case FrameVerdict::kTooLarge:
        VLOG(ZQDBG_WARN,
             "CZqQBase::GrabFrameLow: frame is ignored, frameID:%llu(lastID:%llu), %d*%d, %dbytes is exceeded to grab "
             "buffer size(%d)\r\n",
             static_cast<unsigned long long>(out->frameId), static_cast<unsigned long long>(m_uLastFrameId),
             static_cast<int>(out->width), static_cast<int>(out->height), static_cast<int>(out->dataSize),
             static_cast<int>(grabBufferSize));
        break;
      case FrameVerdict::kCrcError:
        CountFrameCrcError();
        VLOG(ZQDBG_WARN, "CZqQBase::GrabFrameLow: frame is ignored, frameID:%llu found CRC error:%d\r\n",
             static_cast<unsigned long long>(out->frameId), static_cast<int>(info.crc1 ? info.crc1 : info.crc2));
        break;
      case FrameVerdict::kUserSizeMismatch:
        ++m_uSizeMismatch;
        VLOG(ZQDBG_ERROR, "CZqQBase::GrabFrameLow Grabsize(%d) mismatch with user expect size(%d)\r\n",
             static_cast<int>(out->dataSize), static_cast<int>(expected));
        break;
      default:
        break;
    }
    result = v == FrameVerdict::kOutdated ? ZQ_ERROR_OUTDATED_FRAME : 0;
    // Every rejected frame is released, counted as dropped, and has its record cleared before the
    // next try.
    skip(buffer);
    ClearFrameRecord(out);
    // A frame skipped while video closes is no frame: the caller learns video ended.
    if (!m_Stream.IsOpen()) {
      result = kVideoNotOpen;
      break;
    }
    if (platform::MonotonicMicros() >= deadline) {
      result = ZQ_ERROR_TIME_OUT;
      break;
    }
  }
  // Time-outs while the stream is held are expected and are not logged.
  if (result != ZQ_OK && !(m_Stream.Hold() && result == ZQ_ERROR_TIME_OUT))
    VLOG(ZQDBG_WARN, "CZqQBase::GrabFrameLow: failed with err:%d\r\n", result);
  return result;
}

int CZqQBase::ReleaseFrameLow(FrameRecord* frame) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // The link buffer is what gets given back, not data.
  if (!frame || !frame->linkBuffer) return ZQ_ERROR_PARAMETER;
  return m_pQLink->ReleaseFrame(frame->linkBuffer);
}

int CZqQBase::GrabHold() {
  // The base hold comes first, then the link hold, then the flag that RestartHeldLink reads; the
  // result is always ZQ_OK.
  ZqDevBase::GrabHold();
  if (m_pQLink) m_pQLink->GrabHold();
  m_bLinkHeld = 1;
  return ZQ_OK;
}

int CZqQBase::GrabRestart(double offset, int limit) {
  return RestartHeldLink(offset, limit, "m_pDevice->GrabRestart",
                         [&] { return m_pQLink->GrabRestart(offset, limit); });
}

int CZqQBase::GrabRestartWithSkip(int skip, int limit) {
  // The skip variant restarts at the device time itself, with offset 0.
  return RestartHeldLink(0, limit, "m_pDevice->GrabRestartWithSkip",
                         [&] { return m_pQLink->GrabRestartWithSkip(skip, limit); });
}

// Holds the link (when not held yet), restarts the stream stage at the device time plus
// `offset`, then lets `restartLink` restart the link; a good restart releases the hold.
int CZqQBase::RestartHeldLink(double offset, int limit, const char* what, const std::function<int()>& restartLink) {
  // Holding first stops the link before the restart point is set.
  if (!m_bLinkHeld.load()) GrabHold();
  double now = 0;
  int ret = GetDeviceTime(&now);
  // When the time read fails, the hold stays in place.
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszDeviceName, "ZqDevBase:;GrabRestart iRet:%d\r\n", ret);
    return ret;
  }
  // The stream stage restarts from the device time plus the offset before the link restarts.
  m_Stream.Restart(now + offset, limit);
  ret = restartLink();
  if (ret == ZQ_OK) {
    // The flag is cleared only on success, so a failed restart leaves the link held and a later
    // restart does not hold it again.
    m_bLinkHeld = 0;
    return ZQ_OK;
  }
  VLOG(ZQDBG_ERROR, "%s iRet:%d\r\n", what, ret);
  return ret;
}

int CZqQBase::EnableTestWindow(int on) {
  // The base checks and stores first; if it fails, nothing is written to the board.
  const int base = ZqDevBase::EnableTestWindow(on);
  if (base != ZQ_OK) return base;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (!on) {
    // Disabling first restores the full ISP-size window; if that fails, the mode register is left
    // unchanged.
    const int ret = SetTestWindowRoi(m_uIspWidth, m_uIspHeight, nullptr, 0);
    if (ret != ZQ_OK) return ret;
  }
  const int ret = m_pQLink->U3VWriteReg(kRegTestWindowMode, on ? 1u : 0u);
  // The link learns the mode only when the register write worked; the stream settings are updated
  // either way.
  if (ret == ZQ_OK) m_pQLink->SetTestWindowMode(on != 0);
  UpdateStreamSettings();
  return ret;
}

int CZqQBase::SetTestWindowRoi(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count) {
  const int base = ZqDevBase::SetTestWindowRoi(width, height, windows, count);
  if (base != ZQ_OK) return base;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  return WriteTestWindowRegisters(width, height, windows, count);
}

int CZqQBase::WriteTestWindowRegisters(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count) {
  const uint8_t type = m_byImgFormat;
  // The full ISP width in bytes, rounded up to 16, bounds each window's line in
  // PixelFormatFactors.
  const uint32_t lineLimit = RoundUp16(BytesForPixels(type, m_uIspWidth));
  std::vector<uint32_t> regs, values;
  // Registers are gathered here and sent in one multi-register write once every window is laid
  // out.
  auto put = [&](uint32_t r, uint32_t v) {
    regs.push_back(r);
    values.push_back(v);
  };
  uint64_t frameSize = 0;
  uint32_t windowCount = 1;
  std::vector<U3VTestWindow> blocks;
  // The ROI origin from the stored ROI (bytes in the line, first line).
  const uint32_t roiX = m_Video321[7] & 0xFFFF, roiY = m_Video321[10] & 0xFFFF;
  // With no windows, one window sits at the stored ROI origin and the frame is height lines of
  // 16-byte-rounded line bytes: 1000-byte lines and 480 lines give 483840.
  if (!windows || count == 0) {
    const uint32_t x = PixelsForBytes(type, roiX);
    put(kRegOffsetX, x);
    put(kRegOffsetY, roiY);
    put(kRegWidth, width);
    put(kRegHeight, height);
    put(kRegRight, width + x);
    put(kRegBottom, height + roiY);
    put(kRegTestWindow0 + 0, width);
    put(kRegTestWindow0 + 4, height);
    frameSize = static_cast<uint64_t>(height) * RoundUp16(BytesForPixels(type, width));
  } else {
    bool overlap = false;
    // Every ordered pair is tested, because Inside excludes only the second window's left and top
    // edges.
    for (uint32_t i = 0; i < count && !overlap; ++i)
      for (uint32_t j = 0; j < count && !overlap; ++j)
        if (i != j && Inside(windows + 4 * i, windows + 4 * j)) overlap = true;
    // Up to 4 non-overlapping windows each get 16 bytes of registers: line length at +0, height at
    // +4, offset at +8 and first line at +12.
    if (count <= 4 && !overlap) {
      std::vector<uint32_t> w(windows, windows + 4 * count);
      // The window that ends lowest goes first (the first of equals).
      uint32_t lowest = 0;
      for (uint32_t k = 1; k < count; ++k)
        if (static_cast<uint64_t>(w[4 * k + 1]) + w[4 * k + 3] >
            static_cast<uint64_t>(w[4 * lowest + 1]) + w[4 * lowest + 3])
          lowest = k;
      for (int f = 0; f < 4; ++f) std::swap(w[f], w[4 * lowest + f]);
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t offset = 0, length = 0;
        PixelFormatFactors(type, w[4 * k], w[4 * k + 2], &offset, &length, lineLimit);
        put(kRegTestWindow0 + 16 * k + 8, offset);
        put(kRegTestWindow0 + 16 * k + 12, w[4 * k + 1]);
        put(kRegTestWindow0 + 16 * k + 0, length);
        put(kRegTestWindow0 + 16 * k + 4, w[4 * k + 3]);
        // The frame size sums line length times height over all the windows.
        frameSize += static_cast<uint64_t>(length) * w[4 * k + 3];
        blocks.push_back(U3VTestWindow{w[4 * k], w[4 * k + 1], w[4 * k + 2], w[4 * k + 3]});
      }
      windowCount = count;
    } else {
      // One window that bounds them all (16-bit arithmetic).
      uint16_t x = static_cast<uint16_t>(m_uIspWidth), y = static_cast<uint16_t>(m_uIspHeight), right = 0, bottom = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t* q = windows + 4 * k;
        x = std::min<uint16_t>(x, static_cast<uint16_t>(q[0]));
        y = std::min<uint16_t>(y, static_cast<uint16_t>(q[1]));
        right = std::max<uint16_t>(right, static_cast<uint16_t>(q[0] + q[2]));
        bottom = std::max<uint16_t>(bottom, static_cast<uint16_t>(q[1] + q[3]));
      }
      // A box that ends at or before its start gets a width or height of 0.
      const uint16_t w = right > x ? static_cast<uint16_t>(right - x) : 0;
      const uint16_t h = bottom > y ? static_cast<uint16_t>(bottom - y) : 0;
      uint32_t offset = 0, length = 0;
      PixelFormatFactors(type, x, w, &offset, &length, lineLimit);
      put(kRegTestWindow0 + 8, offset);
      put(kRegTestWindow0 + 12, y);
      put(kRegTestWindow0 + 0, length);
      put(kRegTestWindow0 + 4, h);
      frameSize = static_cast<uint64_t>(length) * h;
      VLOG(ZQDBG_WARN, "CZqQBase::SetTestWindowRoiTwcnt more than 4,:%d,roix:%d,roiy:%d,roiw:%d,roih:%d\r\n",
           static_cast<int>(count), x, y, w, h);
      blocks.push_back(U3VTestWindow{x, y, w, h});
      windowCount = 1;
    }
  }
  put(kRegWindowCount, windowCount);
  // Buffer mode 1 is written when several windows are active or when frames are not skipped.
  put(kRegBufferMode, (windowCount > 1 || m_Buffer.Skip == 0) ? 1u : 0u);
  int ret = m_pQLink->U3VWriteMultiRegs(regs.data(), values.data(), static_cast<uint16_t>(regs.size()));
  if (ret != ZQ_OK) return ret;
  // The link is told the full ISP geometry and the window layout even when the frame size is
  // refused below.
  m_pQLink->SetStreamGeometry(m_uIspWidth, m_uIspHeight, type, m_byMipiLineAlign ? m_byMipiLineAlign : 16);
  if (!blocks.empty()) m_pQLink->SetTestWindowBlocks(static_cast<uint32_t>(blocks.size()), blocks.data());
  // A refused size returns after the registers were written, leaving m_uFrameSize, the grab size
  // and the stream configuration as they were.
  if (frameSize == kRefusedFrameSize || frameSize + kFrameInfoBlockSize > 0xFFFFFFFFull - kGrabSlack)
    return ZQ_ERROR_PARAMETER;
  m_uFrameSize = static_cast<uint32_t>(frameSize);
  m_uGrabFrameSize = frameSize;
  // The expected bytes include the information block, and the stream configuration is sent last.
  m_pQLink->SetExpectedFrameBytes(static_cast<uint32_t>(frameSize + kFrameInfoBlockSize));
  return m_pQLink->U3VStreamConfig();
}

int CZqQBase::RestoreVideo(unsigned flags) {
  // Each handled bit overwrites r, so the last step's code is returned. While r is still
  // ZQ_NOT_HANDLED, the base handles the flags.
  int r = ZQ_NOT_HANDLED;
  if (flags & 0x200) r = ApplyImageFormat(0, 0, 0);
  // Code 322 stores the hold state (+0) and the frame limit (+4).
  const bool storedHold = m_Video322[0] != 0;
  // Bit 0x400 holds when the stored state is held; otherwise it restarts at once with limit 0.
  if (flags & 0x400) r = storedHold ? GrabHold() : GrabRestart(0.0, 0);
  // Bit 0x800 restarts with the stored frame limit only when the stored state is held; otherwise
  // it does nothing.
  if (flags & 0x800) r = storedHold ? GrabRestart(0.0, static_cast<int>(m_Video322[1])) : ZQ_OK;
  if (flags & 0x1000) r = ApplyRoiRegisters();
  if (flags & 0x2000) {
    if (!m_pQLink) {
      r = ZQ_ERROR_NO_LINK;
    } else if (m_dStoredBoardTime < 0) {
      r = ZQ_OK;  // no board time was stored: the board clock is left alone
    } else {
      // The stored time is truncated to a whole number and written high word first; the code of
      // the first failing write is returned.
      const uint64_t t = static_cast<uint64_t>(m_dStoredBoardTime);
      const int a = m_pQLink->U3VWriteReg(kRegTimeHigh, static_cast<uint32_t>(t >> 32));
      const int b = m_pQLink->U3VWriteReg(kRegTimeLow, static_cast<uint32_t>(t));
      r = (a == ZQ_OK && b == ZQ_OK) ? ZQ_OK : (a != ZQ_OK ? a : b);
    }
  }
  if (r == ZQ_NOT_HANDLED) return ZqDevBase::RestoreVideo(flags);
  return r;
}

// Area: video path: the base check and store, then the board's buffer mode.
int CZqQBase::SetFrameBufferConfig(const BufferConfig* config) {
  const int ret = ZqDevBase::SetFrameBufferConfig(config);
  if (ret != ZQ_OK) return ret;
  ApplyBufferMode();
  UpdateStreamSettings();
  return ret;
}

// Area: video path: the link answers -2 to all four.
int CZqQBase::LinkForward1(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward2(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward3(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward4(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }

// Area: video path.
int CZqQBase::PackAlignedLines(const uint8_t* /*source*/, uint8_t* /*destination*/, uint32_t /*lineBytes*/, uint32_t /*lines*/) { return ZQ_ERROR_NOT_SUPPORTED; }

namespace {

// Hands a grabbed frame to a GrabFrame/GrabFrameEx caller: the information record, as
// many bytes as the buffer holds and the frame's size; on a failure the size is 0 for a
// time-out, else what the record says.
template <typename Info>
int CopyGrabbedFrame(int ret, const FrameRecord& r, uint8_t* buffer, int length, int* size, Info* info) {
  // On success, the record matching the Info type is filled and at most length bytes are copied.
  // size still reports the full frame size, so a size above length shows the copy was cut short.
  if (ret == ZQ_OK) {
    if (info) {
      if constexpr (std::is_same_v<Info, FrameInfoEx>) FillFrameInfoEx(r, info);
      else FillFrameInfo(r, info);
    }
    if (buffer && length > 0 && r.data) memcpy(buffer, r.data, std::min<uint64_t>(static_cast<uint64_t>(length), r.dataSize));
    if (size) *size = static_cast<int>(r.dataSize);
    return ZQ_OK;
  }
  if (size) *size = ret == ZQ_ERROR_TIME_OUT ? 0 : (info ? static_cast<int>(info->dataSize) : 0);
  return ret;
}

}  // namespace

int CZqQBase::GrabFrame(uint8_t* buffer, int length, int* size, FrameInfo* info) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  FrameRecord r{};
  // GrabFrameDirect fills r, and its result decides whether anything is copied.
  const int ret = GrabFrameDirect(&r);
  if (ret != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::GrabFrame:err code %d\r\n", ret);
  return CopyGrabbedFrame(ret, r, buffer, length, size, info);
}

int CZqQBase::GrabFrameEx(uint8_t* buffer, int length, int* size, FrameInfoEx* info) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  FrameRecord r{};
  const int ret = GrabFrameDirect(&r);
  if (ret != ZQ_OK) VLOG(ZQDBG_ERROR, "CZqQBase::GrabFrameEx:err code %d\r\n", ret);
  return CopyGrabbedFrame(ret, r, buffer, length, size, info);
}

int CZqQBase::ApplyImageFormat(int /*a*/, int /*b*/, int /*c*/) {
  // The three arguments are ignored; the stored image format is written.
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  return m_pQLink->U3VWriteReg(kRegImageFormat, m_byImgFormat);
}

int CZqQBase::ApplyRoiRegisters() {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  const uint8_t type = m_byImgFormat;
  const uint32_t roiX = m_Video321[7] & 0xFFFF, roiY = m_Video321[10] & 0xFFFF;
  // The X offset register takes pixels, converted from the ROI's byte offset.
  const uint32_t x = PixelsForBytes(type, roiX);
  int ret = m_pQLink->U3VWriteReg(kRegOffsetX, x);
  if (ret == ZQ_OK) ret = m_pQLink->U3VWriteReg(kRegOffsetY, roiY);
  if (ret == ZQ_OK) ret = m_pQLink->U3VWriteReg(kRegRoiEnable, m_Video321[0] ? 1u : 0u);
  if (ret != ZQ_OK) return ret;
  // Stored frame line bytes and line counts take priority; a value of 0 falls back to the ISP
  // width and height.
  const uint32_t lineBytes = m_uFrameLineBytes ? m_uFrameLineBytes : BytesForPixels(type, m_uIspWidth);
  const uint32_t lines = m_uFrameLines ? m_uFrameLines : m_uIspHeight;
  const uint64_t frameSize = static_cast<uint64_t>(RoundUp16(lineBytes)) * lines;
  // Sizes beyond 32 bits become kRefusedFrameSize, which OpenVideo refuses.
  m_uFrameSize = frameSize > 0xFFFFFFFFull ? kRefusedFrameSize : static_cast<uint32_t>(frameSize);
  const uint32_t regs[5] = {kRegRight, kRegBottom, kRegWidth, kRegHeight, kRegWindowCount};
  // The right and bottom edges are the offsets plus the ISP width and the frame's line count.
  const uint32_t values[5] = {x + m_uIspWidth, roiY + lines, m_uIspWidth, m_uIspHeight, 1};
  return m_pQLink->U3VWriteMultiRegs(regs, values, 5);
}

int CZqQBase::ApplyBufferMode() {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  ZQ_LOG(ZQDBG_GRAB, ZQDBG_INFO, m_pszDeviceName, "buffer mode:%d\r\n", static_cast<int>(m_Buffer.Skip));
  // A skip of 0 writes mode 1, and any other skip writes 0.
  int ret = m_pQLink->U3VWriteReg(kRegBufferMode, m_Buffer.Skip == 0 ? 1u : 0u);
  if (ret != ZQ_OK) return ret;
  // Frames the board buffers: its buffer over the frame size, at least 3 (also before
  // any geometry, when the frame size is still 0).
  const uint64_t frame = m_uFrameSize;
  const uint64_t quotient = frame ? m_Buffer.BufferSize / frame : 0;
  // Example: 64 MiB over 4 MiB frames gives 16, and a quotient of 2 or less gives 3. Only the low
  // 8 bits are written, so 300 becomes 44.
  return m_pQLink->U3VWriteReg(kRegBufferFrames, quotient > 2 ? static_cast<uint32_t>(quotient & 0xFF) : 3u);
}

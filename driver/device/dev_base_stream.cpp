// Stream thread, video open/close and frame delivery of the device object, and the
// MIPI packet-group table (area: device video path, stream stage). The stage itself
// (ring, thread, slots, hand-over) is StreamStage; this file binds it to the device:
// its settings, the raw frames of GrabFrameLow, and the conversion to the target
// format through the kit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/device/frame_convert.h"
#include "driver/device/zq_dev_base.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {
// Cap on chained conversion steps in ConvertRecord. The loop reports an error instead of spinning
// when ConversionStepFormat never leads to the target format.
constexpr int kMaxConversionSteps = 8;
}  // namespace

// Copies the buffer, grab and option settings into one StreamSettings value and hands it to the
// stream stage. OpenVideo, GrabFrameDirect, GetStreamFrame and SetGrabTimeout call it, so changes
// made since the last call take effect before the stage acts.
void ZqDevBase::UpdateStreamSettings() {
  StreamSettings s;
  s.skip = m_Buffer.Skip;
  s.frames = m_Buffer.Frames;
  s.lite = m_Buffer.Lite;
  s.drop = m_Buffer.Drop;
  s.frameLatency = m_Buffer.FrameLatency;
  s.frameAvg = m_Buffer.FrameAvg;
  s.grabTimeoutMs = GrabTimeoutMs();
  s.grabContinue = m_Config.grabContinue ? 1 : 0;
  s.grabContinueCnt = m_Config.grabContinueCnt;
  s.optionWord = m_uStreamOption;
  {
    // The window flag is read under the same lock ConvertRecord uses for the window list, so the
    // stage and the conversion agree on whether windows apply.
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    s.windowList = m_bTestWindowOn != 0;
  }
  m_Stream.SetSettings(s);
}

// Tells the stage how many output bytes a frame will need. While groups are on, that is the group
// table's minimum video size. When the frame already has the target format, it is zero (no
// conversion). Otherwise it is the size of the whole image in the target format.
uint64_t ZqDevBase::NeededStreamBytes(const FrameRecord& r) {
  std::lock_guard<std::recursive_mutex> lock(m_csMipi);
  // Reads the control word latched by OpenVideo, not the live one, so a control change during
  // streaming does not switch the path of frames.
  if ((m_uVideoMipiCtrl.load() & 0x8) && m_MipiPg.Enabled()) return m_MipiPg.MinVideoSize();
  if (r.format == m_byTargetFormat) return 0;
  return TargetImageBytes(m_byTargetFormat, r.format, r.width, r.height);
}

// Replaces the frame's data with its target-format image. It either converts each MIPI packet
// group into one shared output buffer, or runs a chain of single conversions until the format
// matches. Buffers come from the stream pool, and each intermediate is given back once the next
// step holds the data. On the error paths that follow a successful take, the buffer just taken is
// returned to the pool.
int ZqDevBase::ConvertRecord(FrameRecord* r) {
  uint8_t target;
  bool groups;
  // Kept between frames: the stream thread allocates nothing per frame.
  std::vector<MipiPacketGroup>& table = m_ConvGroups;
  std::vector<ConvertWindow>& windows = m_ConvWindows;
  table.clear();
  windows.clear();
  {
    // The window list and the table as they stand at the start of this frame.
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    target = m_byTargetFormat;
    // Group mode and the table are snapshotted together under the lock, so SetMipiRvPgInfo cannot
    // change the table halfway through a frame.
    groups = (m_uVideoMipiCtrl.load() & 0x8) && m_MipiPg.Enabled();
    if (groups)
      for (uint32_t i = 0; i < m_MipiPg.Count(); ++i) table.push_back(m_MipiPg.Group(i));
    if (m_bTestWindowOn && m_uTestWindowCount) {
      // At most 256 windows are copied, whatever count is stored.
      windows.resize(std::min<uint32_t>(m_uTestWindowCount, 256));
      for (size_t i = 0; i < windows.size(); ++i)
        windows[i] = ConvertWindow{m_TestWindows[i][0], m_TestWindows[i][1], m_TestWindows[i][2], m_TestWindows[i][3]};
    }
  }
  const uint8_t order = m_byVideoOrder.load();
  // The frame's own link buffer is never handed to the pool; only buffers that came from
  // TakeStreamBuffer go back.
  auto giveBack = [this, r](uint8_t* p) {
    if (p && p != r->linkBuffer) m_Stream.ReturnStreamBuffer(p);
  };

  if (groups) {
    // The groups one after the other into one output buffer.
    int capacity = 0;
    uint8_t* out = m_Stream.TakeStreamBuffer(&capacity);
    if (!out) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName, "No buffer for image transform, FrameID:%llu\r\n",
             static_cast<unsigned long long>(r->frameId));
      return ZQ_ERROR_NO_MEMORY;
    }
    uint64_t rawOffset = 0, outOffset = 0;
    bool any = false;
    // Groups lie back to back in the raw data and are written back to back in the output. Example:
    // two type-1 groups of 640x480, with no per-group target and a device target of 1, each copy
    // 307200 bytes and end with outOffset at 614400.
    for (const MipiPacketGroup& g : table) {
      // A nonzero first extra byte names the group's own target format; zero falls back to the
      // device target.
      const uint8_t gTarget = static_cast<uint8_t>(g.extra[0] ? g.extra[0] : target);
      const uint64_t rawBytes = g.type == 1 ? static_cast<uint64_t>(g.width) * g.height : g.size;
      const uint64_t outBytes = TargetImageBytes(gTarget, g.type, g.width, g.height);
      // The first group that would read past the raw data or write past the output buffer ends the
      // loop, and later groups are left out of the output.
      if (rawOffset + rawBytes > r->dataSize || outOffset + outBytes > static_cast<uint64_t>(capacity)) break;
      ImageDescriptor src{static_cast<uint8_t>(g.type), order, g.width, g.height, r->data + rawOffset,
                          static_cast<uint32_t>(rawBytes)};
      ImageDescriptor dst{gTarget, order, g.width, g.height, out + outOffset, 0};
      int ret = 1;
      // When the formats already match, the bytes are copied without a kit call and ret stays 1.
      if (src.format == gTarget) {
        memcpy(dst.buffer, src.buffer, rawBytes);
        dst.size = static_cast<uint32_t>(rawBytes);
      } else {
        ret = ConvertImage(&src, &dst, nullptr, 0);
      }
      // r->format ends as the target of the last group that converted.
      if (ret == ZQ_OK) {
        r->format = gTarget;
        any = true;
      } else {
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName,
               "Image transform failed, err:%d, FrameID:%llu, OutImgFormat:0x%02X\r\n", ret,
               static_cast<unsigned long long>(r->frameId), gTarget);
      }
      // A group that failed still consumes its raw bytes, so later groups stay aligned with their
      // own data.
      rawOffset += rawBytes;
      // For an 8-bit target the output advances by width times height. Otherwise it advances by
      // the size ConvertImage reported, and dst.size stays 0 if that call did not set it.
      outOffset += gTarget == 1 ? static_cast<uint64_t>(g.width) * g.height : dst.size;
    }
    // If no group converted, the output buffer goes back and the frame keeps its raw data.
    if (!any) {
      m_Stream.ReturnStreamBuffer(out);
      return ZQ_ERROR;
    }
    giveBack(r->data);
    r->data = out;
    r->dataSize = static_cast<uint32_t>(outOffset);
    return ZQ_OK;
  }

  int steps = 0;
  // Each pass converts to the next step format. Example: raw format 6 with target 0x20 takes two
  // passes, 6 to 1 and then 1 to 0x20. ConversionStepFormat answers 1 for the first pass and the
  // target itself for the second.
  while (r->format != target) {
    if (steps >= kMaxConversionSteps) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName, "uTmpBufferUsed:%d>8\r\n", steps);
      return ZQ_ERROR;
    }
    int capacity = 0;
    uint8_t* out = m_Stream.TakeStreamBuffer(&capacity);
    if (!out) {
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName, "No buffer for image transform, FrameID:%llu\r\n",
             static_cast<unsigned long long>(r->frameId));
      return ZQ_ERROR_NO_MEMORY;
    }
    const uint8_t step = ConversionStepFormat(r->format, target);
    // The step's whole image must fit the pool buffer before the conversion starts.
    if (TargetImageBytes(step, r->format, r->width, r->height) > static_cast<uint64_t>(capacity)) {
      m_Stream.ReturnStreamBuffer(out);
      return ZQ_ERROR_NO_MEMORY;
    }
    ImageDescriptor src{r->format, order, r->width, r->height, r->data, r->dataSize};
    ImageDescriptor dst{step, order, r->width, r->height, out, 0};
    // Windows apply only on this chain path; the group path always converts whole group images.
    const int ret = ConvertImage(&src, &dst, windows.empty() ? nullptr : windows.data(),
                                 static_cast<int>(windows.size()));
    if (ret != ZQ_OK) {
      m_Stream.ReturnStreamBuffer(out);
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName,
             "Image transform failed, err:%d, FrameID:%llu, OutImgFormat:0x%02X\r\n", ret,
             static_cast<unsigned long long>(r->frameId), step);
      return ret;
    }
    // The step before this one is no longer needed.
    giveBack(r->data);
    r->data = out;
    r->dataSize = dst.size;
    r->format = step;
    ++steps;
  }
  return ZQ_OK;
}

// Adapts the untyped descriptors to ConvertFrameImage. The demosaic choice comes from an ISP
// snapshot taken at call time, where algorithm value 2 selects the sharp variant. The 2x2
// rearrangement flag is passed through, and the stream pool supplies and takes back scratch
// buffers.
int ZqDevBase::ConvertImage(const void* conversion, void* target, const void* windows, int windowCount) {
  if (!conversion || !target) return ZQ_ERROR_PARAMETER;
  IspSnapshot isp;
  SnapshotIsp(&isp);
  ConvertOptions o;
  o.sharp = isp.raw2RgbAlgorithm == 2;
  o.rearrange2x2 = m_bRearrange2x2.load();
  o.take = [this](int* capacity) { return m_Stream.TakeStreamBuffer(capacity); };
  o.give = [this](uint8_t* p) { m_Stream.ReturnStreamBuffer(p); };
  return ConvertFrameImage(*static_cast<const ImageDescriptor*>(conversion), static_cast<ImageDescriptor*>(target),
                           static_cast<const ConvertWindow*>(windows), windowCount, o);
}

// Raises the requested size to the group table's minimum while groups are on. It latches the
// control word and pixel order that conversion uses for the session, binds the device's grab,
// release, convert and size hooks to the stage, and opens it. The stage is told conversion is
// needed when the target format differs from the image format.
int ZqDevBase::OpenVideo(unsigned size) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    if (m_MipiPg.Enabled()) size = std::max(size, m_uPgMinVideoSize);
  }
  m_uVideoMipiCtrl = m_uMipiCtrl;
  m_byVideoOrder = m_DispFormat[1];
  m_Stream.SetName(m_pszDeviceName);
  StreamStage::Hooks h;
  h.grabFrameLow = [this](FrameRecord* r) { return GrabFrameLow(r); };
  h.releaseFrameLow = [this](FrameRecord* r) { return ReleaseFrameLow(r); };
  h.convert = [this](FrameRecord* r) { return ConvertRecord(r); };
  h.neededBytes = [this](const FrameRecord& r) { return NeededStreamBytes(r); };
  h.holdDevice = [this] { GrabHold(); };
  // The link lives as long as the device object.
  h.linkProgress = [link = m_pLink] {
    LinkFrameProgress p;
    if (link) link->FrameProgress(&p.bytes, &p.ended);
    return p;
  };
  m_Stream.SetHooks(h);
  UpdateStreamSettings();
  return m_Stream.Open(size, m_byTargetFormat != m_byImgFormat, m_uStreamStartWaitMs);
}

// Closes the stage first, then clears the hold and restarts the grab clock with no offset and no
// limit. When GetDeviceTime is not supported, that restart does nothing and its result is dropped;
// the close result is what returns. A non-empty group table is then replaced through
// SetMipiRvPgInfo with an empty request, which also resends the control block.
int ZqDevBase::CloseVideo() {
  const int ret = m_Stream.Close();
  m_Stream.SetHold(false);
  GrabRestart(0.0, 0);
  bool groups;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    groups = m_MipiPg.Count() > 0;
  }
  if (groups) {
    const MipiPgRequest none{nullptr, 0, 0, 0, 0};
    SetMipiRvPgInfo(&none);
  }
  return ret;
}

int ZqDevBase::GrabFrameDirect(FrameRecord* frame) {
  UpdateStreamSettings();
  return m_Stream.GrabFrameDirect(frame);
}

int ZqDevBase::ReleaseFrame(FrameRecord* frame) { return m_Stream.ReleaseFrame(frame); }

// Base hook: this device keeps no board clock.
int ZqDevBase::GetDeviceTime(double* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::GrabFrameLow(FrameRecord* /*out*/) { return ZQ_OK; }

// Only sets the stage's hold flag; the stage's holdDevice hook calls this as well.
int ZqDevBase::GrabHold() {
  m_Stream.SetHold(true);
  return ZQ_OK;
}

// Restarts the stage at device time plus offset. When the device has no clock, the error is
// returned and the stage is left as it was.
int ZqDevBase::GrabRestart(double offset, int limit) {
  double now = 0;
  const int ret = GetDeviceTime(&now);
  if (ret != ZQ_OK) return ret;
  m_Stream.Restart(now + offset, limit);
  return ZQ_OK;
}

// The skip count is not used; the restart begins at the current device time.
int ZqDevBase::GrabRestartWithSkip(int /*skip*/, int limit) {
  double now = 0;
  const int ret = GetDeviceTime(&now);
  if (ret != ZQ_OK) return ret;
  m_Stream.Restart(now, limit);
  return ZQ_OK;
}

// Base hook: answers 1.
int ZqDevBase::ReleaseFrameLow(FrameRecord* /*frame*/) { return ZQ_OK; }

int ZqDevBase::SetFrameHold(int mode, uint32_t bufferSize) {
  return m_Stream.SetFrameHold(static_cast<uint32_t>(mode), bufferSize);
}

int ZqDevBase::GetStreamFrame(int* out) {
  UpdateStreamSettings();
  return m_Stream.GetStreamFrame(out);
}

void ZqDevBase::StreamProc() { m_Stream.StreamProc(); }

int ZqDevBase::SetGrabTimeout(int ms) {
  m_iGrabTimeout = ms;
  UpdateStreamSettings();
  return ZQ_OK;
}

// Clears collected group data only when a table exists, then logs whether groups are enabled.
int ZqDevBase::GrabMultVcResetBuff() {
  bool enabled;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    enabled = m_MipiPg.Enabled();
    if (m_MipiPg.Count()) m_MipiPg.ResetCollection();
  }
  ZQ_LOG(ZQDBG_GRAB, ZQDBG_INFO, m_pszDeviceName, "GrabMultVcResetBuff Enable:%d\r\n", enabled ? 1 : 0);
  return ZQ_OK;
}

// Replays saved video state from a bit mask. Bits are tested in this fixed order, so a close (0x2)
// after an open (0x1) in the same mask leaves the video closed. The result is that of the last
// action run. Bit 0x100 without 0x1 reports success without opening, and a mask with no known bit
// returns ZQ_NOT_HANDLED.
int ZqDevBase::RestoreVideo(unsigned flags) {
  int r = ZQ_NOT_HANDLED;
  if (flags & 0x1) r = OpenVideo(m_uFrameSizeMin);
  else if (flags & 0x100) r = ZQ_OK;
  if (flags & 0x2) r = CloseVideo();
  if (flags & 0x4) r = GrabHold();
  if (flags & 0x8) r = GrabRestart(m_dRestartOffset, static_cast<int>(m_uRestartLimit));
  if (flags & 0x10) r = GrabRestartWithSkip(static_cast<int>(m_uRestartSkip), static_cast<int>(m_uRestartSkipLimit));
  if (flags & 0x80) r = SetGrabTimeout(m_iGrabTimeout);
  if (flags & 0x20) r = EnableTestWindow(static_cast<int>(m_uTestWindowMode));
  if (flags & 0x40) {
    // Code 19 keeps the window list's address in a 32-bit word, which cannot hold a
    // pointer here: the windows are the list stored by the last SetTestWindowRoi.
    std::vector<uint32_t> list;
    {
      std::lock_guard<std::recursive_mutex> lock(m_csMipi);
      // The count is the smaller of the one saved with the ROI and the number of stored windows,
      // and each window is four words.
      const uint32_t count = std::min<uint32_t>(m_TestWindowRoi[3], m_uTestWindowCount);
      list.assign(&m_TestWindows[0][0], &m_TestWindows[0][0] + 4 * count);
    }
    r = SetTestWindowRoi(m_TestWindowRoi[0], m_TestWindowRoi[1], list.empty() ? nullptr : list.data(),
                         static_cast<uint32_t>(list.size() / 4));
  }
  if (flags & 0x10000) r = GrabMultVcResetBuff();
  return r;
}

// Stores a new packet-group table and logs each group, warning for those whose size mismatched. It
// mirrors the table into the read-back buffer and then resends the 88-byte control block with type
// 122, so the board's group mode follows whether the table is enabled.
int ZqDevBase::SetMipiRvPgInfo(const void* request) {
  if (!request) return ZQ_ERROR_PARAMETER;
  const MipiPgRequest& req = *static_cast<const MipiPgRequest*>(request);
  // Requests over the table's group limit are refused before anything changes.
  if (req.count > MipiPacketGroupTable::kMaxGroups) return ZQ_ERROR_PARAMETER;
  bool enabled;
  uint32_t firstVc = 0;
  uint64_t grabSize = 0, minVideo = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    std::vector<int> mismatched;
    // Bit 0x400 of the control word is passed to the table's Set, and the indices of groups with a
    // size mismatch come back in mismatched.
    const int ret = m_MipiPg.Set(req, (m_uMipiCtrl & 0x400) != 0, &mismatched);
    for (uint32_t i = 0; i < m_MipiPg.Count(); ++i) {
      const MipiPacketGroup& g = m_MipiPg.Group(i);
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_INFO, m_pszDeviceName,
             "ZqDevBase::SetMipiRvPgInfoMipipg(%d),vc:%d,id:%d,width:%d,height:%d,type:%d,size:%d\r\n",
             static_cast<int>(i), static_cast<int>(g.vc), static_cast<int>(g.dataId), static_cast<int>(g.width),
             static_cast<int>(g.height), static_cast<int>(g.type), static_cast<int>(g.size));
      if (std::find(mismatched.begin(), mismatched.end(), static_cast<int>(i)) != mismatched.end())
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_pszDeviceName, "ZqDevBase::SetMipiRvPgInfoNeed size is mismatch the setsize!\r\n");
      if (m_MipiPg.Enabled())
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_INFO, m_pszDeviceName, "ZqDevBase::SetMipiRvPgInfoOutVcStartPos(%d)=%d\r\n",
               static_cast<int>(i), static_cast<int>(m_MipiPg.Output(i).startPos));
    }
    if (ret == ZQ_ERROR_NO_MEMORY) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "%s: ZQ_ERROR_NO_MEMORY, Size:%d bytes\r\n",
             "ZqDevBase::SetMipiRvPgInfo", static_cast<int>(m_MipiPg.TotalSize()));
      return ret;
    }
    if (ret != ZQ_OK) return ret;
    enabled = m_MipiPg.Enabled();
    if (enabled) firstVc = m_MipiPg.Group(0).vc;
    grabSize = m_MipiPg.GrabFrameSize();
    minVideo = m_MipiPg.MinVideoSize();
    // The table the control codes read back (code 26 of the control block).
    if (m_pMipiPgTable) {
      // Unused slots are zeroed, so the read-back never shows groups from an earlier, longer
      // table.
      memset(m_pMipiPgTable, 0, static_cast<size_t>(kMipiGroups) * kMipiGroupBytes);
      for (uint32_t i = 0; i < m_MipiPg.Count(); ++i)
        memcpy(m_pMipiPgTable + static_cast<size_t>(i) * kMipiGroupBytes, &m_MipiPg.Group(i), kMipiGroupBytes);
      // The count RestoreMipi sends to the board with the table.
      m_uMipiPgCount = std::min<uint32_t>(m_MipiPg.Count(), kMipiGroups);
    }
  }
  // The control block goes out again with type 122: with groups set, storing it adds
  // bits 0x408 to the control word and names the first group's channel.
  uint8_t block[88];
  memcpy(block, m_MipiCtrlBlock, sizeof(block));
  if (enabled) {
    m_bMipiGroups = true;
    Ctrl(0, 122, 0, block, sizeof(block));
    // A size the board cannot send is kept as the refused value.
    m_uFrameSize = grabSize > 0xFFFFFFFFull ? 0xFFFFFF00u : static_cast<uint32_t>(grabSize);
    m_uPgMinVideoSize = minVideo > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(minVideo);
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName,
           "ZqDevBase::SetMipiRvPgInfo : set grabframesize = %ld,grabsize = %d\r\n", static_cast<long>(grabSize),
           static_cast<int>(minVideo));
  } else {
    m_bMipiGroups = false;
    // Bytes 4 to 7 of the block hold the little-endian control word. The group bits 0x408 are
    // cleared here before the block is sent.
    const uint32_t ctrl = platform::GetLe32(block + 4) & ~0x408u;
    platform::PutLe32(block + 4, ctrl);
    Ctrl(0, 122, 0, block, sizeof(block));
    m_uPgMinVideoSize = 0;
  }
  (void)firstVc;
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "byMipiMode:%d,dwCtrl:0x%0x,bySetFsForVc:%d,bySetFeForVc:%d\r\n",
         static_cast<int>(m_MipiCtrlBlock[25]), static_cast<unsigned>(m_uMipiCtrl), static_cast<int>(m_MipiCtrlBlock[26]),
         static_cast<int>(m_MipiCtrlBlock[27]));
  return ZQ_OK;
}

// Area: video path (MIPI packet groups): the board assembles the groups itself.
int ZqDevBase::FullcapMipiRaw(const uint8_t* /*data*/, uint32_t /*size*/, void* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (MIPI packet groups).
int ZqDevBase::FullcapMipiRawFrameStradding(const uint8_t* /*data*/, uint32_t /*size*/, void* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base forwarders: the link answers -2.
int ZqDevBase::LinkForward1(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward2(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward3(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward4(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }

// Adds frames dropped by the link to the stage's own drop count.
StreamStatistics ZqDevBase::HostStreamStatistics() {
  StreamStatistics s = m_Stream.Statistics();
  s.dropped += LinkFramesDropped();
  return s;
}

// The counters are published, dropped and delivered, each narrowed to 32 bits.
void ZqDevBase::GetStreamStatistics(uint32_t counters[3], float* rate) {
  const StreamStatistics s = HostStreamStatistics();
  counters[0] = static_cast<uint32_t>(s.published);
  counters[1] = static_cast<uint32_t>(s.dropped);
  counters[2] = static_cast<uint32_t>(s.delivered);
  *rate = static_cast<float>(s.publishRate);
}

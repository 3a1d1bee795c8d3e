// Device operations of the base: image geometry (InitIsp, InitDevice, ROI), the
// frame-buffer configuration, the defaults of ResetSettings, test windows, target
// format, the microsecond clock and the version table.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/device/image_limits.h"
#include "driver/device/pixel_bytes.h"
#include "driver/device/zq_dev_base.h"
#include "driver/isp/imgp_sse.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

namespace {
// 16-byte aligned buffer of `bytes` plus the 4096 bytes of slack the vector loops use.
uint8_t* AllocWork(size_t bytes) {
  void* p = nullptr;
  // posix_memalign leaves the pointer unusable on failure, so nullptr is returned instead and
  // every caller treats that as out of memory.
  if (posix_memalign(&p, 16, bytes + 4096) != 0) return nullptr;
  return static_cast<uint8_t*>(p);
}
}  // namespace

// The pointer is checked before the index, so a null output gives the parameter error even for an
// index outside 0 to 5. Valid input still gets the not-supported result.
int ZqDevBase::ReadVersion(int index, VersionQuad* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  if (index < 0 || index > 5) return ZQ_ERROR_RANGE;
  // The base has no board: the versions come from the board device (CZqQBase).
  return ZQ_ERROR_NOT_SUPPORTED;
}

// The image size and the ISP size are set to the same values here; the SetRoi functions later
// shrink only the ISP size. The buffers are released and rebuilt on every call.
int ZqDevBase::InitIsp(uint16_t width, uint16_t height, uint8_t format, uint8_t channel) {
  if (!image_limits::Fits(width, height)) {
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "InitIsp, Width:%d, Height:%d above the largest image\r\n",
           width, height);
    return ZQ_ERROR_RANGE;
  }
  m_uImgWidth = width;
  m_uImgHeight = height;
  m_byImgFormat = format;
  m_byChannel = channel;
  m_uIspWidth = width;
  m_uIspHeight = height;
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "InitIsp, Width:%d, Height:%d, ImgFormat:%d, Channel:%d\r\n",
         width, height, format, channel);
  std::lock_guard<std::recursive_mutex> imageLock(m_csImage);  // no image operation uses the buffers meanwhile
  free(m_pDisplayBuf);
  free(m_pRgb32Buf);
  free(m_pRawBuf[0]);
  free(m_pRawBuf[1]);
  // Clearing all four pointers first means a return on a failed allocation leaves nulls, never
  // freed pointers. The next call frees whatever half of a raw pair did get allocated.
  m_pDisplayBuf = m_pRgb32Buf = m_pRawBuf[0] = m_pRawBuf[1] = nullptr;
  m_uIspBufferPixels = 0;
  // In Lite mode no work buffers exist and the buffer pixel count stays 0.
  if (m_Buffer.Lite) return ZQ_OK;
  const size_t pixels = static_cast<size_t>(width) * height;
  m_uIspBufferPixels = pixels;
  // Three bytes per pixel; for 640x480 that is 921600 bytes plus the 4096 of slack.
  m_pDisplayBuf = AllocWork(pixels * 3);
  if (!m_pDisplayBuf) return ZQ_ERROR_NO_MEMORY;
  // The 32-bit RGB buffer exists only with an image processor that reports SSE3, and never for
  // formats 4 and 32.
  if (m_pImgp && m_pImgp->m_bSse3 && format != 4 && format != 32) {
    m_pRgb32Buf = AllocWork(pixels * 4);
    if (!m_pRgb32Buf) return ZQ_ERROR_NO_MEMORY;
  }
  // Formats 2, 5 and 8 get no raw buffers. Formats 9 and 10 take two bytes per pixel, all others
  // one, and the two raw buffers always have the same size.
  if (format != 2 && format != 5 && format != 8) {
    const size_t raw = (format == 9 || format == 10) ? pixels * 2 : pixels;
    m_pRawBuf[0] = AllocWork(raw);
    m_pRawBuf[1] = AllocWork(raw);
    if (!m_pRawBuf[0] || !m_pRawBuf[1]) return ZQ_ERROR_NO_MEMORY;
  }
  return ZQ_OK;
}

// Order matters: the target format is published under the MIPI lock, the buffers are sized, the
// geometry block is sent with control code 320, and the result returned is InitDisplay's.
int ZqDevBase::InitDevice(void* window, uint16_t width, uint16_t height, uint8_t port, uint8_t format, int channel,
                          int option) {
  if (!image_limits::Fits(width, height)) return ZQ_ERROR_RANGE;
  m_byImgFormat = format;
  {
    // The stream thread of a video still open reads the target format under this lock.
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    m_byTargetFormat = format;
  }
  InitIsp(width, height, format, static_cast<uint8_t>(channel));
  // Block layout, little endian: bytes 0-3 hold the block size 16, byte 4 the port, bytes 8-11 the
  // width and 12-15 the height; the other bytes stay zero.
  uint8_t block[16] = {};
  platform::PutLe32(block, 16);
  block[4] = port;
  platform::PutLe32(block + 8, width);
  platform::PutLe32(block + 12, height);
  Ctrl(0, 320, 0, block, sizeof(block));
  return InitDisplay(window, width, height, format, channel, option);
}

int ZqDevBase::LineBytesToPixels(uint16_t bytes, uint8_t format) {
  return pixel_bytes::LineBytesToPixels(bytes, format);
}

int ZqDevBase::GetFrameSize(uint32_t* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  *out = m_uFrameLineBytes * m_uFrameLines;
  return ZQ_OK;
}

// Sizes and offsets here are in bytes per line and in lines. With enable, the frame geometry
// follows the window grid. For example, width 1280 bytes with hcount 2 gives 2560 line bytes, and
// height 480 with vcount 2 gives 960 lines. Without enable these fields and m_bRoiActive keep
// their old values.
int ZqDevBase::SetRoi(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank, uint16_t vblank,
                      uint16_t hcount, uint16_t vcount, int enable) {
  if (enable) {
    m_uFrameLineBytes = static_cast<uint32_t>(hcount) * width;
    m_uFrameLines = static_cast<uint32_t>(height) * vcount;
    m_bRoiActive = 1;
    m_uIspWidth = static_cast<uint16_t>(hcount * LineBytesToPixels(width, m_byImgFormat));
    m_uIspHeight = static_cast<uint16_t>(height * vcount);
    m_uFrameSize = m_uFrameLineBytes * m_uFrameLines;
  }
  // The counts are clamped only after the frame sizes above were computed from the values as
  // passed. The block holds at most three windows per axis.
  hcount = std::clamp<uint16_t>(hcount, 1, 3);
  vcount = std::clamp<uint16_t>(vcount, 1, 3);
  RoiBlock roi{};
  roi.enable = enable ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    roi.hEnable[k] = hcount > k;
    roi.vEnable[k] = vcount > k;
    // Windows step by size plus blanking. With x0 100, width 200 and hblank 50, the columns are
    // 100-299, 350-549 and 600-799. Windows past the count are still filled in but carry a zero
    // enable flag.
    roi.col[2 * k] = static_cast<uint16_t>(x0 + k * (width + hblank));
    roi.col[2 * k + 1] = static_cast<uint16_t>(roi.col[2 * k] + width - 1);
    roi.row[2 * k] = static_cast<uint16_t>(y0 + k * (height + vblank));
    roi.row[2 * k + 1] = static_cast<uint16_t>(roi.row[2 * k] + height - 1);
  }
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName,
         "SetRoi(bytes), roi_x0:%d, roi_y0:%d, roi_hw:%d, roi_vw:%d, roi_hb:%d, roi_vb:%d, roi_hnum:%d, "
         "roi_vnum:%d\r\n",
         x0, y0, width, height, hblank, vblank, hcount, vcount);
  // Fields are written little endian in order: the enable word, three horizontal and three
  // vertical enable words, then six column and six row values of 16 bits. The whole block goes out
  // with control code 321.
  uint8_t block[sizeof(RoiBlock)];
  uint8_t* q = block;
  auto put32 = [&q](uint32_t v) { platform::PutLe32(q, v); q += 4; };
  auto put16 = [&q](uint16_t v) { platform::PutLe16(q, v); q += 2; };
  put32(roi.enable);
  for (uint32_t v : roi.hEnable) put32(v);
  for (uint32_t v : roi.vEnable) put32(v);
  for (uint16_t v : roi.col) put16(v);
  for (uint16_t v : roi.row) put16(v);
  return Ctrl(0, 321, 0, block, sizeof(block));
}

// Horizontal values arrive in pixels and go to SetRoi in bytes; vertical values are lines and pass
// unchanged. The work buffers and the display are rebuilt at the new ISP size before the hardware
// window is set.
int ZqDevBase::SetRoiEx(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank, uint16_t vblank,
                        uint16_t hcount, uint16_t vcount, int enable) {
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName,
         "SetRoiEx(pixels), :roi_x0:%d, roi_y0:%d, roi_hw:%d, roi_vw:%d, roi_hb:%d, roi_vb:%d, roi_hnum:%d, "
         "roi_vnum:%d\r\n",
         x0, y0, width, height, hblank, vblank, hcount, vcount);
  // Saved before InitIsp overwrites the image size with the window size.
  const uint16_t fullW = m_uImgWidth, fullH = m_uImgHeight;
  if (enable) {
    m_uIspWidth = static_cast<uint16_t>(hcount * width);
    m_uIspHeight = static_cast<uint16_t>(vcount * height);
  } else {
    m_uIspWidth = fullW;
    m_uIspHeight = fullH;
  }
  const uint16_t ispW = m_uIspWidth, ispH = m_uIspHeight;
  InitIsp(ispW, ispH, m_byImgFormat, m_byChannel);
  // InitIsp keeps the full image size for the next call without a window.
  m_uImgWidth = fullW;
  m_uImgHeight = fullH;
  InitDisplay(nullptr, ispW, ispH, m_byImgFormat, m_byChannel, 0);
  const uint16_t bx0 = static_cast<uint16_t>(PixelsToBytes(x0, m_byImgFormat));
  const uint16_t bw = static_cast<uint16_t>(PixelsToBytes(width, m_byImgFormat));
  const uint16_t bhb = static_cast<uint16_t>(PixelsToBytes(hblank, m_byImgFormat));
  // This clamp does not affect the ISP size computed above from the counts as passed.
  hcount = std::clamp<uint16_t>(hcount, 1, 3);
  vcount = std::clamp<uint16_t>(vcount, 1, 3);
  return SetRoi(bx0, y0, bw, height, bhb, vblank, hcount, vcount, enable);
}

// Unlike SetRoiEx, this stores the format and ISP size but neither reallocates buffers nor
// rebuilds the display.
int ZqDevBase::SetRoiAligned(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank,
                             uint16_t vblank, uint16_t hcount, uint16_t vcount, uint8_t format, int enable) {
  m_uIspWidth = static_cast<uint16_t>(width * hcount);
  m_uIspHeight = static_cast<uint16_t>(height * vcount);
  m_byImgFormat = format;
  int bx0 = PixelsToBytes(x0, format);
  int bw = PixelsToBytes(width, format);
  int bhb = PixelsToBytes(hblank, format);
  // Rounds down to a multiple: for format 0, a start of 45 bytes becomes 40. Only format 1 also
  // rounds the width, to an even byte count.
  auto down = [](int v, int m) { return v / m * m; };
  switch (format) {
    case 0: case 6: case 12: bx0 = down(bx0, 20); bhb = down(bhb, 20); break;
    case 1: bx0 = down(bx0, 4); bhb = down(bhb, 4); bw = down(bw, 2); break;
    case 3: bx0 = down(bx0, 2); bhb = down(bhb, 2); break;
    case 7: case 13: bx0 = down(bx0, 12); bhb = down(bhb, 12); break;
    case 11: bx0 = down(bx0, 28); bhb = down(bhb, 28); break;
    default: break;
  }
  hcount = std::clamp<uint16_t>(hcount, 1, 3);
  vcount = std::clamp<uint16_t>(vcount, 1, 3);
  return SetRoi(static_cast<uint16_t>(bx0), y0, static_cast<uint16_t>(bw), height, static_cast<uint16_t>(bhb), vblank,
                hcount, vcount, enable);
}

int ZqDevBase::GetFrameBufferConfig(BufferConfig* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  *out = m_Buffer;
  return ZQ_OK;
}

int ZqDevBase::SetFrameBufferConfig(const BufferConfig* config) {
  if (!config) return ZQ_ERROR_PARAMETER;
  // UpLimit must not exceed the current BufferSize; BufferSize and the extra words are never taken
  // from the caller. A new Lite value matters only at the next InitIsp.
  if (config->UpLimit > m_Buffer.BufferSize) {
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName,
           "ZqDevBase::SetFrameBufferConfig: uUpLimit:%d is large than uBufferSize:%d\r\n",
           static_cast<int>(config->UpLimit), static_cast<int>(m_Buffer.BufferSize));
    return ZQ_ERROR_PARAMETER;
  }
  m_Buffer.UpLimit = config->UpLimit;
  m_Buffer.Skip = config->Skip;
  m_Buffer.Frames = config->Frames;
  m_Buffer.Lite = config->Lite;
  m_Buffer.Drop = config->Drop;
  m_Buffer.FrameLatency = config->FrameLatency;
  m_Buffer.FrameAvg = config->FrameAvg;
  return ZQ_OK;
}

// Record layout, little endian words: Skip at 0, UpLimit at 8, Frames at 12, Lite at 16,
// FrameLatency at 24, FrameAvg at 28, then eleven extra words at 32-75. Bytes 4-7 and 20-23 are
// not read, so the block must hold at least 76 bytes.
int ZqDevBase::StoreBufferRecord(const void* block) {
  const uint8_t* p = static_cast<const uint8_t*>(block);
  m_Buffer.Skip = platform::GetLe32(p + 0);
  m_Buffer.UpLimit = platform::GetLe32(p + 8);
  m_Buffer.Frames = platform::GetLe32(p + 12);
  m_Buffer.Lite = platform::GetLe32(p + 16);
  m_Buffer.FrameLatency = platform::GetLe32(p + 24);
  m_Buffer.FrameAvg = platform::GetLe32(p + 28);
  for (int i = 0; i < 11; ++i) m_Buffer.Extra[i] = platform::GetLe32(p + 32 + 4 * i);
  if (m_Buffer.FrameAvg > 1) {
    // One 32-bit sum per pixel of the ISP image; a new size gets a new buffer.
    const size_t bytes = static_cast<size_t>(m_uIspWidth) * m_uIspHeight * 4;
    // For 640x480 the sum buffer needs 1228800 bytes, allocated as 307201 zeroed words.
    if (!m_pPixelSum || m_uPixelSumBytes != bytes) {
      delete[] m_pPixelSum;
      m_pPixelSum = nullptr;
      m_uPixelSumBytes = 0;
      m_pPixelSum = new (std::nothrow) uint32_t[bytes / 4 + 1]();
      // A failed allocation is only logged and the call still returns ZQ_OK. With the pointer null
      // and the size 0, the next record with averaging tries again.
      if (!m_pPixelSum) {
        ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName, "%s: Pixel sum ZQ_ERROR_NO_MEMORY, Size:%d bytes\r\n",
               m_pszDeviceName ? m_pszDeviceName : "", static_cast<int>(bytes));
      } else {
        m_uPixelSumBytes = bytes;
      }
    }
  }
  return ZQ_OK;
}

int ZqDevBase::SetTestWindowRoi(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count) {
  if (count && !windows) return ZQ_ERROR_PARAMETER;
  // Each window is four words: x, y, width, height. The 64-bit sums keep a huge x plus width from
  // wrapping past the check. With image width 640, x 600 and width 100 give a right edge of 700
  // and are rejected.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t* w = windows + 4 * i;
    const uint64_t right = static_cast<uint64_t>(w[0]) + w[2];
    const uint64_t bottom = static_cast<uint64_t>(w[1]) + w[3];
    if (w[0] > width || w[1] > height || w[2] > width || w[3] > height || right > width || bottom > height) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName,
             "ZqDevBase::SetTestWindowRoiroix:%d,roiy:%d,roiw:%d,roih:%d\r\n", static_cast<int>(w[0]),
             static_cast<int>(w[1]), static_cast<int>(w[2]), static_cast<int>(w[3]));
      // The rejection is remembered so that a later EnableTestWindow can report it. The stored
      // windows are left unchanged.
      m_bTestWindowRejected = 1;
      return ZQ_ERROR_RANGE;
    }
  }
  m_bTestWindowRejected = 0;
  // The count limit is checked only after the flag is cleared. 256 windows of 16 bytes each is the
  // most the stored table takes.
  if (count > 256) return ZQ_ERROR_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(m_csMipi);
  m_uTestWindowCount = count;
  if (count) memcpy(m_TestWindows, windows, 16 * count);
  return ZQ_OK;
}

int ZqDevBase::EnableTestWindow(int on) {
  std::lock_guard<std::recursive_mutex> lock(m_csMipi);
  // The switch is stored even after a rejection, and the error is returned only when turning the
  // windows on.
  m_bTestWindowOn = on;
  return (m_bTestWindowRejected && on) ? ZQ_ERROR_RANGE : ZQ_OK;
}

int ZqDevBase::SetTargetFormat(int format) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_csMipi);
    // Only the store is under the MIPI lock; OnTargetFormat runs after the lock is released.
    m_byTargetFormat = static_cast<uint8_t>(format);
  }
  OnTargetFormat(format);
  return ZQ_OK;
}

int64_t ZqDevBase::GetTimeUs() {
  // Steady clock, so values only rise. Its epoch is unspecified, so only differences between two
  // calls mean anything.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int ZqDevBase::ResetSettings(int /*option*/) {
  // ISP, and the stored copy that control codes 816-832 write.
  {
    // A plain mutex, unlike the recursive ones used elsewhere, so no code in this block may take
    // it again.
    std::lock_guard<std::mutex> lock(m_csIsp);
    m_fGainR = m_fGainG = m_fGainB = 1.0f;
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(m_fColorMatrix, kIdentity, sizeof(kIdentity));
    m_nContrast = 100;
    m_nGamma = 100;
    m_nSaturation = 128;
    m_bMonoMode = m_bMirror = m_bFlip = m_bCrossOn = 0;
    IspValues& s = m_StoredIsp;
    s.gains[0] = s.gains[1] = s.gains[2] = 1.0f;
    memcpy(s.colorMatrix, kIdentity, sizeof(kIdentity));
    s.contrast = 100;
    s.gamma = 100;
    s.saturation = 128;
    // Matrix enable, noise reduction and the hot and dead thresholds are copied from their current
    // values rather than reset.
    s.matrixEnable = m_bMatrixEnable;
    s.noiseReduction = m_nNoiseReduction;
    s.hotCpth = m_byHotCpth;
    s.deadCpth = m_byDeadCpth;
  }
  // The display table is rebuilt from the reset values after the ISP lock is released.
  BuildDisplayLut();
  // Sensor bus.
  m_SensorBus.rapid = 1;
  m_SensorBus.rateKHz = 400;
  m_SensorBus.ackWaitUs = 1000;
  m_SensorBus.thirdValue = 0;
  m_SensorBus.ignoreAck = 0;
  // Soft pins: pins 1-16 function 20, pins 17-26 their own functions.
  static const uint8_t kPins17[10] = {29, 13, 15, 14, 19, 18, 21, 17, 22, 23};
  // Entries 0-15 get function 20 and entries 16-25 the table below.
  memset(m_SoftPinFunc, 20, 16);
  memcpy(m_SoftPinFunc + 16, kPins17, sizeof(kPins17));
  m_uSoftPinEnable = 1;
  m_uSoftPinPullup = 0;
  m_uClockOutEnable = 0;
  m_uClockOutFreq = 0;
  // Control code 155.
  static const uint32_t k155[5] = {8, 4004, 600, 0, 1};
  memcpy(m_Board155, k155, sizeof(k155));
  // MIPI control word and control block.
  m_uMipiCtrl = 0xC3;
  memset(m_MipiCtrlBlock, 0, sizeof(m_MipiCtrlBlock));
  m_MipiCtrlBlock[1] = 4;
  platform::PutLe32(m_MipiCtrlBlock + 4, 0xC3);
  platform::PutLe32(m_MipiCtrlBlock + 32, 12);
  platform::PutLe16(m_MipiCtrlBlock + 36, 3500);
  m_MipiCtrlBlock[40] = 1;
  m_MipiCtrlBlock[41] = 2;
  // Text buffer sizes.
  m_Serial.bufferSize = 32;
  m_HwInfo.bufferSize = 64;
  m_UserName.bufferSize = 32;
  m_UserName2.bufferSize = 32;
  // Stored open/short and power records of their own areas.
  ResetOsLcRecords();
  ResetPowerRecords();
  // Stored sensor-list buffers.
  for (StoredSensorList* s : {&m_SensorList16, &m_SensorList32})
    if (!s->buffer) s->buffer = new (std::nothrow) uint32_t[kSensorListEntries];
  // Record of control code 99: first word 0, the double 10000.0, the count 20.
  memset(m_Record99, 0, sizeof(m_Record99));
  const double d = 10000.0;
  uint64_t bits;
  // The double's raw bits are split into two 32-bit words: the low half in word 2, the high half
  // in word 3.
  memcpy(&bits, &d, sizeof(bits));
  m_Record99[2] = static_cast<uint32_t>(bits);
  m_Record99[3] = static_cast<uint32_t>(bits >> 32);
  m_Record99[4] = 20;
  return ZQ_OK;
}

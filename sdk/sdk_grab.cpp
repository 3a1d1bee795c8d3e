// Grab family: display set-up, ROI, grab size, video open and close, frame grabs and the
// stream's hold, restart and target format.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "driver/device/frame_record.h"
#include "driver/device/image_limits.h"
#include "driver/device/pixel_bytes.h"
#include "sdk/sdk_loader.h"
#include "zq_ctrl_blocks.h"

namespace {

int Write(zqccm2::Device& dev, int code, unsigned kind, void* block, unsigned size) {
  return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, kind, block, size));
}

// Takes one frame from the device (no SDK lock is held while it waits), copies it into
// `buf` and hands the frame back. 1 a good frame, 0 a bad one, else the device's negative
// status. A frame larger than `size` is not cut: the grab answers -44 with the needed
// size in `grabbed`, and the frame is kept for the next grab with a buffer it fits.
int GrabInto(zqccm2::Device& dev, uint8_t* buf, uint32_t size, uint32_t* grabbed, uint16_t* width,
             uint16_t* height, uint8_t* type, uint64_t* frameId, uint32_t* crc) {
  if (grabbed) *grabbed = 0;
  FrameRecord r{};
  bool kept = false;
  {
    std::lock_guard<std::mutex> g(dev.pendingLock);
    if (dev.hasPending) {
      r = dev.pending;
      dev.hasPending = false;
      kept = true;
    }
  }
  if (!kept) {
    const int ret = dev.obj->GrabFrameDirect(&r);
    if (ret != ZQ_OK) return ret == 0 ? ZQ_ERROR_TIME_OUT : ret;
  }
  *width = static_cast<uint16_t>(r.width);
  *height = static_cast<uint16_t>(r.height);
  *type = r.format;
  *frameId = r.frameId;
  *crc = r.crcErrors[0] ? r.crcErrors[0] : r.crcErrors[1];
  if (r.data && r.dataSize > size) {
    if (grabbed) *grabbed = r.dataSize;
    bool stored = false;
    {
      std::lock_guard<std::mutex> g(dev.pendingLock);
      if (!dev.hasPending) {
        dev.pending = r;
        dev.hasPending = true;
        stored = true;
      }
    }
    if (!stored) dev.obj->ReleaseFrame(&r);
    return ZQ_ERROR_INPUT_SHORT;
  }
  // A bad frame (passed on while the error-frame filter is off) is still copied, so that
  // a caller who shows error frames has it, but answers 0.
  const bool good = (r.flags & FRAME_FLAG_VALID) != 0 && r.data != nullptr && r.crcErrors[0] == 0 &&
                    r.crcErrors[1] == 0;
  uint32_t n = 0;
  if (r.data) {
    n = r.dataSize;
    memcpy(buf, r.data, n);
  }
  dev.obj->ReleaseFrame(&r);
  if (grabbed) *grabbed = n;
  return good ? 1 : 0;
}

}  // namespace

ZQCCM2_API int InitDevice(void* sink, uint16_t width, uint16_t height, uint8_t port, uint8_t type, int channel,
                          int reserved, int devId) {
  (void)channel;
  (void)reserved;
  if (width == 0 || height == 0) return ZQ_ERROR_PARAMETER;
  if (!image_limits::Fits(width, height)) return ZQ_ERROR_RANGE;  // more than a board streams
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlDisplayBlock b{};
    b.window = sink;
    b.width = width;
    b.height = height;
    b.format = port;
    b.options[0] = type;
    const int ret = Write(dev, 7, 0, &b, sizeof(b));
    if (ret == 1) {
      std::lock_guard<std::mutex> g(dev.lock);
      dev.type = type;
      dev.sink = sink;
      dev.width = width;
      dev.height = height;
      dev.port = port;
    }
    return ret;
  })
}

// The sensor's port (data interface) and image size: the device already has them from
// InitDevice unless they changed, in which case the display set-up is given again.
ZQCCM2_API int SetSensorPort(uint8_t port, uint16_t width, uint16_t height, int devId) {
  if (width == 0 || height == 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    CtrlDisplayBlock b{};
    {
      std::lock_guard<std::mutex> g(dev.lock);
      if (dev.width == 0) return ZQ_ERROR_DEVICE_NOT_OPEN;  // no InitDevice yet
      if (dev.port == port && dev.width == width && dev.height == height) return 1;
      b.window = dev.sink;
      b.options[0] = dev.type;
    }
    b.width = width;
    b.height = height;
    b.format = port;
    const int ret = Write(dev, 7, 0, &b, sizeof(b));
    if (ret == 1) {
      std::lock_guard<std::mutex> g(dev.lock);
      dev.width = width;
      dev.height = height;
      dev.port = port;
    }
    return ret;
  })
}

ZQCCM2_API int SetRoi(int x, int y, int w, int h, int gapX, int gapY, int countX, int countY, int enable,
                      int devId) {
  const int f[8] = {x, y, w, h, gapX, gapY, countX, countY};
  for (int v : f)
    if (v < 0 || v > 0xFFFF) return ZQ_ERROR_PARAMETER;
  if (w == 0 || h == 0 || countX == 0 || countY == 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    // The caller gives the horizontal fields in line bytes; the device's aligned ROI
    // takes pixels of the data type set by InitDevice (by the device's own table, so
    // that its bytes come back as given), with the enable that makes the ROI the grab
    // size.
    uint8_t type;
    {
      std::lock_guard<std::mutex> g(dev.lock);
      type = dev.type;
    }
    using pixel_bytes::LineBytesToPixels;
    const int px[8] = {LineBytesToPixels(x, type), y, LineBytesToPixels(w, type), h, LineBytesToPixels(gapX, type),
                       gapY, countX, countY};
    // Seven words: the eight fields as u16 pairs, the type, the enable, a spare word.
    uint8_t b[28] = {};
    for (int i = 0; i < 8; ++i) {
      b[2 * i] = static_cast<uint8_t>(px[i]);
      b[2 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
    }
    b[16] = type;
    b[20] = enable ? 1 : 0;
    return Write(dev, 305, 1, b, sizeof(b));
  })
}

ZQCCM2_API int CalculateGrabSize(uint32_t* size, int devId) {
  if (!size) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[4] = {};
    const int ret = zqccm2::Ctrl(dev, 1, 16, 0, b, sizeof(b));
    if (ret != ZQ_OK) return ret;
    *size = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    return 1;
  })
}

ZQCCM2_API int OpenVideo(uint32_t grabSize, int devId) {
  if (grabSize == 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    dev.DropPendingFrame();
    return Write(dev, 10, grabSize, nullptr, 0);
  })
}

ZQCCM2_API int CloseVideo(int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    dev.DropPendingFrame();
    return Write(dev, 11, 0, nullptr, 0);
  })
}

namespace {

// One grab into the caller's buffer for GrabFrame and GrabFrameEx; the extended record
// also carries the format.
template <typename Info>
int GrabWithInfo(zqccm2::Device& dev, uint8_t* buf, uint32_t size, uint32_t* grabbed, Info* info) {
  uint16_t w = 0, h = 0;
  uint8_t type = 0;
  uint64_t id = 0;
  uint32_t crc = 0, n = 0;
  const int ret = GrabInto(dev, buf, size, &n, &w, &h, &type, &id, &crc);
  if (grabbed) *grabbed = n;
  if (info && (ret >= 0 || ret == ZQ_ERROR_INPUT_SHORT)) {
    memset(info, 0, sizeof(*info));
    info->type = type;
    info->status = ret == 1 ? 1 : 0;  // a refused frame: 0, its size the one needed
    if constexpr (std::is_same_v<Info, ZqFrameInfoEx>) info->format = type;
    info->width = w;
    info->height = h;
    info->frameSize = n;
    info->crcErrors = crc;
    info->frameId = id;
  }
  return ret;
}

}  // namespace

ZQCCM2_API int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int devId) {
  if (!buf || size == 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return GrabWithInfo(dev, buf, size, grabbed, info); })
}

ZQCCM2_API int GrabFrameEx(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfoEx* info, int devId) {
  if (!buf || size == 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return GrabWithInfo(dev, buf, size, grabbed, info); })
}

ZQCCM2_API int GrabHold(int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    dev.DropPendingFrame();
    return Write(dev, 20, 0, nullptr, 0);
  })
}

ZQCCM2_API int SetTargetFormat(int format, int devId) {
  if (format < 0 || format > 0xFF) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return Write(dev, 770, static_cast<unsigned>(format), nullptr, 0); })
}

ZQCCM2_API int GrabRestart(double delay, int skip, int devId) {
  if (!(delay >= 0.0 && delay < 1e9) || skip < 0) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[24] = {};
    uint64_t bits;
    memcpy(&bits, &delay, sizeof(bits));
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(static_cast<uint32_t>(skip) >> (8 * i));
    dev.DropPendingFrame();  // a frame from before the restart is outdated
    return Write(dev, 21, 0, b, sizeof(b));
  })
}

// MIPI receiver family: the 88-byte MIPI control block, stored and applied by the device.
#include <cstring>

#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"

using platform::PutLe32;

ZQCCM2_API int GetMipiCtrlEx(ZqMipiCtrlEx* ctrl, int devId) {
  if (!ctrl) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[88] = {};
    const int ret = zqccm2::Result(zqccm2::Ctrl(dev, 1, 122, 0, b, sizeof(b)));
    if (ret != 1) return ret;
    memset(ctrl, 0, sizeof(*ctrl));
    ctrl->type = b[0];
    ctrl->lanes = b[1];
    memcpy(ctrl->reserved0, b + 2, 2);
    ctrl->control = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24);
    memcpy(ctrl->reserved1, b + 8, 16);
    ctrl->lp00MinTime = b[24];
    memcpy(ctrl->reserved2, b + 25, 63);
    return 1;
  })
}

ZQCCM2_API int SetMipiCtrlEx(const ZqMipiCtrlEx* ctrl, int devId) {
  if (!ctrl) return ZQ_ERROR_PARAMETER;
  if (ctrl->lanes < 1 || ctrl->lanes > 4) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[88] = {};
    b[0] = ctrl->type;
    b[1] = ctrl->lanes;
    memcpy(b + 2, ctrl->reserved0, 2);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(ctrl->control >> (8 * i));
    memcpy(b + 8, ctrl->reserved1, 16);
    b[24] = ctrl->lp00MinTime;
    memcpy(b + 25, ctrl->reserved2, 63);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 122, 0, b, sizeof(b)));
  })
}

// The two switches of the error-frame filter reach the grab side's frame check: on, the
// device skips frames with CRC errors or an unexpected size; off, they are handed over
// (GrabFrame answers 0 for them).
ZQCCM2_API int GetErrFrameFilter(ZqErrFrameFilter* filter, int devId) {
  if (!filter) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8] = {};
    const int ret = zqccm2::Result(zqccm2::Ctrl(dev, 1, 124, 0, b, sizeof(b)));
    if (ret != 1) return ret;
    memset(filter, 0, sizeof(*filter));
    filter->crcFilter = b[0];
    filter->lengthFilter = b[1];
    return 1;
  })
}

ZQCCM2_API int SetErrFrameFilter(const ZqErrFrameFilter* filter, int devId) {
  if (!filter) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8] = {};
    b[0] = filter->crcFilter ? 1 : 0;
    b[1] = filter->lengthFilter ? 1 : 0;
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, 124, 0, b, sizeof(b)));
  })
}

namespace {

int Write(zqccm2::Device& dev, int code, unsigned kind, void* block, unsigned size) {
  return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, kind, block, size));
}

// The board's MIPI status words (device codes 117 and 118): the receiver's clock in Hz
// and its count of CRC errors since power-up. One receiver: channel 1 (0 is taken as 1).
int ReadMipiStatus(zqccm2::Device& dev, int code, int channel, uint32_t* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  if (channel < 0 || channel > 1) return ZQ_ERROR_RANGE;
  uint8_t b[12] = {};
  const int ret = zqccm2::Result(zqccm2::Ctrl(dev, 1, code, 0, b, sizeof(b)));
  if (ret != 1) return ret;
  *out = platform::GetLe32(b + (code == 117 ? 4 : 8));
  return 1;
}

}  // namespace

// The receiver is always on while video is open; the switch is kept by the device.
ZQCCM2_API int SetMipiEnable(int enable, int devId) {
  if (enable != 0 && enable != 1) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return Write(dev, 125, static_cast<unsigned>(enable), nullptr, 0); })
}

// The parallel receiver's control word (0x8 PCLK, 0x20 HSYNC, 0x10/0x40 VSYNC polarity).
// The device keeps it with the board settings; the SDK keeps the copy it reads back.
ZQCCM2_API int GetParaCtrl(uint32_t* word, int devId) {
  if (!word) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    std::lock_guard<std::mutex> g(dev.lock);
    *word = dev.paraCtrl;
    return 1;
  })
}

ZQCCM2_API int SetParaCtrl(uint32_t word, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = zqccm2::Result(dev.obj->Ctrl(0, 1297, word, nullptr, 0));
    if (ret == 1) dev.paraCtrl = word;
    return ret;
  })
}

// Clock phase 0..7 (in eighths of a clock period), kept with the MIPI settings.
ZQCCM2_API int SetMipiClkPhase(uint8_t phase, int devId) {
  if (phase > 7) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8] = {};
    b[4] = phase;
    return Write(dev, 113, 0, b, sizeof(b));
  })
}

// Image virtual channel (0..3), its filter switch and the receiver channel (1).
ZQCCM2_API int SetMipiImageVC(uint32_t vc, int filterEnable, int channel, int devId) {
  if (vc > 3 || (filterEnable != 0 && filterEnable != 1) || channel < 0 || channel > 1)
    return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[24] = {};
    PutLe32(b, vc);
    PutLe32(b + 4, static_cast<uint32_t>(filterEnable));
    PutLe32(b + 8, static_cast<uint32_t>(channel));
    return Write(dev, 127, 0, b, sizeof(b));
  })
}

// Packet data ids the receiver keeps (up to 64 of them, each 0..0xFF; none: no filter).
ZQCCM2_API int SetMipiPacketFilter(const int32_t* packetIds, int count, int devId) {
  if ((!packetIds && count != 0) || count < 0 || count > 64) return ZQ_ERROR_PARAMETER;
  for (int i = 0; i < count; ++i)
    if (packetIds[i] < 0 || packetIds[i] > 0xFF) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[280] = {};
    for (int i = 0; i < count; ++i) PutLe32(b + 16 + 4 * i, static_cast<uint32_t>(packetIds[i]));
    PutLe32(b + 272, static_cast<uint32_t>(count));
    return Write(dev, 115, 0, b, sizeof(b));
  })
}

ZQCCM2_API int GetMipiClkFrequency(uint32_t* hz, int channel, int devId) {
  if (!hz) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return ReadMipiStatus(dev, 117, channel, hz); })
}

ZQCCM2_API int GetMipiCrcErrorCount(uint32_t* count, int channel, int devId) {
  if (!count) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return ReadMipiStatus(dev, 118, channel, count); })
}

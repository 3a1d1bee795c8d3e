// MIPI receiver family: the 88-byte MIPI control block, stored and applied by the device.
#include <cstring>

#include "sdk/sdk_loader.h"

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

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

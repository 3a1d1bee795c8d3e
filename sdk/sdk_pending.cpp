// Device SDK functions not yet mapped onto the device object: they answer -2 (not
// supported) so that callers see a clear failure.
#include "sdk/sdk_loader.h"

ZQCCM2_API int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag, int devId) {
  (void)in; (void)out; (void)rect; (void)flag; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}


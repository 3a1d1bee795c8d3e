// Exported entry points of libzq_k.so.
#include <cstring>

#include "driver/link/enum_device.h"
#include "driver/link/zqdbg.h"
#include "zq_device.h"

#define ZQ_EXPORT __attribute__((visibility("default")))

extern "C" {

ZQ_EXPORT int EnumDevice(char** names, int /*ignored*/) {
  try {
    return EnumDeviceInternal(names);
  } catch (...) {
    return 0;
  }
}

// CreateDeviceObj and DeleteDeviceObj live with the device object (driver/device).

ZQ_EXPORT int ZqLibInit() { return ZQ_OK; }

ZQ_EXPORT int ZqLibUninit() { return ZQ_OK; }

ZQ_EXPORT int ZqLibConfig(int type, int value, void* out) {
  try {
    switch (type) {
      case 0:
        SetLibraryMode(value);
        break;
      case 16:
        if (out) {
          static const int kVersion[4] = {0, 0, 23, 833};
          memcpy(out, kVersion, sizeof(kVersion));
        }
        break;
      case 128:
        if (value == 0 && out) InitDbgLog();
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return ZQ_OK;
}

}  // extern "C"

// Exported under its C++ name, as the SDK looks it up.
ZQ_EXPORT void SetLibMode(int mode) { SetLibraryMode(mode); }

// The plug-in's exports that make and destroy device objects.
#include <new>

#include "driver/device/zq_qbase.h"
#include "driver/link/enum_device.h"
#include "zq_device.h"

#define ZQ_EXPORT __attribute__((visibility("default")))

extern "C" {

// Every board token builds the same device class; the constructor tells the board
// variants apart by name.
ZQ_EXPORT ZqDevInterface* CreateDeviceObj(const char* name) {
  if (FindBoardToken(name) < 0) return nullptr;
  try {
    return new (std::nothrow) CZqQBase(name);
  } catch (...) {
    return nullptr;
  }
}

ZQ_EXPORT int DeleteDeviceObj(ZqDevInterface* obj) {
  if (!obj) return ZQ_ERROR_PARAMETER;
  try {
    delete obj;
  } catch (...) {
  }
  return ZQ_OK;
}

}  // extern "C"

// The device interface of the driver plug-in, as the device SDK sees it. The device
// object behind it (created by CreateDeviceObj) is destroyed through its virtual
// destructor by DeleteDeviceObj.
#pragma once
#include "zq_status.h"

class ZqDevInterface {
 public:
  virtual ~ZqDevInterface() = default;
};

extern "C" {
// Lists up to 32 boards; each names[i] is a 260-byte block the caller frees with free().
int EnumDevice(char** names, int ignored);
ZqDevInterface* CreateDeviceObj(const char* name);
int DeleteDeviceObj(ZqDevInterface* obj);
int ZqLibInit();
int ZqLibUninit();
// type 0: library mode := value; 16: out receives the version {0, 0, 23, 833};
// 128 with value 0 and out non-null: load zqdbg.ini and bind the log library.
int ZqLibConfig(int type, int value, void* out);
}
// Library mode (exported under its C++ name).
void SetLibMode(int mode);

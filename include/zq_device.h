// The device interface of the driver plug-in, as the device SDK sees it: the seven
// operations of the device object that CreateDeviceObj hands out, and the frame record
// that GrabFrameDirect fills and ReleaseFrame takes back.
#pragma once
#include <cstdint>

#include "zq_status.h"

// Frame record handed out by GrabFrameDirect (our own 64-bit layout: the pointers are
// 8 bytes; the fields keep their documented order). Clearing a record clears every
// byte before `holdBuffer`.
struct FrameStageStamp {
  uint64_t timeUs;
  uint32_t reserved;
  uint32_t pad;
  const char* name;  // "Img_Arrived", "RAW_Processed", "Image_Commit"
};
static_assert(sizeof(FrameStageStamp) == 24, "FrameStageStamp is 24 bytes");

struct FrameRecord {
  uint32_t flags;  // 0x2 valid, 0x40 first frame after a restart, 0x80 converted through windows
  uint8_t format;  // image format of the data
  uint8_t pad0[3];
  uint32_t dataSize;
  uint32_t pad1;
  uint8_t* data;  // a "StreamBuffer" buffer after conversion, else the link buffer
  uint8_t formatCopy;
  uint8_t reserved0[3];
  uint32_t rawSize;     // byte count of the frame information block
  uint8_t* linkBuffer;  // the "ZqUSB" buffer of the raw frame
  uint32_t reserved1[2];
  uint32_t width;
  uint32_t height;
  void* reserved2;
  uint64_t frameId;
  double startTime;  // board clock
  double endTime;
  uint32_t crcErrors[2];
  uint32_t stampCount;  // at most 8
  uint32_t pad2;
  FrameStageStamp stamps[8];
  uint8_t reserved3[64];
  uint8_t* holdBuffer;  // kept when the record is cleared
  uint32_t reserved4;
  uint32_t pad3;
};
static_assert(sizeof(FrameRecord) == 376, "FrameRecord is 376 bytes");

class ZqDevInterface {
 public:
  virtual ~ZqDevInterface() = default;
  virtual int Open() = 0;
  virtual int Close() = 0;
  // read 0 = write; type = control code; kind = a code's small value; param/size = block.
  virtual int Ctrl(int read, int type, unsigned kind, void* param, unsigned size) = 0;
  virtual int ExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen) = 0;
  virtual int GrabFrameDirect(FrameRecord* frame) = 0;
  virtual int ReleaseFrame(FrameRecord* frame) = 0;
};

extern "C" {
// Lists up to 32 boards; each names[i] is a 260-byte block the caller frees with free().
int EnumDevice(char** names, int ignored);
// A device object for a board name (one holding a board token), or null.
ZqDevInterface* CreateDeviceObj(const char* name);
// -4 for null; otherwise destroys the object and answers 1.
int DeleteDeviceObj(ZqDevInterface* obj);
int ZqLibInit();
int ZqLibUninit();
// type 0: library mode := value; 16: out receives the version {0, 0, 23, 833};
// 128 with value 0 and out non-null: load zqdbg.ini and bind the log library.
int ZqLibConfig(int type, int value, void* out);
}
// Library mode (exported under its C++ name).
void SetLibMode(int mode);

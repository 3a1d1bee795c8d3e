// The SDK's process-wide state: the plug-in bound by name from the SDK's own folder, and
// the table of opened boards (one device object per device id).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/device/frame_record.h"
#include "zq_device.h"
#include "zqccm2.h"

namespace zqccm2 {

// Entry points of libzq_k.so.
struct Plugin {
  int (*EnumDevice)(char** names, int ignored) = nullptr;
  ZqDevInterface* (*CreateDeviceObj)(const char* name) = nullptr;
  int (*DeleteDeviceObj)(ZqDevInterface* obj) = nullptr;
  int (*ZqLibConfig)(int type, int value, void* out) = nullptr;
};

// Loads the plug-in once (and asks it to bind its log, ZqLibConfig 128); null when the
// library or one of its entry points is missing.
const Plugin* GetPlugin();

// One opened board. `lock` serialises bus and command traffic; grabs do not take it, so
// no lock is held across a frame wait.
struct Device {
  std::string name;
  int boardIndex = 0;
  ZqDevInterface* obj = nullptr;
  std::mutex lock;
  bool videoOpen = false;
  uint8_t type = 0;  // sensor data type given to InitDevice
  // The identity record last handed to the device, which keeps its address (guarded by
  // `lock`).
  ZqSensorRecord probe{};
  // The display set-up InitDevice gave (guarded by `lock`); SetSensorPort applies it
  // again when the port or the size changes.
  void* sink = nullptr;
  uint16_t width = 0, height = 0;
  uint8_t port = 0;
  // The board key: a press is reported once, until the key is released (guarded by
  // `lock`).
  bool keyHeld = false;
  // Acknowledges ignored on the sensor bus (SetI2cIgnoreAck; guarded by `lock`).
  bool ignoreAck = false;
  // The parallel receiver's control word (guarded by `lock`).
  uint32_t paraCtrl = 0;
  // The open/short set-up last given (guarded by `lock`): pin mask and limits in uV.
  struct OpenShort {
    uint64_t mask = 0;
    int count = 0;
    int32_t open[135] = {};
    int32_t shortLimit[135] = {};
  } os;
  // A frame refused to a buffer too small for it, kept for the next grab (guarded by
  // `pendingLock`, never held across a frame wait).
  std::mutex pendingLock;
  bool hasPending = false;
  FrameRecord pending{};
  // Hands the kept frame back to the device (before video closes, restarts or the
  // device object goes).
  void DropPendingFrame();
  // The display's working copy of the last shown image.
  std::mutex displayLock;
  std::vector<uint8_t> displayCopy;
  ~Device();
};

// The device of an id, kept alive while the caller holds the pointer (a concurrent
// CloseDevice only drops the table's reference).
std::shared_ptr<Device> Find(int devId);
// Adds a device and returns its id (ids start at 1 and are never reused).
int Add(std::shared_ptr<Device> dev);
// Removes the id; false when it was not open.
bool Remove(int devId);

// Ctrl under the device lock; the result as the plug-in gives it.
int Ctrl(Device& dev, int read, int type, unsigned kind, void* param, unsigned size);
// An SDK result from a plug-in status: 1 stays 1, 8 (done, nothing to apply) becomes 1.
inline int Result(int status) { return status == 8 ? 1 : status; }

}  // namespace zqccm2

// Runs `body` with the device of `devId` (or answers -4 for an unknown id), catching
// every exception at the library boundary.
#define ZQCCM2_WITH_DEVICE(devId, ...)                      \
  try {                                                      \
    auto dev_ = zqccm2::Find(devId);                         \
    if (!dev_) return ZQ_ERROR_PARAMETER;                    \
    zqccm2::Device& dev = *dev_;                             \
    __VA_ARGS__                                              \
  } catch (...) {                                            \
    return ZQ_ERROR;                                 \
  }

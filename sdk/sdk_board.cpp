// Board family: enumeration, open and close, presence, kit number, device information.
#include <cstdlib>
#include <cstring>

#include "sdk/sdk_loader.h"
#include "sdk/sdk_status_window.h"

using zqccm2::Device;

ZQCCM2_API int EnumerateDevice(char** names, int capacity, int* count) {
  try {
    if (count) *count = 0;
    if (!names || capacity <= 0 || !count) return ZQ_ERROR_PARAMETER;
    const zqccm2::Plugin* p = zqccm2::GetPlugin();
    if (!p) return ZQ_ERROR_NO_LINK;
    char* found[32] = {};
    const int n = p->EnumDevice(found, 0);
    int kept = 0;
    for (int i = 0; i < 32; ++i) {
      if (!found[i]) continue;
      if (i < n && kept < capacity) {
        names[kept++] = found[i];  // the plug-in's malloc'd block; FreeEnumeratedDevice frees it
      } else {
        free(found[i]);
      }
    }
    *count = kept;
    return kept > 0 ? 1 : 0;
  } catch (...) {
    return ZQ_ERROR;
  }
}

ZQCCM2_API int FreeEnumeratedDevice(char** names, int count) {
  if (!names || count < 0) return ZQ_ERROR_PARAMETER;
  for (int i = 0; i < count; ++i) {
    free(names[i]);
    names[i] = nullptr;
  }
  return 1;
}

ZQCCM2_API int OpenDevice(const char* name, int* devId, int boardIndex) {
  try {
    if (!name || !devId) return ZQ_ERROR_PARAMETER;
    const zqccm2::Plugin* p = zqccm2::GetPlugin();
    if (!p) return ZQ_ERROR_NO_LINK;
    auto dev = std::make_shared<Device>();
    dev->name = name;
    dev->boardIndex = boardIndex;
    dev->obj = p->CreateDeviceObj(name);
    if (!dev->obj) return ZQ_ERROR_OPEN_FAILED;
    const int ret = dev->obj->Open();
    if (ret != ZQ_OK) return ret;  // dev's destructor closes and deletes the object
    *devId = zqccm2::Add(std::move(dev));
    return 1;
  } catch (...) {
    return ZQ_ERROR;
  }
}

ZQCCM2_API int CloseDevice(int devId) {
  try {
    zqccm2::Remove(devId);  // closing an id twice (or one never opened) is harmless
    zqccm2::CloseStatusWindow(devId);
    return 1;
  } catch (...) {
    return ZQ_ERROR;
  }
}

ZQCCM2_API int IsDevConnect(int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint32_t version[5] = {};
    return zqccm2::Ctrl(dev, 1, 1, 0, version, sizeof(version)) == ZQ_OK ? 1 : 0;
  })
}

ZQCCM2_API int GetKitType(int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint32_t kit[4] = {};
    const int ret = zqccm2::Ctrl(dev, 1, 96, 0, kit, sizeof(kit));
    if (ret != ZQ_OK && ret != ZQ_NOT_HANDLED) return ret;
    return static_cast<int>(kit[0]);
  })
}

ZQCCM2_API int GetDeviceInfo(ZqDeviceInfo* info, int devId) {
  if (!info) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    // Frame statistics: three stream counters from +4, the frame rate (float) at +16.
    uint8_t stats[272] = {};
    const int ret = zqccm2::Ctrl(dev, 1, 100, 0, stats, sizeof(stats));
    if (ret != ZQ_OK) return ret;
    memset(info, 0, sizeof(*info));
    uint32_t kit[4] = {};
    if (zqccm2::Result(zqccm2::Ctrl(dev, 1, 96, 0, kit, sizeof(kit))) == 1) info->kitType = kit[0];
    memcpy(&info->frameRate, stats + 16, sizeof(float));
    memcpy(&info->frameCount, stats + 4, sizeof(uint32_t));
    info->connected = 1;
    memcpy(info->name, dev.name.c_str(), std::min(dev.name.size(), sizeof(info->name) - 1));
    return 1;
  })
}

// The board key is bit 15 of the board's input word (the FPGA word the soft-pin input
// comes from). A press is latched: it is reported once, by the first read that sees the
// key down, and again only after the key was seen released.
ZQCCM2_API int GetKey(uint16_t* key, int devId) {
  if (!key) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[40] = {};
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = dev.obj->Ctrl(1, 53, 0, b, sizeof(b));
    if (ret != ZQ_OK && ret != ZQ_NOT_HANDLED) return ret;
    const uint32_t word = static_cast<uint32_t>(b[36] | b[37] << 8 | b[38] << 16 | static_cast<uint32_t>(b[39]) << 24);
    const bool down = ((word >> 16) & 0x8000) != 0;
    *key = down && !dev.keyHeld ? 1 : 0;
    dev.keyHeld = down;
    return 1;
  })
}

// The board has no buzzer or signal lamp that the device can drive: the arguments are
// checked and the call answers -2 (not supported).
ZQCCM2_API int SetAlarm(int onTimeMs, int mode, int devId) {
  if (onTimeMs < 0 || onTimeMs > 60000 || mode < 0 || mode > 0xFF) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    (void)dev;
    return ZQ_ERROR_NOT_SUPPORTED;
  })
}

// The SDK's own status window of the board (sdk_status_window.h): one per board, raised
// again by a second call; it closes with the board.
ZQCCM2_API int ShowInternalStatusDialog(void* parent, int devId) {
  try {
    return zqccm2::ShowStatusWindow(parent, devId);
  } catch (...) {
    return ZQ_ERROR;
  }
}

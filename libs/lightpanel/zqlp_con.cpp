// Exports of libZqlpCon.so. Each call opens the panel, performs one request and
// closes it; no exception leaves the library.
#include <cstdint>

#include "ZqlpCon.h"
#include "light_source_device.h"
#include "usb/light_panel.h"

namespace {

// Level limits the panel takes: main 0..1023 (larger values as 1023), sub 0..31
// (larger values as 0, as the panel's protocol has it). Compared on the whole int, so
// 65536 + 5 is not taken for 5.
uint16_t ClampMain(int32_t level) { return level < 0 ? 0 : level >= 1024 ? 1023 : static_cast<uint16_t>(level); }
uint16_t ClampSub(int32_t level) { return level < 0 || level >= 32 ? 0 : static_cast<uint16_t>(level); }
// Offsets: the low byte, taken unsigned, at most 100.
uint8_t ClampOffset(int32_t offset) {
  const uint8_t low = static_cast<uint8_t>(offset & 0xFF);
  return low > 100 ? 100 : low;
}

}  // namespace

extern "C" {

ZQLPCON_API int32_t CheckZQLPOnLine() {
  try {
    CLightSourceDevice device;
    return device.EnsureLightSourceOpen() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ZQLPCON_API void GetLS(int16_t* mainLevel, int16_t* subLevel) {
  uint16_t m = 0, s = 0;
  try {
    CLightSourceDevice device;
    if (device.EnsureLightSourceOpen()) device.ReadLevels(&m, &s);
  } catch (...) {
    m = s = 0;
  }
  if (mainLevel) *mainLevel = static_cast<int16_t>(m);
  if (subLevel) *subLevel = static_cast<int16_t>(s);
}

ZQLPCON_API void GetLSOffset(uint8_t* offset1, uint8_t* offset2, uint8_t* offset3, uint8_t* offset4) {
  uint8_t o[4] = {};
  try {
    CLightSourceDevice device;
    if (device.EnsureLightSourceOpen()) device.ReadLevelOffsets(o);
  } catch (...) {
    o[0] = o[1] = o[2] = o[3] = 0;
  }
  uint8_t* out[4] = {offset1, offset2, offset3, offset4};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = o[i];
}

ZQLPCON_API void SetLSOffset(int32_t offset1, int32_t offset2, int32_t offset3, int32_t offset4) {
  try {
    const uint8_t o[4] = {ClampOffset(offset1), ClampOffset(offset2), ClampOffset(offset3), ClampOffset(offset4)};
    CLightSourceDevice device;
    if (device.EnsureLightSourceOpen()) device.SendLevelOffsets(o);
  } catch (...) {
  }
}

ZQLPCON_API void SetMainLS(int32_t level) {
  try {
    CLightSourceDevice device;
    if (device.EnsureLightSourceOpen()) device.SendMainLevel(ClampMain(level));
  } catch (...) {
  }
}

ZQLPCON_API void SetSubLS(int32_t level) {
  try {
    CLightSourceDevice device;
    if (device.EnsureLightSourceOpen()) device.SendSubLevel(ClampSub(level));
  } catch (...) {
  }
}

// Tests only: the simulated panel this library's copy of the USB layer talks to (the
// library carries its own), or null.
__attribute__((visibility("default"))) void* ZqlpSimPanelForTests() {
  try {
    return usb::SimLightPanel().get();
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"

// Power family: each call stores one power list (rail ids and values) in the device
// object, which maps the SDK's rail ids onto its power-unit channels and applies it.
#include <cstring>

#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"

namespace {

// Power list block: word 0 header, words 1-10 rail ids, 11-20 values, 21 count.
constexpr int kMaxRails = 10;
// The block is 22 little-endian words (88 bytes); FillBlock leaves the header word at zero.
constexpr size_t kBlockBytes = 22 * 4;

// Ten rail ids are accepted, 0 to 4 and 10 to 14; an id such as 5 or 15 fails the whole list.
bool KnownRail(int id) { return (id >= 0 && id <= 4) || (id >= 10 && id <= 14); }

// Answers 1 or ZQ_ERROR_PARAMETER. A count of 0 passes even with null pointers. `values` is
// untyped so the same check serves PmuGetCurrent's output buffer.
int CheckRails(const int* rails, const void* values, int count) {
  if (count < 0 || count > kMaxRails) return ZQ_ERROR_PARAMETER;
  if (count > 0 && (!rails || !values)) return ZQ_ERROR_PARAMETER;
  for (int i = 0; i < count; ++i)
    if (!KnownRail(rails[i])) return ZQ_ERROR_PARAMETER;
  return 1;
}



// The block is zeroed first so that unused slots stay 0. Example: rails {1,11} and values
// {3300,1800} give words 1-2 = 1,11, words 11-12 = 3300,1800 and word 21 = 2. With null `values`
// the value words stay zero.
void FillBlock(uint8_t* b, const int* rails, const int* values, int count) {
  memset(b, 0, kBlockBytes);
  for (int i = 0; i < count; ++i) {
    platform::PutLe32(b + 4 * (1 + i), static_cast<uint32_t>(rails[i]));
    if (values) platform::PutLe32(b + 4 * (11 + i), static_cast<uint32_t>(values[i]));
  }
  platform::PutLe32(b + 4 * 21, static_cast<uint32_t>(count));
}

int SetList(int code, const int* rails, const int* values, int count, int devId) {
  const int check = CheckRails(rails, values, count);
  if (check != 1) return check;
  // An empty list succeeds without reaching the device.
  if (count == 0) return 1;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[kBlockBytes];
    FillBlock(b, rails, values, count);
    return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, 0, b, sizeof(b)));
  })
}

}  // namespace

// The six setters differ only in their control code (83, 84, 85, 87, 88, 89); code 86 is the
// current read.
ZQCCM2_API int PmuSetVoltage(const int* rails, const int* millivolts, int count, int devId) {
  return SetList(83, rails, millivolts, count, devId);
}

ZQCCM2_API int PmuSetOnOff(const int* rails, const int* on, int count, int devId) {
  return SetList(84, rails, on, count, devId);
}

ZQCCM2_API int PmuSetCurrentRange(const int* rails, const int* ranges, int count, int devId) {
  return SetList(85, rails, ranges, count, devId);
}

ZQCCM2_API int PmuSetRise(const int* rails, const int* rise, int count, int devId) {
  return SetList(87, rails, rise, count, devId);
}

ZQCCM2_API int PmuSetSampleSpeed(const int* rails, const int* speeds, int count, int devId) {
  return SetList(88, rails, speeds, count, devId);
}

ZQCCM2_API int PmuSetOcpCurrentLimit(const int* rails, const int* limits, int count, int devId) {
  return SetList(89, rails, limits, count, devId);
}

ZQCCM2_API int PmuGetCurrent(const int* rails, int* nanoamps, int count, int devId) {
  const int check = CheckRails(rails, nanoamps, count);
  if (check != 1) return check;
  if (count == 0) return 1;
  // Reads with direction 1 and code 86: the device fills the value words, 11 onward, in rail
  // order. ZQ_NOT_HANDLED becomes not supported, and success answers 1.
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[kBlockBytes];
    FillBlock(b, rails, nullptr, count);
    const int ret = zqccm2::Ctrl(dev, 1, 86, 0, b, sizeof(b));
    if (ret != ZQ_OK) return ret == ZQ_NOT_HANDLED ? ZQ_ERROR_NOT_SUPPORTED : ret;
    for (int i = 0; i < count; ++i) nanoamps[i] = static_cast<int>(platform::GetLe32(b + 4 * (11 + i)));
    return 1;
  })
}

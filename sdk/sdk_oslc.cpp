// Open/short family: test level, limits and currents (device code 257), the command and
// pin mask (code 256), and the run with its readings (code 258).
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"

using platform::PutLe32;

namespace {

constexpr int kMaxLimits = 135;
constexpr int kMaxPins = 64;
constexpr int32_t kNoReading = 6553500;  // the board's 0xFFFF in 0.1 mV
// Device read block of code 258.
constexpr unsigned kReadBlock = 1228;
constexpr unsigned kVoltL = 540;
constexpr unsigned kVerdicts = 1080;
constexpr unsigned kCount = 1216;

}  // namespace

ZQCCM2_API int OS_Config(int current, const int32_t* openLimits, const int32_t* shortLimits, int pinCount,
                         int settleUs, int sampleUs, int devId) {
  if (!openLimits || !shortLimits || pinCount < 1 || pinCount > kMaxLimits || current < 0 || settleUs < 0 ||
      sampleUs < 0)
    return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    // Limit record: test level, open[135], short[135], count, the two currents.
    uint8_t b[274 * 4] = {};
    PutLe32(b, static_cast<uint32_t>(current));
    for (int i = 0; i < pinCount; ++i) {
      PutLe32(b + 4 * (1 + i), static_cast<uint32_t>(openLimits[i]));
      PutLe32(b + 4 * (136 + i), static_cast<uint32_t>(shortLimits[i]));
    }
    PutLe32(b + 4 * 271, static_cast<uint32_t>(pinCount));
    PutLe32(b + 4 * 272, static_cast<uint32_t>(settleUs));
    PutLe32(b + 4 * 273, static_cast<uint32_t>(sampleUs));
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = zqccm2::Result(dev.obj->Ctrl(0, 257, 0, b, sizeof(b)));
    if (ret == 1) {
      dev.os.count = pinCount;
      memcpy(dev.os.open, openLimits, sizeof(int32_t) * static_cast<size_t>(pinCount));
      memcpy(dev.os.shortLimit, shortLimits, sizeof(int32_t) * static_cast<size_t>(pinCount));
    }
    return ret;
  })
}

ZQCCM2_API int LC_OS_CommandConfig(uint32_t command, const uint8_t* mask, int maskBytes, int devId) {
  if (!mask || (maskBytes != 10 && maskBytes != 45)) return ZQ_ERROR_PARAMETER;
  // Both forms come down to the unit's 8-byte mask; the 45-pin form keeps pins 0-44.
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(mask[i]) << (8 * i);
  if (maskBytes == 45) bits &= (uint64_t{1} << 45) - 1;
  ZQCCM2_WITH_DEVICE(devId, {
    // Command record: command, mask (two words), mask length, reserved words.
    uint8_t b[14 * 4] = {};
    PutLe32(b, command);
    PutLe32(b + 4, static_cast<uint32_t>(bits));
    PutLe32(b + 8, static_cast<uint32_t>(bits >> 32));
    PutLe32(b + 12, 8);
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = zqccm2::Result(dev.obj->Ctrl(0, 256, 0, b, sizeof(b)));
    if (ret == 1) dev.os.mask = bits;
    return ret;
  })
}

ZQCCM2_API int OS_Read(int32_t* readingsA, int32_t* readingsB, uint8_t* flags, int polarity, int channel,
                       int pinCount, int devId) {
  if (!readingsA || !readingsB || !flags || pinCount < 1 || pinCount > kMaxPins || (polarity != 0 && polarity != 1) ||
      channel < 0 || channel > 1)
    return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    std::vector<uint8_t> b(kReadBlock, 0);
    PutLe32(b.data() + kCount, static_cast<uint32_t>(pinCount));
    PutLe32(b.data() + kCount + 4, 1);  // read the high side
    PutLe32(b.data() + kCount + 8, 1);  // and the low side (the board's verdicts use it)
    std::lock_guard<std::mutex> g(dev.lock);
    const int ret = zqccm2::Result(dev.obj->Ctrl(1, 258, 0, b.data(), kReadBlock));
    if (ret != 1) return ret;
    for (int i = 0; i < pinCount; ++i) {
      readingsA[i] = static_cast<int32_t>(platform::GetLe32(b.data() + 4 * i));
      readingsB[i] = static_cast<int32_t>(platform::GetLe32(b.data() + kVoltL + 4 * i));
      uint8_t verdict = b[kVerdicts + i];
      const int32_t judged = polarity == 0 ? readingsB[i] : readingsA[i];
      if (polarity == 1 && verdict != 128) {
        // The board judges the low side; the high side is judged here on the same rule.
        const bool enabled = ((dev.os.mask >> i) & 1) != 0;
        const bool limits = i < dev.os.count;
        verdict = enabled && limits && !(dev.os.shortLimit[i] <= judged && judged < dev.os.open[i]) ? 1 : 0;
      }
      flags[i] = judged == kNoReading ? 0 : verdict;
    }
    return 1;
  })
}

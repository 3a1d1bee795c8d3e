// GPIO and soft-pin family, and the sensor's control lines.
#include <cstring>

#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"

namespace {

// Sends the block through zqccm2::Ctrl with its code and size and returns the status as
// zqccm2::Result gives it, which every setter here returns.
int Write(zqccm2::Device& dev, int code, uint8_t* block, unsigned size) {
  return zqccm2::Result(zqccm2::Ctrl(dev, 0, code, 0, block, size));
}


}  // namespace

// Only the low three bits of pins are kept, at byte 4; enable, for any non-zero value, becomes 1
// at byte 8 in little-endian order.
ZQCCM2_API int SensorEnable(uint8_t pins, int enable, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[12] = {};
    b[4] = pins & 0x7;
    platform::PutLe32(b + 8, enable ? 1u : 0u);
    return Write(dev, 48, b, sizeof(b));
  })
}

ZQCCM2_API int EnableGpio(int on, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8] = {};
    platform::PutLe32(b + 4, on ? 1u : 0u);
    return Write(dev, 272, b, sizeof(b));
  })
}

ZQCCM2_API int SetGpioPinLevel(int pin, int level, int devId) {
  // The pin range 1 to 4 is checked before the device is looked up.
  if (pin < 1 || pin > 4) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[16] = {};
    platform::PutLe32(b + 8, static_cast<uint32_t>(pin));
    platform::PutLe32(b + 12, level ? 1u : 0u);
    return Write(dev, 273, b, sizeof(b));
  })
}

ZQCCM2_API int EnableSoftPin(int on, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[4] = {};
    platform::PutLe32(b, on ? 1u : 0u);
    return Write(dev, 52, b, sizeof(b));
  })
}

ZQCCM2_API int SetSoftPin(const uint8_t codes[26], int devId) {
  // The 26 codes go at byte 8, behind eight zero bytes; codes must point at 26 readable bytes.
  if (!codes) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8 + 26] = {};
    memcpy(b + 8, codes, 26);
    return Write(dev, 50, b, sizeof(b));
  })
}

ZQCCM2_API int SetSoftPinPullUp(int on, int devId) {
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[8] = {};
    platform::PutLe32(b + 4, on ? 1u : 0u);
    return Write(dev, 51, b, sizeof(b));
  })
}

ZQCCM2_API int SetSoftPinPwm1Out(const ZqPwmOut* pwm, int devId) {
  if (!pwm) return ZQ_ERROR_PARAMETER;
  // The floats are sent as their bit patterns, copied with memcpy; bytes 4 to 7, and every byte
  // from 16 on, stay zero.
  ZQCCM2_WITH_DEVICE(devId, {
    // The 19-word PWM record of output 1, field by field.
    uint8_t b[76] = {};
    platform::PutLe32(b, pwm->enable);
    uint32_t bits;
    memcpy(&bits, &pwm->dutyCycle, 4);
    platform::PutLe32(b + 8, bits);
    memcpy(&bits, &pwm->frequency, 4);
    platform::PutLe32(b + 12, bits);
    return Write(dev, 56, b, sizeof(b));
  })
}

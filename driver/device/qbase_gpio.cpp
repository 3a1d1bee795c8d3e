// GPIO and soft pins of the USB 3 boards: the soft-pin function multiplexer, the
// soft-pin control register, the GPIO levels and the control lines of the sensor
// (RESET, PWDN, PWDN2), all FPGA registers of the device's bank. Read-modify-writes of
// a register run under the device's board lock, so two callers cannot lose each
// other's bits.
#include "driver/device/zq_qbase.h"
#include "driver/link/zqdbg.h"

#define PLOG(level, ...) ZQ_LOG(ZQDBG_SENSOR, level, m_pszDeviceName, __VA_ARGS__)

namespace {

constexpr uint16_t kRegGpio = 0x1013;
constexpr uint16_t kRegSoftPinControl = 0x1031;  // bit 0 enable, bit 1 pull-up disable
constexpr uint16_t kRegSoftPinFunction = 0x1032;  // pins 17 .. 26
constexpr uint16_t kRegPinOfFunction18 = 0x103C;
constexpr uint16_t kRegPinOfFunction19 = 0x103D;
constexpr uint16_t kRegPullupCompanion = 0x103E;
constexpr uint16_t kRegPinOfFunction30 = 0x1040;

}  // namespace

// Base hook: this device has no soft pins of its own.
int ZqDevBase::ApplyToSoftPin(unsigned) { return ZQ_NOT_HANDLED; }

uint16_t CZqQBase::SoftPinMux(uint8_t function) {
  static const struct {
    uint8_t function;
    uint8_t mux;
  } kMux[] = {{13, 3},  {14, 4},  {15, 5},  {16, 6},  {17, 7},  {18, 1},  {19, 2},  {20, 0},  {21, 8},  {22, 9},
              {23, 10}, {28, 11}, {29, 12}, {30, 13}, {31, 14}, {32, 15}, {33, 16}, {34, 17}, {35, 18}, {39, 22}};
  for (const auto& m : kMux)
    if (m.function == function) return m.mux;
  return 0;
}

int CZqQBase::UpdateFpgaBits(uint16_t reg, uint16_t mask, uint16_t bits) {
  std::lock_guard<std::mutex> lock(m_csQBase);
  uint16_t v = 0;
  const int ret = ReadFpgaWord(FpgaReg(reg), &v);
  if (ret != ZQ_OK) return ret;
  return WriteFpgaWord(FpgaReg(reg), static_cast<uint16_t>((v & ~mask) | (bits & mask)));
}

int CZqQBase::SetSoftPinConfig(const uint8_t functions[26]) {
  if (!functions) return ZQ_ERROR_PARAMETER;
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::SetSoftPinConfig\r\n");
  for (int pin = 17; pin <= 26; ++pin) {
    const int ret = WriteFpgaWord(FpgaReg(static_cast<uint16_t>(kRegSoftPinFunction + pin - 17)),
                                  SoftPinMux(functions[pin - 1]));
    if (ret != ZQ_OK) return ret;
  }
  // The pins (1-26) that carry functions 18, 19 and 30; 0 when none does.
  static const struct {
    uint16_t reg;
    uint8_t function;
  } kCarriers[] = {{kRegPinOfFunction18, 18}, {kRegPinOfFunction19, 19}, {kRegPinOfFunction30, 30}};
  for (const auto& c : kCarriers) {
    uint16_t pin = 0;
    for (int k = 0; k < 26 && !pin; ++k)
      if (functions[k] == c.function) pin = static_cast<uint16_t>(k + 1);
    const int ret = WriteFpgaWord(FpgaReg(c.reg), pin);
    if (ret != ZQ_OK)
      PLOG(ZQDBG_ERROR, "CZqQBase::SetSoftPinConfig: register 0x%x fail, iRet:%d\r\n", FpgaReg(c.reg), ret);
  }
  return ZQ_OK;
}

int CZqQBase::SetMultiGpioPinLevel(const int* pins, const int* levels, int count) {
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::SetMultiGpioPinLevel\r\n");
  if (count < 0 || (count > 0 && (!pins || !levels))) return ZQ_ERROR_PARAMETER;
  std::lock_guard<std::mutex> lock(m_csQBase);
  uint16_t v = 0;
  int ret = ReadFpgaWord(FpgaReg(kRegGpio), &v);
  if (ret != ZQ_OK) return ret;
  for (int i = 0; i < count; ++i) {
    if (pins[i] < 1 || pins[i] > 5) continue;
    const uint16_t bit = static_cast<uint16_t>(1u << (pins[i] + 1));
    v = static_cast<uint16_t>(levels[i] ? (v | bit) : (v & ~bit));
  }
  // The link logs a failing write and answers the board's error register where it applies.
  return WriteFpgaWord(FpgaReg(kRegGpio), v);
}

int CZqQBase::SetGpioPinLevel(int pin, int level) {
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::SetGpioPinLevel :iPin = %d,bLevel =  %d\r\n", pin,
         level);
  if (pin < 1 || pin > 5) return ZQ_ERROR_PARAMETER;
  return SetMultiGpioPinLevel(&pin, &level, 1);
}

// Pull-up of the soft pins (flag 0x2, and after the enable of flag 0x4).
int CZqQBase::ApplySoftPinPullup() {
  const uint32_t pullup = m_uSoftPinPullup;
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::ApplyToSoftPin :bPullup = %d\r\n", pullup);
  int ret;
  if (pullup) {
    ret = UpdateFpgaBits(kRegPullupCompanion, 1, 0);
    if (ret != ZQ_OK) return ret;
  } else {
    SetI2cPullupResistor(3);
  }
  ret = UpdateFpgaBits(kRegSoftPinControl, 2, pullup ? 0 : 2);
  if (ret != ZQ_OK) return ret;
  if (pullup == 1) {
    SetI2cPullupResistor(0);
    return UpdateFpgaBits(kRegPullupCompanion, 1, 0);
  }
  return UpdateFpgaBits(kRegPullupCompanion, 1, 1);
}

int CZqQBase::ApplyToSoftPin(unsigned flags) {
  int ret = ZQ_NOT_HANDLED;
  if (flags & 0x1) ret = SetSoftPinConfig(m_SoftPinFunc);
  if (flags & 0x2) {
    ret = ApplySoftPinPullup();
    if (ret != ZQ_OK) return ret;
  }
  if (flags & 0x4) {
    ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::ApplyToSoftPin :bEnable = %d\n", m_uSoftPinEnable);
    ret = UpdateFpgaBits(kRegSoftPinControl, 1, m_uSoftPinEnable ? 1 : 0);
    if (ret == ZQ_I2C_UNFINISHED) return 0;
    if (ret != ZQ_OK) return ret;
    ret = ApplySoftPinPullup();
    if (ret != ZQ_OK) return ret;
  }
  if (flags & 0x8) {
    // The sensor's control lines: bit 0 RESET (pin byte bit 1), bit 1 PWDN (bit 0),
    // bit 7 PWDN2 (bit 2). Disabled, every line takes the opposite level.
    const uint8_t pins = m_SoftPin48Byte;
    const uint32_t enable = m_SoftPin48Value;
    ZQ_LOG(ZQDBG_SENSOR, ZQDBG_PROC, m_pszDeviceName, "CZqQBase::ApplyToSoftPin : byPin = %d,bEnable = %d\r\n", pins,
           enable);
    std::lock_guard<std::mutex> lock(m_csQBase);
    uint16_t v = 0;
    ret = ReadFpgaWord(FpgaReg(kRegGpio), &v);
    if (ret != ZQ_OK) return ret;
    v = static_cast<uint16_t>((v & ~0x83u) | ((pins >> 1) & 1) | ((pins & 1) << 1) | (((pins >> 2) & 1) << 7));
    if (!enable) v = static_cast<uint16_t>(~v & 0x83);
    ret = WriteFpgaWord(FpgaReg(kRegGpio), v);
  }
  if (flags & 0x10)
    ret = SetCyPllClock(static_cast<uint8_t>(InterfaceNumber()), static_cast<uint8_t>(m_uClockOutEnable),
                        m_uClockOutFreq);
  if (flags & 0x80) ret = UpdateFpgaBits(kRegSoftPinControl, 1, m_SoftPin272[0] == 1 ? 1 : 0);
  if (flags & 0x100) ret = SetGpioPinLevel(static_cast<int>(m_SoftPin273[0]), static_cast<int>(m_SoftPin273[1]));
  if (flags & 0x200) {
    int pins[32], levels[32];
    const int count = static_cast<int>(std::min<uint32_t>(m_SoftPin274Count, 32));
    for (int i = 0; i < count; ++i) {
      pins[i] = static_cast<int>(m_SoftPin274[0][i]);
      levels[i] = static_cast<int>(m_SoftPin274[1][i]);
    }
    ret = SetMultiGpioPinLevel(pins, levels, count);
  }
  // PWM outputs and the two soft-pin switches of codes 61 and 62 are not on this board.
  if (flags & (0x20 | 0x40 | 0x1000 | 0x2000 | 0x8000 | 0x10000)) return ZQ_ERROR_NOT_SUPPORTED;
  return ret;
}

// The board's pin test unit: open/short test, leakage currents and resistance.
#include "driver/device/os_lc_a35.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/device/zq_dev_base.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {
// Each limit counts busy-register reads, and m_uPollMs is slept before each read. The wait is
// therefore at most the limit times that interval.
constexpr int kOsPollLimit = 400;
constexpr int kLcPollLimit = 400;
constexpr int kLcContinuousPollLimit = 1000;
constexpr int kResPollLimit = 300;
// PollBusy counts this status as one more poll and does not treat it as a failure.
constexpr int kBoardBusy = 4;  // the link's answer for a board that reports busy
constexpr uint32_t kPinValue = ZQDBG_INFO | ZQDBG_REPORT;

// Open/short pins whose capacitance and current registers exist on the 45-pin unit.
constexpr int kCapPins[28] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 36, 37, 38, 39, 40, 41, 42, 43, 44};

// Out-of-range indices give a fixed string, so logging never reads past the name tables.
const char* OsName(int pin) { return pin >= 0 && pin < 64 ? OsPinNames[pin] : ""; }
const char* LcName(int pin) { return pin >= 0 && pin < 33 ? LcPinNames[pin] : "?"; }
}  // namespace

int OS_LC_A35::GetVersion(int* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }

int OS_LC_A35::Write(const uint32_t* addresses, const uint32_t* values, int count) {
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  // The count is narrowed to 16 bits.
  return m_pLink->U3VWriteMultiRegs(addresses, values, static_cast<uint16_t>(count));
}

int OS_LC_A35::ReadReg(uint32_t address, uint32_t* value) {
  if (!m_pLink) return ZQ_ERROR_NO_LINK;
  return m_pLink->U3VReadMultiRegs(&address, value, 1);
}

// A zero length succeeds without touching the device. Only the low 16 bits of the length reach the
// control.
int OS_LC_A35::ReadMem(uint32_t address, uint8_t* out, uint32_t length) {
  if (length == 0) return ZQ_OK;
  if (!m_pDevice) return ZQ_ERROR_NO_LINK;
  // The memory-read control takes the byte count in place of the length pointer.
  int* count = reinterpret_cast<int*>(static_cast<uintptr_t>(length & 0xFFFF));
  return m_pDevice->ExtCtrl(2030, address, out, count, nullptr, nullptr);
}

// The sleep comes before each read, so the first read is one interval after the start. The result
// is kDone when the register reads 0, kFailed on any status other than success or busy (left in
// status), and kBusy after limit reads. polls returns the number of reads made.
OS_LC_A35::Poll OS_LC_A35::PollBusy(uint32_t busyAddress, int limit, int category, const char* finishText,
                                    int* status, int* polls) {
  *status = ZQ_OK;
  for (*polls = 0; *polls < limit;) {
    platform::SleepMs(m_uPollMs);
    uint32_t busy = 1;
    *status = ReadReg(busyAddress, &busy);
    ++*polls;
    if (*status == kBoardBusy) continue;
    if (*status != ZQ_OK) return Poll::kFailed;
    if (busy == 0) {
      ZQ_LOG(category, ZQDBG_INFO, m_pszName, finishText, *polls * 20);
      return Poll::kDone;
    }
  }
  return Poll::kBusy;
}

// The 64-bit mask goes out as two little-endian words. The local enable table takes bit k % 8 of
// byte k / 8 for pin k, whatever the write returns: pin 10 is bit 2 of byte 1.
int OS_LC_A35::LC_OS_CommandConfig(unsigned command, const uint8_t* mask8, int length) {
  if (length < 6 || !mask8) return ZQ_ERROR_PARAMETER;
  ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "%s,set ostest command:0x%x\r\n", Name(), command);
  for (int i = 0; i < 8; ++i) ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "IoMask[%d] = 0x%2x\r\n.", i, mask8[i]);
  const uint32_t a[3] = {kOsCommand, kOsMaskLow, kOsMaskHigh};
  const uint32_t v[3] = {command, platform::GetLe32(mask8), platform::GetLe32(mask8 + 4)};
  const int ret = Write(a, v, 3);
  const int pins = std::min(m_iPinCount, 64);
  for (int k = 0; k < pins; ++k) m_PinEnable[k] = (mask8[k / 8] >> (k % 8)) & 1;
  return ret;
}

// A null limit array leaves that kind's stored limits unchanged. The currents are capped at 50000
// and 10000.
int OS_LC_A35::OS_Config(int voltageUv, const int* open, const int* shortStd, int n, int powerCurrentUa,
                         int gpioCurrentUa) {
  // The device object keeps 135 limits per kind: never store more.
  n = std::clamp(n, 0, kMaxLimits);
  m_iTestVoltage = voltageUv;
  for (int i = 0; i < n; ++i) {
    if (open) m_OpenStd[i] = open[i];
    if (shortStd) m_ShortStd[i] = shortStd[i];
  }
  m_iPowerCurrent = std::min(powerCurrentUa, 50000);
  m_iGpioCurrent = std::min(gpioCurrentUa, 10000);
  ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName,
         "%s:testvoltage:%d,highlimit:%d,lowlimit:%d,pinnum:%d,powercurrent:%d,gpiocurrent:%d",
         "OS_LC_A35::OS_Config", m_iTestVoltage, m_OpenStd[0], m_ShortStd[0], n, m_iPowerCurrent,
         m_iGpioCurrent);
  // Only pin 0's open and short limits go to the board, divided by 1000 like the voltage. The
  // other pins' limits are used only for verdicts in OS_Read.
  const uint32_t a[5] = {kOsVoltage, kOsOpenLimit, kOsShortLimit, kOsPowerCurrent, kOsGpioCurrent};
  const uint32_t v[5] = {static_cast<uint32_t>(m_iTestVoltage / 1000), static_cast<uint32_t>(m_OpenStd[0] / 1000),
                         static_cast<uint32_t>(m_ShortStd[0] / 1000), static_cast<uint32_t>(m_iPowerCurrent),
                         static_cast<uint32_t>(m_iGpioCurrent)};
  return Write(a, v, 5);
}

// started tells callers whether the start write succeeded, and so whether OsStop must follow. A
// timeout and a failed poll both return ZQ_ERROR_TIME_OUT.
int OS_LC_A35::OsStartAndWait(bool* started) {
  const int ret = Write1(kOsStart, 1);
  *started = ret == ZQ_OK;
  if (!*started) {
    ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os cmd action failed with error code:%d\r\n", ret);
    return ret;
  }
  int status = ZQ_OK, polls = 0;
  const Poll poll = PollBusy(kOsBusy, kOsPollLimit, ZQDBG_OS, "OStest finish.testtime:%d\r\n", &status, &polls);
  // A run that never finished has no results to read: the memory still holds the last
  // run's values.
  if (poll == Poll::kBusy) {
    ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os read timeout\r\n");
    return ZQ_ERROR_TIME_OUT;
  }
  if (poll == Poll::kFailed) {
    ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os read failed with error code:%d\r\n", status);
    return ZQ_ERROR_TIME_OUT;
  }
  return ZQ_OK;
}

// Start is cleared unconditionally. An earlier error takes precedence over the stop's status.
int OS_LC_A35::OsStop(int result) {
  const int stop = Write1(kOsStart, 0);
  if (stop != ZQ_OK) ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os cmd action failed with error code:%d\r\n", stop);
  return result != ZQ_OK ? result : stop;
}

// Because n is at most the pin count, the 256-byte buffer holds the 2-byte values of up to 64
// pins, and codes holds one byte per pin.
int OS_LC_A35::OS_Read(int* voltH, int* voltL, uint8_t* verdicts, int wantH, int wantL, int n) {
  if (n < 0 || n > m_iPinCount) return ZQ_ERROR_PARAMETER;
  bool started = false;
  int result = OsStartAndWait(&started);
  if (!started) return result;
  if (result == ZQ_OK) {
    uint8_t bytes[256];
    const uint32_t pins = static_cast<uint32_t>(n);
    if (wantH && voltH) {
      result = ReadMem(kOsMemVoltH, bytes, pins * 2);
      for (int i = 0; result == ZQ_OK && i < n; ++i) {
        // Each raw 16-bit value is scaled by 100: a raw 3000 gives 300000.
        voltH[i] = platform::GetLe16(bytes + 2 * i) * 100;
        ZQ_LOG(ZQDBG_OS, kPinValue, m_pszName, " %sVoltageH[%d] = %d\r\n.", OsName(i), i, voltH[i]);
      }
    }
    if (result == ZQ_OK && wantL && voltL) {
      result = ReadMem(kOsMemVoltL, bytes, pins * 2);
      for (int i = 0; result == ZQ_OK && i < n; ++i) {
        voltL[i] = platform::GetLe16(bytes + 2 * i) * 100;
        ZQ_LOG(ZQDBG_OS, kPinValue, m_pszName, "%sVoltageL[%d] = %d\r\n.", OsName(i), i, voltL[i]);
      }
    }
    uint8_t codes[136] = {};
    if (result == ZQ_OK) {
      result = ReadMem(kOsMemResult, codes, pins);
      for (int i = 0; result == ZQ_OK && i < n; ++i)
        ZQ_LOG(ZQDBG_OS, kPinValue, m_pszName, "%sResult[%d] = %d\r\n.", OsName(i), i, codes[i]);
    }
    // After a failed read, verdicts is not written.
    if (result != ZQ_OK) {
      // Without the board's values there is nothing to judge.
      ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os read failed with error code:%d\r\n", result);
    } else if (verdicts) {
      // The rules apply in order. Without low voltages, the board's code passes through. A
      // disabled pin, or code 2, passes as 0. A code of 128 or more with fault codes on gives 128.
      // Otherwise a pin passes when short limit <= voltage < open limit: limits 200000 and 1500000
      // pass 300000.
      for (int i = 0; i < n; ++i) {
        if (!(wantL && voltL)) {
          verdicts[i] = codes[i];
        } else if (!m_PinEnable[i]) {
          verdicts[i] = 0;
        } else if (codes[i] >= 128 && m_bFaultCodes) {
          verdicts[i] = 128;
        } else if (codes[i] == 2) {
          verdicts[i] = 0;
        } else {
          const bool pass = m_ShortStd[i] <= voltL[i] && voltL[i] < m_OpenStd[i];
          verdicts[i] = pass ? 0 : 1;
          ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName,
                 pass ? "OS_LC_A35::OS_Read %sVoltageL[%d]:%d m_OpenStd[i]:%d,m_ShortStd[i]:%d, PASS\r\n"
                      : "OS_LC_A35::OS_Read %sVoltageL[%d]:%d m_OpenStd[i]:%d,m_ShortStd[i]:%d, NG\r\n",
                 OsName(i), i, voltL[i], m_OpenStd[i], m_ShortStd[i]);
        }
      }
    }
  }
  // The unit is stopped whenever the start succeeded, even after a timeout or a failed read.
  return OsStop(result);
}

// This runs the same test as OS_Read but reads only the low voltages and judges nothing.
int OS_LC_A35::OS_ReadVoltage(int* voltL, int n) {
  if (n < 0 || n > m_iPinCount) return ZQ_ERROR_PARAMETER;
  bool started = false;
  int result = OsStartAndWait(&started);
  if (!started) return result;
  if (result == ZQ_OK && voltL) {
    uint8_t bytes[256];
    result = ReadMem(kOsMemVoltL, bytes, static_cast<uint32_t>(n) * 2);
    for (int i = 0; result == ZQ_OK && i < n; ++i) {
      voltL[i] = platform::GetLe16(bytes + 2 * i) * 100;
      ZQ_LOG(ZQDBG_OS, kPinValue, m_pszName, "%sRetVolt[%d] = %d\r\n.", OsName(i), i, voltL[i]);
    }
  }
  return OsStop(result);
}

// A null pins or negative n counts as zero pins. On the 45-pin unit, all modes are then written as
// 0.
int OS_LC_A35::OS_ConfigEx(const OsPinConfig* pins, int n) {
  if (n > m_iPinCount) {
    ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "OS_LC_A35::OS_ConfigExnum(%d) is too small\r\n", n);
    return ZQ_ERROR_RANGE;
  }
  if (!pins || n < 0) n = 0;
  uint32_t a[28], v[28];
  // The 64-pin unit takes only capacitance, for enabled pins among the first eight. Its register
  // offset follows the pin number.
  if (m_iPinCount == 64) {
    int k = 0;
    for (int pin = 0; pin < 8 && pin < n; ++pin) {
      if (!m_PinEnable[pin]) continue;
      a[k] = kOsCapacitance + 4 * pin;
      v[k++] = static_cast<uint32_t>(pins[pin].w[1]);
    }
    const int ret = k ? Write(a, v, k) : ZQ_OK;
    if (ret != ZQ_OK) ZQ_LOG(ZQDBG_OS, ZQDBG_ERROR, m_pszName, "os pow cap failed with error code:%d\r\n", ret);
    return ret;
  }
  // 45-pin layout. Only the caller's n pins are read; registers of pins beyond them
  // are left out.
  int k = 0;
  for (int r = 0; r < 28; ++r) {
    const int pin = kCapPins[r];
    if (pin >= n) continue;
    // The address follows the register slot r, and the value comes from pin kCapPins[r]: slot 8 is
    // pin 9, at kOsCapacitance + 32.
    a[k] = kOsCapacitance + 4 * r;
    v[k++] = static_cast<uint32_t>(pins[pin].w[1]);
    ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::OS_ConfigEx cap:%d(%s)\r\n", pins[pin].w[1], OsName(pin));
  }
  // A failing write ends the configuration with its status.
  int ret = k ? Write(a, v, k) : ZQ_OK;
  if (ret != ZQ_OK) return ret;
  k = 0;
  for (int r = 0; r < 28; ++r) {
    const int pin = kCapPins[r];
    if (pin >= n) continue;
    a[k] = kOsCurrent + 4 * r;
    v[k++] = static_cast<uint32_t>(pins[pin].w[3]);
    ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::OS_ConfigEx current:%d(%s)\r\n", pins[pin].w[3],
           OsName(pin));
  }
  if (k && (ret = Write(a, v, k)) != ZQ_OK) return ret;
  // Each pin gets two mode bits and each word holds 16 pins, so 45 pins fill three words. Pin 17
  // with mode 2 sets bits 2-3 of word 1.
  uint32_t modes[3] = {};
  for (int pin = 0; pin < n && pin < 45; ++pin)
    modes[pin / 16] |= (static_cast<uint32_t>(pins[pin].w[4]) & 3u) << (2 * (pin % 16));
  const uint32_t ma[3] = {kOsModes, kOsModes + 4, kOsModes + 8};
  // All three mode words are written even when n is 0.
  return Write(ma, modes, 3);
}

int OS_LC_A35::LcStop() {
  const uint32_t a[3] = {kLcMask1, kLcMask2, kLcStart};
  const uint32_t v[3] = {0, 0xFFFFF, 0};
  return Write(a, v, 3);
}

// The whole configuration is kept because LC_Read later takes its side flags from word 0. If the
// mask write fails, m_bContinuous keeps its earlier value.
int OS_LC_A35::LcConfigEx(const LcConfig* cfg) {
  if (!cfg) return ZQ_ERROR_PARAMETER;
  m_LcConfig = *cfg;
  const int32_t* w = m_LcConfig.w;
  const bool wide = m_iPinCount == 64;
  const uint32_t ma[4] = {kLcMask1, kLcMask2, kLcMaskCopy, kLcMask12};
  const uint32_t mv[4] = {static_cast<uint32_t>(w[4]), 0, static_cast<uint32_t>(w[4]), static_cast<uint32_t>(w[5])};
  // Only the 64-pin unit has the mask1_2 register.
  const int count = wide ? 4 : 3;
  ZQ_LOG(ZQDBG_LC, ZQDBG_INFO, m_pszName,
         "OS_LC_A35::LcConfigEx pinmask1:0x%x,pinmask2:0x%x,pinmask1_1:0x%x,pinmask1_2:0x%x,%d\r\n", mv[0], mv[1],
         mv[2], wide ? mv[3] : 0u, count);
  int ret = Write(ma, mv, count);
  if (ret != ZQ_OK) return ret;
  // Sampling mode 2 is the continuous mode that LC_Read handles separately.
  m_bContinuous = w[6] == 2;
  const uint32_t flags = static_cast<uint32_t>(w[0]);
  // Flag bit 1 becomes command bit 0, bit 0 becomes bit 1, and bit 9 becomes bit 2. Flags 0x203
  // give 7, and flags 1 alone give 2.
  const uint32_t cmd = ((flags >> 1) & 1u) | ((flags & 1u) << 1) | (((flags >> 9) & 1u) << 2);
  const uint32_t a[8] = {kLcMode, kLcRange, kLcCommand, kLcSamples, kLcGain, kLcMipiVolt, kLcIoVolt, kLcGpioRange};
  const uint32_t v[8] = {static_cast<uint32_t>(w[6]), static_cast<uint32_t>(w[1]), cmd,
                         static_cast<uint32_t>(w[7]), static_cast<uint32_t>(w[8]),
                         static_cast<uint32_t>(w[2] / 1000), static_cast<uint32_t>(w[3] / 1000),
                         static_cast<uint32_t>(w[9])};
  ZQ_LOG(ZQDBG_LC, ZQDBG_INFO, m_pszName,
         "OS_LC_A35::LcConfigEx sampmode:%d,range:%d,cmd:0x%x,samplenum:%d,gain:%d,mipivolt:%d,iovolt:%d,gpiorange:%d\r\n",
         w[6], w[1], cmd, w[7], w[8], w[2] / 1000, w[3] / 1000, w[9]);
  ret = Write(a, v, 8);
  if (ret == ZQ_OK) return ZQ_OK;
  // After a failed write, the unit is stopped, and the stop's status is what returns.
  return LcStop();
}

int OS_LC_A35::LC_Read(int* currentH, int* currentL, int n) {
  const bool wide = m_iPinCount == 64;
  const uint32_t memH = wide ? kLcMemHigh64 : kLcMemHigh;
  const uint32_t memL = wide ? kLcMemLow64 : kLcMemLow;
  const int maxPins = wide ? 64 : 20;
  // The 64-pin unit reads other memory areas and up to 64 pins; otherwise the limit is 20.
  n = std::clamp(n, 0, maxPins);
  int result = Write1(kLcStart, 1);
  if (result == ZQ_OK) {
    if (m_bContinuous) {
      platform::SleepMs(500);
      // The outputs are zeroed for all maxPins entries, not just n, so the buffers must hold that
      // many.
      if (currentH) memset(currentH, 0, sizeof(int) * maxPins);
      if (currentL) memset(currentL, 0, sizeof(int) * maxPins);
    }
    int status = ZQ_OK, polls = 0;
    const Poll poll = PollBusy(kLcBusy, m_bContinuous ? kLcContinuousPollLimit : kLcPollLimit, ZQDBG_LC,
                               "Lctest finish.testtime:%d\r\n", &status, &polls);
    // A continuous run reads no currents and leaves the unit running. It returns success when
    // finished, or 0 while still busy.
    if (m_bContinuous && poll != Poll::kFailed) return poll == Poll::kDone ? ZQ_OK : 0;
    if (poll == Poll::kFailed) {
      ZQ_LOG(ZQDBG_LC, ZQDBG_ERROR, m_pszName, "Lctest failed with error code:%d,Lc module status query:%d\r\n",
             status, polls);
      result = status;
    } else if (poll == Poll::kBusy) {
      // A unit still measuring holds no new currents: do not report old ones.
      ZQ_LOG(ZQDBG_LC, ZQDBG_ERROR, m_pszName, "Lctest failed with error code:%d,Lc module status query:%d\r\n",
             ZQ_ERROR_TIME_OUT, polls);
      result = ZQ_ERROR_TIME_OUT;
    } else {
      uint8_t bytes[512];
      // Each pin takes 8 bytes, and its current is the signed word at bytes 4-7. Twenty pins read
      // 160 bytes.
      const uint32_t length = static_cast<uint32_t>(n) * 8;
      const size_t store = std::min<size_t>(length, wide ? 512 : 160);
      const uint32_t flags = static_cast<uint32_t>(m_LcConfig.w[0]);
      // Flag bit 1 reads the high-side currents and bit 0 the low side. A failed high read skips
      // the low one.
      if (flags & 2) {
        result = ReadMem(memH, bytes, length);
        if (result == ZQ_OK) {
          memcpy(m_LcStoreH, bytes, store);
          for (int j = 0; j < n && currentH; ++j) {
            currentH[j] = static_cast<int32_t>(platform::GetLe32(bytes + 8 * j + 4));
            ZQ_LOG(ZQDBG_LC, kPinValue, m_pszName, "OS_LC_A35::LC_Read %s_CurrentH[%d]=%d\r\n", LcName(j), j,
                   currentH[j]);
          }
        }
      }
      if (result == ZQ_OK && (flags & 1)) {
        result = ReadMem(memL, bytes, length);
        if (result == ZQ_OK) {
          memcpy(m_LcStoreL, bytes, store);
          for (int j = 0; j < n && currentL; ++j) {
            currentL[j] = static_cast<int32_t>(platform::GetLe32(bytes + 8 * j + 4));
            ZQ_LOG(ZQDBG_LC, kPinValue, m_pszName, "OS_LC_A35::LC_Read %s_CurrentL[%d]=%d\r\n", LcName(j), j,
                   currentL[j]);
          }
        }
      }
    }
  }
  // Outside continuous mode, the unit is stopped on every path once the start succeeded.
  const int stop = LcStop();
  return result != ZQ_OK ? result : stop;
}

int OS_LC_A35::ResisTestConfig(const ResisConfig* cfg) {
  if (!cfg) return ZQ_ERROR_PARAMETER;
  const int32_t* w = cfg->w;
  const uint32_t a0[2] = {kResFlags, kResControl2};
  const uint32_t v0[2] = {static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[7])};
  // This first write's status is ignored, and parasitic mode is taken from bit 2 even if the write
  // failed.
  Write(a0, v0, 2);
  m_bParasitic = (w[0] >> 2) & 1;
  ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName,
         "OS_LC_A35::ResisTestConfigVolt:%dmv,current:%dma,range:%d,gain:%d,num:%d,pinen:0x%x\r\n", w[3] / 1000,
         w[2], w[1], w[5], w[4], static_cast<uint32_t>(w[6]));
  const uint32_t a[6] = {kResVoltage, kResVoltage + 4, kResVoltage + 8, kResVoltage + 12, kResVoltage + 16,
                         kResVoltage + 20};
  // These go to six consecutive registers in this order: voltage / 1000, current, range, gain,
  // sample number, pin mask.
  const uint32_t v[6] = {static_cast<uint32_t>(w[3] / 1000), static_cast<uint32_t>(w[2]),
                         static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[5]),
                         static_cast<uint32_t>(w[4]), static_cast<uint32_t>(w[6])};
  return Write(a, v, 6);
}

int OS_LC_A35::ResisRead(const int* kinds, double* values, unsigned n) {
  int ret;
  // A parasitic run reads its values right after the start without polling. A normal run waits for
  // the busy register.
  if (m_bParasitic) {
    ret = Write1(kResStartParasitic, 1);
    if (ret != ZQ_OK) return ret;
  } else {
    ret = Write1(kResStart, 1);
    if (ret != ZQ_OK) return ret;
    int status = ZQ_OK, polls = 0;
    const Poll poll = PollBusy(kResBusy, kResPollLimit, ZQDBG_LC, "Lctest finish.testtime:%d\r\n", &status, &polls);
    if (poll == Poll::kFailed) {
      ZQ_LOG(ZQDBG_LC, ZQDBG_ERROR, m_pszName, "Lctest failed with error code:%d,Lc module status query:%d\r\n",
             status, polls);
      return status;
    }
    if (poll == Poll::kBusy) return ZQ_ERROR_TIME_OUT;
  }
  uint32_t r1 = 0, r2 = 0, rp = 0;
  if ((ret = ReadReg(kResValue1, &r1)) != ZQ_OK) return ret;
  if ((ret = ReadReg(kResValue2, &r2)) != ZQ_OK) return ret;
  if (m_bParasitic && (ret = ReadReg(kResParasitic, &rp)) != ZQ_OK) return ret;
  // At most three values are filled. Each raw register is divided by 100000: 250000 gives 2.5. An
  // unknown kind gives 0.
  for (unsigned i = 0; i < std::min(n, 3u) && kinds && values; ++i) {
    switch (kinds[i]) {
      case 0:
        values[i] = r1 / 100000.0;
        ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::ResisReadresis1=%lf", values[i]);
        break;
      case 1:
        values[i] = r2 / 100000.0;
        ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::ResisReadresis2=%lf", values[i]);
        break;
      case 10:
        values[i] = m_bParasitic ? rp / 100000.0 : 0.0;
        ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::ResisReadparasitic resis=%lf", values[i]);
        break;
      default:
        values[i] = 0.0;
        break;
    }
  }
  return ret;
}

int OS_LC_A35::ResisTestCalibration(const int* kinds, const double* values, unsigned n) {
  if (n > 2) return ZQ_ERROR_PARAMETER;
  if (n && (!kinds || !values)) return ZQ_ERROR_PARAMETER;
  uint32_t a[2], v[2];
  int k = 0;
  for (unsigned i = 0; i < n; ++i) {
    const double d = values[i];
    // Truncation toward zero; values outside the int range are refused.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return ZQ_ERROR_PARAMETER;
    const int value = static_cast<int>(d);
    if (kinds[i] == 0) {
      a[k] = kResCal100;
      ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::ResisTestCalibration100MA=%d\r\n", value);
    } else if (kinds[i] == 1) {
      a[k] = kResCal10;
      ZQ_LOG(ZQDBG_OS, ZQDBG_INFO, m_pszName, "OS_LC_A35::ResisTestCalibration10MA=%d\r\n", value);
    } else {
      // Skipped kinds do not use a slot, so the two write arrays stay packed.
      continue;  // no register for other kinds
    }
    v[k++] = static_cast<uint32_t>(value);
  }
  return k ? Write(a, v, k) : ZQ_OK;
}

int OS_LC_A35::ResisCalibrationCommit() { return Write1(kResCommit, 1); }

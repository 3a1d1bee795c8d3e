// OS_LC: interface of the board's pin test unit (open/short, leakage, resistance) and
// the records it takes. Every operation returns an int status (1 success); slots that
// no board implements answer -2.
#pragma once
#include <cstdint>

#include "zq_status.h"

// One pin of the open/short pin configuration, in open/short pin order.
struct OsPinConfig {
  int32_t w[10];  // 1 capacitance setting, 3 current setting, 4 pin mode (two bits)
};
static_assert(sizeof(OsPinConfig) == 40, "OsPinConfig is 40 bytes");

// Leakage configuration: 0 flags (bit 0 low side, bit 1 high side, bit 9 extra
// command bit), 1 range, 2 MIPI-pin voltage uV, 3 I/O-pin voltage uV, 4 pin mask 1,
// 5 pin mask 1_2, 6 sampling mode, 7 sample number, 8 gain, 9 GPIO range.
struct LcConfig {
  int32_t w[41];
};
static_assert(sizeof(LcConfig) == 164, "LcConfig is 164 bytes");

// Resistance configuration: 0 flags (bit 2 parasitic mode), 1 range, 2 current mA,
// 3 voltage uV, 4 sample number, 5 gain, 6 pin enable mask, 7 second control word.
struct ResisConfig {
  int32_t w[15];
};
static_assert(sizeof(ResisConfig) == 60, "ResisConfig is 60 bytes");

class OS_LC {
 public:
  OS_LC() = default;
  virtual ~OS_LC() = default;
  OS_LC(const OS_LC&) = delete;
  OS_LC& operator=(const OS_LC&) = delete;

  virtual int Reserved1() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int LC_OS_BusyCheck() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int LC_OS_CommandConfig(unsigned /*command*/, const uint8_t* /*mask8*/, int /*length*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int OS_Config(int /*voltageUv*/, const int* /*open*/, const int* /*shortStd*/, int /*n*/,
                        int /*powerCurrentUa*/, int /*gpioCurrentUa*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int OS_Read(int* /*voltH*/, int* /*voltL*/, uint8_t* /*verdicts*/, int /*wantH*/, int /*wantL*/,
                      int /*n*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int LocalI2cWrite() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int OS_ConfigEx(const OsPinConfig* /*pins*/, int /*n*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int OS_ReadVoltage(int* /*voltL*/, int /*n*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int OS_CapEx() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int LC_Config() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int LC_Read(int* /*currentH*/, int* /*currentL*/, int /*n*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int Reserved12() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int LcConfigEx(const LcConfig* /*cfg*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int Reserved14() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int Reserved15() { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int ResisTestConfig(const ResisConfig* /*cfg*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int ResisRead(const int* /*kinds*/, double* /*values*/, unsigned /*n*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int ResisTestCalibration(const int* /*kinds*/, const double* /*values*/, unsigned /*n*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int ResisCalibrationCommit() { return ZQ_ERROR_NOT_SUPPORTED; }
};

// Pin names in open/short order (64 entries, 58-63 empty) and in leakage order (33).
extern const char* const OsPinNames[64];
extern const char* const LcPinNames[33];
// Open/short index of each leakage pin.
extern const int kLcToOsPin[33];

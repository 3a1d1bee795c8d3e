// OS_LC_A35: the board's open/short, leakage and resistance test unit. The device
// object creates one per board; it reaches the board through the link's multi-register
// access and the device object's memory read.
#pragma once
#include <cstdint>

#include "driver/device/os_lc.h"
#include "zq_status.h"

class CZqU3Device;
class ZqDevBase;

class OS_LC_A35 : public OS_LC {
 public:
  // Board registers and memory of the unit.
  static constexpr uint32_t kOsCommand = 0x54000;
  static constexpr uint32_t kOsVoltage = 0x54004;
  static constexpr uint32_t kOsOpenLimit = 0x54008;
  static constexpr uint32_t kOsShortLimit = 0x5400C;
  static constexpr uint32_t kOsPowerCurrent = 0x54010;
  static constexpr uint32_t kOsGpioCurrent = 0x54014;
  static constexpr uint32_t kOsMaskLow = 0x54018;
  static constexpr uint32_t kOsMaskHigh = 0x5401C;
  static constexpr uint32_t kOsModes = 0x54020;  // three words
  static constexpr uint32_t kOsStart = 0x54040;
  static constexpr uint32_t kOsBusy = 0x54044;
  static constexpr uint32_t kOsCapacitance = 0x54080;
  static constexpr uint32_t kOsCurrent = 0x54190;
  static constexpr uint32_t kOsMemVoltH = 0x54200;
  static constexpr uint32_t kOsMemVoltL = 0x54280;
  static constexpr uint32_t kOsMemResult = 0x54300;
  static constexpr uint32_t kLcMode = 0x4E500;
  static constexpr uint32_t kLcMipiVolt = 0x4E504;
  static constexpr uint32_t kLcIoVolt = 0x4E508;
  static constexpr uint32_t kLcRange = 0x4E50C;
  static constexpr uint32_t kLcCommand = 0x4E510;
  static constexpr uint32_t kLcMaskCopy = 0x4E514;
  static constexpr uint32_t kLcGpioRange = 0x4E518;
  static constexpr uint32_t kLcMask12 = 0x4E51C;
  static constexpr uint32_t kLcSamples = 0x4E530;
  static constexpr uint32_t kLcGain = 0x4E534;
  static constexpr uint32_t kLcMask2 = 0x4E538;
  static constexpr uint32_t kLcMask1 = 0x4E540;
  static constexpr uint32_t kLcStart = 0x4E54C;
  static constexpr uint32_t kLcBusy = 0x4E550;
  static constexpr uint32_t kLcMemHigh = 0x4C000;
  static constexpr uint32_t kLcMemLow = 0x4C0A0;
  static constexpr uint32_t kLcMemHigh64 = 0x4E600;
  static constexpr uint32_t kLcMemLow64 = 0x4E800;
  static constexpr uint32_t kResVoltage = 0x55000;  // then current, range, gain, samples, pin mask
  static constexpr uint32_t kResCal100 = 0x55020;
  static constexpr uint32_t kResCal10 = 0x55024;
  static constexpr uint32_t kResCommit = 0x5502C;
  static constexpr uint32_t kResControl2 = 0x550F4;
  static constexpr uint32_t kResFlags = 0x550F8;
  static constexpr uint32_t kResStart = 0x550FC;
  static constexpr uint32_t kResStartParasitic = 0x20770;
  static constexpr uint32_t kResBusy = 0x55100;
  static constexpr uint32_t kResValue1 = 0x55104;
  static constexpr uint32_t kResValue2 = 0x55108;
  static constexpr uint32_t kResParasitic = 0x5510C;

  static constexpr int kMaxLimits = 135;  // limits the device object keeps per pin

  OS_LC_A35(const char* name, CZqU3Device* link, ZqDevBase* device = nullptr)
      : m_pDevice(device), m_pLink(link), m_pszName(name) {}
  ~OS_LC_A35() override = default;

  int LC_OS_CommandConfig(unsigned command, const uint8_t* mask8, int length) override;
  int OS_Config(int voltageUv, const int* open, const int* shortStd, int n, int powerCurrentUa,
                int gpioCurrentUa) override;
  int OS_Read(int* voltH, int* voltL, uint8_t* verdicts, int wantH, int wantL, int n) override;
  int OS_ConfigEx(const OsPinConfig* pins, int n) override;
  int OS_ReadVoltage(int* voltL, int n) override;
  int LC_Read(int* currentH, int* currentL, int n) override;
  int LcConfigEx(const LcConfig* cfg) override;
  int ResisTestConfig(const ResisConfig* cfg) override;
  int ResisRead(const int* kinds, double* values, unsigned n) override;
  int ResisTestCalibration(const int* kinds, const double* values, unsigned n) override;
  int ResisCalibrationCommit() override;

  // Version quadruple of the unit (the unit has none to report).
  virtual int GetVersion(int out[4]);

  // The device object binds a new link after it re-created it.
  void SetLink(CZqU3Device* link) { m_pLink = link; }
  CZqU3Device* Link() const { return m_pLink; }
  int PinCount() const { return m_iPinCount; }
  bool PinEnabled(int pin) const { return pin >= 0 && pin < 160 && m_PinEnable[pin] != 0; }
  int OpenLimit(int pin) const { return m_OpenStd[pin & 255]; }
  int ShortLimit(int pin) const { return m_ShortStd[pin & 255]; }
  int PowerCurrent() const { return m_iPowerCurrent; }
  int GpioCurrent() const { return m_iGpioCurrent; }
  // Sleep between two busy polls, ms (20; tests shorten it).
  void SetPollInterval(uint32_t ms) { m_uPollMs = ms; }

  ZqDevBase* m_pDevice;
  CZqU3Device* m_pLink;
  int m_iPinCount = 45;
  int m_iGpioCurrent = 10000;
  int m_iPowerCurrent = 2000;
  int m_iTestVoltage = 1500000;
  int m_OpenStd[256] = {};
  int m_ShortStd[256] = {};
  uint8_t m_PinEnable[160] = {};
  int m_bFaultCodes = 1;
  const char* m_pszName;
  LcConfig m_LcConfig{};
  uint8_t m_LcStoreH[512] = {};
  uint8_t m_LcStoreL[512] = {};
  int m_bContinuous = 0;
  uint8_t m_Reserved[40] = {};
  int m_bParasitic = 0;
  // Board parameters that ZqDevBase::Open copies in.
  uint32_t m_BoardParams[3] = {};

 private:
  enum class Poll { kDone, kBusy, kFailed };
  int Write(const uint32_t* addresses, const uint32_t* values, int count);
  int Write1(uint32_t address, uint32_t value) { return Write(&address, &value, 1); }
  int ReadReg(uint32_t address, uint32_t* value);
  int ReadMem(uint32_t address, uint8_t* out, uint32_t length);
  // Polls `busyAddress` up to `limit` times; `status` gets the last read's status.
  Poll PollBusy(uint32_t busyAddress, int limit, int category, const char* finishText, int* status, int* polls);
  int LcStop();
  // Starts an open/short run and polls it to its end: 1, or the failure (logged;
  // -1000 for a run that did not finish or whose busy read failed). `started` is false
  // when the start itself failed.
  int OsStartAndWait(bool* started);
  // Stops the run: `result` when it is a failure, else the stop's status.
  int OsStop(int result);
  const char* Name() const { return m_pszName ? m_pszName : ""; }

  uint32_t m_uPollMs = 20;
};

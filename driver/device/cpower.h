// CPOWER: the base of the board's power unit. It holds the unit's fields and declares
// every operation of the unit; each answers -2 (not supported) here. CPOWER_NEW
// (cpower_new.h) is the unit the device object creates.
//
// Channels are named by PmuChannel ids. List operations take `count` ids with one
// value each; values are millivolts for voltages and ADC read-outs and the power
// controller's own words otherwise.
#pragma once
#include <cstdint>

// The unit works on any transport (ZqDevCon); the board's is the USB 3 link, whose
// pointer callers compare with the unit's.
#include "driver/link/zq_u3_device.h"

// Channel identifiers of the power unit.
enum PmuChannel : int {
  PMU_CH_AVDD = 5,
  PMU_CH_DOVDD = 6,
  PMU_CH_DVDD = 7,
  PMU_CH_AFVCC = 8,
  PMU_CH_OISVDD = 10,
  PMU_CH_AVDD2 = 11,
  PMU_CH_AUX = 12,
  PMU_CH_OISVDD2 = 13,
  PMU_CH_VPP = 14,
};

// Filter-capacitor record (channel by SDK power index: 0 avdd, 1 dovdd, 2 dvdd,
// 3 afvcc, 11 avdd2, 14 vpp).
struct PmuFilterCap {
  int32_t channel;
  int32_t mode;
  int32_t onOff;
  int32_t reserved[16];
};
static_assert(sizeof(PmuFilterCap) == 76, "PmuFilterCap is 19 words");

// Measurement-mode record: the unit reads only `mode` (4 -> 1, 3 -> 2, other -> 0).
struct PmuMeasurementModeRecord {
  int32_t header;
  int32_t mode;
  int32_t reserved[38];
};
static_assert(sizeof(PmuMeasurementModeRecord) == 160, "PmuMeasurementModeRecord is 40 words");

// Enable/level record: enable 0 or 1, level for enable 1.
struct PmuEnableLevelRecord {
  int32_t enable;
  int32_t level;
  int32_t reserved[7];
};
static_assert(sizeof(PmuEnableLevelRecord) == 36, "PmuEnableLevelRecord is 9 words");

class CPOWER {
 public:
  // Channels of this board's unit; list operations clamp their counts to it.
  static constexpr uint16_t kChannelNum = 7;
  // Filter-capacitor records one PmuSetFilterCapOnOff call takes.
  static constexpr int kFilterCapRecordsMax = 8;

  CPOWER(const char* name, ZqDevCon* link);
  virtual ~CPOWER();
  CPOWER(const CPOWER&) = delete;
  CPOWER& operator=(const CPOWER&) = delete;

  // The link the register transfers go through (not owned). The device object binds
  // the link it opened; every operation answers -3 while none is bound.
  void SetLink(ZqDevCon* link) { m_pLink = link; }
  ZqDevCon* Link() const { return m_pLink; }
  const char* Name() const { return m_pszName; }
  // ADC read-outs 0..2: set once the device has opened on a board without that ADC.
  void SetAdcNotSupported(int adc, bool notSupported);
  bool AdcNotSupported(int adc) const;

  // Fields the device object fills: the new-register-map flag at creation, the
  // capability words at every open (kept; no operation changes its behaviour on them:
  // aux and remote sense are always served) and the ADC flags.
  int32_t m_bNewRegMap = 0;
  int32_t m_bAuxSupported = 1;
  uint32_t m_uChannelCaps = 0;
  int32_t m_bFeatureOff[6] = {};
  int32_t m_bAdcNotSupported[3] = {};

  virtual int PmuStart();
  virtual int PmuGetFwVersion(int out[4]);
  virtual int PmuGetModuleInfo(const int* ids, int* outA, int* outB, int count);
  virtual int PmuSetMode(const int* ids, const int* values, int count);
  virtual int PmuSetCurrentRange(const int* ids, const int* values, int count);
  virtual int PmuSetVoltage(const int* ids, const int* values, int count);
  virtual int PmuGetVoltage(const int* ids, int* out, int count);
  virtual int PmuGetCurrent(const int* ids, int* out, int count);
  virtual int PmuGetCurrentDouble(const int* ids, double* out, int count);
  virtual int PmuGetSampleBuffer(const int* ids, int count, int* buffer, int perChannel);
  virtual int PmuSetRise(const int* ids, const int* values, int count);
  virtual int PmuSetSampleSpeed(const int* ids, const int* values, int count);
  virtual int PmuSetOnOff(const int* ids, const int* values, int count);
  virtual int PmuGetOnOff(const int* ids, int* out, int count);
  virtual int PmuSetOcpCurrentLimit(const int* ids, const int* values, int count);
  virtual int PmuSetOcpDelay(const int* ids, const int* values, int count);
  virtual int PmuSetOcpHold(const int* ids, const int* values, int count);
  virtual int PmuGetOcpState(const int* ids, int* out, int count);
  virtual int GetCurrentOverload(const int* ids, int* out, int count);
  virtual int PmuGetActualVoltage(const int* ids, int* out, int count);
  virtual int PmuSetResisValue(const int* ids, const double* values, int count);
  virtual int PmuGetResisValue(const int* ids, double* out, int count);
  virtual int PmuResisTrigger();
  virtual int PmuSetLcValue(const int* ids, const int* values, int count);
  virtual int PmuGetLcValue(const int* ids, int* out, int count);
  virtual int PmuLcTrigger();
  virtual int PmuSetMeasurementMode(const PmuMeasurementModeRecord* record);
  virtual int PmuGetRemoteVoltage(const int* ids, int* out, int count);
  virtual int PmuSetRemoteOnOff(const int* ids, const int* values, int count);
  virtual int PmuGetRemoteOnOff(const int* ids, int* out, int count);
  virtual int PmuSetHwCurrentLimit(const int* ids, const int* values, int count);
  virtual int PmuSetNearVoltSampleSpeed(const int* ids, const int* values, int count);
  virtual int PmuSetRmtVoltSampleSpeed(const int* ids, const int* values, int count);
  virtual int PmuGetAdcConvertVoltage(const int* selectors, int* out, int count);
  virtual int PmuGetAdc1ConvertVoltage(const int* selectors, int* out, int count);
  virtual int PmuGetAdc2ConvertVoltage(const int* selectors, int* out, int count);
  virtual int PmuSetFilterCap(const PmuFilterCap* record);
  virtual int PmuSetFilterCapOnOff(const PmuFilterCap* records, int count);
  virtual int PmuSetEnableLevel(const PmuEnableLevelRecord* record);
  virtual int PmuSetFbVoltAdjSpeed(const int* ids, const int* values, int count);
  virtual int PmuSetVddioVolt(int value);
  virtual int WritePowerModule(uint32_t address, const void* data, int length);
  virtual int ReadPowerModule(uint32_t address, void* out, int length);

 protected:
  void* m_pDevIf = nullptr;  // never set in this system
  ZqDevCon* m_pLink = nullptr;
  uint16_t m_usChannelNum = kChannelNum;
  const char* m_pszName = "";
  int32_t m_iUnitKind = 1;
  int32_t m_aReserved[10] = {};
};

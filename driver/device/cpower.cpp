/*
 * A power-module object that holds a name, a link and three per-ADC "not supported" flags. Every
 * PMU, overload and power-module read or write entry returns ZQ_ERROR_NOT_SUPPORTED without
 * reading its arguments, writing its outputs or using the link. Callers must check the status
 * rather than assume that output arrays were filled. The ADC flag setter and getter are the only
 * members that read or change state after construction.
 */
#include "driver/device/cpower.h"

#include "zq_status.h"

// A null name is replaced by an empty literal, so the stored name pointer is never null. The link
// pointer is kept as given.
CPOWER::CPOWER(const char* name, ZqDevCon* link) : m_pLink(link), m_pszName(name ? name : "") {}

// The destructor releases nothing explicitly.
CPOWER::~CPOWER() = default;

// Indices outside 0..2 are ignored, so SetAdcNotSupported(3, true) changes no flag. Flags are
// stored as 1 or 0.
void CPOWER::SetAdcNotSupported(int adc, bool notSupported) {
  if (adc >= 0 && adc < 3) m_bAdcNotSupported[adc] = notSupported ? 1 : 0;
}

// An out-of-range index reads as false, so AdcNotSupported(-1) reports the ADC as supported.
bool CPOWER::AdcNotSupported(int adc) const { return adc >= 0 && adc < 3 && m_bAdcNotSupported[adc] != 0; }


// From here on, each entry ignores its channel arrays, values and counts, even when they are null
// or the count is zero, and leaves every output pointer unwritten.
int CPOWER::PmuStart() { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetFwVersion(int*) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetModuleInfo(const int*, int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetMode(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetCurrentRange(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetVoltage(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetCurrent(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetCurrentDouble(const int*, double*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetSampleBuffer(const int*, int, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetRise(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetSampleSpeed(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetOnOff(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetOnOff(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetOcpCurrentLimit(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetOcpDelay(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetOcpHold(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetOcpState(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Overload state is not reported; the output array keeps whatever the caller put there.
int CPOWER::GetCurrentOverload(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetActualVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetResisValue(const int*, const double*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetResisValue(const int*, double*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// The resistance and LC triggers start no measurement.
int CPOWER::PmuResisTrigger() { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetLcValue(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetLcValue(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuLcTrigger() { return ZQ_ERROR_NOT_SUPPORTED; }
// Entries that take a record pointer never dereference it.
int CPOWER::PmuSetMeasurementMode(const PmuMeasurementModeRecord*) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetRemoteVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetRemoteOnOff(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetRemoteOnOff(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetHwCurrentLimit(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetNearVoltSampleSpeed(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetRmtVoltSampleSpeed(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// None of the ADC conversion reads consults the AdcNotSupported flags; all of them fail the same
// way.
int CPOWER::PmuGetAdcConvertVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetAdc1ConvertVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuGetAdc2ConvertVoltage(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetFilterCap(const PmuFilterCap*) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetFilterCapOnOff(const PmuFilterCap*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetEnableLevel(const PmuEnableLevelRecord*) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::PmuSetFbVoltAdjSpeed(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// No VDDIO voltage is applied.
int CPOWER::PmuSetVddioVolt(int) { return ZQ_ERROR_NOT_SUPPORTED; }
// The power-module reads and writes move no bytes, so a read leaves the caller's buffer unchanged.
int CPOWER::WritePowerModule(uint32_t, const void*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int CPOWER::ReadPowerModule(uint32_t, void*, int) { return ZQ_ERROR_NOT_SUPPORTED; }

// Open/short, leakage and resistance tests as the device object drives them (area:
// open/short and leakage). Not built yet: every operation answers -2.
#include "driver/device/zq_dev_base.h"

// Area: open/short and leakage.
int ZqDevBase::RestoreOsLc(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: open/short and leakage (ReadFromDevice codes 258-264).
int ZqDevBase::ReadOsLc(int, unsigned, void*, unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: open/short and leakage (ExtCtrl 2290).
int ZqDevBase::ResisCalibration(const void*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: open/short and leakage (ExtCtrl 2291).
int ZqDevBase::ResisCalibrationCommit() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: open/short and leakage (defaults of the stored records).
void ZqDevBase::ResetOsLcRecords() {}

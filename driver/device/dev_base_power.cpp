// Stored power settings, power index map and power read-back of the device base
// (area: power). Not built yet: every operation answers -2.
#include "driver/device/zq_dev_base.h"

// Area: power.
int ZqDevBase::ApplyToPmu(unsigned /*flags*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power.
int ZqDevBase::PowerIndexToChannel(const int*, int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power (ReadFromDevice codes 80-93, 95, 336, 337, 340-342, 346, 347).
int ZqDevBase::PowerReadBack(int, unsigned, void*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power (ExtCtrl codes 915, 916, 1004, 1005, 1006, 1008).
int ZqDevBase::PowerExtCtrl(unsigned, unsigned, void*, int*, void*, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power.
int ZqDevBase::PmuLcTrigger() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power.
int ZqDevBase::PmuResisTrigger() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power (defaults of the stored records).
void ZqDevBase::ResetPowerRecords() {}

// ROM slots of the USB 3 boards (area: ROM slots). Not built yet: every operation
// answers -2.
#include "driver/device/zq_qbase.h"

// Area: ROM slots.
int CZqQBase::RomInfo(int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomCommand(const uint8_t*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomLock(int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomErase(int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomWrite(int, uint32_t, const uint8_t*, unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomFinish(int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: ROM slots.
int CZqQBase::RomRead(int, uint32_t, uint8_t*, unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }

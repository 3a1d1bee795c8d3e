// Board identity memory of the USB 3 boards: identity words, serial number, hardware
// version and information, user areas and names, the I2C adapter (area: identity
// memory). Not built yet: every operation answers -2.
#include "driver/device/zq_qbase.h"

// Area: identity memory.
int CZqQBase::WriteEepromWord(uint16_t, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadEepromWord(uint16_t, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::SetEepromWriteProtect(int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadAdapterId(int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadAdapterId2(int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadUserArea(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadUserArea2(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadUserArea3(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::GetSerialNumber(char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::GetHardwareInfo(char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::GetHardwareVersion(void*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::WriteUserDefinedName(const char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::WriteUserDefinedName2(const char*, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::ReadUserDefinedName(char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: identity memory.
int CZqQBase::I2cAdptRW(int, uint8_t, uint16_t, int, void*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }

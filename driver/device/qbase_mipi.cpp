// MIPI receiver settings and the clock synthesiser of the USB 3 boards (area: MIPI
// receiver and clock chip). Not built yet: every operation answers -2.
#include "driver/device/zq_qbase.h"

// Base hook: answers 8.
int ZqDevBase::RestoreMipi(unsigned) { return ZQ_NOT_HANDLED; }
// Area: MIPI receiver.
int CZqQBase::RestoreMipi(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: clock chip.
int CZqQBase::IniPllClk() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: clock chip.
int CZqQBase::SetCyPllClock(uint8_t, uint8_t, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: clock chip.
int CZqQBase::SwPwn(int) { return ZQ_ERROR_NOT_SUPPORTED; }

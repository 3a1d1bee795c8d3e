// GPIO and soft pins of the USB 3 boards (area: GPIO and soft pins). Not built yet:
// every operation answers -2.
#include "driver/device/zq_qbase.h"

// Base hook: answers 8.
int ZqDevBase::ApplyToSoftPin(unsigned) { return ZQ_NOT_HANDLED; }
// Area: GPIO and soft pins.
int CZqQBase::ApplyToSoftPin(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: GPIO and soft pins.
int CZqQBase::SetGpioPinLevel(int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: GPIO and soft pins.
int CZqQBase::SetMultiGpioPinLevel(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: GPIO and soft pins.
int CZqQBase::SetSoftPinConfig(const uint8_t*) { return ZQ_ERROR_NOT_SUPPORTED; }

// Sensor bus of the USB 3 boards: register, multi-byte and list transfers on the I2C
// bus, SPI, the bus settings that Ctrl applies (area: sensor bus). Not built yet:
// every operation answers -2.
#include "driver/device/zq_qbase.h"

// Area: sensor bus.
int CZqQBase::WriteSensorReg(uint8_t, uint16_t, uint16_t, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorReg(uint8_t, uint16_t, uint16_t*, uint8_t, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::WriteSensorMultiRegs(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorMultiRegs(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::WriteSensorMultiRegsWithDelay(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::WriteSensorI2c(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorI2c(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorI2cMultRegAndData(uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorMultiRegsEx(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::WriteSensorSpi(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorSpi(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SensorGvcpIoRw(int, int, int, uint32_t, uint32_t, uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ApplySensorBus(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ApplySpiConfig(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SetSpiConfig(int, const void*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::WriteSensorSpiEx(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::ReadSensorSpiEx(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SetSensorI2cRapid(int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SetSensorI2cRate(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SetI2cAckWait(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int CZqQBase::SetI2cPullupResistor(uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }

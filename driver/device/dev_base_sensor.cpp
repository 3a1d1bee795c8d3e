// Sensor bus operations of the device base: batch wrappers, the sensor initialisation
// list interpreter and the identity probe (area: sensor bus and initialisation lists).
// Base hooks keep their documented answers; the rest is not built yet and answers -2.
#include "driver/device/zq_dev_base.h"

// Base hook: answers the compatibility status.
int ZqDevBase::WriteSensorReg(uint8_t, uint16_t, uint16_t, uint8_t) { return m_iCompatStatus; }
// Base hook: answers 1.
int ZqDevBase::ReadSensorReg(uint8_t, uint16_t, uint16_t*, uint8_t, int) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::WriteSensorMultiRegs(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int ZqDevBase::ReadSensorMultiRegs(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int ZqDevBase::WriteSensorMultiRegsWithDelay(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::WriteSensorI2c(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::ReadSensorI2c(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t, int) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::WriteSensorRegList(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int ZqDevBase::WriteSensorRegListWithDelay(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int ZqDevBase::ReadSensorRegList(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::ReadSensorI2cMultRegAndData(uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t, int) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::ReadSensorRegListEx(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::ReadSensorMultiRegsEx(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*, uint16_t*) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::WriteSensorRegBlock(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, unsigned) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::WriteSensorRegBlockList(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::WriteSensorRegMask(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::WriteSensorRegMaskList(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor bus.
int ZqDevBase::WriteSensorRecordList(const void*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::WriteSensorRecords(const void*, uint16_t) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::SensorCommand(void*) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::SensorHook(void*) { return ZQ_OK; }
// Area: sensor bus.
int ZqDevBase::RunSensorScript(const uint8_t*, const uint8_t*, const uint8_t*, const uint32_t*, uint32_t*, const uint16_t*, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::SensorTransfer(uint8_t, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t, uint32_t, void*) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::SetSensorTransferConfig(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::WriteSensorSpi(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::ReadSensorSpi(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t) { return ZQ_OK; }
// Base hook: answers 1.
int ZqDevBase::SensorGvcpIoRw(int, int, int, uint32_t, uint32_t, uint32_t, uint32_t) { return ZQ_OK; }
// Area: sensor initialisation lists.
int ZqDevBase::RestoreSensorSettings(unsigned /*flags*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor initialisation lists.
int ZqDevBase::InitSensor(uint8_t, const uint16_t*, uint16_t, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor initialisation lists.
int ZqDevBase::InitSensor2(uint8_t, const uint32_t*, uint16_t, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor initialisation lists.
int ZqDevBase::SensorIsMe(const void*, uint8_t, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: sensor initialisation lists.
int ZqDevBase::SensorIsMe2(const void*, uint8_t, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 8.
int ZqDevBase::ApplySensorBus(unsigned) { return ZQ_NOT_HANDLED; }
// Base hook: answers 8.
int ZqDevBase::ApplySpiConfig(unsigned) { return ZQ_NOT_HANDLED; }
// Area: sensor bus (SPI configuration).
int ZqDevBase::SetSpiConfig(int, const void*) { return ZQ_ERROR_NOT_SUPPORTED; }

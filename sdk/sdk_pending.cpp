// Device SDK functions not yet mapped onto the device object: they answer -2 (not
// supported) so that callers see a clear failure.
#include "sdk/sdk_loader.h"

ZQCCM2_API int GetKey(uint16_t* key, int devId) {
  (void)key; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetAlarm(int onTimeMs, int mode, int devId) {
  (void)onTimeMs; (void)mode; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int ShowInternalStatusDialog(void* parent, int devId) {
  (void)parent; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetSensorPort(uint8_t port, uint16_t width, uint16_t height, int devId) {
  (void)port; (void)width; (void)height; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiEnable(int enable, int devId) {
  (void)enable; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetParaCtrl(uint32_t* word, int devId) {
  (void)word; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetParaCtrl(uint32_t word, int devId) {
  (void)word; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiClkPhase(uint8_t phase, int devId) {
  (void)phase; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiImageVC(uint32_t vc, int filterEnable, int channel, int devId) {
  (void)vc; (void)filterEnable; (void)channel; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiPacketFilter(const int32_t* packetIds, int count, int devId) {
  (void)packetIds; (void)count; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetMipiClkFrequency(uint32_t* hz, int channel, int devId) {
  (void)hz; (void)channel; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetMipiCrcErrorCount(uint32_t* count, int channel, int devId) {
  (void)count; (void)channel; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag, int devId) {
  (void)in; (void)out; (void)rect; (void)flag; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int OS_Config(int current, const int32_t* openLimits, const int32_t* shortLimits, int pinCount, int settleUs, int sampleUs, int devId) {
  (void)current; (void)openLimits; (void)shortLimits; (void)pinCount; (void)settleUs; (void)sampleUs; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int LC_OS_CommandConfig(uint32_t command, const uint8_t* mask, int maskBytes, int devId) {
  (void)command; (void)mask; (void)maskBytes; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int OS_Read(int32_t* readingsA, int32_t* readingsB, uint8_t* flags, int polarity, int channel, int pinCount, int devId) {
  (void)readingsA; (void)readingsB; (void)flags; (void)polarity; (void)channel; (void)pinCount; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int UartConfig(const ZqUartConfig* config, int devId) {
  (void)config; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int UartDataSend(const uint8_t* data, int length, int devId) {
  (void)data; (void)length; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int UartDataReceive(uint8_t* buf, int length, int* received, int devId) {
  (void)buf; (void)length; (void)received; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

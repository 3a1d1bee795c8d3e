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

ZQCCM2_API int ezSensorI2cRw(ZqI2cRw* op, int devId) {
  (void)op; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiEnable(int enable, int devId) {
  (void)enable; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetMipiCtrlEx(ZqMipiCtrlEx* ctrl, int devId) {
  (void)ctrl; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMipiCtrlEx(const ZqMipiCtrlEx* ctrl, int devId) {
  (void)ctrl; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetErrFrameFilter(ZqErrFrameFilter* filter, int devId) {
  (void)filter; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetErrFrameFilter(const ZqErrFrameFilter* filter, int devId) {
  (void)filter; (void)devId;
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

ZQCCM2_API int InitDevice(void* sink, uint16_t width, uint16_t height, uint8_t port, uint8_t type, int channel, int reserved, int devId) {
  (void)sink; (void)width; (void)height; (void)port; (void)type; (void)channel; (void)reserved; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetRoi(int x, int y, int w, int h, int gapX, int gapY, int countX, int countY, int enable, int devId) {
  (void)x; (void)y; (void)w; (void)h; (void)gapX; (void)gapY; (void)countX; (void)countY; (void)enable; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int CalculateGrabSize(uint32_t* size, int devId) {
  (void)size; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int OpenVideo(uint32_t grabSize, int devId) {
  (void)grabSize; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int CloseVideo(int devId) {
  (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int devId) {
  (void)buf; (void)size; (void)grabbed; (void)info; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GrabFrameEx(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfoEx* info, int devId) {
  (void)buf; (void)size; (void)grabbed; (void)info; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GrabHold(int devId) {
  (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetTargetFormat(int format, int devId) {
  (void)format; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GrabRestart(double delay, int skip, int devId) {
  (void)delay; (void)skip; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetRawFormat(uint8_t order, int devId) {
  (void)order; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetYUV422Format(uint8_t order, int devId) {
  (void)order; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int ImageProcess(const uint8_t* src, uint8_t* rgb, int width, int height, const ZqFrameInfo* info, int devId) {
  (void)src; (void)rgb; (void)width; (void)height; (void)info; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int DataToRGB24(const uint8_t* src, uint8_t* rgb, int width, int height, uint8_t type, int devId) {
  (void)src; (void)rgb; (void)width; (void)height; (void)type; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int DisplayRGB24(const uint8_t* rgb, const ZqFrameInfo* info, int devId) {
  (void)rgb; (void)info; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int RGB24ToYUV422(const uint8_t* rgb, uint8_t* yuv, int width, int height, int devId) {
  (void)rgb; (void)yuv; (void)width; (void)height; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag, int devId) {
  (void)in; (void)out; (void)rect; (void)flag; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetGamma(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetGamma(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetContrast(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetContrast(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetSaturation(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetSaturation(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetSharpness(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetSharpness(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetNoiseReduction(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetNoiseReduction(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetDeadPixelsClean(int on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetDeadPixelsClean(int* on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetHotCpth(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetHotCpth(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetDeadCpth(int value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetDeadCpth(int* value, int devId) {
  (void)value; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetRaw2RgbAlgorithm(uint8_t algorithm, int devId) {
  (void)algorithm; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetRaw2RgbAlgorithm(uint8_t* algorithm, int devId) {
  (void)algorithm; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetDigitalGain(float r, float g, float b, int devId) {
  (void)r; (void)g; (void)b; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int GetDigitalGain(float* r, float* g, float* b, int devId) {
  (void)r; (void)g; (void)b; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetAWB(int on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMatrixEnable(int on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetMonoMode(int on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetCrossOn(int on, int devId) {
  (void)on; (void)devId;
  return ZQ_ERROR_NOT_SUPPORTED;
}

ZQCCM2_API int SetYuvCoefficient(int index, float c0, float c1, float c2, float c3, float c4, int devId) {
  (void)index; (void)c0; (void)c1; (void)c2; (void)c3; (void)c4; (void)devId;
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

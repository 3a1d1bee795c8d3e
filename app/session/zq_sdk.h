// The operator program reaches the board only through the device SDK. ZqSdk is the seam:
// every SDK function as a virtual member that forwards to libzqccm2.so, so tests can record
// or fake the calls the session makes while everything else runs unchanged.
#pragma once
#include "zqccm2.h"

// Each member passes its arguments unchanged to the library function of the same name and returns
// that function's int status as it is. Nothing is checked, cached or converted here, so a subclass
// that overrides one member sees exactly the call the session would have made. Every member it
// leaves alone still reaches the real library.
class ZqSdk {
 public:
  // A virtual destructor lets a fake or recorder be deleted through a ZqSdk pointer and still run
  // its own destructor.
  virtual ~ZqSdk() = default;

  // The :: qualifier is what reaches the library. Unqualified, the name would find this member
  // first, and with identical argument types the call would recurse without end. Every forwarder
  // below depends on the same qualifier.
  virtual int EnumerateDevice(char** names, int capacity, int* count) {
    return ::EnumerateDevice(names, capacity, count);
  }
  // If a fake overrides EnumerateDevice to hand out its own strings, it should override this as
  // well. Otherwise the fake's pointers are passed on to the library's function.
  virtual int FreeEnumeratedDevice(char** names, int count) { return ::FreeEnumeratedDevice(names, count); }
  // From here on, every member takes the device id as its last argument. The seam keeps no record
  // of which ids are open, so a fake decides for itself what to return for an id it never handed
  // out.
  virtual int OpenDevice(const char* name, int* devId, int boardIndex) {
    return ::OpenDevice(name, devId, boardIndex);
  }
  virtual int CloseDevice(int devId) { return ::CloseDevice(devId); }
  virtual int IsDevConnect(int devId) { return ::IsDevConnect(devId); }
  virtual int GetKitType(int devId) { return ::GetKitType(devId); }
  virtual int GetKey(uint16_t* key, int devId) { return ::GetKey(key, devId); }
  virtual int GetDeviceInfo(ZqDeviceInfo* info, int devId) { return ::GetDeviceInfo(info, devId); }
  virtual int SetAlarm(int onTimeMs, int mode, int devId) { return ::SetAlarm(onTimeMs, mode, devId); }
  virtual int ShowInternalStatusDialog(void* parent, int devId) {
    return ::ShowInternalStatusDialog(parent, devId);
  }
  // The rails and values are parallel arrays of count entries, and only the pointers pass through.
  // A recorder that wants to keep them must copy the entries before it returns, because the seam
  // holds no copy.
  virtual int PmuSetVoltage(const int* rails, const int* millivolts, int count, int devId) {
    return ::PmuSetVoltage(rails, millivolts, count, devId);
  }
  virtual int PmuSetOnOff(const int* rails, const int* on, int count, int devId) {
    return ::PmuSetOnOff(rails, on, count, devId);
  }
  virtual int PmuSetRise(const int* rails, const int* rise, int count, int devId) {
    return ::PmuSetRise(rails, rise, count, devId);
  }
  virtual int PmuSetOcpCurrentLimit(const int* rails, const int* limits, int count, int devId) {
    return ::PmuSetOcpCurrentLimit(rails, limits, count, devId);
  }
  virtual int PmuSetCurrentRange(const int* rails, const int* ranges, int count, int devId) {
    return ::PmuSetCurrentRange(rails, ranges, count, devId);
  }
  virtual int PmuSetSampleSpeed(const int* rails, const int* speeds, int count, int devId) {
    return ::PmuSetSampleSpeed(rails, speeds, count, devId);
  }
  // Unlike the setters above, this array is non-const and is an output. A fake must fill count
  // entries of nanoamps, or the caller reads whatever was there before.
  virtual int PmuGetCurrent(const int* rails, int* nanoamps, int count, int devId) {
    return ::PmuGetCurrent(rails, nanoamps, count, devId);
  }
  virtual int SensorEnable(uint8_t pins, int enable, int devId) {
    return ::SensorEnable(pins, enable, devId);
  }
  virtual int SetSensorClock(int on, uint16_t clock100kHz, int devId) {
    return ::SetSensorClock(on, clock100kHz, devId);
  }
  virtual int SetSensorPort(uint8_t port, uint16_t width, uint16_t height, int devId) {
    return ::SetSensorPort(port, width, height, devId);
  }
  // The list pointer and count go through as a pair. The seam never reads list, so a count larger
  // than the array is passed on unchanged.
  virtual int InitSensor2(uint16_t slave, const uint32_t* list, int count, uint8_t mode, int devId) {
    return ::InitSensor2(slave, list, count, mode, devId);
  }
  virtual int SensorIsMe2(const ZqSensorRecord* record, uint8_t channel, int reserved, int devId) {
    return ::SensorIsMe2(record, channel, reserved, devId);
  }
  // Here reg and value are 16 bits wide, and the transfer mode goes through as a byte.
  virtual int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int devId) {
    return ::ReadSensorReg(slave, reg, value, mode, devId);
  }
  virtual int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode, int devId) {
    return ::WriteSensorReg(slave, reg, value, mode, devId);
  }
  // The count is a uint16_t, so one call moves at most 65535 bytes; the Ex forms below widen reg
  // and count to uint32_t. Because buf is non-const, a fake standing in for a read must fill count
  // bytes of it.
  virtual int ReadSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, uint8_t* buf, uint16_t count,
                            int noStop, int devId) {
    return ::ReadSensorI2c(slave, reg, regBytes, buf, count, noStop, devId);
  }
  virtual int WriteSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, const uint8_t* data,
                             uint16_t count, int devId) {
    return ::WriteSensorI2c(slave, reg, regBytes, data, count, devId);
  }
  // With a uint32_t count, a transfer of 70000 bytes fits here but would wrap to 4464 in the
  // uint16_t form above.
  virtual int ReadSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, uint8_t* buf, uint32_t count,
                              int noStop, int devId) {
    return ::ReadSensorI2cEx(slave, reg, regBytes, buf, count, noStop, devId);
  }
  virtual int WriteSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, const uint8_t* data,
                               uint32_t count, int devId) {
    return ::WriteSensorI2cEx(slave, reg, regBytes, data, count, devId);
  }
  // The op is passed non-const, so the library can write results back into it. A fake answering a
  // read should fill it the same way.
  virtual int ezSensorI2cRw(ZqI2cRw* op, int devId) { return ::ezSensorI2cRw(op, devId); }
  virtual int ResetSensorI2cBus(int devId) { return ::ResetSensorI2cBus(devId); }
  virtual int SetSensorI2cRate(int fast, int devId) { return ::SetSensorI2cRate(fast, devId); }
  virtual int SetSensorI2cRateEx(int kHz, int devId) { return ::SetSensorI2cRateEx(kHz, devId); }
  virtual int SetSensorI2cRapid(int mode, int devId) { return ::SetSensorI2cRapid(mode, devId); }
  virtual int SetSensorI2cPullupResistor(int on, int devId) {
    return ::SetSensorI2cPullupResistor(on, devId);
  }
  virtual int SetSensorI2cAckWait(uint32_t wait, int devId) { return ::SetSensorI2cAckWait(wait, devId); }
  virtual int SetI2CInterval(uint32_t interval, int devId) { return ::SetI2CInterval(interval, devId); }
  virtual int SetI2cIgnoreAck(int ignore, int devId) { return ::SetI2cIgnoreAck(ignore, devId); }
  virtual int SetMipiEnable(int enable, int devId) { return ::SetMipiEnable(enable, devId); }
  // The getter fills a caller's struct, and the setter below takes one as const. A fake that
  // stores the last Set and returns it from Get lets a read-modify-write round-trip work.
  virtual int GetMipiCtrlEx(ZqMipiCtrlEx* ctrl, int devId) { return ::GetMipiCtrlEx(ctrl, devId); }
  virtual int SetMipiCtrlEx(const ZqMipiCtrlEx* ctrl, int devId) { return ::SetMipiCtrlEx(ctrl, devId); }
  virtual int GetErrFrameFilter(ZqErrFrameFilter* filter, int devId) {
    return ::GetErrFrameFilter(filter, devId);
  }
  virtual int SetErrFrameFilter(const ZqErrFrameFilter* filter, int devId) {
    return ::SetErrFrameFilter(filter, devId);
  }
  // The same get and set pairing as above, for a single 32-bit word.
  virtual int GetParaCtrl(uint32_t* word, int devId) { return ::GetParaCtrl(word, devId); }
  virtual int SetParaCtrl(uint32_t word, int devId) { return ::SetParaCtrl(word, devId); }
  virtual int SetMipiClkPhase(uint8_t phase, int devId) { return ::SetMipiClkPhase(phase, devId); }
  virtual int SetMipiImageVC(uint32_t vc, int filterEnable, int channel, int devId) {
    return ::SetMipiImageVC(vc, filterEnable, channel, devId);
  }
  virtual int SetMipiPacketFilter(const int32_t* packetIds, int count, int devId) {
    return ::SetMipiPacketFilter(packetIds, count, devId);
  }
  virtual int GetMipiClkFrequency(uint32_t* hz, int channel, int devId) {
    return ::GetMipiClkFrequency(hz, channel, devId);
  }
  virtual int GetMipiCrcErrorCount(uint32_t* count, int channel, int devId) {
    return ::GetMipiCrcErrorCount(count, channel, devId);
  }
  // The sink is an opaque pointer that is handed straight through; the seam never dereferences it,
  // so a fake may receive null.
  virtual int InitDevice(void* sink, uint16_t width, uint16_t height, uint8_t port, uint8_t type, int channel,
                         int reserved, int devId) {
    return ::InitDevice(sink, width, height, port, type, channel, reserved, devId);
  }
  // Ten scalar arguments go through in order; the seam does not check that the region fits the
  // frame.
  virtual int SetRoi(int x, int y, int w, int h, int gapX, int gapY, int countX, int countY, int enable,
                     int devId) {
    return ::SetRoi(x, y, w, h, gapX, gapY, countX, countY, enable, devId);
  }
  // The size is written through the pointer. OpenVideo below takes a value of the same type, so a
  // fake can hand back its own figure here and check that it arrives there.
  virtual int CalculateGrabSize(uint32_t* size, int devId) { return ::CalculateGrabSize(size, devId); }
  virtual int OpenVideo(uint32_t grabSize, int devId) { return ::OpenVideo(grabSize, devId); }
  virtual int CloseVideo(int devId) { return ::CloseVideo(devId); }
  // The buf, grabbed and info parameters are all written by the callee. A fake producing frames
  // must set grabbed and info as well as the buffer, or the caller sees stale values. The Ex form
  // differs only in the info struct type.
  virtual int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int devId) {
    return ::GrabFrame(buf, size, grabbed, info, devId);
  }
  virtual int GrabFrameEx(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfoEx* info, int devId) {
    return ::GrabFrameEx(buf, size, grabbed, info, devId);
  }
  virtual int GrabHold(int devId) { return ::GrabHold(devId); }
  virtual int SetTargetFormat(int format, int devId) { return ::SetTargetFormat(format, devId); }
  virtual int GrabRestart(double delay, int skip, int devId) { return ::GrabRestart(delay, skip, devId); }
  virtual int SetRawFormat(uint8_t order, int devId) { return ::SetRawFormat(order, devId); }
  virtual int SetYUV422Format(uint8_t order, int devId) { return ::SetYUV422Format(order, devId); }
  // The source and the info are const and only the rgb buffer is written. Its size is not passed,
  // so a fake must trust width and height.
  virtual int ImageProcess(const uint8_t* src, uint8_t* rgb, int width, int height, const ZqFrameInfo* info,
                           int devId) {
    return ::ImageProcess(src, rgb, width, height, info, devId);
  }
  virtual int ProcessRGB24(uint8_t* rgb, int width, int height, int devId) {
    return ::ProcessRGB24(rgb, width, height, devId);
  }
  virtual int DataToRGB24(const uint8_t* src, uint8_t* rgb, int width, int height, uint8_t type, int devId) {
    return ::DataToRGB24(src, rgb, width, height, type, devId);
  }
  virtual int DisplayRGB24(const uint8_t* rgb, const ZqFrameInfo* info, int devId) {
    return ::DisplayRGB24(rgb, info, devId);
  }
  virtual int RGB24ToYUV422(const uint8_t* rgb, uint8_t* yuv, int width, int height, int devId) {
    return ::RGB24ToYUV422(rgb, yuv, width, height, devId);
  }
  // The in and rect arguments are const and out is written; the flag int is forwarded untouched.
  virtual int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag,
                             int devId) {
    return ::ImageTransform(in, out, rect, flag, devId);
  }
  // The image-tuning setters and getters come in pairs: each Get writes through a pointer that the
  // caller supplies. A fake that returns the value from the last Set keeps the two consistent.
  virtual int SetGamma(int value, int devId) { return ::SetGamma(value, devId); }
  virtual int GetGamma(int* value, int devId) { return ::GetGamma(value, devId); }
  virtual int SetContrast(int value, int devId) { return ::SetContrast(value, devId); }
  virtual int GetContrast(int* value, int devId) { return ::GetContrast(value, devId); }
  virtual int SetSaturation(int value, int devId) { return ::SetSaturation(value, devId); }
  virtual int GetSaturation(int* value, int devId) { return ::GetSaturation(value, devId); }
  virtual int SetSharpness(int value, int devId) { return ::SetSharpness(value, devId); }
  virtual int GetSharpness(int* value, int devId) { return ::GetSharpness(value, devId); }
  virtual int SetNoiseReduction(int value, int devId) { return ::SetNoiseReduction(value, devId); }
  virtual int GetNoiseReduction(int* value, int devId) { return ::GetNoiseReduction(value, devId); }
  virtual int SetDeadPixelsClean(int on, int devId) { return ::SetDeadPixelsClean(on, devId); }
  virtual int GetDeadPixelsClean(int* on, int devId) { return ::GetDeadPixelsClean(on, devId); }
  virtual int SetHotCpth(int value, int devId) { return ::SetHotCpth(value, devId); }
  virtual int GetHotCpth(int* value, int devId) { return ::GetHotCpth(value, devId); }
  virtual int SetDeadCpth(int value, int devId) { return ::SetDeadCpth(value, devId); }
  virtual int GetDeadCpth(int* value, int devId) { return ::GetDeadCpth(value, devId); }
  virtual int SetRaw2RgbAlgorithm(uint8_t algorithm, int devId) {
    return ::SetRaw2RgbAlgorithm(algorithm, devId);
  }
  virtual int GetRaw2RgbAlgorithm(uint8_t* algorithm, int devId) {
    return ::GetRaw2RgbAlgorithm(algorithm, devId);
  }
  // The three gains travel as floats, and the getter writes all three through separate pointers.
  virtual int SetDigitalGain(float r, float g, float b, int devId) {
    return ::SetDigitalGain(r, g, b, devId);
  }
  virtual int GetDigitalGain(float* r, float* g, float* b, int devId) {
    return ::GetDigitalGain(r, g, b, devId);
  }
  virtual int SetAWB(int on, int devId) { return ::SetAWB(on, devId); }
  virtual int SetMatrixEnable(int on, int devId) { return ::SetMatrixEnable(on, devId); }
  virtual int SetMonoMode(int on, int devId) { return ::SetMonoMode(on, devId); }
  virtual int SetCrossOn(int on, int devId) { return ::SetCrossOn(on, devId); }
  // Five float coefficients go through together with an index, with no range checks.
  virtual int SetYuvCoefficient(int index, float c0, float c1, float c2, float c3, float c4, int devId) {
    return ::SetYuvCoefficient(index, c0, c1, c2, c3, c4, devId);
  }
  virtual int EnableGpio(int on, int devId) { return ::EnableGpio(on, devId); }
  virtual int SetGpioPinLevel(int pin, int level, int devId) { return ::SetGpioPinLevel(pin, level, devId); }
  virtual int EnableSoftPin(int on, int devId) { return ::EnableSoftPin(on, devId); }
  // The [26] in the parameter decays to a plain pointer, so the compiler does not enforce the
  // length. A shorter array still compiles and is passed on as it is.
  virtual int SetSoftPin(const uint8_t codes[26], int devId) { return ::SetSoftPin(codes, devId); }
  virtual int SetSoftPinPullUp(int on, int devId) { return ::SetSoftPinPullUp(on, devId); }
  virtual int SetSoftPinPwm1Out(const ZqPwmOut* pwm, int devId) { return ::SetSoftPinPwm1Out(pwm, devId); }
  // The open and short limit arrays are read-only inputs, and pinCount is the only length that
  // goes with them.
  virtual int OS_Config(int current, const int32_t* openLimits, const int32_t* shortLimits, int pinCount,
                        int settleUs, int sampleUs, int devId) {
    return ::OS_Config(current, openLimits, shortLimits, pinCount, settleUs, sampleUs, devId);
  }
  virtual int LC_OS_CommandConfig(uint32_t command, const uint8_t* mask, int maskBytes, int devId) {
    return ::LC_OS_CommandConfig(command, mask, maskBytes, devId);
  }
  // The two readings arrays and flags are outputs. A fake must write pinCount entries into each
  // for the caller to see results.
  virtual int OS_Read(int32_t* readingsA, int32_t* readingsB, uint8_t* flags, int polarity, int channel,
                      int pinCount, int devId) {
    return ::OS_Read(readingsA, readingsB, flags, polarity, channel, pinCount, devId);
  }
  virtual int UartConfig(const ZqUartConfig* config, int devId) { return ::UartConfig(config, devId); }
  virtual int UartDataSend(const uint8_t* data, int length, int devId) {
    return ::UartDataSend(data, length, devId);
  }
  // The buf length is the capacity given by the caller. The count actually delivered comes back
  // through received, which a fake must set.
  virtual int UartDataReceive(uint8_t* buf, int length, int* received, int devId) {
    return ::UartDataReceive(buf, length, received, devId);
  }
};

// zqccm2: the device SDK the operator program and its dialogs call. A C library that
// loads the driver plug-in (libzq_k.so) from the program folder, keeps one device object
// per opened board and maps every call below onto the device interface.
//
// Conventions: every function returns an int, 1 = success; the device id that
// OpenDevice wrote is always the last argument, except for EnumerateDevice (no device)
// and OpenDevice itself. GetKitType returns the kit number. Negative results are the
// plug-in's status codes (zq_status.h); 0 is a plain failure (NACK, bad frame ...).
//
// Records that cross this boundary are fixed layouts of our own (64-bit: pointers are
// 8 bytes), each with a static_assert on its size.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZQCCM2_API extern "C" __attribute__((visibility("default")))
#else
#define ZQCCM2_API __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------------
// Records

// The sensor record that SensorIsMe2 and the sensor search use: the working sensor
// description with its register lists as (pointer, word count) pairs. The numeric header
// keeps the 32-bit field order the plug-in's identity probe reads (slave at byte 24,
// mode at 28, the two identity triples from byte 32).
typedef struct ZqSensorList {
  const uint32_t* words;  // (register, value) pairs; null when empty
  int32_t count;          // number of words
  int32_t pad;
} ZqSensorList;

typedef struct ZqSensorRecord {
  int32_t width;
  int32_t height;
  int32_t Quick_w;
  int32_t Quick_h;
  int32_t type;
  int32_t pin;
  int32_t SlaveID;
  int32_t mode;
  int32_t FlagReg;
  int32_t FlagData;
  int32_t FlagMask;
  int32_t FlagReg1;
  int32_t FlagData1;
  int32_t FlagMask1;
  char SensorName[64];
  ZqSensorList ParaList;
  ZqSensorList SleepParaList;
  ZqSensorList Quick_ParaList;
  int32_t outformat;
  uint32_t mclk;
  int32_t avdd;
  int32_t dovdd;
  int32_t dvdd;
  int32_t port;
  uint32_t Ext0;
  uint32_t Ext1;
  uint32_t Ext2;
  int32_t pad0;
  ZqSensorList AF_InitParaList;
  ZqSensorList AF_AutoParaList;
  ZqSensorList AF_FarParaList;
  ZqSensorList AF_NearParaList;
  ZqSensorList Exposure_ParaList;
  ZqSensorList Gain_ParaList;
} ZqSensorRecord;

// Device information (GetDeviceInfo): the frame rate the board measures is the float at
// byte 16.
typedef struct ZqDeviceInfo {
  uint32_t kitType;
  uint32_t interfaceNumber;
  uint32_t firmwareVersion;
  uint32_t connected;
  float frameRate;
  uint32_t frameCount;
  uint32_t crcErrors;
  uint32_t reserved0;
  char name[64];
  uint8_t reserved[176];
} ZqDeviceInfo;

// Frame information filled by every grab and read by the conversion and display calls:
// width and height are 16-bit values at bytes 2 and 4.
typedef struct ZqFrameInfo {
  uint8_t type;      // sensor data type of the frame
  uint8_t status;    // 1 good, 0 bad
  uint16_t width;
  uint16_t height;
  uint16_t reserved0;
  uint32_t frameSize;
  uint32_t crcErrors;
  uint64_t frameId;
  uint64_t timeUs;
} ZqFrameInfo;

// Extended frame information (GrabFrameEx): width and height at bytes 6 and 8.
typedef struct ZqFrameInfoEx {
  uint8_t type;
  uint8_t status;
  uint8_t format;  // target format of the data
  uint8_t reserved0[3];
  uint16_t width;
  uint16_t height;
  uint16_t reserved1;
  uint32_t frameSize;
  uint32_t crcErrors;
  uint64_t frameId;
  uint64_t timeUs;
} ZqFrameInfoEx;

// MIPI control block (88 bytes), GetMipiCtrlEx / SetMipiCtrlEx. Control word bits:
// 0x1 clock low-power, 0x4 continuous clock, 0xd0 low-power check, 0x8000 LRTE.
typedef struct ZqMipiCtrlEx {
  uint8_t type;
  uint8_t lanes;  // 1 to 4
  uint8_t reserved0[2];
  uint32_t control;
  uint8_t reserved1[16];
  uint8_t lp00MinTime;  // byte 24
  uint8_t reserved2[63];
} ZqMipiCtrlEx;

// Error-frame filter: both switches 1 drops frames with errors, both 0 passes them.
typedef struct ZqErrFrameFilter {
  uint8_t crcFilter;
  uint8_t lengthFilter;
  uint8_t reserved[6];
} ZqErrFrameFilter;

// One combined I2C transfer (ezSensorI2cRw): a write phase then a read phase.
typedef struct ZqI2cRw {
  int32_t version;  // 1
  uint8_t slave;    // 8-bit address form
  uint8_t reserved[3];
  const uint8_t* writeBuf;
  uint32_t writeCount;
  uint32_t pad0;
  uint8_t* readBuf;
  uint32_t readCount;
  uint32_t pad1;
} ZqI2cRw;

// PWM output 1 (SetSoftPinPwm1Out), 76 bytes: word 1 at 0, duty cycle (float) at 8,
// frequency in Hz (float) at 12.
typedef struct ZqPwmOut {
  uint32_t enable;
  uint32_t reserved0;
  float dutyCycle;
  float frequency;
  uint8_t reserved1[60];
} ZqPwmOut;

// UART set-up (UartConfig), 32 bytes: the 32-bit value 10 at 0, then four option bytes.
typedef struct ZqUartConfig {
  uint32_t mode;
  uint8_t options[4];
  uint8_t reserved[24];
} ZqUartConfig;

// One image for ImageTransform: format code, pixel order, size, buffer.
typedef struct ZqImageDesc {
  uint32_t format;  // sensor type code, or 1 (8-bit grey), 32 (RGB24), 38 (16-bit)
  uint32_t order;   // Bayer / YUV order 0-3
  uint32_t width;
  uint32_t height;
  uint8_t* data;
  uint32_t size;  // bytes in data
  uint32_t pad;
} ZqImageDesc;

typedef struct ZqRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZqRect;

#ifdef __cplusplus
static_assert(sizeof(ZqSensorList) == 16, "ZqSensorList is 16 bytes");
static_assert(sizeof(ZqSensorRecord) == 304, "ZqSensorRecord is 304 bytes");
static_assert(offsetof(ZqSensorRecord, SlaveID) == 24 && offsetof(ZqSensorRecord, FlagReg) == 32 &&
                  offsetof(ZqSensorRecord, ParaList) == 120 && offsetof(ZqSensorRecord, AF_InitParaList) == 208,
              "ZqSensorRecord layout");
static_assert(sizeof(ZqDeviceInfo) == 272 && offsetof(ZqDeviceInfo, frameRate) == 16, "ZqDeviceInfo layout");
static_assert(sizeof(ZqFrameInfo) == 32 && offsetof(ZqFrameInfo, width) == 2 && offsetof(ZqFrameInfo, height) == 4,
              "ZqFrameInfo layout");
static_assert(sizeof(ZqFrameInfoEx) == 40 && offsetof(ZqFrameInfoEx, width) == 6 &&
                  offsetof(ZqFrameInfoEx, height) == 8,
              "ZqFrameInfoEx layout");
static_assert(sizeof(ZqMipiCtrlEx) == 88 && offsetof(ZqMipiCtrlEx, control) == 4 &&
                  offsetof(ZqMipiCtrlEx, lp00MinTime) == 24,
              "ZqMipiCtrlEx layout");
static_assert(sizeof(ZqErrFrameFilter) == 8, "ZqErrFrameFilter is 8 bytes");
static_assert(sizeof(ZqI2cRw) == 40, "ZqI2cRw is 40 bytes");
static_assert(sizeof(ZqPwmOut) == 76 && offsetof(ZqPwmOut, dutyCycle) == 8 && offsetof(ZqPwmOut, frequency) == 12,
              "ZqPwmOut layout");
static_assert(sizeof(ZqUartConfig) == 32, "ZqUartConfig is 32 bytes");
static_assert(sizeof(ZqImageDesc) == 32, "ZqImageDesc is 32 bytes");
static_assert(sizeof(ZqRect) == 16, "ZqRect is 16 bytes");
#endif

// SDK rail ids (PmuSet*/PmuGetCurrent): 0 AVDD, 1 DOVDD, 2 DVDD, 3 AFVCC, 4 VPP (five-rail
// kits), 10 AUX1, 11 AVDD2, 12 AUX / VPP on kit 680, 14 VPP (seven-rail kits).
// I2C modes: 0-4 (8/16-bit register, 8/16-bit data), 0x81-0x84, 0x91-0x94, 0xEB.

// ---------------------------------------------------------------------------------
// Board

// Fills names[0..capacity) with newly allocated board names and *count with their
// number; release them with FreeEnumeratedDevice. Returns 1, or 0 when none is found.
ZQCCM2_API int EnumerateDevice(char** names, int capacity, int* count);
ZQCCM2_API int FreeEnumeratedDevice(char** names, int count);
ZQCCM2_API int OpenDevice(const char* name, int* devId, int boardIndex);
ZQCCM2_API int CloseDevice(int devId);  // idempotent
ZQCCM2_API int IsDevConnect(int devId);
ZQCCM2_API int GetKitType(int devId);  // the kit number, or a negative status
// Board key: *key 1 once per press (latched until the key is released), else 0.
ZQCCM2_API int GetKey(uint16_t* key, int devId);
ZQCCM2_API int GetDeviceInfo(ZqDeviceInfo* info, int devId);
// The board has no alarm output: -2 after the arguments are checked.
ZQCCM2_API int SetAlarm(int onTimeMs, int mode, int devId);
// The SDK's own status window of the board (modeless, one per board; a second call raises
// it): identity and live link statistics, closed with the board. Call it on the
// QApplication's thread; `parent` is used when it is a QWidget* of the application.
// 1; -4 for a board that is not open; -2 without a QApplication or off its thread.
ZQCCM2_API int ShowInternalStatusDialog(void* parent, int devId);

// ---------------------------------------------------------------------------------
// Power

ZQCCM2_API int PmuSetVoltage(const int* rails, const int* millivolts, int count, int devId);
ZQCCM2_API int PmuSetOnOff(const int* rails, const int* on, int count, int devId);
ZQCCM2_API int PmuSetRise(const int* rails, const int* rise, int count, int devId);
ZQCCM2_API int PmuSetOcpCurrentLimit(const int* rails, const int* limits, int count, int devId);
ZQCCM2_API int PmuSetCurrentRange(const int* rails, const int* ranges, int count, int devId);
ZQCCM2_API int PmuSetSampleSpeed(const int* rails, const int* speeds, int count, int devId);
ZQCCM2_API int PmuGetCurrent(const int* rails, int* nanoamps, int count, int devId);

// ---------------------------------------------------------------------------------
// Sensor bus

// pins: bit 0 PWDN, bit 1 RESET, bit 2 PWDN2 level; enable 1 drives them.
ZQCCM2_API int SensorEnable(uint8_t pins, int enable, int devId);
// clock in units of 0.1 MHz.
ZQCCM2_API int SetSensorClock(int on, uint16_t clock100kHz, int devId);
// After InitDevice: the sensor's port and image size (the display set-up is given again
// only when they changed).
ZQCCM2_API int SetSensorPort(uint8_t port, uint16_t width, uint16_t height, int devId);
ZQCCM2_API int InitSensor2(uint16_t slave, const uint32_t* list, int count, uint8_t mode, int devId);
ZQCCM2_API int SensorIsMe2(const ZqSensorRecord* record, uint8_t channel, int reserved, int devId);
ZQCCM2_API int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int devId);
ZQCCM2_API int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode, int devId);
ZQCCM2_API int ReadSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, uint8_t* buf, uint16_t count,
                             int noStop, int devId);
ZQCCM2_API int WriteSensorI2c(uint8_t slave, uint16_t reg, uint8_t regBytes, const uint8_t* data, uint16_t count,
                              int devId);
ZQCCM2_API int ReadSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, uint8_t* buf, uint32_t count,
                               int noStop, int devId);
// reg 0xFFFF with regBytes 0 = no register phase.
ZQCCM2_API int WriteSensorI2cEx(uint8_t slave, uint32_t reg, uint8_t regBytes, const uint8_t* data, uint32_t count,
                                int devId);
ZQCCM2_API int ezSensorI2cRw(ZqI2cRw* op, int devId);
// One transfer through the board's sensor port (the port tunnel, control code 66):
// `writeCount` bytes of `writeBuf` go out (at most 16362), then `readCount` bytes come
// back into `readBuf` (at most 16362: the reply, like the request, fits one 16 KiB packet
// with its header). Either length may be 0; a longer one is refused with -4.
ZQCCM2_API int SensorPortTransfer(const uint8_t* writeBuf, uint32_t writeCount, uint8_t* readBuf, uint32_t readCount,
                                  int devId);
ZQCCM2_API int ResetSensorI2cBus(int devId);
ZQCCM2_API int SetSensorI2cRate(int fast, int devId);  // 0 = 100 kHz, 1 = 400 kHz
ZQCCM2_API int SetSensorI2cRateEx(int kHz, int devId);
ZQCCM2_API int SetSensorI2cRapid(int mode, int devId);
ZQCCM2_API int SetSensorI2cPullupResistor(int on, int devId);
ZQCCM2_API int SetSensorI2cAckWait(uint32_t wait, int devId);
ZQCCM2_API int SetI2CInterval(uint32_t interval, int devId);
ZQCCM2_API int SetI2cIgnoreAck(int ignore, int devId);

// ---------------------------------------------------------------------------------
// MIPI and parallel receiver

ZQCCM2_API int SetMipiEnable(int enable, int devId);
ZQCCM2_API int GetMipiCtrlEx(ZqMipiCtrlEx* ctrl, int devId);
ZQCCM2_API int SetMipiCtrlEx(const ZqMipiCtrlEx* ctrl, int devId);
ZQCCM2_API int GetErrFrameFilter(ZqErrFrameFilter* filter, int devId);
ZQCCM2_API int SetErrFrameFilter(const ZqErrFrameFilter* filter, int devId);
ZQCCM2_API int GetParaCtrl(uint32_t* word, int devId);
ZQCCM2_API int SetParaCtrl(uint32_t word, int devId);
ZQCCM2_API int SetMipiClkPhase(uint8_t phase, int devId);
ZQCCM2_API int SetMipiImageVC(uint32_t vc, int filterEnable, int channel, int devId);
ZQCCM2_API int SetMipiPacketFilter(const int32_t* packetIds, int count, int devId);
// Receiver status (channel 1; 0 is taken as 1): MIPI clock in Hz, CRC errors counted
// since power-up.
ZQCCM2_API int GetMipiClkFrequency(uint32_t* hz, int channel, int devId);
ZQCCM2_API int GetMipiCrcErrorCount(uint32_t* count, int channel, int devId);

// ---------------------------------------------------------------------------------
// Grab

// sink: an opaque display target (the preview's handle), kept for DisplayRGB24.
ZQCCM2_API int InitDevice(void* sink, uint16_t width, uint16_t height, uint8_t port, uint8_t type, int channel,
                          int reserved, int devId);
ZQCCM2_API int SetRoi(int x, int y, int w, int h, int gapX, int gapY, int countX, int countY, int enable,
                      int devId);
ZQCCM2_API int CalculateGrabSize(uint32_t* size, int devId);
ZQCCM2_API int OpenVideo(uint32_t grabSize, int devId);
ZQCCM2_API int CloseVideo(int devId);
// 1 a frame; 0 a bad frame (grab again at once); negative: time-out, board or module gone.
ZQCCM2_API int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int devId);
ZQCCM2_API int GrabFrameEx(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfoEx* info, int devId);
ZQCCM2_API int GrabHold(int devId);
ZQCCM2_API int SetTargetFormat(int format, int devId);
ZQCCM2_API int GrabRestart(double delay, int skip, int devId);
ZQCCM2_API int SetRawFormat(uint8_t order, int devId);
ZQCCM2_API int SetYUV422Format(uint8_t order, int devId);

// ---------------------------------------------------------------------------------
// Conversion, ISP, display

ZQCCM2_API int ImageProcess(const uint8_t* src, uint8_t* rgb, int width, int height, const ZqFrameInfo* info,
                            int devId);
ZQCCM2_API int DataToRGB24(const uint8_t* src, uint8_t* rgb, int width, int height, uint8_t type, int devId);
ZQCCM2_API int DisplayRGB24(const uint8_t* rgb, const ZqFrameInfo* info, int devId);
// The colour and tone steps of ImageProcess on an image that is RGB24 (B, G, R) already, in
// place: white-balance gains (and a requested one-shot estimate, stored as ImageProcess
// stores it), colour matrix and saturation, grey, gamma and contrast.
ZQCCM2_API int ProcessRGB24(uint8_t* rgb, int width, int height, int devId);
// Full-range BT.601 (the inverse of the image saver's YUV to RGB), RGB24 as B, G, R to
// 4:2:2 packed Y0 Cb Y1 Cr; the width must be even.
ZQCCM2_API int RGB24ToYUV422(const uint8_t* rgb, uint8_t* yuv, int width, int height, int devId);
// A sensor frame (in->format the sensor type, its raw packing) into out->format 1 (8-bit:
// the top 8 bits of each pixel), 38 (each pixel's value as 16 bits, little-endian) or 32
// (RGB24 through the device's conversion). flag 1; rect null or the whole frame (a
// smaller rectangle: -2); out->size must hold the result; out's width and height are set.
ZQCCM2_API int ImageTransform(const ZqImageDesc* in, ZqImageDesc* out, const ZqRect* rect, int flag, int devId);
ZQCCM2_API int SetGamma(int value, int devId);
ZQCCM2_API int GetGamma(int* value, int devId);
ZQCCM2_API int SetContrast(int value, int devId);
ZQCCM2_API int GetContrast(int* value, int devId);
ZQCCM2_API int SetSaturation(int value, int devId);
ZQCCM2_API int GetSaturation(int* value, int devId);
ZQCCM2_API int SetSharpness(int value, int devId);
ZQCCM2_API int GetSharpness(int* value, int devId);
ZQCCM2_API int SetNoiseReduction(int value, int devId);
ZQCCM2_API int GetNoiseReduction(int* value, int devId);
ZQCCM2_API int SetDeadPixelsClean(int on, int devId);
ZQCCM2_API int GetDeadPixelsClean(int* on, int devId);
ZQCCM2_API int SetHotCpth(int value, int devId);
ZQCCM2_API int GetHotCpth(int* value, int devId);
ZQCCM2_API int SetDeadCpth(int value, int devId);
ZQCCM2_API int GetDeadCpth(int* value, int devId);
ZQCCM2_API int SetRaw2RgbAlgorithm(uint8_t algorithm, int devId);
ZQCCM2_API int GetRaw2RgbAlgorithm(uint8_t* algorithm, int devId);
ZQCCM2_API int SetDigitalGain(float r, float g, float b, int devId);
ZQCCM2_API int GetDigitalGain(float* r, float* g, float* b, int devId);
ZQCCM2_API int SetAWB(int on, int devId);
ZQCCM2_API int SetMatrixEnable(int on, int devId);
ZQCCM2_API int SetMonoMode(int on, int devId);
ZQCCM2_API int SetCrossOn(int on, int devId);
ZQCCM2_API int SetYuvCoefficient(int index, float c0, float c1, float c2, float c3, float c4, int devId);

// ---------------------------------------------------------------------------------
// GPIO and soft pins

ZQCCM2_API int EnableGpio(int on, int devId);
ZQCCM2_API int SetGpioPinLevel(int pin, int level, int devId);  // pin 1-4
ZQCCM2_API int EnableSoftPin(int on, int devId);
ZQCCM2_API int SetSoftPin(const uint8_t codes[26], int devId);
ZQCCM2_API int SetSoftPinPullUp(int on, int devId);
ZQCCM2_API int SetSoftPinPwm1Out(const ZqPwmOut* pwm, int devId);

// ---------------------------------------------------------------------------------
// Open/short test

// current: the test level in micro-units; limits: pinCount (1-135) values in uV; then the
// power-pin and GPIO-pin currents in uA (the board caps them at 50000 and 10000).
ZQCCM2_API int OS_Config(int current, const int32_t* openLimits, const int32_t* shortLimits, int pinCount,
                         int settleUs, int sampleUs, int devId);
// mask: 8 bytes with maskBytes 10 (64-bit pin mask), or 10 bytes with maskBytes 45 (45
// pins); pin k is bit k % 8 of byte k / 8. Any other maskBytes: -4.
ZQCCM2_API int LC_OS_CommandConfig(uint32_t command, const uint8_t* mask, int maskBytes, int devId);
// Runs the test: readingsA the high side, readingsB the low side (uV, pinCount 1-64 of
// each); 6553500 in a reading = no reading, and such a pin is never flagged. flags: 1
// for a pin outside its limits, judged on readingsB for polarity 0 and on readingsA for
// polarity 1; 128 for a pin the board reports a fault on. channel: 1 (0 taken as 1).
ZQCCM2_API int OS_Read(int32_t* readingsA, int32_t* readingsB, uint8_t* flags, int polarity, int channel,
                       int pinCount, int devId);

// ---------------------------------------------------------------------------------
// UART

// The board's UART towards the module: set it up (mode 10), then send blocks of 1 to
// 1024 bytes; a receive waits up to 100 ms for the first byte and gives what came
// (*received may be 0).
ZQCCM2_API int UartConfig(const ZqUartConfig* config, int devId);
ZQCCM2_API int UartDataSend(const uint8_t* data, int length, int devId);
ZQCCM2_API int UartDataReceive(uint8_t* buf, int length, int* received, int devId);

#ifdef __cplusplus
// Builds the SDK's sensor record from the program's sensor configuration (any type with
// SensorConfig's members). List counts come from the vectors themselves, so a stale size
// field can never make the SDK read past a list. The record points into `cfg`'s lists
// and is valid while they are unchanged.
template <class Config>
inline ZqSensorRecord ZqSensorRecordFrom(const Config& cfg) {
  ZqSensorRecord r{};
  r.width = cfg.width;
  r.height = cfg.height;
  r.Quick_w = cfg.Quick_w;
  r.Quick_h = cfg.Quick_h;
  r.type = cfg.type;
  r.pin = cfg.pin;
  r.SlaveID = cfg.SlaveID;
  r.mode = cfg.mode;
  r.FlagReg = cfg.FlagReg;
  r.FlagData = cfg.FlagData;
  r.FlagMask = cfg.FlagMask;
  r.FlagReg1 = cfg.FlagReg1;
  r.FlagData1 = cfg.FlagData1;
  r.FlagMask1 = cfg.FlagMask1;
  static_assert(sizeof(r.SensorName) == sizeof(cfg.SensorName), "sensor name sizes differ");
  for (size_t i = 0; i + 1 < sizeof(r.SensorName); ++i) r.SensorName[i] = cfg.SensorName[i];
  auto list = [](const auto& v) {
    ZqSensorList l{};
    l.words = v.empty() ? nullptr : v.data();
    l.count = static_cast<int32_t>((v.size() > 0x7FFFFFFEu ? 0x7FFFFFFEu : v.size()) & ~size_t{1});
    return l;
  };
  r.ParaList = list(cfg.ParaList);
  r.SleepParaList = list(cfg.SleepParaList);
  r.Quick_ParaList = list(cfg.Quick_ParaList);
  r.outformat = cfg.outformat;
  r.mclk = cfg.mclk;
  r.avdd = cfg.avdd;
  r.dovdd = cfg.dovdd;
  r.dvdd = cfg.dvdd;
  r.port = cfg.port;
  r.Ext0 = cfg.Ext0;
  r.Ext1 = cfg.Ext1;
  r.Ext2 = cfg.Ext2;
  r.AF_InitParaList = list(cfg.AF_InitParaList);
  r.AF_AutoParaList = list(cfg.AF_AutoParaList);
  r.AF_FarParaList = list(cfg.AF_FarParaList);
  r.AF_NearParaList = list(cfg.AF_NearParaList);
  r.Exposure_ParaList = list(cfg.Exposure_ParaList);
  r.Gain_ParaList = list(cfg.Gain_ParaList);
  return r;
}
#endif

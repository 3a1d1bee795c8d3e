// ZqDevBase: the generic device object behind the device interface. It keeps the
// settings every Ctrl write stores, dispatches the control codes (Ctrl,
// ReadFromDevice, ExtCtrl), runs the sensor list interpreter, the stream thread, the
// software image pipeline and the debug services. Never created alone: CZqQBase
// (zq_qbase.h) is the device object of the USB 3 boards.
//
// The operations are grouped by area; each area lives in its own source file (see
// README.md in this folder). Hooks that a device does not implement answer 8 ("nothing
// done": dispatchers carry on and turn a final 8 into 1), 1, -2 ("not supported") or
// the compatibility status, as their comments say.
#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "zq_ctrl_blocks.h"
#include "driver/device/frame_convert.h"
#include "driver/device/mipi_packet_groups.h"
#include "driver/device/stream_stage.h"
#include "zq_device.h"

class CZqU3Device;
class CPOWER_NEW;
class OS_LC_A35;
class ImgpSSE;
class FramePipeline;
class ZqDisplaySink;
class CZQFrameBuffer;
class ZqPll;
struct DbgInstState;
struct DbgStreamValues;

// Frame-buffer configuration (19 words, control code 327 and the [BUFFER] section).
struct BufferConfig {
  uint32_t Skip;
  uint32_t BufferSize;
  uint32_t UpLimit;
  uint32_t Frames;
  uint32_t Lite;
  uint32_t Drop;
  uint32_t FrameLatency;
  uint32_t FrameAvg;
  uint32_t Extra[11];
};
static_assert(sizeof(BufferConfig) == 76, "BufferConfig is 76 bytes");

// Version quadruple: major, minor, revision, build.
struct VersionQuad {
  int v[4];
};

// ROI block of control code 321 (52 bytes).
struct RoiBlock {
  uint32_t enable;
  uint32_t hEnable[3];
  uint32_t vEnable[3];
  uint16_t col[6];  // first, last column of windows 1, 2, 3
  uint16_t row[6];  // first, last row of windows 1, 2, 3
};
static_assert(sizeof(RoiBlock) == 52, "RoiBlock is 52 bytes");

// Direct sensor operations with a failure counter (Ctrl direct types).
enum DirectOp {
  kDirectRegWrite,
  kDirectRegRead,
  kDirectListWrite,
  kDirectListRead,
  kDirectMultiByteWrite,
  kDirectCommand,
  kDirectScript,
  kDirectTransfer,
  kDirectOpCount
};

// Flag words of one Ctrl call, one per apply operation, in the order they run.
enum ApplyOp {
  kApplySensorSettings,  // RestoreSensorSettings
  kApplyIsp,             // ApplyIspSettings
  kApplyPmu,             // ApplyToPmu
  kApplyOsLc,            // RestoreOsLc
  kApplyMipi,            // RestoreMipi
  kApplySensorBus,       // ApplySensorBus
  kApplySpi,             // ApplySpiConfig
  kApplyVideo,           // RestoreVideo
  kApplySoftPin,         // ApplyToSoftPin
  kApplyBoard,           // ApplyBoardSettings
  kApplyReservedA,       // first reserved hook
  kApplyReservedB,       // second reserved hook
  kApplyOpCount
};
struct ApplyMask {
  uint32_t flags[kApplyOpCount] = {};
};

// A write of `code` hands `flag` to the apply operation `op` (dev_base_ctrl.cpp).
struct CtrlRoute {
  int code;
  ApplyOp op;
  uint32_t flag;
};
extern const CtrlRoute kWriteRoutes[];
extern const size_t kWriteRouteCount;
const CtrlRoute* FindWriteRoute(int code);

// Stored texts of the read codes 0, 2, 5 and 390.
struct StoredText {
  char text[68];
  uint32_t bufferSize;  // the caller's limit (32 or 64)
  uint32_t length;
  uint32_t writeFlag;
};

// Sensor-bus record of control codes 33 to 40.
struct SensorBusRecord {
  uint32_t size;
  uint32_t rapid;        // code 35
  uint32_t rateKHz;      // code 36
  uint32_t thirdValue;   // code 33
  uint32_t ackWaitUs;    // code 34
  uint32_t ignoreAck;    // code 37
  uint32_t reserved39;   // code 39
  uint8_t pullup;        // code 38
  uint32_t reserved40;   // code 40
};

// A stored sensor initialisation list (control code 8).
struct StoredSensorList {
  uint8_t slave = 0;
  uint16_t count = 0;
  uint8_t mode = 0;
  uint32_t* buffer = nullptr;  // kSensorListEntries entries
};

// ISP settings (live members and the stored copy that Ctrl 816-832 writes).
struct IspValues {
  int awbOnce;
  float gains[3];
  float colorMatrix[9];
  int saturation;
  int contrast;
  int gamma;
  int sharpness;
  int noiseReduction;
  uint8_t raw2RgbAlgorithm;
  int matrixEnable;
  int deadPixelClean;
  int mono;
  int flip;
  int mirror;
  int cross;
  uint8_t hotCpth;
  uint8_t deadCpth;
};

// A consistent copy of the live ISP settings, for the stream and display threads: the
// setters update the members under one lock, SnapshotIsp copies them under it, so a
// reader never sees half a matrix or half a tone table.
struct IspSnapshot {
  int gamma;
  int contrast;
  int saturation;
  int sharpness;
  int noiseReduction;
  int deadPixelClean;
  uint8_t hotCpth;
  uint8_t deadCpth;
  uint8_t raw2RgbAlgorithm;
  float gains[3];
  int awbOnce;
  float colorMatrix[9];
  int matrixEnable;
  int mono;
  int mirror;
  int flip;
  int cross;
  uint8_t displayLut[256];
};

// Values of the device configuration file (LoadConfigIni).
struct DeviceConfigValues {
  int autoDeadClean = 0;
  int yuvIspEn = 1;
  uint16_t crossHorizontalWidth = 1;
  uint16_t crossVerticalWidth = 1;
  int virtualDevice = 0;
  int nonContinuousClk = 1;
  uint8_t frameLossNum = 8;
  int vppMapVpp2 = 1;
  int vppMapAux1 = 0;
  int yuv16Bit = 0;
  int lp00MinTime = 0;
  int mipiCtrl = 0;
  int fcErrRn = 1;
  int fltDt = 0;
  int multVcPreDropFrame = 0;
  int setVcSP = 1;
  uint8_t bufferMode = 0;
  int sensorI2cAutoRapid = 1;
  int grabContinue = 1;
  uint8_t grabContinueCnt = 2;
  int pmuParamCheck = 0;
  uint8_t fanMode = 0;
  int hispiMsb = 0;
  int stradding = 1;
  int weakSignal = 0;
  int multVcTargetTypeEn = 1;
};

class ZqDevBase : public ZqDevInterface {
 public:
  static constexpr uint32_t kSensorListEntries = 0x40000;
  static constexpr int kMipiGroups = 32;
  static constexpr int kMipiGroupBytes = 88;
  // Size of the shared debug file's mapping that Open asks for.
  static constexpr unsigned kDbgMappingSize = 32768;

  explicit ZqDevBase(const char* name);
  ~ZqDevBase() override;
  ZqDevBase(const ZqDevBase&) = delete;
  ZqDevBase& operator=(const ZqDevBase&) = delete;

  // ---- device interface (zq_dev_base.cpp, dev_base_ctrl.cpp, dev_base_stream.cpp) ----
  int Open() override;
  int Close() override;
  int Ctrl(int read, int type, unsigned kind, void* param, unsigned size) override;
  int ExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen) override;
  int GrabFrameDirect(FrameRecord* frame) override;
  int ReleaseFrame(FrameRecord* frame) override;

  // ---- control codes (dev_base_ctrl.cpp) ----
  virtual int WriteToDevice(int type, unsigned kind, void* param, unsigned size);   // 8
  virtual int ReadFromDevice(int type, unsigned kind, void* param, unsigned size);  // base reader

  // ---- stream and video (dev_base_stream.cpp; video path overrides in qbase_video.cpp) ----
  virtual int OpenVideo(unsigned size);
  virtual int CloseVideo();
  virtual int GetDeviceTime(double* out);          // -2
  virtual int GrabFrameLow(FrameRecord* out);      // 1
  virtual int GrabHold();
  virtual int GrabRestart(double offset, int limit);
  virtual int GrabRestartWithSkip(int skip, int limit);
  virtual int ReleaseFrameLow(FrameRecord* frame);  // 1
  virtual int EnableTestWindow(int on);             // dev_base_device.cpp
  virtual int SetFrameHold(int mode, uint32_t bufferSize);
  virtual int SetTestWindowRoi(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count);  // dev_base_device.cpp

  // ---- sensor bus (dev_base_sensor.cpp; board overrides in qbase_sensor.cpp) ----
  virtual int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode);  // compat status
  virtual int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int noStop);  // 1
  virtual int WriteSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                   const uint16_t* values);
  virtual int ReadSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                  uint16_t* values);
  virtual int WriteSensorMultiRegsWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                            const uint16_t* values, const uint16_t* delays);
  virtual int WriteSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, const uint8_t* data,
                             uint16_t length);  // 1
  virtual int ReadSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, uint8_t* data, uint16_t length,
                            int noStop);  // 1
  virtual int WriteSensorRegList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                 const uint16_t* values);
  virtual int WriteSensorRegListWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                          const uint16_t* values, const uint16_t* delays);
  virtual int ReadSensorRegList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs, uint16_t* values);
  virtual int ReadSensorI2cMultRegAndData(uint8_t slave, uint32_t reg, uint16_t addressBytes, uint8_t* data,
                                          uint16_t length, int flag);  // 1
  virtual int ReadSensorRegListEx(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                  uint16_t* values, uint16_t* third);
  virtual int ReadSensorMultiRegsEx(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                    uint16_t* values, uint16_t* third);  // 1
  // `first` and `last` mark the first and the last piece of a list (WriteSensorRegBlockList).
  virtual int WriteSensorRegBlock(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                  const uint16_t* b, const uint16_t* c, const uint16_t* d, unsigned kind, int first,
                                  int last);  // 1
  virtual int WriteSensorRegBlockList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                      const uint16_t* b, const uint16_t* c, const uint16_t* d, unsigned kind);
  virtual int WriteSensorRegMask(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                 const uint16_t* b, const uint16_t* c, const uint16_t* d);  // 1
  virtual int WriteSensorRegMaskList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                     const uint16_t* b, const uint16_t* c, const uint16_t* d);
  virtual int WriteSensorRecordList(const void* records, uint16_t count);
  virtual int WriteSensorRecords(const void* records, uint16_t count);  // 1
  virtual int SensorCommand(void* block);                              // 1
  virtual int SensorHook(void* block);                                 // 1
  virtual int RunSensorScript(const uint8_t* readFlags, const uint8_t* modes, const uint8_t* slaves,
                              const uint32_t* regs, uint32_t* values, const uint16_t* delaysUs, uint16_t count);
  virtual int SensorTransfer(uint8_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t e, uint32_t f, uint32_t g,
                             uint32_t h, void* data);  // 1
  virtual int SetSensorTransferConfig(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);  // 1
  virtual int WriteSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, const uint8_t* data,
                             uint16_t length);  // 1
  virtual int ReadSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, uint8_t* data,
                            uint16_t length);  // 1
  // The port tunnel (direct type 66): the block's flag bits, lengths and buffers.
  virtual int SensorGvcpIoRw(int bit0, int bit1, int bit2, uint32_t writeLength, uint32_t readLength,
                             const uint8_t* writeData, uint8_t* readData);  // 1
  // ---- debug commands (dev_base_dbg.cpp) ----
  virtual int DebugCommand(char* command, int* length, char* reply, int* replySize);

  // ---- apply operations, run by Ctrl in this order ----
  virtual int RestoreSensorSettings(unsigned flags);  // dev_base_sensor.cpp
  virtual int ApplyToPmu(unsigned flags);             // dev_base_power.cpp
  virtual int RestoreOsLc(unsigned flags);            // dev_base_oslc.cpp
  virtual int RestoreMipi(unsigned flags);            // 8; qbase_mipi.cpp
  virtual int ApplySensorBus(unsigned flags);         // 8; qbase_sensor.cpp
  virtual int RestoreVideo(unsigned flags);           // dev_base_stream.cpp
  virtual int ApplyToSoftPin(unsigned flags);         // 8; qbase_gpio.cpp
  virtual int ApplySpiConfig(unsigned flags);         // 8; qbase_sensor.cpp
  virtual int ApplyIspSettings(unsigned flags);       // dev_base_isp.cpp
  virtual int ApplyReserved(unsigned flags);          // 8 (first reserved hook of Ctrl)
  virtual int ApplyBoardSettings(unsigned flags);     // 8; qbase_device.cpp
  virtual int ApplyReserved2(unsigned flags);         // 8 (second reserved hook of Ctrl)
  virtual int ApplyReserved3(unsigned flags);         // 8 (not run by Ctrl)

  // ---- identity memory (qbase_eeprom.cpp) ----
  virtual int WriteEepromWord(uint16_t address, uint16_t value);  // -2
  virtual int ReadEepromWord(uint16_t address, uint16_t* value);  // -2
  virtual int SetEepromWriteProtect(int writable);                // -2
  virtual int ReadAdapterId(int* out, int size);                  // -2
  virtual int ReadAdapterId2(int* out, int size);                 // -2

  // ---- configuration file (dev_base_config.cpp) ----
  virtual int LoadConfigIni(const char* path);
  virtual int OnConfigIni(void* param);  // 1

  // ---- stream (dev_base_stream.cpp) ----
  virtual int GetStreamFrame(int* out);
  virtual void StreamProc();
  // conversion and target are ImageDescriptor (frame_convert.h), windows ConvertWindow.
  virtual int ConvertImage(const void* conversion, void* target, const void* windows, int windowCount);
  virtual int SetGrabTimeout(int ms);
  virtual int SetTargetFormat(int format);  // dev_base_device.cpp
  virtual int OnTargetFormat(int format);   // 1

  // ---- settings, sensor lists, geometry ----
  virtual int ResetSettings(int option);  // dev_base_device.cpp
  virtual int InitSensor(uint8_t slave, const uint16_t* list, uint16_t count, uint8_t mode);   // dev_base_sensor.cpp
  virtual int InitSensor2(uint8_t slave, const uint32_t* list, uint16_t count, uint8_t mode);  // dev_base_sensor.cpp
  virtual int SensorIsMe(const void* record, uint8_t selector, int ignored);                   // dev_base_sensor.cpp
  virtual int SensorIsMe2(const void* record, uint8_t selector, int ignored);                  // dev_base_sensor.cpp
  virtual int LineBytesToPixels(uint16_t bytes, uint8_t format);
  virtual int GetFrameSize(uint32_t* out);
  virtual int SetMipiRvPgInfo(const void* request);  // dev_base_stream.cpp (packet groups)
  virtual int SetRoi(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank, uint16_t vblank,
                     uint16_t hcount, uint16_t vcount, int enable);
  virtual int SetRoiEx(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank, uint16_t vblank,
                       uint16_t hcount, uint16_t vcount, int enable);
  virtual int InitIsp(uint16_t width, uint16_t height, uint8_t format, uint8_t channel);
  virtual int SetRoiAligned(uint16_t x0, uint16_t y0, uint16_t width, uint16_t height, uint16_t hblank,
                            uint16_t vblank, uint16_t hcount, uint16_t vcount, uint8_t format, int enable);
  virtual int InitDevice(void* window, uint16_t width, uint16_t height, uint8_t port, uint8_t format, int channel,
                         int option);
  virtual int SetSpiConfig(int ignored, const void* config);  // qbase_sensor.cpp
  virtual int GetFrameBufferConfig(BufferConfig* out);
  virtual int SetFrameBufferConfig(const BufferConfig* config);
  virtual int ReservedQuery(void* out);   // -2
  virtual int ReservedQuery2(void* out);  // -2
  virtual int ReadUserArea(char* out, int size);   // -2; qbase_eeprom.cpp
  virtual int ReadUserArea2(char* out, int size);  // -2; qbase_eeprom.cpp
  virtual int GetSerialNumber(char* out, int size, int* written);  // -2; qbase_eeprom.cpp
  virtual int GetHardwareVersion(void* out);                        // base: the stored quadruple
  virtual int GetHardwareInfo(char* out, int size, int* written);  // -2; qbase_eeprom.cpp

  // ---- ISP settings accessors (dev_base_isp.cpp) ----
  virtual int GetGamma(int* out);
  virtual int SetGamma(int value);
  virtual int GetContrast(int* out);
  virtual int SetContrast(int value);
  virtual int GetSaturation(int* out);
  virtual int SetSaturation(int value);
  virtual int SetSharpness(int value);
  virtual int GetSharpness(int* out);
  virtual int SetNoiseReduction(int value);
  virtual int GetNoiseReduction(int* out);
  virtual int SetDeadPixelsClean(int value);
  virtual int GetDeadPixelsClean(int* out);
  virtual int SetHotCpth(int value);
  virtual int GetHotCpth(int* out);
  virtual int SetDeadCpth(int value);
  virtual int GetDeadCpth(int* out);
  virtual int SetRaw2RgbAlgorithm(int value);
  virtual int GetRaw2RgbAlgorithm(char* out);
  virtual int GetDigitalGain(float* r, float* g, float* b);
  virtual int SetDigitalGain(float r, float g, float b);
  virtual int SetAWB(int value);
  virtual int GetAWB(int* out);
  virtual int SetColorMatrix(const float* matrix);
  virtual int GetColorMatrix(float* matrix);
  virtual int SetMonoMode(int value);
  virtual int SetMatrixEnable(int value);
  virtual int SetMirror(int value);
  virtual int SetFlip(int value);
  virtual int SetCrossOn(int value);

  // ---- image pipeline (dev_base_image.cpp) ----
  virtual void ApplyColorMatrix(uint8_t* rgb24, int width, int height);
  virtual int ApplyRgbTail(uint8_t* rgb24, int width, int height, uint8_t options);
  virtual int ProcessRawIsp(const uint8_t* source, uint8_t* rgb24, int width, int height,
                            const ZqImageOptions* options);
  virtual int ProcessRaw8Isp(const uint8_t* source, uint8_t* rgb24, int width, int height,
                             const ZqImageOptions* options);
  virtual int RawToRaw8(const uint8_t* source, uint8_t* destination, int width, int height, int format);
  virtual int RawToRaw16(const uint8_t* source, uint16_t* destination, int width, int height, int format);
  // Mirrors, flips (rows are stored bottom-up for drawing) and marks the image in place,
  // then hands it to the display sink.
  virtual int DisplayRgb24(uint8_t* rgb24, const ZqImageOptions* options);
  virtual int ConvertToRgb24(const uint8_t* source, uint8_t* rgb24, int width, int height, int format,
                             uint8_t options);
  virtual int ProcessAndDisplay(const uint8_t* source, const ZqImageOptions* options);
  virtual int ProcessRawAndDisplay(const uint8_t* source, const ZqImageOptions* options);
  virtual int SetBayerOrder(uint8_t order);
  virtual int SetYuvOrder(uint8_t order);
  virtual int SetYuvCoefficient(int lumaOffset, const float* five);
  // `window` is the ZqDisplaySink to draw into (include/zq_display_sink.h), or null to
  // keep the one registered before.
  virtual int InitDisplay(void* window, uint16_t width, uint16_t value, uint8_t format, int unused1, int unused2);
  // Threads of the software pipeline (0: the processors the process may run on).
  void SetImageThreads(int threads);
  virtual int PixelsToBytes(int count, uint8_t format);
  virtual int BytesToPixels(int count, uint8_t format);

  // ---- small services ----
  virtual int64_t GetTimeUs();                                                           // dev_base_device.cpp
  virtual int FullcapMipiRaw(const uint8_t* data, uint32_t size, void* frame);           // dev_base_stream.cpp
  virtual int FullcapMipiRawFrameStradding(const uint8_t* data, uint32_t size, void* frame);  // dev_base_stream.cpp
  virtual int PowerIndexToChannel(const int* src, int* dst, int count);                 // dev_base_power.cpp
  // ---- shared debug file (dev_base_dbg.cpp) ----
  virtual int InitDbgInst(unsigned mappingSize, const char* name);
  virtual int UninitDbgInst();
  // The shared debug file's layout and its check before each use (lock held).
  int LayOutDbgFile(unsigned mappingSize);
  bool DbgFileUsable();
  virtual int FormatDbgInstText(const uint32_t* values, const char* textTemplate, char* out, int limit, int* length);
  virtual int CreateDbgInstTextFormat(int part, char* out, int* length);
  virtual int UpdateDbgInst(unsigned flags);
  virtual int RecordDbgInstCounters(unsigned flags);
  // The shared debug file, for diagnostics and tests (null before the constructor ends).
  DbgInstState* DbgInst() const { return m_pDbg.get(); }
  const char* Identity() const { return m_szIdentity; }
  // Frames the device skipped for a CRC error or a repeated frame id (GrabFrameLow).
  void CountFrameCrcError() { ++m_uFrameCrcErrors; }
  void CountFrameIdError() { ++m_uFrameIdErrors; }
  // ---- link forwarders, reached only by DebugCommand (qbase_video.cpp) ----
  virtual int LinkForward1(uint32_t a, uint32_t b);  // -2
  virtual int LinkForward2(uint32_t a, uint32_t b);  // -2
  virtual int LinkForward3(uint32_t a, uint32_t b);  // -2
  virtual int LinkForward4(uint32_t a, uint32_t b);  // -2

  // ---- non-virtual services of the areas ----
  int ReadVersion(int index, VersionQuad* out);       // dev_base_device.cpp (board sources: qbase_device.cpp)
  int CompatStatus() const { return m_iCompatStatus; }
  int DebugReport(const void* block204);             // dev_base_dbg.cpp
  int FindAfDevice();                                // dev_base_af.cpp
  int SelectAfDevice(uint8_t slave, uint8_t type);   // dev_base_af.cpp
  int WriteAfPosition(uint8_t mode, uint16_t position);  // dev_base_af.cpp
  int PowerReadBack(int code, unsigned kind, void* block);  // dev_base_power.cpp
  int PowerExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen);  // dev_base_power.cpp
  int ReadOsLc(int code, unsigned kind, void* block, unsigned size);  // dev_base_oslc.cpp
  int ResisCalibration(const void* in);               // dev_base_oslc.cpp
  int ResisCalibrationCommit();                       // dev_base_oslc.cpp
  int Lc_config();                                    // dev_base_oslc.cpp
  int Lc_Read();                                      // dev_base_oslc.cpp
  int ReadOsResult();                                 // dev_base_oslc.cpp
  int PmuLcTrigger();                                 // dev_base_power.cpp
  // Stream counters (published, dropped, delivered) and the publication rate, for
  // ReadFromDevice code 100 (dev_base_stream.cpp).
  void GetStreamStatistics(uint32_t counters[3], float* rate);
  // The stream stage's statistics with every frame the host dropped counted in
  // `dropped`: the stage's own and those the link's ring overwrote untaken, so that the
  // frames the board sent are the frames delivered plus those dropped (plus any still on
  // their way).
  StreamStatistics HostStreamStatistics();
  // Frames the link's ring overwrote before anyone took them (this video run).
  virtual uint64_t LinkFramesDropped() { return 0; }
  int PmuResisTrigger();                              // dev_base_power.cpp
  int RgbToYuv422(const uint8_t* rgb, uint8_t* yuv, int width, int height);  // dev_base_image.cpp
  int RgbToYuv444(const uint8_t* rgb, uint8_t* yuv, int width, int height);  // dev_base_image.cpp
  void BuildDisplayLut();                             // dev_base_isp.cpp
  // The live ISP settings as one consistent copy (dev_base_isp.cpp).
  void SnapshotIsp(IspSnapshot* out) const;
  // The pipeline clears the white-balance request after its estimate.
  void ClearAwbRequest();
  // Defaults of the stored records of other areas, restored by ResetSettings.
  void ResetOsLcRecords();   // dev_base_oslc.cpp
  void ResetPowerRecords();  // dev_base_power.cpp
  bool IsOpen() const { return m_bOpen != 0; }
  CZqU3Device* LinkObject() const { return m_pLink; }
  CPOWER_NEW* PowerUnit() const { return m_pPower; }
  OS_LC_A35* OsLcUnit() const { return m_pOsLc; }
  const char* DeviceName() const { return m_pszDeviceName; }
  // The stream stage (for diagnostics and tests).
  StreamStage& Stream() { return m_Stream; }

  // Counters, for the debug file and tests.
  int OpenCount() const { return m_nOpenCount; }
  int CloseCount() const { return m_nCloseCount; }
  uint32_t FailureCount(DirectOp op) const { return m_uDirectFail[op]; }
  bool FactoryMode() const { return m_bFactoryMode != 0; }

 protected:
  // Sensor lists and probes (dev_base_sensor.cpp).
  template <typename Item>
  int RunSensorList(uint8_t slave, const Item* list, uint16_t count, uint8_t mode);
  int RunProbe(const char* name, const void* record, uint8_t selector, bool wide);
  // Focus-driver transfers (dev_base_af.cpp): `reg` -1 is a raw transfer without a
  // register byte; a failing read leaves `out` as it was.
  int AfSend(uint8_t slave, int reg, std::initializer_list<uint8_t> bytes);
  int AfReceive(uint8_t slave, int reg, uint8_t* out, uint16_t length);
  // Runs the marked apply operations in their order; the last answer wins (8 counts as 1).
  int RunApply(const ApplyMask& mask);
  // A failing direct sensor operation: counter and debug-file record.
  int DirectResult(int ret, DirectOp op);
  // Ctrl's steps: the direct sensor types, then the code tables (dev_base_ctrl.cpp).
  int CtrlDirect(int read, int type, unsigned kind, void* param, unsigned size);
  int StoreCode(int read, int type, unsigned kind, void* param, unsigned size, ApplyMask* mask, int* result);
  // Texts of codes 0, 2, 5 and 390: out to the caller's block, in from it.
  int CopyTextOut(const StoredText& t, void* param, unsigned limit, const char* boundText);
  int StoreText(StoredText* t, const void* param, unsigned limit, const char* boundText);
  // Code 8: copies the caller's list into the stored list of its width.
  int StoreSensorList(unsigned kind, uint8_t slave, const void* list, uint16_t count, uint8_t mode);
  // Code 122: the MIPI control block.
  int StoreMipiControlBlock(const void* block);
  // Code 327: the BUFFER record and the averaging buffer (dev_base_device.cpp).
  int StoreBufferRecord(const void* block);
  // Codes 816-832: the stored ISP settings (dev_base_isp.cpp).
  void StoreIspCode(int code, const void* block);
  // ReadFromDevice codes 816-828: the ISP getters into the caller's block (dev_base_isp.cpp).
  int ReadIspCode(int code, void* block);
  // Image-pipeline codes 784-848 with their blocks (dev_base_image.cpp).
  int ImageCode(int code, void* block);
  // ProcessRawIsp and ProcessRaw8Isp: the pipeline of one variant (IspVariant), or the
  // plain conversion and the colour tail without the vector engine (dev_base_image.cpp).
  int RunIsp(int variant, const uint8_t* source, uint8_t* rgb24, int width, int height,
             const ZqImageOptions* options);
  // The software pipeline of one variant (IspVariant) into rgb24, with the buffer checks;
  // the caller holds m_csImage (dev_base_image.cpp).
  int RunPipeline(int variant, const uint8_t* source, uint8_t* rgb24, int width, int height);
  // Stores a white-balance estimate and clears the request (dev_base_image.cpp).
  void StoreAwbGains(const float gains[3]);
  // Power bring-up of Open and power-down of Close.
  void PowerBringUp();

  // ---- identity ----
  char* m_pszDeviceName = nullptr;
  int m_iBoardId = 5009;    // identification words (read codes 97 and 96)
  int m_iKitNumber = 1680;
  int m_BaseVersion[3] = {};
  VersionQuad m_HwVersion{};
  int m_bOpen = 0;
  uint8_t m_bFactoryMode = 0;
  int m_nOpenCount = 0;
  int m_nCloseCount = 0;

  // ---- owned objects ----
  CZqU3Device* m_pLink = nullptr;
  OS_LC_A35* m_pOsLc = nullptr;
  CPOWER_NEW* m_pPower = nullptr;
  ZqPll* m_pPll = nullptr;  // never created on this device
  ImgpSSE* m_pImgp = nullptr;
  ImgpSSE* m_pImgp2 = nullptr;  // never filled
  void* m_pIspIf[4] = {};       // optional ISP and display interfaces, never set
  CZQFrameBuffer* m_pStreamBuffer = nullptr;
  uint8_t* m_pMipiPgTable = nullptr;  // kMipiGroups x kMipiGroupBytes
  uint32_t m_uMipiPgCount = 0;        // groups in use in m_pMipiPgTable
  StoredSensorList m_SensorList16;
  StoredSensorList m_SensorList32;

  // ---- locks and events ----
  std::recursive_mutex m_csStream;
  std::recursive_mutex m_csMipi;
  platform::Event m_evStream[3] = {platform::Event(false, false), platform::Event(false, false),
                                   platform::Event(false, false)};

  // ---- batch limits ----
  uint16_t m_uWriteBatch = 15;
  uint16_t m_uReadBatch = 1;
  uint16_t m_uThirdBatch = 1;

  // ---- power-unit description ----
  int m_iPmuType = 3;
  int m_iPmuChannels = 7;
  uint16_t m_uPowerCountLimit = 9;
  int m_bAuxSupported = 0;
  int m_bNaSupported = 0;
  uint32_t m_uChannelCaps = 0;
  int m_bPmuFlags[6] = {};
  int m_bResisAvailable = 0;
  uint32_t m_uAdcCaps[3] = {};

  // ---- stored settings of Ctrl writes ----
  // identity and texts (codes 0, 2, 5, 390)
  StoredText m_Serial{};
  StoredText m_HwInfo{};
  StoredText m_UserName{};
  StoredText m_UserName2{};
  // display set-up (code 7)
  void* m_hWnd = nullptr;
  uint16_t m_uDispWidth = 0;
  uint16_t m_uDispHeight = 0;
  uint8_t m_DispFormat[4] = {};
  // identity probes (code 9)
  const void* m_pProbe[2] = {};
  uint32_t m_uProbeMode[2] = {};
  // video (codes 10-22, 121, 128, 320-334)
  uint32_t m_uFrameSizeMin = 0;
  uint8_t m_bTestWindowOut = 0;
  uint32_t m_uTestWindowValue = 0;
  uint16_t m_uTestWindowWidth = 0;
  uint32_t m_uTestWindowMode = 0;      // code 18
  uint32_t m_TestWindowRoi[4] = {};    // code 19
  double m_dRestartOffset = 0;         // code 21
  uint32_t m_uRestartLimit = 0;
  uint32_t m_uRestartSkip = 0;         // code 22
  uint32_t m_uRestartSkipLimit = 0;
  uint8_t m_Video320Port = 0;          // code 320
  uint32_t m_Video320[3] = {};
  uint32_t m_Video321[13] = {};        // code 321 (RoiBlock)
  uint32_t m_Video322[2] = {};
  uint32_t m_Video332[4] = {};
  uint32_t m_Video333[8] = {};
  uint32_t m_uVideo334 = 0;
  int m_iGrabTimeout = 4000;           // code 329, [GRAB] "TimeOut"
  // The grab time-out in force: a stored 0 or negative value (or a few milliseconds)
  // would make the stream thread spin on the link, so it is held to kMinGrabTimeoutMs.
  static constexpr uint32_t kMinGrabTimeoutMs = 100;
  uint32_t GrabTimeoutMs() const {
    const int ms = m_iGrabTimeout;
    return ms < static_cast<int>(kMinGrabTimeoutMs) ? kMinGrabTimeoutMs : static_cast<uint32_t>(ms);
  }
  uint32_t m_uFrameLineBytes = 0;      // code 325
  uint32_t m_uFrameLines = 0;
  // sensor bus and SPI (codes 27, 33-40, 45-47, 64, 98, 1296, 1297, 8704-8715)
  uint32_t m_Bus27[3] = {};
  SensorBusRecord m_SensorBus{};
  uint32_t m_uBoardRegValue = 0;       // code 45
  uint32_t m_uBusValue46 = 0;
  uint32_t m_Bus47[5] = {};
  const uint8_t* m_pBus47Data = nullptr;  // code 47: the data of its block (the fifth field)
  // SPI configuration kept by SetSpiConfig (clock in MHz, mode, flags, option).
  double m_dSpiClockMHz = 0;
  uint8_t m_bySpiMode = 0;
  uint8_t m_bySpiFlags = 0;
  uint16_t m_uSpiOption = 0;
  uint32_t m_uPullup98 = 0;
  uint32_t m_Bus1296[15] = {};
  uint32_t m_uBus1297 = 0;
  uint32_t m_Bus8704[8] = {};
  uint32_t m_Bus8711[3] = {};
  uint32_t m_Bus8712[6] = {};
  uint32_t m_Bus8714[5] = {};
  uint32_t m_TransferConfig[5] = {};   // type 8715
  // soft pins and GPIO (codes 48-62, 272-286)
  uint32_t m_SoftPin48Value = 0;
  uint8_t m_SoftPin48Byte = 0;
  uint32_t m_SoftPin48Size = 0;
  uint32_t m_uClockOutEnable = 0;      // code 49
  uint16_t m_uClockOutFreq = 0;
  uint8_t m_SoftPinFunc[26] = {};      // code 50
  uint32_t m_uSoftPinEnable = 1;       // code 52
  uint32_t m_uSoftPinPullup = 0;       // code 51
  uint32_t m_uSoftPinInput = 0;        // code 53 (read from the FPGA)
  uint32_t m_Pwm[5][19] = {};          // codes 56-60
  uint8_t m_bSoftPin61 = 0;
  uint8_t m_bSoftPin62 = 0;
  uint32_t m_SoftPin272[2] = {};
  uint32_t m_SoftPin273[3] = {};
  uint32_t m_SoftPin274Size = 0;
  uint32_t m_SoftPin274Count = 0;
  uint32_t m_SoftPin274[2][32] = {};
  uint32_t m_SoftPin275[3] = {};
  uint32_t m_SoftPin276Size = 0;
  uint32_t m_SoftPin276Count = 0;
  uint32_t m_SoftPin276[2][64] = {};
  const void* m_pSoftPin284 = nullptr;
  uint32_t m_uSoftPin284Size = 0;
  uint32_t m_uSoftPin286 = 0;
  // board settings (codes 74, 99, 106, 107, 144, 147, 149, 154, 155, 277, 400, 1024)
  uint32_t m_Board74[3] = {};
  uint32_t m_Record99[38] = {};
  uint32_t m_uBoard106 = 0;
  uint32_t m_uBoard107 = 0;
  uint32_t m_uBoard144 = 0;
  uint32_t m_uSensorListOption = 0;    // code 147 (also the value of 149)
  uint32_t m_uBoard149 = 0;
  uint32_t m_Board154[2] = {};
  uint8_t m_Board154Byte = 0;
  uint32_t m_Board155[5] = {};
  uint32_t m_Compat277[4] = {};
  uint32_t m_RegPair[3] = {};          // code 400
  uint32_t m_Board1024[10] = {};
  // MIPI (codes 112-127)
  uint32_t m_uMipiCtrl = 0xC3;
  uint32_t m_MipiSettings[70] = {};    // code 115 record
  uint8_t m_MipiCtrlBlock[88] = {};    // code 122
  uint32_t m_Mipi113 = 0;
  uint32_t m_Mipi114[2] = {};
  uint32_t m_Mipi123[65] = {};
  uint32_t m_Mipi127[6] = {};
  uint32_t m_uBoardValue116 = 0;       // codes 116-118: board values the board reader refreshes
  uint32_t m_uBoardValue117 = 0;
  uint32_t m_uBoardValue118 = 0;
  uint8_t m_MipiPgDesc[80] = {};       // code 126 descriptor
  bool m_bMipiGroups = false;          // packet groups set
  // power (codes 82-94, 336-368, 12288)
  uint32_t m_PowerRecords[9][22] = {}; // codes 82-85, 87-91
  uint32_t m_Power94[40] = {};
  uint32_t m_Power336[5][22] = {};     // codes 336, 348, 349, 350, 368
  uint32_t m_Power338[19] = {};
  uint32_t m_uCapCount = 0;            // code 339
  uint8_t m_CapList[10][76] = {};
  bool m_bCapList = false;
  uint32_t m_Power12288[9] = {};
  uint32_t m_uPowerSubCode = 0;        // sub-code of the last read of code 341
  // open/short (codes 256-264)
  uint32_t m_OsConfig[14] = {};
  uint32_t m_OsLimits[274] = {};
  uint32_t m_LcConfig[41] = {};
  void* m_pOsBlock260 = nullptr;
  uint32_t m_uOs260Kind = 0;
  uint32_t m_ResisConfig[15] = {};
  // open/short, leakage and resistance readings (dev_base_oslc.cpp)
  int32_t m_OsVoltH[135] = {};
  int32_t m_OsVoltL[135] = {};
  uint8_t m_OsVerdicts[136] = {};
  int32_t m_OsReadCount = 0;
  int32_t m_OsWantH = 0;
  int32_t m_OsWantL = 0;
  int32_t m_LcCurrentH[135] = {};
  int32_t m_LcCurrentL[135] = {};
  int32_t m_LcReadCount = 45;
  uint8_t m_ResisResult[136] = {};
  bool m_bOsLcDefaults = false;
  // focus motor (codes 353, 354)
  uint8_t m_AfSlave = 0;
  uint8_t m_AfType = 0;
  uint16_t m_uAfPosition = 0;
  uint8_t m_uAfMode = 0;
  // reserved hooks (codes 160, 290-297)
  uint8_t m_Reserved160[256] = {};
  uint32_t m_uReserved160Size = 0;
  uint32_t m_uReserved290 = 0;
  uint32_t m_Reserved292[2][31] = {};
  uint8_t m_Reserved295[256] = {};
  uint32_t m_uReserved295Size = 0;
  uint32_t m_uReserved297 = 0;
  // image pipeline (codes 768, 769, 772)
  uint32_t m_Image768[3] = {};
  uint32_t m_Image769[4] = {};
  uint32_t m_RoiWords[7] = {};         // codes 304, 305
  uint32_t m_uConvertOption = 0;

  // ---- failure counters of the direct sensor operations ----
  uint32_t m_uDirectFail[kDirectOpCount] = {};

  // ---- configuration file ----
  int m_iCompatStatus = 1;
  DeviceConfigValues m_Config;
  // [ISP] Rearrange2x2 of the device configuration file; read by the stream thread.
  std::atomic<bool> m_bRearrange2x2{false};

  // ---- frame buffer and geometry ----
  BufferConfig m_Buffer{};
  uint32_t* m_pPixelSum = nullptr;     // averaging buffer (FrameAvg > 1)
  size_t m_uPixelSumBytes = 0;
  uint16_t m_uImgWidth = 0;
  uint16_t m_uImgHeight = 0;
  uint8_t m_byImgFormat = 0;
  uint8_t m_byTargetFormat = 0;
  uint16_t m_uIspWidth = 0;
  uint16_t m_uIspHeight = 0;
  uint32_t m_bRoiActive = 0;
  uint32_t m_uFrameSize = 0;
  uint8_t m_byChannel = 0;
  // display work buffers of InitIsp (16-byte aligned, 4096 bytes of slack)
  uint8_t* m_pDisplayBuf = nullptr;    // RGB24
  uint8_t* m_pRgb32Buf = nullptr;
  uint8_t* m_pRawBuf[2] = {};
  size_t m_uIspBufferPixels = 0;       // pixels the work buffers were allocated for
  // Held by every image operation and by InitIsp: the work buffers, the engine's
  // orders and method, and the display sink belong to one operation at a time.
  std::recursive_mutex m_csImage;
  FramePipeline* m_pPipeline = nullptr;  // created by the first pipeline call
  ZqDisplaySink* m_pDisplaySink = nullptr;
  uint16_t m_uLineBytes = 0;
  uint16_t m_uDisplayArg = 0;
  uint8_t m_byBayerOrder = 0;  // 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR, 4 mono
  uint8_t m_byYuvOrder = 0;
  // test windows (base operations)
  uint32_t m_uTestWindowCount = 0;
  uint32_t m_TestWindows[256][4] = {};
  int m_bTestWindowRejected = 0;
  int m_bTestWindowOn = 0;

  // ---- ISP settings (written under m_csIsp; readers on other threads use SnapshotIsp) ----
  mutable std::mutex m_csIsp;
  int m_nGamma = 100;
  int m_nContrast = 100;
  int m_nSaturation = 128;
  int m_nSharpness = 0;
  int m_nNoiseReduction = 1;
  int m_bDeadPixelClean = 0;
  uint8_t m_byHotCpth = 10;
  uint8_t m_byDeadCpth = 10;
  uint8_t m_byRaw2RgbAlgorithm = 0;
  float m_fGainR = 1.0f;
  float m_fGainG = 1.0f;
  float m_fGainB = 1.0f;
  int m_bAwbOnce = 0;
  float m_fColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int m_bMatrixEnable = 1;
  int m_bMonoMode = 0;
  int m_bMirror = 0;
  int m_bFlip = 0;
  int m_bCrossOn = 0;
  uint8_t m_byDisplayLut[256] = {};
  IspValues m_StoredIsp{};

  // ---- clock ----
  int64_t m_llFrequency = 0;

  // ---- shared debug file (dev_base_dbg.cpp) ----
  char m_szIdentity[32] = {};  // identity text of the event names and the ".sn:" line
  std::unique_ptr<DbgInstState> m_pDbg;
  std::atomic<uint32_t> m_uFrameCrcErrors{0};
  std::atomic<uint32_t> m_uFrameIdErrors{0};
  std::atomic<uint32_t> m_uOrgFrameCnt{0};  // board frame count of the console's "frame"
  uint64_t m_uDbgGrabStartUs = 0;           // the last video run, for the counters
  uint64_t m_uDbgGrabEndUs = 0;
  // The debug-instance thread and its one command step.
  void DbgInstProc();
  void DbgInstStep();
  // Renders template part `part` over the values area, appended to `out` (lock held).
  void RenderDbgPart(int part, std::string* out);
  // The stream statistics that the values area and the console's "frame" show.
  void DbgStreamStats(DbgStreamValues* out);

  // ---- stream stage and MIPI packet groups (dev_base_stream.cpp) ----
  StreamStage m_Stream;
  // How long OpenVideo waits for the stream thread's start (a caller with a deadline
  // lowers it for the time of its call).
  uint32_t m_uStreamStartWaitMs = StreamStage::kStartWaitMs;
  MipiPacketGroupTable m_MipiPg;      // under m_csMipi
  uint32_t m_uPgMinVideoSize = 0;      // smallest "StreamBuffer" frame with packet groups
  uint32_t m_uStreamOption = 0x87;     // bit 0x2: outdated-frame filter
  // Error-frame filter (control code 124; read by the stream thread).
  std::atomic<bool> m_bErrFrameCrcCheck{true};   // CRC errors skip a frame
  std::atomic<bool> m_bErrFrameSizeCheck{true};  // unexpected sizes skip a frame
  // The MIPI control word and Bayer order the stream thread works with, taken at OpenVideo.
  std::atomic<uint32_t> m_uVideoMipiCtrl{0};
  std::atomic<uint8_t> m_byVideoOrder{0};
  // Pushes the stream settings (BUFFER, GRAB, filter, window mode) to the stage.
  void UpdateStreamSettings();
  // Clears the packet-group collection (position and per-group counters); 1.
  int GrabMultVcResetBuff();
  // Converts a record's data to the target format in place (the stage's conversion).
  int ConvertRecord(FrameRecord* record);
  // The window list and packet groups of the frame being converted (stream thread).
  std::vector<ConvertWindow> m_ConvWindows;
  std::vector<MipiPacketGroup> m_ConvGroups;
  // Bytes the converted record needs in a "StreamBuffer" buffer.
  uint64_t NeededStreamBytes(const FrameRecord& record);
};

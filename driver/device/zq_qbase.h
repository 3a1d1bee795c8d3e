// CZqQBase: the device object of the USB 3 boards, the only class CreateDeviceObj
// makes. It owns the link, the power unit and the open/short unit, overrides the
// board-specific operations of ZqDevBase and adds its own. The board variants are
// told apart by name: "OZ877" (board id 5009, kit 1680) and "OZ577" (5010, 1681).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "driver/device/zq_dev_base.h"
#include "driver/link/enum_device.h"

// Frame information of GrabFrame and GrabFrameEx (layouts owned by the video path).
struct FrameInfo;
struct FrameInfoEx;

class CZqQBase : public ZqDevBase {
 public:
  explicit CZqQBase(const char* name);
  ~CZqQBase() override;

  // ---- lifecycle (zq_qbase.cpp) ----
  int Open() override;
  int Close() override;
  int ExtCtrl(unsigned code, unsigned param, void* out, int* outLen, void* in, int* inLen) override;  // qbase_ctrl.cpp
  int ReadFromDevice(int type, unsigned kind, void* param, unsigned size) override;               // qbase_ctrl.cpp

  // ---- video path (qbase_video.cpp) ----
  // Every wait of OpenVideo (board commands, the reopen's thread ends, the threads'
  // starts) shares one limit; when it runs out OpenVideo answers ZQ_ERROR_TIME_OUT and
  // logs the step, which OpenVideoTimedOut() names until the next OpenVideo.
  int OpenVideo(unsigned size) override;
  static constexpr uint32_t kOpenVideoLimitMs = 10000;
  void SetOpenVideoLimitMs(uint32_t ms) { m_uOpenVideoLimitMs = ms; }
  const char* OpenVideoTimedOut() const { return m_pOpenVideoTimedOut; }
  int CloseVideo() override;
  int GetDeviceTime(double* out) override;
  int GrabFrameLow(FrameRecord* out) override;
  int GrabHold() override;
  int GrabRestart(double offset, int limit) override;
  int GrabRestartWithSkip(int skip, int limit) override;
  int ReleaseFrameLow(FrameRecord* frame) override;
  int EnableTestWindow(int on) override;
  int SetTestWindowRoi(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count) override;
  int RestoreVideo(unsigned flags) override;
  int SetFrameBufferConfig(const BufferConfig* config) override;
  int LinkForward1(uint32_t a, uint32_t b) override;
  int LinkForward2(uint32_t a, uint32_t b) override;
  int LinkForward3(uint32_t a, uint32_t b) override;
  int LinkForward4(uint32_t a, uint32_t b) override;

  // ---- sensor bus (qbase_sensor.cpp) ----
  int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode) override;
  int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int noStop) override;
  // The absent-slave rule of every sensor read: a read that was answered only once the
  // acknowledges were ignored (the bus then idles high: 0xFF bytes) is good only when the
  // slave acknowledges its own address; otherwise the probe's failure is the answer.
  int SlaveAnsweredRetry(uint8_t slave);
  int WriteSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                           const uint16_t* values) override;
  int ReadSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                          uint16_t* values) override;
  int WriteSensorMultiRegsWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                    const uint16_t* values, const uint16_t* delays) override;
  int WriteSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, const uint8_t* data,
                     uint16_t length) override;
  int ReadSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, uint8_t* data, uint16_t length,
                    int noStop) override;
  int ReadSensorI2cMultRegAndData(uint8_t slave, uint32_t reg, uint16_t addressBytes, uint8_t* data,
                                  uint16_t length, int flag) override;
  int ReadSensorMultiRegsEx(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs, uint16_t* values,
                            uint16_t* third) override;
  int WriteSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, const uint8_t* data,
                     uint16_t length) override;
  int ReadSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, uint8_t* data,
                    uint16_t length) override;
  int SensorGvcpIoRw(int bit0, int bit1, int bit2, uint32_t writeLength, uint32_t readLength, const uint8_t* writeData,
                     uint8_t* readData) override;
  int ApplySensorBus(unsigned flags) override;
  int ApplySpiConfig(unsigned flags) override;
  int SetSpiConfig(int ignored, const void* config) override;

  // ---- MIPI receiver and clock chip (qbase_mipi.cpp) ----
  int RestoreMipi(unsigned flags) override;

  // ---- GPIO and soft pins (qbase_gpio.cpp) ----
  int ApplyToSoftPin(unsigned flags) override;

  // ---- board settings, versions (qbase_device.cpp) ----
  int ApplyBoardSettings(unsigned flags) override;
  int GetHardwareVersion(void* out) override;  // qbase_eeprom.cpp

  // ---- identity memory (qbase_eeprom.cpp) ----
  int WriteEepromWord(uint16_t address, uint16_t value) override;
  int ReadEepromWord(uint16_t address, uint16_t* value) override;
  int SetEepromWriteProtect(int writable) override;
  int ReadAdapterId(int* out, int size) override;
  int ReadAdapterId2(int* out, int size) override;
  int ReadUserArea(char* out, int size) override;
  int ReadUserArea2(char* out, int size) override;
  int GetSerialNumber(char* out, int size, int* written) override;
  int GetHardwareInfo(char* out, int size, int* written) override;

  // ---- operations CZqQBase adds, in their order ----
  virtual int ResetDevice();                  // zq_qbase.cpp
  virtual int Reopen(int again);              // zq_qbase.cpp
  virtual int GetFpgaStatus();                // qbase_device.cpp
  virtual int WriteSensorSpiEx(uint8_t command, uint32_t address, uint8_t addressType, const uint8_t* data,
                               uint16_t length);  // qbase_sensor.cpp
  virtual int ReadSensorSpiEx(uint8_t command, uint32_t address, uint8_t addressType, uint8_t* data,
                              uint16_t length);   // qbase_sensor.cpp
  virtual int PackAlignedLines(const uint8_t* source, uint8_t* destination, uint32_t lineBytes, uint32_t lines);  // qbase_video.cpp
  virtual int DumpStatusTexts(char* out, int size);  // dev_base_dbg.cpp
  virtual int ReservedHook(void* block);       // 1
  virtual int GrabFrame(uint8_t* buffer, int length, int* size, FrameInfo* info);      // qbase_video.cpp
  virtual int GrabFrameEx(uint8_t* buffer, int length, int* size, FrameInfoEx* info);  // qbase_video.cpp
  virtual int DebugConsole(const char* command, int* length, char* reply, int* replySize);  // dev_base_dbg.cpp
  virtual int SetSensorI2cRapid(int on);                 // qbase_sensor.cpp
  virtual int SetSensorI2cRate(unsigned kHz);            // qbase_sensor.cpp
  virtual int SetGpioPinLevel(int pin, int level);       // qbase_gpio.cpp
  virtual int SetMultiGpioPinLevel(const int* pins, const int* levels, int count);  // qbase_gpio.cpp
  virtual int GetCompatStatus();                 // the compatibility status
  virtual int GetCompatStatus2();                // the compatibility status
  virtual int ReservedHook2(void* block);        // -2
  virtual int ReservedHook3(void* block);        // -2
  virtual int ApplyImageFormat(int a, int b, int c);  // qbase_video.cpp
  virtual int ReadUserArea3(char* out, int size);     // qbase_eeprom.cpp
  virtual int WriteUserDefinedName(const char* name, int length);             // qbase_eeprom.cpp
  virtual int WriteUserDefinedName2(const char* name, int length, int flag);  // qbase_eeprom.cpp
  virtual int ReadUserDefinedName(char* out, int size, int* length);          // qbase_eeprom.cpp
  // ROM slots (qbase_rom.cpp)
  virtual int RomInfo(int type, int* info);
  virtual int RomCommand(const uint8_t* data, int length);
  virtual int RomLock(int type, int lock);
  virtual int RomErase(int type);
  virtual int RomWrite(int type, uint32_t address, const uint8_t* data, unsigned length);
  virtual int RomFinish(int type);
  virtual int RomRead(int type, uint32_t address, uint8_t* out, unsigned length);

  // ---- board services (not virtual) ----
  int WriteFpgaWord(uint16_t reg, uint16_t value);    // qbase_device.cpp
  int ReadFpgaWord(uint16_t reg, uint16_t* value);    // qbase_device.cpp
  int ReadBoardVersion(int index, VersionQuad* out);  // qbase_device.cpp
  int WriteRegisterPair(uint32_t a, uint32_t flag, uint32_t b);  // qbase_device.cpp
  int SensorMemCommand(int code, void* block);        // qbase_device.cpp (codes 26, 30, 47)
  int I2cAdptRW(int read, uint8_t slave, uint16_t reg, int registerWidth, void* data, uint16_t length);  // qbase_eeprom.cpp
  int IniPllClk();                                    // qbase_mipi.cpp
  int SetCyPllClock(uint8_t index, uint8_t enable, uint16_t value);  // qbase_mipi.cpp
  int SwPwn(int on);                                  // qbase_mipi.cpp
  // One clock-chip register (I2C bus 1, slave 0xD0), as the console's wr-pll and rd-pll use it.
  int WritePllReg(uint8_t reg, uint8_t value);  // qbase_mipi.cpp
  int ReadPllReg(uint8_t reg, uint8_t* value);   // qbase_mipi.cpp
  // Logs a failed clock-chip write, or a register that reads back otherwise.
  void ChkWrRegLog(int status, uint8_t reg, uint8_t written);  // qbase_mipi.cpp
  // PLL2 value last requested per soft-pin clock (index = board interface number).
  static constexpr int kPllClockSlots = 8;
  uint16_t Pll2Value(int index) const { return index >= 0 && index < kPllClockSlots ? m_uPll2Value[index] : 0; }
  int SetSoftPinConfig(const uint8_t functions[26]);  // qbase_gpio.cpp
  // Multiplexer value of a soft-pin function code (0 for codes without one).
  static uint16_t SoftPinMux(uint8_t function);
  int SetI2cAckWait(unsigned us);                     // qbase_sensor.cpp
  int SetI2cPullupResistor(uint8_t selection);        // qbase_sensor.cpp
  int ApplyRoiRegisters();                            // qbase_video.cpp
  int ApplyBufferMode();                              // qbase_video.cpp

  // Accessors for tests and the other areas.
  CZqU3Device* Link() const { return m_pQLink; }
  int BoardId() const { return m_iBoardId; }
  int KitNumber() const { return m_iKitNumber; }
  uint8_t MipiLineAlign() const { return m_byMipiLineAlign; }
  int BoardVariant() const { return m_bBoardVariant; }
  int FeedbackPins() const { return m_bFeedbackPins; }
  int8_t InterfaceNumber() const { return m_EnumRecord.iInterface; }
  // FPGA register address in this device's bank.
  uint16_t FpgaReg(uint16_t reg) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(m_EnumRecord.iInterface) * 0x1000 + reg);
  }

 protected:
  // The common restart of GrabRestart and GrabRestartWithSkip.
  int RestartHeldLink(double offset, int limit, const char* what, const std::function<int()>& restartLink);
  // Sensor bus (qbase_sensor.cpp).
  int MultiRegsWrite(const char* name, uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                     const uint16_t* values);
  int SpiTransfer(bool read, uint8_t command, uint32_t address, uint8_t addressBytes, uint8_t* data, uint16_t length);
  int SpiTransferEx(bool read, uint8_t command, uint32_t address, uint8_t addressType, uint8_t* data,
                    uint16_t length);
  // GPIO and soft pins (qbase_gpio.cpp): bits `mask` of FPGA register `reg` (of this
  // device's bank) := `bits`, read and written under the board lock.
  int UpdateFpgaBits(uint16_t reg, uint16_t mask, uint16_t bits);
  int ApplySoftPinPullup();
  // Creates the link and binds the power and open/short units to it (construction,
  // and Open after Close deleted the link).
  void CreateLink();
  // The link's I2C window of one bus (`kind`): rate, acknowledge wait, third value.
  int SetI2cWindow(uint8_t kind, uint16_t rate, uint32_t ackWait, uint32_t third);

  EnumDeviceRecord m_EnumRecord{};
  bool m_bEnumerated = false;
  char m_szDevPath[260] = {};
  CZqU3Device* m_pQLink = nullptr;  // the same object as m_pLink
  std::atomic<int> m_bVideoOpen{0};  // read by the stream thread
  int m_bBoardVariant = 0;
  int m_bFeedbackPins = 0;
  uint8_t m_byMipiLineAlign = 0;
  uint16_t m_uPll2Value[kPllClockSlots] = {};
  std::mutex m_csQBase;
  char m_szOpenText[32] = {};
  // Board values refreshed by ReadFromDevice.
  uint32_t m_uFrameStatus800 = 0;  // code 100
  uint32_t m_uBoardValue401 = 0;

  // ---- video path (qbase_video.cpp) ----
 public:
  // What the stream thread checks raw frames against, fixed at OpenVideo (the grab
  // frame size also by SetTestWindowRoi while streaming).
  struct VideoGeometry {
    uint32_t width = 0;      // ISP width
    uint8_t type = 0;        // image format
    uint32_t lineBytes = 0;  // bytes of a line of that width
  };
  uint64_t GrabFrameSize() const { return m_uGrabFrameSize.load(); }
  uint64_t GrabBufferSize() const { return m_uGrabBufferSize.load(); }
  uint32_t SizeMismatchCount() const { return m_uSizeMismatch.load(); }
  uint64_t LinkFramesDropped() override;
  double MeasuredFrameRate() const { return m_dMeasuredRate.load(); }

 protected:
  // Registers of one test-window layout, written in one batch.
  int WriteTestWindowRegisters(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count);
  std::atomic<uint64_t> m_uGrabFrameSize{0};
  std::atomic<uint64_t> m_uGrabBufferSize{0};
  VideoGeometry m_VideoGeometry;
  uint64_t m_uLastFrameId = 0;       // stream thread
  double m_dLastStartTime = 0;
  uint32_t m_uLastDataSize = 0;
  uint64_t m_uFramesDelivered = 0;
  std::atomic<uint32_t> m_uSizeMismatch{0};
  std::atomic<double> m_dMeasuredRate{0.0};
  std::atomic<int> m_bLinkHeld{0};
  // Board time that RestoreVideo flag 0x2000 writes back (negative: none stored).
  double m_dStoredBoardTime = -1.0;
  uint64_t m_tOpenVideo = 0;
  uint64_t m_tCloseVideo = 0;
  uint32_t m_uOpenVideoLimitMs = kOpenVideoLimitMs;
  const char* m_pOpenVideoTimedOut = nullptr;  // the step of the last OpenVideo that ran out of time
};

// CZqU3Device: the USB 3 link to one board. It owns the open board interface, runs
// the command channel (U3VC command/acknowledge on the command pipes), endpoint-0
// vendor requests, the board's I2C and SPI buses, flash and firmware store, and the
// optional device-side log.
//
// Locks: the command lock (recursive: one command exchange, or a list-then-read pair,
// at a time) before the transfer lock (one transfer on the command pipes or endpoint 0).
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/link/enum_device.h"
#include "driver/link/u3v_block.h"
#include "driver/link/u3v_protocol.h"
#include "driver/link/zq_dev_con.h"
#include "platform/event.h"
#include "usb/usb.h"

class CZQFrameBuffer;

// A sensor SPI transfer through the port tunnel (filled by the device object).
struct SpiRequest {
  bool read = false;
  uint8_t option1 = 0;
  uint8_t option2 = 0;
  uint32_t parameter = 0;
  uint8_t device = 0;
  uint8_t command[8] = {};
  uint8_t commandLength = 0;
  const uint8_t* writeData = nullptr;
  uint32_t writeLength = 0;
  uint32_t readLength = 0;
  uint32_t chunk = 0;  // big-data transfers: bits 16-23 are the chunk byte
  uint8_t* readBuffer = nullptr;
};

class CZqU3Device : public ZqDevCon {
 public:
  static constexpr uint32_t kCommandTimeoutMs = 10000;
  // An acknowledge is waited for in slices of this length, the transfer lock let go
  // between them: vendor requests (key polls, connection checks) go on meanwhile.
  static constexpr uint32_t kAckSliceMs = 50;
  // Bulk packets of the command pipe are at most 1024 bytes (512 on a USB 2 link): a
  // transfer of a multiple of 1024 bytes is a whole number of packets either way.
  static constexpr uint32_t kZeroLengthPacketUnit = 1024;
  static constexpr uint32_t kPacketMax = u3v::kPacketMax;
  static constexpr uint32_t kBufferSize = u3v::kCommandBufferSize;
  static constexpr uint16_t kReadMemMax = u3v::kReadMemMax;
  static constexpr uint16_t kWriteMemMax = u3v::kWriteMemMax;
  // Bytes one port transfer (GvcpIoRw) reads back: its acknowledge carries them after
  // the header and an 8-byte block, in one packet.
  static constexpr uint16_t kPortReadMax = kPacketMax - u3v::kCommandHeaderSize - 8;

  CZqU3Device(const EnumDeviceRecord* rec, const char* path);
  ~CZqU3Device() override;
  CZqU3Device(const CZqU3Device&) = delete;
  CZqU3Device& operator=(const CZqU3Device&) = delete;

  // --- link operations ---
  int Close() override;
  int I2cWrite(uint8_t slave, uint32_t reg, uint8_t port, const void* data, uint32_t length, int ignored) override;
  int I2cRead(uint8_t slave, uint32_t reg, uint8_t port, void* data, uint32_t length) override;
  int RomOpInit(uint8_t chip) override;
  int RomOpFinish(uint8_t chip) override;
  int RomWpCtrl(uint8_t chip, uint8_t enable) override;
  int RomGetStatus(uint8_t chip, uint32_t* status) override;
  int RomErase(uint8_t chip, uint8_t fullChip, uint32_t blockStart, uint32_t blockEnd) override;
  int RomRd(uint8_t chip, uint32_t offset, uint32_t size, void* out) override;
  int RomWr(uint8_t chip, uint32_t offset, uint32_t size, const void* data) override;
  int U3VWriteMultiRegs(const uint32_t* addresses, const uint32_t* values, uint16_t count) override;
  int U3VReadMultiRegs(const uint32_t* addresses, uint32_t* values, uint16_t count) override;

  virtual int Open(const char* logName, int, int);
  virtual int OpenSimple(const char* path);
  virtual int SetDevCurTime();
  // The board's time word: bits 0-7 second, 8-15 minute, 16-20 hour, 21-25 day,
  // 26-29 month (no year).
  static uint32_t DeviceTimeWord(const struct tm& local);
  virtual int SetI2cConfig(const I2cPortConfig* cfg);
  virtual int GetFrameStatistics(LinkStatistics* out);

  // --- driver requests and state ---
  int GetDeviceName(char name[260]);
  int ReadLinkSpeed();
  int StopDeviceLog();
  const char* GetUsbStatusInfo();
  bool IsOpen() const;
  bool IsConnected() const { return m_bConnected.load(); }
  const char* LinkSpeedText() const { return m_szLinkSpeed; }
  // Set by the device object before it opens the link; I2C operations answer -2 while 0.
  void SetLinkEnabled(bool on) { m_bLinkEnabled = on; }
  bool LinkEnabled() const { return m_bLinkEnabled.load(); }
  int8_t InterfaceNumber() const { return m_record.iInterface; }

  // --- command channel ---
  // `slice`: one slice of a longer acknowledge wait; its time-out is no failure.
  int CmdXferDirect(uint32_t size, bool send, uint8_t* buffer, uint32_t* transferred, uint32_t timeoutMs = 0,
                    bool slice = false);
  // `ackStatus` (optional) receives the acknowledge status of this call.
  int U3VReadMem(uint16_t* size, uint32_t addressLow, uint32_t addressHigh, void* out, uint16_t* ackStatus = nullptr);
  int U3VWriteMem(uint32_t addressLow, uint32_t addressHigh, const void* data, uint16_t size,
                  uint16_t* ackStatus = nullptr);
  int U3VWriteReg(uint32_t address, uint32_t value);
  int U3VReadReg(uint32_t address, uint32_t* value);
  int ReadErrorRegister();
  int SendCommand(uint16_t command, uint8_t* packet, uint16_t length, uint8_t* receive, uint16_t receiveLimit,
                  uint32_t* received = nullptr);
  int GvcpWriteRegs(const uint32_t* values, const uint32_t* addresses, int count);
  int GvcpIoRw(uint8_t port, const void* writeData, uint16_t writeLength, void* readData, uint16_t readLength);

  // --- vendor requests and buses ---
  int SetupVendorCmdXfer(uint8_t request, uint16_t value, void* data, int length);
  int SetupVendorCmdRead(int length, uint8_t request, uint16_t value, void* out);
  int GetCmdPipeState(uint8_t state[20]);
  int I2cWr(uint8_t port, uint32_t length, uint8_t flags, uint8_t slave, uint32_t reg, const void* data);
  int I2cRd(uint8_t port, void* dataOut, uint8_t flags, uint8_t slave, uint32_t reg, uint16_t length, bool rapid,
            bool noStop);
  int I2cWrMultiRegs(uint8_t slave, uint8_t mode, const uint32_t* registers, const uint32_t* values, uint16_t count,
                     bool rapid);
  int I2cRdMultiRegs(uint8_t slave, uint8_t mode, const uint32_t* registers, uint32_t* values, uint16_t count,
                     bool rapid);
  int SpiRw(void* data, uint8_t port, bool read, uint32_t reg, uint8_t addressWidth, const void* config20,
            uint16_t length);
  int BuildI2cIoFrame(uint8_t slave, const void* address, uint16_t addressLength, int direction, void* out,
                      uint16_t readLength, uint8_t mode);
  int SensorSpiTransf(SpiRequest* req);
  int SensorSpiTransfBigData(SpiRequest* req);

  // --- flash ---
  int RomGetInfo(uint32_t* out, uint8_t chip);
  int RomLockCtrl(uint8_t chip, uint8_t enable);
  int RomWriteCommand(uint32_t length, const uint8_t* image);
  static uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

  // --- counters ---
  uint32_t CmdFailCount() const { return m_uCmdFailCount.load(); }
  uint32_t CmdResendCount() const { return m_uCmdResendCount.load(); }
  uint32_t DisconnectCount() const { return m_uDisconnectCount.load(); }
  uint16_t RequestId() const { return m_uRequestId; }
  uint16_t LastAckStatus() const { return m_uLastAckStatus; }

  // --- for tests: shorter waits ---
  void SetCommandTimeoutMs(uint32_t ms) { m_uCmdTimeout = ms; }
  // Commands issued on the calling thread end by `deadlineUs` (platform::MonotonicMicros;
  // 0: none): no acknowledge is waited for past it and no command is sent after it (they
  // fail with ZQ_ERROR_TIME_OUT). Other threads' commands keep their own time-outs.
  static void SetThreadCommandDeadline(uint64_t deadlineUs);
  static uint64_t ThreadCommandDeadline();
  // Replaces the sleeps of the open retries and the flash polls.
  void SetSleepFunction(std::function<void(uint32_t)> fn) { m_sleep = std::move(fn); }

 protected:
  // For the grab side: the open board interface (null while closed; only valid between
  // a successful Open and Close, so a grab must be stopped before Close) and the
  // stream IN endpoint of this interface (0x81 or 0x83).
  usb::Device* UsbDevice() const { return m_device.get(); }
  uint8_t StreamEndpoint() const { return m_epStreamIn; }
  std::mutex& GrabStateLock() { return m_grabLock; }
  // Frame ring of the grab side; null until the first grab open. Read and written only
  // under the grab-state lock; users take a copy of the pointer, which keeps the ring
  // alive while they work on it.
  std::shared_ptr<CZQFrameBuffer> m_pFrameBuffer;
  // Rings replaced by a larger one while consumers still held frames of them; each is
  // freed when its last frame comes back (ReleaseFrame). Under the grab-state lock.
  std::vector<std::shared_ptr<CZQFrameBuffer>> m_retiredRings;
  LinkStatistics m_stats{};

 private:
  struct AckResult {
    uint16_t status = 0;
    uint16_t length = 0;
    uint32_t received = 0;
  };
  int OpenDevice(const char* path);
  int OpenOnce(const char* logName);
  // Takes the zero-length packet that ends an acknowledge which filled its read.
  void TakeZeroLengthPacket();
  int Transact(uint32_t sendSize, uint16_t ackCode, uint16_t requestId, uint8_t* receive, uint32_t receiveLimit,
               AckResult* ack, const char* what, bool quiet);
  void CheckPipeState(bool sending, int* failure);
  void MarkDisconnected(bool commandPipes);
  int ApplyErrorRegister(int ret, uint16_t ackStatus);
  void WriteHeader(uint8_t* buffer, uint16_t command, uint16_t length, uint16_t requestId) const;
  void DeviceLogProc();
  void Sleep(uint32_t ms) { m_sleep(ms); }
  const char* Name() const { return m_szLogName; }

  std::recursive_mutex m_cmdLock;
  std::mutex m_grabLock;
  mutable std::mutex m_xferLock;
  EnumDeviceRecord m_record{};
  char m_szDevPath[260] = {};
  char m_szDevPath2[260] = {};
  char m_szLogName[260] = {};
  char m_szStatus[4096] = {};
  std::atomic<bool> m_bConnected{false};
  int64_t m_tOpenTime = 0;
  // Written by the grab thread too, read by the status text.
  std::atomic<int64_t> m_tCmdDisconnectTime{0};
  std::atomic<int64_t> m_tDisconnectTime{0};
  std::atomic<uint32_t> m_uBusResetCount{0};
  std::atomic<uint32_t> m_uPipeResetCount{0};
  std::atomic<uint32_t> m_uCmdFailCount{0};
  std::atomic<uint32_t> m_uCmdResendCount{0};
  std::atomic<uint32_t> m_uDisconnectCount{0};
  char m_szLinkSpeed[33] = {};
  bool m_bUsb3 = false;
  std::atomic<bool> m_bLinkEnabled{false};
  std::unique_ptr<usb::Device> m_device;
  uint8_t m_uOpenRetry = 0;
  uint16_t m_uRequestId = 0;
  uint32_t m_uCmdTimeout = kCommandTimeoutMs;
  std::unique_ptr<uint8_t[]> m_sendBuffer;
  std::unique_ptr<uint8_t[]> m_recvBuffer;
  uint8_t m_epCmdOut = 0;
  uint8_t m_epCmdIn = 0;
  uint8_t m_epStreamIn = 0;
  uint16_t m_uLastAckStatus = 0;
  std::thread m_logThread;
  std::atomic<int> m_iLogStop{2};
  platform::Event m_logStopEvent{true, false};
  std::atomic<uint32_t> m_uCmdSent{0};
  std::atomic<uint32_t> m_uCmdSucceeded{0};
  std::atomic<uint32_t> m_uCmdFailed{0};
  uint32_t m_uFirmwareCrc = 0;
  std::function<void(uint32_t)> m_sleep;

  // --- grab ---
  // Frames from the stream pipe into the "ZqUSB" ring (zq_u3_grab.cpp). The device
  // object sets the stream geometry (GrabStream()) and the expected frame bytes, then
  // calls GrabStart and GrabOpen; GrabFrame/ReleaseFrame take frames out.
 public:
  // Waits up to `startWaitMs` for the grab thread to report its start.
  int GrabOpen(unsigned size, bool latest, unsigned frames, uint32_t startWaitMs = kGrabStartWaitMs);
  static constexpr uint32_t kGrabStartWaitMs = 6000;
  int GrabClose();
  int GrabStart();
  int GrabStop();
  int GrabHold();
  int GrabRestart(double value, int limit);
  int GrabRestartWithSkip(int skip, int limit);
  // Each output may be null.
  int GrabFrame(uint8_t** buffer, int* size, uint64_t* timestamp, uint64_t* id, unsigned timeoutMs);
  int ReleaseFrame(uint8_t* buffer);
  // Writes the stream-interface registers for the expected frame bytes.
  int U3VStreamConfig();
  // Stream geometry, test windows and virtual-channel layout. The device object sets
  // them (also while streaming); the grab thread takes a copy at every leader, so a
  // frame is placed with one layout from its leader to its trailer.
  void SetStreamGeometry(uint16_t width, uint16_t height, uint8_t imageType, uint8_t lineAlign);
  // As CZqU3Stream::SetTestWindowBlocks, for the stream geometry set before.
  int SetTestWindowBlocks(uint32_t count, const U3VTestWindow* windows);
  void SetTestWindowMode(bool on);
  // count channels (1 = a single stream; at most 32), each with its image type, width
  // and height. -4 for a count of 0 or above 32, or null channels with a count above 1.
  int SetVirtualChannels(uint8_t count, const U3VVirtualChannel* channels);
  // A copy of the layout as set (geometry, windows, channels).
  CZqU3Stream StreamLayout();
  // Bytes of a whole frame's payload as the board sends it (image plus the 256-byte
  // frame information block); also the payload-complete mark. Marks the stream
  // configured.
  void SetExpectedFrameBytes(uint32_t bytes);
  // How long the grab thread waits for one read (platform::kInfinite by default).
  void SetGrabWaitTimeout(uint32_t ms);
  int GrabStatus() const;
  bool GrabThreadExists() const;
  // The "ZqUSB" ring, or null before the first GrabOpen.
  std::shared_ptr<CZQFrameBuffer> GrabFrameBuffer();
  // Rings kept alive for frames still held after a rebuild (for tests).
  size_t RetiredRingCount();
  // The statistics record, copied under the grab-state lock.
  LinkStatistics GrabStatistics();
  // Frames the grab thread received and did not put into the ring since the last
  // GrabOpen: a frame given up part-way (its trailer lost, bad or overtaken by the next
  // leader; the pipe restarted), or a frame whose trailer came without its leader.
  uint64_t FramesAbandoned() const;
  // What the grab thread has received of frames: bytes of frames in progress (leader
  // and payload) and frames that ended (committed or abandoned), both only growing.
  // A board still sending a frame shows as more bytes and no new end.
  void FrameProgress(uint64_t* bytes, uint64_t* ended) const;

 private:
  struct GrabState;
  static GrabState* CreateGrabState();
  static void DestroyGrabState(GrabState* state);
  void U3VGrabProc();
  // Stops the grab thread (Close and the destructor); `destroying` also frees the ring.
  void GrabShutdown(bool destroying);
  // Before a restart: clears the frame counters and the hold, and drops the newest
  // frame waiting in the ring.
  void GrabResetForRestart();
  std::unique_ptr<GrabState, void (*)(GrabState*)> m_grab{CreateGrabState(), &DestroyGrabState};
};

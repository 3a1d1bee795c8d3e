// The simulated test board, as the host sees it over USB: endpoint-0 vendor requests,
// the command channel (command OUT 0x02 / command IN 0x82) with its register and
// memory space, the I2C and SPI engines with the devices on their buses, the firmware
// store, the flash chip, and a fault injector. The stream IN endpoint (0x81) is a
// plain pipe that a stream module feeds through StreamPipe().
//
// Extension points for later modules: Memory().AddRange/AddRegister for register
// ranges, AttachI2cDevice for bus devices, SetPortHandler for port tunnels,
// AddFpgaRegister for FPGA registers, Schedule for timed work on the board's thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/i2c_device.h"
#include "sim/in_pipe.h"
#include "sim/memory_map.h"

namespace sim {

class IdentityEeprom;
struct BoardUnits;

// Outcome of a USB operation on the board (mirrors the USB layer's classes).
enum class UsbStatus { kOk, kDisconnected, kTimeout, kGeneralFailure, kHalted, kCancelled, kOverflow, kInvalid };

enum class OpenStatus { kOk, kBusy, kNotFound, kGeneralFailure, kPermission };

// Faults applied to the next command packets that reach the board.
enum class FaultKind {
  kDrop,            // no acknowledge
  kDelay,           // acknowledge after delayMs
  kStaleAck,        // an acknowledge with the previous request id first, then the right one
  kStaleAckOnly,    // only an acknowledge with the previous request id
  kStatusOverride,  // acknowledge status := status; error register := errorRegister
  kDisconnect,      // the board drops off the bus at this command
  kGeneralFailure,  // the command transfer fails (the board never sees it)
  kShortPacket,     // the acknowledge is cut to shortLength bytes
  // Endpoint-0 faults (onlyCommand, when set, is the vendor request code):
  kPipeState,       // the next pipe-state requests report pipeState
  kVendorTimeout,   // the next vendor requests get no answer (the host times out)
};

struct Fault {
  FaultKind kind = FaultKind::kDrop;
  uint32_t count = 1;  // how many commands it applies to
  uint32_t delayMs = 0;
  uint16_t status = 0;
  uint32_t errorRegister = 0;
  uint32_t shortLength = 10;
  uint16_t onlyCommand = 0;  // nonzero: applies only to this command code
  uint32_t pipeState = 3;    // kPipeState: 1 receiving, 3 responding, any other an error
};

class Board {
 public:
  static constexpr uint8_t kCommandOut = 0x02;
  static constexpr uint8_t kCommandIn = 0x82;
  static constexpr uint8_t kStreamIn = 0x81;

  // Board addresses of the command side.
  static constexpr uint32_t kRegLinkSpeed = 0x01000700;
  static constexpr uint32_t kRegErrorCode = 0x01001004;
  static constexpr uint32_t kRegTime = 0x01001030;
  static constexpr uint32_t kRegEepromWriteProtect = 0x01001300;
  static constexpr uint32_t kI2cConfigWindow = 0x01001150;
  static constexpr uint32_t kSpiConfigWindow = 0x01001170;
  static constexpr uint32_t kLogBuffer = 0x0F004000;
  static constexpr uint32_t kDeviceMasks = 0x0F004404;
  static constexpr uint32_t kKernelMsgArea = 0x0F004504;
  static constexpr uint32_t kKernelMsgSize = 512000;
  static constexpr uint32_t kRegKernelMsgStart = 0x0F081508;
  static constexpr uint32_t kRegKernelMsgFinish = 0x0F08150C;

  explicit Board(int index);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  int Index() const { return m_index; }
  // Name the controller driver reports ("FX3#SIMnn").
  std::string DeviceName() const;
  int Speed() const { return m_speed; }
  void SetSpeed(int code);

  // --- USB side (called by the USB layer) ---
  OpenStatus Open();
  void Close();
  bool IsOpen() const;
  UsbStatus Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                    uint16_t length, uint32_t* transferred);
  // A command packet from the host: the USB layer's path. The board takes it at once and
  // answers on its own thread after the answer delay, as a real board does.
  UsbStatus BulkOutQueued(uint8_t endpoint, const uint8_t* data, uint32_t length);
  // The same, answered before the call returns (tools that drive the board directly).
  UsbStatus BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length);
  InPipe* PipeIn(uint8_t endpoint);
  UsbStatus ResetPipe(uint8_t endpoint);

  // --- board parts ---
  MemoryMap& Memory() { return m_memory; }
  // Every access to the board's state runs under this lock (recursive: hooks may call
  // back into the board).
  std::recursive_mutex& Lock() { return m_mutex; }
  InPipe& StreamPipe() { return m_streamIn; }

  void AttachI2cDevice(int bus, std::shared_ptr<I2cDevice> device);
  void DetachI2cDevice(int bus, uint8_t slave);
  std::shared_ptr<I2cDevice> FindI2cDevice(int bus, uint8_t slave);
  IdentityEeprom& Eeprom() { return *m_eeprom; }
  // Power controller, clock chip, MIPI receiver, window ROM, I2C adapter.
  BoardUnits& Units() { return *m_units; }

  // FPGA registers (16-bit) reached through the SPI window.
  void AddFpgaRegister(uint16_t reg, std::function<uint16_t()> read, std::function<void(uint16_t)> write);
  uint16_t FpgaRegister(uint16_t reg);

  // Port tunnel handler: gets the port frame, fills the read data (at most readLength
  // bytes), returns an acknowledge status.
  using PortHandler = std::function<uint16_t(const uint8_t* frame, size_t length, uint16_t readLength,
                                             std::vector<uint8_t>* readData)>;
  void SetPortHandler(uint8_t port, PortHandler handler);

  // Runs `fn` on the board's thread after `delayMs`.
  void Schedule(uint32_t delayMs, std::function<void()> fn);

  // Board log text that the host reads from the log buffer.
  void AppendLog(const std::string& text);

  // --- fault injection and test knobs ---
  // Sees (and may rewrite, cut or empty) every acknowledge before the faults act on it:
  // a scripted board for tests and fuzzing. Runs under the board's lock.
  using AckFilter = std::function<void(std::vector<uint8_t>* ack)>;
  void SetAckFilter(AckFilter filter);
  void InjectFault(const Fault& fault);
  void ClearFaults();
  // The next `count` opens fail with `status`.
  void FailOpens(OpenStatus status, int count);
  // Drops the board off the bus (every transfer answers disconnected) / plugs it back.
  void Unplug();
  void Replug();
  bool Unplugged() const;
  // The board answers commands on its own thread, this long after it took them (0 by
  // default: at once, but never inside the host's send).
  void SetAnswerDelay(uint32_t ms);
  // Vendor requests fail (stall) while set.
  void SetVendorFailure(bool fail);
  // Result word of the vendor replies (1 = carried out).
  void SetVendorResult(uint32_t result);

  // Flash chip: status bits, busy polls after an erase (-1 = busy for ever).
  void SetFlashWriteProtect(uint32_t bits);
  void SetFlashBusyPolls(int polls);
  std::vector<uint32_t> FlashEraseCommands() const;
  // Firmware store: commit progress step per poll and the final code (100 = done).
  void SetFirmwareCommitResult(uint32_t finalCode, uint32_t stepPerPoll = 50);
  // Corrupts the firmware CRC the board reports.
  void SetFirmwareCrcCorruption(bool corrupt);
  std::vector<uint8_t> FirmwareImage() const;
  uint32_t FirmwareCommits() const;

  // Statistics for tests.
  uint32_t CommandsSeen() const;
  // Bytes the board sent on the command pipe that no read of the host has taken yet.
  size_t CommandBytesWaiting() const;
  uint16_t LastRequestId() const;
  std::vector<uint8_t> LastCommandPacket() const;
  uint32_t VendorRequestsSeen(uint8_t request) const;
  uint32_t TimeWord() const;

 private:
  void InstallCommandSide();
  UsbStatus TakeCommand(uint8_t endpoint, const uint8_t* data, uint32_t length, bool queued);
  void HandleCommand(const uint8_t* data, uint32_t length);
  void SendAck(std::vector<uint8_t> ack);
  uint16_t MemRead(uint64_t address, uint8_t* out, uint32_t length);
  uint16_t MemWrite(uint64_t address, const uint8_t* data, uint32_t length);
  // Bus windows (high address word nonzero).
  uint16_t BusRead(uint32_t high, uint32_t low, uint8_t* out, uint32_t length);
  uint16_t BusWrite(uint32_t high, uint32_t low, const uint8_t* data, uint32_t length);
  uint16_t I2cTransfer(int bus, uint8_t slave, const std::vector<uint8_t>& writeBytes, uint8_t* readOut,
                       uint32_t readLength, bool ignoreAck);
  uint16_t PortTransfer(uint8_t port, const uint8_t* frame, size_t length, uint16_t readLength,
                        std::vector<uint8_t>* out);
  uint16_t SpiWindowRead(uint32_t high, uint32_t low, uint8_t* out, uint32_t length);
  uint16_t SpiWindowWrite(uint32_t high, uint32_t low, const uint8_t* data, uint32_t length);
  void ThreadMain();

  const int m_index;
  mutable std::recursive_mutex m_mutex;
  MemoryMap m_memory;
  InPipe m_commandIn;
  InPipe m_streamIn;
  int m_speed = 5;
  bool m_open = false;
  bool m_unplugged = false;
  bool m_vendorFailure = false;
  uint32_t m_vendorResult = 1;
  OpenStatus m_openFailure = OpenStatus::kOk;
  int m_openFailures = 0;
  std::vector<Fault> m_faults;
  AckFilter m_ackFilter;
  std::vector<uint8_t> m_lastAck;
  std::vector<uint8_t> m_lastPacket;
  uint32_t m_commandsSeen = 0;
  uint16_t m_lastRequestId = 0;
  std::map<uint8_t, uint32_t> m_vendorSeen;
  uint32_t m_pipeState = 1;
  uint32_t m_answerDelayMs = 0;
  bool TakeVendorFault(FaultKind kind, uint8_t request, Fault* out);
  std::string m_log;

  // I2C engine.
  std::vector<std::shared_ptr<I2cDevice>> m_buses[4];
  std::shared_ptr<IdentityEeprom> m_eeprom;
  uint8_t m_i2cConfig[4][20] = {};
  std::vector<uint32_t> m_batchRegisters;
  // SPI engine.
  uint8_t m_spiConfig[4][20] = {};
  std::map<uint16_t, uint16_t> m_fpga;
  struct FpgaHook {
    std::function<uint16_t()> read;
    std::function<void(uint16_t)> write;
  };
  std::map<uint16_t, FpgaHook> m_fpgaHooks;
  std::map<uint8_t, PortHandler> m_portHandlers;
  std::vector<uint8_t> m_portLoopback;  // the sensor port's last write (port 6)
  // Multi-register window.
  std::vector<uint32_t> m_multiReadList;
  // Firmware store.
  std::vector<uint8_t> m_firmware;
  uint32_t m_firmwareLength = 0;
  uint32_t m_commitProgress = 0;
  bool m_committing = false;
  uint32_t m_commitFinal = 100;
  uint32_t m_commitStep = 50;
  bool m_crcCorrupt = false;
  uint32_t m_commits = 0;
  // Flash chip.
  bool m_flashOpen = false;
  bool m_flashLocked = false;
  uint32_t m_flashWp = 0;
  int m_flashBusyPolls = 2;
  int m_flashBusyLeft = 0;
  std::vector<uint32_t> m_eraseCommands;

  // Board thread for timed work.
  std::thread m_thread;
  std::mutex m_taskMutex;
  std::condition_variable m_taskCv;
  std::multimap<uint64_t, std::function<void()>> m_tasks;
  bool m_stop = false;

  std::unique_ptr<BoardUnits> m_units;
};

// CRC-32 (reflected table of 0x04C11DB7) with initial value 0 and no final inversion,
// as the firmware store checks its image.
uint32_t BoardCrc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace sim

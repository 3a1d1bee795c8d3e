/*
 * Simulates one board behind a USB link. Command packets written to the command OUT endpoint go,
 * at once or later on the board's own thread, through HandleCommand. There MemRead and MemWrite
 * send them to the memory map's registers and ranges, to I2C devices on four buses, to FPGA
 * registers behind the SPI window, or to port handlers. Each answer passes SendAck, where a test's
 * ack filter and injected faults can drop it, delay it, duplicate it or cut it short before it
 * reaches the command IN pipe. State is guarded by the recursive m_mutex, while the scheduled
 * tasks have their own mutex. The remaining setters and getters let tests steer the board and
 * inspect it.
 */
#include "sim/board.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/board_units.h"
#include "sim/device_unit.h"
#include "sim/os_lc_unit.h"
#include "sim/sim_uart.h"
#include "sim/i2c_devices.h"

namespace sim {
namespace {

// Every command and every acknowledge starts with this little-endian word. HandleCommand ignores
// packets that lack it.
constexpr uint32_t kMagic = 0x43563355;  // "U3VC"
constexpr uint16_t kCmdReadMem = 0x0800;
constexpr uint16_t kCmdWriteMem = 0x0802;
constexpr uint16_t kCmdWriteRegs = 0x0082;
constexpr uint16_t kCmdPortIo = 0x0240;
// This is the largest data block an acknowledge may carry. MakeAck turns any longer payload into
// an empty invalid-parameter answer.
constexpr uint32_t kMaxReadMem = 16370;
// Most data an acknowledge carries after the port transfer's own 8-byte block.
constexpr uint32_t kMaxPortRead = kMaxReadMem - 8;

// The firmware window spans 64 MiB of addresses, but kFirmwareMax limits what can be stored to the
// first 16 MiB.
constexpr uint64_t kFirmwareFirst = 0x80000000ull;
constexpr uint64_t kFirmwareLast = 0x83FFFFFFull;
constexpr uint32_t kFirmwareMax = 16u << 20;
// The commit protocol uses these registers: write the length, read the CRC, write 7 to the commit
// register, then poll progress.
constexpr uint32_t kRegFwLength = 0x84000000;
constexpr uint32_t kRegFwCrc = 0x84000004;
constexpr uint32_t kRegFwCommit = 0x84000008;
constexpr uint32_t kRegFwProgress = 0x8400000C;

// The flash chip is 1 MiB, split into 16 erase blocks of 64 KiB each.
constexpr uint64_t kFlashFirst = 0x01510000ull;
constexpr uint32_t kFlashSize = 1u << 20;
constexpr uint32_t kFlashBlock = 64u * 1024;
constexpr uint32_t kRegFlashStart = 0x01500030;
constexpr uint32_t kRegFlashStatus = 0x01500034;
constexpr uint32_t kRegFlashLock = 0x01500038;
constexpr uint32_t kRegFlashErase = 0x0150003C;
constexpr uint32_t kRegFlashEnd = 0x01500040;
constexpr uint32_t kRegFlashInfo = 0x01500044;

// The single-I2C and SPI windows are matched on the upper 16 bits of the low address word. The
// batch window must match the low word exactly.
constexpr uint32_t kI2cSingleWindow = 0x010F0000;
constexpr uint32_t kI2cBatchWindow = 0x01100000;
constexpr uint32_t kSpiWindow = 0x016F0000;

using platform::GetBe16;
using platform::GetBe32;
using platform::GetLe16;
using platform::GetLe32;
using platform::GetLe64;
using platform::PutBe16;
using platform::PutLe16;
using platform::PutLe32;

// Register width field of a batched descriptor: 1..3, and 0 for 4.
uint32_t WidthField(uint32_t bits) { return bits == 0 ? 4 : bits; }

// A single I2C transfer: the register window, or the direct form flagged by bit 5.
bool IsSingleI2c(uint32_t high, uint32_t low) { return (low & 0xFFFF0000) == kI2cSingleWindow || (high & 0x20); }
// Bits 12-13 give a bus number from 0 to 3, which matches the indices of m_buses.
int SingleI2cBus(uint32_t high) { return static_cast<int>((high >> 12) & 3); }

// The register address bytes of a single I2C transfer, high byte first on the wire
// like the batched transfers: bits 8-9 give the count (0 in the direct form means 4);
// the window form takes the address from the low half of the offset.
std::vector<uint8_t> SingleI2cRegisterBytes(uint32_t high, uint32_t low) {
  // In the direct form, high 0x0220 with low 0x1234 gives width 2 and the bytes 0x12, 0x34. In the
  // window form, high 0x0100 with low 0x010F3A5C gives the single byte 0x5C, and a width of 0
  // sends no address bytes.
  uint32_t width = (high >> 8) & 3;
  if ((high & 0x20) && width == 0) width = 4;
  const uint32_t reg = (high & 0x20) ? low : (low & 0xFFFF);
  std::vector<uint8_t> bytes;
  // k runs from width-1 down to 0, so the most significant byte is pushed first.
  for (uint32_t k = width; k-- > 0;) bytes.push_back(static_cast<uint8_t>(reg >> (8 * k)));
  return bytes;
}

std::vector<uint8_t> MakeAck(uint16_t status, uint16_t code, uint16_t requestId, const uint8_t* data,
                             size_t length) {
  // This recursive call passes length 0, so it always ends here and answers with the same code and
  // id but no data.
  if (length > kMaxReadMem) return MakeAck(kStatusInvalidParameter, code, requestId, nullptr, 0);
  // The layout is magic, status, code, data length, request id, a zero word, and then the data.
  // HandleCommand reads the same 14-byte header.
  std::vector<uint8_t> ack(14 + length);
  PutLe32(&ack[0], kMagic);
  PutLe16(&ack[4], status);
  PutLe16(&ack[6], code);
  PutLe16(&ack[8], static_cast<uint16_t>(length));
  PutLe16(&ack[10], requestId);
  PutLe16(&ack[12], 0);
  if (length) memcpy(&ack[14], data, length);
  return ack;
}

}  // namespace

// This is a byte-at-a-time table CRC over the 0xEDB88320 table. Neither an initial nor a final
// inversion is applied here, so passing a previous result back as crc continues the sum over
// another piece.
uint32_t BoardCrc32(const uint8_t* data, size_t length, uint32_t crc) {
  static uint32_t table[256];
  // C++ runs a static local's initialiser once, even across threads, so the table is filled before
  // its first lookup.
  static bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return crc;
}

// The EEPROM sits on bus 0 and a stub sensor on bus 2. The task thread starts last, so any task it
// runs sees a fully built board.
Board::Board(int index) : m_index(index) {
  m_eeprom = std::make_shared<IdentityEeprom>(index);
  m_buses[0].push_back(m_eeprom);
  m_buses[2].push_back(std::make_shared<StubSensor>());
  InstallCommandSide();
  m_units = std::make_unique<BoardUnits>(*this);
  DeviceUnit::Install(*this);
  OsLcUnit::Install(*this);
  SimUart::Install(*this);
  m_thread = std::thread(&Board::ThreadMain, this);
}

// m_stop is set under the task mutex, so ThreadMain cannot check the flag and then miss the
// notify. Tasks not yet due are dropped. Pending pipe reads are cancelled only after the join, so
// no delayed ack can be produced after the cancellation.
Board::~Board() {
  {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_stop = true;
  }
  m_taskCv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_commandIn.CancelAll(ReadStatus::kDisconnected);
  m_streamIn.CancelAll(ReadStatus::kDisconnected);
}

std::string Board::DeviceName() const {
  char name[32];
  // For example, index 3 gives "FX3#SIM03".
  snprintf(name, sizeof(name), "FX3#SIM%02d", m_index);
  return name;
}

void Board::SetSpeed(int code) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_speed = code;
}

void Board::InstallCommandSide() {
  MemoryMap& m = m_memory;
  m.AddRegister(kRegLinkSpeed, [this] { return static_cast<uint32_t>(m_speed); }, nullptr);
  m.AddRegister(kRegEepromWriteProtect, nullptr, [this](uint32_t v) { m_eeprom->SetWriteProtect(v != 0); });
  // The register's stored word starts at 1.
  m.SetWord(kRegEepromWriteProtect, 1);
  // Board log buffer: each read takes the pending text, zero padded.
  m.AddRange(kLogBuffer, kLogBuffer + 1023,
             [this](uint64_t, uint8_t* out, uint32_t n) -> uint16_t {
               // A read of n bytes takes at most n-1 pending bytes, so the last byte stays zero.
               // With 10 bytes pending and n = 4, three bytes are copied and seven remain for the
               // next read.
               if (n == 0) return kStatusSuccess;
               memset(out, 0, n);
               const size_t k = std::min<size_t>(m_log.size(), n - 1);
               memcpy(out, m_log.data(), k);
               m_log.erase(0, k);
               return kStatusSuccess;
             },
             nullptr);
  const char kernel[] = "[    0.000000] simulated board kernel log\n[    0.000100] usb3: link up\n";
  // The text is stored without its terminating NUL.
  m.WriteRaw(kKernelMsgArea, reinterpret_cast<const uint8_t*>(kernel), sizeof(kernel) - 1);

  // Firmware store.
  m.AddRange(kFirmwareFirst, kFirmwareLast,
             [this](uint64_t a, uint8_t* out, uint32_t n) -> uint16_t {
               const uint64_t off = a - kFirmwareFirst;
               // Bytes beyond the stored image read as 0xFF, like erased storage.
               for (uint32_t i = 0; i < n; ++i) out[i] = off + i < m_firmware.size() ? m_firmware[off + i] : 0xFF;
               return kStatusSuccess;
             },
             [this](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               const uint64_t off = a - kFirmwareFirst;
               // A write that crosses 16 MiB is refused whole. For example, off = 16 MiB - 2 with
               // n = 4 writes nothing.
               if (off + n > kFirmwareMax) return kStatusInvalidAddress;
               if (n == 0) return kStatusSuccess;
               // Growing the store with 0xFF makes any gap between two writes read as erased.
               if (m_firmware.size() < off + n) m_firmware.resize(off + n, 0xFF);
               memcpy(&m_firmware[off], data, n);
               return kStatusSuccess;
             });
  m.AddRegister(kRegFwLength, nullptr, [this](uint32_t v) {
    // Writing a new length also cancels any commit in progress.
    m_firmwareLength = std::min(v, kFirmwareMax);  // the store holds no more
    m_committing = false;
  });
  m.AddRegister(kRegFwCrc, [this] {
    // The image as stored, then erased bytes up to the length: no copy of it is made.
    const size_t stored = std::min<size_t>(m_firmware.size(), m_firmwareLength);
    uint32_t crc = BoardCrc32(m_firmware.data(), stored);
    // Never freed: the board's thread may read it while the process exits.
    static const std::vector<uint8_t>& erased = *new std::vector<uint8_t>(64 * 1024, 0xFF);
    for (size_t at = stored; at < m_firmwareLength; at += erased.size())
      crc = BoardCrc32(erased.data(), std::min(erased.size(), m_firmwareLength - at), crc);
    // With corruption set, the value flips bits, so the reader sees a mismatch.
    return m_crcCorrupt ? crc ^ 0x5A5A5A5Au : crc;
  }, nullptr);
  m.AddRegister(kRegFwCommit, nullptr, [this](uint32_t v) {
    // Only 7 starts a commit, and writing it again restarts the progress at 0.
    if (v == 7) {
      m_committing = true;
      m_commitProgress = 0;
    }
  });
  // Progress moves only when this register is polled. With a step of 30, reads give 30, 60 and 90;
  // the next read reaches 120, ends the commit and reports m_commitFinal instead. That commit is
  // counted only when the final value is 100.
  m.AddRegister(kRegFwProgress, [this]() -> uint32_t {
    if (!m_committing) return m_commitProgress;
    m_commitProgress += m_commitStep;
    if (m_commitProgress >= 100) {
      m_committing = false;
      m_commitProgress = m_commitFinal;
      if (m_commitFinal == 100) ++m_commits;
    }
    return m_commitProgress;
  }, nullptr);

  // Flash chip.
  auto flashWritable = [this]() -> uint16_t {
    // The first failing condition decides the result, so callers can return the status as it is.
    if (m_flashWp & 3) return kStatusWriteProtect;
    if (m_flashLocked) return kStatusWriteProtect;
    if (m_flashBusyLeft != 0) return kStatusBusy;
    return kStatusSuccess;
  };
  m.AddRange(kFlashFirst, kFlashFirst + kFlashSize - 1, nullptr,
             [this, flashWritable](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               // A write that runs past the chip's end is refused whole. Accepted bytes go
               // straight into the map's raw storage.
               if (a + n > kFlashFirst + kFlashSize) return kStatusInvalidAddress;
               if (uint16_t s = flashWritable()) return s;
               m_memory.WriteRaw(a, data, n);
               return kStatusSuccess;
             });
  {
    // The chip starts fully erased.
    std::vector<uint8_t> ff(kFlashSize, 0xFF);
    m.WriteRaw(kFlashFirst, ff.data(), kFlashSize);
  }
  m.AddRegister(kRegFlashStart, nullptr, [this](uint32_t v) {
    if (v == 16) m_flashOpen = true;
  });
  m.AddRegister(kRegFlashEnd, nullptr, [this](uint32_t v) {
    if (v == 1) m_flashOpen = false;
  });
  m.AddRegister(kRegFlashLock, nullptr, [this](uint32_t v) {
    if (v == 10) m_flashLocked = true;
    if (v == 8) m_flashLocked = false;
  });
  // A fixed identification word; no write is taken.
  m.AddRegister(kRegFlashInfo, [] { return 0x00EF4014u; }, nullptr);
  // Bit 7 is always set, bit 2 marks busy, and the low bits show write protection. Each read
  // counts one poll down: with 3 busy polls, the first three reads after an erase show busy and
  // the fourth does not.
  m.AddRegister(kRegFlashStatus, [this]() -> uint32_t {
    const bool busy = m_flashBusyLeft != 0;
    if (m_flashBusyLeft > 0) --m_flashBusyLeft;
    return 0x80u | (busy ? 4u : 0u) | (m_flashWp & 3);
  }, nullptr);
  m.AddRange(kRegFlashErase, kRegFlashErase + 3, nullptr,
             [this, flashWritable](uint64_t, const uint8_t* data, uint32_t n) -> uint16_t {
               // The register takes exactly one little-endian word. Bit 3 erases the whole chip;
               // otherwise bits 8 and up select a block, so 0x0300 erases offset 0x30000.
               if (n != 4) return kStatusInvalidParameter;
               if (uint16_t s = flashWritable()) return s;
               const uint32_t v = GetLe32(data);
               // The command is recorded even when its block number is 16 or more, which erases
               // nothing.
               m_eraseCommands.push_back(v);
               std::vector<uint8_t> ff(kFlashBlock, 0xFF);
               if (v & 8) {
                 for (uint32_t off = 0; off < kFlashSize; off += kFlashBlock) m_memory.WriteRaw(kFlashFirst + off, ff.data(), kFlashBlock);
               } else {
                 const uint32_t block = v >> 8;
                 if (static_cast<uint64_t>(block) * kFlashBlock < kFlashSize)
                   m_memory.WriteRaw(kFlashFirst + static_cast<uint64_t>(block) * kFlashBlock, ff.data(), kFlashBlock);
               }
               // Until the status register has been polled down, further writes and erases get
               // kStatusBusy.
               m_flashBusyLeft = m_flashBusyPolls;
               return kStatusSuccess;
             });

  // SPI window reached with a zero descriptor (port 0, narrow register).
  m.AddRange(kSpiWindow, kSpiWindow + 0xFFFF,
             [this](uint64_t a, uint8_t* out, uint32_t n) { return SpiWindowRead(0, static_cast<uint32_t>(a), out, n); },
             [this](uint64_t a, const uint8_t* d, uint32_t n) { return SpiWindowWrite(0, static_cast<uint32_t>(a), d, n); });
}

// ---------------------------------------------------------------------------------
// USB side

OpenStatus Board::Open() {
  // The checks run in this order: unplugged, then the queued failures, each used by one call
  // whether or not the board is open, then single ownership.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_unplugged) return OpenStatus::kNotFound;
  if (m_openFailures > 0) {
    --m_openFailures;
    return m_openFailure;
  }
  if (m_open) return OpenStatus::kBusy;
  m_open = true;
  return OpenStatus::kOk;
}

void Board::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Pipe reads are cancelled after the lock is released. Only the command pipe is flushed.
    m_open = false;
  }
  m_commandIn.CancelAll();
  m_streamIn.CancelAll();
  m_commandIn.Flush();
}

bool Board::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_open;
}

// Only device-to-host vendor requests (type 0xC0) are answered. Every request is counted,
// including refused ones. Each reply starts with the 8-byte header of result word and request
// number.
UsbStatus Board::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t /*index*/, uint8_t* data,
                         uint16_t length, uint32_t* transferred) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (transferred) *transferred = 0;
  if (m_unplugged) return UsbStatus::kDisconnected;
  ++m_vendorSeen[request];
  if (m_vendorFailure || requestType != 0xC0) return UsbStatus::kHalted;
  Fault fault;
  // A timeout fault is used up once for each matching request.
  if (TakeVendorFault(FaultKind::kVendorTimeout, request, &fault)) return UsbStatus::kTimeout;
  uint8_t reply[8 + 20] = {};
  size_t size = 8;
  PutLe32(reply, m_vendorResult);
  PutLe16(reply + 4, request);
  switch (request) {
    case 8:
      if (value != 1) return UsbStatus::kHalted;
      // A pipe-state fault changes the reported state once and leaves m_pipeState as it is.
      PutLe32(reply + 8, TakeVendorFault(FaultKind::kPipeState, request, &fault) ? fault.pipeState : m_pipeState);
      PutLe32(reply + 12, m_commandsSeen);
      // Request 8 answers 28 bytes: the header, the pipe state and the count of commands seen.
      size = sizeof(reply);
      break;
    case 10:
    case 11:
      m_pipeState = 1;
      break;
    default:
      return UsbStatus::kHalted;
  }
  // The reply is cut to the caller's length. For example, length 4 copies only the result word.
  const size_t n = std::min<size_t>(size, length);
  if (data && n) memcpy(data, reply, n);
  if (transferred) *transferred = static_cast<uint32_t>(n);
  return UsbStatus::kOk;
}

InPipe* Board::PipeIn(uint8_t endpoint) {
  if (endpoint == kCommandIn) return &m_commandIn;
  if (endpoint == kStreamIn) return &m_streamIn;
  return nullptr;
}

UsbStatus Board::ResetPipe(uint8_t endpoint) {
  if (Unplugged()) return UsbStatus::kDisconnected;
  // A reset of the command OUT endpoint has nothing to clear. Any other endpoint besides the two
  // IN pipes is invalid.
  if (endpoint == kCommandOut) return UsbStatus::kOk;
  InPipe* p = PipeIn(endpoint);
  if (!p) return UsbStatus::kInvalid;
  p->CancelAll();
  p->Flush();
  return UsbStatus::kOk;
}

UsbStatus Board::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  return TakeCommand(endpoint, data, length, false);
}

UsbStatus Board::BulkOutQueued(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  return TakeCommand(endpoint, data, length, true);
}

UsbStatus Board::TakeCommand(uint8_t endpoint, const uint8_t* data, uint32_t length, bool queued) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_unplugged) return UsbStatus::kDisconnected;
  if (endpoint != kCommandOut) return UsbStatus::kInvalid;
  // Faults that act before the board has taken the packet.
  const uint16_t code = length >= 8 ? GetLe16(data + 6) : 0;
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->onlyCommand && it->onlyCommand != code) continue;
    if (it->kind == FaultKind::kPipeState || it->kind == FaultKind::kVendorTimeout) continue;
    // Only the first applicable fault is looked at. A general failure or a disconnect acts here,
    // before the packet is handled. Any other kind stops the scan and is left for SendAck.
    if (it->kind == FaultKind::kGeneralFailure) {
      if (--it->count == 0) m_faults.erase(it);
      return UsbStatus::kGeneralFailure;
    }
    if (it->kind == FaultKind::kDisconnect) {
      if (--it->count == 0) m_faults.erase(it);
      // The packet is never handled, and pending reads end as disconnected, just as with Unplug.
      m_unplugged = true;
      m_commandIn.CancelAll(ReadStatus::kDisconnected);
      m_streamIn.CancelAll(ReadStatus::kDisconnected);
      return UsbStatus::kDisconnected;
    }
    break;
  }
  if (!queued) {
    // The packet is handled on the caller's thread under m_mutex, so its ack is in the pipe before
    // BulkOut returns.
    HandleCommand(data, length);
    return UsbStatus::kOk;
  }
  // The board takes the packet now and answers on its own thread.
  std::vector<uint8_t> packet(data, data + length);
  // The packet is copied because the caller's buffer may not outlive the call. The task takes
  // m_mutex again and drops the packet if the board was unplugged in the meantime.
  Schedule(m_answerDelayMs, [this, packet = std::move(packet)] {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_unplugged) HandleCommand(packet.data(), static_cast<uint32_t>(packet.size()));
  });
  return UsbStatus::kOk;
}

bool Board::TakeVendorFault(FaultKind kind, uint8_t request, Fault* out) {
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->kind != kind || (it->onlyCommand && it->onlyCommand != request)) continue;
    *out = *it;
    // A count reaching 0 removes the fault. Returning right away keeps the erased iterator from
    // being used.
    if (--it->count == 0) m_faults.erase(it);
    return true;
  }
  return false;
}

void Board::SendAck(std::vector<uint8_t> ack) {
  // The filter may rewrite the ack before faults are matched and before m_lastAck is recorded.
  if (m_ackFilter) m_ackFilter(&ack);
  std::optional<Fault> fault;
  // Subtracting 1 recovers the command code, so onlyCommand names commands. For example, the ack
  // 0x0801 matches a fault on 0x0800.
  const uint16_t code = ack.size() >= 8 ? static_cast<uint16_t>(GetLe16(&ack[6]) - 1) : 0;
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->onlyCommand && it->onlyCommand != code) continue;
    if (it->kind == FaultKind::kPipeState || it->kind == FaultKind::kVendorTimeout) continue;
    fault = *it;
    if (--it->count == 0) m_faults.erase(it);
    break;
  }
  std::vector<uint8_t> previous = m_lastAck;
  // The ack is recorded even when a fault then drops or changes it.
  m_lastAck = ack;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kDrop:
        return;
      case FaultKind::kDelay:
        // The copy is produced later from the board thread, unless the board has been unplugged by
        // then.
        Schedule(fault->delayMs, [this, ack] {
          if (!Unplugged()) m_commandIn.Produce(ack.data(), ack.size(), true);
        });
        return;
      case FaultKind::kStaleAck:
      case FaultKind::kStaleAckOnly: {
        std::vector<uint8_t> stale = ack;
        // The stale copy carries the request id minus one, so id 5 becomes 4. kStaleAck sends it
        // before the real ack, while kStaleAckOnly sends it alone.
        PutLe16(&stale[10], static_cast<uint16_t>(GetLe16(&ack[10]) - 1));
        m_commandIn.Produce(stale.data(), stale.size(), true);
        if (fault->kind == FaultKind::kStaleAck) m_commandIn.Produce(ack.data(), ack.size(), true);
        return;
      }
      case FaultKind::kStatusOverride: {
        // Only the 14-byte header is sent, with the status replaced and the data length set to 0.
        // The error register is set at the same time.
        std::vector<uint8_t> bad(ack.begin(), ack.begin() + 14);
        PutLe16(&bad[4], fault->status);
        PutLe16(&bad[8], 0);
        m_memory.SetWord(kRegErrorCode, fault->errorRegister);
        m_commandIn.Produce(bad.data(), bad.size(), true);
        return;
      }
      case FaultKind::kShortPacket:
        m_commandIn.Produce(ack.data(), std::min<size_t>(ack.size(), fault->shortLength), true);
        return;
      // Other kinds send the ack unchanged, after having used one of their count.
      default:
        break;
    }
  }
  (void)previous;
  m_commandIn.Produce(ack.data(), ack.size(), true);
}

void Board::HandleCommand(const uint8_t* p, uint32_t length) {
  m_lastPacket.assign(p, p + length);
  // Such packets are neither counted nor answered.
  if (length < 14 || GetLe32(p) != kMagic) return;  // not a command packet: no answer
  ++m_commandsSeen;
  const uint16_t cmd = GetLe16(p + 6);
  const uint16_t len = GetLe16(p + 8);
  const uint16_t id = GetLe16(p + 10);
  m_lastRequestId = id;
  const uint8_t* d = p + 14;
  const uint16_t ackCode = static_cast<uint16_t>(cmd + 1);
  // The declared data must fit in the packet: a packet of 20 bytes declaring 8 gives 22 > 20 and
  // is refused. Bytes beyond the declared length are ignored.
  if (14u + len > length) {
    SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
    return;
  }
  switch (cmd) {
    case kCmdReadMem: {
      // The payload holds an 8-byte little-endian address and a 2-byte count at offset 10. Bytes
      // 8-9 are not read.
      if (len != 12) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      const uint64_t address = GetLe64(d);
      const uint16_t n = GetLe16(d + 10);
      if (n > kMaxReadMem) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      std::vector<uint8_t> out(n);
      const uint16_t status = MemRead(address, out.data(), n);
      // A failed read answers with its status and no data.
      SendAck(status == kStatusSuccess ? MakeAck(status, ackCode, id, out.data(), n)
                                       : MakeAck(status, ackCode, id, nullptr, 0));
      return;
    }
    case kCmdWriteMem: {
      if (len < 8) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      const uint64_t address = GetLe64(d);
      // The data follows the 8-byte address. The 4-byte reply carries the written count in its
      // upper 16 bits, or 0 on failure.
      const uint32_t n = len - 8u;
      const uint16_t status = MemWrite(address, d + 8, n);
      uint8_t reply[4] = {};
      PutLe16(reply + 2, status == kStatusSuccess ? static_cast<uint16_t>(n) : 0);
      SendAck(MakeAck(status, ackCode, id, reply, 4));
      return;
    }
    case kCmdWriteRegs: {
      if (len < 8 || (len - 8) % 8 != 0) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      uint16_t status = kStatusSuccess;
      // The payload's first 8 bytes are skipped, followed by 8-byte entries of a big-endian
      // address and value. The value is stored little-endian for MemWrite. The first failure stops
      // the loop and is acknowledged, and earlier entries stay written.
      for (uint32_t off = 8; off + 8 <= len && status == kStatusSuccess; off += 8) {
        uint8_t value[4];
        PutLe32(value, GetBe32(d + off + 4));
        status = MemWrite(GetBe32(d + off), value, 4);
      }
      SendAck(MakeAck(status, ackCode, id, nullptr, 0));
      return;
    }
    case kCmdPortIo: {
      if (len < 8) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      const uint8_t port = d[0];
      const uint16_t writeLength = GetBe16(d + 4);
      const uint16_t readLength = GetBe16(d + 6);
      // The header is 8 bytes: the port in byte 0, the big-endian write length at 4 and the read
      // length at 6. The write bytes must exactly fill the rest of the payload.
      if (8u + writeLength != len || readLength > kMaxPortRead) {
        SendAck(MakeAck(kStatusInvalidParameter, ackCode, id, nullptr, 0));
        return;
      }
      std::vector<uint8_t> readData;
      const uint16_t status = PortTransfer(port, d + 8, writeLength, readLength, &readData);
      if (readData.size() > readLength) readData.resize(readLength);
      std::vector<uint8_t> reply(8 + readData.size());
      reply[0] = port;
      // The reply repeats the port and gives the number of bytes actually returned, never more
      // than were asked for.
      PutBe16(&reply[4], static_cast<uint16_t>(readData.size()));
      if (!readData.empty()) memcpy(&reply[8], readData.data(), readData.size());
      SendAck(status == kStatusSuccess ? MakeAck(status, ackCode, id, reply.data(), reply.size())
                                       : MakeAck(status, ackCode, id, nullptr, 0));
      return;
    }
    default:
      SendAck(MakeAck(kStatusNotImplemented, ackCode, id, nullptr, 0));
      return;
  }
}

// ---------------------------------------------------------------------------------
// Memory dispatch

uint16_t Board::MemRead(uint64_t address, uint8_t* out, uint32_t length) {
  const uint32_t high = static_cast<uint32_t>(address >> 32);
  const uint32_t low = static_cast<uint32_t>(address);
  // The config windows are matched on the low word alone for any high word. Bits 8-9 select one of
  // four 20-byte slots.
  if (low == kI2cConfigWindow && length <= 20) {
    if (length) memcpy(out, m_i2cConfig[(high >> 8) & 3], length);
    return kStatusSuccess;
  }
  if (low == kSpiConfigWindow && length <= 20) {
    if (length) memcpy(out, m_spiConfig[(high >> 8) & 3], length);
    return kStatusSuccess;
  }
  if (high == 0) return m_memory.Read(address, out, length);
  if (high == 1 && low == 0) {
    // Values of the register list written before.
    if (length != m_multiReadList.size() * 4) return kStatusInvalidParameter;
    for (size_t i = 0; i < m_multiReadList.size(); ++i) {
      const uint16_t s = MemRead(m_multiReadList[i], out + 4 * i, 4);
      if (s != kStatusSuccess) return s;
    }
    return kStatusSuccess;
  }
  return BusRead(high, low, out, length);
}

uint16_t Board::MemWrite(uint64_t address, const uint8_t* data, uint32_t length) {
  const uint32_t high = static_cast<uint32_t>(address >> 32);
  const uint32_t low = static_cast<uint32_t>(address);
  if (low == kI2cConfigWindow && length <= 20) {
    if (length) memcpy(m_i2cConfig[(high >> 8) & 3], data, length);
    return kStatusSuccess;
  }
  if (low == kSpiConfigWindow && length <= 20) {
    if (length) memcpy(m_spiConfig[(high >> 8) & 3], data, length);
    return kStatusSuccess;
  }
  if (high == 0) return m_memory.Write(address, data, length);
  if (high == 1 && low == 0) {
    if (length < 4) return kStatusInvalidParameter;
    const uint32_t kind = GetLe32(data);
    if (kind == 0) {
      // Kind 0 takes pairs of a little-endian address and a 4-byte value. A length of 4 is an
      // empty list and succeeds.
      if ((length - 4) % 8 != 0) return kStatusInvalidParameter;
      for (uint32_t off = 4; off < length; off += 8) {
        const uint16_t s = MemWrite(GetLe32(data + off), data + off + 4, 4);
        if (s != kStatusSuccess) return s;
      }
      return kStatusSuccess;
    }
    if (kind == 1) {
      if ((length - 4) % 4 != 0) return kStatusInvalidParameter;
      // Kind 1 replaces the list that later multi-reads use. Three addresses make a length of 16.
      m_multiReadList.clear();
      for (uint32_t off = 4; off < length; off += 4) m_multiReadList.push_back(GetLe32(data + off));
      return kStatusSuccess;
    }
    return kStatusInvalidParameter;
  }
  return BusWrite(high, low, data, length);
}

// ---------------------------------------------------------------------------------
// I2C and SPI engines

uint16_t Board::I2cTransfer(int bus, uint8_t slave, const std::vector<uint8_t>& writeBytes, uint8_t* readOut,
                            uint32_t readLength, bool ignoreAck) {
  // Matching ignores bit 0 of the slave address. The write comes first, then the read.
  std::shared_ptr<I2cDevice> dev = FindI2cDevice(bus, slave);
  bool ack = dev != nullptr;
  // A transfer with neither bytes to write nor to read is an address-only probe, which
  // the device answers like a write.
  if (ack && (!writeBytes.empty() || readLength == 0)) ack = dev->Write(writeBytes.data(), writeBytes.size());
  if (ack && readLength) ack = dev->Read(readOut, readLength);
  if (ack) return kStatusSuccess;
  // After a missing acknowledge, read data is 0xFF. When the acknowledge is ignored, that data is
  // still returned, with success.
  if (readLength) memset(readOut, 0xFF, readLength);
  if (ignoreAck) return kStatusSuccess;
  // A missing acknowledge is the board's own failure: code 0 in the error register.
  m_memory.SetWord(kRegErrorCode, 0);
  return kStatusBoardError;
}

// The slave is in bits 16-23 of the high word, and bit 10 ignores acknowledges. A batched read has
// bits 8-9 equal to 2 and needs the register list set before.
uint16_t Board::BusRead(uint32_t high, uint32_t low, uint8_t* out, uint32_t length) {
  const uint8_t slave = static_cast<uint8_t>(high >> 16);
  const bool rapid = (high & 0x400) != 0;
  if ((high & 0x300) == 0x200 && low == kI2cBatchWindow) {
    // Bits 12-13 give the register width and bits 14-15 the value width. With widths 2 and 1 and
    // three registers, length must be 3.
    const uint32_t a = WidthField((high >> 12) & 3), v = WidthField((high >> 14) & 3);
    if (length != m_batchRegisters.size() * v) return kStatusInvalidParameter;
    for (size_t i = 0; i < m_batchRegisters.size(); ++i) {
      std::vector<uint8_t> reg(a);
      for (uint32_t k = 0; k < a; ++k) reg[k] = static_cast<uint8_t>(m_batchRegisters[i] >> (8 * (a - 1 - k)));
      // Batched transfers always use bus 2.
      const uint16_t s = I2cTransfer(2, slave, reg, out + i * v, v, rapid);
      if (s != kStatusSuccess) return s;
    }
    return kStatusSuccess;
  }
  if (IsSingleI2c(high, low))
    return I2cTransfer(SingleI2cBus(high), slave, SingleI2cRegisterBytes(high, low), out, length, rapid);
  // The SPI path is taken when the low word is in the SPI window or the high word has bit 4 set.
  if ((low & 0xFFFF0000) == kSpiWindow || (high & 0x10)) return SpiWindowRead(high, low, out, length);
  return kStatusInvalidAddress;
}

uint16_t Board::BusWrite(uint32_t high, uint32_t low, const uint8_t* data, uint32_t length) {
  const uint8_t slave = static_cast<uint8_t>(high >> 16);
  const bool rapid = (high & 0x400) != 0;
  // Bits 8-9 equal to 2, low 0 and bit 0 set this list. It must be checked before the single-I2C
  // test, which bit 5 or the window could also match.
  if ((high & 0x300) == 0x200 && low == 0 && (high & 1)) {
    const uint32_t a = WidthField((high >> 12) & 3);
    if (length < 4 || GetLe32(data) != 1 || (length - 4) % a != 0) return kStatusInvalidParameter;
    m_batchRegisters.clear();
    for (uint32_t off = 4; off < length; off += a) {
      uint32_t reg = 0;
      for (uint32_t k = 0; k < a; ++k) reg = reg << 8 | data[off + k];
      m_batchRegisters.push_back(reg);
    }
    return kStatusSuccess;
  }
  if ((high & 0x300) == 0x200 && low == kI2cBatchWindow) {
    const uint32_t a = WidthField((high >> 12) & 3), v = WidthField((high >> 14) & 3);
    // Each entry holds register and value bytes and is sent as one write. The first failure stops
    // the rest.
    if (length % (a + v) != 0) return kStatusInvalidParameter;
    for (uint32_t off = 0; off < length; off += a + v) {
      std::vector<uint8_t> entry(data + off, data + off + a + v);
      const uint16_t s = I2cTransfer(2, slave, entry, nullptr, 0, rapid);
      if (s != kStatusSuccess) return s;
    }
    return kStatusSuccess;
  }
  if (IsSingleI2c(high, low)) {
    std::vector<uint8_t> bytes = SingleI2cRegisterBytes(high, low);
    // The register bytes and the data go out in a single write.
    bytes.insert(bytes.end(), data, data + length);
    return I2cTransfer(SingleI2cBus(high), slave, bytes, nullptr, 0, rapid);
  }
  if ((low & 0xFFFF0000) == kSpiWindow || (high & 0x10)) return SpiWindowWrite(high, low, data, length);
  return kStatusInvalidAddress;
}

uint16_t Board::SpiWindowRead(uint32_t high, uint32_t low, uint8_t* out, uint32_t length) {
  // The direct form uses the whole low word, and the window form its low 16 bits. Registers are
  // read in ascending order.
  const uint32_t reg = (high & 0x10) ? low : (low & 0xFFFF);
  // FPGA registers: 16-bit words, big-endian; bit 15 of the address marks a read.
  uint16_t r = static_cast<uint16_t>(reg & 0x7FFF);
  for (uint32_t off = 0; off < length; off += 2, ++r) {
    const uint16_t v = FpgaRegister(r);
    out[off] = static_cast<uint8_t>(v >> 8);
    // An odd length gives only the high byte of the last register. For example, 0x8010 with length
    // 3 reads register 0x10 whole and the high byte of 0x11.
    if (off + 1 < length) out[off + 1] = static_cast<uint8_t>(v);
  }
  return kStatusSuccess;
}

uint16_t Board::SpiWindowWrite(uint32_t high, uint32_t low, const uint8_t* data, uint32_t length) {
  const uint32_t reg = (high & 0x10) ? low : (low & 0xFFFF);
  uint16_t r = static_cast<uint16_t>(reg & 0x7FFF);
  // Only whole pairs are written, and a trailing odd byte is ignored. A hook's write takes the
  // value instead of storing it.
  for (uint32_t off = 0; off + 1 < length; off += 2, ++r) {
    const uint16_t v = GetBe16(data + off);
    auto it = m_fpgaHooks.find(r);
    if (it != m_fpgaHooks.end() && it->second.write)
      it->second.write(v);
    else
      m_fpga[r] = v;
  }
  return kStatusSuccess;
}

uint16_t Board::FpgaRegister(uint16_t reg) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_fpgaHooks.find(reg);
  // A hook's read beats the stored value, and registers never set read as 0.
  if (it != m_fpgaHooks.end() && it->second.read) return it->second.read();
  auto v = m_fpga.find(reg);
  return v == m_fpga.end() ? 0 : v->second;
}

void Board::AddFpgaRegister(uint16_t reg, std::function<uint16_t()> read, std::function<void(uint16_t)> write) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // This replaces any earlier hook. With a read but no write, writes still land in m_fpga, but
  // reads come from the hook.
  m_fpgaHooks[reg] = FpgaHook{std::move(read), std::move(write)};
}

uint16_t Board::PortTransfer(uint8_t port, const uint8_t* frame, size_t length, uint16_t readLength,
                             std::vector<uint8_t>* out) {
  auto h = m_portHandlers.find(port);
  // An installed handler takes the port before any built-in answer.
  if (h != m_portHandlers.end()) return h->second(frame, length, readLength, out);
  if (port == 2) {
    // I2C block read on the sensor bus: mode, slave, read length, write length, bytes.
    if (length < 10) return kStatusInvalidParameter;
    const uint8_t mode = frame[0];
    const uint8_t slave = frame[1];
    const uint16_t n = GetBe16(frame + 2);
    const uint16_t w = GetBe16(frame + 8);
    if (10u + w > length || n > readLength) return kStatusInvalidParameter;
    std::vector<uint8_t> address(frame + 10, frame + 10 + w);
    out->assign(n, 0);
    return I2cTransfer(2, slave, address, out->data(), n, (mode & 0x20) != 0);
  }
  if (port == 3) {
    // Sensor SPI: no device answers; reads give zeros.
    if (length < 16) return kStatusInvalidParameter;
    out->assign(readLength, 0);
    return kStatusSuccess;
  }
  if (port == 6) {
    // The sensor port: nothing sits behind it on the simulated board, so it loops back.
    // A transfer's read answers the bytes of the last write, repeated to the length
    // asked (zeros before the first write).
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A zero-length write keeps the earlier bytes. With a last write of {1,2,3} and a read length
    // of 5, the read gives 1,2,3,1,2.
    if (length > 0) m_portLoopback.assign(frame, frame + length);
    out->assign(readLength, 0);
    for (size_t i = 0; i < readLength && !m_portLoopback.empty(); ++i)
      (*out)[i] = m_portLoopback[i % m_portLoopback.size()];
    return kStatusSuccess;
  }
  return kStatusInvalidParameter;
}

void Board::SetPortHandler(uint8_t port, PortHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (handler)
    m_portHandlers[port] = std::move(handler);
  else
    m_portHandlers.erase(port);  // the board's own answer again
}

void Board::AttachI2cDevice(int bus, std::shared_ptr<I2cDevice> device) {
  // An out-of-range bus or a null device is dropped silently. A device already at the same
  // address, ignoring bit 0, is replaced.
  if (bus < 0 || bus > 3 || !device) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  DetachI2cDevice(bus, device->SlaveAddress());
  m_buses[bus].push_back(std::move(device));
}

void Board::DetachI2cDevice(int bus, uint8_t slave) {
  if (bus < 0 || bus > 3) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& v = m_buses[bus];
  v.erase(std::remove_if(v.begin(), v.end(),
                         [slave](const std::shared_ptr<I2cDevice>& d) { return (d->SlaveAddress() & 0xFE) == (slave & 0xFE); }),
          v.end());
}

std::shared_ptr<I2cDevice> Board::FindI2cDevice(int bus, uint8_t slave) {
  if (bus < 0 || bus > 3) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The first match in attach order wins.
  for (auto& d : m_buses[bus])
    if ((d->SlaveAddress() & 0xFE) == (slave & 0xFE)) return d;
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Board thread, log, faults and knobs

void Board::Schedule(uint32_t delayMs, std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    // Tasks are keyed by their due time in microseconds, and ThreadMain runs the entry at begin()
    // first.
    m_tasks.emplace(platform::MonotonicMicros() + static_cast<uint64_t>(delayMs) * 1000, std::move(fn));
  }
  m_taskCv.notify_all();
}

// Each wait ends with a fresh check, so a spurious wake-up or a newly scheduled earlier task is
// handled. Running a task with the task mutex released lets it call Schedule and take m_mutex.
// Holding it there could deadlock against TakeCommand, which holds m_mutex while it schedules.
void Board::ThreadMain() {
  std::unique_lock<std::mutex> lock(m_taskMutex);
  while (!m_stop) {
    if (m_tasks.empty()) {
      m_taskCv.wait(lock);
      continue;
    }
    const uint64_t now = platform::MonotonicMicros();
    auto it = m_tasks.begin();
    if (it->first > now) {
      m_taskCv.wait_for(lock, std::chrono::microseconds(it->first - now));
      continue;
    }
    auto fn = std::move(it->second);
    m_tasks.erase(it);
    lock.unlock();
    fn();
    lock.lock();
  }
}

void Board::AppendLog(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_log += text;
}

void Board::SetAckFilter(AckFilter filter) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_ackFilter = std::move(filter);
}

void Board::InjectFault(const Fault& fault) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A fault with a count of 0 is ignored.
  if (fault.count) m_faults.push_back(fault);
}

void Board::ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_faults.clear();
}

void Board::FailOpens(OpenStatus status, int count) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_openFailure = status;
  // The next count opens fail with this status, even on a board that is not open.
  m_openFailures = count;
}

void Board::Unplug() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_unplugged = true;
  }
  // Queued answers that are already scheduled still run, but they see the flag and drop their
  // packets.
  m_commandIn.CancelAll(ReadStatus::kDisconnected);
  m_streamIn.CancelAll(ReadStatus::kDisconnected);
}

void Board::Replug() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Faults, m_open and all other state are left as they were.
  m_unplugged = false;
  m_commandIn.Flush();
}

bool Board::Unplugged() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_unplugged;
}

void Board::SetAnswerDelay(uint32_t ms) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_answerDelayMs = ms;
}

void Board::SetVendorFailure(bool fail) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_vendorFailure = fail;
}

void Board::SetVendorResult(uint32_t result) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_vendorResult = result;
}

void Board::SetFlashWriteProtect(uint32_t bits) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Any nonzero value makes flash writes and erases fail with write-protect, and it also shows in
  // the status register.
  m_flashWp = bits & 3;
}

void Board::SetFlashBusyPolls(int polls) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_flashBusyPolls = polls;
}

std::vector<uint32_t> Board::FlashEraseCommands() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_eraseCommands;
}

void Board::SetFirmwareCommitResult(uint32_t finalCode, uint32_t stepPerPoll) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_commitFinal = finalCode;
  m_commitStep = stepPerPoll;
}

void Board::SetFirmwareCrcCorruption(bool corrupt) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_crcCorrupt = corrupt;
}

std::vector<uint8_t> Board::FirmwareImage() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The image is cut to the set length, but unlike the CRC it is not padded with 0xFF.
  std::vector<uint8_t> image(m_firmware.begin(), m_firmware.begin() + std::min<size_t>(m_firmware.size(), m_firmwareLength));
  return image;
}

uint32_t Board::FirmwareCommits() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_commits;
}

uint32_t Board::CommandsSeen() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_commandsSeen;
}

// This reads the pipe's count without taking m_mutex.
size_t Board::CommandBytesWaiting() const { return m_commandIn.WaitingBytes(); }

uint16_t Board::LastRequestId() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lastRequestId;
}

std::vector<uint8_t> Board::LastCommandPacket() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_lastPacket;
}

uint32_t Board::VendorRequestsSeen(uint8_t request) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_vendorSeen.find(request);
  return it == m_vendorSeen.end() ? 0 : it->second;
}

uint32_t Board::TimeWord() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_memory.Word(kRegTime);
}

}  // namespace sim

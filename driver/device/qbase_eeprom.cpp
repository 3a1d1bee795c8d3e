// The board's identity memory (serial EEPROM on I2C bus 0, slave 0xA2, 16-bit words
// stored high byte first) and the I2C adapter in the board's FPGA with its identity
// chip. Caller buffers receive each word low byte first.
#include <cstring>

#include "driver/device/board_services.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace bs = board_services;

namespace {

// The adapter's FPGA registers as board memory (bit 15 of the register marks a read).
constexpr uint32_t kAdapterHigh = 0x800;
// Base address through which the adapter's FPGA registers are reached: the register is added to
// it, and kAdapterHigh is passed as the second argument of every adapter memory call.
constexpr uint32_t kAdapterWindow = 0x016F0000;
// Writing 1 opens the adapter for a transfer, and I2cAdptRW writes 0 again on every exit.
constexpr uint16_t kAdptControl = 0x50E0;
// Reads 0 once the queued transfer has finished; bit 1 set means it failed.
constexpr uint16_t kAdptStatus = 0x50E1;
constexpr uint16_t kAdptCommand = 0x50E2;
constexpr uint16_t kAdptPending = 0x50E3;
// Each write here appends one command word to the transfer.
constexpr uint16_t kAdptQueue = 0x50E4;
// Count of bytes received by the last read transfer.
constexpr uint16_t kAdptReceived = 0x50E5;
// Each received byte is fetched by reading kAdptNext and then kAdptByte.
constexpr uint16_t kAdptNext = 0x50E6;
constexpr uint16_t kAdptByte = 0x50E7;
// Writing 0x4000 and then 0 resets the adapter.
constexpr uint16_t kAdptReset = 0x50E8;
// I2C slave of the identity chip behind the adapter, read by ReadAdapterId and ReadAdapterId2.
constexpr uint8_t kAdapterIdSlave = 0x7A;

// Swaps the two bytes, so an EEPROM word address such as 0x0012 is handed to the link as 0x1200.
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

}  // namespace

// --- words ------------------------------------------------------------------------------

int CZqQBase::WriteEepromWord(uint16_t address, uint16_t value) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Stores value high byte first, so 0x1234 goes out as 0x12 then 0x34; ReadEepromWord reassembles
  // the word in the same order.
  const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return m_pQLink->I2cWr(bs::kEepromBus, 2, 2, bs::kEepromSlave, Swap16(address), data);
}

int CZqQBase::ReadEepromWord(uint16_t address, uint16_t* value) {
  if (!value) return ZQ_ERROR_PARAMETER;
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  uint8_t data[2] = {};
  const int ret = m_pQLink->I2cRd(bs::kEepromBus, data, 2, bs::kEepromSlave, Swap16(address), 2, false, false);
  if (ret == ZQ_OK) *value = static_cast<uint16_t>(data[0] << 8 | data[1]);
  return ret;
}

int CZqQBase::SetEepromWriteProtect(int writable) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Only writable == 1 writes 0 to the register, and any other value writes 1. WriteNameWords
  // passes 1 before writing and 0 afterwards.
  return m_pQLink->U3VWriteReg(bs::kRegEepromWriteProtect, writable == 1 ? 0 : 1);
}

// Reads `size` bytes of words from `start` into `out` (low byte of each word first;
// an odd size keeps the first byte of the last word). Stops at the first failure.
static int ReadEepromArea(CZqQBase* dev, uint16_t start, char* out, int size) {
  int ret = ZQ_OK;
  // Word addresses advance by 2 per word. For example size 5 reads start, start+2 and start+4, and
  // keeps only the low byte of the last word.
  for (int off = 0; off < size; off += 2) {
    uint16_t w = 0;
    ret = dev->ReadEepromWord(static_cast<uint16_t>(start + off), &w);
    if (ret != ZQ_OK) return ret;
    out[off] = static_cast<char>(w & 0xFF);
    if (off + 1 < size) out[off + 1] = static_cast<char>(w >> 8);
  }
  return ret;
}

int CZqQBase::GetHardwareVersion(void* out) {
  ZQ_LOG(ZQDBG_VERSION, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::GetHardwareVersion\r\n");
  if (!out) return ZQ_ERROR_PARAMETER;
  // Always reads 16 bytes, so out must hold at least 16.
  return ReadEepromArea(this, bs::kEepromHwVersion, static_cast<char*>(out), 16);
}

int CZqQBase::GetHardwareInfo(char* out, int size, int* written) {
  ZQ_LOG(ZQDBG_VERSION, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::GetHardwareInfo\r\n");
  // A size of 0 or less reads nothing and reports 0 written. Otherwise written reports the full
  // size even when a word read failed part way.
  if (size > 0 && !out) return ZQ_ERROR_PARAMETER;
  const int ret = ReadEepromArea(this, bs::kEepromHwInfo, out, size);
  if (written) *written = size > 0 ? size : 0;
  return ret;
}

int CZqQBase::GetSerialNumber(char* out, int size, int* written) {
  if (size > 0 && !out) return ZQ_ERROR_PARAMETER;
  uint16_t words[4] = {};
  int ret = ZQ_OK;
  // The loop stops at the first failed word, and that code is returned.
  for (int i = 0; i < 4 && ret == ZQ_OK; ++i) ret = ReadEepromWord(static_cast<uint16_t>(bs::kEepromSerial + 2 * i), &words[i]);
  char text[bs::kSerialTextBytes] = {};
  // A serial read only in part is no serial.
  if (ret == ZQ_OK) bs::FormatSerial(words, text);
  // The caller's buffer takes at most its size.
  const int n = size < 0 ? 0 : size < bs::kSerialTextBytes ? size : bs::kSerialTextBytes;
  // text starts zero-filled, so after a failed read n zero bytes are still copied and reported as
  // written.
  if (n > 0) memcpy(out, text, static_cast<size_t>(n));
  if (written) *written = n;
  return ret;
}

// The three user areas differ only in the EEPROM address they start at.
int CZqQBase::ReadUserArea(char* out, int size) {
  if (size > 0 && !out) return ZQ_ERROR_PARAMETER;
  return ReadEepromArea(this, bs::kEepromUserArea, out, size);
}

int CZqQBase::ReadUserArea2(char* out, int size) {
  if (size > 0 && !out) return ZQ_ERROR_PARAMETER;
  return ReadEepromArea(this, bs::kEepromUserArea2, out, size);
}

int CZqQBase::ReadUserArea3(char* out, int size) {
  if (size > 0 && !out) return ZQ_ERROR_PARAMETER;
  return ReadEepromArea(this, bs::kEepromUserArea3, out, size);
}

// --- user-defined name ----------------------------------------------------------------

// Opens the write-protect line, writes the header and the name's words (and the flag
// word when `flag` >= 0), and closes the line again on every path.
static int WriteNameWords(CZqQBase* dev, const char* name, int length, int flag) {
  // The length range is checked before the name pointer, so a bad length is reported even when
  // name is null.
  if (length < 1 || length > bs::kNameLengthMax) return ZQ_ERROR_RANGE;
  if (!name) return ZQ_ERROR_PARAMETER;
  dev->SetEepromWriteProtect(1);
  // The header holds the marker in its low byte and the length in its high byte, so length 5 gives
  // kNameMarker | 0x0500. ReadUserDefinedName checks both parts.
  int ret = dev->WriteEepromWord(bs::kEepromNameHeader, static_cast<uint16_t>(bs::kNameMarker | length << 8));
  if (ret == ZQ_OK) {
    platform::SleepMs(20);
    for (int i = 0; i < length; i += 2) {
      const uint8_t lo = static_cast<uint8_t>(name[i]);
      // Two characters go into each word, the first in the low byte. An odd length pads the last
      // word with 0, so "abc" writes 0x6261 and then 0x0063.
      const uint8_t hi = i + 1 < length ? static_cast<uint8_t>(name[i + 1]) : 0;
      ret = dev->WriteEepromWord(static_cast<uint16_t>(bs::kEepromName + i), static_cast<uint16_t>(hi << 8 | lo));
      platform::SleepMs(10);
      if (ret != ZQ_OK) break;
    }
    // The flag word is written even after a failed name word, and its result never changes ret.
    if (flag >= 0) dev->WriteEepromWord(bs::kEepromNameFlag, static_cast<uint16_t>(flag != 0 ? 1 : 0));
  }
  dev->SetEepromWriteProtect(0);
  return ret;
}

// Passing -1 leaves the flag word unwritten. WriteUserDefinedName2 maps any flag to 0 or 1, so it
// always writes the flag word.
int CZqQBase::WriteUserDefinedName(const char* name, int length) { return WriteNameWords(this, name, length, -1); }

int CZqQBase::WriteUserDefinedName2(const char* name, int length, int flag) {
  return WriteNameWords(this, name, length, flag != 0 ? 1 : 0);
}

int CZqQBase::ReadUserDefinedName(char* out, int size, int* length) {
  uint16_t header = 0;
  int ret = ReadEepromWord(bs::kEepromNameHeader, &header);
  if (ret != ZQ_OK) return ret;
  // The length is the header's high byte, and it is reported even when the marker does not match.
  const int n = header >> 8;
  if (length) *length = n;
  if ((header & 0xFF) != bs::kNameMarker || n == 0) return 0;
  if (size <= 0) return ZQ_OK;
  if (!out) return ZQ_ERROR_PARAMETER;
  // Reads size bytes from the name area, not the stored length n.
  return ReadEepromArea(this, bs::kEepromName, out, size);
}

// --- I2C adapter ----------------------------------------------------------------------

static int AdapterWrite(CZqU3Device* link, const char* device, uint16_t reg, uint16_t value) {
  // Each adapter register takes a two-byte big-endian value; a failure is logged and returned.
  uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  const int ret = link->U3VWriteMem(kAdapterWindow + reg, kAdapterHigh, b, 2);
  if (ret != ZQ_OK)
    ZQ_LOG(ZQDBG_LINK, ZQDBG_ERROR, device, "%s(U3VWriteMem) fail, uPort:%d, bRw:%d, uRegAddr:0x%x, iRet:%d\r\n",
           "CZqU3Device::SpiRw", 0, 0, reg, ret);
  return ret;
}

static int AdapterRead(CZqU3Device* link, const char* device, uint16_t reg, uint16_t* value) {
  uint8_t b[2] = {};
  uint16_t n = 2;
  // Bit 15 of the register makes this a read. A reply shorter than two bytes becomes
  // ZQ_ERROR_SHORT_TRANSFER and leaves value untouched.
  int ret = link->U3VReadMem(&n, kAdapterWindow + (reg | 0x8000u), kAdapterHigh, b);
  if (ret == ZQ_OK && n < 2) ret = ZQ_ERROR_SHORT_TRANSFER;
  if (ret != ZQ_OK) {
    ZQ_LOG(ZQDBG_LINK, ZQDBG_ERROR, device, "%s(U3VReadMem) fail, uPort:%d, bRw:%d, uRegAddr:0x%x, iRet:%d\r\n",
           "CZqU3Device::SpiRw", 0, 1, reg, ret);
    return ret;
  }
  *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return ZQ_OK;
}

// Builds a whole I2C transaction as queued adapter commands, then polls the status until it
// finishes, fails or times out. Most adapter accesses ignore their own errors; only the polled
// status and the received count decide the result.
int CZqQBase::I2cAdptRW(int read, uint8_t slave, uint16_t reg, int registerWidth, void* data, uint16_t length) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (length > 0 && !data) return ZQ_ERROR_PARAMETER;
  CZqU3Device* link = m_pQLink;
  const char* dev = m_pszDeviceName;
  const int rw = read ? 1 : 0;
  auto reset = [&] {
    AdapterWrite(link, dev, kAdptReset, 0x4000);
    AdapterWrite(link, dev, kAdptReset, 0x0000);
  };
  uint16_t v = 0;
  // Before a read, bytes left over from an earlier read trigger a reset.
  if (read && AdapterRead(link, dev, kAdptReceived, &v) == ZQ_OK && v != 0) reset();
  uint16_t status = 0, pending = 0;
  AdapterRead(link, dev, kAdptStatus, &status);
  AdapterRead(link, dev, kAdptPending, &pending);
  // A busy or pending adapter is reset. In either case the reset bit is then cleared and the
  // adapter opened.
  if (status != 0 || pending != 0) AdapterWrite(link, dev, kAdptReset, 0x4000);
  AdapterWrite(link, dev, kAdptReset, 0x0000);
  AdapterWrite(link, dev, kAdptControl, 0x0001);
  auto queue = [&](uint16_t command) { AdapterWrite(link, dev, kAdptQueue, command); };
  // The queue holds the slave address and one or two register bytes, high byte first when
  // registerWidth is 2. A write then adds its data bytes. A read adds a 0x0200 command, the slave
  // with bit 0 set, and one command per byte, with the last one marked 0x2400. A final 0x0200 ends
  // every transfer.
  queue(static_cast<uint16_t>(0x1900 | slave));
  if (registerWidth == 2) queue(static_cast<uint16_t>(0x1800 | reg >> 8));
  queue(static_cast<uint16_t>(0x1800 | (reg & 0xFF)));
  uint8_t* bytes = static_cast<uint8_t*>(data);
  if (!read) {
    for (uint16_t i = 0; i < length; ++i) queue(static_cast<uint16_t>(0x1800 | bytes[i]));
  } else {
    queue(0x0200);
    queue(static_cast<uint16_t>(0x1900 | slave | 1));
    for (uint16_t i = 0; i < length; ++i) queue(i + 1 == length ? 0x2400 : 0x0400);
  }
  queue(0x0200);

  const uint32_t start = platform::TickCount32();
  // The wait allows length + 50 ticks, so 8 bytes get 58. The unsigned subtraction stays right
  // when the tick counter wraps.
  const uint32_t allowed = static_cast<uint32_t>(length) + 50;
  int ret;
  for (;;) {
    AdapterRead(link, dev, kAdptStatus, &status);  // a failed read keeps the last status
    if (status == 0) {
      ret = ZQ_OK;
      if (read) {
        uint16_t received = 0;
        AdapterRead(link, dev, kAdptReceived, &received);
        // A count mismatch is logged and sets ret to ZQ_ERROR, yet the loop below still reads
        // length bytes.
        if (received != length) {
          ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, dev, "I2cAdptRW(dev:0x%02X, reg:0x%04X, rw:%d): bytes lost, curr:%d, need:%d\r\n",
                 slave, reg, rw, received, length);
          ret = ZQ_ERROR;
        }
        for (uint16_t i = 0; i < length; ++i) {
          uint16_t first = 0, second = 0;
          AdapterRead(link, dev, kAdptNext, &first);
          // When the kAdptByte read fails, the value read from kAdptNext is stored instead.
          bytes[i] = static_cast<uint8_t>(AdapterRead(link, dev, kAdptByte, &second) == ZQ_OK ? second : first);
        }
      }
      break;
    }
    if (status & 2) {
      uint16_t command = 0;
      AdapterRead(link, dev, kAdptCommand, &command);
      ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, dev, "I2cAdptRW(dev:0x%02X, reg:0x%04X, rw:%d): failed, current cmd:0x%08X\r\n",
             slave, reg, rw, command);
      ret = 0;
      break;
    }
    if (platform::TickCount32() - start > allowed) {
      uint16_t command = 0;
      AdapterRead(link, dev, kAdptCommand, &command);
      ZQ_LOG(ZQDBG_I2C, ZQDBG_ERROR, dev, "I2cAdptRW(dev:0x%02X, reg:0x%04X, rw:%d): timeout, current cmd:0x%08X\r\n",
             slave, reg, rw, command);
      ret = ZQ_ERROR;
      break;
    }
  }
  // The adapter is closed on every exit, and only a failed transfer is also reset.
  AdapterWrite(link, dev, kAdptControl, 0x0000);
  if (ret == ZQ_OK) return ZQ_OK;
  reset();
  return ret;
}

// Reads 8 bytes from register reg of the identity chip with a one-byte register address, and
// returns them as two little-endian 32-bit values. size must be at least 8, though only out[0] and
// out[1] are filled.
static int ReadAdapterIdAt(CZqQBase* dev, uint8_t reg, int* out, int size) {
  if (size < 8 || !out) return ZQ_ERROR_PARAMETER;
  uint8_t bytes[8] = {};
  const int ret = dev->I2cAdptRW(1, kAdapterIdSlave, reg, 1, bytes, 8);
  if (ret == ZQ_OK) {
    out[0] = static_cast<int>(platform::GetLe32(bytes));
    out[1] = static_cast<int>(platform::GetLe32(bytes + 4));
  }
  return ret;
}

int CZqQBase::ReadAdapterId(int* out, int size) { return ReadAdapterIdAt(this, 0x75, out, size); }

int CZqQBase::ReadAdapterId2(int* out, int size) { return ReadAdapterIdAt(this, 0x76, out, size); }

// CZqU3Device: the board's I2C and SPI buses, reached through memory windows whose
// high address word describes the transfer, and through the port tunnel.
#include <cstring>
#include <vector>

#include "driver/link/u3v_protocol.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

// Logs under the link category, tagged with this device's log name; each method below that logs
// without naming a category uses it.
#define LLOG(level, ...) ZQ_LOG(ZQDBG_LINK, level, m_szLogName, __VA_ARGS__)

namespace {

using u3v::kI2cBatchWindow;
using u3v::kI2cConfigWindow;
using u3v::kI2cSingleWindow;
using u3v::kSpiConfigWindow;
using u3v::kSpiWindow;
// Largest payload one memory write or read may carry. The bus methods test their lengths against
// these before building a command, so an oversized request fails here with ZQ_ERROR_RANGE before
// any command is built.
constexpr uint32_t kWriteMax = u3v::kWriteMemMax;
constexpr uint32_t kReadMax = u3v::kReadMemMax;

// Register and value widths of the batched modes. Modes 5 to 9 carry 4-byte values:
// mode 5 with a 2-byte register, modes 6 to 9 with a 1- to 4-byte register. Modes above
// 9 are not defined.
bool BatchWidths(uint8_t mode, uint32_t* a, uint32_t* v) {
  // Indexed by mode: kA gives the register width in bytes and kV the value width. Mode 4 has both
  // widths zero, and the callers refuse it. For example, mode 3 gives a 2-byte register and a
  // 2-byte value, so each entry packs into 4 bytes.
  static const uint8_t kA[] = {1, 1, 2, 2, 0, 2, 1, 2, 3, 4};
  static const uint8_t kV[] = {1, 2, 1, 2, 0, 4, 4, 4, 4, 4};
  // sizeof of a uint8_t array is its element count, so mode 10 and above return false and leave a
  // and v unwritten.
  if (mode >= sizeof(kA)) return false;
  *a = kA[mode];
  *v = kV[mode];
  return true;
}

// Packs the batch descriptor: slave in bits 16 and up, value width mod 4 in bits 14-15, register
// width mod 4 in bits 12-13, rapid as bit 10, and bit 9 always set. A width of 4 encodes as 0. For
// slave 0x36, mode 1 (a=1, v=2), not rapid: 0x360000 | 0x8000 | 0x1000 | 0x200 = 0x369200.
uint32_t BatchDescriptor(uint8_t slave, uint32_t a, uint32_t v, bool rapid) {
  return static_cast<uint32_t>(slave) << 16 | (v & 3) << 14 | (a & 3) << 12 | (rapid ? 0x400u : 0u) | 0x200u;
}

// Writes the low `width` bytes of value, most significant first: value 0x1234 at width 2 gives 12
// 34, and any higher bytes are dropped.
void PutBe(uint8_t* p, uint32_t value, uint32_t width) {
  for (uint32_t k = 0; k < width; ++k) p[k] = static_cast<uint8_t>(value >> (8 * (width - 1 - k)));
}

}  // namespace

// Writes the config field by field into a 20-byte little-endian image, so the host's byte order
// and struct padding never reach the board. The port picks the window offset as (port & 3) << 8,
// while b[0] carries the port unmasked.
int CZqU3Device::SetI2cConfig(const I2cPortConfig* cfg) {
  if (!cfg) return ZQ_ERROR_PARAMETER;
  // Flag bits are logged one by one: bit 0 SCL, bit 1 SDA, bit 2 read address phase without stop.
  ZQ_LOG(ZQDBG_I2C, ZQDBG_PROC, m_szLogName,
         "CZqU3Device::SetI2cConfig: port:%d, SclCurrent:%d, SdaCurrent:%d, RdAddrNoStop:%d, Rate:%d, AckTo:%d, "
         "BusTo:%d, Interval:%d\r\n",
         cfg->port, static_cast<int>(cfg->flags & 1), static_cast<int>((cfg->flags >> 1) & 1),
         static_cast<int>((cfg->flags >> 2) & 1), cfg->rate, static_cast<int>(cfg->ackTimeout),
         static_cast<int>(cfg->busTimeout), static_cast<int>(cfg->interval));
  uint8_t b[20];
  b[0] = cfg->port;
  b[1] = cfg->reserved;
  platform::PutLe16(b + 2, cfg->rate);
  platform::PutLe32(b + 4, cfg->flags);
  platform::PutLe32(b + 8, cfg->ackTimeout);
  platform::PutLe32(b + 12, cfg->busTimeout);
  platform::PutLe32(b + 16, cfg->interval);
  return U3VWriteMem(kI2cConfigWindow, static_cast<uint32_t>(cfg->port & 3) << 8, b, sizeof(b));
}

// The trailing int parameter is unused; the write always goes through I2cWr with flags 0.
int CZqU3Device::I2cWrite(uint8_t slave, uint32_t reg, uint8_t port, const void* data, uint32_t length, int) {
  return I2cWr(port, length, 0, slave, reg, data);
}

int CZqU3Device::I2cRead(uint8_t slave, uint32_t reg, uint8_t port, void* data, uint32_t length) {
  // I2cRd takes a 16-bit length, so anything above 0xFFFF is refused here rather than truncated by
  // the cast.
  if (length > 0xFFFF) return ZQ_ERROR_RANGE;
  return I2cRd(port, data, 0, slave, reg, static_cast<uint16_t>(length), false, false);
}

// The high word describes the transfer: slave in bits 16 and up, length mod 4 in bits 14-15, port
// mod 4 in bits 12-13, flags in bits 8-9, and bit 5 for ports above 2. Example: port 1, slave
// 0x50, length 2, flags 0 gives 0x500000 | 0x8000 | 0x1000 = 0x509000.
int CZqU3Device::I2cWr(uint8_t port, uint32_t length, uint8_t flags, uint8_t slave, uint32_t reg, const void* data) {
  if (!m_bLinkEnabled) return ZQ_ERROR_NOT_SUPPORTED;
  if (length > kWriteMax) return ZQ_ERROR_RANGE;
  if (length && !data) return ZQ_ERROR_PARAMETER;
  const bool wide = port > 2;
  const uint32_t high = static_cast<uint32_t>(slave) << 16 | (length & 3) << 14 | static_cast<uint32_t>(port & 3) << 12 |
                        static_cast<uint32_t>(flags & 3) << 8 | (wide ? 0x20u : 0u);
  // Ports above 2 take the register as the full low address word; the others use its low 16 bits
  // as an offset into the single-register window.
  const uint32_t low = wide ? reg : kI2cSingleWindow + (reg & 0xFFFF);
  uint16_t st = 0;
  int ret = U3VWriteMem(low, high, data, static_cast<uint16_t>(length), &st);
  if (ret != ZQ_OK) {
    // When the acknowledge status marks a board error, the board's error register supplies the
    // code returned.
    ret = ApplyErrorRegister(ret, st);
    LLOG(ZQDBG_ERROR, "%s fail,  uPort:%d, uSlave:0x%x, uRegAddr:0x%x,  bRapid:%d, bNoStop:%d, iRet:%d\r\n",
         "CZqU3Device::I2cWr", port, slave, reg, 0, 0, ret);
  }
  return ret;
}

// Builds the high word as I2cWr does, and adds bit 11 for noStop and bit 10 for rapid.
int CZqU3Device::I2cRd(uint8_t port, void* dataOut, uint8_t flags, uint8_t slave, uint32_t reg, uint16_t length,
                       bool rapid, bool noStop) {
  if (!m_bLinkEnabled) return ZQ_ERROR_NOT_SUPPORTED;
  if (length > kReadMax) return ZQ_ERROR_RANGE;
  if (length && !dataOut) return ZQ_ERROR_PARAMETER;
  const bool wide = port > 2;
  const uint32_t high = static_cast<uint32_t>(slave) << 16 | static_cast<uint32_t>(length & 3) << 14 |
                        static_cast<uint32_t>(port & 3) << 12 | (noStop ? 0x800u : 0u) | (rapid ? 0x400u : 0u) |
                        static_cast<uint32_t>(flags & 3) << 8 | (wide ? 0x20u : 0u);
  const uint32_t low = wide ? reg : kI2cSingleWindow + (reg & 0xFFFF);
  // U3VReadMem succeeds only when the acknowledge carries exactly this many bytes, so n is not
  // checked again afterwards.
  uint16_t n = length;
  uint16_t st = 0;
  int ret = U3VReadMem(&n, low, high, dataOut, &st);
  if (ret != ZQ_OK) {
    ret = ApplyErrorRegister(ret, st);
    LLOG(ZQDBG_ERROR, "%s fail,  uPort:%d, uSlave:0x%x, uRegAddr:0x%x,  bRapid:%d, bNoStop:%d, iRet:%d\r\n",
         "CZqU3Device::I2cRd", port, slave, reg, rapid, noStop, ret);
  }
  return ret;
}

// Packs count entries, each a register of a bytes followed by a value of v bytes, both big-endian,
// into one write to the batch window. Mode 6 (a=1, v=4) with count 3 packs 15 bytes.
int CZqU3Device::I2cWrMultiRegs(uint8_t slave, uint8_t mode, const uint32_t* registers, const uint32_t* values,
                                uint16_t count, bool rapid) {
  if (!registers || !values || count == 0) return ZQ_ERROR_PARAMETER;
  if (!m_bLinkEnabled) return ZQ_ERROR_NOT_SUPPORTED;
  uint32_t a = 0, v = 0;
  // The a + v == 0 test catches mode 4.
  if (!BatchWidths(mode, &a, &v) || a + v == 0) return ZQ_ERROR_PARAMETER;
  // This product cannot overflow in 32 bits, because count is at most 65535 and a + v at most 8.
  if (static_cast<uint32_t>(count) * (a + v) > kWriteMax) return ZQ_ERROR_RANGE;
  std::vector<uint8_t> packed(static_cast<size_t>(count) * (a + v));
  for (uint16_t i = 0; i < count; ++i) {
    PutBe(&packed[i * (a + v)], registers[i], a);
    PutBe(&packed[i * (a + v) + a], values[i], v);
  }
  uint16_t st = 0;
  int ret = U3VWriteMem(kI2cBatchWindow, BatchDescriptor(slave, a, v, rapid), packed.data(),
                        static_cast<uint16_t>(packed.size()), &st);
  if (ret != ZQ_OK) {
    ret = ApplyErrorRegister(ret, st);
    // The logged port is always 2.
    LLOG(ZQDBG_ERROR, "%s fail,  uPort:%d, uSlave:0x%x, uScheme:%d, uNum:%d, bRapid:%d, bNoStop:%d, iRet:%d\r\n",
         "CZqU3Device::I2cWrMultiRegs", 2, slave, mode, count, rapid, 0, ret);
  }
  return ret;
}

// Takes two commands. First it writes the register list, whose leading 4-byte block has byte 0 set
// to 1, to address 0 with descriptor | 1. Then it reads the values back from the batch window
// using the plain descriptor.
int CZqU3Device::I2cRdMultiRegs(uint8_t slave, uint8_t mode, const uint32_t* registers, uint32_t* values,
                                uint16_t count, bool rapid) {
  if (!registers || !values || count == 0) return ZQ_ERROR_PARAMETER;
  if (!m_bLinkEnabled) return ZQ_ERROR_NOT_SUPPORTED;
  uint32_t a = 0, v = 0;
  if (!BatchWidths(mode, &a, &v) || v == 0) return ZQ_ERROR_PARAMETER;
  // The list and its 4-byte block must fit one write, and the values must fit one read.
  if (static_cast<uint32_t>(count) * a + 4 > kWriteMax || static_cast<uint32_t>(count) * v > kReadMax)
    return ZQ_ERROR_RANGE;
  const uint32_t descriptor = BatchDescriptor(slave, a, v, rapid);
  std::vector<uint8_t> list(4 + static_cast<size_t>(count) * a);
  list[0] = 1;
  for (uint16_t i = 0; i < count; ++i) PutBe(&list[4 + i * a], registers[i], a);
  std::vector<uint8_t> data(static_cast<size_t>(count) * v);
  uint16_t st = 0;
  int ret;
  bool listFailed = false;
  {
    // The register list and the read that answers it form one unit.
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    // m_cmdLock is recursive, so this call and the read can take it again without deadlock.
    // Holding it across both keeps another thread's command from landing between the list and its
    // read.
    ret = U3VWriteMem(0, descriptor | 1, list.data(), static_cast<uint16_t>(list.size()), &st);
    if (ret != ZQ_OK) {
      listFailed = true;
    } else {
      uint16_t n = static_cast<uint16_t>(data.size());
      ret = U3VReadMem(&n, kI2cBatchWindow, descriptor, data.data(), &st);
    }
    // The error register is read while the lock is still held.
    if (ret != ZQ_OK) ret = ApplyErrorRegister(ret, st);
  }
  if (ret != ZQ_OK) {
    LLOG(ZQDBG_ERROR, "%s %s fail,  uPort:%d, uSlave:0x%x, uScheme:%d, uNum:%d, bRapid:%d, bNoStop:%d, iRet:%d\r\n",
         "CZqU3Device::I2cRdMultiRegs", listFailed ? "(U3VWriteMem)" : "(U3VReadMem)", 2, slave, mode, count, rapid, 0,
         ret);
    return ret;
  }
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    // Rebuilds each value big-endian from v bytes: with v=2, bytes 12 34 give 0x1234.
    for (uint32_t k = 0; k < v; ++k) value = value << 8 | data[i * v + k];
    values[i] = value;
  }
  return ZQ_OK;
}

// Writes the optional 20-byte config first and stops if that write fails; then it reads or writes.
// The bits word holds the port in bits 8-9 and width mod 8 in bits 10-12.
int CZqU3Device::SpiRw(void* data, uint8_t port, bool read, uint32_t reg, uint8_t width, const void* config20,
                       uint16_t length) {
  if (length && !data) return ZQ_ERROR_PARAMETER;
  const uint32_t bits = static_cast<uint32_t>(port & 3) << 8 | static_cast<uint32_t>(width & 7) << 10;
  uint16_t st = 0;
  int ret;
  if (config20) {
    ret = U3VWriteMem(kSpiConfigWindow, bits, config20, 20, &st);
    if (ret != ZQ_OK) {
      ret = ApplyErrorRegister(ret, st);
      LLOG(ZQDBG_ERROR, "%s(U3VWriteMem(U3VR_SPI_CONFIG_START) fail, uPort:%d, bRw:%d, uRegAddr:0x%x, iRet:%d\r\n",
           "CZqU3Device::SpiRw", port, read, reg, ret);
      return ret;
    }
  }
  // A width of 3 or more sets bit 4 and sends reg as the full low word. Otherwise reg's low 16
  // bits are an offset into the SPI window. The width tested here is unmasked.
  const uint32_t high = bits | (width >= 3 ? 0x10u : 0u);
  const uint32_t low = width >= 3 ? reg : kSpiWindow + (reg & 0xFFFF);
  if (read) {
    uint16_t n = length;
    ret = U3VReadMem(&n, low, high, data, &st);
    // A successful read that returns fewer bytes than were asked for becomes
    // ZQ_ERROR_SHORT_TRANSFER.
    if (ret == ZQ_OK && n < length) ret = ZQ_ERROR_SHORT_TRANSFER;
    if (ret != ZQ_OK) {
      ret = ApplyErrorRegister(ret, st);
      LLOG(ZQDBG_ERROR, "%s(U3VReadMem) fail, uPort:%d, bRw:%d, uRegAddr:0x%x, iRet:%d\r\n", "CZqU3Device::SpiRw", port,
           read, reg, ret);
    }
  } else {
    ret = U3VWriteMem(low, high, data, length, &st);
    if (ret != ZQ_OK) {
      ret = ApplyErrorRegister(ret, st);
      LLOG(ZQDBG_ERROR, "%s(U3VWriteMem) fail, uPort:%d, bRw:%d, uRegAddr:0x%x, iRet:%d\r\n", "CZqU3Device::SpiRw",
           port, read, reg, ret);
    }
  }
  return ret;
}

// Frame layout: byte 0 is 0x80 | mode, plus 0x08 when direction is 1; byte 1 is the slave; bytes
// 2-3 hold the read length (big-endian); bytes 4-7 stay zero; bytes 8-9 hold the address length;
// the address starts at byte 10. The frame goes through the port 2 tunnel.
int CZqU3Device::BuildI2cIoFrame(uint8_t slave, const void* address, uint16_t addressLength, int direction, void* out,
                                 uint16_t readLength, uint8_t mode) {
  // The frame holds at most 1024 bytes.
  if (addressLength > 1014 || readLength > 1024) return ZQ_ERROR_RANGE;
  // A 1014-byte limit keeps the address plus its 10-byte head inside the 1024-byte frame.
  if ((addressLength && !address) || (readLength && !out)) return ZQ_ERROR_PARAMETER;
  uint8_t frame[1024] = {};
  frame[0] = static_cast<uint8_t>(0x80 | mode | (direction == 1 ? 0x08 : 0));
  frame[1] = slave;
  platform::PutBe16(frame + 2, readLength);
  platform::PutBe16(frame + 8, addressLength);
  if (addressLength) memcpy(frame + 10, address, addressLength);
  uint8_t buffer[1024] = {};
  const int ret = GvcpIoRw(2, frame, static_cast<uint16_t>(addressLength + 10), buffer, readLength);
  // The reply lands in a local buffer and reaches out only on success, so a failed call leaves the
  // caller's buffer untouched.
  if (ret == ZQ_OK && readLength) memcpy(out, buffer, readLength);
  return ret;
}

namespace {

// Port-3 frame of a sensor SPI transfer.
std::vector<uint8_t> SpiFrame(const SpiRequest* req, uint8_t chunkByte) {
  // Reads carry only the command; writes carry the command followed by the write data. The 16-byte
  // head holds: byte 0 the read flag, 1 the device, 2 the command length, 5 and 6 the options, 7
  // the chunk byte, 8-9 the read length, 10-11 the payload length (both big-endian), and 12-15 the
  // parameter. A write with a 3-byte command and 4 data bytes makes a 23-byte frame.
  const uint32_t total = req->commandLength + (req->read ? 0 : req->writeLength);
  std::vector<uint8_t> f(16 + total, 0);
  f[0] = req->read ? 1 : 0;
  f[1] = req->device;
  f[2] = req->commandLength;
  f[5] = req->option1;
  f[6] = req->option2;
  f[7] = chunkByte;
  // The read length is cut to 16 bits; callers keep it at or below 4096.
  platform::PutBe16(&f[8], static_cast<uint16_t>(req->readLength));
  platform::PutBe16(&f[10], static_cast<uint16_t>(total));
  platform::PutBe32(&f[12], req->parameter);
  if (req->commandLength) memcpy(&f[16], req->command, req->commandLength);
  if (!req->read && req->writeLength) memcpy(&f[16 + req->commandLength], req->writeData, req->writeLength);
  return f;
}

}  // namespace

// Sends the frame through port 3 with chunk byte 0. A read stages its reply in a local buffer and
// copies it to readBuffer only on success; a write passes no read buffer.
int CZqU3Device::SensorSpiTransf(SpiRequest* req) {
  // The command takes at most 8 bytes; the lengths are capped at 2048.
  if (!req || req->commandLength > 8) return ZQ_ERROR_PARAMETER;
  if (req->writeLength > 2048 || req->readLength > 2048) return ZQ_ERROR_RANGE;
  if ((!req->read && req->writeLength && !req->writeData) || (req->read && req->readLength && !req->readBuffer))
    return ZQ_ERROR_PARAMETER;
  const std::vector<uint8_t> frame = SpiFrame(req, 0);
  if (req->read) {
    std::vector<uint8_t> buffer(req->readLength);
    const int ret = GvcpIoRw(3, frame.data(), static_cast<uint16_t>(frame.size()), buffer.data(),
                             static_cast<uint16_t>(req->readLength));
    if (ret != ZQ_OK) {
      ZQ_LOG(ZQDBG_SPI, ZQDBG_ERROR, m_szLogName, "CZqU3Device::SensorSpiTransf: Reads failed, error:%d\r\n", ret);
      return ret;
    }
    if (req->readLength) memcpy(req->readBuffer, buffer.data(), req->readLength);
    return ret;
  }
  return GvcpIoRw(3, frame.data(), static_cast<uint16_t>(frame.size()), nullptr, 0);
}

// Works as SensorSpiTransf does, but with a 4096-byte cap, and the frame's chunk byte comes from
// bits 16-23 of req->chunk: chunk 0x00030000 gives 3. GvcpIoRw still applies its own limits to the
// frame and the read length.
int CZqU3Device::SensorSpiTransfBigData(SpiRequest* req) {
  if (!req || req->commandLength > 8) return ZQ_ERROR_PARAMETER;
  if (req->writeLength > 4096 || req->readLength > 4096) return ZQ_ERROR_RANGE;
  if ((!req->read && req->writeLength && !req->writeData) || (req->read && req->readLength && !req->readBuffer))
    return ZQ_ERROR_PARAMETER;
  const std::vector<uint8_t> frame = SpiFrame(req, static_cast<uint8_t>(req->chunk >> 16));
  if (req->read) {
    std::vector<uint8_t> buffer(req->readLength);
    const int ret = GvcpIoRw(3, frame.data(), static_cast<uint16_t>(frame.size()), buffer.data(),
                             static_cast<uint16_t>(req->readLength));
    if (ret != ZQ_OK) {
      ZQ_LOG(ZQDBG_SPI, ZQDBG_ERROR, m_szLogName, "CZqU3Device::SensorSpiTransfBigData: Reads failed, error:%d\r\n",
             ret);
      return ret;
    }
    if (req->readLength) memcpy(req->readBuffer, buffer.data(), req->readLength);
    return ret;
  }
  return GvcpIoRw(3, frame.data(), static_cast<uint16_t>(frame.size()), nullptr, 0);
}

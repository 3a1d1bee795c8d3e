// Sensor bus of the USB 3 boards: register, multi-register and multi-byte transfers on
// the board's sensor I2C bus (port 2), the sensor SPI engine, the port tunnel, and the
// bus settings that Ctrl applies.
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"

// Drives the board's sensor buses through m_pQLink: single-register, multi-register and
// byte-string I2C transfers on port 2, SPI transfers built from the stored SPI mode and flags, and
// a raw port-I/O tunnel. SizesOfMode maps an I2C mode to its address and data widths. The
// single-register and byte-string reads retry a transfer the board left unfinished with
// acknowledges ignored, then confirm the slave with an address-only probe. SetSpiConfig and the
// rate, acknowledge-wait and pull-up setters write FPGA registers. ApplySpiConfig and
// ApplySensorBus replay the stored settings selected by their flag bits.
#define SLOG(level, ...) ZQ_LOG(ZQDBG_SENSOR, level, m_pszDeviceName, __VA_ARGS__)

namespace {

// Every I2C call in this file uses this bus number.
constexpr uint8_t kSensorPort = 2;
constexpr uint8_t kSensorPortTunnel = 6;  // the board port of the sensor port transfers
// Transfers longer than one 800-byte piece are split. With at most 9 pieces, the longest accepted
// SPI transfer is 7200 bytes.
constexpr uint16_t kSpiPiece = 800;
constexpr int kSpiPiecesMax = 9;
constexpr uint32_t kRegBusMode = 0x01003004;
constexpr uint32_t kRegBoardValue = 0x01004000;
constexpr uint32_t kMemBusBlock = 0x01003010;
// 51 bytes: the head is one byte plus three 32-bit little-endian words, 1 + 3 × 4 = 13.
constexpr uint32_t kBusBlockDataMax = 64 - 13;  // a 64-byte block after its 13-byte head

// Register-address and data bytes of an I2C mode, and its board multi-register code
// (-1: reads only).
struct ModeSizes {
  uint8_t reg;
  uint8_t data;
  int batchCode;
};

bool SizesOfMode(uint8_t mode, ModeSizes* s) {
  // Indexed by mode. Mode 3, for example, sends a 2-byte register and 1 data byte and uses board
  // code 2. Modes 0 and 1 are alike, and mode 5 moves neither register nor data.
  static const ModeSizes kModes[] = {{1, 1, 0}, {1, 1, 0}, {1, 2, 1}, {2, 1, 2}, {2, 2, 3}, {0, 0, -1}};
  if (mode > 5) return false;
  *s = kModes[mode];
  return true;
}

// Fields of the SPI configuration block: clock in MHz (double), mode byte, flag byte,
// option (u16, little-endian).
struct SpiConfigFields {
  double clockMHz;
  uint8_t mode;
  uint8_t flags;
  uint16_t option;
};

// Expects at least 12 bytes. The clock is copied in host byte order while the option is read
// little-endian; ApplySpiConfig builds the same layout.
SpiConfigFields ReadSpiConfig(const void* block) {
  const auto* b = static_cast<const uint8_t*>(block);
  SpiConfigFields f{};
  memcpy(&f.clockMHz, b, sizeof(double));
  f.mode = b[8];
  f.flags = b[9];
  f.option = platform::GetLe16(b + 10);
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Single registers

int CZqQBase::SlaveAnsweredRetry(uint8_t slave) {
  // An address-only write, acknowledges checked: the usual bus probe.
  int ret = m_pQLink->I2cWr(kSensorPort, 0, 0, slave, 0, nullptr);
  // An unfinished probe is retried once; a second unfinished answer, like any other failure, is
  // returned and logged.
  if (ret == ZQ_I2C_UNFINISHED) ret = m_pQLink->I2cWr(kSensorPort, 0, 0, slave, 0, nullptr);
  if (ret != ZQ_OK)
    SLOG(ZQDBG_WARN, "CZqQBase: slave 0x%02x does not answer, its read is refused, err:%d\r\n", slave, ret);
  return ret;
}

int CZqQBase::WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  ModeSizes s;
  // Mode 5 has no write form (board code -1) and, like modes above 5, is refused.
  if (!SizesOfMode(mode, &s) || s.batchCode < 0) return ZQ_ERROR_PARAMETER;
  uint8_t data[2];
  // One data byte takes the low byte of value. Two bytes go most significant first, so 0x1234 is
  // sent as 12 34.
  if (s.data == 1) {
    data[0] = static_cast<uint8_t>(value);
  } else {
    platform::PutBe16(data, value);
  }
  int ret = m_pQLink->I2cWr(kSensorPort, s.data, s.reg, slave, reg, data);
  // An unfinished write is repeated once exactly as it was. With ignoreAck set, the first answer
  // is returned without a retry.
  if (ret == ZQ_I2C_UNFINISHED && !m_SensorBus.ignoreAck) ret = m_pQLink->I2cWr(kSensorPort, s.data, s.reg, slave, reg, data);
  return ret;
}

int CZqQBase::ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int noStop) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  ModeSizes s;
  if (!SizesOfMode(mode, &s)) return ZQ_ERROR_PARAMETER;
  // value may be null only in mode 5, which reads no data.
  if (s.data && !value) return ZQ_ERROR_PARAMETER;
  const bool ignoreAck = m_SensorBus.ignoreAck != 0;
  uint8_t data[2] = {};
  int ret = m_pQLink->I2cRd(kSensorPort, data, s.reg, slave, reg, s.data, ignoreAck, noStop != 0);
  // A transfer the board left unfinished is tried once more with the acknowledge ignored.
  if (ret == ZQ_I2C_UNFINISHED && !ignoreAck) {
    ret = m_pQLink->I2cRd(kSensorPort, data, s.reg, slave, reg, s.data, true, noStop != 0);
    // The second read ran without acknowledges, so the slave must still answer a probe. If it does
    // not, the read fails and value is not written.
    if (ret == ZQ_OK) ret = SlaveAnsweredRetry(slave);
  }
  // Two data bytes are assembled most significant first.
  if (ret == ZQ_OK && s.data) *value = s.data == 1 ? data[0] : platform::GetBe16(data);
  return ret;
}

// ---------------------------------------------------------------------------------
// Multi-register transfers

int CZqQBase::MultiRegsWrite(const char* name, uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                             const uint16_t* values) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // The limit is checked before the pointers, so an oversize count reports ZQ_ERROR_RANGE even
  // when the arrays are null.
  if (count > m_uWriteBatch) {
    // Refused whole: cutting the list would leave registers unwritten behind a success.
    SLOG(ZQDBG_ERROR, "%s: RegNum = %d is over load\r\n", name, count);
    return ZQ_ERROR_RANGE;
  }
  ModeSizes s;
  if (!SizesOfMode(mode, &s) || s.batchCode < 0) return ZQ_ERROR_PARAMETER;
  // An empty list is refused rather than sent.
  if (!regs || !values || count == 0) return ZQ_ERROR_PARAMETER;
  // The link takes 32-bit arrays, so each 16-bit register and value is widened into a copy.
  std::vector<uint32_t> r(regs, regs + count), v(values, values + count);
  return m_pQLink->I2cWrMultiRegs(slave, static_cast<uint8_t>(s.batchCode), r.data(), v.data(), count,
                                  m_SensorBus.ignoreAck != 0);
}

int CZqQBase::WriteSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                   const uint16_t* values) {
  return MultiRegsWrite("CZqQBase::WriteSensorMultiRegs", slave, mode, count, regs, values);
}

// The delays are not used on this device.
int CZqQBase::WriteSensorMultiRegsWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                            const uint16_t* values, const uint16_t*) {
  return MultiRegsWrite("CZqQBase::WriteSensorMultiRegsWithDelay", slave, mode, count, regs, values);
}

int CZqQBase::ReadSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                  uint16_t* values) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Reads are bounded by m_uThirdBatch, a limit separate from the write limit m_uWriteBatch.
  if (count > m_uThirdBatch) {
    SLOG(ZQDBG_ERROR, "%s: RegNum = %d is over load\r\n", "CZqQBase::ReadSensorMultiRegs", count);
    return ZQ_ERROR_RANGE;
  }
  ModeSizes s;
  if (!SizesOfMode(mode, &s) || s.batchCode < 0) return ZQ_ERROR_PARAMETER;
  if (!regs || !values || count == 0) return ZQ_ERROR_PARAMETER;
  std::vector<uint32_t> r(regs, regs + count), v(count);
  const int ret = m_pQLink->I2cRdMultiRegs(slave, static_cast<uint8_t>(s.batchCode), r.data(), v.data(), count,
                                           m_SensorBus.ignoreAck != 0);
  // values is written only on success, with each result cut to its low 16 bits.
  if (ret == ZQ_OK)
    for (uint16_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(v[i]);
  return ret;
}

// The last array is ignored; the call behaves exactly like ReadSensorMultiRegs.
int CZqQBase::ReadSensorMultiRegsEx(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                    uint16_t* values, uint16_t*) {
  return ReadSensorMultiRegs(slave, mode, count, regs, values);
}

// ---------------------------------------------------------------------------------
// Multi-byte transfers

int CZqQBase::WriteSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, const uint8_t* data,
                             uint16_t length) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // The register window holds a 16-bit register.
  if (addressBytes > 2 || (length && !data)) return ZQ_ERROR_PARAMETER;
  // A zero length with zero address bytes is an address-only write, the same probe that
  // SlaveAnsweredRetry sends.
  int ret = m_pQLink->I2cWr(kSensorPort, length, addressBytes, slave, reg, data);
  if (ret == ZQ_I2C_UNFINISHED && !m_SensorBus.ignoreAck)
    ret = m_pQLink->I2cWr(kSensorPort, length, addressBytes, slave, reg, data);
  return ret;
}

int CZqQBase::ReadSensorI2c(uint8_t slave, uint32_t reg, uint8_t addressBytes, uint8_t* data, uint16_t length,
                            int noStop) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (addressBytes > 2 || (length && !data)) return ZQ_ERROR_PARAMETER;
  const bool ignoreAck = m_SensorBus.ignoreAck != 0;
  // An unfinished read is retried and confirmed here as in ReadSensorReg.
  int ret = m_pQLink->I2cRd(kSensorPort, data, addressBytes, slave, reg, length, ignoreAck, noStop != 0);
  if (ret == ZQ_I2C_UNFINISHED && !ignoreAck) {
    ret = m_pQLink->I2cRd(kSensorPort, data, addressBytes, slave, reg, length, true, noStop != 0);
    if (ret == ZQ_OK) ret = SlaveAnsweredRetry(slave);
  }
  return ret;
}

int CZqQBase::ReadSensorI2cMultRegAndData(uint8_t slave, uint32_t reg, uint16_t addressBytes, uint8_t* data,
                                          uint16_t length, int flag) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  if (addressBytes > 4 || (length && !data)) return ZQ_ERROR_PARAMETER;
  uint8_t address[4];
  // Register bytes are laid out most significant first: reg 0x123456 with 3 address bytes gives 12
  // 34 56. With 0 address bytes, no register bytes are sent.
  for (uint16_t k = 0; k < addressBytes; ++k) address[k] = static_cast<uint8_t>(reg >> (8 * (addressBytes - 1 - k)));
  const bool ignoreAck = m_SensorBus.ignoreAck != 0;
  // The low 3 bits carry the address width and 0x20 ignores acknowledges. For example, 2 address
  // bytes give 0x02, or 0x22 with ignoreAck set.
  const uint8_t control = static_cast<uint8_t>((addressBytes & 7) | (ignoreAck ? 0x20 : 0));
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_PROC, m_pszDeviceName,
         "CZqQBase::ReadSensorI2cMultRegAndData read reg:device addr = 0x%x, mode = 0x%x, RegAddrSize = 0x%x len = "
         "0x%x\r\n",
         slave, control, addressBytes, length);
  int ret = m_pQLink->BuildI2cIoFrame(slave, address, addressBytes, flag, data, length, control);
  // Here any failure is retried, not only an unfinished transfer, and only when sensorI2cAutoRapid
  // is set. The retry ignores acknowledges and must then pass the probe.
  if (ret != ZQ_OK && !ignoreAck && m_Config.sensorI2cAutoRapid) {
    ret = m_pQLink->BuildI2cIoFrame(slave, address, addressBytes, flag, data, length,
                                    static_cast<uint8_t>(control | 0x20));
    if (ret == ZQ_OK) ret = SlaveAnsweredRetry(slave);
  }
  if (ret != ZQ_OK) SLOG(ZQDBG_ERROR, "CZqQBase::ReadSensorI2cMultRegAndData: failed, err:%d\r\n", ret);
  return ret;
}

// ---------------------------------------------------------------------------------
// Sensor SPI

namespace {

// Command phase: the command byte when nonzero, then the address bytes.
void SpiCommand(SpiRequest* req, uint8_t command, uint32_t address, uint8_t addressBytes, bool lsbFirst) {
  req->commandLength = 0;
  // A zero command is left out. Command 0x03 with address 0x1234 in 2 bytes gives 03 12 34 most
  // significant first, or 03 34 12 least significant first.
  if (command) req->command[req->commandLength++] = command;
  for (uint8_t k = 0; k < addressBytes; ++k) {
    const int shift = lsbFirst ? 8 * k : 8 * (addressBytes - 1 - k);
    req->command[req->commandLength++] = static_cast<uint8_t>(address >> shift);
  }
}

}  // namespace

int CZqQBase::SpiTransfer(bool read, uint8_t command, uint32_t address, uint8_t addressBytes, uint8_t* data,
                          uint16_t length) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // At most 4 address bytes are allowed, so the command phase holds at most 5 bytes.
  if (addressBytes > 4) return ZQ_ERROR_RANGE;
  if (length && !data) return ZQ_ERROR_PARAMETER;
  SpiRequest req;
  req.read = read;
  req.option1 = m_bySpiMode;
  req.option2 = m_bySpiFlags;
  // Bit 0x10 of the stored SPI flags selects least-significant-byte-first addresses.
  SpiCommand(&req, command, address, addressBytes, (m_bySpiFlags & 0x10) != 0);
  // A transfer of up to one piece goes out as a single request without chunk marks.
  if (length <= kSpiPiece) {
    if (read) {
      req.readLength = length;
      req.readBuffer = data;
    } else {
      req.writeData = data;
      req.writeLength = length;
    }
    return m_pQLink->SensorSpiTransf(&req);
  }
  // Pieces round up: 2000 bytes make 3 pieces of 800, 800 and 400. More than 9 pieces are refused
  // before anything is sent.
  const int pieces = (length + kSpiPiece - 1) / kSpiPiece;
  if (pieces > kSpiPiecesMax) return ZQ_ERROR_RANGE;
  int ret = ZQ_OK;
  for (int k = 0; k < pieces && ret == ZQ_OK; ++k) {
    const uint32_t offset = static_cast<uint32_t>(k) * kSpiPiece;
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(kSpiPiece, length - offset));
    // The chunk word holds the piece index in bits 16 to 19, bit 21 set, and the total length in
    // the low 16 bits. Piece 2 of a 2000-byte transfer gives 0x2207D0.
    req.chunk = (static_cast<uint32_t>((k & 0xF) | 0x20) << 16) | length;
    if (read) {
      // A read marks its first piece with bit 20 (0x100000) and a write marks its last, so piece 0
      // of a 2000-byte read is 0x3007D0.
      if (k == 0) req.chunk |= 0x100000;
      req.readLength = n;
      req.readBuffer = data + offset;
      // The write fields are cleared so that no write data goes along with a read piece.
      req.writeData = nullptr;
      req.writeLength = 0;
    } else {
      if (k == pieces - 1) req.chunk |= 0x100000;
      req.writeData = data + offset;
      req.writeLength = n;
    }
    // The loop stops at the first failing piece and returns its code; pieces already sent are not
    // undone.
    ret = m_pQLink->SensorSpiTransfBigData(&req);
  }
  return ret;
}

int CZqQBase::WriteSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, const uint8_t* data,
                             uint16_t length) {
  // The cast only fits the const source to SpiTransfer's signature; with read false, SpiTransfer
  // places it only in writeData.
  return SpiTransfer(false, command, address, addressBytes, const_cast<uint8_t*>(data), length);
}

int CZqQBase::ReadSensorSpi(uint8_t command, uint32_t address, uint8_t addressBytes, uint8_t* data,
                            uint16_t length) {
  return SpiTransfer(true, command, address, addressBytes, data, length);
}

// The port-3 frame with the address-width code of the address type (1..4 -> 6..9).
int CZqQBase::SpiTransferEx(bool read, uint8_t command, uint32_t address, uint8_t addressType, uint8_t* data,
                            uint16_t length) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Address types 1 to 4 become device codes 6 to 9. Other address types, and lengths above 2048
  // bytes, are refused, and nothing is split into pieces.
  if (addressType < 1 || addressType > 4) return ZQ_ERROR_RANGE;
  if (length > 2048) return ZQ_ERROR_RANGE;
  if (length && !data) return ZQ_ERROR_PARAMETER;
  SpiRequest req;
  req.read = read;
  req.device = static_cast<uint8_t>(addressType + 5);
  req.option1 = m_bySpiMode;
  req.option2 = m_bySpiFlags;
  // The address goes whole into the parameter field, not into the command bytes; the command byte
  // is placed only when it is nonzero.
  req.parameter = address;
  if (command) {
    req.command[0] = command;
    req.commandLength = 1;
  }
  if (read) {
    req.readLength = length;
    req.readBuffer = data;
  } else {
    req.writeData = data;
    req.writeLength = length;
  }
  return m_pQLink->SensorSpiTransf(&req);
}

int CZqQBase::WriteSensorSpiEx(uint8_t command, uint32_t address, uint8_t addressType, const uint8_t* data,
                               uint16_t length) {
  return SpiTransferEx(false, command, address, addressType, const_cast<uint8_t*>(data), length);
}

int CZqQBase::ReadSensorSpiEx(uint8_t command, uint32_t address, uint8_t addressType, uint8_t* data,
                              uint16_t length) {
  return SpiTransferEx(true, command, address, addressType, data, length);
}

// The first argument is unused, and nothing is written or stored unless the clock passes the check
// below.
int CZqQBase::SetSpiConfig(int, const void* config) {
  if (!config) return ZQ_ERROR_PARAMETER;
  const SpiConfigFields f = ReadSpiConfig(config);
  // The divider is 100 / (2 x clock): a clock of 0 or less (or not a number) has none.
  if (!std::isfinite(f.clockMHz) || f.clockMHz <= 0) {
    SLOG(ZQDBG_ERROR, "CZqQBase::SetSpiConfig: invalid clock %f MHz\r\n", f.clockMHz);
    return ZQ_ERROR_PARAMETER;
  }
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Example: 10 MHz gives 100 / 20 = 5, and 30 MHz gives 1.67, which is truncated to 1 below.
  const double divider = 100.0 / (2.0 * f.clockMHz);
  // Very slow clocks are capped: 0.0005 MHz gives 100000, which is written as 65535.
  const uint16_t div = divider >= 65535.0 ? 65535 : static_cast<uint16_t>(divider);
  int ret = WriteFpgaWord(FpgaReg(0x1044), div);
  if (ret != ZQ_OK) return ret;
  const unsigned fl = f.flags;
  // Trace for mode 1 and flags 7: (1 × 2) | 1 = 3, then 3 × 2 + 4 = 10, then 10 × 2 | 2 = 22.
  const uint16_t shape = static_cast<uint16_t>((((f.mode * 2u) | (fl & 1)) * 2u + (fl & 4)) * 2u | (fl & 2));
  ret = WriteFpgaWord(FpgaReg(0x1045), shape);
  if (ret != ZQ_OK) return ret;
  // The fields are stored only after both registers were written, so ApplySpiConfig replays the
  // last accepted setting.
  m_dSpiClockMHz = f.clockMHz;
  m_bySpiMode = f.mode;
  m_bySpiFlags = f.flags;
  m_uSpiOption = f.option;
  return ZQ_OK;
}

int CZqQBase::ApplySpiConfig(unsigned flags) {
  // Only bit 1 is handled; any other flags return ZQ_NOT_HANDLED with nothing done.
  if (!(flags & 1)) return ZQ_NOT_HANDLED;
  // The block repeats the layout that ReadSpiConfig parses, so the stored setting passes through
  // the same check and register writes again.
  uint8_t block[12] = {};
  memcpy(block, &m_dSpiClockMHz, sizeof(double));
  block[8] = m_bySpiMode;
  block[9] = m_bySpiFlags;
  platform::PutLe16(block + 10, m_uSpiOption);
  return SetSpiConfig(0, block);
}

// ---------------------------------------------------------------------------------
// Bus settings

int CZqQBase::SetSensorI2cRate(unsigned kHz) {
  // With m_uBusValue46 set, the divider goes to register 0x101C as 50000 / kHz, so 100 kHz gives
  // 500. Rates below 50 kHz are refused, there is no upper bound, and the rapid flag is left
  // alone.
  if (m_uBusValue46) {
    if (kHz < 50) return ZQ_ERROR_PARAMETER;
    return WriteFpgaWord(FpgaReg(0x101C), static_cast<uint16_t>(50000 / kHz));
  }
  // Otherwise 10 to 2000 kHz are accepted and 10000 / kHz goes to 0x1003: 400 gives 25, 100 gives
  // 100 and 2000 gives 5. Only exactly 400 sets the rapid flag.
  if (kHz != 400 && (kHz < 10 || kHz > 2000)) return ZQ_ERROR_PARAMETER;
  m_SensorBus.rapid = kHz == 400 ? 1 : 0;
  return WriteFpgaWord(FpgaReg(0x1003), static_cast<uint16_t>(10000 / kHz));
}

// On the 0x1003 path the rate call sets the flag again from the rate; with m_uBusValue46 set, only
// this line sets it.
int CZqQBase::SetSensorI2cRapid(int on) {
  m_SensorBus.rapid = on ? 1 : 0;
  return SetSensorI2cRate(on ? 400 : 100);
}

int CZqQBase::SetI2cAckWait(unsigned us) {
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::SetI2cAckWaitAckWait = %d us\r\n", us);
  // Twenty counts per microsecond, split into two 16-bit registers with the low word first. 5000
  // µs gives 100000 = 0x186A0, so 0x86A0 goes to 0x1005 and 1 goes to 0x1004.
  const uint32_t n = us * 20u;
  const int ret = WriteFpgaWord(FpgaReg(0x1005), static_cast<uint16_t>(n & 0xFFFF));
  if (ret != ZQ_OK) return ret;
  return WriteFpgaWord(FpgaReg(0x1004), static_cast<uint16_t>(n >> 16));
}

int CZqQBase::SetI2cPullupResistor(uint8_t selection) {
  ZQ_LOG(ZQDBG_SENSOR, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::SetI2cPullupResistorPullUpResistorSel = %d\r\n",
         selection);
  static const uint16_t kValues[] = {0x1200, 0x2100, 0x0C00, 0x0000, 0x3300};
  // Selections 0 to 4 pick a table word; anything else is refused before the table is indexed.
  if (selection > 4) return ZQ_ERROR_PARAMETER;
  return WriteFpgaWord(FpgaReg(0x1010), kValues[selection]);
}

int CZqQBase::ApplySensorBus(unsigned flags) {
  // Each selected bit runs its step and overwrites ret, so the code returned is that of the last
  // step run. With no handled bit set, ZQ_NOT_HANDLED is returned, and bit 0x100000 forces ZQ_OK.
  int ret = ZQ_NOT_HANDLED;
  // On a board variant the bus-mode register takes m_uBusValue46; otherwise it takes 0.
  if (flags & 0x1) ret = m_pQLink ? m_pQLink->U3VWriteReg(kRegBusMode, m_bBoardVariant ? m_uBusValue46 : 0)
                                  : ZQ_ERROR_NO_LINK;
  if (flags & 0x2) {
    // I2C bus reset: the reset bit of register 0x1001 set, then cleared.
    uint16_t v = 0;
    // If the read fails, neither write runs; the other bits of 0x1001 keep the value that was
    // read.
    ret = ReadFpgaWord(FpgaReg(0x1001), &v);
    if (ret == ZQ_OK) ret = WriteFpgaWord(FpgaReg(0x1001), static_cast<uint16_t>(v | 0x4000));
    if (ret == ZQ_OK) ret = WriteFpgaWord(FpgaReg(0x1001), static_cast<uint16_t>(v & ~0x4000));
  }
  // Sets the port 2 window from the stored rate, acknowledge wait and third value.
  if (flags & 0x4)
    ret = SetI2cWindow(2, static_cast<uint16_t>(m_SensorBus.rateKHz), m_SensorBus.ackWaitUs, m_SensorBus.thirdValue);
  if (flags & 0x8) ret = SetI2cAckWait(m_SensorBus.ackWaitUs);
  // Bits 0x10 and 0x20 both set the rate. When both are set, the stored rate of bit 0x20 runs last
  // and wins.
  if (flags & 0x10) ret = SetSensorI2cRate(m_SensorBus.rapid ? 400 : 100);
  if (flags & 0x20) ret = SetSensorI2cRate(m_SensorBus.rateKHz);
  if (flags & 0x80) ret = SetI2cPullupResistor(m_SensorBus.pullup);
  // The stored board value goes to its register unchanged.
  if (flags & 0x400) ret = m_pQLink ? m_pQLink->U3VWriteReg(kRegBoardValue, m_uBoardRegValue) : ZQ_ERROR_NO_LINK;
  if (flags & 0x800) {
    if (!m_bBoardVariant) {
      ret = ZQ_ERROR_NOT_SUPPORTED;
    } else if (!m_pQLink) {
      ret = ZQ_ERROR_NO_LINK;
    } else {
      // Byte 0 comes from m_Bus47[0], then m_Bus47[1], m_Bus47[2] and the data length are written
      // as little-endian words at offsets 1, 5 and 9, with the data from offset 13.
      uint8_t block[64] = {};
      block[0] = static_cast<uint8_t>(m_Bus47[0]);
      platform::PutLe32(block + 1, m_Bus47[1]);
      platform::PutLe32(block + 5, m_Bus47[2]);
      // The block holds at most 51 data bytes after its head.
      const uint32_t n = std::min<uint32_t>(m_Bus47[3], kBusBlockDataMax);
      platform::PutLe32(block + 9, n);
      if (n && m_pBus47Data) memcpy(block + 13, m_pBus47Data, n);
      // A nonzero length without data is refused and nothing is written; otherwise the whole
      // 64-byte block is written.
      ret = (n && !m_pBus47Data) ? ZQ_ERROR_PARAMETER : m_pQLink->U3VWriteMem(kMemBusBlock, 0, block, sizeof(block));
    }
  }
  if (flags & 0x100000) ret = ZQ_OK;
  return ret;
}

// The port-I/O tunnel on port 6: data, buffer and lengths are the caller's. The flag
// bits select nothing on this board.
int CZqQBase::SensorGvcpIoRw(int, int, int, uint32_t writeLength, uint32_t readLength, const uint8_t* writeData,
                             uint8_t* readData) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  // Lengths above 0xFFFF are refused rather than cut down by the 16-bit casts below.
  if (writeLength > 0xFFFF || readLength > 0xFFFF) return ZQ_ERROR_PARAMETER;
  return m_pQLink->GvcpIoRw(kSensorPortTunnel, writeData, static_cast<uint16_t>(writeLength), readData,
                            static_cast<uint16_t>(readLength));
}

// Sensor bus operations of the device base: the register-at-a-time multi-register
// transfers, the batch wrappers, the register script, the sensor initialisation list
// interpreter and the identity probe. CZqQBase overrides the transfers with the
// board's batched ones (qbase_sensor.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/device/zq_dev_base.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

// Logs under the sensor channel with this device's name.
#define SLOG(level, ...) ZQ_LOG(ZQDBG_SENSOR, level, m_pszDeviceName, __VA_ARGS__)

namespace {

// Calls `piece(offset, n, first, last)` for consecutive pieces of at most `limit`
// entries, stopping at the first answer other than 1; the answer of the last call is
// returned. An empty list makes one call with n = 0, so the operation answers for it.
template <typename Piece>
int InPieces(uint16_t count, uint16_t limit, Piece piece) {
  // A limit of 0 is taken as 1; otherwise the loop would never advance.
  if (limit == 0) limit = 1;
  if (count == 0) return piece(0, 0, true, true);
  int ret = ZQ_OK;
  // The offset is 32-bit so that offset + limit cannot wrap. With count 65535 and limit 40000, the
  // second piece starts at 40000 and takes 25535 entries. The first and last flags mark the ends:
  // count 250 with limit 100 gives (0,100,first), (100,100), (200,50,last).
  for (uint32_t offset = 0; offset < count; offset += limit) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(limit, count - offset));
    ret = piece(static_cast<uint16_t>(offset), n, offset == 0, offset + n >= count);
    if (ret != ZQ_OK) break;
  }
  return ret;
}

// A null array stays null, so the callee's own null check still fires rather than seeing a pointer
// offset from null.
template <typename T>
const T* At(const T* array, uint16_t offset) {
  return array ? array + offset : nullptr;
}
template <typename T>
T* At(T* array, uint16_t offset) {
  return array ? array + offset : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Base hooks of devices without a sensor bus of their own

int ZqDevBase::WriteSensorReg(uint8_t, uint16_t, uint16_t, uint8_t) { return m_iCompatStatus; }
int ZqDevBase::ReadSensorReg(uint8_t, uint16_t, uint16_t*, uint8_t, int) { return ZQ_OK; }
int ZqDevBase::WriteSensorI2c(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_OK; }
int ZqDevBase::ReadSensorI2c(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t, int) { return ZQ_OK; }
int ZqDevBase::ReadSensorI2cMultRegAndData(uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t, int) { return ZQ_OK; }
int ZqDevBase::ReadSensorMultiRegsEx(uint8_t, uint8_t, uint16_t, const uint16_t*, uint16_t*, uint16_t*) {
  return ZQ_OK;
}
int ZqDevBase::WriteSensorRegBlock(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*,
                                   const uint16_t*, unsigned, int, int) {
  return ZQ_OK;
}
int ZqDevBase::WriteSensorRegMask(uint8_t, uint8_t, uint16_t, const uint16_t*, const uint16_t*, const uint16_t*,
                                  const uint16_t*) {
  return ZQ_OK;
}
int ZqDevBase::WriteSensorRecords(const void*, uint16_t) { return ZQ_OK; }
int ZqDevBase::SensorCommand(void*) { return ZQ_OK; }
int ZqDevBase::SensorHook(void*) { return ZQ_OK; }
int ZqDevBase::SensorTransfer(uint8_t, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t, uint32_t, void*) {
  return ZQ_OK;
}
int ZqDevBase::SetSensorTransferConfig(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return ZQ_OK; }
int ZqDevBase::WriteSensorSpi(uint8_t, uint32_t, uint8_t, const uint8_t*, uint16_t) { return ZQ_OK; }
int ZqDevBase::ReadSensorSpi(uint8_t, uint32_t, uint8_t, uint8_t*, uint16_t) { return ZQ_OK; }
int ZqDevBase::SensorGvcpIoRw(int, int, int, uint32_t, uint32_t, const uint8_t*, uint8_t*) { return ZQ_OK; }
int ZqDevBase::ApplySensorBus(unsigned) { return ZQ_NOT_HANDLED; }
int ZqDevBase::ApplySpiConfig(unsigned) { return ZQ_NOT_HANDLED; }

// The base keeps the SPI configuration only.
int ZqDevBase::SetSpiConfig(int, const void* config) {
  // Layout: a double clock in MHz at byte 0, mode at byte 8, flags at byte 9 and a little-endian
  // 16-bit option at byte 10.
  if (!config) return ZQ_ERROR_PARAMETER;
  const auto* b = static_cast<const uint8_t*>(config);
  double clock = 0;
  memcpy(&clock, b, sizeof(clock));
  // Non-finite or non-positive clocks are refused before any field is stored, so a refused call
  // changes nothing.
  if (!std::isfinite(clock) || clock <= 0) return ZQ_ERROR_PARAMETER;
  m_dSpiClockMHz = clock;
  m_bySpiMode = b[8];
  m_bySpiFlags = b[9];
  m_uSpiOption = platform::GetLe16(b + 10);
  return ZQ_OK;
}

// ---------------------------------------------------------------------------------
// One register at a time (devices without a batched transfer)

int ZqDevBase::WriteSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                    const uint16_t* values) {
  // Null arrays are refused even for a count of 0, so the single empty piece from InPieces reports
  // a parameter error.
  if (!regs || !values) return ZQ_ERROR_PARAMETER;
  int ret = ZQ_OK;
  // Stops at the first failed register, and the registers before it stay written.
  for (uint16_t i = 0; i < count && ret == ZQ_OK; ++i) ret = WriteSensorReg(slave, regs[i], values[i], mode);
  return ret;
}

int ZqDevBase::ReadSensorMultiRegs(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                   uint16_t* values) {
  if (!regs || !values) return ZQ_ERROR_PARAMETER;
  int ret = ZQ_OK;
  for (uint16_t i = 0; i < count && ret == ZQ_OK; ++i) ret = ReadSensorReg(slave, regs[i], &values[i], mode, 0);
  return ret;
}

// The base ignores the delays.
int ZqDevBase::WriteSensorMultiRegsWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                             const uint16_t* values, const uint16_t*) {
  return WriteSensorMultiRegs(slave, mode, count, regs, values);
}

// ---------------------------------------------------------------------------------
// Batch wrappers: longer lists in pieces of the device's batch limits

int ZqDevBase::WriteSensorRegList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                  const uint16_t* values) {
  // Each piece goes to the overridable multi-register write, so a board's batched transfer
  // receives at most m_uWriteBatch entries per call.
  return InPieces(count, m_uWriteBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return WriteSensorMultiRegs(slave, mode, n, At(regs, o), At(values, o));
  });
}

int ZqDevBase::WriteSensorRegListWithDelay(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                           const uint16_t* values, const uint16_t* delays) {
  return InPieces(count, m_uWriteBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return WriteSensorMultiRegsWithDelay(slave, mode, n, At(regs, o), At(values, o), At(delays, o));
  });
}

int ZqDevBase::ReadSensorRegList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                 uint16_t* values) {
  return InPieces(count, m_uReadBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return ReadSensorMultiRegs(slave, mode, n, At(regs, o), At(values, o));
  });
}

int ZqDevBase::ReadSensorRegListEx(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* regs,
                                   uint16_t* values, uint16_t* third) {
  // This read uses the third batch limit, not the read limit.
  return InPieces(count, m_uThirdBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return ReadSensorMultiRegsEx(slave, mode, n, At(regs, o), At(values, o), At(third, o));
  });
}

int ZqDevBase::WriteSensorRegBlockList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                       const uint16_t* b, const uint16_t* c, const uint16_t* d, unsigned kind) {
  return InPieces(count, m_uWriteBatch, [&](uint16_t o, uint16_t n, bool first, bool last) {
    // first and last reach the block write as 1 or 0 so that it can open and close a multi-piece
    // transfer.
    return WriteSensorRegBlock(slave, mode, n, At(a, o), At(b, o), At(c, o), At(d, o), kind, first ? 1 : 0,
                               last ? 1 : 0);
  });
}

int ZqDevBase::WriteSensorRegMaskList(uint8_t slave, uint8_t mode, uint16_t count, const uint16_t* a,
                                      const uint16_t* b, const uint16_t* c, const uint16_t* d) {
  return InPieces(count, m_uWriteBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return WriteSensorRegMask(slave, mode, n, At(a, o), At(b, o), At(c, o), At(d, o));
  });
}

int ZqDevBase::WriteSensorRecordList(const void* records, uint16_t count) {
  // Records are 32 bytes each, so piece o starts at byte 32 × o.
  constexpr size_t kRecordBytes = 32;
  const auto* bytes = static_cast<const uint8_t*>(records);
  return InPieces(count, m_uThirdBatch, [&](uint16_t o, uint16_t n, bool, bool) {
    return WriteSensorRecords(bytes ? bytes + kRecordBytes * o : nullptr, n);
  });
}

// ---------------------------------------------------------------------------------
// Register script

int ZqDevBase::RunSensorScript(const uint8_t* readFlags, const uint8_t* modes, const uint8_t* slaves,
                               const uint32_t* regs, uint32_t* values, const uint16_t* delaysUs, uint16_t count) {
  // The arrays are required only when there is something to run.
  if (count && (!readFlags || !modes || !slaves || !regs || !values || !delaysUs)) return ZQ_ERROR_PARAMETER;
  int ret = ZQ_OK;
  for (uint16_t i = 0; i < count; ++i) {
    // A slave of 0 marks a delay entry; it gets no microsecond wait after it.
    if (slaves[i] == 0) {
      // A delay entry: its value in milliseconds.
      platform::SleepMs(values[i]);
      continue;
    }
    if (readFlags[i]) {
      uint16_t v = 0;
      // Registers are cut to 16 bits. A read value is stored only on success, and any failure ends
      // the script with that answer.
      ret = ReadSensorReg(slaves[i], static_cast<uint16_t>(regs[i]), &v, modes[i], 0);
      if (ret == ZQ_OK) values[i] = v;
    } else {
      ret = WriteSensorReg(slaves[i], static_cast<uint16_t>(regs[i]), static_cast<uint16_t>(values[i]), modes[i]);
    }
    if (ret != ZQ_OK) return ret;
    // Optional wait in microseconds after each register operation.
    if (delaysUs[i]) BusyWaitMicroseconds(delaysUs[i]);
  }
  return ret;
}

// ---------------------------------------------------------------------------------
// Initialisation lists

namespace {

constexpr uint32_t kListBatchMax = 256;

}  // namespace

template <typename Item>
int ZqDevBase::RunSensorList(uint8_t slave, const Item* list, uint16_t count, uint8_t mode) {
  // Timing is measured only when the sensor debug mask has ZQDBG_PROC.
  const bool timed = (DbgHostMask(ZQDBG_SENSOR) & ZQDBG_PROC) != 0;
  const uint64_t start = timed ? GetMicroseconds() : 0;
  // Sensor I2C bus reset first.
  Ctrl(0, 32, 0, nullptr, 0);
  // Entries are register/value pairs; with an odd count the last word is ignored.
  if (!list || count < 2) return ZQ_ERROR_PARAMETER;

  // The batch limit is kept within 1 to 256 so that the local arrays cannot overflow.
  const uint32_t limit = std::clamp<uint32_t>(m_uWriteBatch, 1, kListBatchMax);
  uint16_t regs[kListBatchMax], values[kListBatchMax];
  const uint16_t delays[kListBatchMax] = {};
  uint32_t n = 0;
  int last = ZQ_OK;
  // Command words are interpreted from the start until 0xFFFF/0xFEF1 turns them off.
  bool commands = true;
  uint16_t pollReg = 0;
  uint32_t pollCount = 0;

  // Sends the buffered pairs with zero delays. A failure is passed through DirectResult and ends
  // the run.
  auto flush = [&]() -> int {
    if (n == 0) return ZQ_OK;
    const int ret = WriteSensorMultiRegsWithDelay(slave, mode, static_cast<uint16_t>(n), regs, values, delays);
    n = 0;
    last = ret;
    return ret == ZQ_OK ? ret : DirectResult(ret, kDirectListWrite);
  };
  auto plainWrite = [&](uint16_t reg, uint16_t value) {
    last = WriteSensorReg(slave, reg, value, mode);
    return last;
  };
  // Reads and writes inside polls and read-modify-writes do not end the run.
  auto readPoll = [&](uint16_t* v) {
    last = ReadSensorReg(slave, pollReg, v, mode, 0);
    return last == ZQ_OK;
  };

  const uint32_t pairs = count / 2u;
  bool ended = false;
  for (uint32_t i = 0; i < pairs && !ended; ++i) {
    // Both item widths are cut to 16 bits, so a 32-bit list keeps only the low half of each word.
    const uint16_t reg = static_cast<uint16_t>(list[2 * i]);
    const uint16_t value = static_cast<uint16_t>(list[2 * i + 1]);
    // Registers up to 0xFFE0 are buffered and sent when the buffer fills or at the last pair.
    if (reg <= 0xFFE0) {
      regs[n] = reg;
      values[n] = value;
      ++n;
      if (n == limit || i + 1 == pairs) {
        if (const int ret = flush(); ret != ZQ_OK) return ret;
      }
      continue;
    }
    // Pending writes go out before any command word, which keeps the list's order on the bus.
    if (const int ret = flush(); ret != ZQ_OK) return ret;
    if (reg == 0xFFFF && value == 0xFEF0) {
      commands = true;
      continue;
    }
    if (reg == 0xFFFF && value == 0xFEF1) {
      commands = false;
      continue;
    }
    // With commands off, every word above 0xFFE0 (except the two switches above) is written as a
    // register. The ranges 0xFFE1–0xFFF3, 0xFFF5 and 0xFFF6 are always written.
    const bool plain = !commands || (reg >= 0xFFE1 && reg <= 0xFFF3) || reg == 0xFFF5 || reg == 0xFFF6;
    if (plain) {
      if (const int ret = plainWrite(reg, value); ret != ZQ_OK) return ret;
      continue;
    }
    switch (reg) {
      case 0xFFFF:
        if (value == 0xFEFF)
          ended = true;  // end of the list
        else
          platform::SleepMs(value >= 0xFC00 ? 1 : value);
        break;
      case 0xFFF4:
        m_uSensorListOption = value;
        break;
      case 0xFFF7:
        pollReg = value;
        break;
      case 0xFFF8:
        // A slave address is one byte: a larger value (0x100 included, whose low byte
        // would address slave 0) is refused and the list goes on with the current slave.
        if (value > 0xFF) {
          SLOG(ZQDBG_ERROR, "InitSensor: slave 0x%x out of range, ignored\r\n", value);
          break;
        }
        slave = static_cast<uint8_t>(value);
        break;
      // pollReg is read up to pollCount times, 1 ms apart, and a count of 0 reads nothing. A
      // failed read still uses up one attempt, and running out of attempts does not fail the list.
      case 0xFFF9:  // poll while a bit of the value is set
      case 0xFFFA:  // poll until one is set
        for (uint32_t k = 0; k < pollCount; ++k) {
          uint16_t v = 0;
          const bool got = readPoll(&v);
          if (got && ((v & value) != 0) == (reg == 0xFFFA)) break;
          platform::SleepMs(1);
        }
        break;
      case 0xFFFB:
        pollCount = value;
        break;
      case 0xFFFC:
      case 0xFFFD: {
        uint16_t v = 0;
        // 0xFFFC ANDs and 0xFFFD ORs the value into pollReg. The write happens only after a
        // successful read, and its answer becomes last.
        if (readPoll(&v)) last = WriteSensorReg(slave, pollReg, reg == 0xFFFC ? (v & value) : (v | value), mode);
        break;
      }
      case 0xFFFE:
        // Low bytes above 3 become mode 4: 0x0107 gives 4 and 0x0102 gives 2.
        mode = static_cast<uint8_t>(value & 0xFF) > 3 ? 4 : static_cast<uint8_t>(value & 0xFF);
        break;
      default:
        break;
    }
  }
  if (timed) {
    const unsigned long long elapsed = GetMicroseconds() - start;
    ZQ_LOG(ZQDBG_SENSOR, ZQDBG_REPORT | ZQDBG_PROC, m_pszDeviceName, "InitSensorTime=%llu\r\n", elapsed);
  }
  // The answer of the last operation, which can be a failed poll read, since polls do not end the
  // run.
  return last;
}

int ZqDevBase::InitSensor(uint8_t slave, const uint16_t* list, uint16_t count, uint8_t mode) {
  return RunSensorList(slave, list, count, mode);
}

int ZqDevBase::InitSensor2(uint8_t slave, const uint32_t* list, uint16_t count, uint8_t mode) {
  return RunSensorList(slave, list, count, mode);
}

// ---------------------------------------------------------------------------------
// Identity probe

namespace {

// The fields of a probe record, in either record form.
struct Probe {
  uint8_t slave;
  uint8_t mode;
  bool skip;  // no probe asked
  uint16_t reg[2], value[2], mask[2];
};

Probe ProbeOfRecord(const uint8_t* r) {
  Probe p{};
  // Short form: slave in byte 6, mode in byte 7 (a set top bit skips the probe), then two
  // reg/value/mask triples of little-endian 16-bit words at bytes 8 and 14.
  p.slave = r[6];
  p.mode = r[7];
  p.skip = static_cast<int8_t>(r[7]) < 0;
  for (int k = 0; k < 2; ++k) {
    p.reg[k] = platform::GetLe16(r + 8 + 6 * k);
    p.value[k] = platform::GetLe16(r + 10 + 6 * k);
    p.mask[k] = platform::GetLe16(r + 12 + 6 * k);
  }
  return p;
}

Probe ProbeOfRecord2(const uint8_t* r) {
  Probe p{};
  // Wide form: 32-bit words with slave at 24, mode at 28 and triples at 32 and 44. Only the low 16
  // bits are kept, and bit 0x80 of the mode skips.
  p.slave = static_cast<uint8_t>(platform::GetLe32(r + 24));
  p.mode = static_cast<uint8_t>(platform::GetLe32(r + 28));
  p.skip = (p.mode & 0x80) != 0;
  for (int k = 0; k < 2; ++k) {
    p.reg[k] = static_cast<uint16_t>(platform::GetLe32(r + 32 + 12 * k));
    p.value[k] = static_cast<uint16_t>(platform::GetLe32(r + 36 + 12 * k));
    p.mask[k] = static_cast<uint16_t>(platform::GetLe32(r + 40 + 12 * k));
  }
  return p;
}

}  // namespace

int ZqDevBase::RunProbe(const char* name, const void* record, uint8_t selector, bool wide) {
  // A selector above 3 is refused; otherwise it is not used.
  if (!record || selector > 3) return ZQ_ERROR_PARAMETER;
  const auto* r = static_cast<const uint8_t*>(record);
  const Probe p = wide ? ProbeOfRecord2(r) : ProbeOfRecord(r);
  if (p.skip) return ZQ_OK;
  uint16_t v = 0;
  ReadSensorReg(p.slave, p.reg[0], &v, p.mode, 0);  // wakes the sensor; the answer is not used
  int ret;
  // A nonzero mask compares the masked read with the masked expected value. With mask 0xFF00 and
  // value 0x5A12, a read of 0x5A34 matches. A zero mask writes the value instead.
  if (p.mask[0]) {
    ret = ReadSensorReg(p.slave, p.reg[0], &v, p.mode, 0);
    if (ret != ZQ_OK) {
      SLOG(ZQDBG_ERROR, "%s: ReadSensorReg Addr:0x%X, Reg:0x%02x, I2Cmode:0x%x\r\n", name, p.slave, p.reg[0], p.mode);
      return ret;
    }
    if ((v & p.mask[0]) != (p.value[0] & p.mask[0])) {
      SLOG(ZQDBG_ERROR, "%s: read data:0x%x,chip value:0x%x\r\n", name, v, p.value[0]);
      // A mismatch answers 0, not a bus error.
      return 0;
    }
  } else {
    ret = WriteSensorReg(p.slave, p.reg[0], p.value[0], p.mode);
    if (ret != ZQ_OK) {
      SLOG(ZQDBG_ERROR, "%s:WriteSensorReg Addr:0x%x, Reg:0x%02x,Value:0x%x, I2Cmode:0x%x\r\n", name, p.slave,
           p.reg[0], p.value[0], p.mode);
      return ret;
    }
  }
  // With a zero second mask the second step is a write, and its answer is returned.
  if (!p.mask[1]) return WriteSensorReg(p.slave, p.reg[1], p.value[1], p.mode);
  ret = ReadSensorReg(p.slave, p.reg[1], &v, p.mode, 0);
  if (ret != ZQ_OK) {
    SLOG(ZQDBG_ERROR, "%s: ReadSensorReg1 Addr:0x%x, Reg:0x%02x, I2Cmode:0x%x\r\n", name, p.slave, p.reg[1], p.mode);
    return ret;
  }
  if ((v & p.mask[1]) != (p.value[1] & p.mask[1])) {
    SLOG(ZQDBG_ERROR, "%s: read data1:0x%x,chip value1:0x%x\r\n", name, v, p.value[1]);
    return 0;
  }
  return ZQ_OK;
}

// The third argument is not used by either probe.
int ZqDevBase::SensorIsMe(const void* record, uint8_t selector, int) {
  return RunProbe("ZqDevBase::SensorIsMe", record, selector, false);
}

int ZqDevBase::SensorIsMe2(const void* record, uint8_t selector, int) {
  return RunProbe("ZqDevBase::SensorIsMe2", record, selector, true);
}

// ---------------------------------------------------------------------------------
// Restore

int ZqDevBase::RestoreSensorSettings(unsigned flags) {
  int ret = ZQ_NOT_HANDLED;
  // Settings are reset first when asked, before any list runs.
  if (flags & 0x20) ret = ResetSettings(0);
  if (flags & 0x1) {
    const StoredSensorList& l = m_SensorList16;
    // The stored items are cut to 16 bits into a local copy. A null buffer passes null on, which
    // InitSensor refuses after the bus reset.
    std::vector<uint16_t> words(l.count);
    for (uint16_t i = 0; i < l.count && l.buffer; ++i) words[i] = static_cast<uint16_t>(l.buffer[i]);
    ret = InitSensor(l.slave, l.buffer ? words.data() : nullptr, l.count, l.mode);
  }
  if (flags & 0x2) ret = InitSensor2(m_SensorList32.slave, m_SensorList32.buffer, m_SensorList32.count,
                                     m_SensorList32.mode);
  if (flags & 0x10)
    ret = InitDevice(m_hWnd, m_uDispWidth, m_uDispHeight, m_DispFormat[0], m_DispFormat[1], 1, 0);
  // Both probes run with selector 1, and the stored probe modes go to the unused third argument.
  // The answer of the last step that ran is returned.
  if (flags & 0x4) ret = SensorIsMe(m_pProbe[0], 1, static_cast<int>(m_uProbeMode[0]));
  if (flags & 0x8) ret = SensorIsMe2(m_pProbe[1], 1, static_cast<int>(m_uProbeMode[1]));
  return ret;
}

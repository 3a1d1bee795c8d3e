/*
 * Writes sensor register lists to the device through ZqSdk, joining consecutive writes to rising
 * registers of one slave and burst mode into a single multi-byte I2C write. WriteRegisterList
 * walks a list: pause, mode and slave steps flush the pending burst. Writes go through WriteOne,
 * which either appends to the burst or flushes it and writes at once, so bytes reach the bus in
 * list order. Each SDK result is passed to Note, and the list returns 0 when m_failed is set
 * afterwards.
 */
#include "app/session/register_writer.h"

#include <algorithm>
#include <cstring>

#include "app/config/register_list.h"
#include "app/session/zq_sdk.h"
#include "zq_status.h"

namespace {

constexpr uint8_t kSpecialSlave = 0x80;
constexpr size_t kUartPacketMax = 512;

// Register and data widths of the burst modes 0 to 4.
bool BurstWidths(uint8_t mode, uint8_t* regWidth, uint8_t* dataWidth) {
  switch (mode) {
    case 0:
    case 1:
      *regWidth = 1, *dataWidth = 1;
      return true;
    case 2:
      *regWidth = 1, *dataWidth = 2;
      return true;
    case 3:
      *regWidth = 2, *dataWidth = 1;
      return true;
    case 4:
      *regWidth = 2, *dataWidth = 2;
      return true;
    default:
      return false;
  }
}

// `width` bytes of `value`, least or most significant first.
void ValueBytes(uint32_t value, int width, bool msbFirst, uint8_t* out) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (msbFirst ? width - 1 - i : i);
    out[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace

RegisterWriter::RegisterWriter(ZqSdk& sdk, int deviceId, RegisterWriterWaits waits, bool ignoreAckDuringList)
    : m_sdk(sdk), m_devId(deviceId), m_waits(std::move(waits)), m_ignoreAck(ignoreAckDuringList) {
  // Empty waits become no-ops, so later calls to delay and sleep never invoke an empty
  // std::function.
  if (!m_waits.delay) m_waits.delay = [](uint32_t) {};
  if (!m_waits.sleep) m_waits.sleep = [](uint32_t) {};
}

bool RegisterWriter::AppendRegisterBurst(uint8_t slave, uint32_t reg, uint32_t value, uint8_t mode) {
  uint8_t regWidth = 0, dataWidth = 0;
  if (!BurstWidths(mode, &regWidth, &dataWidth)) return false;
  Burst& b = m_burst;
  // The register must follow the pending bytes, because reg is compared with start plus the byte
  // count: with 2-byte data starting at 0x10, the next value continues the burst only at 0x12. A
  // full burst starts a new one.
  const bool continues = b.active && b.slave == slave && b.mode == mode && b.regWidth == regWidth &&
                         b.dataWidth == dataWidth && reg == b.start + b.data.size() &&
                         b.data.size() + dataWidth <= kMaxBurstBytes;
  if (!continues) {
    if (b.active) FlushRegisterBurst();
    b.active = true;
    b.slave = slave;
    b.start = reg;
    b.regWidth = regWidth;
    b.dataWidth = dataWidth;
    b.mode = mode;
    b.data.clear();
  }
  uint8_t bytes[2];
  // Values go least significant byte first: 0x1234 in mode 2 appends 0x34, then 0x12.
  ValueBytes(value, dataWidth, false, bytes);
  b.data.insert(b.data.end(), bytes, bytes + dataWidth);
  return true;
}

int RegisterWriter::FlushRegisterBurst() {
  Burst& b = m_burst;
  // Returns 1 without an SDK call when nothing is pending.
  if (!b.active) return 1;
  const int ret = m_sdk.WriteSensorI2cEx(b.slave, b.start, b.regWidth, b.data.data(),
                                         static_cast<uint32_t>(b.data.size()), m_devId);
  Note(ret);
  b.active = false;
  b.data.clear();
  return ret;
}

bool RegisterWriter::WriteOne(uint8_t slave, uint32_t reg, uint32_t value, uint8_t mode, bool raw) {
  uint8_t bytes[4];
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      if (!raw) return AppendRegisterBurst(slave, reg, value, mode);
      // A plain-mode write has no register phase: it cannot join a burst.
      uint8_t regWidth = 0, dataWidth = 0;
      BurstWidths(mode, &regWidth, &dataWidth);
      FlushRegisterBurst();
      ValueBytes(value, dataWidth, false, bytes);
      Note(m_sdk.WriteSensorI2cEx(slave, kRegDirective, 0, bytes, dataWidth, m_devId));
      return true;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
      // Register width, data width and byte order for modes 5 to 8; e.g. mode 6 writes 0x11223344
      // as 11 22 33 44 after a 4-byte register.
      static const uint8_t kRegWidth[4] = {2, 4, 4, 1};
      static const uint8_t kDataWidth[4] = {4, 4, 1, 4};
      static const bool kMsbFirst[4] = {false, true, true, true};
      const int k = mode - 5;
      FlushRegisterBurst();
      ValueBytes(value, kDataWidth[k], kMsbFirst[k], bytes);
      Note(m_sdk.WriteSensorI2cEx(slave, raw ? kRegDirective : reg, raw ? 0 : kRegWidth[k], bytes, kDataWidth[k],
                                  m_devId));
      return true;
    }
    case 10: {
      FlushRegisterBurst();
      const uint8_t data = static_cast<uint8_t>(value);
      uint8_t answer = 0;
      // The register is capped at 0xFFFF to fit two address bytes; one data byte is sent and one
      // answer byte is read.
      Note(UartTransfer(m_sdk, m_devId, slave, std::min<uint32_t>(reg, 0xFFFF), 2, &data, 1, &answer, 1));
      return true;
    }
    default:
      FlushRegisterBurst();
      // Any other mode goes to WriteSensorReg, with the register and the value cut to 16 bits.
      Note(m_sdk.WriteSensorReg(slave, static_cast<uint16_t>(reg), static_cast<uint16_t>(value), mode, m_devId));
      return true;
  }
}

int RegisterWriter::WriteRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode) {
  m_failed = false;
  // Drops any burst left over from an earlier call before the bus is reset.
  m_burst = Burst{};
  m_sdk.ResetSensorI2cBus(m_devId);
  if (m_ignoreAck) m_sdk.SetI2cIgnoreAck(1, m_devId);
  // A null list or a count that is not positive walks an empty span.
  const size_t words = (list != nullptr && count > 0) ? static_cast<size_t>(count) : 0;
  WalkRegisterList(std::span<const uint32_t>(list, words), slave, mode, [&](const RegisterStep& s) {
    switch (s.kind) {
      case RegisterStepKind::kDirectiveMode:
      case RegisterStepKind::kPlainMode:
        FlushRegisterBurst();
        return;
      case RegisterStepKind::kPause:
        FlushRegisterBurst();
        // Only the low 16 bits of a pause step are used as the wait.
        m_waits.delay(s.value & 0xFFFF);
        return;
      case RegisterStepKind::kSlaveChange:
      case RegisterStepKind::kModeChange:
        FlushRegisterBurst();
        return;
      case RegisterStepKind::kRawWrite:
        WriteOne(s.slave, kRegDirective, s.value, s.mode, true);
        return;
      case RegisterStepKind::kWrite:
        break;
    }
    if (s.slave == kSpecialSlave && s.reg == 4 && (s.value == 0x47 || s.value == 0x43)) {
      // This part needs the write twice, with acknowledges ignored, and a third time when
      // the second did not take.
      FlushRegisterBurst();
      m_sdk.SetI2cIgnoreAck(1, m_devId);
      m_waits.sleep(5);
      // The result of this first write is discarded; only the second write, or the retry after a
      // delay of 10, is noted.
      m_sdk.WriteSensorReg(s.slave, 4, static_cast<uint16_t>(s.value), s.mode, m_devId);
      m_waits.sleep(5);
      int ret = m_sdk.WriteSensorReg(s.slave, 4, static_cast<uint16_t>(s.value), s.mode, m_devId);
      if (ret != 1) {
        m_waits.delay(10);
        ret = m_sdk.WriteSensorReg(s.slave, 4, static_cast<uint16_t>(s.value), s.mode, m_devId);
      }
      Note(ret);
      // Acknowledge ignoring is switched off here, and a delay of 5 follows before the next step.
      m_sdk.SetI2cIgnoreAck(0, m_devId);
      m_waits.delay(5);
      return;
    }
    WriteOne(s.slave, s.reg, s.value, s.mode, false);
  });
  // Sends the burst still pending at the end of the list, then undoes the list-wide acknowledge
  // setting.
  FlushRegisterBurst();
  if (m_ignoreAck) m_sdk.SetI2cIgnoreAck(0, m_devId);
  m_burst = Burst{};
  return m_failed ? 0 : 1;
}

int UartTransfer(ZqSdk& sdk, int deviceId, uint8_t slave, uint32_t reg, int addrBytes, const uint8_t* data,
                 int count, uint8_t* answer, int answerLength) {
  if (addrBytes < 0 || addrBytes > 4 || count < 0 || (count > 0 && data == nullptr) || answerLength < 0 ||
      (answerLength > 0 && answer == nullptr))
    return ZQ_ERROR_PARAMETER;
  // E.g. slave 0x42, register 0x1234 with 2 address bytes and data {0xAB}: 3 + 2 + 1 = 6 bytes,
  // sent as 79 42 12 34 01 AB.
  const size_t length = 3 + static_cast<size_t>(addrBytes) + static_cast<size_t>(count);
  if (length > kUartPacketMax) return ZQ_ERROR_PARAMETER;
  uint8_t packet[kUartPacketMax] = {};
  size_t n = 0;
  packet[n++] = 0x79;
  packet[n++] = slave;
  for (int i = addrBytes - 1; i >= 0; --i) packet[n++] = static_cast<uint8_t>(reg >> (8 * i));
  packet[n++] = 0x01;
  // Data bytes go last first: {0x01, 0x02} is sent as 02 01.
  for (int i = count - 1; i >= 0; --i) packet[n++] = data[i];
  const int sent = sdk.UartDataSend(packet, static_cast<int>(length), deviceId);
  int received = 0;
  // The receive runs whatever the send returned; a send result other than 1 is returned ahead of
  // the receive's result.
  const int got = sdk.UartDataReceive(answer, answerLength, &received, deviceId);
  if (sent != 1) return sent;
  return got;
}

void FillUartConfig(ZqUartConfig* config) {
  // Zeroing first leaves every field not set here at 0.
  memset(config, 0, sizeof(*config));
  config->mode = 10;
  config->options[0] = 0x08;
  config->options[1] = 0x02;
  config->options[2] = 0x00;
  config->options[3] = 0x01;
}

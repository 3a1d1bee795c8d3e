// Focus-motor driver: the probe that finds a voice-coil driver IC on the sensor bus and
// tells its type from its answers, the choice of address and type, and the position
// frames (af_frame_builder.h) sent through the sensor-bus I2C operations.
#include "driver/device/af_frame_builder.h"
#include "driver/device/zq_dev_base.h"
#include "driver/link/zqdbg.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kProbeAddresses[] = {0x1C, 0x18, 0xE4};
constexpr uint8_t kTypeLimit = 30;  // a chosen type of 30 or more is stored as 0

}  // namespace

int ZqDevBase::AfSend(uint8_t slave, int reg, std::initializer_list<uint8_t> bytes) {
  uint8_t data[4] = {};
  uint16_t n = 0;
  for (uint8_t b : bytes) data[n++] = b;
  return WriteSensorI2c(slave, reg < 0 ? 0 : static_cast<uint32_t>(reg), reg < 0 ? 0 : 1, data, n);
}

// One byte of register `reg` (-1: a raw read); a failing read leaves `*byte` as it was.
int ZqDevBase::AfReceive(uint8_t slave, int reg, uint8_t* out, uint16_t length) {
  uint8_t data[4] = {};
  const int ret = ReadSensorI2c(slave, reg < 0 ? 0 : static_cast<uint32_t>(reg), reg < 0 ? 0 : 1, data, length, 0);
  if (ret == ZQ_OK)
    for (uint16_t k = 0; k < length; ++k) out[k] = data[k];
  return ret;
}

int ZqDevBase::FindAfDevice() {
  if (m_AfSlave) return ZQ_OK;
  m_AfType = 0;
  uint8_t slave = 0;
  for (uint8_t a : kProbeAddresses) {
    if (WriteSensorI2c(a, 0, 0, nullptr, 0) == ZQ_OK) {
      slave = a;
      break;
    }
  }
  if (!slave) return 0;
  m_AfSlave = slave;

  uint8_t tmp1 = 0, tmp2 = 0;
  AfReceive(slave, 0x00, &tmp1, 1);
  AfReceive(slave, 0x01, &tmp2, 1);
  ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, m_pszDeviceName, "ZqDevBase::FindAfDevice :tmp1 = 0x%2x;tmp2 = 0x%2x\r\n", tmp1, tmp2);
  // The type-16 start-up, sent to every driver.
  AfSend(slave, 0x96, {0x01});
  AfSend(slave, 0xE0, {0x01});
  AfSend(slave, 0x84, {0x03, 0xE8});

  if (tmp1 == 0x53 && tmp2 == 0x03) {
    ZQ_LOG(ZQDBG_I2C, ZQDBG_INFO, m_pszDeviceName, "ZqDevBase::FindAfDeviceinit sensor drv.");
    m_AfType = 11;
    AfSend(slave, 0x02, {0x00});
    AfSend(slave, 0x11, {0xAC});
    AfSend(slave, 0x1B, {0x00});
    AfSend(slave, 0x17, {0x03});
    platform::SleepMs(10);
    return ZQ_OK;
  }

  uint8_t b = 0;
  AfSend(slave, 0x03, {0x05});
  AfReceive(slave, 0x03, &b, 1);
  if (b == 0x05) {
    AfReceive(slave, 0x05, &b, 1);
    if (b == 0x60 || b == 0x79) {
      AfSend(slave, 0x01, {0x09});
      AfSend(slave, 0x05, {0x79});
      m_AfType = 3;
      return ZQ_OK;
    }
  }

  uint8_t four[4] = {};
  AfSend(slave, -1, {0x00, 0x00, 0x33, 0x45});
  AfReceive(slave, -1, four, 4);
  if (four[0] == 0x00 && four[1] == 0x00 && four[2] == 0x33 && four[3] == 0x40) {
    m_AfType = 2;
    AfSend(slave, -1, {0x00, 0x00, 0x00, 0x00});
    return ZQ_OK;
  }

  AfSend(slave, 0x05, {0x01});
  AfReceive(slave, 0x05, &b, 1);
  if (b == 0x01) {
    AfSend(slave, 0x01, {0x01});
    AfReceive(slave, 0x05, &b, 1);
    if (b == 0x00) {
      m_AfType = 1;
      return ZQ_OK;
    }
  }

  AfSend(slave, -1, {0xC0, 0x01});
  AfReceive(slave, -1, &b, 1);
  if (b == 0xC0) {
    uint8_t two[2] = {0xFF, 0xFF};
    AfReceive(slave, 0x00, two, 2);
    if (two[0] == 0x00 && two[1] == 0x01) {
      m_AfType = 4;
      return ZQ_OK;
    }
  }

  static const struct {
    uint8_t answer;
    uint8_t type;
  } kByIdentity[] = {{0x24, 8}, {0xF2, 10}, {0xF9, 14}};
  for (const auto& id : kByIdentity) {
    AfReceive(slave, 0x00, &b, 1);
    if (b == id.answer) {
      m_AfType = id.type;
      break;
    }
  }
  return ZQ_OK;
}

int ZqDevBase::SelectAfDevice(uint8_t slave, uint8_t type) {
  m_AfSlave = slave;
  m_AfType = type >= kTypeLimit ? 0 : type;
  // Address 0 forgets the driver (the next probe looks again); nothing goes to the
  // bus's general-call address.
  if (!slave) return ZQ_OK;
  AfFrame init;
  AfFrameBuilder::InitFrame(m_AfType, &init);
  for (int i = 0; i < init.count; ++i) {
    const AfWrite& w = init.writes[i];
    WriteSensorI2c(slave, w.reg, w.hasRegister ? 1 : 0, w.data, w.length);
  }
  if (init.pauseMs) platform::SleepMs(init.pauseMs);
  return ZQ_OK;
}

int ZqDevBase::WriteAfPosition(uint8_t mode, uint16_t position) {
  if (!m_AfSlave) return ZQ_ERROR_NO_LINK;
  AfFrame frame;
  if (!AfFrameBuilder::PositionFrame(m_AfType, mode, position, &frame)) return ZQ_ERROR_NOT_SUPPORTED;
  int ret = ZQ_OK;
  for (int i = 0; i < frame.count; ++i) {
    const AfWrite& w = frame.writes[i];
    ret = WriteSensorI2c(m_AfSlave, w.reg, w.hasRegister ? 1 : 0, w.data, w.length);
  }
  return ret;
}

#include "sim/i2c_devices.h"

#include <cstring>

namespace sim {

IdentityEeprom::IdentityEeprom(int boardIndex) : m_bytes(kSize, 0xFF) {
  // Hardware version text at 2048 (16 bytes).
  const char version[16] = "SIMBOARD V1.00";
  memcpy(&m_bytes[2048], version, 16);
  // Hardware information at 2064.
  const char info[32] = "Simulated USB3 test board";
  memcpy(&m_bytes[2064], info, 32);
  // Serial number W0..W3 at 2128, each word high byte first:
  // W0 = month << 8 | year, W1 = hour << 8 | day, sequence = W2 + W3 * 65536.
  const uint16_t words[4] = {static_cast<uint16_t>(1 << 8 | 26), static_cast<uint16_t>(9 << 8 | 15),
                             static_cast<uint16_t>(boardIndex), 0};
  for (int i = 0; i < 4; ++i) {
    m_bytes[2128 + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
    m_bytes[2128 + 2 * i + 1] = static_cast<uint8_t>(words[i]);
  }
  // No user-defined name: header word 0.
  m_bytes[2560] = 0;
  m_bytes[2561] = 0;
}

bool IdentityEeprom::Write(const uint8_t* data, size_t count) {
  if (count == 0) return true;
  // Address low byte first; a lone byte sets the low byte.
  if (count == 1) {
    m_pointer = static_cast<uint16_t>(((m_pointer & 0xFF00) | data[0]) % kSize);
    return true;
  }
  m_pointer = static_cast<uint16_t>((data[0] | data[1] << 8) % kSize);
  for (size_t i = 2; i < count; ++i) {
    if (!m_writeProtect) m_bytes[m_pointer] = data[i];
    m_pointer = static_cast<uint16_t>((m_pointer + 1) % kSize);
  }
  return true;
}

bool IdentityEeprom::Read(uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    data[i] = m_bytes[m_pointer];
    m_pointer = static_cast<uint16_t>((m_pointer + 1) % kSize);
  }
  return true;
}

StubSensor::StubSensor() {
  m_regs[0x0016] = 0x42;
  m_regs[0x0017] = 0x08;
}

bool StubSensor::Write(const uint8_t* data, size_t count) {
  if (count < 2) return count == 0;
  m_pointer = static_cast<uint16_t>(data[0] << 8 | data[1]);
  for (size_t i = 2; i < count; ++i) {
    if (m_pointer != 0x0016 && m_pointer != 0x0017) m_regs[m_pointer] = data[i];
    ++m_pointer;
  }
  return true;
}

bool StubSensor::Read(uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) data[i] = Register(m_pointer++);
  return true;
}

uint8_t StubSensor::Register(uint16_t reg) const {
  auto it = m_regs.find(reg);
  return it == m_regs.end() ? 0 : it->second;
}

}  // namespace sim

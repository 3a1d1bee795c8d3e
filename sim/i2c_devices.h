// I2C devices the simulated board carries from the start: the identity EEPROM on
// bus 0 and a stub sensor on bus 2 that answers its chip id.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/i2c_device.h"

namespace sim {

// Serial EEPROM with 16-bit byte addresses. It receives its byte address low byte
// first: the board sends a single transfer's register high byte first, and the host's
// identity-memory path hands it the address with its two bytes swapped. Words are
// stored high byte first. While the write-protect line is high it acknowledges writes
// but keeps its contents.
class IdentityEeprom : public I2cDevice {
 public:
  static constexpr uint8_t kSlave = 0xA2;
  static constexpr size_t kSize = 4096;

  explicit IdentityEeprom(int boardIndex);
  uint8_t SlaveAddress() const override { return kSlave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  void SetWriteProtect(bool on) { m_writeProtect = on; }
  bool WriteProtect() const { return m_writeProtect; }
  uint8_t Byte(size_t address) const { return m_bytes[address % kSize]; }
  void SetByte(size_t address, uint8_t value) { m_bytes[address % kSize] = value; }

 private:
  std::vector<uint8_t> m_bytes;
  uint16_t m_pointer = 0;
  bool m_writeProtect = true;
};

// Answers the chip-id registers 0x0016 = 0x42 and 0x0017 = 0x08 at slave 0x6C with
// 16-bit register addresses (high byte first) and keeps any other register written.
class StubSensor : public I2cDevice {
 public:
  static constexpr uint8_t kSlave = 0x6C;
  StubSensor();
  uint8_t SlaveAddress() const override { return kSlave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;
  uint8_t Register(uint16_t reg) const;

 private:
  std::map<uint16_t, uint8_t> m_regs;
  uint16_t m_pointer = 0;
};

}  // namespace sim

// The board's programmable clock chip on I2C bus 1 (slave 0xD0): 8-bit registers
// 0x00-0xFF with a one-byte register address and auto-increment. Register 0x1C bits 2-3
// power the second PLL; 0x10-0x13, 0x1A and 0x1B hold its dividers and range.
#pragma once
#include <cstdint>
#include <mutex>

#include "sim/i2c_device.h"

namespace sim {

class ClockChip : public I2cDevice {
 public:
  static constexpr uint8_t kSlave = 0xD0;

  uint8_t SlaveAddress() const override { return kSlave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  uint8_t Register(uint8_t reg) const;
  // Register writes that reached the chip so far.
  uint32_t WriteCount() const;
  // Writes of `reg` go unacknowledged while set (-1 = none).
  void FailWritesTo(int reg);

 private:
  mutable std::mutex m_mutex;
  uint8_t m_regs[256] = {};
  uint8_t m_pointer = 0;
  uint32_t m_writes = 0;
  int m_failReg = -1;
};

}  // namespace sim

// A device on one of the simulated board's I2C buses (sensor, focus driver, EEPROM).
// The board's I2C engine turns each host transfer into byte-level transactions:
// a write transaction carries the register address bytes followed by data bytes; a
// read transaction returns bytes from the device's current register pointer (set by
// the address bytes of the preceding write, as a repeated-start read does).
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

class I2cDevice {
 public:
  virtual ~I2cDevice() = default;

  // 8-bit (write-form) slave address the device answers to, e.g. 0x6C.
  virtual uint8_t SlaveAddress() const = 0;

  // False means the device did not acknowledge (absent, powered down, in reset).
  virtual bool Write(const uint8_t* data, size_t count) = 0;
  virtual bool Read(uint8_t* data, size_t count) = 0;
};

}  // namespace sim

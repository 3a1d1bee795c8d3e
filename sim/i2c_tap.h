// A tap between the board's I2C engine and one device: every transaction passes
// through to the device unchanged and is recorded with its time, so tests can see the
// traffic a device got (register reads of a poll, frames of a focus driver, none at all).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/i2c_device.h"

namespace sim {

struct I2cTransaction {
  bool read = false;
  bool acknowledged = false;
  std::vector<uint8_t> bytes;  // written bytes, or the bytes the device returned
  uint64_t timeUs = 0;         // monotonic clock at the transaction
};

class I2cTap : public I2cDevice {
 public:
  explicit I2cTap(std::shared_ptr<I2cDevice> device);

  uint8_t SlaveAddress() const override { return m_device->SlaveAddress(); }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  std::vector<I2cTransaction> Transactions() const;
  void Clear();
  // Reads that followed a write of exactly these address bytes (a register read).
  int RegisterReads(const std::vector<uint8_t>& address) const;

 private:
  std::shared_ptr<I2cDevice> m_device;
  mutable std::mutex m_mutex;
  std::vector<I2cTransaction> m_log;
};

}  // namespace sim

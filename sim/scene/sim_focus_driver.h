// A voice-coil focus-driver IC on the sensor bus: the family that answers 0x53, 0x03 in
// registers 0x00 and 0x01. One-byte register addresses, 8-bit registers with
// auto-increment; the lens position is the 10-bit value of registers 0x03 (high) and
// 0x04 (low). The simulated sensor reads the position to set its blur.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "sim/scene/focus_actuator.h"

namespace sim {

class SimFocusDriver : public FocusActuator {
 public:
  static constexpr uint8_t kDefaultSlave = 0x1C;  // 8-bit (write) form
  static constexpr uint8_t kRegId0 = 0x00;        // reads 0x53
  static constexpr uint8_t kRegId1 = 0x01;        // reads 0x03
  static constexpr uint8_t kRegControl = 0x02;
  static constexpr uint8_t kRegPositionHigh = 0x03;
  static constexpr uint8_t kRegPositionLow = 0x04;

  explicit SimFocusDriver(uint8_t slave = kDefaultSlave);

  uint8_t SlaveAddress() const override { return slave_; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  int Position() const override { return position_.load(std::memory_order_relaxed); }
  void SetPowered(bool on) override;
  // Number of position writes so far (a cheap change counter for the renderer's cache).
  uint32_t PositionWrites() const { return writes_.load(std::memory_order_relaxed); }

 private:
  void UpdatePositionLocked();
  void PowerUpLocked();

  const uint8_t slave_;
  mutable std::mutex mutex_;
  uint8_t regs_[256] = {};
  uint8_t pointer_ = 0;
  bool powered_ = true;
  std::atomic<int> position_{0};
  std::atomic<uint32_t> writes_{0};
};

}  // namespace sim

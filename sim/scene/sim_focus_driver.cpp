/*
 * Simulates the focus driver's bus side: 256 registers behind a one-byte auto-incrementing
 * pointer, guarded by the mutex. Writes that touch a position register recompute the 10-bit lens
 * position into an atomic that Position() reads without locking. Power-up restores the identity
 * bytes and position 0.
 */
#include "sim/scene/sim_focus_driver.h"

#include <algorithm>
#include <iterator>

namespace sim {

SimFocusDriver::SimFocusDriver(uint8_t slave) : slave_(slave) { PowerUpLocked(); }

void SimFocusDriver::PowerUpLocked() {
  std::fill(std::begin(regs_), std::end(regs_), 0);
  regs_[kRegId0] = 0x53;
  regs_[kRegId1] = 0x03;
  pointer_ = 0;
  position_.store(0, std::memory_order_relaxed);
}

void SimFocusDriver::SetPowered(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (on && !powered_) {
    PowerUpLocked();
    writes_.fetch_add(1, std::memory_order_relaxed);
  }
  powered_ = on;
}

bool SimFocusDriver::Write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!powered_) return false;
  // An address-only write (a bus probe) is acknowledged and changes nothing.
  if (count == 0 || data == nullptr) return true;
  pointer_ = data[0];
  bool touched = false;
  for (size_t i = 1; i < count; ++i) {
    // The pointer is a uint8_t, so a burst past register 0xFF wraps to 0x00; the identity
    // registers are skipped but still advance it.
    const uint8_t reg = pointer_++;
    if (reg == kRegId0 || reg == kRegId1) continue;  // identity is read-only
    regs_[reg] = data[i];
    if (reg == kRegPositionHigh || reg == kRegPositionLow) touched = true;
  }
  if (touched) UpdatePositionLocked();
  return true;
}

bool SimFocusDriver::Read(uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!powered_) return false;
  if (count == 0) return true;
  if (data == nullptr) return false;
  for (size_t i = 0; i < count; ++i) data[i] = regs_[pointer_++];
  return true;
}

void SimFocusDriver::UpdatePositionLocked() {
  // Example: high 0x01 and low 0x2C give 300; the mask keeps 10 bits, so 0xFF, 0xFF give 1023. The
  // counter rises even when the value is unchanged.
  const int value = ((regs_[kRegPositionHigh] << 8) | regs_[kRegPositionLow]) & 0x3FF;
  position_.store(value, std::memory_order_relaxed);
  writes_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace sim

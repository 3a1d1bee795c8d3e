#include "sim/scene/sim_focus_driver.h"

namespace sim {

SimFocusDriver::SimFocusDriver(uint8_t slave) : slave_(slave) {
  regs_[kRegId0] = 0x53;
  regs_[kRegId1] = 0x03;
}

bool SimFocusDriver::Write(const uint8_t* data, size_t count) {
  // An address-only write (a bus probe) is acknowledged and changes nothing.
  if (count == 0 || data == nullptr) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  pointer_ = data[0];
  bool touched = false;
  for (size_t i = 1; i < count; ++i) {
    const uint8_t reg = pointer_++;
    if (reg == kRegId0 || reg == kRegId1) continue;  // identity is read-only
    regs_[reg] = data[i];
    if (reg == kRegPositionHigh || reg == kRegPositionLow) touched = true;
  }
  if (touched) UpdatePositionLocked();
  return true;
}

bool SimFocusDriver::Read(uint8_t* data, size_t count) {
  if (count == 0) return true;
  if (data == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count; ++i) data[i] = regs_[pointer_++];
  return true;
}

void SimFocusDriver::UpdatePositionLocked() {
  const int value = ((regs_[kRegPositionHigh] << 8) | regs_[kRegPositionLow]) & 0x3FF;
  position_.store(value, std::memory_order_relaxed);
  writes_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace sim

/*
 * Keeps the clock chip's 256 registers behind one mutex. A write's first byte sets the register
 * pointer, and the bytes after it, like reads, advance that pointer, which wraps from 0xFF to
 * 0x00.
 */
#include "sim/clock_chip.h"

namespace sim {

bool ClockChip::Write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (count == 0 || data == nullptr) return true;
  m_pointer = data[0];
  for (size_t i = 1; i < count; ++i) {
    // A write that reaches the failing register stops there unacknowledged; the bytes before it
    // stay written and counted.
    if (m_failReg == m_pointer) return false;
    m_regs[m_pointer++] = data[i];
    ++m_writes;
  }
  return true;
}

bool ClockChip::Read(uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < count; ++i) data[i] = m_regs[m_pointer++];
  return true;
}

uint8_t ClockChip::Register(uint8_t reg) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_regs[reg];
}

uint32_t ClockChip::WriteCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writes;
}

void ClockChip::FailWritesTo(int reg) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failReg = reg;
}

}  // namespace sim

/*
 * Simulated focus-driver ICs that turn bus writes into a 10-bit lens position, one model per host
 * driver type. The kFamilies row for the type decides the path. Register families store written
 * bytes in a 256-byte register file through an auto-incrementing pointer and rebuild the position
 * from the two position registers. Types 0, 2 and 4 decode the position from the raw frame itself.
 * Every Write and Read runs under m_mutex and fails while unpowered. Switching power back on
 * restores the power-up state.
 */
#include "sim/sim_af_driver.h"

#include <algorithm>
#include <iterator>

#include "sim/scene/sim_focus_driver.h"

namespace sim {
namespace {

// One row per modelled type; positionHigh and the identity fields only matter where `registers` is
// true or identityRegister is at least 0.
struct Family {
  int type;
  bool registers;        // one-byte register addresses
  uint8_t positionHigh;  // register of the code's high bits (register families)
  int identityRegister;  // -1: none
  uint8_t identity;
};

// Types 8, 10 and 14 keep their identity byte in register 0x00; the raw families 0, 2 and 4 leave
// positionHigh at 0, which is never read for them.
constexpr Family kFamilies[] = {
    {0, false, 0, -1, 0},      {1, true, 0x04, -1, 0},  {2, false, 0, -1, 0},     {3, true, 0x02, -1, 0},
    {4, false, 0, -1, 0},      {8, true, 0x03, 0x00, 0x24}, {10, true, 0x03, 0x00, 0xF2},
    {14, true, 0x03, 0x00, 0xF9}, {16, true, 0x84, -1, 0},
};

// Linear search; returns null for a type not in the table, which is why the constructor maps such
// types to 0 before any member dereferences the result.
const Family* FindFamily(int type) {
  for (const Family& f : kFamilies)
    if (f.type == type) return &f;
  return nullptr;
}

// When the log is full the oldest half is dropped, so after the first trim it holds between 2049
// and 4096 transactions.
constexpr size_t kWritesKept = 4096;  // a long focus search keeps only the latest writes
constexpr uint8_t kType1Reset = 0x01;  // type 1: bit 0 clears the position registers
constexpr uint8_t kType3Mode = 0x05;   // type 3: mode register, 0x60 after power-up

// Raw frames carry the code in bits 13..4 of their first two bytes.
int RawCode(const uint8_t* frame) { return ((frame[0] << 8 | frame[1]) >> 4) & 0x3FF; }

}  // namespace

// MakeFocusDriver uses this to pick the class; any type listed in kFamilies counts.
bool SimAfDriver::Models(int type) { return FindFamily(type) != nullptr; }

// An unmodelled type falls back to type 0; the device starts powered, in its power-up state.
SimAfDriver::SimAfDriver(int type, uint8_t slave) : m_type(Models(type) ? type : 0), m_slave(slave) {
  PowerUpLocked();
}

bool SimAfDriver::RegisterFamily() const { return FindFamily(m_type)->registers; }

// Called without taking the mutex from the constructor, and under it from SetPowered; it restores
// identity registers and the type 3 mode byte that the probe looks for.
void SimAfDriver::PowerUpLocked() {
  std::fill(std::begin(m_regs), std::end(m_regs), 0);
  std::fill(std::begin(m_frame), std::end(m_frame), 0);
  const Family& f = *FindFamily(m_type);
  if (f.identityRegister >= 0) m_regs[f.identityRegister] = f.identity;
  if (m_type == 3) m_regs[kType3Mode] = 0x60;
  m_pointer = 0;
  m_pointerSet = false;
  m_position = 0;
}

void SimAfDriver::SetPowered(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only an off-to-on change resets the state; repeated "on" calls keep the registers and
  // position.
  if (on && !m_powered) PowerUpLocked();
  m_powered = on;
}

int SimAfDriver::Position() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_position;
}

// Keeps the low 10 bits, so 0x4FF becomes 0x0FF.
void SimAfDriver::SetCodeLocked(int code) { m_position = code & 0x3FF; }

// The high register and the next one form the code; type 1 with 0x04=0x02 and 0x05=0x10 gives
// 0x210, i.e. 528. The uint8_t cast wraps the address at 256.
void SimAfDriver::UpdateFromRegistersLocked() {
  const uint8_t high = FindFamily(m_type)->positionHigh;
  SetCodeLocked(m_regs[high] << 8 | m_regs[static_cast<uint8_t>(high + 1)]);
}

bool SimAfDriver::Write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_powered) return false;
  // Writes with no data are accepted without being logged.
  if (count == 0 || data == nullptr) return true;  // a bus probe
  if (m_writes.size() >= kWritesKept) m_writes.erase(m_writes.begin(), m_writes.begin() + kWritesKept / 2);
  m_writes.emplace_back(data, data + count);
  const Family& f = *FindFamily(m_type);
  if (f.registers) {
    // The first byte sets the register pointer, so a one-byte write only positions the pointer for
    // a following Read.
    m_pointer = data[0];
    bool position = false;
    for (size_t i = 1; i < count; ++i) {
      // The pointer is a uint8_t, so writes past 0xFF continue at 0x00.
      const uint8_t reg = m_pointer++;
      // The pointer still advances past the identity register, so later bytes land in the
      // following registers.
      if (f.identityRegister == reg) continue;  // read-only
      m_regs[reg] = data[i];
      if (reg == f.positionHigh || reg == static_cast<uint8_t>(f.positionHigh + 1)) position = true;
      if (m_type == 1 && reg == kType1Reset && (data[i] & 1)) {
        m_regs[0x04] = m_regs[0x05] = 0;
        m_regs[kType1Reset] = 0;  // the reset bit clears itself
        position = true;
      }
    }
    // The position is rebuilt once per transaction, after both bytes of a two-byte write are
    // stored.
    if (position) UpdateFromRegistersLocked();
    return true;
  }
  switch (m_type) {
    case 0:
      // Type 0 frames of any other length are logged but change nothing.
      if (count == 2) {
        std::copy(data, data + 2, m_frame);
        SetCodeLocked(RawCode(m_frame));
      }
      break;
    case 2:
      if (count == 4) {
        std::copy(data, data + 4, m_frame);
        SetCodeLocked(RawCode(m_frame));
      }
      break;
    case 4:
      // A one-byte write selects a register for reads; any other length clears the selection so
      // that reads echo the command form. A two-byte command needs both top bits set: 0xC1, 0x23
      // gives code 0x123.
      m_pointerSet = count == 1;
      if (count == 1) {
        m_pointer = data[0];
      } else if (count == 2 && (data[0] & 0xC0) == 0xC0) {
        SetCodeLocked((data[0] & 3) << 8 | data[1]);
      }
      break;
    default:
      break;
  }
  return true;
}

bool SimAfDriver::Read(uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_powered) return false;
  if (count == 0) return true;
  // A zero-count read succeeds even with null data; a nonzero count with null data fails.
  if (data == nullptr) return false;
  if (RegisterFamily()) {
    // Reads continue from wherever the last write or read left the pointer, wrapping at 256.
    for (size_t i = 0; i < count; ++i) data[i] = m_regs[m_pointer++];
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    switch (m_type) {
      case 0:
        // Type 0 repeats its two-byte frame for reads longer than two bytes.
        data[i] = m_frame[i & 1];
        break;
      case 2:
        data[i] = i < 4 ? m_frame[i] : 0;
        if (i == 3) data[i] &= 0xF0;  // the command nibble clears once carried out
        break;
      // Only type 4 reaches here: register families returned above and types 0 and 2 have their
      // own cases.
      default: {  // 4
        const uint8_t view[2] = {static_cast<uint8_t>(m_position >> 8), static_cast<uint8_t>(m_position)};
        if (m_pointerSet) {
          const uint8_t reg = m_pointer++;
          data[i] = reg < 2 ? view[reg] : 0;
        } else {
          // Without a selected register, a position of 0x123 reads as 0xC1, 0x23 and then zeros.
          data[i] = i == 0 ? static_cast<uint8_t>(0xC0 | view[0]) : i == 1 ? view[1] : 0;
        }
        break;
      }
    }
  }
  return true;
}

// Returns a copy taken under the lock, so callers may inspect it while writes continue.
std::vector<std::vector<uint8_t>> SimAfDriver::Writes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_writes;
}

void SimAfDriver::ClearWrites() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_writes.clear();
}

// Type 11 goes to SimFocusDriver, which is not in kFamilies; SimAfDriver handles the table's
// types, and any other type yields null.
std::shared_ptr<FocusActuator> MakeFocusDriver(int type, uint8_t slave) {
  if (type == 11) return std::make_shared<SimFocusDriver>(slave);
  if (SimAfDriver::Models(type)) return std::make_shared<SimAfDriver>(type, slave);
  return nullptr;
}

}  // namespace sim

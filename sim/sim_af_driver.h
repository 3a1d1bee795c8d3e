// Focus-driver ICs of the families the host's driver probe tells apart, numbered like
// the host's driver types. Each answers the probe the way its family does and turns its
// own position frame into a 10-bit lens position:
//
//   type  position frame                               fingerprint
//   0     raw 2 bytes: code in bits 13..4              none (answers the bus only)
//   1     register 0x04, 2 bytes (10-bit)              register 0x05 reads back what is
//                                                      written; writing 1 to register
//                                                      0x01 (soft reset) clears it
//   2     raw 4 bytes: code in bits 13..4 of the       a raw read returns the last 4-byte
//         first two                                    frame, low nibble of byte 3 clear
//   3     register 0x02, 2 bytes                       register 0x05 (mode) reads 0x60
//   4     raw 2 bytes: 0xC0 | code >> 8, code          a raw read echoes the command bits;
//                                                      registers 0x00/0x01 hold the code
//   8     registers 0x03, 0x04 one byte each           register 0x00 reads 0x24
//   10    register 0x03, 2 bytes                       register 0x00 reads 0xF2
//   14    register 0x03, 0x04 one byte each            register 0x00 reads 0xF9
//   16    register 0x84, 2 bytes                       none
//
// The family of type 11 (identity 0x53, 0x03) is SimFocusDriver. Register families
// have one-byte register addresses with auto-increment; identity registers are
// read-only. Every write transaction is kept for tests.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/scene/focus_actuator.h"

namespace sim {

class SimAfDriver : public FocusActuator {
 public:
  // False for a type this class does not model.
  static bool Models(int type);

  SimAfDriver(int type, uint8_t slave);

  uint8_t SlaveAddress() const override { return m_slave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;
  int Position() const override;
  void SetPowered(bool on) override;

  int Type() const { return m_type; }
  // The write transactions received (address bytes included), oldest first; the
  // latest few thousand are kept.
  std::vector<std::vector<uint8_t>> Writes() const;
  void ClearWrites();

 private:
  bool RegisterFamily() const;
  void PowerUpLocked();
  void SetCodeLocked(int code);
  void UpdateFromRegistersLocked();

  const int m_type;
  const uint8_t m_slave;
  mutable std::mutex m_mutex;
  bool m_powered = true;
  uint8_t m_regs[256] = {};
  uint8_t m_pointer = 0;
  bool m_pointerSet = false;    // type 4: a one-byte write chose a register to read
  uint8_t m_frame[4] = {};      // types 0 and 2: the last position frame
  int m_position = 0;
  std::vector<std::vector<uint8_t>> m_writes;
};

// A focus driver of the given type at `slave`: SimFocusDriver for type 11, SimAfDriver
// for the types it models, null for any other.
std::shared_ptr<FocusActuator> MakeFocusDriver(int type, uint8_t slave);

}  // namespace sim

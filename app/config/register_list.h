// Walker over a register list: 32-bit words taken as (register, value) pairs, where
// three register addresses carry directives while the list is in directive mode
// (the state at the start of every list):
//
//   0xffff, 0xfef0   switch to directive mode (in either mode)
//   0xffff, 0xfef1   switch to plain mode (in either mode)
//   0xffff, n        directive mode: pause n ms; plain mode: a write of n with no
//                    register phase (register 0xffff)
//   0xfff8, n        directive mode: the following pairs address slave n (low byte)
//   0xfffe, n        directive mode: the following pairs use I2C mode n (low byte)
//
// In plain mode 0xfff8 and 0xfffe are ordinary register addresses. Every step carries
// the slave and mode in force, so a writer, a read-back pass and the SDK's list
// initialisation all interpret a list the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

enum class RegisterStepKind {
  kWrite,          // ordinary register write: reg, value
  kRawWrite,       // plain mode, register 0xffff: value written with no register phase
  kPause,          // value = milliseconds (full word; callers narrow as they need)
  kSlaveChange,    // slave = new address (value's low byte)
  kModeChange,     // mode = new I2C mode (value's low byte)
  kDirectiveMode,  // 0xffff,0xfef0
  kPlainMode,      // 0xffff,0xfef1
};

struct RegisterStep {
  RegisterStepKind kind;
  uint32_t reg;    // the pair's first word
  uint32_t value;  // the pair's second word
  uint8_t slave;   // slave in force after this step
  uint8_t mode;    // I2C mode in force after this step
};

constexpr uint32_t kRegDirective = 0xffff;
constexpr uint32_t kRegSlaveChange = 0xfff8;
constexpr uint32_t kRegModeChange = 0xfffe;
constexpr uint32_t kDirectiveModeOn = 0xfef0;
constexpr uint32_t kPlainModeOn = 0xfef1;

class RegisterListWalker {
 public:
  // `words` may be odd-sized: a last lone word is ignored.
  RegisterListWalker(std::span<const uint32_t> words, uint8_t slave, uint8_t mode)
      : m_words(words), m_slave(slave), m_mode(mode) {}

  // Fills `step` with the next pair's meaning; false at the end of the list.
  bool Next(RegisterStep* step);

  bool PlainMode() const { return m_plain; }
  uint8_t Slave() const { return m_slave; }
  uint8_t Mode() const { return m_mode; }

 private:
  std::span<const uint32_t> m_words;
  size_t m_pos = 0;
  uint8_t m_slave;
  uint8_t m_mode;
  bool m_plain = false;
};

// Runs `visit(const RegisterStep&)` for each pair of the list.
template <typename Visit>
void WalkRegisterList(std::span<const uint32_t> words, uint8_t slave, uint8_t mode, Visit&& visit) {
  RegisterListWalker walker(words, slave, mode);
  RegisterStep step;
  while (walker.Next(&step)) visit(static_cast<const RegisterStep&>(step));
}

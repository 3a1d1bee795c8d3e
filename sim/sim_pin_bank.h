// The FPGA registers of the board's GPIO and soft pins (bank of interface 0):
//
//   0x1013  GPIO levels: bit 0 RESET, bit 1 PWDN, bit 7 PWDN2 (the sensor's control
//           lines), bit (pin + 1) general-purpose output pin 1..5; 0x0083 at power-up
//   0x1031  soft-pin control: bit 0 enable, bit 1 pull-up disable
//   0x1032 … 0x103B  multiplexer value of soft pins 17 … 26
//   0x103C, 0x103D, 0x1040  number of the pin carrying functions 18, 19 and 30
//   0x103E  bit 0: pull-up companion bit
//   0x103F  soft-pin input word (read-only; what the module drives, set by tests)
//
// Registers keep what the host writes. A listener hears every write of 0x1013.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace sim {

class Board;

class SimPinBank {
 public:
  static constexpr uint16_t kRegGpio = 0x1013;
  static constexpr uint16_t kRegSoftPinControl = 0x1031;
  static constexpr uint16_t kRegSoftPinFunction = 0x1032;  // pin 17; pin 26 at 0x103B
  static constexpr uint16_t kRegPinOfFunction18 = 0x103C;
  static constexpr uint16_t kRegPinOfFunction19 = 0x103D;
  static constexpr uint16_t kRegPullupCompanion = 0x103E;
  static constexpr uint16_t kRegSoftPinInput = 0x103F;
  static constexpr uint16_t kRegPinOfFunction30 = 0x1040;
  static constexpr uint16_t kGpioPowerUp = 0x0083;  // control lines high, outputs low

  // Puts the registers on the board; the board's register hooks keep the bank alive.
  static std::shared_ptr<SimPinBank> Install(Board& board);

  uint16_t Register(uint16_t reg) const;
  bool ResetLevel() const { return (Register(kRegGpio) & 0x01) != 0; }
  bool PwdnLevel() const { return (Register(kRegGpio) & 0x02) != 0; }
  bool Pwdn2Level() const { return (Register(kRegGpio) & 0x80) != 0; }
  // General-purpose output pin 1..5 (false for other pins).
  bool GpioLevel(int pin) const;
  // Multiplexer value of soft pin 17..26 (0 for other pins).
  uint16_t SoftPinFunction(int pin) const { return pin >= 17 && pin <= 26 ? Register(kRegSoftPinFunction + (pin - 17)) : 0; }
  void SetInputWord(uint16_t word);
  // Called with the new GPIO word after every write of 0x1013 (on the board's thread
  // of the write, under the board's lock).
  void SetControlListener(std::function<void(uint16_t)> listener);

 private:
  void Write(uint16_t reg, uint16_t value);

  mutable std::mutex m_mutex;
  std::map<uint16_t, uint16_t> m_regs;
  std::function<void(uint16_t)> m_listener;
};

}  // namespace sim

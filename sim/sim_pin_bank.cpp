/*
 * Keeps the words of the board's GPIO and soft-pin FPGA registers in a map and hooks each register
 * into the board, so host reads return the stored word and host writes store it. The soft-pin
 * input word is the exception: the host's writes to it are dropped, and only SetInputWord changes
 * it. Every write of the GPIO register also hands the new word to the control listener. That call
 * is made after the bank's mutex is released.
 */
#include "sim/sim_pin_bank.h"

#include "sim/board.h"

namespace sim {

std::shared_ptr<SimPinBank> SimPinBank::Install(Board& board) {
  auto bank = std::make_shared<SimPinBank>();
  bank->m_regs[kRegGpio] = kGpioPowerUp;
  // The module's input word starts as the board showed it before the bank took over.
  bank->m_regs[kRegSoftPinInput] = board.FpgaRegister(kRegSoftPinInput);
  // The range is inclusive, so it also covers 0x103F, the input word, whose write hook does
  // nothing.
  for (uint16_t reg = kRegSoftPinControl; reg <= kRegPinOfFunction30; ++reg) {
    auto write = [bank, reg](uint16_t v) { bank->Write(reg, v); };
    board.AddFpgaRegister(reg, [bank, reg] { return bank->Register(reg); },
                          reg == kRegSoftPinInput ? std::function<void(uint16_t)>([](uint16_t) {}) : write);
  }
  board.AddFpgaRegister(kRegGpio, [bank] { return bank->Register(kRegGpio); },
                        [bank](uint16_t v) { bank->Write(kRegGpio, v); });
  return bank;
}

uint16_t SimPinBank::Register(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_regs.find(reg);
  // A register that was never written reads as 0.
  return it == m_regs.end() ? 0 : it->second;
}

bool SimPinBank::GpioLevel(int pin) const {
  if (pin < 1 || pin > 5) return false;
  // Pin n is bit n + 1: pin 1 is bit 2 and pin 5 is bit 6. The power-up word 0x0083 sets only bits
  // 0, 1 and 7, so every pin reads low.
  return (Register(kRegGpio) >> (pin + 1) & 1) != 0;
}

void SimPinBank::SetInputWord(uint16_t word) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_regs[kRegSoftPinInput] = word;
}

void SimPinBank::SetControlListener(std::function<void(uint16_t)> listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listener = std::move(listener);
}

void SimPinBank::Write(uint16_t reg, uint16_t value) {
  std::function<void(uint16_t)> listener;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_regs[reg] = value;
    // The listener is copied under the lock and called after it is released. This lets a listener
    // call Register, which takes the same non-recursive mutex, without deadlocking.
    if (reg == kRegGpio) listener = m_listener;
  }
  if (listener) listener(value);
}

}  // namespace sim

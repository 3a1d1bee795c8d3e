/*
 * Sets or clears the named bits of the two receiver control words and returns every other bit
 * unchanged.
 */
#include "app/session/receiver_words.h"

namespace {
// Any nonzero setting counts as on: SetBits(0xFF, 0x08, false) gives 0xF7.
uint32_t SetBits(uint32_t word, uint32_t bits, bool on) { return on ? (word | bits) : (word & ~bits); }
}  // namespace

uint32_t ParallelPolarityWord(uint32_t word, int pclk, int hsync, int vsync) {
  word = SetBits(word, 0x08, pclk != 0);
  word = SetBits(word, 0x20, hsync != 0);
  switch (vsync) {
    case 0:
      // Bit 6 is set and bit 4 cleared in one step, so cases 0 to 2 never leave both bits set.
      word = (word | 0x40) & ~0x10u;
      break;
    case 1:
      word &= ~0x50u;
      break;
    case 2:
      word = (word | 0x10) & ~0x40u;
      break;
    default:
      break;
  }
  return word;
}

uint32_t MipiControlWord(uint32_t word, int showDis, int clkLp, int clkCont, int lpCheck, int lrte) {
  word = SetBits(word, kMipiClockLowPower, clkLp != 0);
  word = SetBits(word, kMipiContinuousClock, clkCont != 0);
  word = SetBits(word, kMipiLowPowerCheck, showDis == 0 && lpCheck != 0);
  word = SetBits(word, kMipiLrte, lrte != 0);
  return word;
}

// The two receiver control words that play start writes back after reading them from the
// SDK: the parallel port's polarity word and the MIPI receiver's control word. Bits that
// the settings do not name keep the value the SDK returned.
#pragma once
#include <cstdint>

// Parallel control word: bit 3 PCLK polarity, bit 5 HSYNC polarity, bits 4 and 6 the
// VSYNC polarity (0: bit 6 set, bit 4 clear; 1: both clear; 2: bit 4 set, bit 6 clear;
// any other value leaves both).
uint32_t ParallelPolarityWord(uint32_t word, int pclk, int hsync, int vsync);

// MIPI control word: bit 0 clock low-power, bit 2 continuous clock, bits 4, 6, 7 the
// low-power check, bit 15 LRTE. With `showDis` set the low-power check bits are cleared
// whatever `lpCheck` says (error frames are shown, so nothing is checked).
uint32_t MipiControlWord(uint32_t word, int showDis, int clkLp, int clkCont, int lpCheck, int lrte);

inline constexpr uint32_t kMipiClockLowPower = 0x1;
inline constexpr uint32_t kMipiContinuousClock = 0x4;
inline constexpr uint32_t kMipiLowPowerCheck = 0xD0;
inline constexpr uint32_t kMipiLrte = 0x8000;

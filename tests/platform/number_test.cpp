// The number readers shared by the settings, list and description formats and the tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/number.h"

using platform::ParseInteger;
using platform::ParseReal;
using platform::ScanNumber;

// Each case gives how many characters ScanNumber takes and the value it stores. Base 0 picks hex
// from a "0x" or "0X" prefix, so a bare "0x" yields just the "0" (one character), while base 16
// takes nothing from it. Values are uint32_t: "-12" stores 0u - 12u, and 4294967297 is 2^32 + 1,
// so it wraps to 1.
TEST(ScanNumber, ReadsTheLeadingNumberInEachBase) {
  struct Case {
    const char* text;
    int base;
    size_t taken;  // 0: no number
    uint32_t value;
  } cases[] = {
      {" \t-12abc", 10, 5, 0u - 12u},  {"+7", 10, 2, 7},          {"0x1F", 10, 1, 0},
      {"0x1Fg", 16, 4, 0x1F},          {"1f", 16, 2, 0x1F},        {"-0x10", 16, 5, 0u - 16u},
      {"0x", 16, 0, 0},                {"0x", 0, 1, 0},            {"0xzz", 0, 1, 0},
      {"0X2a", 0, 4, 42},              {"24.5", 0, 2, 24},         {"4294967297", 10, 10, 1},  // wraps
      {"", 10, 0, 0},                  {"-", 10, 0, 0},            {"x12", 16, 0, 0},
  };
  for (const Case& c : cases) {
    // The 12345 sentinel shows that nothing is written when no number is taken.
    uint32_t v = 12345;
    EXPECT_EQ(ScanNumber(c.text, c.base, &v), c.taken) << c.text << " base " << c.base;
    EXPECT_EQ(v, c.taken ? c.value : 12345u) << c.text << " base " << c.base;
  }
}

// The bounds -1000 and 1000 are inclusive: 1000 passes and 1001 fails. Spaces, a plus sign and
// trailing characters also fail.
TEST(ParseInteger, TakesOnlyAWholeNumberInRange) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"42", true, 42},     {"-42", true, -42},   {"0x10", true, 16}, {"0XfF", true, 255}, {"1000", true, 1000},
      {"1001", false, 0},   {"-1001", false, 0},  {"", false, 0},     {"0x", false, 0},    {" 1", false, 0},
      {"1 ", false, 0},     {"+1", false, 0},     {"1x", false, 0},   {"abc", false, 0},   {"--1", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // -7 must survive every refusal.
    int64_t v = -7;
    EXPECT_EQ(ParseInteger(c.text, -1000, 1000, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
  }
}

// Infinity, NaN, overflow ("1e999") and leftover characters are refused, and the output keeps -7.
TEST(ParseReal, TakesOnlyAWholeFiniteNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {"-0.25", true, -0.25}, {"2e3", true, 2000}, {"7", true, 7},
      {"inf", false, 0},  {"nan", false, 0},      {"1e999", false, 0}, {"", false, 0},
      {"1.5x", false, 0}, {" 1", false, 0},       {"abc", false, 0},   {"1,2", false, 0},
  };
  for (const Case& c : cases) {
    double v = -7;
    EXPECT_EQ(ParseReal(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
  }
}

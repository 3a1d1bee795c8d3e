// Words and tables of the board services: serial text, PLL2 program, MIPI entries and
// lane clamp, ROM chunk plan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/device/board_services.h"
#include "platform/byte_order.h"

namespace bs = board_services;

namespace {

// The low byte goes in bits 0-7 and the high byte in bits 8-15, so Word(22, 7) is 0x0716.
uint16_t Word(unsigned low, unsigned high) { return static_cast<uint16_t>(high << 8 | low); }

TEST(BoardServices, SerialTextAndValidity) {
  const struct {
    unsigned year, month, day, hour;
    uint32_t sequence;
    const char* text;
  } cases[] = {
      {22, 7, 15, 9, 500, "22-07-15-09-00000500"},
      {22, 7, 15, 0, 500, ""},   // hour 0
      {22, 7, 15, 23, 0, "22-07-15-23-00000000"},
      {22, 7, 15, 24, 1, ""},
      {12, 7, 15, 9, 1, ""},     // year below 13
      {13, 1, 1, 1, 1, "13-01-01-01-00000001"},
      {32, 12, 31, 23, 0xFFFFFFFFu, "32-12-31-23-4294967295"},
      {33, 12, 31, 23, 1, ""},
      {22, 0, 15, 9, 1, ""},
      {22, 13, 15, 9, 1, ""},
      {22, 7, 0, 9, 1, ""},
      {22, 7, 32, 9, 1, ""},
      {0xFF, 0xFF, 0xFF, 0xFF, 0, ""},  // blank memory
  };
  for (const auto& c : cases) {
    // The four words hold year and month, day and hour, then the low and high 16 bits of the
    // sequence.
    const uint16_t w[4] = {Word(c.year, c.month), Word(c.day, c.hour), static_cast<uint16_t>(c.sequence),
                           static_cast<uint16_t>(c.sequence >> 16)};
    char out[bs::kSerialTextBytes];
    // The 'x' fill shows that FormatSerial writes a terminated string even when it refuses,
    // leaving it empty there.
    memset(out, 'x', sizeof(out));
    // It returns true exactly when text is expected. The cases accept year 13..32, month 1..12,
    // day 1..31 and hour 1..23.
    EXPECT_EQ(bs::FormatSerial(w, out), c.text[0] != '\0') << c.text;
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(out[31], '\0');
  }
}

TEST(BoardServices, Pll2ProgramAtTheRangeBoundaries) {
  const struct {
    uint32_t v;
    uint16_t divider, fraction;
    uint8_t code;
  } cases[] = {
      {60, 0x1E0, 0, 0xF0},    {61, 488, 6553, 0xF0},   {120, 960, 0, 0xF0},     {121, 484, 6553, 0xE0},
      {250, 1000, 0, 0xE0},    {251, 502, 6553, 0xA0},  {450, 900, 0, 0xA0},     {451, 451, 6553, 0x60},
      {850, 850, 0, 0x60},     {851, 425, 6553, 0x20},  {1199, 599, 58982, 0x20}, {1200, 0x1E0, 0, 0xF0},
      {0, 0x1E0, 0, 0xF0},     {65535, 0x1E0, 0, 0xF0},
  };
  for (const auto& c : cases) {
    const bs::Pll2Program p = bs::ProgramPll2(c.v);
    EXPECT_EQ(p.divider, c.divider) << c.v;
    EXPECT_EQ(p.fraction, c.fraction) << c.v;
    EXPECT_EQ(p.rangeCode, c.code) << c.v;
  }
}

TEST(BoardServices, MipiLanesAndVirtualChannelEntries) {
  // A lane type of 2 caps the count at 3, while types 1 and 0 allow 4. Asking for 2 lanes keeps 2.
  EXPECT_EQ(bs::ClampLaneCount(2, 4), 3);
  EXPECT_EQ(bs::ClampLaneCount(2, 2), 2);
  EXPECT_EQ(bs::ClampLaneCount(1, 6), 4);
  EXPECT_EQ(bs::ClampLaneCount(0, 4), 4);

  const uint32_t types[] = {1, 7, 11, 2, 3, 6, 0};
  const uint8_t bits[] = {8, 12, 14, 16, 16, 10, 10};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(bs::VcBitsPerPixel(types[i]), bits[i]) << types[i];

  uint8_t entry[bs::kMipiVcEntryBytes];
  // The 0xEE fill shows which bytes PutVcEntry sets: byte 20 holds 12 bits for type 7, and the
  // listed offsets are cleared.
  memset(entry, 0xEE, sizeof(entry));
  bs::PutVcEntry(entry, 2, 0x2B, 4208, 3120, 7);
  EXPECT_EQ(entry[0], 2);
  EXPECT_EQ(entry[1], 0x2B);
  EXPECT_EQ(platform::GetLe32(entry + 12), 4208u);
  EXPECT_EQ(platform::GetLe32(entry + 16), 3120u);
  EXPECT_EQ(entry[20], 12);
  for (size_t i : {2, 3, 4, 8, 11, 21, 24, 25, 26, 27}) EXPECT_EQ(entry[i], 0) << i;
}

// The loop ends only if RomChunk returns between 1 and left for every nonzero left.
std::vector<uint32_t> ChunkPlan(uint32_t length, uint32_t bound) {
  std::vector<uint32_t> plan;
  for (uint32_t left = length; left > 0;) {
    const uint32_t n = bs::RomChunk(left, bound);
    plan.push_back(n);
    left -= n;
  }
  return plan;
}

TEST(BoardServices, RomChunkPlan) {
  const std::vector<uint32_t> big = ChunkPlan(70000, bs::kRomWriteBound);
  // 768-byte chunks until 64484 bytes or fewer remain, then one.
  ASSERT_EQ(big.size(), 9u);
  for (size_t i = 0; i + 1 < big.size(); ++i) EXPECT_EQ(big[i], 768u);
  // Seven chunks leave 64624, still above 64484. Eight leave 70000 - 6144 = 63856, which the ninth
  // chunk takes whole.
  EXPECT_EQ(big.back(), 70000u - 8 * 768);
  EXPECT_EQ(ChunkPlan(64484, bs::kRomWriteBound), std::vector<uint32_t>{64484});
  // One byte over the bound costs one 768-byte chunk first.
  EXPECT_EQ(ChunkPlan(64485, bs::kRomWriteBound), (std::vector<uint32_t>{768, 63717}));
  EXPECT_EQ(ChunkPlan(64504, bs::kRomReadBound), std::vector<uint32_t>{64504});
  // Lengths round up to 256-byte blocks: 300 needs 2 and 257 needs 2, while 256 needs 1 and 0
  // needs 0.
  EXPECT_EQ(bs::RomWindowBlocks(300), 2u);
  EXPECT_EQ(bs::RomWindowBlocks(256), 1u);
  EXPECT_EQ(bs::RomWindowBlocks(257), 2u);
  EXPECT_EQ(bs::RomWindowBlocks(0), 0u);
}

}  // namespace

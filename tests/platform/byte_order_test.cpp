// Byte-order helpers against known byte layouts, and trimming of blanks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_order.h"
#include "platform/text.h"

namespace {

// Unaligned on purpose: one byte in, so a helper that loads words directly would show.
TEST(ByteOrder, ReadsKnownLayoutsAtUnalignedAddresses) {
  // Reading from b + 1 puts every load at an odd address; the leading byte must never appear in a
  // result.
  const uint8_t b[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x85, 0x86, 0x87, 0x88};
  const uint8_t* p = b + 1;
  EXPECT_EQ(platform::GetLe16(p), 0x0201u);
  EXPECT_EQ(platform::GetBe16(p), 0x0102u);
  EXPECT_EQ(platform::GetLe32(p), 0x04030201u);
  EXPECT_EQ(platform::GetBe32(p), 0x01020304u);
  EXPECT_EQ(platform::GetLe64(p), 0x8887868504030201ull);
  EXPECT_EQ(platform::GetLe32(p + 4), 0x88878685u);  // high bit set: no sign spill
  EXPECT_EQ(platform::GetBe16(p + 4), 0x8586u);
}

TEST(ByteOrder, WritesOnlyItsOwnBytes) {
  struct Case {
    void (*put)(uint8_t*);
    uint8_t expected[10];
  };
  const Case cases[] = {
      {[](uint8_t* p) { platform::PutLe16(p, 0xA1B2); }, {0x55, 0xB2, 0xA1, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
      {[](uint8_t* p) { platform::PutBe16(p, 0xA1B2); }, {0x55, 0xA1, 0xB2, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
      {[](uint8_t* p) { platform::PutLe32(p, 0xA1B2C3D4); }, {0x55, 0xD4, 0xC3, 0xB2, 0xA1, 0x55, 0x55, 0x55, 0x55, 0x55}},
      {[](uint8_t* p) { platform::PutBe32(p, 0xA1B2C3D4); }, {0x55, 0xA1, 0xB2, 0xC3, 0xD4, 0x55, 0x55, 0x55, 0x55, 0x55}},
      {[](uint8_t* p) { platform::PutLe64(p, 0x0102030405060708ull); },
       {0x55, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x55}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint8_t b[10];
    // Each case writes at b + 1 into a buffer filled with 0x55, so the comparison catches a write
    // to the byte before the value or to any byte past its width.
    std::memset(b, 0x55, sizeof(b));
    cases[i].put(b + 1);
    EXPECT_EQ(std::memcmp(b, cases[i].expected, sizeof(b)), 0) << "case " << i;
  }
}

TEST(ByteOrder, WrittenValuesReadBack) {
  uint8_t b[8];
  // Zero, the top bit alone, all bits and a mixed pattern; the casts keep the low 32 and 16 bits,
  // so one value checks all three widths.
  for (const uint64_t v : {0ull, 1ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull}) {
    platform::PutLe64(b, v);
    EXPECT_EQ(platform::GetLe64(b), v);
    platform::PutBe32(b, static_cast<uint32_t>(v));
    EXPECT_EQ(platform::GetBe32(b), static_cast<uint32_t>(v));
    platform::PutLe16(b, static_cast<uint16_t>(v));
    EXPECT_EQ(platform::GetLe16(b), static_cast<uint16_t>(v));
  }
}

TEST(Text, TrimBlanksRemovesOnlyLeadingAndTrailingBlanks) {
  // All six ASCII blanks are stripped at both ends, inner spaces stay, and an all-blank or empty
  // input gives an empty string.
  EXPECT_EQ(platform::TrimBlanks(" \t\r\n\v\fkey = a b \r\n"), "key = a b");
  EXPECT_EQ(platform::TrimBlanks("plain"), "plain");
  EXPECT_EQ(platform::TrimBlanks(" \t \r\n"), "");
  EXPECT_EQ(platform::TrimBlanks(""), "");
  EXPECT_EQ(platform::TrimBlanks("\xA0x\xA0"), "\xA0x\xA0");  // bytes of multi-byte text are not blanks
}

}  // namespace

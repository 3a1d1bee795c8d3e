// Position and initialisation frames of the focus-driver types.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/device/af_frame_builder.h"

namespace {

// "r04 02 46" for a register write, "raw 24 65" for a raw one, writes joined by " | ".
std::string Text(const AfFrame& f) {
  std::string s;
  for (int i = 0; i < f.count; ++i) {
    const AfWrite& w = f.writes[i];
    // Eight bytes fit the longest piece, "r" or a space plus two hex digits and the terminator,
    // for any register or data value below 0x100.
    char b[8];
    if (!s.empty()) s += " | ";
    if (w.hasRegister) {
      snprintf(b, sizeof(b), "r%02x", w.reg);
      s += b;
    } else {
      s += "raw";
    }
    for (int k = 0; k < w.length; ++k) {
      snprintf(b, sizeof(b), " %02x", w.data[k]);
      s += b;
    }
  }
  return s;
}

// In the expected texts the register types send the position shifted down four bits: type 1 with
// 0x2468 gives code 0x246, sent as 02 46. Type 0 keeps the high byte 24 and puts mode 05 beside
// the top nibble 60 of the low byte, giving 65.
TEST(AfFrameBuilder, PositionFramesOfEveryType) {
  struct Case {
    uint8_t type;
    uint16_t position;
    uint8_t mode;
    const char* frame;
  } cases[] = {
      {0, 0x2468, 0x05, "raw 24 65"},
      {1, 0x2468, 0, "r04 02 46"},
      {1, 0x2000, 0, "r04 02 00"},
      {2, 0x2468, 0x05, "raw 24 65 00 00"},
      {3, 0x2468, 0, "r02 02 46"},
      {3, 0xFFF0, 0, "r02 0f ff"},
      {4, 0x2468, 0, "raw c2 46"},
      {5, 0x2468, 0, "raw 24 60 00"},
      {6, 0x2468, 0, "raw f6 46"},
      {7, 0x2468, 0, "r02 10 | r00 02 | r01 46"},
      {8, 0x2468, 0, "r03 02 | r04 46"},
      {13, 0x2468, 0, "r03 02 | r04 46"},
      {9, 0x2468, 0, "r00 91 | r01 23 | r02 00"},
      {9, 0xFFF0, 0, "r00 ff | r01 07 | r02 00"},  // (P >> 5) mod 510
      {10, 0x2468, 0, "r03 02 46"},
      {11, 0x2468, 0, "r03 02 46"},
      {12, 0xF468, 0, "raw c3 46"},
      {14, 0x2468, 0, "r02 00 | r06 11 | r03 02 | r04 46"},
      {15, 0x2468, 0, "r00 91 | r01 80 | r02 00"},
      {16, 0x2468, 0, "r84 02 46"},
  };
  for (const Case& c : cases) {
    AfFrame f;
    // ASSERT ends the test at the first type that PositionFrame refuses, and the streamed number
    // names that type.
    ASSERT_TRUE(AfFrameBuilder::PositionFrame(c.type, c.mode, c.position, &f)) << int(c.type);
    EXPECT_EQ(Text(f), c.frame) << "type " << int(c.type) << " position " << std::hex << c.position;
    // No position frame asks for a pause after its writes.
    EXPECT_EQ(f.pauseMs, 0u);
  }
  AfFrame f;
  // Type 17 is past the tested 0..16 range, so the call fails and leaves a frame with no writes.
  EXPECT_FALSE(AfFrameBuilder::PositionFrame(17, 0, 0x2468, &f));
  EXPECT_EQ(f.count, 0);
}

TEST(AfFrameBuilder, InitialisationFrames) {
  AfFrame f;
  AfFrameBuilder::InitFrame(11, &f);
  EXPECT_EQ(Text(f), "r02 01 | r02 00 | r11 ac | r1b 00 | r17 03");
  EXPECT_EQ(f.pauseMs, 10u);
  AfFrameBuilder::InitFrame(16, &f);
  EXPECT_EQ(Text(f), "r96 01 | re0 01 | r84 03 e8");
  EXPECT_EQ(f.pauseMs, 0u);
  // Reusing f shows that InitFrame resets the count for a type without an initialisation sequence.
  AfFrameBuilder::InitFrame(3, &f);
  EXPECT_EQ(f.count, 0);
}

}  // namespace

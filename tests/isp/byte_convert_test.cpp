#include "driver/isp/byte_convert.h"

#include <gtest/gtest.h>

#include "isp_test_util.h"

using isptest::Frame;

namespace {

TEST(ByteConvert, SampleSelectionAndRepacking) {
  const uint8_t src[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F};
  uint8_t out[9] = {};
  Raw16ToRaw8(src, out, 2, 2);  // first byte of each 2-byte sample
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x12, 0x56, 0x9A, 0xDE}));
  Raw24ToRaw8(src, out, 3, 1);  // first byte of each 3-byte sample
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x12, 0x78, 0xDE}));
  Raw24Repack(src, out, 1, 1);  // b0, (b2 & 15) << 4 | b1 >> 4, (b1 & 15) << 4 | b2 >> 4
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x12, 0x63, 0x45}));
  Raw24ToWord12(src, out, 2, 1);  // (b1 << 4) | (b2 >> 4), little-endian
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x45, 0x03, 0xAB, 0x09}));
}

TEST(ByteConvert, ConversionsStopAtTheLastPixel) {
  // Odd pixel counts: nothing is read or written past width x lines (the frames have
  // slack filled with a marker, and AddressSanitizer watches the heap blocks).
  for (int pixels : {1, 3, 5, 7}) {
    Frame src = isptest::RandomFrame(3 * static_cast<size_t>(pixels), pixels);
    Frame out(2 * static_cast<size_t>(pixels), 0);
    Raw24ToWord12(src.data(), out.data(), pixels, 1);
    EXPECT_EQ(out[2 * pixels], 0xA5) << pixels;
    Raw24Repack(src.data(), out.data(), pixels, 1);
    EXPECT_EQ(out[3 * pixels], 0xA5) << pixels;
  }
}

TEST(ByteConvert, FullUnpackToSixteenBits) {
  // Every length from one group to several vector blocks plus a tail, against the
  // sample layout: four high bytes, then the low bits of pixel k at bits 2k (RAW10);
  // two high bytes, then pixel k's low nibble at bit 4k (RAW12).
  for (int groups = 1; groups <= 9; ++groups) {
    Frame packed = isptest::RandomFrame(5 * static_cast<size_t>(groups), groups);
    Frame out(8 * static_cast<size_t>(groups));
    UnpackMipi10To16(packed.data(), out.data(), 4 * groups, 1);
    for (int p = 0; p < 4 * groups; ++p) {
      const uint8_t* g = packed.data() + 5 * (p / 4);
      const int v = ((g[p % 4] << 2) | ((g[4] >> (2 * (p % 4))) & 3)) << 6;
      ASSERT_EQ(out[2 * p] | (out[2 * p + 1] << 8), v) << groups << " groups, pixel " << p;
    }
    EXPECT_EQ(out[8 * groups], 0xA5);
  }
  Frame packed12 = isptest::RandomFrame(9, 12);
  Frame out12(12);
  UnpackMipi12To16(packed12.data(), out12.data(), 3, 2);
  for (int p = 0; p < 6; ++p) {
    const uint8_t* g = packed12.data() + 3 * (p / 2);
    const int v = ((g[p % 2] << 4) | ((g[2] >> (4 * (p % 2))) & 15)) << 4;
    EXPECT_EQ(out12[2 * p] | (out12[2 * p + 1] << 8), v) << p;
  }
}

}  // namespace

// The raw file's bytes by sensor type and variant, for both saves.
#include <gtest/gtest.h>

#include <vector>

#include "app/save/raw_file.h"

namespace {

constexpr int kW = 8, kH = 2;

struct Made {
  size_t bytes;
  std::vector<uint8_t> head;  // the first four bytes
};

// The raw file of an 8 × 2 frame whose grab buffer holds bytes 0x10, 0x11, 0x12, …
Made Make(int type, RawVariant v, bool dialog, size_t grabbed = 48) {
  std::vector<uint8_t> grab(kW * kH * 3 + 64);
  for (size_t i = 0; i < grab.size(); ++i) grab[i] = static_cast<uint8_t>(0x10 + i);
  std::vector<uint8_t> scratch;
  const uint8_t* data = nullptr;
  const size_t n = MakeRawFile(type, v, dialog, grab.data(), grab.size(), grabbed, kW, kH, scratch, &data);
  Made m{n, {}};
  if (n >= 4) m.head.assign(data, data + 4);
  return m;
}

TEST(RawFile, TypeByVariantTable) {
  using V = RawVariant;
  struct Case {
    int type;
    V variant;
    bool dialog;
    size_t bytes;
    std::vector<uint8_t> head;
  } cases[] = {
      {1, V::kPlain, false, 16, {0x10, 0x11, 0x12, 0x13}},  // 8-bit as grabbed
      {1, V::k10To16, true, 16, {0x10, 0x11, 0x12, 0x13}},
      // packed 10-bit: 4 × b + low bits of byte 4 (0x14: 00 01 01 00 from pixel 0 up)
      {6, V::k10To16, false, 32, {0x40, 0x00, 0x45, 0x00}},
      {0, V::k10To16, true, 32, {0x40, 0x00, 0x45, 0x00}},
      {6, V::k10Packed, true, 20, {0x10, 0x11, 0x12, 0x13}},  // as grabbed, 5 × w / 4 a row
      {6, V::k10Packed, false, 16, {0x10, 0x11, 0x12, 0x13}},  // not in the automatic save: 8-bit
      {6, V::kPlain, false, 16, {0x10, 0x11, 0x12, 0x13}},    // the four high bytes of five
      // packed 12-bit: 16 × b0 + (b2 & 15), 16 × b1 + (b2 >> 4)
      {7, V::k12To16, false, 32, {0x02, 0x01, 0x11, 0x01}},
      {7, V::k12Packed, true, 24, {0x10, 0x11, 0x12, 0x13}},
      {7, V::kPlain, true, 16, {0x10, 0x11, 0x13, 0x14}},
      {3, V::k16Swapped, false, 32, {0x11, 0x10, 0x13, 0x12}},
      {3, V::k16Swapped, true, 32, {0x11, 0x10, 0x13, 0x12}},
      {3, V::kPlain, false, 16, {0x10, 0x12, 0x14, 0x16}},  // the first byte of each sample
      {2, V::kPlain, false, 32, {0x10, 0x11, 0x12, 0x13}},  // YUV as grabbed
      {5, V::k16Swapped, true, 32, {0x10, 0x11, 0x12, 0x13}},
      {8, V::kPlain, false, 32, {0x10, 0x11, 0x12, 0x13}},
      {9, V::kPlain, true, 40, {0x10, 0x11, 0x12, 0x13}},  // 10 × w / 4 a row, dialog only
      {9, V::kPlain, false, 0, {}},
      {32, V::kPlain, false, 48, {0x10, 0x11, 0x12, 0x13}},  // the bytes the grab reported
      {4, V::kPlain, true, 0, {}},
      {10, V::kPlain, true, 0, {}},
      {11, V::k14To16, true, 0, {}},  // the SDK's transform, not this table
      {12, V::kPlain, true, 0, {}},
  };
  for (const Case& c : cases) {
    const Made m = Make(c.type, c.variant, c.dialog);
    EXPECT_EQ(m.bytes, c.bytes) << "type " << c.type << " variant " << static_cast<int>(c.variant) << " dialog "
                                << c.dialog;
    EXPECT_EQ(m.head, c.head) << "type " << c.type << " variant " << static_cast<int>(c.variant);
  }
  EXPECT_EQ(RawFileKindOf(11, RawVariant::k14To16, false), RawFileKind::kTransform16);
  EXPECT_EQ(RawFileKindOf(11, RawVariant::kPlain, false), RawFileKind::kTransform8);
  // A grab count beyond the buffer is never read past it.
  EXPECT_EQ(Make(32, RawVariant::kPlain, false, 1u << 30).bytes, static_cast<size_t>(kW * kH * 3 + 64));
}

}  // namespace

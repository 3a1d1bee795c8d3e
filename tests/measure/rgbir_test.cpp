// SeparateRGB_IR against a plane-by-plane rendering of the mosaic rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ZqFunc.h"

namespace {

// The separation written plane by plane and pass by pass, for sides that are
// multiples of 4: R, G, B and IR planes, each a copy of the raw frame that gets
// its missing sites filled.
struct Planes {
  // Each plane holds one int per pixel at y * w + x, starting as the raw value and overwritten
  // only at sites that lack that colour.
  int w, h;
  std::vector<int> r, g, b, ir;
};

Planes Reference(const std::vector<uint16_t>& raw, int w, int h) {
  // R reads the raw frame, never a plane being filled, so every use of it sees measured values
  // only.
  auto R = [&](int x, int y) { return static_cast<int>(raw[size_t(y) * w + x]); };
  Planes p{w, h, {}, {}, {}, {}};
  p.r.assign(raw.begin(), raw.end());
  p.g = p.b = p.ir = p.r;
  auto at = [&](std::vector<int>& v, int x, int y) -> int& { return v[size_t(y) * w + x]; };
  // Green.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Green is measured where x + y is even; each other site takes the mean of its four
      // neighbours, or of three or one at the frame's border.
      if ((x + y) % 2 == 0) continue;
      int& g = at(p.g, x, y);
      if (y == 0)
        g = x < w - 1 ? (R(x - 1, 0) + R(x + 1, 0) + R(x, 1)) / 3 : R(w - 2, 0);
      else if (y == h - 1)
        g = x == 0 ? R(0, h - 2) : (R(x - 1, y) + R(x + 1, y) + R(x, y - 1)) / 3;
      else if (x == 0)
        g = (R(0, y - 1) + R(1, y) + R(0, y + 1)) / 3;
      else if (x == w - 1)
        g = y == h - 2 ? R(w - 1, h - 1) : R(w - 2, y);
      else
        g = (R(x, y - 1) + R(x - 1, y) + R(x + 1, y) + R(x, y + 1)) >> 2;
    }
  // Infrared.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& v = at(p.ir, x, y);
      // Infrared is measured at even rows and odd columns; the rest take the mean of two
      // horizontal, two vertical or four diagonal neighbours.
      if (y % 2 == 0) {
        if (x % 2 == 1) continue;
        v = x == 0 ? R(1, y) : (R(x - 1, y) + R(x + 1, y)) >> 1;
      } else if (y == h - 1) {
        if (x % 2 == 1) v = R(x, h - 2);  // the last pixel follows its row
        else v = x == 0 ? R(1, h - 2) : (R(x - 1, h - 2) + R(x + 1, h - 2)) >> 1;
      } else if (x % 2 == 1) {
        v = (R(x, y - 1) + R(x, y + 1)) >> 1;
      } else {
        v = x == 0 ? (R(1, y - 1) + R(1, y + 1)) >> 1
                   : (R(x - 1, y - 1) + R(x + 1, y - 1) + R(x - 1, y + 1) + R(x + 1, y + 1)) >> 2;
      }
    }
  // Blue and red, pass 1: the other colour's sites on odd rows.
  for (int y = 1; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      // Odd rows hold blue and red: rows 1 mod 4 have blue at x % 4 == 0 and red at x % 4 == 2,
      // rows 3 mod 4 the other way round; each site takes the missing colour from one site in its
      // row and one two rows away.
      if (y % 4 == 1) {
        if (x % 4 == 2) at(p.b, x, y) = (R(x - 2, y) + R(x, y + 2)) >> 1;
        else at(p.r, x, y) = (R(x + 2, y) + R(x, y + 2)) >> 1;
      } else {
        if (x % 4 == 0) at(p.b, x, y) = (R(x, y - 2) + R(x + 2, y)) >> 1;
        else if (x + 4 < w) at(p.r, x, y) = (R(x + 4, y - 2) + R(x + 2, y)) >> 1;
        else at(p.r, x, y) = (R(x - 2, y) + R(x, y - 2)) >> 1;
      }
    }
  for (std::vector<int>* plane : {&p.b, &p.r}) {
    std::vector<int>& P = *plane;
    // The passes build on each other: pass 2 fills odd-row gaps from horizontal neighbours, pass 3
    // even rows from the odd rows above and below, pass 4 the remaining sites diagonally.
    for (int y = 1; y < h; y += 2)  // pass 2
      for (int x = 1; x < w - 1; x += 2) at(P, x, y) = (at(P, x - 1, y) + at(P, x + 1, y)) >> 1;
    for (int y = 2; y < h; y += 2)  // pass 3
      for (int x = 0; x < w; x += 2) at(P, x, y) = (at(P, x, y - 1) + at(P, x, y + 1)) >> 1;
    for (int y = 2; y < h; y += 2)  // pass 4
      for (int x = 1; x < w - 1; x += 2)
        at(P, x, y) = (at(P, x - 1, y - 1) + at(P, x + 1, y - 1) + at(P, x - 1, y + 1) +
                       at(P, x + 1, y + 1)) >> 2;
    // Passes 2 to 4 leave row 0 and the last column unset, so they are copied last; the last
    // column takes column w - 2, from row h - 1 when at row h - 2.
    for (int x = 0; x < w; ++x) at(P, x, 0) = at(P, x, 1);
    for (int y = 0; y < h; ++y) at(P, w - 1, y) = at(P, w - 2, y == h - 2 ? h - 1 : y);
  }
  return p;
}

struct Output {
  std::vector<uint8_t> rgb, ir;
  uint8_t result = 0;
};

Output Separate(const std::vector<uint16_t>& raw, int w, int h, int bitDepth) {
  Output o;
  // Both outputs are prefilled with 0xEE so any byte SeparateRGB_IR leaves unwritten shows in the
  // comparisons.
  o.rgb.assign(size_t(w) * h * 3, 0xEE);
  o.ir.assign(size_t(w) * h * 3, 0xEE);
  o.result = SeparateRGB_IR(raw.data(), o.rgb.data(), o.ir.data(), w, h, 0, bitDepth, 7);
  return o;
}

TEST(SeparateRGB_IR, MatchesThePlaneByPlaneRules) {
  std::mt19937 rng(99);
  for (auto [w, h] : {std::pair{8, 8}, {16, 12}, {4, 4}, {24, 8}, {12, 20}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<uint16_t> raw(size_t(w) * h);
    for (auto& v : raw) v = static_cast<uint16_t>(rng() & 0xFFF);
    const Planes ref = Reference(raw, w, h);
    const Output out = Separate(raw, w, h, 12);
    ASSERT_EQ(out.result, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t p = size_t(y) * w + x;
        // Output is three bytes per pixel in the order B, G, R, and a 12-bit value becomes a byte
        // by dropping its low 4 bits.
        ASSERT_EQ(out.rgb[3 * p], uint8_t(ref.b[p] >> 4)) << "B at " << x << "," << y;
        ASSERT_EQ(out.rgb[3 * p + 1], uint8_t(ref.g[p] >> 4)) << "G at " << x << "," << y;
        ASSERT_EQ(out.rgb[3 * p + 2], uint8_t(ref.r[p] >> 4)) << "R at " << x << "," << y;
        // The IR output repeats the one IR value in all three bytes.
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(out.ir[3 * p + k], uint8_t(ref.ir[p] >> 4)) << "IR at " << x << "," << y;
      }
  }
}

TEST(SeparateRGB_IR, FlatFramesOfAnySize) {
  // Odd and tiny sides too; a flat frame must stay flat, 0xABC >> 4 = 0xAB in every byte.
  for (auto [w, h] : {std::pair{16, 8}, {13, 7}, {1, 1}, {2, 3}, {5, 9}, {6, 6}, {3, 17}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::vector<uint16_t> raw(size_t(w) * h, 0xABC);
    const Output out = Separate(raw, w, h, 12);
    ASSERT_EQ(out.result, 1);
    for (size_t i = 0; i < out.rgb.size(); ++i) {
      ASSERT_EQ(out.rgb[i], 0xAB) << i;
      ASSERT_EQ(out.ir[i], 0xAB) << i;
    }
  }
}

TEST(SeparateRGB_IR, BitDepths) {
  // 0x1234 loses bitDepth - 8 low bits and keeps one byte: 0x34 at 8, 0x23 at 12, 0x12 at 16; the
  // other depths tried return 0 and leave every byte at the fill.
  const std::vector<uint16_t> raw(64, 0x1234);
  struct Case {
    int bitDepth;
    uint8_t result;
    uint8_t byte;  // every output byte
  } cases[] = {{8, 1, 0x34}, {12, 1, 0x23}, {16, 1, 0x12}, {7, 0, 0xEE}, {0, 0, 0xEE},
               {17, 0, 0xEE}, {40, 0, 0xEE}};
  for (const Case& c : cases) {
    const Output out = Separate(raw, 8, 8, c.bitDepth);
    EXPECT_EQ(out.result, c.result) << c.bitDepth;
    for (size_t i = 0; i < out.rgb.size(); ++i) {
      ASSERT_EQ(out.rgb[i], c.byte) << c.bitDepth;
      ASSERT_EQ(out.ir[i], c.byte) << c.bitDepth;
    }
  }
  std::vector<uint8_t> a(192), b(192);
  // A null pointer or a side that is not positive returns 0.
  EXPECT_EQ(SeparateRGB_IR(nullptr, a.data(), b.data(), 8, 8, 0, 12, 0), 0);
  EXPECT_EQ(SeparateRGB_IR(raw.data(), nullptr, b.data(), 8, 8, 0, 12, 0), 0);
  EXPECT_EQ(SeparateRGB_IR(raw.data(), a.data(), nullptr, 8, 8, 0, 12, 0), 0);
  EXPECT_EQ(SeparateRGB_IR(raw.data(), a.data(), b.data(), 0, 8, 0, 12, 0), 0);
  EXPECT_EQ(SeparateRGB_IR(raw.data(), a.data(), b.data(), 8, -8, 0, 12, 0), 0);
}

TEST(SeparateRGB_IR, InfraredSpikeSpreadsHalfAndQuarter) {
  const int w = 16, h = 16;
  std::vector<uint16_t> raw(size_t(w) * h, 0);
  // Interpolation gives the four direct neighbours 2000 and the four diagonal ones 1000, every
  // other pixel 0.
  raw[4 * w + 5] = 4000;  // infrared site (odd column, even row)
  const Output out = Separate(raw, w, h, 12);
  ASSERT_EQ(out.result, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = std::abs(x - 5), dy = std::abs(y - 4);
      int expected = 0;
      if (dx == 0 && dy == 0) expected = 4000 >> 4;
      else if (dx + dy == 1) expected = 2000 >> 4;
      else if (dx == 1 && dy == 1) expected = 1000 >> 4;
      const size_t p = size_t(y) * w + x;
      ASSERT_EQ(out.ir[3 * p], expected) << x << "," << y;
      ASSERT_EQ(out.ir[3 * p + 1], expected);
      ASSERT_EQ(out.ir[3 * p + 2], expected);
    }
}

TEST(SeparateRGB_IR, FirstRowOfBlueAndRedRepeatsTheSecond) {
  const int w = 16, h = 8;
  std::mt19937 rng(3);
  std::vector<uint16_t> raw(size_t(w) * h);
  for (auto& v : raw) v = static_cast<uint16_t>(rng() & 0x3FF);
  const Output out = Separate(raw, w, h, 10);
  for (int x = 0; x < w; ++x) {
    // Byte 0 is blue and byte 2 red; row 0 must equal row 1 in both.
    EXPECT_EQ(out.rgb[3 * x], out.rgb[3 * (w + x)]) << x;
    EXPECT_EQ(out.rgb[3 * x + 2], out.rgb[3 * (w + x) + 2]) << x;
  }
}

TEST(SeparateRGB_IR, RedAtBlueSitesOfRowsThreeModFourReachesFourColumnsRight) {
  // The blue site (2, 3) takes the mean of R(4, 3) and R(6, 1), not of R(2, 1).
  const int w = 16, h = 8;
  std::vector<uint16_t> raw(size_t(w) * h, 0);
  raw[1 * w + 6] = 200;  // red site (6, 1)
  raw[1 * w + 2] = 100;  // red site (2, 1)
  const Output out = Separate(raw, w, h, 8);
  // Taking R(2, 1) = 100 with R(4, 3) = 0 would give 50 instead.
  EXPECT_EQ(out.rgb[3 * (3 * w + 2) + 2], 100);  // (200 + 0) >> 1
}

TEST(SeparateRGB_IR, ConsecutiveCallsOfDifferentSizesOnOneThread) {
  // Work rows are reused between calls: a wide frame after a narrow one and back.
  for (int w : {8, 64, 12, 40, 8}) {
    // 0x0FF at 8 bits is 0xFF in every byte, whatever width ran before.
    std::vector<uint16_t> raw(size_t(w) * 8, 0x0FF);
    const Output out = Separate(raw, w, 8, 8);
    ASSERT_EQ(out.result, 1);
    for (uint8_t v : out.rgb) ASSERT_EQ(v, 0xFF);
  }
}

}  // namespace

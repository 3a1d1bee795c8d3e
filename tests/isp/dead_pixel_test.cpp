/*
 * Tests the two dead-pixel cleaners and the nine-value sort they share. DeadPixelClean takes the
 * frame, its size, two levels and an automatic flag. It compares each pixel with the same-colour
 * neighbours two steps away, reads its decisions from the original frame and keeps two outer
 * rings. DeadPixelCleanInPlace takes a difference first and the frame after. It works row by row
 * on the frame it changes and keeps three outer rings. Each test plants a few values on a flat
 * background and checks the one pixel that must or must not change.
 */
#include "driver/isp/dead_pixel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "isp_test_util.h"

using isptest::Frame;

namespace {

// 12 x 11 leaves an inner area of 8 x 7 inside the two-ring border and 6 x 5 inside the three-ring
// one; the odd height covers a frame that does not split into whole 2 x 2 cells.
constexpr int kW = 12, kH = 11;

TEST(SortNine, SortsAscendingWithDuplicates) {
  uint8_t v[9] = {9, 3, 200, 3, 0, 255, 17, 3, 1};
  uint8_t expect[9];
  std::copy(v, v + 9, expect);
  std::sort(expect, expect + 9);
  SortNine(v);
  EXPECT_TRUE(std::equal(v, v + 9, expect));
}

TEST(DeadPixelClean, FlatFrameUnchangedByBothCleaners) {
  for (bool automatic : {false, true}) {
    Frame f(kW * kH, 77);
    const auto before = f.Bytes();
    // A flat frame gives no pixel that stands out, so the count is 0 in both modes and no byte
    // moves.
    EXPECT_EQ(DeadPixelClean(f.data(), kW, kH, 10, 10, automatic), 0);
    EXPECT_EQ(f.Bytes(), before);
  }
  Frame g(kW * kH, 77);
  const auto before = g.Bytes();
  DeadPixelCleanInPlace(10, g.data(), kW, kH, 10);
  EXPECT_EQ(g.Bytes(), before);
}

TEST(DeadPixelClean, BrightPixelOnFlatBackgroundBecomesBackground) {
  Frame f(kW * kH, 40);
  // The nearest same-colour neighbours of (6, 5) are the flat 40s at distance 2, so the hot pixel
  // is replaced by that background.
  f[5 * kW + 6] = 250;
  DeadPixelClean(f.data(), kW, kH, 10, 10, true);
  EXPECT_EQ(f[5 * kW + 6], 40);
}

TEST(DeadPixelClean, DarkPixelTakesSecondSmallestNeighbour) {
  Frame f(kW * kH, 100);
  const int y = 5, x = 6;
  f[y * kW + x] = 2;
  // The other neighbours stay at 100, so the sorted neighbour values start 60, 80, 100 and the
  // second of them, 80, replaces the 2.
  f[(y - 2) * kW + x] = 60;  // smallest neighbour
  f[(y + 2) * kW + x] = 80;  // second smallest
  DeadPixelClean(f.data(), kW, kH, 10, 10, true);
  EXPECT_EQ(f[y * kW + x], 80);
}

TEST(DeadPixelClean, FixedLevelsSkipPixelsBetweenTheLevels) {
  // At exactly the levels the pixel is not examined, even though it stands out.
  Frame f(kW * kH, 200);
  f[5 * kW + 6] = 10;
  // With both levels at 10, a value of exactly 10 is not examined; 9 falls below the low level, is
  // examined and becomes the 200 background.
  DeadPixelClean(f.data(), kW, kH, 10, 10, false);
  EXPECT_EQ(f[5 * kW + 6], 10);
  f[5 * kW + 6] = 9;
  DeadPixelClean(f.data(), kW, kH, 10, 10, false);
  EXPECT_EQ(f[5 * kW + 6], 200);
}

TEST(DeadPixelClean, OuterTwoRingsNeverChange) {
  Frame f = isptest::RandomFrame(kW * kH, 3);
  const auto before = f.Bytes();
  // Levels 0 and 255 with the automatic flag let any pixel be examined, so every inner pixel may
  // change while the two outer rings must not.
  DeadPixelClean(f.data(), kW, kH, 0, 255, true);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (y < 2 || y >= kH - 2 || x < 2 || x >= kW - 2) {
        ASSERT_EQ(f[y * kW + x], before[y * kW + x]) << x << "," << y;
      }
    }
  }
}

TEST(DeadPixelClean, DecisionsReadTheOriginalFrame) {
  // Three hot pixels of one colour in a row: the middle one has two bright neighbours
  // in the original frame, so it stays, although its left neighbour was corrected.
  Frame f(kW * kH, 50);
  f[4 * kW + 4] = 250;
  f[4 * kW + 6] = 250;
  f[4 * kW + 8] = 250;
  DeadPixelClean(f.data(), kW, kH, 10, 10, true);
  // Each end pixel has only one bright same-colour neighbour and is corrected; if the middle one
  // were judged on the corrected frame it would also see only one bright neighbour and would
  // wrongly become 50.
  EXPECT_EQ(f[4 * kW + 4], 50);
  EXPECT_EQ(f[4 * kW + 6], 250);
  EXPECT_EQ(f[4 * kW + 8], 50);
}

TEST(DeadPixelClean, SmallFramesUntouched) {
  Frame f = isptest::RandomFrame(4 * 9, 5);
  const auto before = f.Bytes();
  // At 4 pixels wide, two rings on each side leave no inner column; at 6 x 6, three rings on each
  // side leave no inner pixel.
  DeadPixelClean(f.data(), 4, 9, 0, 255, true);
  EXPECT_EQ(f.Bytes(), before);
  DeadPixelCleanInPlace(0, f.data(), 6, 6, 0);
  EXPECT_EQ(f.Bytes(), before);
}

TEST(DeadPixelCleanInPlace, HotPixelTakesSmallerOfTheTwoMaxima) {
  Frame f(kW * kH, 50);
  const int y = 5, x = 5;
  f[y * kW + x] = 200;
  f[y * kW + x + 2] = 90;        // axial max 90
  f[(y + 2) * kW + x + 2] = 70;  // diagonal max 70
  DeadPixelCleanInPlace(10, f.data(), kW, kH, 10);
  // The hot 200 is replaced by the smaller of the axial maximum 90 and the diagonal maximum 70, so
  // 70.
  EXPECT_EQ(f[y * kW + x], 70);
}

TEST(DeadPixelCleanInPlace, HotPixelKeptWhenAnUpperNeighbourIsAlsoBright) {
  // Row 3 is the first row visited, so its upper neighbours are never corrected first.
  Frame f(kW * kH, 50);
  const int y = 3, x = 5;
  f[y * kW + x] = 200;
  f[(y - 2) * kW + x - 2] = 195;  // UL above C - hot difference
  DeadPixelCleanInPlace(10, f.data(), kW, kH, 10);
  // The upper-left neighbour is only 200 - 195 = 5 below the pixel, under the difference of 10, so
  // the pixel is not treated as hot.
  EXPECT_EQ(f[y * kW + x], 200);
}

TEST(DeadPixelCleanInPlace, DeadPixelTakesMeanOfMiddleAxialValues) {
  Frame f(kW * kH, 100);
  const int y = 5, x = 5;
  f[y * kW + x] = 0;
  f[y * kW + x - 2] = 60;
  f[y * kW + x + 2] = 90;
  f[(y + 2) * kW + x] = 101;
  DeadPixelCleanInPlace(10, f.data(), kW, kH, 10);
  EXPECT_EQ(f[y * kW + x], (90 + 100) >> 1);  // L 60, R 90, U 100, D 101
}

TEST(DeadPixelCleanInPlace, ThreeOuterRingsUnchanged) {
  Frame f = isptest::RandomFrame(kW * kH, 9);
  const auto before = f.Bytes();
  // A difference of 0 on random data corrects freely, which makes any change in the three outer
  // rings show up.
  DeadPixelCleanInPlace(0, f.data(), kW, kH, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (y < 3 || y >= kH - 3 || x < 3 || x >= kW - 3) {
        ASSERT_EQ(f[y * kW + x], before[y * kW + x]) << x << "," << y;
      }
    }
  }
}

}  // namespace

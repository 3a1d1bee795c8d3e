// GetPOD and GetPOG on synthetic images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ZqFunc.h"

namespace {

// Grey image held row by row in px at index y * w + x, one byte per pixel; Set checks no bounds,
// so every caller keeps 0 <= x < w and 0 <= y < h.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Image(int width, int height, uint8_t v) : w(width), h(height), px(size_t(width) * height, v) {}
  void Set(int x, int y, uint8_t v) { px[size_t(y) * w + x] = v; }
  // Both corners are painted, so Fill(10, 20, 12, 20, v) sets the three pixels x = 10, 11 and 12
  // of row 20.
  void Fill(int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, v);
  }
};

PodParams Pod(int small, int large, int minArea, double contrast, double level, bool strict,
              bool absolute = false) {
  PodParams p{};
  p.enable = 1;
  p.smallWindow = small;
  p.largeWindow = large;
  p.minArea = minArea;
  p.contrastThreshold = contrast;
  p.levelThreshold = level;
  p.absolute = absolute;
  p.strict = strict;
  return p;
}

PogParams Pog(int small, int large, int block, int minArea, double contrast, double level,
              uint8_t relaxed, double aspectLimit = 0.5, double fillLimit = 0.5) {
  // The struct is value-initialised, so every field not assigned below, edgeCompensation among
  // them, stays zero until a test sets it after the call.
  PogParams p{};
  p.enable = 1;
  p.smallWindow = small;
  p.largeWindow = large;
  p.blockSize = block;
  p.minArea = minArea;
  p.contrastThreshold = contrast;
  p.levelThreshold = level;
  p.relaxed = relaxed;
  p.aspectLimit = aspectLimit;
  p.fillLimit = fillLimit;
  return p;
}

RegionOffsets NoRegions() { return RegionOffsets{}; }

std::vector<PodBlob> RunPod(const Image& img, const PodParams& p, const RegionOffsets& r,
                            int32_t* result = nullptr) {
  // Room for ZQFUNC_MAX_BLOBS results is made before the call, and count starts negative so a call
  // that never writes it fails EXPECT_GE; the clamp keeps resize valid even then, so a failed
  // expectation does not turn into a bad resize.
  std::vector<PodBlob> blobs(ZQFUNC_MAX_BLOBS);
  int32_t count = -7;
  const int32_t rc = GetPOD(blobs.data(), &count, p, img.px.data(), img.w, img.h, r, 3);
  if (result) *result = rc;
  EXPECT_GE(count, 0);
  EXPECT_LE(count, ZQFUNC_MAX_BLOBS);
  blobs.resize(static_cast<size_t>(std::clamp(count, 0, ZQFUNC_MAX_BLOBS)));
  return blobs;
}

std::vector<PogBlob> RunPog(const Image& img, const PogParams& p, const RegionOffsets& r,
                            int32_t* result = nullptr) {
  std::vector<PogBlob> blobs(ZQFUNC_MAX_BLOBS);
  int32_t count = -7;
  const int32_t rc = GetPOG(blobs.data(), &count, p, img.px.data(), img.w, img.h, r, 3);
  if (result) *result = rc;
  EXPECT_GE(count, 0);
  EXPECT_LE(count, ZQFUNC_MAX_BLOBS);
  blobs.resize(static_cast<size_t>(std::clamp(count, 0, ZQFUNC_MAX_BLOBS)));
  return blobs;
}

// Keeps the order GetPOD returned, so comparing against a list checks the order as well as the set
// of positions.
std::vector<std::pair<int, int>> Positions(const std::vector<PodBlob>& blobs) {
  std::vector<std::pair<int, int>> out;
  for (const PodBlob& b : blobs) out.push_back({b.x, b.y});
  return out;
}

// 60 single dark pixels on a grid whose rows are jittered, so that raster order
// differs from grid order.
Image SixtyParticles(std::vector<std::pair<int, int>>& rasterOrder) {
  // Background 200 with particles of 100, 18 columns and 20 rows apart; the row offset (i * 7) % 3
  // runs 0, 1, 2, 0, 1, 2 over i, so the particles of one grid row sit on three image rows and
  // never touch.
  Image img(200, 140, 200);
  rasterOrder.clear();
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 10; ++i) {
      const int x = 10 + 18 * i, y = 10 + 20 * j + (i * 7) % 3;
      img.Set(x, y, 100);
      rasterOrder.push_back({x, y});
    }
  // Sorted by y and then by x, which is raster order, the order in which the tests expect results.
  std::sort(rasterOrder.begin(), rasterOrder.end(),
            [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  return img;
}

TEST(GetPOD, SimpleImages) {
  Image uniform(64, 48, 200);
  EXPECT_TRUE(RunPod(uniform, Pod(1, 31, 1, 10, 10, true), NoRegions()).empty());

  Image dot(64, 48, 200);
  dot.Set(30, 20, 100);
  const auto one = RunPod(dot, Pod(1, 31, 1, 10, 10, true), NoRegions());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 30);
  EXPECT_EQ(one[0].y, 20);
  EXPECT_EQ(one[0].area, 1);
  EXPECT_EQ(one[0].boundary, 1);
  EXPECT_EQ(one[0].aspect, 1.0);
  EXPECT_NEAR(one[0].level, 50.0, 0.01);  // (1 - 100 / 200) * 100

  // A bright spot of the same strength counts only with the absolute contrast.
  Image bright(64, 48, 100);
  bright.Set(30, 20, 150);
  EXPECT_TRUE(RunPod(bright, Pod(1, 31, 1, 10, 10, true, false), NoRegions()).empty());
  EXPECT_EQ(RunPod(bright, Pod(1, 31, 1, 10, 10, true, true), NoRegions()).size(), 1u);

  PodParams off = Pod(1, 31, 1, 10, 10, true);
  off.enable = 0;
  EXPECT_TRUE(RunPod(dot, off, NoRegions()).empty());

  // A black image divides 0 by 0 everywhere: nothing is found.
  Image black(32, 32, 0);
  // Both thresholds are negative here, so an empty result shows that the 0 / 0 pixels are not kept
  // as blobs.
  EXPECT_TRUE(RunPod(black, Pod(1, 7, 1, -50, -50, true, true), NoRegions()).empty());
}

TEST(GetPOD, EvenSmallWindowIsAveragedWiderButEntersTheFormulaAsGiven) {
  // One black pixel: the 25 pixels whose 5 x 5 window holds it share one contrast.
  Image img(41, 41, 200);
  img.Set(20, 20, 0);
  // Small window 4 is expected to average over 5 x 5 (area 25), large window 9 over 81 pixels;
  // contrast 1 and level 0 admit the whole patch.
  const auto blobs = RunPod(img, Pod(4, 9, 1, 1, 0, true), NoRegions());
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, 25);
  // mo is the 5 x 5 mean, 24 * 200 / 25 = 192, and mt * 81 = 16000. The surround term subtracts mo
  // * 16 with 16 = 4 * 4, the window as given: 100 - 100 * 12480 / 12928 = 3.465. With 25 in place
  // of 16 the same formula gives 100 - 100 * 10752 / 11200 = 4.0.
  const double mo = 24 * 200 / 25.0, mt = 80 * 200 / 81.0;
  const double expected = 100 - 100 * mo * (81 - 16) / (mt * 81 - mo * 16);  // 3.465, not 4.0
  EXPECT_NEAR(blobs[0].level, expected, 1e-3);
}

TEST(GetPOD, KeepsTheFirst51InRasterOrder) {
  std::vector<std::pair<int, int>> order;
  const Image img = SixtyParticles(order);
  // Sixty separate particles but only 51 results: the cap keeps those met first in raster order,
  // not in grid order.
  const auto blobs = RunPod(img, Pod(1, 7, 1, 10, 10, true), NoRegions());
  ASSERT_EQ(blobs.size(), 51u);
  const std::vector<std::pair<int, int>> first51(order.begin(), order.begin() + 51);
  EXPECT_EQ(Positions(blobs), first51);
}

TEST(GetPOD, RelaxedRuleKeepsSmallStrongBlobs) {
  Image img(120, 40, 200);
  img.Fill(10, 20, 12, 20, 100);  // area 3 = minArea - 2, level ~49: 3 * 49 > 7 * 12
  img.Fill(40, 20, 41, 20, 60);   // area 2 = minArea - 3: never by the relaxed rule
  img.Fill(70, 20, 72, 20, 160);  // area 3, level ~19: 3 * 19 < 84
  img.Fill(100, 20, 104, 20, 170);  // area 5: kept by both rules
  // strict false selects the relaxed rule with minArea 5: the line centred at 11 passes with 3 *
  // 49 = 147 > 84, the line of level ~19 fails with 57 < 84, the 2-pixel line is below minArea -
  // 2, and the 5-pixel line centred at 102 passes on area alone.
  const auto relaxed = RunPod(img, Pod(1, 7, 5, 10, 10, false), NoRegions());
  ASSERT_EQ(relaxed.size(), 2u);
  EXPECT_EQ(relaxed[0].x, 11);
  EXPECT_EQ(relaxed[0].area, 3);
  EXPECT_EQ(relaxed[1].x, 102);
  const auto strict = RunPod(img, Pod(1, 7, 5, 10, 10, true), NoRegions());
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].x, 102);
}

TEST(GetPOD, RegionOffsetsRaiseTheLevelLimitCornerFirst) {
  Image img(100, 100, 200);
  img.Set(10, 10, 100);  // corner zone and edge band: level 50
  img.Set(50, 10, 176);  // top edge band: level 12
  img.Set(10, 50, 100);  // left edge band: level 50
  img.Set(50, 50, 100);  // centre: level 50
  RegionOffsets r{};
  r.regionEnable = 1;
  r.cornerFracX = r.cornerFracY = 0.2;
  r.edgeFracX = r.edgeFracY = 0.2;
  r.centreFracX = r.centreFracY = 0.2;
  // The zones span 0.2 of each side. The corner offset lifts the limit of 10 past the corner dot's
  // 50. The edge offset gives 15, above the 12 of (50, 10) but below the 50 of (10, 50). (10, 10)
  // lies in both zones and is dropped, so the corner offset wins there.
  r.cornerOffset = 100;
  r.edgeOffset = 5;
  const PodParams p = Pod(1, 7, 1, 10, 10, true);
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Positions(RunPod(img, p, r)), (P{{10, 50}, {50, 50}}));

  const P all = {{10, 10}, {50, 10}, {10, 50}, {50, 50}};
  RegionOffsets disabled = r;
  disabled.regionEnable = 0;
  EXPECT_EQ(Positions(RunPod(img, p, disabled)), all);
  RegionOffsets zero = r;
  zero.cornerOffset = zero.edgeOffset = zero.centreOffset = 0;
  EXPECT_EQ(Positions(RunPod(img, p, zero)), all);
}

TEST(GetPOD, RefusesWhatItCannotWorkOn) {
  Image img(8, 8, 100);
  img.Set(4, 4, 10);
  PodBlob blobs[ZQFUNC_MAX_BLOBS];
  // Preset to 99 so each expectation below shows that the early return writes 0 to count.
  int32_t count = 99;
  const PodParams p = Pod(1, 3, 1, 1, 1, true);
  EXPECT_EQ(GetPOD(blobs, &count, p, nullptr, 8, 8, NoRegions(), 0), 0);
  EXPECT_EQ(count, 0);
  count = 99;
  // Width 65536 is refused with -1 although only an 8 x 8 buffer is passed; the test relies on the
  // size being rejected before any pixel is read.
  EXPECT_EQ(GetPOD(blobs, &count, p, img.px.data(), 65536, 1, NoRegions(), 0), -1);
  EXPECT_EQ(count, 0);
  count = 99;
  EXPECT_EQ(GetPOD(blobs, &count, p, img.px.data(), 8, 0, NoRegions(), 0), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetPOD(nullptr, &count, p, img.px.data(), 8, 8, NoRegions(), 0), -1);
  EXPECT_EQ(GetPOD(blobs, nullptr, p, img.px.data(), 8, 8, NoRegions(), 0), -1);
  // Windows far larger than the image stay inside it.
  int32_t rc = 1;
  EXPECT_EQ(RunPod(img, Pod(3, 1001, 1, 1, 1, true), NoRegions(), &rc).size(), 1u);
  EXPECT_EQ(rc, 0);
}

TEST(GetPOG, BlockSizeOneMatchesGetPOD) {
  Image img(90, 60, 180);
  img.Set(10, 10, 90);
  img.Fill(30, 12, 31, 13, 120);
  img.Fill(50, 30, 53, 30, 100);
  img.Set(70, 45, 150);
  img.Fill(20, 40, 22, 42, 60);
  // Five particles of different sizes and depths; block 1 with minArea 1 and relaxed 1 must
  // reproduce GetPOD's positions, areas and levels exactly, in the same order.
  const auto pod = RunPod(img, Pod(1, 9, 1, 5, 0, true), NoRegions());
  const auto pog = RunPog(img, Pog(1, 9, 1, 1, 5, 0, 1), NoRegions());
  ASSERT_EQ(pod.size(), 5u);
  ASSERT_EQ(pog.size(), pod.size());
  for (size_t i = 0; i < pod.size(); ++i) {
    EXPECT_EQ(pog[i].x, pod[i].x);
    EXPECT_EQ(pog[i].y, pod[i].y);
    EXPECT_EQ(pog[i].area, pod[i].area);
    EXPECT_EQ(pog[i].level, pod[i].level);
  }
}

TEST(GetPOG, WorksOnWholeBlocksAndScalesBack) {
  Image img(100, 100, 200);
  // With block 8 the 100-pixel sides hold 12 whole blocks covering 0 .. 95; the dark pixels past
  // 95 belong to no whole block, so they must give no blob.
  img.Fill(40, 40, 47, 47, 0);   // work pixel (5, 5)
  img.Fill(96, 0, 99, 99, 0);    // in the columns beyond the last whole block
  img.Fill(0, 97, 95, 99, 0);    // in the rows beyond the last whole block
  const auto blobs = RunPog(img, Pog(8, 56, 8, 1, 10, 0, 0), NoRegions());
  ASSERT_EQ(blobs.size(), 1u);
  // Results are scaled back to image pixels: work pixel 5 becomes 5 * 8 = 40, and one work pixel
  // counts 8 * 8 = 64.
  EXPECT_EQ(blobs[0].x, 40);
  EXPECT_EQ(blobs[0].y, 40);
  EXPECT_EQ(blobs[0].area, 64);
  EXPECT_TRUE(std::isnan(blobs[0].aspectRatio));  // one work pixel; passes the strict rule
  EXPECT_EQ(blobs[0].fillRatioCentroid, 0.0);
  EXPECT_EQ(blobs[0].fillRatioBoxCentre, 0.0);
}

TEST(GetPOG, FilterRules) {
  Image img(80, 40, 200);
  img.Fill(10, 20, 15, 20, 100);  // a line: aspect ratio 1.0
  img.Set(50, 20, 100);           // a dot
  // Only exactly 1 selects the relaxed rule.
  EXPECT_EQ(RunPog(img, Pog(1, 7, 1, 1, 10, 10, 1), NoRegions()).size(), 2u);
  for (uint8_t relaxed : {0, 2, 255}) {
    // Values 0, 2 and 255 all select the strict rule, which with the default limits of 0.5 keeps
    // only the dot at x 50.
    const auto strict = RunPog(img, Pog(1, 7, 1, 1, 10, 10, relaxed), NoRegions());
    ASSERT_EQ(strict.size(), 1u) << int(relaxed);
    EXPECT_EQ(strict[0].x, 50);
  }
  // Raising the limits lets the line through.
  EXPECT_EQ(RunPog(img, Pog(1, 7, 1, 1, 10, 10, 0, 1.0, 1.0), NoRegions()).size(), 2u);

  std::vector<std::pair<int, int>> order;
  const Image sixty = SixtyParticles(order);
  EXPECT_EQ(RunPog(sixty, Pog(1, 7, 1, 1, 10, 10, 0), NoRegions()).size(), 51u);

  PogParams off = Pog(1, 7, 1, 1, 10, 10, 1);
  off.enable = 0;
  EXPECT_TRUE(RunPog(img, off, NoRegions()).empty());
}

TEST(GetPOG, NegativeRegionOffsetMakesTheZoneOneBlob) {
  Image img(40, 40, 120);
  RegionOffsets r{};
  r.regionEnable = 0;  // GetPOG applies the offsets regardless
  r.centreFracX = r.centreFracY = 0.5;
  r.centreOffset = -5;
  // The image is uniform, so every contrast is 0; the offset of -5 lifts each map value in the
  // centre zone to 5, over the level threshold of 1, and the connected zone becomes one blob
  // centred at 20.
  const auto blobs = RunPog(img, Pog(1, 7, 1, 1, 10, 1, 1), r);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, 19 * 19);  // columns and rows 11 .. 29
  EXPECT_EQ(blobs[0].x, 20);
  EXPECT_EQ(blobs[0].level, 5.0f);
  // A positive offset lowers map values and floors them at 0.
  Image dot(40, 40, 200);
  dot.Set(20, 20, 100);  // contrast 50
  r.centreOffset = 60;
  // 50 - 60 is floored at 0, under the level threshold of 1, so nothing is found; with offset 30
  // the level is 50 - 30 = 20.
  EXPECT_TRUE(RunPog(dot, Pog(1, 7, 1, 1, 10, 1, 1), r).empty());
  r.centreOffset = 30;
  const auto lowered = RunPog(dot, Pog(1, 7, 1, 1, 10, 1, 1), r);
  ASSERT_EQ(lowered.size(), 1u);
  EXPECT_NEAR(lowered[0].level, 20.0, 0.01);
}

TEST(GetPOG, EdgeCompensationRaisesTheThresholdInADarkBand) {
  Image img(200, 100, 200);
  img.Fill(10, 0, 14, 99, 150);  // dark band near the left edge
  img.Fill(100, 50, 105, 55, 100);  // a particle in the middle
  // Total area of blobs centred left of x = 40, where the band at columns 10 .. 14 lies.
  auto bandArea = [](const std::vector<PogBlob>& blobs) {
    int area = 0;
    for (const PogBlob& b : blobs)
      if (b.x < 40) area += b.area;
    return area;
  };
  auto hasParticle = [](const std::vector<PogBlob>& blobs) {
    return std::any_of(blobs.begin(), blobs.end(),
                       [](const PogBlob& b) { return std::abs(b.x - 102) <= 1 && std::abs(b.y - 52) <= 1; });
  };
  // Without compensation the band at 150 on 200 must give blobs of at least 500 pixels in all;
  // with it, fewer than 40, while the particle is found either way.
  PogParams p = Pog(10, 40, 1, 1, 5, 0, 1);
  const auto plain = RunPog(img, p, NoRegions());
  EXPECT_GE(bandArea(plain), 500);
  EXPECT_TRUE(hasParticle(plain));
  p.edgeCompensation = 1;
  const auto compensated = RunPog(img, p, NoRegions());
  EXPECT_LT(bandArea(compensated), 40);  // only row 0, which lies on the band's edge
  EXPECT_TRUE(hasParticle(compensated));

  // A uniformly lit image has no band: the same result as without compensation.
  Image flat(200, 100, 200);
  flat.Fill(100, 50, 105, 55, 100);
  const auto a = RunPog(flat, p, NoRegions());
  p.edgeCompensation = 0;
  const auto b = RunPog(flat, p, NoRegions());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].area, b[0].area);
}

TEST(GetPOG, RefusesWhatItCannotWorkOn) {
  Image img(8, 8, 100);
  PogBlob blobs[ZQFUNC_MAX_BLOBS];
  int32_t count = 5;
  const PogParams p = Pog(1, 3, 1, 1, 1, 1, 1);
  EXPECT_EQ(GetPOG(blobs, &count, p, nullptr, 8, 8, NoRegions(), 0), 0);
  EXPECT_EQ(count, 0);
  count = 5;
  EXPECT_EQ(GetPOG(blobs, &count, p, img.px.data(), 1, 70000, NoRegions(), 0), -1);
  EXPECT_EQ(count, 0);
  // Block sizes beyond the image or below 1 are taken without reading outside it.
  PogParams huge = p;
  huge.blockSize = 100;
  EXPECT_TRUE(RunPog(img, huge, NoRegions()).empty());
  PogParams zero = p;
  zero.blockSize = 0;
  // The dot is set only now, so the block-100 case above ran on a uniform image and block size 0
  // must find this one dot.
  img.Set(4, 4, 10);
  EXPECT_EQ(RunPog(img, zero, NoRegions()).size(), 1u);
}

}  // namespace

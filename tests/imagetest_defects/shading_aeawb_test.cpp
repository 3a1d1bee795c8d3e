// Shading and AE/AWB tests: the verdict boundaries, block measurement and the simulated
// white chart with planted shading.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "app/imagetest/defects/aeawb_test.h"
#include "app/imagetest/defects/shading_test.h"
#include "defect_fixture.h"

using namespace imagetest;
using defect_fixture::Flat;
using defect_fixture::YuvImage;

namespace {

// The five default shading blocks of a W x H fixture get their own luma and chroma.
void PaintBlocks(YuvImage& img, const ShadingParams& p, const std::array<YCbCr, 5>& v) {
  for (int k = 0; k < 5; ++k) {
    const Point c{img.width * p.B[k].x / 100, img.height * p.B[k].y / 100};
    const Point tl = ClampBlock(c, p.WOI_width, p.WOI_height, img.width, img.height);
    img.FillLuma(tl.x, tl.y, tl.x + p.WOI_width, tl.y + p.WOI_height, v[k].y);
    img.FillChroma(tl.x, tl.y, tl.x + p.WOI_width, tl.y + p.WOI_height, v[k].cb, v[k].cr);
  }
}

}  // namespace

TEST(ShadingVerdict, LuminanceSpreadAndColourBoundaries) {
  struct Case {
    std::array<float, 5> R;
    int lumLimit, spreadLimit;
    uint8_t want;
  } cases[] = {
      {{100, 55.0f, 55.0f, 55.0f, 55.0f}, 45, 40, kPass},  // not below 55
      {{100, 54.9f, 55.0f, 55.0f, 55.0f}, 45, 40, kNg},
      {{100, 90, 80, 70, 60}, 45, 40, kPass},  // spread 33.3
      {{100, 90, 80, 70, 60}, 45, 30, kNg},
      {{0, 0, 0, 0, 0}, 45, 40, kNg},  // dark centre: every ratio 0
      {{0, 0, 0, 0, 0}, 100, 40, kNg},  // no corner below 0, but the spread of all-zero ratios is 100
      {{0, 0, 0, 0, 0}, 100, 100, kPass},
      // 100 - INT_MIN does not wrap into a limit every vignetted corner passes.
      {{100, 30, 30, 30, 30}, INT_MIN, 40, kNg},
      {{100, 100, 100, 100, 100}, INT_MAX, 40, kPass},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShadingLuminanceVerdict(c.R, c.lumLimit, c.spreadLimit), c.want) << c.R[1] << " " << c.spreadLimit;
  EXPECT_EQ(ShadingColourVerdict({0, 20, 0, 0, 0}, 20), kPass);
  EXPECT_EQ(ShadingColourVerdict({0, 0, 0, 21, 0}, 20), kNg);
}

TEST(TestShading, MeasuresBlocksAndWritesTheLines) {
  const ShadingParams p;
  struct Case {
    uint8_t corner;
    uint8_t cornerCb;
    uint8_t want;
  } cases[] = {
      {110, 128, kPass},  // 55.0 %
      {109, 128, kNg},    // 54.5 %
      {180, 149, kPass},  // chroma distance 21 but luminance first: passes luminance, then
  };
  // The third case fails on colour.
  cases[2].want = kNg;
  for (int order = 0; order < 4; ++order) {
    for (const Case& c : cases) {
      YuvImage img = Flat(640, 480, 60, 128, 128, order);
      PaintBlocks(img, p, {{{200, 128, 128}, {c.corner, c.cornerCb, 128}, {c.corner, 128, 128},
                            {c.corner, 128, 128}, {c.corner, 128, 128}}});
      const ShadingResult r = TestShading(img.Frame(), p);
      EXPECT_EQ(r.verdict, c.want) << "order " << order << " corner " << int(c.corner);
      EXPECT_EQ(r.error, nullptr);
      EXPECT_FLOAT_EQ(r.R[1], c.corner * 100.0f / 200.0f);
      EXPECT_FLOAT_EQ(r.D[1], static_cast<float>(c.cornerCb - 128));
    }
  }
  YuvImage img = Flat(640, 480, 200);
  PaintBlocks(img, p, {{{200, 128, 128}, {110, 128, 128}, {110, 128, 128}, {110, 128, 128}, {110, 128, 128}}});
  const ShadingResult r = TestShading(img.Frame(), p);
  EXPECT_STREQ(r.lines.Find(0), "100.0%/000");
  EXPECT_STREQ(r.lines.Find(1), "55.0%/000");
  EXPECT_STREQ(r.lines.Find(33), "B1,(Y,C):55.0%/000");
}

TEST(TestShading, BlockLeftWithoutPixelsIsNgNotAPass) {
  YuvImage img = Flat(640, 480, 150);
  for (int width : {0, 1, 2}) {
    ShadingParams p;
    p.WOI_width = width;
    // 10 % of 640 is 64; a width of 2 puts the corner at 63 (odd), leaving no pixel pair.
    const ShadingResult r = TestShading(img.Frame(), p);
    EXPECT_EQ(r.verdict, kNg) << width;
    EXPECT_NE(r.error, nullptr) << width;
  }
  // A block the frame cannot hold (wider than W - 4, as MTF and the patches count) is
  // refused, not measured over the part inside where centre and corners are one strip.
  for (const auto& [w, h] : {std::pair{637, 8}, std::pair{1000, 8}, std::pair{8, 477}}) {
    ShadingParams wide;
    wide.WOI_width = w;
    wide.WOI_height = h;
    const ShadingResult r = TestShading(img.Frame(), wide);
    EXPECT_EQ(r.verdict, kNg) << w << "x" << h;
    ASSERT_NE(r.error, nullptr) << w << "x" << h;
    EXPECT_STREQ(r.error, "shading: the block does not fit the frame");
  }
  ShadingParams widest;
  widest.WOI_width = 636;
  widest.WOI_height = 476;
  EXPECT_EQ(TestShading(img.Frame(), widest).error, nullptr) << "W - 4 and H - 4 still fit";
  EXPECT_EQ(TestShading(YuvFrame{}, ShadingParams{}).verdict, kNg);
}

TEST(ClampBlock, PlacementRule) {
  EXPECT_EQ(ClampBlock({0, 0}, 8, 8, 640, 480).x, 2);
  EXPECT_EQ(ClampBlock({0, 0}, 8, 8, 640, 480).y, 2);
  EXPECT_EQ(ClampBlock({639, 479}, 8, 8, 640, 480).x, 630);
  EXPECT_EQ(ClampBlock({639, 479}, 8, 8, 640, 480).y, 470);
  EXPECT_EQ(ClampBlock({320, 240}, 640, 8, 640, 480).x, -2);  // wider than W - 4
}

TEST(BlockMeanYCbCr, OddWidthAndCornerUseWholePairs) {
  // Luma 10 in even columns and 30 in odd ones: any whole-pair block means 20.
  YuvImage img = Flat(64, 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) img.SetLuma(x, y, x % 2 ? 30 : 10);
  YCbCr m;
  ASSERT_TRUE(BlockMeanYCbCr(img.Frame(), {20, 16}, 21, 4, &m));  // even corner 10
  EXPECT_EQ(m.y, 20);
  ASSERT_TRUE(BlockMeanYCbCr(img.Frame(), {21, 16}, 21, 4, &m));  // odd corner 11
  EXPECT_EQ(m.y, 20);
  EXPECT_FALSE(BlockMeanYCbCr(img.Frame(), {22, 16}, 2, 4, &m));  // odd corner 21: no pair left
  EXPECT_FALSE(BlockMeanYCbCr(img.Frame(), {21, 16}, 4, 0, &m));
}

TEST(AeAwbTest, ExposureWindowLowBytesAndWhiteBalance) {
  struct Case {
    uint8_t y, cb, cr;
    int lo, hi, awb;
    uint8_t want;
  } cases[] = {
      {49, 128, 128, 50, 160, 20, kNg},   {50, 128, 128, 50, 160, 20, kPass},
      {160, 128, 128, 50, 160, 20, kPass}, {161, 128, 128, 50, 160, 20, kNg},
      {44, 128, 128, 0, 300, 20, kPass},   {45, 128, 128, 0, 300, 20, kNg},  // 300 acts as 44
      {100, 128, 148, 50, 160, 20, kPass}, {100, 128, 148, 50, 160, 19, kNg},
      {100, 140, 144, 50, 160, 20, kPass},  // distance 20
  };
  AeAwbTest test;
  for (int order = 0; order < 4; ++order) {
    for (const Case& c : cases) {
      const YuvImage img = Flat(64, 48, c.y, c.cb, c.cr, order);
      const AeAwbResult r = test.Run(img.Frame(), AeAwbParams{c.lo, c.hi, c.awb});
      EXPECT_EQ(r.verdict, c.want) << "order " << order << " y " << int(c.y) << " cr " << int(c.cr);
      EXPECT_EQ(r.yAvr, c.y);
      EXPECT_EQ(r.cbAvr, c.cb);
      EXPECT_EQ(r.crAvr, c.cr);
      EXPECT_EQ(test.Histogram()[0], c.y);
      if (c.y != 0) {
        EXPECT_EQ(test.Histogram()[c.y], 2u * 24 * 36);
      }
    }
  }
  // 48 x 36 pairs at one chroma: the counter stops at 100.
  const YuvImage img = Flat(64, 48, 100, 90, 170);
  const AeAwbResult r = test.Run(img.Frame(), AeAwbParams{});
  EXPECT_EQ(test.Scatter()[170 * 256 + 90], 100);
  EXPECT_EQ(test.Scatter()[128 * 256 + 128], 0);  // cleared from the run before
  EXPECT_STREQ(r.lines.Find(0), "Y_avr:100");
  EXPECT_STREQ(r.lines.Find(39), "Cb_avr:90");
  EXPECT_STREQ(r.lines.Find(40), "Cr_avr:170");
  // Too small for the margins: refused, not divided by zero.
  const AeAwbResult small = test.Run(Flat(16, 48, 100).Frame(), AeAwbParams{});
  EXPECT_EQ(small.verdict, kNg);
  EXPECT_NE(small.error, nullptr);
}

TEST(AeAwbTest, FullSizeAndLargerFramesKeepTheWholeLumaSum) {
  AeAwbTest test;
  // 5000 x 4000 at 255: the luma sum is above 2^32.
  for (auto [w, h] : {std::pair{4208, 3120}, std::pair{5000, 4000}}) {
    const YuvImage img = Flat(w, h, 255);
    const AeAwbResult r = test.Run(img.Frame(), AeAwbParams{0, 255, 0});
    EXPECT_EQ(r.yAvr, 255) << w;
    EXPECT_EQ(r.verdict, kPass) << w;
  }
}

TEST(SimulatedWhiteChart, ShadingAndAeAwbFollowThePlantedShading) {
  using sim::scene::PlantedWhiteChart;
  using sim::scene::Rgb;
  struct Case {
    const char* name;
    Rgb shading;
    uint8_t want;
  } cases[] = {
      {"flat", {0.01, 0.01, 0.01}, kPass},
      {"mild falloff", {0.3, 0.3, 0.3}, kPass},
      {"strong falloff", {0.9, 0.9, 0.9}, kNg},  // luma near 48 % at the 10/90 % points
      {"colour shading", {0.5, 0.0, 0.0}, kNg},  // corners about 23 from the centre's chroma
  };
  AeAwbTest ae;
  for (const Case& c : cases) {
    sim::scene::Scene scene = PlantedWhiteChart(0);
    scene.white.shading = c.shading;
    const YuvImage img = defect_fixture::Render(scene, 640, 480);
    const ShadingResult r = TestShading(img.Frame(), ShadingParams{});
    EXPECT_EQ(r.verdict, c.want) << c.name << " " << r.lines.Find(1);
    EXPECT_EQ(ae.Run(img.Frame(), AeAwbParams{}).verdict, kPass) << c.name;
  }
  // Where the ratio sits: the colour case passes on luminance and fails on chroma alone.
  sim::scene::Scene scene = PlantedWhiteChart(0);
  scene.white.shading = {0.5, 0.0, 0.0};
  const ShadingResult r = TestShading(defect_fixture::Render(scene, 640, 480).Frame(), ShadingParams{});
  EXPECT_EQ(ShadingLuminanceVerdict(r.R, 45, 40), kPass);
  EXPECT_GT(r.D[1], 20.0f);
  // A chart too dark for the exposure window.
  sim::scene::Scene dark = PlantedWhiteChart(0);
  dark.white.level = 30;
  EXPECT_EQ(ae.Run(defect_fixture::Render(dark, 640, 480).Frame(), AeAwbParams{}).verdict, kNg);
}

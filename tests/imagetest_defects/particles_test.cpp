// POD and POG particle tests: the Part's cases on small planes, the refusals of settings
// that cannot be searched, the simulated white chart with planted discs and stains at VGA
// and full size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/pod_test.h"
#include "app/imagetest/defects/pog_test.h"
#include "defect_fixture.h"

using defect_fixture::Flat;
using defect_fixture::YuvImage;
using imagetest::kNg;
using imagetest::kPass;
using imagetest::PodTest;
using imagetest::PogTest;
using PodSettings = imagetest::PodParams;
using PogSettings = imagetest::PogParams;

namespace {

// Kept POD blob within `tol` of (x, y).
template <typename List>
bool FoundNear(const List& kept, double x, double y, double tol) {
  for (const auto& b : kept)
    if (std::abs(b.x - x) <= tol && std::abs(b.y - y) <= tol) return true;
  return false;
}

PogSettings OnlyClass(int k) {
  PogSettings p;
  p.SIR_POG.POG_bTestEn = k == 0;
  p.MIR_POG.POG_bTestEn = k == 1;
  p.BIR_POG.POG_bTestEn = k == 2;
  return p;
}

}  // namespace

TEST(PodTest, SingleDarkPixelAndBrightSpots) {
  PodSettings p;
  p.POD_iNum = 1;
  PodTest pod;
  YuvImage img = Flat(200, 150, 200);
  img.SetLuma(60, 40, 100);
  auto r = pod.Run(img.Frame(), p);
  ASSERT_EQ(r.total, 1);
  const imagetest::PodBlob& b = pod.Kept()[0];
  EXPECT_EQ(b.x, 60);
  EXPECT_EQ(b.y, 40);
  EXPECT_EQ(b.area, 1);
  EXPECT_EQ(b.boundary, 1);
  EXPECT_DOUBLE_EQ(b.aspect, 1.0);
  EXPECT_NEAR(b.level, 50.0f, 0.1f);
  EXPECT_STREQ(r.lines.Find(0), "total=1");

  // A bright spot of the same strength counts only with the absolute contrast.
  YuvImage bright = Flat(200, 150, 160);
  bright.SetLuma(60, 40, 240);
  EXPECT_EQ(pod.Run(bright.Frame(), p).total, 1);
  p.POD_bWhithPixel = 0;
  EXPECT_EQ(pod.Run(bright.Frame(), p).total, 0);
  EXPECT_EQ(pod.Run(img.Frame(), p).total, 1);
}

TEST(PodTest, RelaxedRuleKeepsSmallStrongBlobs) {
  // A 3 x 7 blob: area 21 = POD_iNum - 2, level near 50.
  YuvImage img = Flat(200, 150, 200);
  img.FillLuma(80, 60, 83, 67, 100);
  PodSettings p;
  PodTest pod;
  EXPECT_EQ(pod.Run(img.Frame(), p).total, 0) << "strict rule";
  p.POD_bWeight_IC = 0;
  ASSERT_EQ(pod.Run(img.Frame(), p).total, 1);
  EXPECT_EQ(pod.Kept()[0].area, 21);
}

TEST(PodTest, SixtyParticlesKeepFiftyOne) {
  YuvImage img = Flat(640, 480, 200);
  for (int k = 0; k < 60; ++k) img.FillLuma(20 + 60 * (k % 10), 20 + 70 * (k / 10), 25 + 60 * (k % 10), 25 + 70 * (k / 10), 100);
  PodTest pod;
  const auto r = pod.Run(img.Frame(), PodSettings{});
  EXPECT_EQ(r.total, 51);
  EXPECT_EQ(r.verdict, kNg);
  EXPECT_STREQ(r.lines.Find(0), "total=51");
  EXPECT_EQ(pod.Kept().back().y, 20 + 70 * 5 + 2);  // raster order: the 51st is the first of row 6
}

TEST(PodTest, LumaIsTakenByTheByteOrder) {
  for (int order = 0; order < 4; ++order) {
    YuvImage img = Flat(200, 150, 200, 128, 128, order);
    img.FillLuma(50, 50, 56, 56, 100);
    PodTest pod;
    EXPECT_EQ(pod.Run(img.Frame(), PodSettings{}).total, 1) << "order " << order;
  }
}

TEST(PodTest, SettingsThatCannotBeSearchedAreNgWithAMessage) {
  YuvImage img = Flat(200, 150, 200);
  struct Case {
    int a, b;
    double thres;
  } cases[] = {{-1, 31, 10}, {31, 31, 10}, {40, 31, 10}, {1, 31, NAN}};
  PodTest pod;
  for (const Case& c : cases) {
    PodSettings p;
    p.POD_iSizeA = c.a;
    p.POD_iSizeB = c.b;
    p.POD_Thres = c.thres;
    const auto r = pod.Run(img.Frame(), p);
    EXPECT_EQ(r.verdict, kNg) << c.a << " " << c.b;
    EXPECT_NE(r.error, nullptr);
    EXPECT_TRUE(pod.Kept().empty());
  }
  EXPECT_EQ(pod.Run(imagetest::YuvFrame{}, PodSettings{}).verdict, kNg);
  // Planes wider or taller than 32767 are refused before anything is read.
  const uint8_t byte = 0;
  for (auto [w, h] : {std::pair{32768, 1}, std::pair{1, 32768}}) {
    EXPECT_EQ(pod.Run(imagetest::YuvFrame{&byte, w, h, 0}, PodSettings{}).verdict, kNg);
    PogTest pog;
    const auto g = pog.Run(imagetest::YuvFrame{&byte, w, h, 0}, PogSettings{});
    EXPECT_EQ(g.verdict, kNg);
    EXPECT_NE(g.error, nullptr);
  }
  // A window as large as the plane is a search like any other.
  PodSettings big;
  big.POD_iSizeB = 301;
  EXPECT_EQ(pod.Run(img.Frame(), big).verdict, kPass);
}

TEST(PogTest, SettingsThatCannotBeSearchedAreNgWithAMessage) {
  const YuvImage img = Flat(640, 480, 200);
  PogTest pog;
  auto refused = [&](PogSettings p, const char* what) {
    const auto r = pog.Run(img.Frame(), p);
    EXPECT_EQ(r.verdict, kNg) << what;
    EXPECT_NE(r.error, nullptr) << what;
    EXPECT_EQ(r.total, 0) << what;
  };
  PogSettings p;
  p.MIR_POG.POG_iZoomRate = 0;
  refused(p, "zoom 0");
  p = PogSettings{};
  p.BIR_POG.POG_iZoomRate = -4;
  refused(p, "negative zoom");
  p = PogSettings{};
  p.SIR_POG.POG_iZoomRate = 1000;
  refused(p, "no reduced plane");
  p = PogSettings{};
  p.SIR_POG.POG_iSizeA = 38;
  p.SIR_POG.POG_iSizeB = 39;  // 9 and 9 after the zoom
  refused(p, "windows equal after the zoom");
  p = PogSettings{};
  p.MIR_POG.POG_iSizeA = -8;
  refused(p, "negative window");
  // A class that is off is not checked; all off is an empty search that passes.
  p = PogSettings{};
  p.MIR_POG.POG_bTestEn = 0;
  p.MIR_POG.POG_iZoomRate = 0;
  EXPECT_EQ(pog.Run(img.Frame(), p).verdict, kPass);
  EXPECT_EQ(pog.Run(img.Frame(), OnlyClass(3)).verdict, kPass);
  // The default large class (window 550 / 4 = 137) is wider than the 160 x 120 plane.
  EXPECT_EQ(pog.Run(img.Frame(), OnlyClass(2)).verdict, kPass);
}

TEST(PogTest, ReducedPlaneIsBuiltFromWholeBlocks) {
  // 642 x 482 at zoom 4: 160 x 120 from the top-left 640 x 480. What lies in the two
  // columns and rows beyond changes nothing.
  YuvImage img = Flat(642, 482, 200);
  for (int y = 200; y < 280; ++y)
    for (int x = 280; x < 360; ++x)
      if ((x - 320) * (x - 320) + (y - 240) * (y - 240) < 30 * 30) img.SetLuma(x, y, 192);
  PogTest pog;
  const auto clean = pog.Run(img.Frame(), PogSettings{});
  ASSERT_GE(clean.total, 1);
  const std::vector<imagetest::PogBlob> before = pog.Kept();
  img.FillLuma(640, 0, 642, 482, 0);
  img.FillLuma(0, 480, 642, 482, 255);
  const auto junk = pog.Run(img.Frame(), PogSettings{});
  ASSERT_EQ(junk.total, clean.total);
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(pog.Kept()[k].x, before[k].x);
    EXPECT_EQ(pog.Kept()[k].area, before[k].area);
  }
  // Inside the whole blocks the same dark edge is seen.
  img.FillLuma(600, 440, 640, 480, 150);
  EXPECT_GT(pog.Run(img.Frame(), PogSettings{}).total, clean.total);
}

TEST(PogTest, LineShapedParticleIsNotKeptAndRoundOneIs) {
  // Both 4 % darker than the chart, about the same area.
  YuvImage line = Flat(640, 480, 200);
  line.FillLuma(120, 236, 520, 244, 192);
  YuvImage disc = Flat(640, 480, 200);
  for (int y = 200; y < 280; ++y)
    for (int x = 280; x < 360; ++x)
      if ((x - 320) * (x - 320) + (y - 240) * (y - 240) < 30 * 30) disc.SetLuma(x, y, 192);
  PogTest pog;
  EXPECT_EQ(pog.Run(line.Frame(), OnlyClass(0)).total, 0);
  const auto r = pog.Run(disc.Frame(), OnlyClass(0));
  EXPECT_GE(r.total, 1);
  EXPECT_TRUE(FoundNear(pog.Kept(), 320, 240, 4));
  const imagetest::PogBlob& b = pog.Kept()[0];
  EXPECT_LE(b.minX, 320);
  EXPECT_GE(b.maxX, 320);
  EXPECT_EQ(b.area % 16, 0) << "area in frame pixels, z^2 per reduced cell";
}

// Every kept blob lies within `tol` of a planted spot.
template <typename List>
bool AllNearPlanted(const List& kept, const sim::scene::GroundTruth& t, double tol) {
  for (const auto& b : kept) {
    bool near = false;
    for (const auto* list : {&t.blemishes, &t.particles})
      for (const sim::scene::SpotTruth& s : *list)
        near = near || (std::abs(b.x - s.cx) <= tol + s.radius && std::abs(b.y - s.cy) <= tol + s.radius);
    if (!near) return false;
  }
  return true;
}

TEST(SimulatedWhiteChart, PodAndPogFindThePlantedParticlesAtTheirPlaces) {
  using namespace sim::scene;
  PodTest pod;
  PogTest pog;
  // Unplanted: flat within 1 %, both pass.
  const YuvImage clean = defect_fixture::Render(PlantedWhiteChart(0), 640, 480);
  EXPECT_EQ(pod.Run(clean.Frame(), PodSettings{}).verdict, kPass);
  EXPECT_EQ(pog.Run(clean.Frame(), PogSettings{}).verdict, kPass);

  GroundTruth truth;
  const YuvImage discs = defect_fixture::Render(PlantedWhiteChart(kPlantPodDiscs), 640, 480, 1, &truth);
  auto r = pod.Run(discs.Frame(), PodSettings{});
  EXPECT_EQ(r.verdict, kNg);
  EXPECT_EQ(r.total, static_cast<int>(truth.particles.size()));
  for (const SpotTruth& s : truth.particles) EXPECT_TRUE(FoundNear(pod.Kept(), s.cx, s.cy, 1.5)) << s.cx << "," << s.cy;
  EXPECT_EQ(pog.Run(discs.Frame(), PogSettings{}).verdict, kPass) << "small discs are below the POG area limits";

  const YuvImage stains = defect_fixture::Render(PlantedWhiteChart(kPlantPogStains), 640, 480, 2, &truth);
  const auto g = pog.Run(stains.Frame(), PogSettings{});
  EXPECT_EQ(g.verdict, kNg);
  for (const SpotTruth& s : truth.particles) EXPECT_TRUE(FoundNear(pog.Kept(), s.cx, s.cy, 6)) << s.cx << "," << s.cy;
  EXPECT_TRUE(AllNearPlanted(pog.Kept(), truth, 6));
  EXPECT_EQ(pod.Run(stains.Frame(), PodSettings{}).verdict, kPass) << "3 % stains are below the POD threshold";
}

// Everything planted, at VGA (rendered) and in the full-size frame the simulated sensor
// streams, each search run twice on one instance: each finds its own kind at its place and
// nothing where nothing was planted. The blemish search on the same frames finds every
// planted blemish (and the particle discs, which are dark spots too).
TEST(SimulatedWhiteChart, EverythingPlantedAtVgaAndFullSize) {
  using namespace sim::scene;
  PodTest pod;
  PogTest pog;
  for (bool full : {false, true}) {
    GroundTruth truth;
    const YuvImage img = full ? defect_fixture::SensorFrame(PlantedWhiteChart(kPlantAll), false, 1, &truth)
                              : defect_fixture::Render(PlantedWhiteChart(kPlantAll), 640, 480, 0, &truth);
    ASSERT_FALSE(img.bytes.empty());
    const int w = img.width;
    const imagetest::BlemishResult blemish = imagetest::TestBlemish(img.Frame(), imagetest::BlemishParams{});
    EXPECT_EQ(blemish.verdict, kNg);
    std::vector<imagetest::SpotRecord> spots(blemish.spots.spots.begin(),
                                             blemish.spots.spots.begin() + blemish.spots.count);
    for (const SpotTruth& s : truth.blemishes) EXPECT_TRUE(FoundNear(spots, s.cx, s.cy, 2)) << w << ": " << s.cx;
    EXPECT_TRUE(AllNearPlanted(spots, truth, 2)) << w;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(pod.Run(img.Frame(), PodSettings{}).verdict, kNg);
      for (const SpotTruth& s : truth.particles) {
        if (s.radius < 10) {
          EXPECT_TRUE(FoundNear(pod.Kept(), s.cx, s.cy, 1.5)) << w << ": " << s.cx << "," << s.cy;
        }
      }
      EXPECT_TRUE(AllNearPlanted(pod.Kept(), truth, 2)) << w;
      EXPECT_EQ(pog.Run(img.Frame(), PogSettings{}).verdict, kNg);
      for (const SpotTruth& s : truth.particles) {
        if (s.radius >= 10) {
          EXPECT_TRUE(FoundNear(pog.Kept(), s.cx, s.cy, 6)) << w << ": " << s.cx << "," << s.cy;
        }
      }
      EXPECT_TRUE(AllNearPlanted(pog.Kept(), truth, 6)) << w;
    }
  }
}

TEST(PogTest, SingleCellBlobHasNoShapeDifferenceAndIsJudgedByItsThresholds) {
  // Zoom 1, windows 1 and 31: one dark pixel is a blob of one cell, 0 / 0 shape difference.
  YuvImage img = Flat(200, 150, 200);
  img.SetLuma(70, 50, 150);
  PogSettings p = OnlyClass(0);
  p.SIR_POG = imagetest::PogClassParams{1, 1, 31, 0.5, 10.0, 1, 1};
  PogTest pog;
  ASSERT_EQ(pog.Run(img.Frame(), p).total, 1);
  const imagetest::PogBlob& b = pog.Kept()[0];
  EXPECT_TRUE(std::isnan(b.shapeDifference));
  EXPECT_EQ(b.fillRatioCentroid, 0.0);
  EXPECT_EQ(b.area, 1);
  EXPECT_EQ(b.minX, 70);
  EXPECT_EQ(b.maxY, 50);
  p.SIR_POG.POG_ThresFilter = 30.0;  // level about 25: below the level threshold
  EXPECT_EQ(pog.Run(img.Frame(), p).total, 0);
}

// The defect searches against the plain forms they replaced (reference_defects), byte for
// byte: on the full-size simulated charts the sensor streams, in every byte order, and
// on small noisy fixtures full of spots, particles and hot pixels with settings that
// stress the shortcuts (early stops, zero thresholds, bright spots, odd sizes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/imagetest/defects/ring_contrast.h"
#include "defect_fixture.h"
#include "libs/measure/blob/zqblob.h"
#include "reference_defects.h"

using namespace imagetest;
using defect_fixture::YuvImage;

namespace {

void ExpectSameSpots(const SpotList& a, const SpotList& b, const std::string& where) {
  ASSERT_EQ(a.count, b.count) << where;
  for (int k = 0; k < a.count; ++k) {
    const SpotRecord &s = a.spots[k], &t = b.spots[k];
    EXPECT_TRUE(s.x == t.x && s.y == t.y && s.depth == t.depth && s.size == t.size && s.inA == t.inA)
        << where << ": spot " << k << " (" << s.x << "," << s.y << ") against (" << t.x << "," << t.y << ")";
  }
}

template <class Blob>
bool SameBytes(const std::vector<Blob>& a, const std::vector<Blob>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Blob)) == 0);
}

// Every search on one frame, compared with the reference.
void ExpectAllAgree(const YuvImage& img, const BlemishParams& bp, const DeadParams& dp, const imagetest::PodParams& pp,
                    const imagetest::PogParams& gp, const AeAwbParams& ap, const std::string& where) {
  const YuvFrame f = img.Frame();
  SpotList ref;
  reference::FindBlemishes(f, bp, ref);
  const BlemishResult blemish = TestBlemish(f, bp);
  ExpectSameSpots(blemish.spots, ref, where + ", blemish");

  // Block means on blocks of every parity, size and place, the frame's edges included.
  std::mt19937 rng(static_cast<unsigned>(img.width * 31 + img.height + img.order));
  for (int k = 0; k < 40; ++k) {
    const Point c{static_cast<int>(rng() % (img.width + 20)) - 10, static_cast<int>(rng() % (img.height + 20)) - 10};
    const int w = k == 0 ? img.width - 40 : static_cast<int>(rng() % (img.width + 8));
    const int h = k == 0 ? img.height - 40 : static_cast<int>(rng() % (img.height + 8));
    YCbCr m{1, 2, 3}, mRef{1, 2, 3};
    const bool ok = BlockMeanYCbCr(f, c, w, h, &m), okRef = reference::BlockMeanYCbCr(f, c, w, h, &mRef);
    EXPECT_TRUE(ok == okRef && m.y == mRef.y && m.cb == mRef.cb && m.cr == mRef.cr)
        << where << ", block mean at (" << c.x << "," << c.y << ") " << w << "x" << h;
  }

  const DeadWoundResult dead = TestDeadWound(f, dp, bp), deadRef = reference::TestDeadWound(f, dp, bp);
  EXPECT_EQ(dead.meanLuma, deadRef.meanLuma) << where;
  EXPECT_TRUE(dead.deadA == deadRef.deadA && dead.woundA == deadRef.woundA && dead.deadB == deadRef.deadB &&
              dead.woundB == deadRef.woundB && dead.stoppedEarly == deadRef.stoppedEarly &&
              dead.verdict == deadRef.verdict)
      << where << ", dead/wound counts";
  ExpectSameSpots(dead.spots, deadRef.spots, where + ", dead/wound");

  AeAwbTest aeawb;
  const AeAwbResult ae = aeawb.Run(f, ap);
  const reference::AeAwb aeRef = reference::TestAeAwb(f, ap);
  EXPECT_TRUE(ae.yAvr == aeRef.yAvr && ae.cbAvr == aeRef.cbAvr && ae.crAvr == aeRef.crAvr &&
              ae.verdict == aeRef.verdict)
      << where << ", AE/AWB means";
  EXPECT_TRUE(aeawb.Histogram() == aeRef.histogram) << where << ", AE/AWB histogram";
  EXPECT_EQ(std::memcmp(aeawb.Scatter(), aeRef.scatter.data(), 65536), 0) << where << ", AE/AWB scatter";

  // Twice on one instance: scratch kept from the first run must not change the second.
  PodTest pod;
  std::vector<PodBlob> podRef;
  const int podKept = reference::Pod(f, pp, podRef);
  for (int round = 0; round < 2; ++round) {
    const PodResult r = pod.Run(f, pp);
    EXPECT_EQ(r.total, std::max(podKept, 0)) << where << ", POD round " << round;
    EXPECT_TRUE(SameBytes(pod.Kept(), podRef)) << where << ", POD blobs, round " << round;
  }
  PogTest pog;
  std::vector<imagetest::PogBlob> pogRef;
  std::array<int, 3> classRef{};
  reference::Pog(f, gp, pogRef, classRef);
  for (int round = 0; round < 2; ++round) {
    const PogResult r = pog.Run(f, gp);
    EXPECT_EQ(r.classKept, classRef) << where << ", POG round " << round;
    EXPECT_TRUE(SameBytes(pog.Kept(), pogRef)) << where << ", POG blobs, round " << round;
  }
}

// Noise around a level, with dark and bright spots and discs of several sizes.
YuvImage NoisyFixture(int width, int height, int order, unsigned seed) {
  std::mt19937 rng(seed);
  YuvImage img = defect_fixture::Flat(width, height, 150, 120, 135, order);
  // The noise's spread changes from cell to cell, so that spot blocks of every contrast
  // around the search's 6 % limit occur from the first grid row on.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned spread = static_cast<unsigned>((x / 8) * 3 + (y / 8) * 5) % 23 + 1;
      img.SetLuma(x, y, static_cast<uint8_t>(140 + rng() % spread - (x * 30) / width));
    }
  for (int k = 0; k < 60; ++k) {
    const int r = 1 + static_cast<int>(rng() % 9), cx = static_cast<int>(rng() % width), cy = static_cast<int>(rng() % height);
    const uint8_t v = static_cast<uint8_t>(k % 5 == 0 ? 250 : 40 + rng() % 90);
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x) img.SetLuma(x, y, v);
  }
  // A flat band on top with single dark pixels 9 to 12 levels down: a spot block's
  // contrast is then 6 % (passed over) or 7 to 8 % (measured), right at the limit.
  const int band = std::min(height, 24);
  img.FillLuma(0, 0, width, band, 150);
  for (int x = 12, j = 0; x < width && band > 12; x += 16, ++j) img.SetLuma(x, 12, static_cast<uint8_t>(150 - 9 - j % 4));
  img.FillChroma(width / 3, height / 3, width / 2, height / 2, 90, 170);
  return img;
}

}  // namespace

TEST(FastForms, FullSizeSimulatedChartsInEveryByteOrder) {
  using namespace sim::scene;
  for (int order : {0, 1, 2, 3}) {
    const std::string where = "order " + std::to_string(order);
    const YuvImage white = defect_fixture::SensorFrame(PlantedWhiteChart(kPlantAll), false, order);
    ASSERT_EQ(white.width, 4208);
    ExpectAllAgree(white, {}, {}, {}, {}, {}, where + ", white chart");
    if (order == 0 || order == 3) {
      const YuvImage black = defect_fixture::SensorFrame(PlantedBlackChart(), false, order);
      ExpectAllAgree(black, {}, {}, {}, {}, {}, where + ", black chart");
      // Thresholds low enough that every search has plenty to find and the scan stops early.
      DeadParams low;
      low.DeadA_Std = low.DeadB_Std = 3;
      low.WoundA_Std = low.WoundB_Std = 1;
      low.DeadA_Count = low.DeadB_Count = low.WoundA_Count = low.WoundB_Count = 500;
      ExpectAllAgree(black, {}, low, {}, {}, {}, where + ", black chart, low thresholds");
    }
  }
}

// A full-size module's flat field is noisy (a luma sigma of 2 to 4, more at high gain):
// nearly every spot block then passes the contrast limit and is measured, and the blocks
// around the noise's darkest pixels come near the depth limits.
TEST(FastForms, FullSizeNoisyWhiteCharts) {
  using namespace sim::scene;
  struct Case {
    double readNoise;  // levels: a luma sigma of about 3 and 6
    int order;
    int depthA, depthB, size;  // a second search's limits, near what the noise reaches
  };
  for (const Case& c : {Case{4.94, 0, 9, 12, 1}, Case{10.35, 2, 18, 19, 2}}) {
    Scene scene = PlantedWhiteChart(kPlantAll);
    scene.noise.readNoise = c.readNoise;
    scene.noise.seed = 7;
    const YuvImage white = defect_fixture::SensorFrame(scene, false, c.order);
    ASSERT_EQ(white.width, 4208);
    const std::string where = "read noise " + std::to_string(c.readNoise) + ", order " + std::to_string(c.order);
    ExpectAllAgree(white, {}, {}, {}, {}, {}, where);
    // Depth limits the noise's darkest blocks come near: many blocks measured in full,
    // while the search still runs to the frame's last rows.
    BlemishParams near;
    near.Block_A_Black_Blemish_Depth = c.depthA;
    near.Block_B_Black_Blemish_Depth = c.depthB;
    near.Block_A_Black_Blemish_Size = near.Block_B_Black_Blemish_Size = c.size;
    SpotList ref;
    reference::FindBlemishes(white.Frame(), near, ref);
    ASSERT_GT(ref.count, 0) << where;
    EXPECT_LT(ref.count, SpotList::kCapacity) << where;
    ExpectSameSpots(TestBlemish(white.Frame(), near).spots, ref, where + ", limits near the noise");
  }
}

TEST(FastForms, SmallNoisyFixturesWithStressingSettings) {
  struct Case {
    int width, height;
  };
  const Case sizes[] = {{640, 480}, {322, 181}, {64, 48}, {42, 41}, {22, 21}, {18, 300}};  // even widths: whole pixel pairs
  unsigned seed = 1;
  for (const Case& c : sizes)
    for (int order = 0; order < 4; ++order) {
      const YuvImage img = NoisyFixture(c.width, c.height, order, seed++);
      const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " order " + std::to_string(order);
      ExpectAllAgree(img, {}, {}, {}, {}, {}, where);
      BlemishParams bp;
      bp.Block_A_Black_Blemish_Depth = bp.Block_B_Black_Blemish_Depth = 0;
      bp.Block_A_Black_Blemish_Size = bp.Block_B_Black_Blemish_Size = 0;
      bp.WOI_Block_A_width = 60;
      DeadParams dp;
      dp.DeadA_Std = 0x100 + 20;  // the low byte counts
      dp.DeadB_Std = 0;
      dp.WoundA_Std = dp.WoundB_Std = 0;
      dp.DeadA_Count = dp.DeadB_Count = 7;
      imagetest::PodParams pp;
      pp.POD_iSizeA = 3;
      pp.POD_iSizeB = 12;
      pp.POD_Thres = 4;
      pp.POD_iNum = 2;
      pp.POD_bWeight_IC = 0;
      pp.POD_bWhithPixel = static_cast<int>(seed & 1);
      imagetest::PogParams gp;
      gp.SIR_POG = imagetest::PogClassParams{1, 4, 20, 2.0, 2.0, 4, 2};
      gp.MIR_POG = imagetest::PogClassParams{1, 6, 40, -1.0, 0.0, 1, 1};  // a negative threshold keeps every finite value
      gp.BIR_POG = imagetest::PogClassParams{1, 8, 60, 0.5, 0.65, 16, 4};
      AeAwbParams ap{0, 300, 10};
      ExpectAllAgree(img, bp, dp, pp, gp, ap, where + ", stressing settings");
    }
}

// Large windows: the window sums clipped at the plane's edges, for windows that leave a
// few inner positions, none, or reach past both ends of a row (or a column).
TEST(FastForms, ParticleWindowsNearAndPastTheFrameWidth) {
  const YuvImage wide = NoisyFixture(322, 181, 0, 99), flat = NoisyFixture(640, 48, 1, 98);
  for (const YuvImage* img : {&wide, &flat})
    for (int large : {190, 250, 256, 300, 321, 322, 323, 363, 641, 1000}) {
      const std::string where = std::to_string(img->width) + "x" + std::to_string(img->height) + ", window " +
                                std::to_string(large);
      const YuvFrame f = img->Frame();
      for (int small : {1, 4}) {
        imagetest::PodParams pp;
        pp.POD_iSizeA = small;
        pp.POD_iSizeB = large;
        pp.POD_Thres = 3;
        pp.POD_iNum = 1;
        pp.POD_ThresFilter = 0;
        PodTest pod;
        std::vector<PodBlob> ref;
        const int kept = reference::Pod(f, pp, ref);
        ASSERT_GT(kept, 0) << where;
        EXPECT_EQ(pod.Run(f, pp).total, kept) << where;
        EXPECT_TRUE(SameBytes(pod.Kept(), ref)) << where << ", small window " << small;
      }
      imagetest::PogParams gp;
      gp.SIR_POG = imagetest::PogClassParams{1, 2, large, 2.0, 0.0, 1, 1};
      gp.MIR_POG = imagetest::PogClassParams{1, 4, large, 2.0, 0.0, 4, 2};
      gp.BIR_POG = imagetest::PogClassParams{0, 8, 60, 0.5, 0.65, 16, 4};
      PogTest pog;
      std::vector<imagetest::PogBlob> ref;
      std::array<int, 3> classRef{};
      reference::Pog(f, gp, ref, classRef);
      EXPECT_EQ(pog.Run(f, gp).classKept, classRef) << where;
      EXPECT_TRUE(SameBytes(pog.Kept(), ref)) << where << ", POG";
    }
}

// The particle searches where their shortcuts matter most, at full size: POD with large
// windows on both sides of 2903 (the first whose window sums pass 31 bits on 4208 x 3120,
// where the box mean takes 64-bit sums and another mean rule) up to one wider than the row,
// and both windows past it; luma noise of sigma 3 and 6; thresholds the noise passes at
// most pixels, so that one blob spans the plane and its level is a sum of millions of
// floats in trace order; POG at zoom 1 and 2.
namespace {

YuvImage NoisyFullSizeChart(double readNoise, int order) {
  sim::scene::Scene scene = sim::scene::PlantedWhiteChart(sim::scene::kPlantAll);
  scene.noise.readNoise = readNoise;  // 4.94: a luma sigma of about 3; 10.35: about 6
  scene.noise.seed = 11;
  return defect_fixture::SensorFrame(scene, false, order);
}

struct PodCase {
  int small, large;
  double threshold, levelThreshold;
  int area, strict;
};

void ExpectPodAgrees(const YuvFrame& f, const PodCase& c, const std::string& noise) {
  imagetest::PodParams pp;
  pp.POD_iSizeA = c.small;
  pp.POD_iSizeB = c.large;
  pp.POD_Thres = c.threshold;
  pp.POD_ThresFilter = c.levelThreshold;
  pp.POD_iNum = c.area;
  pp.POD_bWeight_IC = c.strict;
  const std::string where = noise + ", POD windows " + std::to_string(c.small) + " and " + std::to_string(c.large) +
                            ", threshold " + std::to_string(c.threshold);
  std::vector<PodBlob> ref;
  const int kept = reference::Pod(f, pp, ref);
  ASSERT_GT(kept, 0) << where;
  PodTest pod;
  EXPECT_EQ(pod.Run(f, pp).total, kept) << where;
  EXPECT_TRUE(SameBytes(pod.Kept(), ref)) << where;
}

void ExpectPogAgrees(const YuvFrame& f, const imagetest::PogClassParams& c, const std::string& noise) {
  imagetest::PogParams gp;
  gp.SIR_POG = c;
  gp.MIR_POG.POG_bTestEn = gp.BIR_POG.POG_bTestEn = 0;
  const std::string where = noise + ", POG windows " + std::to_string(c.POG_iSizeA) + " and " +
                            std::to_string(c.POG_iSizeB) + ", zoom " + std::to_string(c.POG_iZoomRate);
  std::vector<imagetest::PogBlob> ref;
  std::array<int, 3> classRef{};
  ASSERT_TRUE(reference::Pog(f, gp, ref, classRef)) << where;
  ASSERT_GT(classRef[0], 0) << where;
  PogTest pog;
  EXPECT_EQ(pog.Run(f, gp).classKept, classRef) << where;
  EXPECT_TRUE(SameBytes(pog.Kept(), ref)) << where;
}

}  // namespace

TEST(FastForms, FullSizePodWindowsOnBothSidesOfThe32BitSums) {
  const YuvImage white = NoisyFullSizeChart(4.94, 0);
  for (const PodCase& c : {PodCase{1, 31, 10, 15, 23, 1}, PodCase{1, 2901, 10, 15, 23, 1},
                           PodCase{1, 2903, 10, 15, 23, 1}, PodCase{1, 9000, 10, 15, 23, 1},
                           PodCase{3001, 9000, 0.0, 0.0, 1, 0}})
    ExpectPodAgrees(white.Frame(), c, "sigma 3");
}

TEST(FastForms, FullSizeParticlesWhereNoisePassesTheThreshold) {
  const YuvImage white3 = NoisyFullSizeChart(4.94, 0), white6 = NoisyFullSizeChart(10.35, 3);
  ExpectPodAgrees(white6.Frame(), PodCase{1, 31, 10, 15, 23, 1}, "sigma 6");
  // One blob spanning the plane, kept on its area.
  ExpectPodAgrees(white3.Frame(), PodCase{1, 31, 0.5, 0.0, 100000, 0}, "sigma 3");
  ExpectPogAgrees(white3.Frame(), imagetest::PogClassParams{1, 1, 31, 0.5, 0.65, 800, 1}, "sigma 3");
  ExpectPogAgrees(white6.Frame(), imagetest::PogClassParams{1, 4, 4200, 0.5, 0.65, 4, 2}, "sigma 6");
}

// The ring-contrast map itself against the plain box means and contrast rule, in both its
// vector forms (eight lanes where the processor has them, and four): the passing set, the
// count and every passing value bit for bit. Full size (32-bit sums, sums past 31 bits
// held in 32 bits unsigned, both windows past 31 bits), a plane whose sums pass 32 bits,
// and a small plane whose width is no multiple of four (every row tail).
namespace {

struct MapCase {
  int small, large;
  bool absolute;
  double threshold;
};

void ExpectMapAgrees(const std::vector<uint8_t>& plane, int width, int height, const MapCase& c,
                     const std::string& what) {
  std::vector<float> mo, mt, rows, plain;
  zqblob::BoxMeanFilter(plane.data(), width, height, c.small, mo, rows);
  zqblob::BoxMeanFilter(plane.data(), width, height, c.large, mt, rows);
  zqblob::RingContrastMap(mo, mt, c.small, c.large, c.absolute, c.threshold, plain);
  const int64_t passing = std::count_if(plain.begin(), plain.end(), [](float v) { return v != 0.0f; });
  for (const bool eight : {true, false}) {
    const std::string where = what + ", windows " + std::to_string(c.small) + " and " + std::to_string(c.large) +
                              (c.absolute ? ", absolute" : "") + ", threshold " + std::to_string(c.threshold) +
                              (eight ? ", eight lanes" : ", four lanes");
    RingContrastMap map;
    map.AllowEightLanes(eight);
    ASSERT_TRUE(map.Make(plane.data(), width, height, c.small, c.large, c.absolute, c.threshold)) << where;
    EXPECT_EQ(map.Count(), passing) << where;
    int64_t wrong = 0, firstWrong = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const bool marked = map.Bits().Test(x, y);
        const bool same = marked ? std::memcmp(&map.Map()[i], &plain[i], sizeof(float)) == 0 : plain[i] == 0.0f;
        if (!same && wrong++ == 0) firstWrong = static_cast<int64_t>(i);
      }
    EXPECT_EQ(wrong, 0) << where << ", first at (" << firstWrong % width << "," << firstWrong / width << ")";
  }
}

std::vector<uint8_t> LumaOf(const YuvImage& img) {
  std::vector<uint8_t> plane(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) plane[static_cast<size_t>(y) * img.width + x] = img.Luma(x, y);
  return plane;
}

}  // namespace

TEST(FastForms, RingContrastMapInEachVectorForm) {
  const YuvImage white = NoisyFullSizeChart(4.94, 0);
  const std::vector<uint8_t> full = LumaOf(white);
  for (const MapCase& c : {MapCase{1, 31, false, 10}, MapCase{1, 31, true, 0.5}, MapCase{2, 30, true, 3},
                           MapCase{1, 2903, false, 10}, MapCase{1, 4209, true, 2}, MapCase{5, 9000, false, 0},
                           MapCase{3001, 9000, true, 1}})
    ExpectMapAgrees(full, white.width, white.height, c, "sigma 3, 4208x3120");

  // 255 x 4400 x 3904 passes 32 bits: such windows keep 64-bit sums.
  std::mt19937 rng(7);
  const int bigW = 4400, bigH = 3904;
  std::vector<uint8_t> big(static_cast<size_t>(bigW) * bigH);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(200 + rng() % 9 - (i % 97 == 0 ? 60 : 0));
  for (const MapCase& c : {MapCase{1, 9000, true, 1}, MapCase{4401, 9000, false, 0.5}})
    ExpectMapAgrees(big, bigW, bigH, c, "4400x3904");

  const YuvImage small = NoisyFixture(54, 41, 0, 5);
  const std::vector<uint8_t> plane = LumaOf(small);
  for (const MapCase& c : {MapCase{1, 7, true, 5}, MapCase{3, 15, false, 0}, MapCase{1, 60, true, 2},
                           MapCase{9, 200, true, 1}, MapCase{0, 2, false, -1}})
    ExpectMapAgrees(plane, small.width, small.height, c, "54x41 fixture");
}

// Blemish and dead/wound tests: spot statistics, the grid search's rules and the simulated
// white and black charts with planted blemishes and hot pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/dead_wound_test.h"
#include "defect_fixture.h"

using namespace imagetest;
using defect_fixture::Flat;
using defect_fixture::YuvImage;

namespace {

// A 2 x 2 dark spot with its top-left (first darkest) pixel at (x, y).
void Spot(YuvImage& img, int x, int y, uint8_t v = 100) { img.FillLuma(x, y, x + 2, y + 2, v); }

// Linear search over the first count entries for an exact coordinate match; the tests use it to
// check that a spot is recorded at its darkest (top-left) pixel.
bool Recorded(const SpotList& list, int x, int y) {
  for (int k = 0; k < list.count; ++k)
    if (list.spots[k].x == x && list.spots[k].y == y) return true;
  return false;
}

}  // namespace

// Over 300 seeded rounds, values are drawn in a narrow band around a base with up to nine random
// outliers, and SortedStats is checked against std::sort. med is s[128], the upper of the two
// middle values. dark counts every value at or below a third of the way from the median down to
// the minimum, e.g. min 30, med 60 gives (60+60)/3 = 40. bright counts only upper-half values at
// or above (med + 2 max) / 3, e.g. med 60, max 90 gives 80.
TEST(SpotStatistics, SortedStatsMatchesASortAndByteStatsItsDefinition) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    uint8_t v[256];
    const int base = static_cast<int>(rng() % 200) + 30;
    const int spread = static_cast<int>(rng() % 60);
    for (uint8_t& x : v) x = static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % (spread + 1)) - spread / 2, 0, 255));
    for (int i = 0; i < static_cast<int>(rng() % 10); ++i) v[rng() % 256] = static_cast<uint8_t>(rng() % 256);
    uint8_t s[256];
    std::copy(v, v + 256, s);
    std::sort(s, s + 256);
    const SortedStatsResult r = SortedStats(v);
    ASSERT_EQ(r.min, s[0]);
    ASSERT_EQ(r.max, s[255]);
    ASSERT_EQ(r.med, s[128]);
    int dark = 0;
    while (dark < 256 && s[dark] <= (s[128] + 2 * s[0]) / 3) ++dark;
    int bright = 0;
    for (int i = 128; i < 256; ++i) bright += s[i] >= (s[128] + 2 * s[255]) / 3;
    ASSERT_EQ(r.dark, static_cast<uint8_t>(dark));
    ASSERT_EQ(r.bright, static_cast<uint8_t>(bright));

    // ByteStats mid is the integer mean of the values within the middle third of min..max, e.g.
    // min 30, max 120 averages the values from 60 to 90; the expectation falls back to the maximum
    // when no value qualifies.
    const ByteStatsResult b = ByteStats(v);
    int sum = 0, n = 0;
    for (uint8_t x : v)
      if ((s[255] + 2 * s[0]) / 3 <= x && x <= (s[0] + 2 * s[255]) / 3) sum += x, ++n;
    ASSERT_EQ(b.mid, n ? sum / n : s[255]);
  }
}

// With gap 15 the second spot starts at x = 115 and must merge into the first; at 16 both are
// kept. In either case the entry at (100, 100) survives.
TEST(FindBlemishes, SpotsCloserThan16PixelsCountOnce) {
  for (int gap : {15, 16}) {
    YuvImage img = Flat(640, 480, 200);
    Spot(img, 100, 100);
    Spot(img, 100 + gap, 100);
    SpotList list;
    FindBlemishes(img.Frame(), BlemishParams{}, list);
    EXPECT_EQ(list.count, gap == 15 ? 1 : 2) << gap;
    EXPECT_TRUE(Recorded(list, 100, 100));
  }
}

// D is the spot's depth as a truncated percentage of the background: 100 below 200 is 50%, 50
// below is 25%, and 49 below is 24.5%, truncated to 24. That falls under region B's limit of 25,
// so only three of the four spots are reported. S=04 is the 2 x 2 spot's pixel count. Here the
// lines come out in row order.
TEST(FindBlemishes, RecordsTheDarkestPixelAndItsRegion) {
  YuvImage img = Flat(640, 480, 200);
  Spot(img, 14, 6);     // seen from the grid point (10, 10)
  Spot(img, 400, 240);  // on region A's right edge (240 .. 400 x 180 .. 300)
  Spot(img, 100, 300, 151);  // region B, depth 24: below 25
  Spot(img, 500, 300, 150);  // region B, depth 25
  const BlemishResult r = TestBlemish(img.Frame(), BlemishParams{});
  EXPECT_EQ(r.verdict, kNg);
  ASSERT_EQ(r.spots.count, 3);
  EXPECT_STREQ(r.lines.Find(0), "B(0014,0006),D=50%,S=04");
  EXPECT_STREQ(r.lines.Find(1), "A(0400,0240),D=50%,S=04");
  EXPECT_STREQ(r.lines.Find(2), "B(0500,0300),D=25%,S=04");
  // Region A's right edge at x = 400 is inclusive, while the spot at 401 in the second image falls
  // into region B.
  EXPECT_EQ(r.spots.spots[1].inA, 1);

  YuvImage outside = Flat(640, 480, 200);
  Spot(outside, 401, 240);
  const BlemishResult b = TestBlemish(outside.Frame(), BlemishParams{});
  ASSERT_EQ(b.spots.count, 1);
  EXPECT_EQ(b.spots.spots[0].inA, 0);
}

TEST(TestBlemish, TwelveSpotsFillTheFirstTenLinesAndAllTwelveCollectLines) {
  YuvImage img = Flat(640, 480, 200);
  for (int k = 0; k < 12; ++k) Spot(img, 40 + 48 * k, 40 + 20 * (k % 3));
  const BlemishResult r = TestBlemish(img.Frame(), BlemishParams{});
  ASSERT_EQ(r.spots.count, 12);
  for (int k = 0; k < 12; ++k) {
    ASSERT_NE(r.lines.Find(20 + k), nullptr) << k;
    if (k < 10) {
      ASSERT_NE(r.lines.Find(k), nullptr);
      EXPECT_STREQ(r.lines.Find(k), r.lines.Find(20 + k));
    }
  }
  EXPECT_EQ(r.lines.Find(10), nullptr);
  EXPECT_EQ(r.lines.Find(11), nullptr);
}

// A flat bright frame passes. A frame at 40 passes even with a deep spot because it is judged too
// dark. A 20-pixel-wide frame is refused with NG and an error text.
TEST(TestBlemish, FlatDarkAndTooSmallFrames) {
  EXPECT_EQ(TestBlemish(Flat(640, 480, 200).Frame(), BlemishParams{}).verdict, kPass);
  YuvImage dark = Flat(640, 480, 40);  // middle values below 50: too dark to judge
  Spot(dark, 100, 100, 5);
  EXPECT_EQ(TestBlemish(dark.Frame(), BlemishParams{}).verdict, kPass);
  const BlemishResult small = TestBlemish(Flat(20, 480, 200).Frame(), BlemishParams{});
  EXPECT_EQ(small.verdict, kNg);
  EXPECT_NE(small.error, nullptr);
}

TEST(TestDeadWound, ThresholdsCountsAndTheEarlyStop) {
  // Black frame at 20; region A of 640 x 480 is 240 .. 400 x 180 .. 300.
  YuvImage img = Flat(640, 480, 20);
  // Thresholds are inclusive and measured as the excess over the frame mean, so the recorded depth
  // of the pixel at 140 is 120.
  img.SetLuma(300, 200, 100);  // exactly DeadA_Std (80) above: dead
  img.SetLuma(310, 200, 99);   // 79: wound (>= 50)
  img.SetLuma(320, 200, 69);   // 49: nothing
  img.SetLuma(100, 100, 140);  // region B, 120: dead
  img.SetLuma(110, 100, 139);  // region B, 119: wound
  DeadWoundResult r = TestDeadWound(img.Frame(), DeadParams{}, BlemishParams{});
  EXPECT_EQ(r.meanLuma, 20);
  EXPECT_EQ(r.deadA, 1);
  EXPECT_EQ(r.woundA, 1);
  EXPECT_EQ(r.deadB, 1);
  EXPECT_EQ(r.woundB, 1);
  // One dead and one wound pixel per region stay within the default counts, so the frame passes.
  EXPECT_EQ(r.verdict, kPass);
  ASSERT_EQ(r.spots.count, 4);
  EXPECT_EQ(r.spots.spots[0].x, 100);  // scan order: row 100 first
  EXPECT_EQ(r.spots.spots[0].depth, 120);
  EXPECT_STREQ(r.lines.Find(0), "Block A Dead:1");
  EXPECT_STREQ(r.lines.Find(23), "Block B Wound:1");

  // The low byte of a threshold: 336 acts as 80.
  DeadParams high;
  // 336 is 256 + 80, so only its low byte, 80, is compared.
  high.DeadA_Std = 336;
  EXPECT_EQ(TestDeadWound(img.Frame(), high, BlemishParams{}).deadA, 1);

  // Eight dead pixels in region A with DeadA_Count 3: the scan stops at the sixth.
  YuvImage many = Flat(640, 480, 20);
  // Eight pixels from x 250 to 320 and y 190 to 197, all inside region A and 180 above the mean,
  // are each dead.
  for (int k = 0; k < 8; ++k) many.SetLuma(250 + 10 * k, 190 + k, 200);
  many.SetLuma(600, 450, 200);  // after the stop: never reached
  r = TestDeadWound(many.Frame(), DeadParams{}, BlemishParams{});
  EXPECT_TRUE(r.stoppedEarly);
  EXPECT_EQ(r.deadA, 6);
  EXPECT_EQ(r.deadB, 0);
  EXPECT_EQ(r.spots.count, 6);
  // Six dead pixels in region A exceed DeadA_Count, so the verdict is NG even though the scan
  // stopped early.
  EXPECT_EQ(r.verdict, kNg);
  EXPECT_STREQ(r.lines.Find(0), "Block A Dead:6");
}

TEST(TestDeadWound, DarkFramePassesAndTinyFrameIsRefused) {
  // Only pixels brighter than the mean can count, so a darker block leaves every count at zero.
  YuvImage img = Flat(640, 480, 60);
  img.FillLuma(100, 100, 200, 200, 10);  // below the mean only
  EXPECT_EQ(TestDeadWound(img.Frame(), DeadParams{}, BlemishParams{}).verdict, kPass);
  // A 40-pixel-wide frame is refused with NG and an error text.
  const DeadWoundResult r = TestDeadWound(Flat(40, 480, 20).Frame(), DeadParams{}, BlemishParams{});
  EXPECT_EQ(r.verdict, kNg);
  EXPECT_NE(r.error, nullptr);
}

// The black chart is rendered at two sizes with colour order 2. Its 13 planted hot pixels must
// each be recorded at their exact coordinates and split 2 + 3 + 3 + 5 over the four counts.
TEST(SimulatedBlackChart, EveryPlantedHotPixelIsFoundAtItsPlace) {
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
    sim::scene::GroundTruth truth;
    const YuvImage img = defect_fixture::Render(sim::scene::PlantedBlackChart(), w, h, 2, &truth);
    const DeadWoundResult r = TestDeadWound(img.Frame(), DeadParams{}, BlemishParams{});
    ASSERT_EQ(truth.hotPixels.size(), 13u);
    EXPECT_EQ(r.spots.count, 13) << w;
    for (const auto& hp : truth.hotPixels) EXPECT_TRUE(Recorded(r.spots, hp.x, hp.y)) << hp.x << "," << hp.y;
    EXPECT_EQ(r.deadA, 2);
    EXPECT_EQ(r.woundA, 3);
    EXPECT_EQ(r.deadB, 3);
    EXPECT_EQ(r.woundB, 5);
    EXPECT_EQ(r.verdict, kPass) << "planted within the default limits";
  }
  // The binned frame the simulated sensor streams.
  {
    sim::scene::GroundTruth truth;
    const YuvImage img = defect_fixture::SensorFrame(sim::scene::PlantedBlackChart(), true, 3, &truth);
    // An empty buffer means the sensor returned fewer bytes than a full frame.
    ASSERT_FALSE(img.bytes.empty());
    const DeadWoundResult r = TestDeadWound(img.Frame(), DeadParams{}, BlemishParams{});
    EXPECT_EQ(r.spots.count, 13);
    for (const auto& hp : truth.hotPixels) EXPECT_TRUE(Recorded(r.spots, hp.x, hp.y)) << hp.x << "," << hp.y;
    EXPECT_EQ(r.verdict, kPass);
  }
  // One more dead pixel in the centre reaches DeadA_Count 3.
  sim::scene::Scene scene = sim::scene::PlantedBlackChart();
  // The added pixel lands in region A and takes deadA from 2 to 3, which is enough for NG. The
  // chart built with false then passes.
  scene.black.hotPixels.push_back(sim::scene::HotPixel{0.52, 0.47, 120});
  const YuvImage img = defect_fixture::Render(scene, 640, 480);
  const DeadWoundResult r = TestDeadWound(img.Frame(), DeadParams{}, BlemishParams{});
  EXPECT_EQ(r.deadA, 3);
  EXPECT_EQ(r.verdict, kNg);
  EXPECT_EQ(TestDeadWound(defect_fixture::Render(sim::scene::PlantedBlackChart(false), 640, 480).Frame(),
                          DeadParams{}, BlemishParams{})
                .verdict,
            kPass);
}

TEST(SimulatedWhiteChart, EveryPlantedBlemishIsFoundAtItsPlace) {
  using namespace sim::scene;
  // Orders 0 and 3 place Cb and Cr at different byte positions, so luma extraction is exercised
  // for both layouts.
  for (int order : {0, 3}) {
    GroundTruth truth;
    const YuvImage img = defect_fixture::Render(PlantedWhiteChart(kPlantBlemishes), 640, 480, order, &truth);
    const BlemishResult r = TestBlemish(img.Frame(), BlemishParams{});
    EXPECT_EQ(r.verdict, kNg);
    ASSERT_EQ(r.spots.count, static_cast<int>(truth.blemishes.size()));
    for (const SpotTruth& s : truth.blemishes) {
      bool found = false;
      for (int k = 0; k < r.spots.count; ++k) {
        const SpotRecord& rec = r.spots.spots[k];
        // A spot is recorded at its darkest pixel, so it matches a planted centre when it lies
        // within 1.5 pixels of it.
        if (std::abs(rec.x - s.cx) <= 1.5 && std::abs(rec.y - s.cy) <= 1.5) {
          found = true;
          // The region the spot lies in decides which limits it met.
          EXPECT_EQ(rec.inA, InRegionA(rec.x, rec.y, 640, 480, 25, 25));
          // Region A accepts spots from depth 15, region B only from 25.
          EXPECT_GE(rec.depth, rec.inA ? 15 : 25);
        }
      }
      EXPECT_TRUE(found) << s.cx << "," << s.cy;
    }
  }
  // The unplanted chart passes; particle discs are dark spots too and are found.
  EXPECT_EQ(TestBlemish(defect_fixture::Render(PlantedWhiteChart(0), 640, 480).Frame(), BlemishParams{}).verdict,
            kPass);
  EXPECT_EQ(TestBlemish(defect_fixture::Render(PlantedWhiteChart(kPlantPogStains), 640, 480).Frame(),
                        BlemishParams{})
                .verdict,
            kPass)
      << "3 % stains are too faint for the blemish search";
}

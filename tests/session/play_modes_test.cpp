// Play modes and ROI arithmetic: the conversion tables, the full-size RAW10 centre window,
// the fall-backs to the full frame, the grid kept inside the sensor and the grab sizes.
#include "app/session/play_modes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

SensorConfig Sensor(int w, int h, int type) {
  SensorConfig c;
  c.width = w;
  c.height = h;
  c.type = type;
  return c;
}

TEST(PlayModesTest, ConversionTables) {
  struct Case {
    uint8_t type;
    uint16_t in;
    uint16_t pixels, bytes, aligned;  // PixelsFromLineBytes(in), LineBytes(in), Aligned(in)
  } cases[] = {
      {0, 1304, 1043, 1630, 1620}, {6, 4208, 3366, 5260, 5260}, {1, 1303, 1303, 1302, 1300},
      {2, 1303, 651, 2604, 2604},  {3, 1303, 651, 2606, 2606},  {7, 1303, 868, 1950, 1944},
      {9, 1303, 521, 3240, 3240},  {10, 1303, 434, 3900, 3888}, {11, 1303, 744, 2280, 2280},
      {32, 1303, 434, 3909, 2604}, {48, 1303, 434, 3909, 3909}, {99, 1303, 1303, 2604, 2604},
      // Products beyond 16 bits are worked out in int before the division.
      {0, 60000, 48000, 75000 & 0xFFFF, (75000 / 20 * 20) & 0xFFFF}, {11, 40000, 22857, 70000 & 0xFFFF, 70000 & 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelsFromLineBytes(c.in, c.type), c.pixels) << int(c.type) << " " << c.in;
    EXPECT_EQ(LineBytesFromPixels(c.in, c.type), c.bytes) << int(c.type) << " " << c.in;
    EXPECT_EQ(AlignedLineBytesFromPixels(c.in, c.type), c.aligned) << int(c.type) << " " << c.in;
  }
}

TEST(PlayModesTest, CentreWindowOfFullSizeRaw10) {
  const RoiPlan r = PlanRoi(0, Sensor(4208, 3120, 0), GridLayout{}, 0, 0);
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.x, 1620);  // 1304 pixels
  EXPECT_EQ(r.y, 960);
  EXPECT_EQ(r.w, 2000);
  EXPECT_EQ(r.h, 1200);
  EXPECT_EQ(r.frameWidth, 1600);
  EXPECT_EQ(r.frameHeight, 1200);
}

TEST(PlayModesTest, SmallSensorsAndUnknownModesStreamFull) {
  for (auto [w, h, mode] : {std::tuple{1280, 960, 0}, {1600, 1199, 5}, {1596, 1200, 6}, {4208, 3120, 3}, {4208, 3120, 9}}) {
    const RoiPlan r = PlanRoi(static_cast<uint8_t>(mode), Sensor(w, h, 0), GridLayout{}, 0, 0);
    EXPECT_EQ(r.mode, 7) << w << "x" << h << " mode " << mode;
    EXPECT_EQ(r.frameWidth, w);
  }
  // Mode 7 keeps an odd height and takes its origin from RoiConfig.ini's keys.
  const RoiPlan odd = PlanRoi(7, Sensor(1600, 1201, 1), GridLayout{}, 9, 3);
  EXPECT_EQ(odd.h, 1201);
  EXPECT_EQ(odd.x, 8);
  EXPECT_EQ(odd.y, 2);
}

TEST(PlayModesTest, NineGridsStayInsideTheSensor) {
  GridLayout g;  // 400 × 300 blocks, gaps 100 × 75
  RoiPlan r = PlanRoi(5, Sensor(4208, 3120, 0), ClampGrid(g, 4208, 3120), 0, 0);
  EXPECT_EQ(r.nx, 3);
  EXPECT_EQ(r.ny, 3);
  EXPECT_EQ(r.x, AlignedLineBytesFromPixels(2104 - 600 - 100, 0));
  EXPECT_EQ(r.y, 1560 - 450 - 75 - 1);  // made even
  EXPECT_EQ(r.w, 500);
  EXPECT_EQ(r.frameWidth, 1200);
  EXPECT_EQ(r.frameHeight, 900);

  // A grid wider and higher than the sensor shrinks: the gaps first, then the blocks.
  g.hw = 700;
  g.hb = 200;
  g.vw = 2000;
  g.vb = -5;
  const GridLayout c = ClampGrid(g, 1920, 1200);
  EXPECT_EQ(c.hw, 600 + 40);
  EXPECT_EQ(c.hb, 0);
  EXPECT_LE(3 * c.hw + 2 * c.hb, 1920);
  EXPECT_EQ(c.vw, 400);
  EXPECT_EQ(c.vb, 0);
  r = PlanRoi(5, Sensor(1920, 1200, 0), c, 0, 0);
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.frameWidth, 1920);
  EXPECT_LE(r.frameHeight, 1200);

  // Origins from a hand-edited file are held inside the sensor, so that no position on
  // the composite frame is computed from one near the int limits.
  GridLayout far;
  far.x0 = INT_MAX - 3;
  far.y0 = INT_MIN;
  far.hw = INT_MAX;
  far.hb = INT_MAX;
  const GridLayout f = ClampGrid(far, 4208, 3120);
  EXPECT_EQ(f.hw, 4208 / 3);
  EXPECT_EQ(f.hb, 0);
  EXPECT_EQ(f.x0, 4208 - 3 * (4208 / 3));
  EXPECT_EQ(f.y0, 0);
  GridLayout inside;
  inside.x0 = 50;
  inside.y0 = 60;
  EXPECT_EQ(ClampGrid(inside, 4208, 3120).x0, 50) << "an origin that fits stays";
  EXPECT_EQ(ClampGrid(inside, 4208, 3120).y0, 60);
}

TEST(PlayModesTest, PlayModeFromSetting) {
  SensorConfig quick = Sensor(4208, 3120, 0);
  quick.Quick_w = 2104;
  quick.Quick_h = 1560;
  const uint32_t words[] = {0x0100, 1};
  AssignSensorConfigList(&quick, kQuick_ParaList, words, 2);
  const SensorConfig plain = Sensor(4208, 3120, 0);
  struct Case {
    int value;
    const SensorConfig* cfg;
    uint8_t mode;
  } cases[] = {{0, &plain, 0}, {1, &plain, 0}, {4, &plain, 0}, {5, &plain, 5}, {6, &plain, 0},
               {6, &quick, 6}, {7, &plain, 7}, {8, &plain, 7}, {255, &plain, 7}, {0x105, &plain, 5}};
  for (const Case& c : cases) EXPECT_EQ(PlayModeFromSetting(c.value, c.cfg), c.mode) << c.value;

  const RoiPlan r = PlanRoi(6, quick, GridLayout{}, 0, 0);
  EXPECT_EQ(r.frameWidth, 2104);
  EXPECT_EQ(r.frameHeight, 1560);
}

TEST(PlayModesTest, VideoGrabSizes) {
  EXPECT_EQ(VideoGrabSize(0, 4208, 3120, 1), 4208u * 3120 * 5 / 4 + 4208u * 5);
  EXPECT_EQ(VideoGrabSize(1, 1600, 1200, 1), 1204u * 1600);
  EXPECT_EQ(VideoGrabSize(3, 1600, 1200, 1), 1204u * 1600 * 2);
  EXPECT_EQ(VideoGrabSize(7, 4208, 3120, 1), 4208u * 3120 * 3 / 2 + 4208u * 6);
  EXPECT_EQ(VideoGrabSize(2, 1600, 1200, 12345), 12345u);
}

}  // namespace

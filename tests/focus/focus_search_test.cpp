// The focus search and the focus check stepped on a fake clock, over an SDK seam without
// a driver IC: positions go to the sensor's focus register (AF_FarParaList's last
// register), where the test reads them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/config/sensor_config.h"
#include "app/config/settings_file.h"
#include "app/focus/focus_search.h"
#include "tests/common/test_files.h"

namespace {

constexpr uint16_t kFocusReg = 0x3603;

class FocusSdk : public ZqSdk {
 public:
  int WriteSensorI2c(uint8_t, uint16_t, uint8_t, const uint8_t*, uint16_t, int) override { return 0; }
  int ReadSensorI2c(uint8_t, uint16_t, uint8_t, uint8_t*, uint16_t, int, int) override { return 0; }
  int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t, int) override {
    std::lock_guard<std::mutex> lock(m);
    if (slave == 0x6C && reg == kFocusReg) writes.push_back(value);
    return 1;
  }
  int SetRaw2RgbAlgorithm(uint8_t a, int) override {
    std::lock_guard<std::mutex> lock(m);
    algorithms.push_back(a);
    return 1;
  }
  int InitSensor2(uint16_t, const uint32_t*, int count, uint8_t, int) override {
    lists.push_back(count);
    return initResult;
  }
  std::vector<int> Writes() {
    std::lock_guard<std::mutex> lock(m);
    return writes;
  }
  std::mutex m;
  std::vector<int> writes, algorithms, lists;
  int initResult = 1;
};

class FocusSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProfilePathRaw(m_Dir / "vgset.ini");
    sensor.SlaveID = 0x6C;
    sensor.mode = 3;
    const uint32_t farList[] = {0x3602, 0x00, kFocusReg, 0x00};
    const uint32_t nearList[] = {0x3602, 0x03, kFocusReg, 0xFF};
    AssignSensorConfigList(&sensor, kAF_FarParaList, farList, 4);
    AssignSensorConfigList(&sensor, kAF_NearParaList, nearList, 4);
  }
  void TearDown() override { ResetProfilePath(); }

  void Play(int far = 0, int near = 1023, int step = 10) {
    FocusRunSetup setup;
    setup.deviceId = 3;
    setup.sensor = &sensor;
    setup.afFar = static_cast<uint16_t>(far);
    setup.afNear = static_cast<uint16_t>(near);
    setup.checkStep = step;
    EXPECT_TRUE(search.FocusPlayStart(setup));  // the sensor's focus lists
  }
  // Starts a search and lets its 300 ms settle pass.
  void StartSearch(int w = 640, int h = 480, const int* cursor = nullptr) {
    ASSERT_EQ(search.OnBnClickedAf(w, h, cursor), FocusSearch::AfStart::kSearchStarted);
    now += FocusSearch::kStartDelayMs;
  }
  // One frame 40 ms after the last with value v.
  int Frame(int v) {
    now += 40;
    return search.AutoFocusStep(v);
  }
  // A sample of value v: frames until the search takes it (at most two when the value
  // jumped). Returns the position the sample was taken at.
  int Sample(int v) {
    const int before = search.SampleCount();
    const int at = search.Actuator().Position();
    Frame(v);
    if (search.SampleCount() == before && search.FocusSearchRunning()) Frame(v);
    return at;
  }

  testfiles::TempDir m_Dir;
  FocusSdk sdk;
  uint32_t now = 100000;
  FocusSearch search{sdk, [this] { return now; }};
  SensorConfig sensor;
};

TEST_F(FocusSearchTest, WindowFollowsTheLastResult) {
  struct Case {
    int last;  // [AF] AF Last Position; -1: not in the file
    int upper, lower, stepCap;
  } cases[] = {
      {-1, 1023, 0, 34},    // default: the near value, the whole range, d = 1024 / 30
      {1023, 1023, 0, 34},  // no result last time
      {600, 800, 400, 20},  // d = max(20, 401 / 30)
      {1000, 1023, 623, 20},
      {100, 300, 0, 20},  // a small upper bound gives the far value as lower bound
  };
  for (const Case& c : cases) {
    if (c.last >= 0) WriteProfileInt("AF", "AF Last Position", c.last);
    Play();
    StartSearch();
    EXPECT_EQ(search.Upper(), c.upper) << c.last;
    EXPECT_EQ(search.Lower(), c.lower) << c.last;
    EXPECT_EQ(search.Actuator().Position(), c.upper) << c.last;
    EXPECT_EQ(sdk.Writes().back(), c.upper) << "the motor starts at the window's top";
    Sample(50);
    EXPECT_EQ(search.StepCap(), c.stepCap) << c.last;
    search.StopFocus();
  }
}

TEST_F(FocusSearchTest, FirstSamplesNeedStableFramesAndSpacing) {
  Play();
  StartSearch();
  // The search waits 300 ms before its first frame.
  now -= 1;
  EXPECT_EQ(search.AutoFocusStep(41), 0);
  EXPECT_EQ(search.SampleCount(), 0);
  now += 1;
  EXPECT_EQ(search.AutoFocusStep(40), 0);  // compared with 0: dropped
  EXPECT_EQ(search.SampleCount(), 0);
  const std::string start = GetProfileString("AF", "AF Start Time", "");
  EXPECT_EQ(start, std::to_string(now));
  EXPECT_EQ(Frame(41), 0);  // sample 1, no move
  EXPECT_EQ(search.SampleCount(), 1);
  EXPECT_EQ(search.SamplePosition(0), 1023);
  // Written once per search, not on every frame that waits.
  EXPECT_EQ(GetProfileString("AF", "AF Start Time", ""), start);
  // A frame 10 ms later folds into the reference: (41 + 60) >> 1 = 50.
  now += 10;
  EXPECT_EQ(search.AutoFocusStep(60), 0);
  EXPECT_EQ(search.SampleCount(), 1);
  EXPECT_EQ(Frame(50), 1);  // within 3 of 50: sample 2, taken where sample 1 was
  EXPECT_EQ(search.SampleCount(), 2);
  EXPECT_EQ(search.SamplePosition(1), 1023);
  // 50 is 8 or more above the maximum 41: the step is capped at 15 (d would be 34).
  EXPECT_EQ(search.Actuator().Position(), 1023 - 15);
  // The status line's readout.
  const FocusReadout r = search.FocusState();
  EXPECT_TRUE(r.searching);
  EXPECT_EQ(r.samples, 2);
  EXPECT_EQ(r.position, 1008);
  EXPECT_EQ(r.value, 50);
  EXPECT_EQ(r.maxValue, 50);
}

TEST_F(FocusSearchTest, StepFollowsTheValueAboveTheFloor) {
  Play();
  StartSearch();
  // floor 100 (sample 0), minimum 60, then 70 lowers the floor to 70.
  Sample(100);
  Sample(60);
  Sample(70);
  int p = search.Actuator().Position();
  EXPECT_EQ(Sample(97), p);  // 97 ≥ 70 + 25: step 15, and every later step at most 15
  EXPECT_EQ(search.Actuator().Position(), p - 15);
  EXPECT_EQ(search.StepCap(), 15);
  p = search.Actuator().Position();
  Sample(72);  // 72 < 70 + 5: d = 34, capped to 15
  EXPECT_EQ(search.Actuator().Position(), p - 15);

  // A value 30 above the floor steps by 10; a jump of 8 above the maximum caps at 15.
  search.StopFocus();
  StartSearch();
  Sample(50);
  Sample(50);
  EXPECT_EQ(search.StepCap(), 34);
  p = search.Actuator().Position();
  Sample(80);
  EXPECT_EQ(search.Actuator().Position(), p - 10);
  EXPECT_EQ(search.StepCap(), 15);
  p = search.Actuator().Position();
  Sample(78);  // 78 ≥ 50 + 25: 15
  EXPECT_EQ(search.Actuator().Position(), p - 15);
}

TEST_F(FocusSearchTest, EvaluationPicksThePeakOrItsNeighbour) {
  struct Case {
    const char* name;
    std::vector<int> values;  // the samples; the sweep ends on a fall of more than 6
    int best;                 // index whose position (or the rule's) is the result
    int result;               // 0: P; 1: the previous sample's; 2: the mean of both; 3: 1023
  } cases[] = {
      {"sharp peak", {20, 20, 40, 60, 80, 100, 80, 60}, 5, 0},
      {"flat peak", {20, 20, 40, 60, 97, 100, 80, 60}, 5, 1},
      {"shoulder", {20, 20, 40, 60, 92, 100, 80, 60}, 5, 2},
      {"highest first", {100, 100, 90, 80, 70, 60, 50, 40}, 0, 1},
  };
  for (const Case& c : cases) {
    WriteProfileInt("AF", "AF Last Position", 1023);
    Play();
    StartSearch();
    std::vector<int> at;
    for (int v : c.values) {
      ASSERT_TRUE(search.FocusSearchRunning()) << c.name;
      at.push_back(Sample(v));
    }
    EXPECT_FALSE(search.FocusSearchRunning()) << c.name;
    int expected = at[c.best];
    const int j = c.best == 0 ? 1 : c.best;
    if (c.result == 1) expected = at[j - 1];
    if (c.result == 2) expected = (at[j] + at[j - 1]) >> 1;
    EXPECT_EQ(search.Actuator().Position(), expected) << c.name;
    EXPECT_EQ(sdk.Writes().back(), expected) << c.name;
    EXPECT_EQ(GetProfileInt("AF", "AF Last Position", -1), expected) << c.name;
    EXPECT_EQ(GetProfileInt("AF", "AF  Stop time", -1), static_cast<int>(now)) << c.name;
    EXPECT_EQ(sdk.algorithms.back(), 0);  // [RAW] Algrithm (default 0) given back
  }
}

TEST_F(FocusSearchTest, SweepEndsAtTheFarEndWithoutWriting) {
  WriteProfileInt("AF", "AF Last Position", 100);  // window 0 .. 300, d = 20
  WriteProfileInt("RAW", "Algrithm", 2);
  Play();
  StartSearch();
  const int first = Sample(50);
  EXPECT_EQ(first, 300);
  int samples = 1;
  while (search.Sweeping()) {
    Sample(50);
    ++samples;
  }
  EXPECT_EQ(search.Actuator().Position(), 0);
  EXPECT_EQ(sdk.Writes().back(), 20) << "the far end is not written";
  EXPECT_EQ(samples, 16);  // 300, 300, 280, ..., 20
  // The next sample evaluates: a flat window has no result but its value exceeds 20.
  const size_t writes = sdk.Writes().size();
  Sample(50);
  EXPECT_FALSE(search.FocusSearchRunning());
  EXPECT_EQ(sdk.Writes().size(), writes);
  EXPECT_EQ(GetProfileInt("AF", "AF Last Position", -1), 300);
  EXPECT_EQ(sdk.algorithms.back(), 2);

  // A flat window of low values leaves 1023.
  StartSearch();
  while (search.FocusSearchRunning()) Sample(5);
  EXPECT_EQ(GetProfileInt("AF", "AF Last Position", -1), 1023);
}

TEST_F(FocusSearchTest, HundredthSampleGivesUp) {
  WriteProfileInt("AF", "AF Last Position", 1023);
  Play(0, 2047);  // a long range: a steadily rising value never reaches the far end
  StartSearch();
  for (int k = 0; k < 99; ++k) Sample(50 + k);
  ASSERT_TRUE(search.FocusSearchRunning());
  EXPECT_EQ(search.SampleCount(), 99);
  const int p = search.Actuator().Position();
  Sample(149);
  EXPECT_FALSE(search.FocusSearchRunning());
  EXPECT_EQ(search.SampleCount(), 0);
  EXPECT_EQ(search.Actuator().Position(), p) << "no move";
  EXPECT_EQ(GetProfileInt("AF", "AF Last Position", -1), 1023);
}

TEST_F(FocusSearchTest, ButtonsAndKeys) {
  Play();
  // The cursor at the image's left edge: the window centre stays 163 pixels inside.
  const int cursor[2] = {0, 479};
  StartSearch(640, 480, cursor);
  EXPECT_EQ(search.CenterX(), 163);
  EXPECT_EQ(search.CenterY(), 480 - 123);
  EXPECT_TRUE(search.FocusActive());
  // FAR and NEAR do nothing while the search runs; key C does not start the check.
  const size_t writes = sdk.Writes().size();
  search.OnBnClickedNear();
  search.StartFocusCheck(640, 480);
  EXPECT_EQ(sdk.Writes().size(), writes);
  EXPECT_FALSE(search.CheckRunning());
  // AF again while running does nothing; key S ends the search and restores the algorithm.
  EXPECT_EQ(search.OnBnClickedAf(640, 480, nullptr), FocusSearch::AfStart::kNothing);
  WriteProfileInt("RAW", "Algrithm", 3);
  search.StopFocus();
  EXPECT_FALSE(search.FocusActive());
  EXPECT_EQ(sdk.algorithms.back(), 3);
  // Without a driver IC, FAR and NEAR send the sensor's lists.
  search.OnBnClickedNear();
  search.OnBnClickedFar();
  EXPECT_EQ(sdk.lists, (std::vector<int>{4, 4}));
  EXPECT_EQ(search.Actuator().Position(), 0);
  // A sensor that focuses itself: AF sends its list, and a refusal is told.
  const uint32_t autoList[] = {0x3000, 0x01};
  AssignSensorConfigList(&sensor, kAF_AutoParaList, autoList, 2);
  Play();
  EXPECT_EQ(search.OnBnClickedAf(640, 480, nullptr), FocusSearch::AfStart::kListSent);
  sdk.initResult = -1;
  EXPECT_EQ(search.OnBnClickedAf(640, 480, nullptr), FocusSearch::AfStart::kListRefused);
  EXPECT_FALSE(search.FocusSearchRunning());
}

// A 320 × 240 frame whose sharpness peaks with the lens at 400: a black and grey step of
// height 200 − |position − 400| (at least 0).
std::vector<uint8_t> ChartAt(int position) {
  const int w = 320, h = 240;
  const int a = std::max(0, 200 - std::abs(position - 400));
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(a);
  return rgb;
}

TEST_F(FocusSearchTest, CheckSweepsAndRestsOnTheBestPosition) {
  Play(0, 1023, 10);
  search.StartFocusCheck(320, 240);
  EXPECT_TRUE(search.CheckRunning());
  EXPECT_EQ(search.Actuator().Position(), 1);
  std::vector<int> positions;
  for (int frame = 0; frame < 700; ++frame) {  // two passes and their rests
    now += 40;
    auto rgb = ChartAt(search.Actuator().Position());
    EXPECT_TRUE(search.FocusStep(rgb.data(), 320, 240));
    positions.push_back(search.Actuator().Position());
  }
  // Rests: the lens holding one position for about 2 s (50 frames) after each pass.
  std::vector<int> rests;
  for (size_t i = 0, run = 1; i + 1 < positions.size(); ++i) {
    run = positions[i + 1] == positions[i] ? run + 1 : 1;
    if (run == 45) rests.push_back(positions[i]);
  }
  ASSERT_GE(rests.size(), 2u);
  for (int r : rests) EXPECT_NEAR(r, 400, 10);
  EXPECT_GT(*std::max_element(positions.begin(), positions.end()), 1000) << "each pass runs to the near end";
  search.FocusPlayStop();
  EXPECT_FALSE(search.CheckRunning());
}

TEST_F(FocusSearchTest, CheckStepOfZeroIsOne) {
  Play(0, 1023, 0);
  search.StartFocusCheck(320, 240);
  now += 2000;
  auto rgb = ChartAt(0);
  search.FocusStep(rgb.data(), 320, 240);  // the pass begins at 1
  for (int i = 0; i < 10; ++i) {
    now += 400;
    search.FocusStep(rgb.data(), 320, 240);
  }
  EXPECT_GT(search.Actuator().Position(), 1) << "the check moves on";
}

}  // namespace

// The focus motor and the search end to end: the real SDK and plug-in over the simulated
// board, whose lens position (from the focus driver IC on the sensor bus) sets the blur of
// its chart with the sharpest image at a known position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/config/sensor_file.h"
#include "app/focus/focus_search.h"
#include "sim/scene/sim_sensor.h"
#include "sim/sim_af_driver.h"
#include "sim/sim_sensor_bus.h"
#include "tests/common/sim_hook.h"
#include "tests/common/wait_until.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

void StartFromConfigurationFile(CameraSession& s) {
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
}

// The board's focus driver goes back to the one it starts with when the test ends.
struct DefaultDriverOnExit {
  std::shared_ptr<sim::SimSensorBus> bus;
  ~DefaultDriverOnExit() {
    if (bus) bus->SelectFocusDriver(11, 0x1C);
  }
};

class FocusBoardTest : public LiveSessionTest {
 protected:
  void SetUp() override {
    LiveSessionTest::SetUp();
    Setting("Normal", "Quick Preview Mode", 0);  // the 1600 × 1200 centre window
    session.SetFrameHooks(&focus);
    session.SetFrameSink(&m_Sink);
    StartFromConfigurationFile(session);
    if (HasFatalFailure()) return;
    auto hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook);
    board = *hook;
    restore.bus = board.parts.sensorBus;
  }
  void TearDown() override {
    if (session.m_nRunState != kRunStateStop) session.OnBnClickedPlay();
    session.SetFrameHooks(nullptr);
    session.Sdk().CloseDevice(session.m_nDeviceId);
    LiveSessionTest::TearDown();
  }

  ZqSdk sdk;
  CameraSession session{sdk, m_Host};
  FocusSearch focus{sdk};
  ZqSimBoardHook board;
  DefaultDriverOnExit restore;
};

TEST_F(FocusBoardTest, EveryDetectableFamilyIsFoundAndDrivesTheLens) {
  if (HasFatalFailure()) return;
  struct Case {
    int type;
    uint8_t slave;
    std::vector<uint8_t> frame1023;  // the IC's frame for position 1023 (empty: not checked)
  } cases[] = {
      {0, 0x18, {0x3F, 0xF0}},  {1, 0x1C, {}}, {2, 0x1C, {}}, {3, 0x1C, {0x02, 0x03, 0xFF}}, {4, 0x1C, {0xC3, 0xFF}},
      {8, 0x1C, {0x04, 0xFF}}, {10, 0x1C, {}}, {11, 0x1C, {}}, {14, 0x1C, {0x04, 0xFF}}, {16, 0xE4, {0x84, 0x03, 0xFF}},
  };
  AfActuator& motor = focus.Actuator();
  for (const Case& c : cases) {
    auto driver = board.parts.sensorBus->SelectFocusDriver(c.type, c.slave);
    ASSERT_TRUE(driver) << c.type;
    motor.StartRun(session.m_nDeviceId, AfSensorLists{}, 0, 1023);
    EXPECT_EQ(motor.DetectFocusDriver(), 1) << c.type;
    EXPECT_EQ(motor.Type(), c.type);
    EXPECT_EQ(motor.Slave(), c.slave) << c.type;
    motor.WriteFocusPosition(517, false);
    EXPECT_EQ(driver->Position(), 517) << "type " << c.type;
    motor.WriteFocusPosition(1500, false);  // clamped to the near end
    EXPECT_EQ(motor.Position(), 1023);
    EXPECT_EQ(driver->Position(), 1023) << "type " << c.type;
    if (!c.frame1023.empty()) {
      const auto writes = std::static_pointer_cast<sim::SimAfDriver>(driver)->Writes();
      ASSERT_FALSE(writes.empty());
      EXPECT_EQ(writes.back(), c.frame1023) << "type " << c.type;
    }
  }
  // No IC on the bus, no focus lists: the position is only remembered, and the next
  // write probes again.
  board.parts.sensorBus->SelectFocusDriver(11, 0x1C);
  board.parts.sensorBus->SetFocusSupply(false);
  motor.StartRun(session.m_nDeviceId, AfSensorLists{}, 0, 1023);
  EXPECT_EQ(motor.WriteFocusPosition(300, false), 1);
  EXPECT_EQ(motor.Position(), 300);
  EXPECT_EQ(motor.Slave(), 0);
  board.parts.sensorBus->SetFocusSupply(true);
  motor.WriteFocusPosition(310, false);
  EXPECT_EQ(motor.Slave(), 0x1C);
}

TEST_F(FocusBoardTest, SearchLandsAtTheSharpestLensPosition) {
  if (HasFatalFailure()) return;
  EXPECT_TRUE(session.Controls().afEnabled) << "a driver IC answers";
  const int best = board.parts.rig.sensor->GetScene().optics.bestPosition;
  ASSERT_TRUE(m_Sink.WaitPictures(3, 60s));
  // The window round a last result 30 codes below the best: the sweep starts 170 codes
  // above the best (a short search, also under the sanitizers' slower frames).
  WriteProfileInt("AF", "AF Last Position", best - 30);
  ASSERT_EQ(focus.OnBnClickedAf(session.m_uFrameWidth, session.m_uFrameHeight, nullptr),
            FocusSearch::AfStart::kSearchStarted);
  EXPECT_EQ(focus.Upper(), best + 170);
  bool progress = false;
  const auto deadline = std::chrono::steady_clock::now() + 280s;
  while (focus.FocusSearchRunning() && std::chrono::steady_clock::now() < deadline) {
    progress = progress || session.Status().rfind("F=", 0) == 0;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(focus.FocusSearchRunning()) << "the search did not end; status " << session.Status();
  EXPECT_TRUE(progress) << "the status line shows the search";

  // The result is the evaluation rule applied to the samples the search took.
  const int c = focus.SampleCount();
  ASSERT_GE(c, 3);
  int i = 0, lowest = focus.SampleValue(0);
  for (int n = 1; n < c; ++n) {
    if (focus.SampleValue(n) > focus.SampleValue(i)) i = n;
    lowest = std::min(lowest, focus.SampleValue(n));
  }
  ASSERT_GT(focus.SampleValue(i), 6);
  ASSERT_GT(focus.SampleValue(i) - lowest, 2);
  const int j = i == 0 ? 1 : i;
  const int d = std::abs(focus.SampleValue(j - 1) - focus.SampleValue(j));
  const int expected = d <= 6    ? focus.SamplePosition(j - 1)
                       : d <= 10 ? (focus.SamplePosition(j) + focus.SamplePosition(j - 1)) >> 1
                                 : focus.SamplePosition(i);
  EXPECT_EQ(focus.Actuator().Position(), expected);
  EXPECT_EQ(board.parts.sensorBus->FocusDriver()->Position(), expected) << "the lens went there";
  EXPECT_EQ(GetProfileInt("AF", "AF Last Position", -1), expected);

  // Within 1.5 steps of the sharpest position, a step being the spacing of the samples
  // round the peak.
  const int step = std::max(std::abs(focus.SamplePosition(j - 1) - focus.SamplePosition(j)),
                            i + 1 < c ? std::abs(focus.SamplePosition(i) - focus.SamplePosition(i + 1)) : 0);
  std::string trace;
  for (int n = 0; n < c; ++n)
    trace += std::to_string(focus.SamplePosition(n)) + ":" + std::to_string(focus.SampleValue(n)) + " ";
  EXPECT_LE(std::abs(expected - best), 1.5 * step) << "best " << best << ", step " << step << "; samples " << trace;
  EXPECT_LE(step, 20) << trace;
  RecordProperty("samples", trace);
  EXPECT_FALSE(focus.FocusActive());
  // The search ended: the display thread shows every frame again.
  const int shown = m_Sink.Pictures();
  EXPECT_TRUE(m_Sink.WaitPictures(shown + 3, 30s));
}

TEST_F(FocusBoardTest, KeysStartTheCheckAndEndTheSearch) {
  if (HasFatalFailure()) return;
  // Key C starts the check on the live frames; the lens begins its pass at the far end.
  EXPECT_FALSE(session.PreTranslateInput(CameraSession::Input::kKey, 'C'));
  EXPECT_TRUE(focus.CheckRunning());
  // Waited for on the lens itself: the actuator's position is taken before its write
  // reaches the driver IC.
  EXPECT_TRUE(WaitUntil([&] { return board.parts.sensorBus->FocusDriver()->Position() >= 30; }))
      << "the check moves the lens: the lens is at " << board.parts.sensorBus->FocusDriver()->Position();
  // AF during the check runs the search instead; 0x49 is refused meanwhile; key S ends both.
  WriteProfileInt("AF", "AF Last Position", 1023);
  ASSERT_EQ(focus.OnBnClickedAf(session.m_uFrameWidth, session.m_uFrameHeight, nullptr),
            FocusSearch::AfStart::kSearchStarted);
  const uint8_t mode = session.m_byPlayMode;
  EXPECT_EQ(session.OnUserMessage(0x49, 0, -1), 0);
  EXPECT_EQ(session.m_byPlayMode, mode);
  EXPECT_TRUE(session.PreTranslateInput(CameraSession::Input::kKey, 'S'));
  EXPECT_FALSE(focus.FocusActive());
  // Stopping play ends the check; a new play start puts the position back to 0.
  focus.StartFocusCheck(session.m_uFrameWidth, session.m_uFrameHeight);
  session.OnBnClickedPlay();
  EXPECT_FALSE(focus.CheckRunning());
}

}  // namespace

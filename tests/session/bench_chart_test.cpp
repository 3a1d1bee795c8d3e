// The simulated bench an operator tries by hand: TESTRIG_SIM_CHART puts the white chart
// (with its planted defects) in front of the simulated sensor, and the simulated light
// panel's main level sets its brightness. End to end: the session plays through the
// real SDK and plug-in, and the levels reach the panel through libZqlpCon.so.
#include <cstdlib>

#include "ZqlpCon.h"
#include "app/config/sensor_file.h"
#include "sim/bench_chart.h"
#include "tests/common/panel_hook.h"
#include "tests/common/sim_hook.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

// Mean of every channel over a centre block of the last picture.
double CentreMean(CountingSink& sink) {
  int w = 0, h = 0;
  const std::vector<uint8_t> img = sink.Last(&w, &h);
  if (w < 64 || h < 64) return -1;
  double sum = 0;
  int n = 0;
  for (int y = h / 2 - 16; y < h / 2 + 16; ++y)
    for (int x = w / 2 - 16; x < w / 2 + 16; ++x, n += 3)
      for (int c = 0; c < 3; ++c) sum += img[(static_cast<size_t>(y) * w + x) * 3 + c];
  return sum / n;
}

class BenchChartTest : public LiveSessionTest {
 protected:
  void SetUp() override {
    LiveSessionTest::SetUp();
    setenv("TESTRIG_SIM_CHART", "white", 1);
    testhook::ResetPluginSimBoards();  // the next enumeration makes them with the chart
  }
  void TearDown() override {
    unsetenv("TESTRIG_SIM_CHART");
    testhook::ResetPluginSimBoards();
    testhook::FreshLightPanel();
    LiveSessionTest::TearDown();
  }
};

TEST_F(BenchChartTest, WhiteChartFollowsThePanelsMainLevelSetByATestParameterFile) {
  sim::LightPanel& panel = testhook::FreshLightPanel();
  panel.SetLevels(640, 0);
  Setting("Normal", "Quick Preview Mode", 0);
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&m_Sink);
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  auto board = testhook::PluginSimBoard();
  ASSERT_TRUE(board.has_value());
  EXPECT_EQ(board->parts.rig.sensor->GetScene().chart, sim::scene::ChartKind::kWhite);
  EXPECT_FALSE(board->parts.rig.sensor->GetScene().white.blemishes.empty()) << "the planted defects";

  ASSERT_TRUE(m_Sink.WaitPictures(3, 120s)) << s.Status();
  const double lit = CentreMean(m_Sink);
  EXPECT_GT(lit, 100) << "a white chart";

  // A test-parameter file with a lower main level, loaded while playing: the panel
  // dims and the chart with it.
  const std::string file = m_Dir / "dim.ini";
  ASSERT_TRUE(SettingsFile(file).WriteInt("_MTF", "Main LS", 320));
  struct Windows : SessionWindows {
    std::string file;
    bool ChooseTestIni(const std::string&, std::string* path) override { return *path = file, true; }
  } windows;
  windows.file = file;
  s.SetWindows(&windows);
  s.OnUserMessage(0x36, 0, 0);
  EXPECT_EQ(panel.MainLevel(), 320);
  double dim = lit;
  for (int k = 0; k < 60 && dim > lit * 0.8; ++k) {
    const int seen = m_Sink.Pictures();
    ASSERT_TRUE(m_Sink.WaitPictures(seen + 1, 60s));
    dim = CentreMean(m_Sink);
  }
  EXPECT_LT(dim, lit * 0.8) << "lit " << lit << ", dimmed " << dim;
  EXPECT_DOUBLE_EQ(board->parts.rig.sensor->GetScene().white.level, sim::WhiteLevelForPanel(320));

  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  s.Sdk().CloseDevice(s.m_nDeviceId);
  s.SetWindows(nullptr);
}

TEST(BenchChart, ChoicesScenesAndLevels) {
  sim::BenchChart chart = sim::BenchChart::kWhite;
  EXPECT_TRUE(sim::ParseBenchChart("MTF", &chart));
  EXPECT_EQ(chart, sim::BenchChart::kMtf);
  EXPECT_TRUE(sim::ParseBenchChart("black", &chart));
  EXPECT_EQ(chart, sim::BenchChart::kBlack);
  for (const char* bad : {static_cast<const char*>(""), "grey", "white ", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(sim::ParseBenchChart(bad, &chart));
  EXPECT_EQ(chart, sim::BenchChart::kBlack);
  EXPECT_FALSE(sim::BenchChartScene(sim::BenchChart::kBlack).black.hotPixels.empty());
  EXPECT_EQ(sim::BenchChartScene(sim::BenchChart::kMtf).chart, sim::scene::ChartKind::kMtf);
  EXPECT_DOUBLE_EQ(sim::WhiteLevelForPanel(640), 160.0);
  EXPECT_DOUBLE_EQ(sim::WhiteLevelForPanel(0), 0.0);
  EXPECT_DOUBLE_EQ(sim::WhiteLevelForPanel(5000), 255.0);
  EXPECT_DOUBLE_EQ(sim::WhiteLevelForPanel(-3), 0.0);
}

}  // namespace

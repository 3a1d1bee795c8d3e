// Live view end to end through the real SDK and plug-in over the simulated board: frames
// reach the frame sink, the status line counts them, and a stop joins both threads within
// a bound.
#include <array>
#include <cstdio>
#include <atomic>
#include <thread>

#include "app/config/sensor_file.h"
#include "tests/common/wait_until.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

// The rates of the status line "Ok:%04d/Err:%04d %04.1ffps@...,DisFps:%04.1ffps,...".
struct StatusRates {
  float sensorFps = 0.0f, disFps = 0.0f;
};
bool ReadStatusRates(const std::string& status, StatusRates* out) {
  int good = 0, bad = 0;
  if (sscanf(status.c_str(), "Ok:%d/Err:%d %ffps@", &good, &bad, &out->sensorFps) != 3) return false;
  const size_t dis = status.find("DisFps:");
  return dis != std::string::npos && sscanf(status.c_str() + dis, "DisFps:%ffps", &out->disFps) == 1;
}

// Play from SIM4208's shipped configuration file, as the operator starts it after
// loading that file: the board is found, the sensor set up and video opened by the play
// start itself.
void StartFromConfigurationFile(CameraSession& s) {
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;  // SIM4208 is a MIPI sensor
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(s.WorkersRunning());
}

TEST_F(LiveSessionTest, CentreWindowFramesReachTheSinkAndStopJoins) {
  Setting("Normal", "Quick Preview Mode", 0);
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&m_Sink);
  StartFromConfigurationFile(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(s.m_byPlayMode, 0);
  EXPECT_EQ(s.m_uFrameWidth, 1600);
  EXPECT_EQ(s.m_uFrameHeight, 1200);
  EXPECT_EQ(s.Controls().playCaption, "STOP");
  EXPECT_FALSE(s.Controls().boardListVisible);
  ASSERT_FALSE(m_Host.Titles().empty());
  EXPECT_NE(m_Host.Titles().back().find("(SIM4208, OK:0, NG:0)"), std::string::npos) << m_Host.Titles().back();
  // Enough pictures to go round every buffer of the exchange many times; the bound is for
  // a thread checker on a busy machine, where the live view shows a picture a second.
  EXPECT_TRUE(m_Sink.WaitPictures(30, 240s)) << m_Sink.Pictures() << " pictures; status " << s.Status();
  int w = 0, h = 0;
  m_Sink.Last(&w, &h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 1200);
  // The display rate: the pictures shown over the last seconds, read once the line says
  // so (however slowly the machine shows them); never above the sensor's rate beside it.
  std::string status;
  StatusRates rates;
  EXPECT_TRUE(WaitUntil([&] {
    status = s.Status();
    return ReadStatusRates(status, &rates) && rates.disFps > 0.0f && rates.sensorFps > 0.0f;
  })) << status;
  EXPECT_EQ(status.rfind("Ok:", 0), 0u) << status;
  EXPECT_NE(status.find("@1600*1200"), std::string::npos) << status;
  EXPECT_LE(rates.disFps, rates.sensorFps + 0.05f) << status;  // both as printed, one decimal or more
  // PLAY while running stops: both threads joined, the run counted OK.
  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_GE(s.m_nFramesGood.load(), 30);
  EXPECT_EQ(s.m_nOkCount, 1);
  EXPECT_EQ(s.m_nNgCount, 0);
  EXPECT_EQ(s.Controls().playCaption, "PLAY");
  EXPECT_EQ(s.m_Frames.m_pGrabBuf, nullptr);
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

// The sensor slowed to one frame a second (0xFFFF lines of 6714 pixels at the simulated
// pixel clock): at every picture the display rate is above 0 (not 0.0 between pictures);
// wherever the last pictures came a second apart, as the sink itself saw them, it reads
// 1.0 +- 0.2 (a machine too busy to show one a second is read at its own pace).
TEST_F(LiveSessionTest, DisplayRateReadsOnePictureASecondAtEveryPicture) {
  Setting("Normal", "Quick Preview Mode", 0);
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&m_Sink);
  StartFromConfigurationFile(s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(2, 240s)) << s.Status();
  const uint8_t slave = static_cast<uint8_t>(s.m_pSensorConfig->SlaveID);
  const uint8_t mode = static_cast<uint8_t>(s.m_pSensorConfig->mode);
  const std::array<std::pair<uint16_t, uint16_t>, 4> slow = {
      {{0x0340, 0xFF}, {0x0341, 0xFF}, {0x0342, 0x1A}, {0x0343, 0x3A}}};
  for (auto [reg, value] : slow) ASSERT_EQ(s.Sdk().WriteSensorReg(slave, reg, value, mode, s.m_nDeviceId), 1);
  // The frames of the old rate leave the measured span within its four seconds: read
  // from the sixth picture after the change on.
  const int first = m_Sink.Pictures();
  int steady = 0;
  for (int k = 6; k <= 10; ++k) {
    ASSERT_TRUE(m_Sink.WaitPictures(first + k, 120s)) << s.Status();
    const std::string status = s.Status();
    StatusRates rates;
    ASSERT_TRUE(ReadStatusRates(status, &rates)) << status;
    EXPECT_GT(rates.disFps, 0.0f) << status;
    // The four intervals before the newest picture, as the sink saw them.
    const auto times = m_Sink.PictureTimes();
    bool secondApart = times.size() >= 6;
    for (size_t i = times.size() - 5; secondApart && i + 1 < times.size(); ++i) {
      const double gap = std::chrono::duration<double>(times[i + 1] - times[i]).count();
      secondApart = gap > 0.9 && gap < 1.1;
    }
    std::printf("picture %d: DisFps %.1f%s\n", k, static_cast<double>(rates.disFps),
                secondApart ? " (pictures a second apart)" : "");
    if (secondApart) {
      ++steady;
      EXPECT_NEAR(rates.disFps, 1.0, 0.2) << status;
    }
  }
  std::printf("%d of 5 readings at a steady picture a second\n", steady);
  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

// Mean B, G, R of a 9 × 9 block of an upright BGR frame centred at fractions (fx, fy).
std::array<int, 3> MeanBgr(const std::vector<uint8_t>& img, int w, int h, double fx, double fy) {
  const int cx = static_cast<int>(fx * w), cy = static_cast<int>(fy * h);
  std::array<int, 3> sum{};
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += img[(static_cast<size_t>(y) * w + x) * 3 + c];
  for (int& v : sum) v /= 81;
  return sum;
}

// The full 4208 × 3120 frame through the display path: the chart arrives upright, not
// mirrored and in its colours (red patch left of the blue one at 20 % height, grey steps
// from bright to dark at 80 %).
TEST_F(LiveSessionTest, FullFrameChartIsUprightAndInColour) {
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&m_Sink);
  StartFromConfigurationFile(s);
  if (HasFatalFailure()) return;
  EXPECT_EQ(s.m_byPlayMode, 7);
  EXPECT_EQ(s.m_uFrameWidth, 4208);
  EXPECT_EQ(s.m_uFrameHeight, 3120);
  EXPECT_TRUE(m_Sink.WaitPictures(5, 120s)) << "status " << s.Status();
  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  int w = 0, h = 0;
  const std::vector<uint8_t> img = m_Sink.Last(&w, &h);
  ASSERT_EQ(w, 4208);
  ASSERT_EQ(h, 3120);
  const auto red = MeanBgr(img, w, h, 0.40, 0.20);
  EXPECT_GT(red[2], red[1] + 40);
  EXPECT_GT(red[2], red[0] + 40);
  const auto blue = MeanBgr(img, w, h, 0.50, 0.20);
  EXPECT_GT(blue[0], blue[2] + 40);
  EXPECT_GT(blue[0], blue[1] + 20);
  const auto bright = MeanBgr(img, w, h, 0.40, 0.80), dark = MeanBgr(img, w, h, 0.65, 0.80);
  EXPECT_GT(bright[1], dark[1] + 100);
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

}  // namespace

namespace {

// A sink that shows its frames in a picture of a fixed size, as the main window does.
class PictureSink : public CountingSink {
 public:
  bool PictureSize(int* w, int* h) const override {
    *w = 526;
    *h = 390;
    return true;
  }
};

// A focus step that can be switched on during the run and notes the size it was given.
class SizeNotingHooks : public LiveFrameHooks {
 public:
  bool FocusActive() const override { return active; }
  bool NeedsFullFrame() const override { return active; }
  bool FocusStep(uint8_t*, int w, int h) override {
    ++steps;
    width = w;
    height = h;
    return true;
  }
  std::atomic<bool> active{false};
  std::atomic<int> steps{0}, width{0}, height{0};
};

// At full size into a small picture: while no step needs the frame whole, only a binned
// frame is converted and the picture arrives at its size, upright and in colour; a step
// that needs the frame whole gets it at full size from the next frame on.
TEST_F(LiveSessionTest, SmallPictureIsConvertedBinnedUntilAStepNeedsTheWholeFrame) {
  PictureSink sink;  // the sink and the hooks outlive the session's threads
  SizeNotingHooks hooks;
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&sink);
  s.SetFrameHooks(&hooks);
  StartFromConfigurationFile(s);
  if (HasFatalFailure()) return;
  ASSERT_EQ(s.m_uFrameWidth, 4208);
  EXPECT_TRUE(sink.WaitPictures(5, 120s)) << "status " << s.Status();
  int w = 0, h = 0;
  const std::vector<uint8_t> img = sink.Last(&w, &h);
  EXPECT_EQ(hooks.steps.load(), 0);
  ASSERT_EQ(w, 526);
  ASSERT_EQ(h, 390);
  const auto red = MeanBgr(img, w, h, 0.40, 0.20);
  EXPECT_GT(red[2], red[1] + 40);
  EXPECT_GT(red[2], red[0] + 40);
  const auto blue = MeanBgr(img, w, h, 0.50, 0.20);
  EXPECT_GT(blue[0], blue[2] + 40);
  EXPECT_GT(blue[0], blue[1] + 20);
  const auto bright = MeanBgr(img, w, h, 0.40, 0.80), dark = MeanBgr(img, w, h, 0.65, 0.80);
  EXPECT_GT(bright[1], dark[1] + 100);

  // Options changed during the run apply to the binned frame too: without the pipeline
  // the chart keeps its colours; Mono Show greys the picture.
  s.m_Settings.normal.Skip_ISP = 1;
  s.PublishLiveOptions();
  int shown = sink.Pictures();
  EXPECT_TRUE(sink.WaitPictures(shown + 3, 120s)) << "status " << s.Status();
  const std::vector<uint8_t> raw = sink.Last(&w, &h);
  ASSERT_EQ(w, 526);
  const auto rawRed = MeanBgr(raw, w, h, 0.40, 0.20);
  EXPECT_GT(rawRed[2], rawRed[1] + 40);
  s.m_Settings.normal.Skip_ISP = 0;
  s.m_Settings.normal.Mono_Show = 1;
  s.PublishLiveOptions();
  shown = sink.Pictures();
  EXPECT_TRUE(sink.WaitPictures(shown + 3, 120s)) << "status " << s.Status();
  const std::vector<uint8_t> mono = sink.Last(&w, &h);
  const auto monoRed = MeanBgr(mono, w, h, 0.40, 0.20);
  EXPECT_EQ(monoRed[0], monoRed[1]);
  EXPECT_EQ(monoRed[2], monoRed[1]);
  EXPECT_EQ(hooks.steps.load(), 0);

  hooks.active = true;
  const int before = sink.Pictures();
  EXPECT_TRUE(sink.WaitPictures(before + 3, 120s)) << "status " << s.Status();
  EXPECT_GE(hooks.steps.load(), 1);
  EXPECT_EQ(hooks.width.load(), 4208);
  EXPECT_EQ(hooks.height.load(), 3120);
  sink.Last(&w, &h);
  EXPECT_EQ(w, 526);  // still scaled to the picture
  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  s.SetFrameHooks(nullptr);
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

}  // namespace

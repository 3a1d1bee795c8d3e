// Live view end to end through the real SDK and plug-in over the simulated board: frames
// reach the frame sink, the status line counts them, and a stop joins both threads within
// a bound.
#include <array>
#include <thread>

#include "app/config/sensor_file.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

// Opens simulated board 1, powers the module and brings SIM4208 up from the shipped
// configuration file as camera 1.
void OpenSim4208(CameraSession& s) {
  ZqSdk& sdk = s.Sdk();
  char* names[8] = {};
  int count = 0;
  ASSERT_EQ(sdk.EnumerateDevice(names, 8, &count), 1);
  ASSERT_GE(count, 1);
  const std::string name = names[0];
  sdk.FreeEnumeratedDevice(names, count);
  ASSERT_EQ(sdk.OpenDevice(name.c_str(), &s.m_nDeviceId, 0), 1);
  const int dev = s.m_nDeviceId;
  const int rails[5] = {0, 1, 2, 3, 4};
  const int mv[5] = {2800, 1800, 1200, 2800, 0};
  const int on[5] = {1, 1, 1, 1, 0};
  ASSERT_EQ(sdk.PmuSetVoltage(rails, mv, 5, dev), 1);
  ASSERT_EQ(sdk.PmuSetOnOff(rails, on, 5, dev), 1);
  ASSERT_EQ(sdk.SetSensorClock(1, 240, dev), 1);
  SensorFileBuffers buffers;
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &s.m_SensorCam1), 1);
  s.m_pSensorConfig = &s.m_SensorCam1;
  const SensorConfig& cfg = s.m_SensorCam1;
  ASSERT_EQ(sdk.SensorEnable(static_cast<uint8_t>(cfg.pin), 1, dev), 1);
  const ZqSensorRecord rec = ZqSensorRecordFrom(cfg);
  ASSERT_EQ(sdk.SensorIsMe2(&rec, 1, 0, dev), 1);
  ASSERT_EQ(sdk.InitSensor2(static_cast<uint16_t>(cfg.SlaveID), rec.ParaList.words, rec.ParaList.count,
                            static_cast<uint8_t>(cfg.mode), dev),
            1);
}

// What a play start does once the board is configured: video, buffers, threads.
void OpenVideoAndStart(CameraSession& s) {
  s.m_byPlayMode = s.GetPlayMode();
  s.ApplyIspAndOpenVideo();
  ASSERT_TRUE(s.m_Frames.Allocate(s.RequiredFrameBytes()));
  s.m_Frames.Zero();
  s.StartWorkerThreads();
}

void Close(CameraSession& s) {
  s.Sdk().CloseVideo(s.m_nDeviceId);
  s.ReleasePlayResources();
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

TEST_F(LiveSessionTest, CentreWindowFramesReachTheSinkAndStopJoins) {
  Setting("Normal", "Quick Preview Mode", 0);
  ZqSdk sdk;
  CameraSession s(sdk, m_Host);
  s.SetFrameSink(&m_Sink);
  OpenSim4208(s);
  if (HasFatalFailure()) return;
  OpenVideoAndStart(s);
  EXPECT_EQ(s.m_uFrameWidth, 1600);
  EXPECT_EQ(s.m_uFrameHeight, 1200);
  EXPECT_TRUE(m_Sink.WaitPictures(100, 120s)) << m_Sink.Pictures() << " pictures; status " << s.Status();
  EXPECT_TRUE(FinishesWithin([&] { s.StopWorkerThreads(); }, 30s));
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_GE(s.m_nFramesGood.load(), 100);
  EXPECT_TRUE(CameraSession::RunVerdictOk(s.m_nFramesGood, s.m_nFramesBad));
  int w = 0, h = 0;
  m_Sink.Last(&w, &h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 1200);
  EXPECT_EQ(s.Status().rfind("Ok:", 0), 0u) << s.Status();
  EXPECT_NE(s.Status().find("@1600*1200"), std::string::npos) << s.Status();
  Close(s);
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
  OpenSim4208(s);
  if (HasFatalFailure()) return;
  OpenVideoAndStart(s);
  EXPECT_EQ(s.m_byPlayMode, 7);
  EXPECT_EQ(s.m_uFrameWidth, 4208);
  EXPECT_EQ(s.m_uFrameHeight, 3120);
  EXPECT_TRUE(m_Sink.WaitPictures(5, 120s)) << "status " << s.Status();
  EXPECT_TRUE(FinishesWithin([&] { s.StopWorkerThreads(); }, 30s));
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
  Close(s);
}

}  // namespace

// The image tests end to end: the camera session plays the simulated SIM4208 through the
// real SDK and plug-in, the engine classifies the simulated MTF chart, judges it sharp at
// best focus and blurred with the lens moved out of focus, and its colour, grey-scale and
// SNR results agree with the scene's ground truth. The test data of the run go to a file.
//
// Scene: bars of 20 / 230 (10-pixel period), read noise 1.5 levels, lens at best focus
// at position 0 (blur sigma 0.6 pixels), 0.02 pixels of blur per position away from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/mtf_test.h"
#include "app/imagetest/yuv_frame.h"
#include "app/session/camera_session.h"
#include "app/session/frame_hook_set.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/common/wait_until.h"
#include "sim/scene/scene.h"
#include "sim/scene/sim_sensor.h"

namespace {

using namespace std::chrono_literals;

class QuietHost : public SessionHost {
 public:
  void PostUserMessage(int, intptr_t, intptr_t) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return 1; }
  void SetTitle(const std::string&) override {}
};

// The pane's text and the test-data dialog's answer.
class DataWindows : public SessionWindows {
 public:
  std::string path;
  std::string text;
  bool HasTestInfo() const override { return true; }
  void AppendTestInfoText(const std::string& t) override { text += t; }
  void AppendRichText(const std::string& t, int, int, int) override { text += t + "\n"; }
  bool ChooseTestDataFile(const std::string&, std::string* out) override {
    *out = path;
    return true;
  }
};

class EngineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { SetProfilePathRaw(dir_ / "vgset.ini"); }
  void TearDown() override { ResetProfilePath(); }

  // Waits until the engine has run `more` more times than `after`; the last results.
  bool WaitRuns(uint32_t after, uint32_t more, TestResults* r, std::chrono::seconds timeout = 90s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (hooks_.EngineResults(r) && r->runs >= after + more) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  testfiles::TempDir dir_{"ostrevo_engine_e2e"};
  testfiles::ScopedProgramFolder folder_{dir_.path()};
  QuietHost host_;
  DataWindows windows_;
  ImageTestHooks hooks_;
};

TEST_F(EngineEndToEnd, SimulatedChartSharpThenBlurred) {
#if defined(__SANITIZE_THREAD__)
  // Full-size frames under the thread checker arrive slower than the plug-in's grab
  // time-out; the hand-over between the threads is checked on small frames instead
  // (ImageTestHooksSteps.HandOverWhileTheDisplayThreadTests).
  GTEST_SKIP() << "full-size live view too slow under the thread checker";
#endif
  ZqSdk sdk;
  CameraSession s(sdk, host_);
  s.SetWindows(&windows_);
  s.SetFrameHooks(&hooks_);
  hooks_.SetTestItemSource(&s.m_byTestItem);
  ASSERT_GT(s.EnumerateBoards(), 0);  // loads the plug-in and its simulated board
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.rig.sensor) << "the plug-in's simulated board is out of reach";
  sim::scene::Scene scene = hook->parts.rig.sensor->GetScene();
  scene.chart = sim::scene::ChartKind::kMtf;
  scene.mtf.barDark = 20;
  scene.mtf.barBright = 230;
  scene.noise.readNoise = 1.5;
  scene.optics.bestPosition = 0;
  scene.optics.blurBase = 0.6;
  scene.optics.blurPerCode = 0.02;
  hook->parts.rig.sensor->SetScene(scene);

  // All tests, quick test with the chart chosen by detection; the full frame.
  s.m_Settings.normal.Test_Selection = 2;
  s.m_Settings.normal.PIN_Channel = 0;  // SIM4208 is a MIPI sensor
  WriteProfileInt("Normal", "Quick Preview Mode", 7);
  s.m_TestSettings.QuickTest_EN = 1;
  s.m_TestSettings.AutoChange_EN = 1;
  s.m_byTestItem = 1;
  s.m_TestSettings.pog[2].POG_iZoomRate = 0;  // kept, and reported when the engine is bound
  const std::string cfg = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(cfg, &s.m_FileBuffers, &s.m_SensorFile), 1);
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(hooks_.HasEngine());
  EXPECT_NE(windows_.text.find("BIR_POG POG_iZoomRate 0 must be 1 or more"), std::string::npos) << windows_.text;
  EXPECT_EQ(windows_.text.find("does not fit"), std::string::npos) << windows_.text;

  TestResults r;
  ASSERT_TRUE(WaitRuns(0, 3, &r)) << "status " << s.Status();
  const sim::scene::GroundTruth truth = hook->parts.rig.sensor->LastTruth();
  ASSERT_EQ(truth.width, 4208);
  EXPECT_TRUE(r.message.empty()) << r.message;
  EXPECT_EQ(r.detectedItem, 1);  // the MTF chart
  EXPECT_EQ(r.testedItem, 1);
  // The centre mark lies where the search area is centred (20 %, 50 %).
  EXPECT_NEAR(r.offX, static_cast<int>(truth.centreMark.cx) - 4208 * 20 / 100, 3);
  EXPECT_NEAR(r.offY, static_cast<int>(truth.centreMark.cy) - 3120 * 50 / 100, 3);
  EXPECT_EQ(r.verdictSlots[0], kVerdictOk1) << r.str[20] << " " << r.str[21] << " " << r.str[22];
  for (int n = 0; n < 10; ++n) EXPECT_GT(r.mtf[n], 30.0f) << "B" << n;

  // Colour and grey patches: the measured means within 2 of the scene's YUV (the means
  // truncate; the demosaic leaves the patch interiors flat).
  for (int k = 0; k < 6; ++k) {
    // The grey test ran after the colour test and left the grey triples; measure colour
    // through the colour strings.
    int cb = -1, cr = -1;
    ASSERT_EQ(std::sscanf(r.str[kQuickColorFirst + k].c_str(), "C%*d,(Cb,Cr)=(%d,%d)", &cb, &cr), 2)
        << r.str[kQuickColorFirst + k];
    EXPECT_NEAR(cb, truth.colourPatches[k].cb, 2) << "C" << k;
    EXPECT_NEAR(cr, truth.colourPatches[k].cr, 2) << "C" << k;
    EXPECT_NEAR(r.yuv[k][0], truth.greyPatches[k].y, 2) << "G" << k;
  }
  // Noise of the grey steps: read noise 1.5 and shot noise, smoothed by the demosaic.
  EXPECT_GE(r.snr, 1);
  EXPECT_LE(r.snr, 4);

  // The test data of this run.
  windows_.path = dir_ / "run.txt";
  s.OnUserMessage(0x38, 1, 0);
  const std::string data = testfiles::ReadAll(windows_.path);
  EXPECT_NE(data.find("MTF/Color/GrayScale/SNR test record:\r\n"), std::string::npos) << windows_.text;
  EXPECT_NE(data.find("B0,MTF:"), std::string::npos);
  EXPECT_NE(data.find("SNR Test Result:\r\nStdDev="), std::string::npos);
  EXPECT_NE(windows_.text.find(">Save is finished..."), std::string::npos);

  // The lens moved 150 positions away: sigma 3.6 pixels, every block NG.
  ASSERT_EQ(s.Sdk().WriteSensorReg(0x1C, 0x03, 150 >> 8, 0, s.m_nDeviceId), 1);
  ASSERT_EQ(s.Sdk().WriteSensorReg(0x1C, 0x04, 150 & 0xFF, 0, s.m_nDeviceId), 1);
  ASSERT_EQ(hook->parts.rig.focus->Position(), 150);
  TestResults before;
  hooks_.EngineResults(&before);
  ASSERT_TRUE(WaitRuns(before.runs, 4, &r));
  EXPECT_EQ(r.detectedItem, 1) << r.str[20];
  EXPECT_EQ(r.verdictSlots[0], kVerdictNg) << r.str[20] << " " << r.str[21];
  for (int n = 0; n < 10; ++n) EXPECT_LT(r.mtf[n], 20.0f) << "B" << n;

  s.StopPlay();
  EXPECT_FALSE(hooks_.HasEngine());
  s.SetFrameHooks(nullptr);
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

}  // namespace

namespace {

// The MTF of the simulated chart's bars against the lens blur, straight from the scene
// renderer (no board): mean BlockMTF of the ten default blocks on a 640 x 480 chart with
// noise sigma 2. Measured: bars 20 / 230 give 66.8, 31.5, 20.6 and 12.3 at blur 0.6, 2,
// 2.5 and 3; bars 60 / 180 give 33.7, 26.3, 18.6 and 12.3 at 1, 1.5, 2 and 2.5.
float ChartMtf(double darkLevel, double brightLevel, double sigma) {
  sim::scene::Scene scene;
  scene.mtf.barDark = darkLevel;
  scene.mtf.barBright = brightLevel;
  scene.optics.blurBase = sigma;
  scene.noise.readNoise = 2.0;
  scene.noise.shotNoise = 0.0;
  sim::scene::Renderer renderer;
  const int W = 640, H = 480;
  if (!renderer.Prepare(scene, sim::scene::FrameGeometry::Full(W, H), sim::scene::Capture{})) return -1.0f;
  std::vector<uint16_t> rgb12(static_cast<size_t>(W) * H * 3);
  renderer.RenderRgb(0, rgb12.data());
  std::vector<uint8_t> bgr(rgb12.size()), yuv(static_cast<size_t>(W) * H * 2);
  for (size_t i = 0; i < rgb12.size(); i += 3) {
    bgr[i] = static_cast<uint8_t>(rgb12[i + 2] >> 4);
    bgr[i + 1] = static_cast<uint8_t>(rgb12[i + 1] >> 4);
    bgr[i + 2] = static_cast<uint8_t>(rgb12[i] >> 4);
  }
  Rgb24ToYuv422(bgr.data(), false, W, H, yuv.data());
  const YuvFrame f{yuv.data(), W, H, 0};
  const CcmTestParams p;
  float sum = 0;
  for (int n = 0; n < 10; ++n) sum += BlockMTF(f, W * p.mtf[n].x / 100, H * p.mtf[n].y / 100, 50, 50);
  return sum / 10;
}

TEST(SimulatedChartMtf, VerdictAgainstBlur) {
  const MtfBlockParams limits;  // 30.0 and 20.0
  auto verdict = [&](float v) { return v < limits.limit2 ? kVerdictNg : v < limits.limit ? kVerdictOk2 : kVerdictOk1; };
  struct Case {
    double dark, bright, sigma;
    uint8_t verdict;
  } cases[] = {{20, 230, 0.6, kVerdictOk1}, {20, 230, 2.0, kVerdictOk1}, {20, 230, 2.5, kVerdictOk2},
               {20, 230, 3.0, kVerdictNg},  {60, 180, 1.0, kVerdictOk1}, {60, 180, 1.5, kVerdictOk2}, {60, 180, 2.0, kVerdictNg},
               {60, 180, 2.5, kVerdictNg}};
  for (const Case& c : cases) {
    const float v = ChartMtf(c.dark, c.bright, c.sigma);
    EXPECT_EQ(verdict(v), c.verdict) << c.dark << "/" << c.bright << " sigma " << c.sigma << ": " << v;
  }
  // Without noise a perfectly sharp two-level edge has no value strictly inside either
  // class: the block formula reads 0.0, not near 100.
}

}  // namespace

namespace {

// The engine as the program wires it (through the frame-hook set), noting every frame the
// display thread converted whole for it.
class WholeFrameNotingHooks : public ImageTestHooks {
 public:
  int EngineStep(const uint8_t* frame, const uint8_t* rgb, int w, int h) override {
    if (rgb) ++whole;
    return ImageTestHooks::EngineStep(frame, rgb, w, h);
  }
  std::atomic<int> whole{0};
};

// A picture of the main window's kind: frames are shown in 526 x 390 pixels.
class SmallPictureSink : public FrameSink {
 public:
  void ShowFrame(const uint8_t*, int width, int height, bool) override {
    if (width * height > 1) ++pictures;
  }
  bool PictureSize(int* w, int* h) const override {
    *w = 526;
    *h = 390;
    return true;
  }
  std::atomic<int> pictures{0};
};

// With "2: All test" and the item "Nothing" (automatic change off) no test reads the
// frames, and the live picture is binned as with "0: No test"; choosing an item, or
// automatic change, brings whole frames back from the next frame on, and "Nothing" ends
// them again. In single-test and quick-test mode alike.
TEST_F(EngineEndToEnd, NothingChosenBinsThePictureUntilATestReadsFrames) {
  SmallPictureSink sink;  // the sink and the hooks outlive the session's threads
  WholeFrameNotingHooks engine;
  FrameHookSet set;
  set.SetEngine(&engine);
  ZqSdk sdk;
  CameraSession s(sdk, host_);
  s.SetWindows(&windows_);
  s.SetFrameSink(&sink);
  s.SetFrameHooks(&set);
  engine.SetTestItemSource(&s.m_byTestItem);
  s.m_Settings.normal.Test_Selection = 2;
  s.m_Settings.normal.PIN_Channel = 0;  // SIM4208 is a MIPI sensor
  WriteProfileInt("Normal", "Quick Preview Mode", 6);  // 2104 x 1560: binnable, and lighter
  s.m_TestSettings.QuickTest_EN = 0;
  s.m_TestSettings.AutoChange_EN = 0;
  s.m_byTestItem = 0;
  const std::string cfg = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(cfg, &s.m_FileBuffers, &s.m_SensorFile), 1);
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(engine.HasEngine());
  ASSERT_EQ(s.m_uFrameWidth, 2104);

  auto waitPictures = [&](int more) {
    const int target = sink.pictures + more;
    return WaitUntil([&] { return sink.pictures >= target; });
  };
  auto waitWhole = [&](int more) {
    const int target = engine.whole + more;
    return WaitUntil([&] { return engine.whole >= target; });
  };
  // Pictures come while no frame is converted whole. (A frame on its way when the setting
  // changed may still be; the count is taken once a few pictures have passed.)
  auto expectBinned = [&](const char* what) {
    ASSERT_TRUE(waitPictures(3)) << what << ": status " << s.Status();
    const int whole = engine.whole;
    ASSERT_TRUE(waitPictures(6)) << what << ": status " << s.Status();
    EXPECT_EQ(engine.whole.load(), whole) << what;
  };
  auto setTests = [&](int quick, int autoChange) {
    s.m_TestSettings.QuickTest_EN = quick;
    s.m_TestSettings.AutoChange_EN = autoChange;
    s.PublishTestParams();
  };

  expectBinned("Nothing");
  EXPECT_EQ(engine.whole.load(), 0);
  s.m_byTestItem = 4;  // SNR: whole frames, and the test runs on every fourth
  EXPECT_TRUE(waitWhole(4)) << "status " << s.Status();
  TestResults r;
  WaitUntil([&] { return !engine.EngineResults(&r) || r.runs >= 1; });
  EXPECT_GE(r.runs, 1u) << "status " << s.Status();
  s.m_byTestItem = 0;
  expectBinned("Nothing again");
  setTests(0, 1);  // automatic change detects the chart on "Nothing" too
  EXPECT_TRUE(waitWhole(4)) << "status " << s.Status();
  setTests(1, 0);  // quick test, "Nothing": no chart class, nothing measured
  expectBinned("quick test, Nothing");
  setTests(1, 1);
  EXPECT_TRUE(waitWhole(4)) << "status " << s.Status();
  setTests(0, 0);
  expectBinned("single test, Nothing");

  s.StopPlay();
  s.SetFrameHooks(nullptr);
  s.Sdk().CloseDevice(s.m_nDeviceId);
}

}  // namespace

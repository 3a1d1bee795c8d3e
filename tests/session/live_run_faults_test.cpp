// Faults of a running view and their mends: re-initialisation during play (end to end:
// video is closed before it opens again and frames keep coming whole), a stop that wakes
// a waiting grab, display options changed during a run, short frames, the status line's
// frame size, the hot-plug watch of a paused run, key L, the RGB-IR path on an odd frame,
// DEBUG while stopped and a failed re-allocation of the frame buffers.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <thread>

#include "app/config/sensor_file.h"
#include "app/session/app_text.h"
#include "zq_status.h"
#include "tests/common/sim_hook.h"
#include "tests/session/board_fixture.h"
#include "tests/session/live_fake_sdk.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string Sim4208Path() { return std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini"; }

// The real SDK, noting what OpenVideo answered, and the grabs: whether one waits now
// that began after the last frame came, and how the last one ended.
class VideoTapSdk : public ZqSdk {
 public:
  int OpenVideo(uint32_t size, int dev) override {
    const int r = ZqSdk::OpenVideo(size, dev);
    std::lock_guard<std::mutex> lock(m_Lock);
    opens.push_back(r);
    return r;
  }
  int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int dev) override {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bInGrab = true;
    }
    m_Changed.notify_all();
    const int r = ZqSdk::GrabFrame(buf, size, grabbed, info, dev);
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bInGrab = false;
      m_nLastGrab = r;
    }
    m_Changed.notify_all();
    return r;
  }
  std::vector<int> Opens() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return opens;
  }
  // Waits until a grab is under way and `nothingComing` holds; the condition is looked
  // at again whenever a grab begins or ends, and every few milliseconds.
  bool WaitForAGrabWhile(const std::function<bool()>& nothingComing, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!(m_bInGrab && nothingComing())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      m_Changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
  int LastGrab() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLastGrab;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<int> opens;
  bool m_bInGrab = false;
  int m_nLastGrab = 0;
};

class LiveReinitTest : public LiveSessionTest {
 protected:
  LiveReinitTest() : s(sdk, m_Host) { s.SetFrameSink(&m_Sink); }
  ~LiveReinitTest() override {
    s.StopWorkerThreads();
    s.Sdk().CloseVideo(s.m_nDeviceId);
    s.Sdk().CloseDevice(s.m_nDeviceId);
  }
  VideoTapSdk sdk;
  CameraSession s;
};

// Message 0x49 switches the centre window to the full frame during a run (the ROI button
// back again): the session
// closes video before it opens it again (the device refuses a second OpenVideo), the
// buffers grow, and whole 4208 x 3120 frames arrive with no bad grab.
TEST_F(LiveReinitTest, PlayModeChangeDuringPlayReopensVideoAndKeepsFramesWhole) {
  Setting("Normal", "Quick Preview Mode", 0);
  ASSERT_EQ(LoadSensorConfigFile(Sim4208Path(), &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(m_Sink.WaitPictures(5, 60s)) << s.Status();
  ASSERT_EQ(s.m_uFrameWidth, 1600);

  EXPECT_EQ(s.OnUserMessage(0x49, 0, -1), 1);
  EXPECT_EQ(s.m_byPlayMode, 7);
  EXPECT_EQ(s.m_uFrameWidth, 4208);
  EXPECT_TRUE(s.WorkersRunning());
  for (int r : sdk.Opens()) EXPECT_EQ(r, 1) << "OpenVideo refused";
  const int before = m_Sink.Pictures();
  ASSERT_TRUE(m_Sink.WaitPictures(before + 3, 120s)) << s.Status();
  int w = 0, h = 0;
  m_Sink.Last(&w, &h);
  EXPECT_EQ(w, 4208);
  EXPECT_EQ(h, 3120);
  EXPECT_EQ(s.m_nFramesBad, 0) << s.Status();
  EXPECT_EQ(s.m_nRunState, kRunStateRun);
  PostedMessage none{};
  EXPECT_FALSE(m_Host.TakeMessage(&none, 0ms)) << "posted " << none.n;

  // The centre window again, by the ROI button (0x49 from full): video reopened once
  // more, frames flow.
  s.m_Settings.normal.Preview_Mode_Lock = 0;
  s.OnBnClickedRoi();
  EXPECT_EQ(s.m_uFrameWidth, 1600);
  const int again = m_Sink.Pictures();
  EXPECT_TRUE(m_Sink.WaitPictures(again + 5, 60s)) << s.Status();
  for (int r : sdk.Opens()) EXPECT_EQ(r, 1) << "OpenVideo refused";
  EXPECT_EQ(s.m_nFramesBad, 0) << s.Status();
}

// STOP while the module sends nothing (the grab waits for its time-out of seconds before
// the hot-plug watch would start): the waiting grab is woken by the stop, not ended by its
// time-out, and both threads join.
TEST_F(LiveReinitTest, StopWakesAGrabWaitingForAFrame) {
  Setting("Normal", "Quick Preview Mode", 0);
  ASSERT_EQ(LoadSensorConfigFile(Sim4208Path(), &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 0;
  ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
  ASSERT_TRUE(m_Sink.WaitPictures(3, 60s)) << s.Status();
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.rig.sensor);
  hook->parts.rig.sensor->SetPowered(false);
  // Once the board holds no frame any more, a grab under way waits for one that will not
  // come.
  sim::BoardStream* board = hook->parts.stream;
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(sdk.WaitForAGrabWhile([&] { return board->FramesWaiting() == 0; }, 60s)) << s.Status();
  const auto t0 = std::chrono::steady_clock::now();
  s.StopWorkerThreads();
  const auto took = std::chrono::steady_clock::now() - t0;
  hook->parts.rig.sensor->SetPowered(true);
  EXPECT_FALSE(s.WorkersRunning());
  // It was woken by the stop, not ended by its time-out of seconds.
  EXPECT_NE(sdk.LastGrab(), ZQ_ERROR_TIME_OUT);
  EXPECT_LT(took, 30s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A file's sensor of the other pin family is refused at once, and the status line says
// which pin family to choose.
TEST_F(LiveReinitTest, SensorOfTheOtherPinFamilySaysWhatToChange) {
  ASSERT_EQ(LoadSensorConfigFile(Sim4208Path(), &s.m_FileBuffers, &s.m_SensorFile), 1);
  s.m_Settings.normal.PIN_Channel = 1;  // parallel; SIM4208 is a MIPI sensor
  EXPECT_EQ(s.StartPlay(10), 0);
  EXPECT_FALSE(s.WorkersRunning());
  const std::string status = s.Status();
  EXPECT_NE(status.find("SIM4208"), std::string::npos) << status;
  EXPECT_NE(status.find("(PIN Channel=0)"), std::string::npos) << status;
}

// ---- over the scripted SDK ----

// The fake SDK with a grab that waits until video is closed, and counters of the two
// conversions the display thread chooses between.
class WaitingGrabSdk : public FakeSdk {
 public:
  std::atomic<bool> blockGrabs{false};
  std::atomic<int> isp{0}, direct{0}, closes{0};
  std::atomic<uint32_t> shortBy{0};  // bytes a grab leaves out

  int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int dev) override {
    if (blockGrabs) {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Woken.wait_for(lock, 30s, [&] { return closes > 0; });
      if (grabbed) *grabbed = 0;
      return -10;
    }
    std::this_thread::sleep_for(1ms);  // a sensor's pace: the display thread keeps up
    const int r = FakeSdk::GrabFrame(buf, size, grabbed, info, dev);
    if (r == 1 && grabbed) *grabbed -= std::min(*grabbed, shortBy.load());
    return r;
  }
  int CloseVideo(int) override {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      ++closes;
    }
    m_Woken.notify_all();
    return 1;
  }
  int ImageProcess(const uint8_t*, uint8_t*, int, int, const ZqFrameInfo*, int) override {
    ++isp;
    return 1;
  }
  int DataToRGB24(const uint8_t*, uint8_t*, int, int, uint8_t, int) override {
    ++direct;
    return 1;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Woken;
};

class RecordingLiveHost : public LiveViewHost {
 public:
  std::function<void()> onDestroyDebug;
  void ApplyPlayControls(const PlayControls& c) override {
    controls = c;
    sawStarting = sawStarting || (c.starting && !c.playEnabled);
  }
  bool sawStarting = false;
  void DestroyDebugDialog() override {
    if (onDestroyDebug) onDestroyDebug();
  }
  PlayControls controls;
};

class LiveRunLogicTest : public LiveSessionTest {
 protected:
  LiveRunLogicTest() : s(sdk, m_Host) {
    s.m_SensorCam1.width = 16;
    s.m_SensorCam1.height = 8;
    s.m_SensorCam1.SlaveID = 0x6C;
    s.m_SensorCam1.mode = 3;
    SetSensorConfigName(&s.m_SensorCam1, "SIM4208");
    s.SetLiveViewHost(&live);
    s.SetFrameSink(&m_Sink);
    s.m_uFrameWidth = 16;
    s.m_uFrameHeight = 8;
    s.m_GrabSize = 16 * 8;
  }
  ~LiveRunLogicTest() override { s.StopWorkerThreads(); }
  void StartThreads() {
    ASSERT_TRUE(s.m_Frames.Allocate(s.RequiredFrameBytes()));
    ASSERT_TRUE(s.StartWorkerThreads());
  }
  template <class F>
  static bool Within(F done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return done();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  WaitingGrabSdk sdk;
  RecordingLiveHost live;
  CameraSession s;
};

TEST_F(LiveRunLogicTest, StopWakesAWaitingGrabAndJoinsWithinABound) {
  sdk.blockGrabs = true;
  StartThreads();
  ASSERT_TRUE(Within([&] { return sdk.Grabs() >= 0; }, 5s));
  std::this_thread::sleep_for(50ms);
  const auto t0 = std::chrono::steady_clock::now();
  s.StopWorkerThreads();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_GE(sdk.closes.load(), 1);
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(s.m_nFramesGood, 0);
}

// A display option changed during the run counts from the next frame: Skip ISP, as timer 2
// reads it from the settings file, moves the display thread from the ISP to the direct
// conversion and back.
TEST_F(LiveRunLogicTest, SkipIspChangedDuringTheRunReachesTheDisplayThread) {
  WriteProfileInt("NORMAL", "Skip ISP", 0);
  s.m_Settings.normal.Skip_ISP = 0;
  StartThreads();
  ASSERT_TRUE(Within([&] { return sdk.isp > 3; }, 10s));
  EXPECT_EQ(sdk.direct, 0);
  WriteProfileInt("NORMAL", "Skip ISP", 1);
  s.OnTimer(2);
  EXPECT_EQ(s.CurrentLiveOptions().skipIsp, 1);
  ASSERT_TRUE(Within([&] { return sdk.direct > 3; }, 10s)) << "the display thread never saw Skip ISP";
  // Mono Show through the settings record and an explicit publish.
  s.m_Settings.normal.Mono_Show = 1;
  s.PublishLiveOptions();
  EXPECT_EQ(s.CurrentLiveOptions().monoShow, 1);
  WriteProfileInt("NORMAL", "Skip ISP", 0);
  s.OnTimer(2);
  const int isp = sdk.isp;
  EXPECT_TRUE(Within([&] { return sdk.isp > isp + 3; }, 10s));
}

// A grab that answers 1 with fewer bytes than the frame is a bad frame: never published.
TEST_F(LiveRunLogicTest, ShortFrameIsCountedBadAndNeverShown) {
  sdk.shortBy = 1;
  StartThreads();
  ASSERT_TRUE(Within([&] { return s.m_nFramesBad >= 20; }, 10s));
  EXPECT_EQ(s.m_nFramesGood, 0);
  EXPECT_EQ(sdk.displayed, 0);
  EXPECT_EQ(sdk.isp, 0);
}

// The status line's frame size is the grab's, read before the exchange hands the frame
// record on (a display thread that keeps up used to leave "@   0*   0").
TEST_F(LiveRunLogicTest, StatusShowsTheGrabbedFrameSize) {
  StartThreads();
  ASSERT_TRUE(Within([&] { return s.m_nFramesGood >= 25; }, 10s));
  const std::string status = s.Status();
  EXPECT_NE(status.find("@  16*   8"), std::string::npos) << status;
}

// The hot-plug watch of a run that is paused already still ends it with a message (it
// used to return silently and leave the grab thread gone).
TEST_F(LiveRunLogicTest, HotPlugWatchOfAPausedRunPostsItsEnd) {
  s.m_nRunState = kRunStatePause;
  sdk.onRead = [](uint8_t, uint16_t, uint16_t*) { return 1; };  // the old module still answers
  EXPECT_EQ(s.HandleHotPlug(1), 0);
  PostedMessage m{};
  ASSERT_TRUE(m_Host.TakeMessage(&m, 0ms)) << "nothing posted";
  EXPECT_EQ(m.n, 0x46);
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(s.Status(), Tx(TextId::kNoImageData));
}

// The camera index is written by the hot-plug watch on the grab thread and by the keys on
// the UI thread (the thread checker watches this).
TEST_F(LiveRunLogicTest, CameraIndexWrittenByTheWatchAndTheKeys) {
  sdk.connected = 0;
  sdk.grabDefault = -1104;
  s.m_nCameraIndex = 1;
  StartThreads();
  PostedMessage m{};
  for (int i = 0; i < 5000 && !m_Host.TakeMessage(&m, 0ms); ++i) {
    s.m_nCameraIndex = i & 1;  // as keys 1 and 2 do
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(m.n, 0x46);
  s.StopWorkerThreads();
  EXPECT_TRUE(s.m_nCameraIndex == 0 || s.m_nCameraIndex == 1);
}

// RGB-IR on a frame of an odd pixel count: the 12-bit unpacking stays inside its buffer
// (the address checker sees a write past it).
TEST_F(LiveRunLogicTest, RgbIrOnAnOddFrameStaysInItsBuffers) {
  s.m_SensorCam1.width = 5;
  s.m_SensorCam1.height = 3;
  s.m_uFrameWidth = 5;
  s.m_uFrameHeight = 3;
  s.m_GrabSize = 5 * 3 * 3 / 2;
  s.m_Settings.separatergb_ir.m_SeparateRGB_IR_EN = 1;
  StartThreads();
  ASSERT_TRUE(Within([&] { return s.m_nFramesGood >= 20; }, 10s));
}

// A failed re-allocation during a re-initialisation ends the run cleanly instead of
// restarting the threads on missing buffers.
TEST_F(LiveRunLogicTest, FailedReallocationEndsTheRun) {
  StartThreads();
  ASSERT_TRUE(Within([&] { return s.m_nFramesGood >= 3; }, 10s));
  s.m_Frames.SetAllocationLimit(4096);
  s.m_SensorCam1.width = 4208;
  s.m_SensorCam1.height = 3120;
  s.ReinitSensor(-1);
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_EQ(s.m_Frames.m_pGrabBuf, nullptr);
  EXPECT_NE(s.Status().find(Tx(TextId::kFrameBufferFailed)), std::string::npos) << s.Status();
  EXPECT_EQ(live.controls.playCaption, Tx(TextId::kPlay));
  EXPECT_FALSE(live.controls.saveEnabled);
  EXPECT_FALSE(live.controls.viewLive);
  // And the threads refuse to start on missing buffers.
  EXPECT_FALSE(s.StartWorkerThreads());
}

// Key L: play stops with the running sensor's own configuration before the chosen file
// replaces it.
class ChooserWindows : public SessionWindows {
 public:
  std::string path;
  std::string ChooseSensorConfigFile() override { return path; }
};

TEST_F(LiveRunLogicTest, KeyLStopsPlayBeforeLoadingTheFile) {
  ChooserWindows windows;
  windows.path = Sim4208Path();
  s.SetWindows(&windows);
  SetSensorConfigName(&s.m_SensorFile, "OLDFILE");
  s.m_SensorFile.SlaveID = 0x20;
  s.m_pSensorConfig = &s.m_SensorFile;
  s.m_bPowerDown = 0;
  StartThreads();
  std::string nameAtStop;
  int slaveAtStop = 0;
  live.onDestroyDebug = [&] {
    if (!nameAtStop.empty()) return;
    nameAtStop = s.m_pSensorConfig->SensorName;
    slaveAtStop = s.m_pSensorConfig->SlaveID;
  };
  EXPECT_TRUE(s.PreTranslateInput(CameraSession::Input::kKey, 'L'));
  EXPECT_EQ(nameAtStop, "OLDFILE");
  EXPECT_EQ(slaveAtStop, 0x20);
  EXPECT_STREQ(s.m_SensorFile.SensorName, "SIM4208");
  s.SetWindows(nullptr);
}

// The play start shows that it is starting while the board is set up; one that fails
// leaves SAVE off and the view marked stopped.
TEST_F(LiveRunLogicTest, FailedStartLeavesSaveOffAndMarksTheView) {
  sdk.connected = 0;
  s.SetStatus("Ok:0100/Err:0000 30.0fps@1600*1200");
  EXPECT_EQ(s.StartPlay(0), 0);
  EXPECT_TRUE(live.sawStarting);
  EXPECT_FALSE(live.controls.saveEnabled);
  EXPECT_FALSE(live.controls.viewLive);
  EXPECT_FALSE(live.controls.starting);
  EXPECT_EQ(s.Status().rfind("STOPPED", 0), 0u) << s.Status();
}

// No board: said at once when the boards are listed (start-up, Enum Dev), and taken back
// when one is listed again.
TEST_F(LiveRunLogicTest, NoBoardIsSaidWhenTheBoardsAreListed) {
  EXPECT_EQ(s.EnumerateBoards(), 0);
  EXPECT_EQ(s.Status(), Tx(TextId::kNoTestrig));
}

// ---- DEBUG while stopped, over the recording SDK ----

using boardtest::BoardTest;

// DEBUG while stopped switches the rails on for the debug dialog; when no dialog opens
// they go off again at once.
TEST_F(BoardTest, DebugWithoutItsDialogPowersTheRailsDownAgain) {
  session.m_nDeviceId = 7;
  struct OneBoard : SessionWindows {
    int BoardCount() const override { return 1; }
    int BoardSelection() const override { return 0; }
  } windows;
  session.SetWindows(&windows);
  session.OnBnClickedDebug();
  const auto onOff = sdk.Named("PmuSetOnOff");
  ASSERT_GE(onOff.size(), 2u);
  const std::string& last = onOff.back();
  EXPECT_NE(onOff.front().substr(onOff.front().find(' ', 12) + 1).find_first_not_of("0,"), std::string::npos)
      << "the rails were switched on: " << onOff.front();
  EXPECT_EQ(last.substr(last.find(' ', 12) + 1).find_first_not_of("0,"), std::string::npos) << last;
  session.SetWindows(nullptr);
}

}  // namespace

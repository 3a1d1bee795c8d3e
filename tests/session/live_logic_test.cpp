// The live view's logic over a scripted SDK: the run verdict, failed starts, the message
// guards, run-state changes that never undo a stop, the grab thread's counting, the
// hot-plug watch's sequences, the register read-back and the record file.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/session/live_fake_sdk.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

class RecordingLiveHost : public LiveViewHost {
 public:
  void SetTimer(int id, int ms) override { timers.push_back({id, ms}); }
  void KillTimer(int id) override { killed.push_back(id); }
  void ApplyPlayControls(const PlayControls& c) override { controls = c; }
  std::vector<std::pair<int, int>> timers;
  std::vector<int> killed;
  PlayControls controls;
};

// A session over the fake SDK with SIM4208's identity as camera 1.
class LiveLogicTest : public LiveSessionTest {
 protected:
  LiveLogicTest() : s(sdk, m_Host) {
    s.m_SensorCam1.width = 4208;
    s.m_SensorCam1.height = 3120;
    s.m_SensorCam1.SlaveID = 0x6C;
    s.m_SensorCam1.mode = 3;
    s.m_SensorCam1.FlagReg = 0x16;
    s.m_SensorCam1.pin = 3;
    SetSensorConfigName(&s.m_SensorCam1, "SIM4208");
    s.SetLiveViewHost(&live);
    s.SetFrameSink(&m_Sink);
  }
  ~LiveLogicTest() override { s.StopWorkerThreads(); }

  // Small frame buffers and geometry for the worker threads.
  void PrepareThreads() {
    s.m_uFrameWidth = 16;
    s.m_uFrameHeight = 8;
    s.m_GrabSize = 16 * 8;
    ASSERT_TRUE(s.m_Frames.Allocate(s.RequiredFrameBytes()));
  }
  // Waits for the session to post a message.
  PostedMessage Posted(std::chrono::seconds timeout = 30s) {
    PostedMessage m{0, 0, 0};
    EXPECT_TRUE(m_Host.TakeMessage(&m, timeout));
    return m;
  }

  FakeSdk sdk;
  RecordingLiveHost live;
  CameraSession s;
};

TEST_F(LiveLogicTest, VerdictTable) {
  struct Case {
    int good, bad;
    bool ok;
  } cases[] = {{1, 9, true}, {500, 0, true}, {1, 10, false}, {500, 10, false}, {0, 0, false}, {0, 3, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CameraSession::RunVerdictOk(c.good, c.bad), c.ok) << c.good << "/" << c.bad;
    const int ok0 = s.m_nOkCount, ng0 = s.m_nNgCount;
    live.killed.clear();
    s.m_nRunState = kRunStateRun;
    s.m_bPowerDown = 0;  // standby only: the power-down's current readings take seconds
    s.m_nFramesGood = c.good;
    s.m_nFramesBad = c.bad;
    s.StopPlay();
    EXPECT_EQ(s.m_nOkCount - ok0, c.ok ? 1 : 0);
    EXPECT_EQ(s.m_nNgCount - ng0, c.ok ? 0 : 1);
    // A bad run ends automatic replay (timer 5).
    EXPECT_EQ(std::count(live.killed.begin(), live.killed.end(), 5), c.ok ? 0 : 1);
    EXPECT_EQ(live.controls.playCaption, "PLAY");
    EXPECT_TRUE(live.controls.boardListVisible);
    EXPECT_FALSE(live.controls.saveEnabled);
  }
}

TEST_F(LiveLogicTest, FailedStartCountsNgAndStaysStopped) {
  sdk.connected = 0;
  EXPECT_EQ(s.StartPlay(0), 0);
  EXPECT_EQ(s.m_nNgCount, 1);
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_FALSE(s.WorkersRunning());
  ASSERT_FALSE(m_Host.Titles().empty());
  EXPECT_NE(m_Host.Titles().back().find("(OK:0, NG:1)"), std::string::npos) << m_Host.Titles().back();
  ASSERT_FALSE(live.timers.empty());
  EXPECT_EQ(live.timers.back(), (std::pair<int, int>{3, 200}));
  EXPECT_TRUE(live.controls.pinEnabled);
  EXPECT_TRUE(live.controls.playEnabled);
  EXPECT_TRUE(live.controls.boardListVisible);
}

TEST_F(LiveLogicTest, MessageGuards) {
  // 0x46 while stopped, with no re-initialisation pending: nothing happens.
  s.OnMsgReplay(1, 0x11);
  EXPECT_EQ(s.m_nOkCount + s.m_nNgCount, 0);
  // 0x45 while running or paused: nothing happens.
  for (uint8_t state : {kRunStateRun, kRunStatePause}) {
    s.m_nRunState = state;
    s.OnMsgPlay(1, 0);
    EXPECT_EQ(s.m_nNgCount, 0);
  }
  // A re-initialisation while stopped does nothing.
  s.m_nRunState = kRunStateStop;
  s.ReinitSensor(-1);
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_EQ(sdk.Grabs(), 0);
}

TEST_F(LiveLogicTest, RunStateNeverUndoesAStop) {
  s.m_nRunState = kRunStateRun;
  EXPECT_TRUE(s.PauseRun());
  EXPECT_EQ(s.m_nRunState, kRunStatePause);
  EXPECT_TRUE(s.ResumeRun());
  EXPECT_EQ(s.m_nRunState, kRunStateRun);
  s.RequestStop();
  EXPECT_FALSE(s.PauseRun());
  EXPECT_FALSE(s.ResumeRun());
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_TRUE(s.IsStopping());
}

// The stop arrives just before a grab fails: the hot-plug watch must not turn it into a
// pause, or the display thread would never end and the stop would wait for ever.
TEST_F(LiveLogicTest, StopBeforeAFailedGrabStillEndsBothThreads) {
  PrepareThreads();
  sdk.grabDefault = -1000;
  sdk.onGrab = [this] { s.RequestStop(); };
  for (int round = 0; round < 5; ++round) {
    s.StartWorkerThreads();
    EXPECT_TRUE(FinishesWithin([&] { s.StopWorkerThreads(); }, 20s)) << "round " << round;
    EXPECT_EQ(s.m_nRunState, kRunStateStop);
  }
}

// With Show Dis, grabs that came whole are published even with new CRC errors; grabs that
// returned 0 stay errors, and a failed grab ends the thread through the hot-plug watch.
TEST_F(LiveLogicTest, GrabThreadCounting) {
  for (int showDis : {0, 1}) {
    s.m_Settings.normal.Show_Dis = showDis;
    PrepareThreads();
    sdk.grabScript = {1, 1, 0, 0, -1104};
    sdk.connected = 0;  // the board is gone when the watch asks
    int grabs = 0;
    sdk.onGrab = [&] {
      if (++grabs == 2) ++sdk.crcCount;  // frame 2 brings a CRC error
    };
    s.StartWorkerThreads();
    const PostedMessage m = Posted();
    EXPECT_EQ(m.n, 0x46);
    EXPECT_EQ(m.wParam, 1);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_TRUE(FinishesWithin([&] { s.StopWorkerThreads(); }, 20s));
    EXPECT_EQ(s.m_nFramesGood, showDis ? 2 : 1) << "Show Dis " << showDis;
    EXPECT_EQ(s.m_nFramesBad, showDis ? 2 : 3) << "Show Dis " << showDis;
    EXPECT_EQ(s.Status(), "No Testrig...");
    sdk.onGrab = nullptr;
  }
}

// Frames published faster than they are shown: every grab counts, none is shown twice.
TEST_F(LiveLogicTest, DisplayDropsFramesButNeverShowsOneTwice) {
  PrepareThreads();
  sdk.onGrab = [] { std::this_thread::sleep_for(200us); };
  s.StartWorkerThreads();
  while (sdk.Grabs() < 400) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(FinishesWithin([&] { s.StopWorkerThreads(); }, 20s));
  EXPECT_GE(s.m_nFramesGood, 400);
  EXPECT_LE(sdk.displayed.load(), s.m_nFramesGood.load());
  EXPECT_GE(sdk.displayed.load(), 1);
}

TEST_F(LiveLogicTest, HotPlugBoardGone) {
  sdk.connected = 0;
  s.m_nRunState = kRunStateRun;
  s.m_nCameraIndex = 1;
  EXPECT_EQ(s.HandleHotPlug(5), 0);
  EXPECT_EQ(s.Status(), "No Testrig...");
  EXPECT_EQ(s.m_nCameraIndex, 0);
  const PostedMessage m = Posted(1s);
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(m.lParam, 0);
}

TEST_F(LiveLogicTest, HotPlugModuleThatKeepsAnsweringStopsThePlay) {
  s.m_nRunState = kRunStateRun;
  std::vector<std::string> texts;
  sdk.onRead = [&](uint8_t, uint16_t, uint16_t*) {
    texts.push_back(s.Status());
    return 1;
  };
  EXPECT_EQ(s.HandleHotPlug(3), 0);
  EXPECT_EQ(s.m_nRunState, kRunStatePause);
  ASSERT_EQ(texts.size(), 300u);
  EXPECT_EQ(texts.front(), "Unplug the camera module,count down:1500 ms");
  EXPECT_EQ(texts[1], "Unplug the camera module,count down:1495 ms");
  EXPECT_EQ(texts.back(), "Unplug the camera module,count down:5 ms");
  EXPECT_EQ(s.Status(), "No Image data,Play again...");
  const PostedMessage m = Posted(1s);
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(m.lParam, 0);
}

TEST_F(LiveLogicTest, HotPlugSwapOfTheModuleRestartsPlay) {
  s.m_nRunState = kRunStateRun;
  int probes = 0;
  std::vector<std::string> texts;
  // Three answers, then the module is out for five probes, then a new one answers.
  sdk.onRead = [&](uint8_t, uint16_t, uint16_t*) {
    texts.push_back(s.Status());
    ++probes;
    return probes <= 3 || probes > 9 ? 1 : 0;
  };
  EXPECT_EQ(s.HandleHotPlug(0), 1);
  EXPECT_EQ(texts[0], "Unplug the camera module,count down:3000 ms");  // no frame yet: twice as long
  EXPECT_EQ(texts[3], "Unplug the camera module,count down:2985 ms");
  EXPECT_EQ(texts[4], "Hot Plug Out,Please plug in new module...");
  EXPECT_EQ(probes, 4 + 5 + 14);  // fourteen answers in a row
  EXPECT_EQ(s.Status(), "Find Sensor...");
  const PostedMessage m = Posted(1s);
  EXPECT_EQ(m.n, 0x46);
  EXPECT_EQ(m.wParam, 0);
  EXPECT_EQ(m.lParam, 0x11);
  // Pins: PWDN and RESET at the module's levels, pulsed after every missing answer.
  const std::vector<uint8_t> e = sdk.Enables();
  ASSERT_EQ(e.size(), 1u + 5 * 3);
  EXPECT_EQ(e[0], 3);
  EXPECT_EQ((std::vector<uint8_t>(e.begin() + 1, e.begin() + 4)), (std::vector<uint8_t>{3 ^ 5, 3 ^ 2, 3}));
}

TEST_F(LiveLogicTest, HotPlugEndsAtAStop) {
  s.m_nRunState = kRunStateRun;
  sdk.onRead = [](uint8_t, uint16_t, uint16_t*) { return 0; };  // gone, never back
  std::atomic<int> result{-1};
  std::thread watch([&] { result = s.HandleHotPlug(1); });
  std::this_thread::sleep_for(100ms);
  s.RequestStop();
  EXPECT_TRUE(FinishesWithin([&] { watch.join(); }, 10s));
  EXPECT_EQ(result, 0);
  PostedMessage m;
  EXPECT_FALSE(m_Host.TakeMessage(&m, 0ms));
}

// A quick size larger than the sensor outgrows buffers sized from width × height: opening
// its video makes every buffer large enough for the frame that now streams.
TEST_F(LiveLogicTest, BuffersFollowTheFrameThatStreams) {
  SensorConfig& c = s.m_SensorCam1;
  c.width = 1600;
  c.height = 1200;
  c.type = 3;
  c.Quick_w = 4000;
  c.Quick_h = 3000;
  const uint32_t words[] = {0x0100, 1};
  AssignSensorConfigList(&c, kQuick_ParaList, words, 2);
  ASSERT_TRUE(s.m_Frames.Allocate(s.RequiredFrameBytes()));
  EXPECT_EQ(s.m_Frames.Capacity(), 1600u * 1200 * 3);
  s.SwitchPlayMode(6);
  EXPECT_EQ(s.m_uFrameWidth, 4000);
  EXPECT_EQ(s.m_uFrameHeight, 3000);
  EXPECT_GE(s.m_Frames.Capacity(), 4000u * 3000 * 3);
  EXPECT_GE(s.m_Frames.Capacity(), static_cast<size_t>(s.m_GrabSize));
  EXPECT_EQ(s.Controls().roiCaption, "->Full");
}

TEST(DelayMsTest, WaitsLongerThanAsked) {
  EXPECT_GT(CameraSession::DelayMs(0), 0u);
  EXPECT_GT(CameraSession::DelayMs(3), 3000u);
}

TEST_F(LiveLogicTest, ReadBackRepeatsTheListAsReads) {
  const uint32_t list[] = {0x0100, 1,      0xFFFF, 3,      0xFFF8, 0x20,   0x0200, 7,
                           0xFFFE, 4,      0x0300, 9,      0xFFFF, 0xFEF1, 0xFFFF, 5,
                           0xFFF8, 0x30,   0xFFFF, 0xFEF0, 0x0400, 1,      0x0500};  // odd tail ignored
  EXPECT_EQ(s.ReadBackRegisterList(0x6C, list, 23, 3), 1);
  const auto reads = sdk.Reads();
  struct Want {
    uint8_t slave;
    uint16_t reg;
    uint8_t mode;
  } want[] = {{0x6C, 0x0100, 3}, {0x20, 0x0200, 3}, {0x20, 0x0300, 4}, {0x20, 0xFFFF, 4},
              {0x20, 0xFFF8, 4}, {0x20, 0x0400, 4}};
  ASSERT_EQ(reads.size(), std::size(want));
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].slave, want[i].slave) << i;
    EXPECT_EQ(reads[i].reg, want[i].reg) << i;
    EXPECT_EQ(reads[i].mode, want[i].mode) << i;
  }
}

TEST_F(LiveLogicTest, RecordFileAndCurrents) {
  std::tm t{};
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  s.m_RecordClock = [t] { return t; };
  EXPECT_FALSE(s.WriteRecordLine("lost"));
  EXPECT_TRUE(s.m_strRecordPath.empty());
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "0303090507.txt"));

  Setting("Record", "RecordFile_Enable", 1);
  Setting("Record", "RealTime_Enable", 1);
  sdk.kit = 1200;
  const int na[5] = {1000000, 2000000, 3000000, 4000000, 5000000};
  std::copy(na, na + 5, sdk.currents);
  s.m_nRunState = kRunStateRun;
  s.UpdateSupplyCurrentText();
  EXPECT_EQ(s.Currents(), "Ivp2:5.0:Iav:1.0;Ido:2.0;Idv:3.0;Iaf:4.0(mA)");
  EXPECT_EQ(s.m_strRecordPath, m_Dir / "0303090507.txt");
  EXPECT_EQ(testfiles::ReadAll(m_Dir / "0303090507.txt"), "09:05:07  Current:Ivp2:5.0:Iav:1.0;Ido:2.0;Idv:3.0;Iaf:4.0(mA)\n");

  sdk.currents[2] = -1;  // a failed reading leaves the text alone
  s.UpdateSupplyCurrentText();
  EXPECT_EQ(s.Currents(), "Ivp2:5.0:Iav:1.0;Ido:2.0;Idv:3.0;Iaf:4.0(mA)");
}

TEST_F(LiveLogicTest, LightSensorKeepsHighProximity) {
  s.m_Settings.light_sensor.Check_On = 1;
  s.m_byLightSensorAddr = 0x88;
  sdk.onRead = [](uint8_t, uint16_t reg, uint16_t* v) {
    *v = reg == 10 ? 0x9000 : 0x0123;
    return 1;
  };
  EXPECT_EQ(s.ReadLightSensor(), (int64_t{0x9000} << 16) | 0x0123);
  s.UpdateSupplyCurrentText();
  EXPECT_EQ(s.LightText(), "     (Proxmity : 36864; Light:0291)");
  sdk.onRead = [](uint8_t, uint16_t, uint16_t*) { return 0; };
  EXPECT_EQ(s.ReadLightSensor(), -1);
}

}  // namespace

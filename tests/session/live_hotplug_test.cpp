// The hot-plug watch end to end: the simulated module is pulled from the plug-in's own
// simulated board during play and a new one plugged in, then the board itself is pulled.
// The test thread plays the UI thread: it handles the session's posted messages.
#include <algorithm>
#include <set>
#include <thread>

#include "app/config/sensor_file.h"
#include "tests/common/sim_hook.h"
#include "tests/session/live_fixture.h"

namespace {

using namespace std::chrono_literals;

// The real SDK, noting each new status text when the session probes the sensor bus (the
// hot-plug watch sets its text before each probe).
class StatusTapSdk : public ZqSdk {
 public:
  CameraSession* session = nullptr;
  int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int devId) override {
    if (session) Note(session->Status());
    return ZqSdk::ReadSensorReg(slave, reg, value, mode, devId);
  }
  void Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Texts.empty() || m_Texts.back() != text) m_Texts.push_back(text);
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Texts;
  }

 private:
  std::mutex m_Lock;
  std::vector<std::string> m_Texts;
};

class LiveHotPlugTest : public LiveSessionTest {
 protected:
  LiveHotPlugTest() : s(sdk, m_Host) {
    sdk.session = &s;
    s.SetFrameSink(&m_Sink);
  }
  ~LiveHotPlugTest() override {
    if (hook) {
      hook->parts.rig.sensor->SetPowered(true);
      hook->board->Replug();
    }
    s.StopWorkerThreads();
    sdk.session = nullptr;
    s.Sdk().CloseVideo(s.m_nDeviceId);
    s.Sdk().CloseDevice(s.m_nDeviceId);
  }

  void Start() {
    const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
    ASSERT_EQ(LoadSensorConfigFile(path, &s.m_FileBuffers, &s.m_SensorFile), 1);
    s.m_Settings.normal.PIN_Channel = 0;
    Setting("Normal", "Quick Preview Mode", 0);  // the centre window: quick enough under sanitizers
    ASSERT_EQ(s.StartPlay(10), 1) << s.Status();
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->board && hook->parts.rig.sensor) << "the plug-in's simulated board is out of reach";
  }
  // Handles the next posted message as the window would; false when none came in time.
  bool HandleNextMessage(std::chrono::seconds timeout, PostedMessage* seen = nullptr) {
    PostedMessage m{};
    if (!m_Host.TakeMessage(&m, timeout)) return false;
    if (seen) *seen = m;
    if (m.n == 0x46) s.OnMsgReplay(m.wParam, m.lParam);
    if (m.n == 0x45) s.OnMsgPlay(m.wParam, m.lParam);
    return true;
  }

  StatusTapSdk sdk;
  CameraSession s;
  std::optional<ZqSimBoardHook> hook;
};

TEST_F(LiveHotPlugTest, ModuleSwapRestartsPlay) {
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(10, 60s)) << s.Status();

  // The module goes: no frames, no answers.
  hook->parts.rig.sensor->SetPowered(false);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (s.Status() != "Hot Plug Out,Please plug in new module..." && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(s.Status(), "Hot Plug Out,Please plug in new module...");
  EXPECT_EQ(s.m_nRunState, kRunStatePause);
  // The failed grab and the pause keep the last picture, marked as waiting for frames:
  // nothing but pictures reached the view (no flat grey in their place).
  s.OnTimer(2);
  EXPECT_FALSE(s.Controls().viewLive);
  EXPECT_TRUE(s.Controls().viewWaiting);
  EXPECT_EQ(m_Sink.Frames(), m_Sink.Pictures());
  std::this_thread::sleep_for(300ms);  // the watch pulses the pins of the empty socket
  PostedMessage none{};
  EXPECT_FALSE(m_Host.TakeMessage(&none, 0ms)) << "nothing is posted while the socket is empty";

  // A new module: the watch restarts play with start mode 1.
  hook->parts.rig.sensor->SetPowered(true);
  PostedMessage m{};
  ASSERT_TRUE(HandleNextMessage(30s, &m));
  EXPECT_EQ(m.n, 0x46);
  EXPECT_EQ(m.wParam, 0);
  EXPECT_EQ(m.lParam, 0x11);
  EXPECT_TRUE(s.WorkersRunning()) << s.Status();
  EXPECT_EQ(s.m_nRunState, kRunStateRun);
  const int before = m_Sink.Pictures();
  EXPECT_TRUE(m_Sink.WaitPictures(before + 10, 60s)) << s.Status();

  const std::vector<std::string> texts = sdk.Texts();
  auto at = [&](const std::string& prefix) {
    return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
  };
  const auto countDown = at("Unplug the camera module,count down:");
  const auto out = at("Hot Plug Out,Please plug in new module...");
  const auto found = at("Find Sensor...");
  ASSERT_NE(countDown, texts.end());
  EXPECT_TRUE(countDown < out && out != texts.end());
  EXPECT_NE(found, texts.end());
  EXPECT_TRUE(FinishesWithin([&] { s.OnBnClickedPlay(); }, 60s));
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
}

TEST_F(LiveHotPlugTest, BoardUnplugStopsPlay) {
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_Sink.WaitPictures(5, 60s)) << s.Status();
  hook->board->Unplug();
  PostedMessage m{};
  ASSERT_TRUE(HandleNextMessage(60s, &m)) << s.Status();
  EXPECT_EQ(m.n, 0x46);
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(m.lParam, 0);
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_FALSE(s.WorkersRunning());
  EXPECT_EQ(s.m_nCameraIndex, 0);
  EXPECT_EQ(s.Controls().playCaption, "PLAY");
  // No restart follows.
  EXPECT_FALSE(HandleNextMessage(1s));
  EXPECT_FALSE(s.WorkersRunning());
  // The ended run keeps the last picture it showed, which its STOPPED mark speaks of.
  int w = 0, h = 0;
  m_Sink.Last(&w, &h);
  EXPECT_GT(w * h, 1);
  EXPECT_EQ(m_Sink.Frames(), m_Sink.Pictures()) << "a flat grey frame replaced the picture";
}

}  // namespace

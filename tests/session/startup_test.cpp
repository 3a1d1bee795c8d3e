// Start-up, board list, close order, timers, shortcuts and user messages of the camera
// session, without a window: a recording SDK seam, host and window set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/session/app_text.h"
#include "app/session/camera_session.h"
#include "platform/ini_lock.h"
#include "tests/common/panel_hook.h"
#include "tests/common/test_files.h"

namespace {

// Records the board calls the session makes; the rest go to the real SDK.
class RecordingSdk : public ZqSdk {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> boards;  // when set, EnumerateDevice lists these instead
  // Only when this is true do EnumerateDevice and FreeEnumeratedDevice use boards and free names
  // with std::free; otherwise both pass through to the base SDK.
  bool fakeBoards = false;
  // Returned by IsDevConnect for every device; 1 by default, so board checks see a board unless a
  // test sets 0.
  int connected = 1;
  // keyResult is what GetKey returns and keyValue what it writes, and the value is written even
  // when keyResult reports a failure such as -2.
  int keyResult = 0;
  uint16_t keyValue = 0;
  // Returned by GetKitType; the status refresh test compares kit 20 with kit 1424.
  int kit = 0;
  // Called from CloseDevice after the call is recorded, so a test can inspect files at the moment
  // the board is closed.
  std::function<void(int)> onClose;

  // With fake boards, copies at most capacity names with strdup, sets count to the copies made and
  // returns 1 only if at least one was copied; e.g. boards {"A","B"} with capacity 1 gives count 1
  // and drops "B".
  int EnumerateDevice(char** names, int capacity, int* count) override {
    calls.push_back("EnumerateDevice");
    if (!fakeBoards) return ZqSdk::EnumerateDevice(names, capacity, count);
    int n = 0;
    for (const auto& b : boards)
      if (n < capacity) names[n++] = strdup(b.c_str());
    *count = n;
    return n > 0 ? 1 : 0;
  }
  // The count goes into the recorded call so a test can check that the session frees as many names
  // as were listed; fake names are released with std::free to match strdup, and their slots are
  // nulled.
  int FreeEnumeratedDevice(char** names, int count) override {
    calls.push_back("FreeEnumeratedDevice " + std::to_string(count));
    if (!fakeBoards) return ZqSdk::FreeEnumeratedDevice(names, count);
    for (int i = 0; i < count; ++i) {
      std::free(names[i]);
      names[i] = nullptr;
    }
    return 1;
  }
  int CloseDevice(int devId) override {
    calls.push_back("CloseDevice " + std::to_string(devId));
    if (onClose) onClose(devId);
    return 1;
  }
  int IsDevConnect(int) override { return connected; }
  // Records the read, writes keyValue whatever keyResult is, and returns keyResult.
  int GetKey(uint16_t* key, int) override {
    calls.push_back("GetKey");
    *key = keyValue;
    return keyResult;
  }
  int GetKitType(int) override { return kit; }
  // Always reports 800000000 Hz, the value the status refresh test expects in m_nMipiClockHz.
  int GetMipiClkFrequency(uint32_t* hz, int, int) override {
    calls.push_back("GetMipiClkFrequency");
    *hz = 800000000u;
    return 1;
  }
  // The returned device id is the index passed in, and the name is recorded with the call.
  int OpenDevice(const char* name, int* devId, int index) override {
    calls.push_back(std::string("OpenDevice ") + name);
    *devId = index;
    return 1;
  }
  // The open board's ISP values.
  int gamma = 0, contrast = 0, saturation = 0, sharpness = 0, noise = 0, dead = 0;
  // algorithm and gains back GetRaw2RgbAlgorithm and GetDigitalGain; the gains are red, green and
  // blue in that order.
  uint8_t algorithm = 0;
  float gains[3] = {};
  // Each getter assigns the stored value through the comma operator and reports success with 1.
  int GetGamma(int* v, int) override { return *v = gamma, 1; }
  int GetContrast(int* v, int) override { return *v = contrast, 1; }
  int GetSaturation(int* v, int) override { return *v = saturation, 1; }
  int GetSharpness(int* v, int) override { return *v = sharpness, 1; }
  int GetNoiseReduction(int* v, int) override { return *v = noise, 1; }
  int GetDeadPixelsClean(int* v, int) override { return *v = dead, 1; }
  int GetRaw2RgbAlgorithm(uint8_t* v, int) override { return *v = algorithm, 1; }
  int GetDigitalGain(float* r, float* g, float* b, int) override {
    *r = gains[0], *g = gains[1], *b = gains[2];
    return 1;
  }
};

// One PostUserMessage call: message number n with its two parameters.
struct Posted {
  int n;
  intptr_t w, l;
};

// Host with no window: posted messages and message-box texts are kept in order, and the title
// keeps only the last value set.
class RecordingHost : public SessionHost {
 public:
  std::vector<Posted> posted;
  std::vector<std::string> messages;
  std::string title;
  void PostUserMessage(int n, intptr_t w, intptr_t l) override { posted.push_back({n, w, l}); }
  // Every message box is answered with 1; the caption and flags are ignored.
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    messages.push_back(text);
    return 1;
  }
  void SetTitle(const std::string& t) override { title = t; }
};

// Window set without windows: timer and pane changes land in events in call order, so close-order
// tests can compare sequences, and the other members feed or record each dialog the session asks
// for.
class RecordingWindows : public SessionWindows {
 public:
  std::map<int, int> timers;  // running timers and their periods
  std::vector<std::string> events;
  std::vector<std::string> boardLines;
  int selection = -1;
  bool pane = false;
  std::string paneText;
  bool i2cDebug = false;
  std::string chosenFile;

  void SetTimer(int id, int ms) override {
    // Setting an id that is already running replaces its period, as a map assignment does.
    timers[id] = ms;
    events.push_back("SetTimer " + std::to_string(id));
  }
  void KillTimer(int id) override {
    timers.erase(id);
    events.push_back("KillTimer " + std::to_string(id));
  }
  void SetBoardList(const std::vector<std::string>& lines) override {
    boardLines = lines;
    // A filled list has its first line selected; an empty one has no selection, -1.
    selection = lines.empty() ? -1 : 0;
  }
  int BoardSelection() const override { return selection; }
  int BoardCount() const override { return static_cast<int>(boardLines.size()); }
  bool paneShown = false;
  bool CreateTestInfo(bool show, int) override {
    pane = true;
    paneShown = show;
    events.push_back("CreateTestInfo");
    return true;
  }
  void DestroyTestInfo() override {
    pane = false;
    events.push_back("DestroyTestInfo");
  }
  bool HasTestInfo() const override { return pane; }
  size_t TestInfoTextLength() const override { return paneText.size(); }
  void SetTestInfoText(const std::string& t) override { paneText = t; }
  void AppendTestInfoText(const std::string& t) override { paneText += t; }
  bool HasI2cDebug() const override { return i2cDebug; }
  // Assigns true and returns it, so opening always succeeds.
  bool OpenI2cDebug(const I2cDebugSetup&) override { return i2cDebug = true; }
  void DestroyI2cDebug() override {
    i2cDebug = false;
    events.push_back("DestroyI2cDebug");
  }
  std::string ChooseSensorConfigFile() override { return chosenFile; }
  // RunLogin's result; 2 by default, which the setup test treats as a refused password, while 1
  // counts as accepted.
  int login = 2;
  std::string sheetTitle;
  int sheetFlag = -1;
  std::string richText;
  int pinDialogs = 0;
  int RunLogin() override { return login; }
  bool OpenTestSheet(const std::string& title, int flag) override {
    sheetTitle = title;
    sheetFlag = flag;
    return true;
  }
  void AppendRichText(const std::string& text, int, int, int) override { richText += text; }
  // Only counts the dialogs; the state is left untouched and 2 is returned.
  int RunPinDialog(PinDialogState&) override {
    ++pinDialogs;
    return 2;
  }
  int mainFocus = 0;
  void ShowTestInfo(bool show) override { paneShown = show; }
  void FocusMainWindow() override { ++mainFocus; }
  bool chooser = false;
  bool HasConfigChooser() const override { return chooser; }
  bool sheet = false;
  CcmTestParams sheetParams;
  // out is written only when sheet is true; the result tells the session whether sheet parameters
  // exist.
  bool TestSheetParams(CcmTestParams* out) const override {
    if (sheet) *out = sheetParams;
    return sheet;
  }
  std::string testIni;
  // Always reports a choice and gives testIni as the path, so saves and loads go to the file the
  // test names.
  bool ChooseTestIni(const std::string&, std::string* path) override {
    *path = testIni;
    return true;
  }
};

// Fixture that gives every test a fresh temporary program folder, a recording SDK, host and window
// set, and a session built over them.
class StartupTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before folder_ takes its path, and sdk_
  // and host_ exist before session_ is built on them; the windows are attached before any test
  // calls the session.
  StartupTest() : folder_(dir_.path()), session_(sdk_, host_) { session_.SetWindows(&windows_); }
  // Runs before the members are destroyed, so the profile path is reset while the temporary folder
  // still exists.
  ~StartupTest() override { ResetProfilePath(); }

  testfiles::TempDir dir_;
  testfiles::ScopedProgramFolder folder_;
  RecordingSdk sdk_;
  RecordingHost host_;
  RecordingWindows windows_;
  CameraSession session_;
};

// Uses the base SDK's board listing, so the first line must start with "Device #1: " and go on
// with a non-empty name. Start-up also starts timer 2 at 100 ms, leaves the camera stopped with no
// board chosen and powered down, and ends the title with the no-sensor text.
TEST_F(StartupTest, StartUpListsTheSimulatedBoard) {
  session_.InitSession();
  ASSERT_FALSE(windows_.boardLines.empty());
  EXPECT_EQ(windows_.boardLines[0].rfind("Device #1: ", 0), 0u) << windows_.boardLines[0];
  EXPECT_GT(windows_.boardLines[0].size(), std::strlen("Device #1: "));
  EXPECT_EQ(windows_.timers.count(2), 1u);
  EXPECT_EQ(windows_.timers[2], 100);
  EXPECT_EQ(session_.m_nRunState, kRunStateStop);
  EXPECT_EQ(session_.m_nBoardIndex, -1);
  EXPECT_EQ(session_.m_bPowerDown, 1);
  const std::string suffix = Tx(TextId::kNoSensorTitle);
  ASSERT_GE(host_.title.size(), suffix.size());
  EXPECT_EQ(host_.title.substr(host_.title.size() - suffix.size()), suffix) << host_.title;
}

TEST_F(StartupTest, StartUpReadsTheLightPanelLevelsOnce) {
  sim::LightPanel& panel = testhook::FreshLightPanel();
  panel.SetLevels(321, 9);
  session_.InitSession();
  // Start-up reads the levels; loading vgset.ini's test parameters (no level keys in it)
  // reads them again and sends the panel its own levels back, sub first.
  const auto transfers = panel.Transfers();
  // The first transfer carries the levels in bytes 4 to 6: 321 is split into 321 >> 8 = 1 and 321
  // & 0xFF = 65, then comes the sub level 9. Two request-67 reads are followed by the two level
  // writes.
  ASSERT_EQ(transfers.size(), 4u);
  EXPECT_EQ(transfers[0].requestType, 0xC0);
  EXPECT_EQ(transfers[0].request, 67);
  EXPECT_EQ(transfers[0].data, (std::vector<uint8_t>{0, 0, 0, 0, 321 >> 8, 321 & 0xFF, 9, 0}));
  EXPECT_EQ(transfers[1].request, 67);
  EXPECT_EQ(transfers[2].request, 65);
  EXPECT_EQ(transfers[3].request, 64);
  EXPECT_EQ(panel.MainLevel(), 321);
  EXPECT_EQ(panel.SubLevel(), 9);
  // The panel comes by reference from the hook and outlives the test, so it is reset before
  // another test uses it.
  panel.Reset();
}

// Loading a test-parameter file sends its levels to the panel; saving one, and APPLY of
// the settings sheet, store the levels the panel reports. Without a panel the level
// keys are neither read nor written.
TEST_F(StartupTest, TestParameterFilesCarryTheLightPanelsLevels) {
  sim::LightPanel& panel = testhook::FreshLightPanel();
  panel.SetLevels(300, 7);
  SetSensorConfigName(&session_.m_SensorCam1, "SIM4208");
  const std::string file = dir_ / "bench.ini";
  windows_.testIni = file;
  // Saving asks ChooseTestIni for a path, which gives bench.ini; the file then holds the panel's
  // 300 and 7 under [_MTF].
  session_.OnUserMessage(0x37, 0, 0);  // save
  SettingsFile f(file);
  EXPECT_EQ(f.GetInt("_MTF", "Main LS", -1), 300);
  EXPECT_EQ(f.GetInt("_MTF", "Sub LS", -1), 7);

  ASSERT_TRUE(f.WriteInt("_MTF", "Main LS", 512));
  ASSERT_TRUE(f.WriteInt("_MTF", "Sub LS", 65536 + 3));  // the low 16 bits count
  // Loading sends 512 and 65539 & 0xFFFF = 3 to the panel.
  session_.OnUserMessage(0x36, 0, 0);  // load
  EXPECT_EQ(panel.MainLevel(), 512);
  EXPECT_EQ(panel.SubLevel(), 3);

  panel.SetLevels(200, 4);  // the operator turned the panel's knob
  windows_.sheet = true;
  // A copy of the current parameters lets APPLY change nothing but the levels, which it reads back
  // from the panel, so 200 and 4 land in vgset.ini in the temporary folder.
  windows_.sheetParams = session_.m_TestSettings;
  session_.OnUserMessage(0x35, 0, 0);  // APPLY
  SettingsFile ini(dir_ / "vgset.ini");
  EXPECT_EQ(ini.GetInt("_MTF", "Main LS", -1), 200);
  EXPECT_EQ(ini.GetInt("_MTF", "Sub LS", -1), 4);

  // With the panel absent, saving other.ini writes no Main LS key, so the default -1 comes back,
  // and loading bench.ini, which does hold level keys, sends no transfer.
  panel.SetPresent(false);
  panel.ClearTransfers();
  const std::string other = dir_ / "other.ini";
  windows_.testIni = other;
  session_.OnUserMessage(0x37, 0, 0);
  EXPECT_EQ(SettingsFile(other).GetInt("_MTF", "Main LS", -1), -1);
  windows_.testIni = file;
  session_.OnUserMessage(0x36, 0, 0);
  EXPECT_TRUE(panel.Transfers().empty());
  panel.Reset();
}

// Two fake boards are listed as "Device #n: name" counting from 1, their names are kept by index,
// and the SDK is asked to free both. An empty list returns 0 and clears both the lines and the
// first stored name.
TEST_F(StartupTest, BoardListNumbersFromOneAndFreesTheNamesWithTheSdk) {
  sdk_.fakeBoards = true;
  sdk_.boards = {"Testrig A", "Testrig B"};
  EXPECT_EQ(session_.EnumerateBoards(), 2);
  EXPECT_EQ(windows_.boardLines, (std::vector<std::string>{"Device #1: Testrig A", "Device #2: Testrig B"}));
  EXPECT_EQ(session_.m_strDeviceName[1], "Testrig B");
  EXPECT_NE(std::find(sdk_.calls.begin(), sdk_.calls.end(), "FreeEnumeratedDevice 2"), sdk_.calls.end());

  sdk_.boards.clear();
  EXPECT_EQ(session_.EnumerateBoards(), 0);
  EXPECT_TRUE(windows_.boardLines.empty());
  EXPECT_TRUE(session_.m_strDeviceName[0].empty());
}

// Selecting board 1 closes device 7, the id of the open board, not index 1; it also moves the
// board index and saves the settings into the temporary folder.
TEST_F(StartupTest, ChangingTheBoardClosesTheOldBoardNotTheNewIndex) {
  sdk_.fakeBoards = true;
  sdk_.boards = {"A", "B"};
  session_.EnumerateBoards();
  session_.m_nBoardIndex = 0;
  session_.m_nDeviceId = 7;  // the open board's id
  // Clearing the log leaves only the calls made by the selection change.
  sdk_.calls.clear();

  windows_.selection = 1;
  session_.OnCbnSelchangeDevice();
  EXPECT_EQ(sdk_.calls, (std::vector<std::string>{"CloseDevice 7"}));
  EXPECT_EQ(session_.m_nBoardIndex, 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "vgset.ini"));  // saved on the change

  // The same board again, or any change while the camera runs: nothing is closed.
  sdk_.calls.clear();
  // The selection is still 1, equal to the board index, so nothing is closed; the next change, to
  // 0, comes while running and is ignored, so the index stays 1.
  session_.OnCbnSelchangeDevice();
  session_.m_nRunState = kRunStateRun;
  windows_.selection = 0;
  session_.OnCbnSelchangeDevice();
  EXPECT_TRUE(sdk_.calls.empty());
  EXPECT_EQ(session_.m_nBoardIndex, 1);
}

// The close must stop timers 2, 3 and 5 first and destroy the test pane as its last window event.
// It must also save the settings before closing device 3, which is the last SDK call, and leave
// the sensor powered down.
TEST_F(StartupTest, CloseStopsTimersSavesSettingsAndClosesTheBoardLast) {
  session_.InitSession();
  session_.m_nDeviceId = 3;
  session_.m_Settings.grid.hw = 321;
  bool settingsOnDiskAtClose = false;
  // Runs inside CloseDevice, so it sees vgset.ini as it was written before the board closed: both
  // the changed hw value and the Test Selection key must already be on disk.
  sdk_.onClose = [&](int) {
    const std::string ini = testfiles::ReadAll(dir_ / "vgset.ini");
    settingsOnDiskAtClose = ini.find("hw=321") != std::string::npos && ini.find("Test Selection=") != std::string::npos;
  };
  windows_.events.clear();
  sdk_.calls.clear();

  session_.OnClose();
  EXPECT_TRUE(windows_.timers.empty());
  // The three kills and the destroy make at least four events.
  ASSERT_GE(windows_.events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(windows_.events.begin(), windows_.events.begin() + 3),
            (std::vector<std::string>{"KillTimer 2", "KillTimer 3", "KillTimer 5"}));
  EXPECT_EQ(windows_.events.back(), "DestroyTestInfo");
  ASSERT_FALSE(sdk_.calls.empty());
  EXPECT_EQ(sdk_.calls.back(), "CloseDevice 3");
  EXPECT_TRUE(settingsOnDiskAtClose);
  EXPECT_EQ(session_.m_bPowerDown, 1);
}

// Settings held by another program past the wait: nothing is written, and the operator
// is told instead of the close passing as saved.
TEST_F(StartupTest, SettingsThatCannotBeSavedAreReportedAtClose) {
  session_.InitSession();
  const std::string ini = GetProfilePath();
  const std::string before = testfiles::ReadAll(ini);
  session_.m_Settings.grid.hw = 321;
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // The holder takes the ini lock on its own thread and keeps it until the main thread sets
  // release.
  std::thread holder([&] {
    platform::IniLock lock(ini);
    std::unique_lock<std::mutex> l(m);
    held = lock.Held();
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    // Waits until the holder has taken the lock and signalled; without this, OnClose could save
    // before the lock is held.
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return held; });
  }
  // Shortens the lock wait to 50 ms so the close gives up quickly; the call returns the previous
  // wait, which is restored after the close.
  const auto wait = platform::SetIniLockWait(std::chrono::milliseconds(50));
  host_.messages.clear();
  session_.OnClose();
  platform::SetIniLockWait(wait);
  {
    // release is set under the mutex before the notify, so the holder's predicate cannot miss it.
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  // The file is byte for byte as it was before the close, and exactly one message names the ini
  // path.
  EXPECT_EQ(testfiles::ReadAll(ini), before);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find(ini), std::string::npos);
}

// ---- shortcuts ----

TEST(ShortcutTable, EveryKeyAndMouseInputHasOneEntry) {
  // Keys enter the map as (0, key code) and every other input as (input, 0), so a key bound in two
  // entries, or a second entry for the same mouse input, makes emplace fail; zero key slots are
  // skipped. Each entry must also have an action.
  size_t count = 0;
  const CameraSession::Shortcut* table = CameraSession::ShortcutTable(&count);
  std::map<std::pair<int, int>, std::string> seen;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_NE(table[i].action, nullptr) << table[i].name;
    if (table[i].input != CameraSession::Input::kKey) {
      EXPECT_TRUE(seen.emplace(std::make_pair(static_cast<int>(table[i].input), 0), table[i].name).second)
          << table[i].name;
      continue;
    }
    for (uint16_t k : table[i].keys) {
      if (k) {
        EXPECT_TRUE(seen.emplace(std::make_pair(0, int(k)), table[i].name).second) << table[i].name;
      }
    }
  }
}

// Every case sets the run state and camera index and clears power-down, so no case depends on the
// one before; e.g. "1 with camera 2" starts at index 1 and ends handled at 0, while the same key
// at index 0 is passed on.
TEST_F(StartupTest, KeyTable) {
  using Input = CameraSession::Input;
  struct Case {
    const char* what;
    uint16_t vk;
    uint8_t runState;
    int cameraBefore;
    bool handled;
    int cameraAfter;
    uint8_t runStateAfter;
  };
  const Case cases[] = {
      {"Esc", 0x1B, kRunStateStop, 0, true, 0, kRunStateStop},
      {"Space stops a running camera", 0x20, kRunStateRun, 0, true, 0, kRunStateStop},
      {"P stops a running camera", 'P', kRunStateRun, 0, true, 0, kRunStateStop},
      {"1 with camera 2", '1', kRunStateStop, 1, true, 0, kRunStateStop},
      {"1 with camera 1 passes on", '1', kRunStateStop, 0, false, 0, kRunStateStop},
      {"numeric-pad 1", 0x61, kRunStateStop, 1, true, 0, kRunStateStop},
      {"comma", 0xBC, kRunStateStop, 1, true, 0, kRunStateStop},
      {"2 while stopped only switches", '2', kRunStateStop, 0, true, 1, kRunStateStop},
      {"2 with camera 2 passes on", '2', kRunStateStop, 1, false, 1, kRunStateStop},
      {"full stop", 0xBE, kRunStateStop, 0, true, 1, kRunStateStop},
      {"unknown key", 'Q', kRunStateStop, 0, false, 0, kRunStateStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session_.m_nRunState = c.runState;
    session_.m_nCameraIndex = c.cameraBefore;
    session_.m_bPowerDown = 0;
    EXPECT_EQ(session_.PreTranslateInput(Input::kKey, c.vk), c.handled);
    EXPECT_EQ(session_.m_nCameraIndex, c.cameraAfter);
    EXPECT_EQ(session_.m_nRunState, c.runStateAfter);
  }
  // Key 2 powers the sensor down for the next start even while stopped.
  session_.m_nCameraIndex = 0;
  session_.m_bPowerDown = 0;
  session_.PreTranslateInput(Input::kKey, '2');
  EXPECT_EQ(session_.m_bPowerDown, 1);
}

// T resets the OK and NG counts from 4 and 2 to 0, turns replay on and starts timer 5 at 4000 ms;
// S kills timer 5 and turns replay off.
TEST_F(StartupTest, KeysTAndSStartAndEndAutomaticReplay) {
  using Input = CameraSession::Input;
  session_.m_nOkCount = 4;
  session_.m_nNgCount = 2;
  EXPECT_TRUE(session_.PreTranslateInput(Input::kKey, 'T'));
  EXPECT_EQ(windows_.timers.count(5), 1u);
  EXPECT_EQ(windows_.timers[5], 4000);
  EXPECT_EQ(session_.m_bAutoReplay, 1);
  EXPECT_EQ(session_.m_nOkCount, 0);
  EXPECT_EQ(session_.m_nNgCount, 0);

  EXPECT_TRUE(session_.PreTranslateInput(Input::kKey, 'S'));
  EXPECT_EQ(windows_.timers.count(5), 0u);
  EXPECT_EQ(session_.m_bAutoReplay, 0);

  // With the pane shown T moves to the next test item instead.
  session_.m_Settings.normal.Show_Test_Information = 1;
  // The key is handled, but no replay timer starts.
  EXPECT_TRUE(session_.PreTranslateInput(Input::kKey, 'T'));
  EXPECT_EQ(windows_.timers.count(5), 0u);
}

// The third argument says whether the pointer is over the picture, as the cases' comments use it.
TEST_F(StartupTest, MouseInputs) {
  using Input = CameraSession::Input;
  // Wheel over the picture while stopped is swallowed; outside it goes on.
  session_.m_nRunState = kRunStateStop;
  EXPECT_TRUE(session_.PreTranslateInput(Input::kWheelAway, 0, true));
  EXPECT_FALSE(session_.PreTranslateInput(Input::kWheelAway, 0, false));
  // Running with the buttons disabled: passed on.
  session_.m_nRunState = kRunStateRun;
  EXPECT_FALSE(session_.PreTranslateInput(Input::kWheelTowardUser, 0, true));
  // Right button switches the camera, running or not.
  session_.m_nRunState = kRunStateStop;
  session_.m_nCameraIndex = 0;
  // The camera index goes from 0 to 1.
  EXPECT_TRUE(session_.PreTranslateInput(Input::kRightButton));
  EXPECT_EQ(session_.m_nCameraIndex, 1);
  // Only the handled result of the middle button is checked.
  EXPECT_TRUE(session_.PreTranslateInput(Input::kMiddleButton));
}

// Timer 3 is preset to 200 ms; after a cancelled choice it must be running again with that period,
// and a file that does not exist behaves the same.
TEST_F(StartupTest, CancelledConfigChooserRestartsTheBoardWatch) {
  using Input = CameraSession::Input;
  windows_.timers[3] = 200;
  windows_.chosenFile.clear();  // cancelled
  EXPECT_TRUE(session_.PreTranslateInput(Input::kKey, 'L'));
  EXPECT_EQ(windows_.timers.count(3), 1u);
  EXPECT_EQ(windows_.timers[3], 200);

  // A file that does not load counts as cancelled too.
  windows_.chosenFile = dir_ / "missing.ini";
  EXPECT_TRUE(session_.PreTranslateInput(Input::kKey, 'L'));
  EXPECT_EQ(windows_.timers.count(3), 1u);
}

// ---- timers ----

TEST_F(StartupTest, BoardWatchWhileStopped) {
  // Stopped and once present, a tick with the board gone shows the no-board status, clears
  // presence and powers down. The tick after reconnection shows the connected status, and a later
  // tick leaves another status alone.
  session_.m_nRunState = kRunStateStop;
  session_.m_bDevicePresent = 1;
  session_.m_bPowerDown = 0;
  sdk_.connected = 0;
  session_.OnTimer(3);
  EXPECT_EQ(session_.Status(), Tx(TextId::kNoTestrig));
  EXPECT_EQ(session_.m_bDevicePresent, 0);
  EXPECT_EQ(session_.m_bPowerDown, 1);

  sdk_.connected = 1;
  session_.OnTimer(3);
  EXPECT_EQ(session_.Status(), Tx(TextId::kTestrigConnected));
  EXPECT_EQ(session_.m_bDevicePresent, 1);
  session_.SetStatus("other");
  session_.OnTimer(3);
  EXPECT_EQ(session_.Status(), "other");  // told once
}

// A key value and result of 1 make every read see a key. Stopped posts 0x45 and running posts
// 0x46, each with parameters 1 and 0 and with timer 3 killed; paused reads nothing, posts nothing
// and keeps timer 3.
TEST_F(StartupTest, BoardKeyStartsOrStopsAndIsNotReadWhilePaused) {
  struct Case {
    uint8_t runState;
    int expectedMessage;  // 0: none
  };
  const Case cases[] = {{kRunStateStop, 0x45}, {kRunStateRun, 0x46}, {kRunStatePause, 0}};
  sdk_.keyResult = 1;
  sdk_.keyValue = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.runState));
    host_.posted.clear();
    sdk_.calls.clear();
    // Timer 3 is restored in each case because a posted message kills it.
    windows_.timers[3] = 100;
    session_.m_nRunState = c.runState;
    session_.OnTimer(3);
    if (c.expectedMessage == 0) {
      EXPECT_TRUE(host_.posted.empty());
      EXPECT_TRUE(sdk_.calls.empty());
      EXPECT_EQ(windows_.timers.count(3), 1u);
    } else {
      ASSERT_EQ(host_.posted.size(), 1u);
      EXPECT_EQ(host_.posted[0].n, c.expectedMessage);
      EXPECT_EQ(host_.posted[0].w, 1);
      EXPECT_EQ(host_.posted[0].l, 0);
      EXPECT_EQ(windows_.timers.count(3), 0u);
    }
  }
  // A failed key read sees no key.
  sdk_.keyResult = -2;
  host_.posted.clear();
  session_.m_nRunState = kRunStateStop;
  // Stopped with keyResult -2: nothing is posted even though keyValue is still 1.
  session_.OnTimer(3);
  EXPECT_TRUE(host_.posted.empty());
}

// Timer 2 rereads Skip ISP from the profile. With kit 20, stopped and no good frames, it reports
// nothing and skips the MIPI read; with kit 1424, running and 5 good frames, it reports status and
// currents and stores the 800000000 Hz clock.
TEST_F(StartupTest, StatusRefreshRereadsSkipIspAndReadsTheMipiClockOnlyWithFrames) {
  WriteProfileInt("NORMAL", "Skip ISP", 1);
  sdk_.kit = 20;
  session_.m_nFramesGood = 0;
  unsigned show = session_.OnTimer(2);
  EXPECT_EQ(session_.m_Settings.normal.Skip_ISP, 1);
  EXPECT_EQ(show, 0u);  // stopped, and a kit without current readings
  EXPECT_TRUE(std::find(sdk_.calls.begin(), sdk_.calls.end(), "GetMipiClkFrequency") == sdk_.calls.end());

  sdk_.kit = 1424;
  session_.m_nFramesGood = 5;
  session_.m_nRunState = kRunStateRun;
  show = session_.OnTimer(2);
  EXPECT_EQ(show, CameraSession::kShowStatus | CameraSession::kShowCurrents);
  EXPECT_EQ(session_.m_nMipiClockHz, 800000000);
}

// ---- user messages ----

TEST_F(StartupTest, PlayModeMessageTogglesBetweenFullFrameAndTheStoredMode) {
  struct Case {
    const char* what;
    uint8_t runState;
    int stored;  // [Normal] Quick Preview Mode
    uint8_t modeBefore;
    intptr_t lParam;
    intptr_t result;
    uint8_t modeAfter;
  };
  const Case cases[] = {
      {"centre to full", kRunStateRun, 0, 0, -1, 1, 7},
      {"full to centre", kRunStateRun, 0, 7, -1, 1, 0},
      {"full to nine grids", kRunStatePause, 5, 7, -1, 1, 5},
      {"stored full counts as centre", kRunStateRun, 7, 7, -1, 1, 0},
      {"quick without quick data is centre", kRunStateRun, 6, 7, -1, 1, 0},
      {"stopped: no toggle", kRunStateStop, 0, 0, -1, 1, 0},
      {"positive lParam: no toggle", kRunStateRun, 0, 0, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfileInt("Normal", "Quick Preview Mode", c.stored);
    session_.m_nRunState = c.runState;
    session_.m_byPlayMode = c.modeBefore;
    EXPECT_EQ(session_.OnUserMessage(0x49, 0, c.lParam), c.result);
    EXPECT_EQ(session_.m_byPlayMode, c.modeAfter);
  }
}

// Makes a malloc copy that includes the terminator; the session receives it through the message's
// first parameter and frees it, as the test's leak comment expects.
char* CText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// "start " plus "one" gives "start one". The 20000 x's are appended because the pane held 9
// characters, giving 20009; the next text replaces the whole pane because it then holds more than
// 10000, and later texts append again.
TEST_F(StartupTest, AppendInfoReplacesALongTextAndAppendsOtherwise) {
  // Without a pane the text is only freed (the leak check of the asan build sees it).
  session_.OnUserMessage(0x4d, reinterpret_cast<intptr_t>(CText("lost")), 0);

  windows_.pane = true;
  windows_.paneText = "start ";
  session_.OnUserMessage(0x4d, reinterpret_cast<intptr_t>(CText("one")), 0);
  EXPECT_EQ(windows_.paneText, "start one");

  session_.OnUserMessage(0x4d, reinterpret_cast<intptr_t>(CText(std::string(20000, 'x'))), 0);
  EXPECT_EQ(windows_.paneText.size(), 20009u);  // appended: the text was short
  session_.OnUserMessage(0x4d, reinterpret_cast<intptr_t>(CText("next")), 0);
  EXPECT_EQ(windows_.paneText, "next");  // replaced: more than 10000 characters
  session_.OnUserMessage(0x4d, reinterpret_cast<intptr_t>(CText(" more")), 0);
  EXPECT_EQ(windows_.paneText, "next more");
  session_.OnUserMessage(0x4d, 0, 0);  // no text: nothing
  EXPECT_EQ(windows_.paneText, "next more");
}

TEST_F(StartupTest, SmallMessages) {
  // 0x21 sets the record request and clears test enable only while running, and 0x22 clears the
  // request; while stopped 0x21 changes nothing.
  session_.m_nRunState = kRunStateRun;
  session_.OnUserMessage(0x21, 1, 0);
  EXPECT_EQ(session_.m_bRecordRequest, 1);
  EXPECT_EQ(session_.m_bTestEnabled, 0);
  session_.OnUserMessage(0x22, 0, 0);
  EXPECT_EQ(session_.m_bRecordRequest, 0);
  session_.m_nRunState = kRunStateStop;
  session_.OnUserMessage(0x21, 1, 0);  // only while running
  EXPECT_EQ(session_.m_bRecordRequest, 0);

  // The first parameter becomes the output format order.
  session_.OnUserMessage(0x32, 3, 0);
  EXPECT_EQ(session_.m_nOutFormatOrder, 3);

  session_.m_Settings.normal.Test_Selection = 1;
  // With Test_Selection 1, parameter 0x102 gives test item 7, per the comment below; with
  // Test_Selection 2, parameter 2 gives 2.
  session_.OnUserMessage(0x3b, 0x102, 0);
  EXPECT_EQ(session_.m_byTestItem, 7);  // low byte 2, focus and blemish
  session_.m_Settings.normal.Test_Selection = 2;
  session_.OnUserMessage(0x3b, 2, 0);
  EXPECT_EQ(session_.m_byTestItem, 2);

  // The debug dialog's close: destroyed once; a second message finds none.
  windows_.i2cDebug = true;
  session_.OnUserMessage(0x33, 0, 0);
  session_.OnUserMessage(0x33, 0, 0);
  EXPECT_EQ(std::count(windows_.events.begin(), windows_.events.end(), "DestroyI2cDebug"), 1);
}

// The pane is rebuilt whenever the selection changes and shown only with a test selected and
// display mode 4; e.g. 2 to 0 rebuilds it hidden, 0 to 2 with mode 0 is hidden too, and 1 to 1
// neither rebuilds nor shows. A rebuilt pane's shown state is stored in Show_Test_Information.
TEST_F(StartupTest, TestSelectionRebuildsThePaneShownOnlyWithATestAndAView) {
  struct Case {
    int before, selection, displayMode;
    bool rebuilt, shown;
  };
  const Case cases[] = {
      {0, 1, 4, true, true},  {1, 2, 4, true, true},   {2, 0, 4, true, false},
      {0, 2, 0, true, false}, {1, 1, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.selection));
    session_.m_Settings.normal.Test_Selection = c.before;
    session_.m_Settings.normal.Display_Mode = static_cast<uint8_t>(c.displayMode);
    windows_.events.clear();
    // paneShown is cleared in each case, so an unchanged selection leaves it false.
    windows_.paneShown = false;
    session_.OnCbnSelchangeTestSel(c.selection);
    EXPECT_EQ(session_.m_Settings.normal.Test_Selection, c.selection);
    EXPECT_EQ(std::count(windows_.events.begin(), windows_.events.end(), "CreateTestInfo"), c.rebuilt ? 1 : 0);
    EXPECT_EQ(windows_.paneShown, c.shown);
    if (c.rebuilt) {
      EXPECT_EQ(session_.m_Settings.normal.Show_Test_Information, c.shown ? 1 : 0);
    }
  }
}

// With one fake board that reports no connection, Debug sets the check-power status, opens no
// dialog and clears presence; once the board is connected it opens the dialog.
TEST_F(StartupTest, DebugWithoutABoardSaysSoAndOpensNothing) {
  sdk_.fakeBoards = true;
  sdk_.boards = {"A"};
  sdk_.connected = 0;
  session_.EnumerateBoards();
  session_.OnBnClickedDebug();
  EXPECT_EQ(session_.Status(), Tx(TextId::kNoTestrigCheckPower));
  EXPECT_FALSE(windows_.i2cDebug);
  EXPECT_EQ(session_.m_bDevicePresent, 0);

  sdk_.connected = 1;
  session_.OnBnClickedDebug();
  EXPECT_TRUE(windows_.i2cDebug);
}

// Login 2 opens no sheet. Once accepted, a named sensor titles the sheet "name:test ini" with flag
// 1. Without a sensor, grab-only gives "CCM Setup:Normal" with flag 0 and a rich-text note;
// otherwise the title is "Only Grab" with flag 1.
TEST_F(StartupTest, SetupAsksForThePasswordAndTitlesTheSheet) {
  struct Case {
    const char* what;
    int login;
    const char* sensor;
    int onlyGrab;
    const char* title;  // nullptr: no sheet
    int flag;
    bool note;
  };
  const Case cases[] = {
      {"password refused", 2, "SIM4208", 0, nullptr, -1, false},
      {"sensor known", 1, "SIM4208", 0, "SIM4208:tests.ini", 1, false},
      {"no sensor, grab only", 1, "", 1, "CCM Setup:Normal", 0, true},
      {"no sensor", 1, "", 0, "Only Grab", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    windows_.login = c.login;
    windows_.sheetTitle.clear();
    windows_.sheetFlag = -1;
    windows_.richText.clear();
    // The sensor name is set on whichever configuration the session currently points at.
    SetSensorConfigName(session_.m_pSensorConfig, c.sensor);
    session_.m_strTestIniName = "tests.ini";
    session_.m_Settings.normal.ONLY_Grab = c.onlyGrab;
    session_.OnBnClickedSetup();
    EXPECT_EQ(windows_.sheetTitle, c.title ? c.title : "");
    EXPECT_EQ(windows_.sheetFlag, c.flag);
    EXPECT_EQ(windows_.richText.empty(), !c.note);
  }
}

// While running, the pin button only shows the refusal text; once stopped it runs the dialog once
// and shows no further message.
TEST_F(StartupTest, PinButtonRefusesWhileTheCameraRuns) {
  session_.m_nRunState = kRunStateRun;
  session_.OnBnClickedPin();
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"Working State,You can't change Pin!!!"}));
  EXPECT_EQ(windows_.pinDialogs, 0);
  session_.m_nRunState = kRunStateStop;
  session_.OnBnClickedPin();
  EXPECT_EQ(windows_.pinDialogs, 1);
  EXPECT_EQ(host_.messages.size(), 1u);
}

}  // namespace

namespace {

// H is passed on, yet with a test selected it flips the pane and refocuses the main window each
// time; with Test_Selection 0 neither changes.
TEST_F(StartupTest, KeyHTogglesThePaneAndLeavesTheFocusWithTheMainWindowOnlyWithATest) {
  using Input = CameraSession::Input;
  session_.m_Settings.normal.Test_Selection = 1;
  session_.m_Settings.normal.Show_Test_Information = 0;
  EXPECT_FALSE(session_.PreTranslateInput(Input::kKey, 'H'));  // passed on
  EXPECT_TRUE(windows_.paneShown);
  EXPECT_EQ(windows_.mainFocus, 1);
  session_.PreTranslateInput(Input::kKey, 'H');
  EXPECT_FALSE(windows_.paneShown);
  EXPECT_EQ(windows_.mainFocus, 2);
  session_.m_Settings.normal.Test_Selection = 0;
  session_.PreTranslateInput(Input::kKey, 'H');
  EXPECT_FALSE(windows_.paneShown);
  EXPECT_EQ(windows_.mainFocus, 2);  // no test: the key changes nothing
}

// The chooser's export writes and exports the configuration only after play started
// from the loaded configuration file.
TEST_F(StartupTest, ConfigExportOnlyAfterPlayFromTheLoadedFile) {
  // The export folder is created first, since the check reads whether it is empty. Export needs
  // both the loaded flag and an open chooser: a flag of 0, or a closed chooser, writes nothing.
  std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "CameraConfig" / "ExportConfig");
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  // The SIM4208 configuration is loaded from the app resources found next to the test data.
  ASSERT_EQ(LoadSensorConfigFile(path, &session_.m_FileBuffers, &session_.m_SensorFile), 1);
  session_.m_pSensorConfig = &session_.m_SensorFile;
  windows_.chooser = true;
  auto exported = [&] {
    return !std::filesystem::is_empty(std::filesystem::path(dir_.path()) / "CameraConfig" / "ExportConfig");
  };
  session_.m_bConfigFileLoaded = 0;
  session_.OnUserMessage(0x24, 0, 0);
  EXPECT_FALSE(exported());
  session_.m_bConfigFileLoaded = 1;
  windows_.chooser = false;  // the chooser closed meanwhile
  session_.OnUserMessage(0x24, 0, 0);
  EXPECT_FALSE(exported());
  windows_.chooser = true;
  session_.OnUserMessage(0x24, 0, 0);
  EXPECT_TRUE(exported());
  // The configuration pointer goes back to camera 1's configuration at the end.
  session_.m_pSensorConfig = &session_.m_SensorCam1;
}

// While the session plays, the settings written (here by the sheet's APPLY) carry the
// board's ISP values in [RAW]; while it is stopped [RAW] is left alone.
TEST_F(StartupTest, SettingsSavedWhilePlayingWriteTheBoardsIspValuesToRaw) {
  // These are the ISP values the board reports. While stopped, APPLY writes no [RAW] Gamma; while
  // running, it writes each value and also updates bDeadClear in the settings.
  sdk_.gamma = 120, sdk_.contrast = 90, sdk_.saturation = 140, sdk_.sharpness = 3, sdk_.noise = 12, sdk_.dead = 1;
  sdk_.algorithm = 2;
  sdk_.gains[0] = 1.5f, sdk_.gains[1] = 1.0f, sdk_.gains[2] = 0.0f;
  windows_.sheet = true;
  windows_.sheetParams = session_.m_TestSettings;
  const std::string ini = dir_ / "vgset.ini";
  session_.OnUserMessage(0x35, 0, 0);
  EXPECT_EQ(SettingsFile(ini).GetInt("RAW", "Gamma", -1), -1);

  session_.m_nRunState = kRunStateRun;
  session_.OnUserMessage(0x35, 0, 0);
  const SettingsFile f(ini);
  const std::pair<const char*, int> expected[] = {{"bDeadClear", 1}, {"Gamma", 120},     {"Contrast", 90},
                                                  {"Algrithm", 2},   {"NoiseLevel", 12}, {"Sharpness", 3},
                                                  {"Saturation", 140}};
  for (const auto& [key, value] : expected) EXPECT_EQ(f.GetInt("RAW", key, -1), value) << key;
  EXPECT_EQ(f.GetInt("RAW", "R_DigitalGain", -1), -1) << "a gain of 0: no gain keys";
  EXPECT_EQ(session_.m_Settings.raw.bDeadClear, 1);

  // With blue at 0, no gain key was written, not even red's. With all three nonzero, the gains are
  // stored times 100: 1.5, 1.0 and 2.0 become 150, 100 and 200.
  sdk_.gains[2] = 2.0f;
  sdk_.gamma = 80;
  session_.OnUserMessage(0x35, 0, 0);
  EXPECT_EQ(f.GetInt("RAW", "Gamma", -1), 80);
  EXPECT_EQ(f.GetInt("RAW", "R_DigitalGain", -1), 150);
  EXPECT_EQ(f.GetInt("RAW", "G_DigitalGain", -1), 100);
  EXPECT_EQ(f.GetInt("RAW", "B_DigitalGain", -1), 200);
  // Leaves the session stopped again.
  session_.m_nRunState = kRunStateStop;
}

}  // namespace

// What the dialog's timers read while a run is on (the output format on every status
// refresh, the supply currents on every tenth board-watch tick) and key B's gains kept in
// the exposure and gain table.
#include <gtest/gtest.h>

#include <cstring>

#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "tests/common/test_files.h"

namespace {

class ReadoutSdk : public ZqSdk {
 public:
  int currentReads = 0;
  float gains[3] = {1.25f, 0.5f, 2.0f};

  int IsDevConnect(int) override { return 1; }
  int GetKitType(int) override { return 1424; }  // a kit that measures the currents
  int GetKey(uint16_t* key, int) override {
    *key = 0;
    return 1;
  }
  int PmuGetCurrent(const int*, int* values, int count, int) override {
    ++currentReads;
    for (int i = 0; i < count; ++i) values[i] = 1000 * (i + 1);
    return 1;
  }
  int GetMipiClkFrequency(uint32_t* hz, int, int) override {
    *hz = 0;
    return 1;
  }
  int GetDigitalGain(float* r, float* g, float* b, int) override {
    *r = gains[0], *g = gains[1], *b = gains[2];
    return 1;
  }
};

class QuietHost : public SessionHost {
 public:
  void PostUserMessage(int, intptr_t, intptr_t) override {}
  int ShowMessage(const std::string&, const std::string&, unsigned) override { return 1; }
  void SetTitle(const std::string&) override {}
};

class IspWindows : public SessionWindows {
 public:
  int ispDialogs = 0;
  bool RunIspDialog(int) override {
    ++ispDialogs;
    return true;
  }
};

class TimerReadoutsTest : public ::testing::Test {
 protected:
  TimerReadoutsTest() : folder_(dir_.path()), session_(sdk_, host_) {
    session_.SetWindows(&windows_);
    std::strcpy(session_.m_SensorCam1.SensorName, "SIM4208");
    session_.m_SensorCam1.type = 6;
  }
  ~TimerReadoutsTest() override { ResetProfilePath(); }

  testfiles::TempDir dir_;
  testfiles::ScopedProgramFolder folder_;
  ReadoutSdk sdk_;
  QuietHost host_;
  IspWindows windows_;
  CameraSession session_;
};

TEST_F(TimerReadoutsTest, RunShowsTheOutputFormatAndReadsTheCurrentsEveryTenthTick) {
  session_.m_nOutFormatOrder = 1;
  session_.SetOutFormatText("unchanged");
  session_.OnTimer(2);
  EXPECT_EQ(session_.OutFormatText(), "unchanged") << "stopped: the format text stays";

  session_.m_nRunState = kRunStateRun;
  EXPECT_TRUE(session_.OnTimer(2) & CameraSession::kShowStatus);
  EXPECT_NE(session_.OutFormatText(), "unchanged");
  EXPECT_NE(session_.OutFormatText().find('@'), std::string::npos) << session_.OutFormatText();

  // Ticks 1, 11 and 21 of the run read the currents (one reading each while running).
  session_.m_nTickCount = 0;
  for (int tick = 0; tick < 21; ++tick) session_.OnTimer(3);
  EXPECT_EQ(session_.m_nTickCount, 21);
  EXPECT_EQ(sdk_.currentReads, 3);
  EXPECT_FALSE(session_.Currents().empty());

  // Stopped, the board watch counts no ticks and reads no currents.
  session_.m_nRunState = kRunStateStop;
  for (int tick = 0; tick < 10; ++tick) session_.OnTimer(3);
  EXPECT_EQ(session_.m_nTickCount, 21);
  EXPECT_EQ(sdk_.currentReads, 3);
}

TEST_F(TimerReadoutsTest, KeyBKeepsTheOperatorsGainsInTheProfilesEntry) {
  session_.m_nIspProfile = 2;
  // Stopped: key B opens nothing and goes on to the dialog.
  EXPECT_FALSE(session_.PreTranslateInput(CameraSession::Input::kKey, 'B'));
  EXPECT_EQ(windows_.ispDialogs, 0);

  session_.m_nRunState = kRunStateRun;
  EXPECT_TRUE(session_.PreTranslateInput(CameraSession::Input::kKey, 'B'));
  EXPECT_EQ(windows_.ispDialogs, 1);
  EXPECT_EQ(session_.m_ExpGain.func[2][2], 125);
  EXPECT_EQ(session_.m_ExpGain.func[2][3], 50);
  EXPECT_EQ(session_.m_ExpGain.func[2][4], 200);
  const std::string table = testfiles::ReadAll(dir_ / "zq_exp_gain.ini");
  EXPECT_NE(table.find("[SIM4208]"), std::string::npos) << table;
  EXPECT_NE(table.find("func2=0xffffffff, 0xffffffff,  125, 50, 200"), std::string::npos) << table;
}

}  // namespace

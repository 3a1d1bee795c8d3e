// EXIT over the simulated board, stopped and while playing: the settings are written, the
// sensor is powered down and the run's threads are gone; the time each takes is recorded
// (as a test property), never asserted.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

class MainExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    const std::error_code ec = PrepareDemoProgramFolder(dir.path());
    ASSERT_FALSE(ec) << ec.message();
  }
  testfiles::TempDir dir{"main_exit"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(MainExitTest, ExitStoppedAndPlaying) {
  // 0: stopped since start-up, 1: playing, 2: stopped after a run.
  for (int mode : {0, 1, 2}) {
    QElapsedTimer all;
    auto dlg = std::make_unique<QuietDialog>();
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->show();
    // The board watch has found the board (and opened it).
    ASSERT_TRUE(PumpUntil([&] { return dlg->Session().m_bDevicePresent == 1; }, 30));
    if (mode != 0) {
      qobject_cast<QPushButton*>(dlg->Control(IDC_PLAY))->click();
      ASSERT_TRUE(PumpUntil([&] { return dlg->Session().m_nFramesGood.load() > 3; }, 60));
    }
    if (mode == 2) qobject_cast<QPushButton*>(dlg->Control(IDC_PLAY))->click();
    std::filesystem::remove(dir / "vgset.ini");
    all.start();
    dlg->OnBnClickedExit();
    EXPECT_EQ(dlg->Session().m_nRunState, kRunStateStop);
    EXPECT_FALSE(dlg->Session().WorkersRunning());
    EXPECT_EQ(dlg->Session().m_bPowerDown, 1);
    const qint64 exitMs = all.elapsed();
    dlg.reset();
    const qint64 totalMs = all.elapsed();
    const char* name = mode == 1 ? "playing" : mode == 2 ? "stopped after a run" : "stopped";
    std::printf("EXIT %s: %lld ms, with the dialog's end %lld ms\n", name, static_cast<long long>(exitMs),
                static_cast<long long>(totalMs));
    RecordProperty(std::string("exit_ms_") + std::to_string(mode), std::to_string(totalMs));
    EXPECT_TRUE(std::filesystem::exists(dir / "vgset.ini")) << name;
  }
}

}  // namespace

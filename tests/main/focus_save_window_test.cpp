// The main window's SAVE, FAR and NEAR over the simulated board: SAVE while stopped says
// so; a run with a focus driver IC on the bus enables FAR and NEAR, which move the lens to
// the ends of its range; SAVE writes the automatic save's file and the live view goes on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <filesystem>

#include "app/config/settings_file.h"
#include "app/main/preview_widget.h"
#include "sim/sim_sensor_bus.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

TEST(MainWindowFocusSave, SaveFarAndNearDriveTheSaverAndTheLens) {
  TestApplication();
  testfiles::TempDir dir{"main_focus_save"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  testfiles::WriteAll(dir / "vgset.ini",
                      "[NORMAL]\nPIN Channel=0\n[Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16]\n"
                      "m_SaveEanble=1\nm_Savecount=1\nm_SaveType=0\n");
  const std::error_code ec = InstallDemoLibrary(dir.path());
  ASSERT_FALSE(ec) << ec.message();

  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  auto button = [&](int id) { return qobject_cast<QPushButton*>(dlg.Control(id)); };
  // Stopped: SAVE is disabled; pressed anyway (its handler), it says the camera is closed.
  EXPECT_FALSE(button(IDC_SAVE)->isEnabled());
  dlg.Session().OnBnClickedSave();
  ASSERT_EQ(dlg.boxes, std::vector<std::string>{"Camera is closed!Please Open it."});
  dlg.boxes.clear();

  button(IDC_PLAY)->click();
  ASSERT_TRUE(PumpUntil([&] { return dlg.Preview()->CurrentImage().width() > 0; }, 120))
      << dlg.Session().Status();
  EXPECT_TRUE(button(IDC_FAR)->isEnabled()) << "the board's focus driver answers";
  EXPECT_TRUE(button(IDC_NEAR)->isEnabled());
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.sensorBus);
  button(IDC_NEAR)->click();
  EXPECT_EQ(hook->parts.sensorBus->FocusDriver()->Position(), 1023);
  button(IDC_FAR)->click();
  EXPECT_EQ(hook->parts.sensorBus->FocusDriver()->Position(), 0);

  button(IDC_SAVE)->click();
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateRun);
  EXPECT_TRUE(dlg.Session().WorkersRunning());
  const std::string saved = dir.path() + "/SaveImage";
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (!std::filesystem::exists(saved)) return false;
        for (const auto& e : std::filesystem::directory_iterator(saved))
          if (e.path().extension() == ".bmp" && e.file_size() == 54ull + 4208ull * 3 * 3120) return true;
        return false;
      },
      60));
  const int shown = dlg.Session().m_nFramesGood;
  EXPECT_TRUE(PumpUntil([&] { return dlg.Session().m_nFramesGood > shown + 2; }, 60)) << "the live view goes on";
  button(IDC_PLAY)->click();
  EXPECT_FALSE(button(IDC_FAR)->isEnabled());
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  dlg.OnBnClickedExit();
}

}  // namespace

// The main window's dialogs over the simulated board: a first run's pin dialog chooses the
// MIPI family from the window, and while SIM4208 plays a rail voltage changed in the
// option dialog reaches the board's power unit at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <filesystem>

#include "app/config/settings_file.h"
#include "app/dialogs/config_chooser.h"
#include "app/dialogs/option_dialog.h"
#include "app/dialogs/pin_def.h"
#include "app/main/preview_widget.h"
#include "sim/board_pmu.h"
#include "sim/board_units.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

// The main window with the password taken as given.
class LoggedInDialog : public QuietDialog {
 public:
  using QuietDialog::QuietDialog;
  // Returning 1 lets OnInitDialog and the buttons go past the login without showing a window.
  int RunLogin() override { return 1; }
};

TEST(OptionEndToEnd, FirstRunChoosesMipiPinsThenARailChangedWhilePlayingReachesTheBoard) {
  TestApplication();
  testfiles::TempDir dir{"option_e2e"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  // No stored pin assignment, the parallel family: the first run asks for the pins.
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=1\n");
  std::error_code ec;
  // The error_code overload reports a failed copy without throwing; the next line checks it.
  std::filesystem::copy_file(OSTREVO_DEMO_LIBRARY, dir / "Quorvatex2.dat", ec);
  ASSERT_FALSE(ec) << ec.message();

  LoggedInDialog dlg;
  int pinRuns = 0;
  // The hook counts the runs, then queues a zero-delay timer before starting the real dialog. The
  // timer fires inside that dialog's modal loop, where activeModalWidget is the pin dialog. It
  // presses the MIPI standard button and then the button named "1".
  dlg.pinDialog = [&](PinDialogState& state) {
    ++pinRuns;
    QTimer::singleShot(0, [] {
      QWidget* w = QApplication::activeModalWidget();
      // If no modal widget is up yet, nothing is clicked.
      if (!w) return;
      w->findChild<QPushButton*>(QString::number(CPinDef::IDC_MIPI_STD))->click();
      w->findChild<QPushButton*>("1")->click();
    });
    // The qualified call runs COstrevoDlg's own RunPinDialog, not a virtual override.
    return dlg.COstrevoDlg::RunPinDialog(state);
  };
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(pinRuns, 1);
  // The MIPI choice sets PIN_Channel to 0, and the pin map is stored with PIN20=19.
  EXPECT_EQ(dlg.Session().m_Settings.normal.PIN_Channel, 0);
  EXPECT_EQ(GetProfileInt("PIN", "PIN20", -1), 19);
  dlg.show();
  auto* play = qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY));
  play->click();
  // PumpUntil processes events until the run state becomes Run or the limit passes. On failure the
  // session status is printed.
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60)) << dlg.Session().Status();
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->board);
  const sim::BoardPmu& pmu = hook->board->Units().pmu;
  // 2800 mV is the AVDD the board holds before the option dialog changes it.
  EXPECT_EQ(pmu.Voltage(sim::BoardPmu::kAvdd), 2800u);

  qobject_cast<QPushButton*>(dlg.Control(IDC_OPTION))->click();
  Option* option = dlg.OptionDialog();
  ASSERT_NE(option, nullptr);
  EXPECT_TRUE(option->isVisible());
  // A second press while it is open opens no second dialog.
  qobject_cast<QPushButton*>(dlg.Control(IDC_OPTION))->click();
  EXPECT_EQ(dlg.OptionDialog(), option);
  // Controls are found by an objectName equal to their numeric id.
  auto* avdd = option->findChild<QLineEdit*>(QString::number(Option::kRailEditIds[kRailAvdd]));
  ASSERT_NE(avdd, nullptr);
  avdd->setText("2600");
  // The dialog goes away asynchronously after OK, so the window pumps until OptionDialog returns
  // nullptr.
  option->findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(PumpUntil([&] { return dlg.OptionDialog() == nullptr; }, 10));
  // The new voltage reaches the power unit while the run state stays Run.
  EXPECT_TRUE(PumpUntil([&] { return pmu.Voltage(sim::BoardPmu::kAvdd) == 2600u; }, 10))
      << pmu.Voltage(sim::BoardPmu::kAvdd);
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateRun);
  EXPECT_EQ(dlg.Session().m_Settings.dps.AVDD_mv, 2600);

  // A second press of Play stops the run.
  play->click();
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  // Exit writes the settings, which is why AVDD_mv=2600 is in vgset.ini afterwards.
  dlg.OnBnClickedExit();
  EXPECT_NE(testfiles::ReadAll(dir / "vgset.ini").find("AVDD_mv=2600"), std::string::npos);
  // gtest streams the message only on failure, so front() is reached only when boxes is not empty.
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
}

}  // namespace

namespace {

TEST(ConfigChooserFromMainWindow, OneChooserWhoseChoiceBecomesTheFileInUse) {
  TestApplication();
  testfiles::TempDir dir{"chooser_e2e"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n[PIN]\nPIN14=14\n");
  std::filesystem::create_directories(dir / "CameraConfig");
  // "A.ini" sorts before "b.ini", so list index 1 is b.ini.
  testfiles::WriteAll(dir / "CameraConfig/b.ini", "[Sensor]\n");
  testfiles::WriteAll(dir / "CameraConfig/A.ini", "[Sensor]\n");
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  auto* config = qobject_cast<QPushButton*>(dlg.Control(IDC_CONFIG));
  config->click();
  m_Config* chooser = dlg.ConfigChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisible());
  config->click();
  EXPECT_EQ(dlg.ConfigChooser(), chooser) << "one chooser at a time";
  chooser->List()->setCurrentIndex(1);
  chooser->findChild<QPushButton*>("1")->click();
  // The file in use before the choice is captured, so the pump can wait for it to change.
  const std::string chosen = dlg.Session().m_Settings.last_load_file.FileName;
  EXPECT_TRUE(PumpUntil([&] { return std::string(dlg.Session().m_Settings.last_load_file.FileName) != chosen; }, 5));
  // The chosen file is stored as a full path under the program folder's CameraConfig.
  const std::string expected = dir.path() + "/CameraConfig/b.ini";
  EXPECT_EQ(std::string(dlg.Session().m_Settings.last_load_file.FileName), expected);
  EXPECT_EQ(GetProfileString("Last Load File", "FileName", ""), expected);
  // The next press shows a new chooser on the file now in use.
  config->click();
  ASSERT_NE(dlg.ConfigChooser(), nullptr);
  // The new chooser preselects the file now in use.
  EXPECT_EQ(dlg.ConfigChooser()->List()->currentText().toStdString(), "b.ini");
  dlg.OnBnClickedExit();
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
}

}  // namespace

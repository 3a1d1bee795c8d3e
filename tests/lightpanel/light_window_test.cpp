// The light panel from the main window, over libZqlpCon.so's simulated panel: start-up
// reads its levels, the option dialog's "Light" button is enabled only while a panel
// answers, and levels set in the light-panel dialog reach the panel byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/dialogs/option_dialog.h"
#include "app/dialogs/zqlp100.h"
#include "tests/common/panel_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"
#include "zqlp_panel.h"

namespace {

class LoggedInDialog : public QuietDialog {
 public:
  using QuietDialog::QuietDialog;
  int RunLogin() override { return 1; }
};

TEST(LightPanelFromTheWindow, StartUpReadsTheLevelsAndTheOptionDialogOpensThePanelDialog) {
  TestApplication();
  testfiles::TempDir dir{"light_window"};
  testfiles::ScopedProgramFolder folder{dir.path()};
  sim::LightPanel& panel = testhook::FreshLightPanel();
  panel.SetLevels(600, 12);

  LoggedInDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  // Start-up asks for the levels; the test parameters of vgset.ini (no level keys yet)
  // then read them again and send the panel its own levels back, sub level first.
  auto reads = panel.Transfers();
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].request, 67);
  EXPECT_EQ(reads[1].request, 67);
  EXPECT_EQ(reads[2].request, 65);
  EXPECT_EQ(reads[3].request, 64);
  EXPECT_EQ(panel.MainLevel(), 600);
  EXPECT_EQ(panel.SubLevel(), 12);
  panel.ClearTransfers();
  dlg.show();

  auto* optionButton = qobject_cast<QPushButton*>(dlg.Control(IDC_OPTION));
  ASSERT_NE(optionButton, nullptr);
  optionButton->click();
  Option* option = dlg.OptionDialog();
  ASSERT_NE(option, nullptr);
  auto* light = option->findChild<QPushButton*>(QString::number(Option::IDC_LIGHT));
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(light->isEnabled());

  // The dialog opens modally with the panel's levels; End on the Main slider and a
  // page down on Sub, then OK.
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<CZqlp100*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = d->MainSlider()->value() == 600 && d->SubSlider()->value() == 12;
    QTest::keyClick(d->MainSlider(), Qt::Key_End);
    QTest::keyClick(d->SubSlider(), Qt::Key_PageDown);
    d->findChild<QPushButton*>(QStringLiteral("1"))->click();
  });
  light->click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(panel.MainLevel(), 1023);
  EXPECT_EQ(panel.SubLevel(), 8);
  std::vector<std::vector<uint8_t>> wire;
  for (const auto& t : panel.Transfers())
    if (t.request == 64 || t.request == 65) wire.push_back(t.data);
  const std::vector<std::vector<uint8_t>> expected = {
      {0x03 ^ zqlp::kXorHigh, 0xFF ^ zqlp::kXorMainLow}, {0x00 ^ zqlp::kXorHigh, 0x08 ^ zqlp::kXorSubLow}};
  EXPECT_EQ(wire, expected);
  option->close();
  delete option;

  // Without a panel the button stays disabled.
  panel.SetPresent(false);
  optionButton->click();
  option = dlg.OptionDialog();
  ASSERT_NE(option, nullptr);
  EXPECT_FALSE(option->findChild<QPushButton*>(QString::number(Option::IDC_LIGHT))->isEnabled());
  delete option;
  panel.Reset();
  dlg.OnBnClickedExit();
}

}  // namespace

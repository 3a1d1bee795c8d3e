// The light-panel dialog over libZqlpCon.so and its simulated panel, offscreen: the
// panel's levels at start, a drag that sends once on release, keyboard moves that send
// at once, and a picture of the dialog in this build's language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdlib>

#include "app/dialogs/zqlp100.h"
#include "app/dialogs/dialog_text.h"
#include "tests/common/panel_hook.h"
#include "zqlp_panel.h"

namespace {

#ifdef OSTREVO_CHS
// The screenshot's file name follows the build language, so each language's picture is kept apart.
constexpr const char* kShotName = "zqlp100-chs.png";
#else
constexpr const char* kShotName = "zqlp100.png";
#endif

// One QApplication per test binary, created on first use. setenv without overwrite keeps a
// QT_QPA_PLATFORM already set and otherwise selects offscreen. The static argc and argv outlive
// the application, as QApplication requires.
QApplication* App() {
  static int argc = 1;
  static char name[] = "lightpanel_dialog_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

using Transfer = sim::LightPanel::Transfer;

// Each test starts from a fresh simulated panel, and TearDown resets it so no levels or transfers
// carry over.
class Zqlp100Test : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    panel = &testhook::FreshLightPanel();
  }
  void TearDown() override { panel->Reset(); }
  // Level requests (64, 65) since the last call, decoded as the panel took them.
  std::vector<std::pair<int, int>> Sent() {
    std::vector<std::pair<int, int>> out;
    for (const Transfer& t : panel->Transfers()) {
      if (t.request != 64 && t.request != 65) continue;
      // Undoes the wire encoding. The high byte is XORed with kXorHigh, and the low byte with the
      // main or sub key chosen by request 64 or 65. Clearing afterwards makes the next call see
      // only newer transfers.
      const uint8_t low = t.request == 64 ? zqlp::kXorMainLow : zqlp::kXorSubLow;
      out.push_back({t.request, ((t.data[0] ^ zqlp::kXorHigh) << 8) | (t.data[1] ^ low)});
    }
    panel->ClearTransfers();
    return out;
  }
  // Centre of the slider's handle, in slider coordinates.
  static QPoint Handle(QSlider* s) {
    // Takes the groove as the slider's width less 8 pixels at each end. For example, value 100 of
    // 0..1023 on a 200-pixel slider gives x = 8 + 0.098*184, about 26.
    const double f = double(s->value() - s->minimum()) / (s->maximum() - s->minimum());
    return QPoint(int(8 + f * (s->width() - 16)), s->height() / 2);
  }
  sim::LightPanel* panel = nullptr;
};

TEST_F(Zqlp100Test, StartsFromThePanelsLevelsAndSendsNothing) {
  // Pairs within 1023/31 show as set. Pairs above the slider ranges, 1200/40 and 1024/32, start
  // both sliders at 0.
  struct Case {
    uint16_t main, sub;
    int wantMain, wantSub;
  } cases[] = {{700, 20, 700, 20}, {1023, 31, 1023, 31}, {1200, 40, 0, 0}, {1024, 32, 0, 0}};
  for (const Case& c : cases) {
    panel->SetLevels(c.main, c.sub);
    CZqlp100 dlg;
    EXPECT_EQ(dlg.MainSlider()->value(), c.wantMain) << c.main;
    EXPECT_EQ(dlg.SubSlider()->value(), c.wantSub) << c.sub;
    EXPECT_EQ(dlg.MainValue()->text().toInt(), c.wantMain);
    EXPECT_EQ(dlg.SubValue()->text().toInt(), c.wantSub);
    EXPECT_EQ(dlg.MainSlider()->maximum(), 1023);
    EXPECT_EQ(dlg.SubSlider()->maximum(), 31);
    EXPECT_TRUE(Sent().empty());
    // Opening the dialog only reads the panel and never writes back even an out-of-range level.
    EXPECT_EQ(panel->MainLevel(), c.main) << "the panel keeps its levels";
  }
  // Without a panel the sliders start at 0.
  panel->SetPresent(false);
  CZqlp100 dlg;
  EXPECT_EQ(dlg.MainSlider()->value(), 0);
  EXPECT_EQ(dlg.SubSlider()->value(), 0);
}

// Four moves of an eighth of the width each must raise the value and the label. Only the release
// sends, as one request 64 carrying the final value, and the sub level stays at 3.
TEST_F(Zqlp100Test, DragShowsTheNumberAndSendsOnceOnRelease) {
  panel->SetLevels(100, 3);
  CZqlp100 dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QSlider* s = dlg.MainSlider();
  const QPoint from = Handle(s);
  QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, from);
  ASSERT_TRUE(s->isSliderDown()) << "the press caught the handle";
  int last = s->value();
  for (int step = 1; step <= 4; ++step) {
    // The held buttons include LeftButton, so the slider treats the move as a drag of the handle
    // it caught.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(step * s->width() / 8, 0)),
                     s->mapToGlobal(QPointF(from + QPoint(step * s->width() / 8, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    EXPECT_GT(s->value(), last);
    last = s->value();
    EXPECT_EQ(dlg.MainValue()->text().toInt(), last) << "the number follows the thumb";
  }
  EXPECT_TRUE(Sent().empty()) << "nothing is sent while dragging";
  // Released where the last move ended, so the value does not change again on release.
  QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, from + QPoint(4 * s->width() / 8, 0));
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{64, last}}));
  EXPECT_EQ(panel->MainLevel(), last);
  EXPECT_EQ(panel->SubLevel(), 3);
}

TEST_F(Zqlp100Test, KeyboardMovesSendAtOnce) {
  panel->SetLevels(500, 10);
  CZqlp100 dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  dlg.SubSlider()->setFocus();
  QTest::keyClick(dlg.SubSlider(), Qt::Key_Right);
  QTest::keyClick(dlg.SubSlider(), Qt::Key_End);
  QTest::keyClick(dlg.MainSlider(), Qt::Key_Left);
  QTest::keyClick(dlg.MainSlider(), Qt::Key_Home);
  // One transfer per key, in key order: Right 10 to 11, End to 31, Left 500 to 499, Home to 0.
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>>{{65, 11}, {65, 31}, {64, 499}, {64, 0}}));
  EXPECT_EQ(dlg.SubValue()->text(), QStringLiteral("31"));
  EXPECT_EQ(panel->MainLevel(), 0);
  // OK closes and sends nothing more.
  QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Zqlp100Test, PictureInThisBuildsLanguage) {
  panel->SetLevels(640, 17);
  CZqlp100 dlg;
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_EQ(dlg.windowTitle().toStdString(), Dx(DlgText::kLightPanelTitle));
  bool mainLabel = false;
  for (QLabel* l : dlg.findChildren<QLabel*>()) {
    mainLabel = mainLabel || l->text().toStdString() == Dx(DlgText::kLightMain);
    // Each label is at least as wide as its size hint, so no text is clipped in either language.
    EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
  }
  EXPECT_TRUE(mainLabel);
  // The picture is saved as PNG under OSTREVO_SCREENSHOT_DIR, which is created if absent.
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kShotName;
  ASSERT_TRUE(dlg.grab().save(path, "PNG")) << path.toStdString();
}

}  // namespace

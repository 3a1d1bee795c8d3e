// The main window as the operator sees it over the simulated board: the test-information
// pane in the strip the layout keeps for it (a tool window owned by the main window, never
// over a control, its numeric-pad keys acting in the main window), the window's frame on
// the screen in every display size, and the status line saying the board's state from
// start-up on. Pictures of the window go to build/<preset>/screenshots.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <filesystem>

#include "app/main/message_box.h"
#include "app/main/preview_widget.h"
#include "app/main/test_info_pane.h"
#include "app/main/preview_layout.h"
#include "app/session/app_text.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

// Texts the window shows in this build's language, written out (not through the table).
#ifdef OSTREVO_CHS
constexpr const char* kBuild = "ostrevo-chs";
constexpr const char* kPlayText = "播放";
constexpr const char* kStopText = "停止";
constexpr const char* kRoiCenterText = "->中心";
constexpr const char* kConnectedText = "测试板接上了...";
constexpr const char* kNoTestrigText = "测试板断开了...";
#else
constexpr const char* kBuild = "ostrevo";
constexpr const char* kPlayText = "PLAY";
constexpr const char* kStopText = "STOP";
constexpr const char* kRoiCenterText = "->Center";
constexpr const char* kConnectedText = "Testrig Connected...";
constexpr const char* kNoTestrigText = "No Testrig...";
#endif

std::string ButtonText(QWidget* w) { return qobject_cast<QAbstractButton*>(w)->text().toStdString(); }

// Every button and list entry of the pane shows its whole text.
void ExpectPaneTextsWhole(CTestInfo* pane) {
  for (QPushButton* b : pane->findChildren<QPushButton*>())
    EXPECT_GE(b->contentsRect().width(), b->fontMetrics().horizontalAdvance(b->text()) + 4)
        << b->text().toStdString() << " cut off";
  for (QComboBox* list : pane->findChildren<QComboBox*>())
    for (int i = 0; i < list->count(); ++i)
      EXPECT_GE(list->width() - 24, list->fontMetrics().horizontalAdvance(list->itemText(i)))
          << list->itemText(i).toStdString() << " cut off";
}

std::string Text(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  return {};
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    const std::error_code ec = InstallDemoLibrary(dir.path());
    ASSERT_FALSE(ec) << ec.message();
  }
  void Settings(const std::string& normal) { testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n" + normal); }

  // Every visible control of the main window (and the window's client area) against the
  // pane's whole frame, in screen coordinates.
  static void ExpectPaneClearOfControls(QuietDialog& dlg, const char* when) {
    CTestInfo* pane = dlg.TestInfo();
    ASSERT_NE(pane, nullptr) << when;
    ASSERT_TRUE(pane->isVisible()) << when;
    const QRect paneFrame = pane->frameGeometry();
    const QRect client(dlg.mapToGlobal(QPoint(0, 0)), dlg.size());
    EXPECT_TRUE(client.contains(paneFrame)) << when << ": the pane leaves the main window";
    EXPECT_GE(paneFrame.width(), kTestInfoPaneWidth - 8) << when;
    int checked = 0;
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
      if (!w->property("controlId").isValid() || !w->isVisible() || w->window() != &dlg) continue;
      const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
      EXPECT_FALSE(r.intersects(paneFrame))
          << when << ": the pane covers control " << w->property("controlId").toInt() << " ("
          << w->metaObject()->className() << ")";
      ++checked;
    }
    EXPECT_GT(checked, 15) << when;
  }

  static void ExpectOwnedToolWindow(QuietDialog& dlg) {
    CTestInfo* pane = dlg.TestInfo();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->windowType(), Qt::Tool);
    EXPECT_EQ(pane->parentWidget(), &dlg);
    ASSERT_NE(pane->windowHandle(), nullptr);
    EXPECT_EQ(pane->windowHandle()->transientParent(), dlg.windowHandle()) << "the pane is owned by the main window";
  }

  // A picture of `w`; of the main window with the pane drawn where it stands.
  static void Shot(QWidget& w, const std::string& name) {
    QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
    const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + QString::fromStdString(std::string(kBuild) + "-" + name);
    QImage image = w.grab().toImage();
    auto* dlg = qobject_cast<COstrevoDlg*>(&w);
    if (dlg && dlg->TestInfo() && dlg->TestInfo()->isVisible()) {
      QPainter p(&image);
      p.drawImage(dlg->mapFromGlobal(dlg->TestInfo()->geometry().topLeft()), dlg->TestInfo()->grab().toImage());
    }
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  }

  testfiles::TempDir dir{"main_window"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(MainWindowTest, PaneStaysInItsStripOwnedByTheMainWindowAndItsKeysActThere) {
  Settings("Test Selection=2\nShow Test Information=1\nDisplay Mode=4\n");
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  QCoreApplication::processEvents();
  ExpectOwnedToolWindow(dlg);
  ExpectPaneClearOfControls(dlg, "after start-up");
  ExpectPaneTextsWhole(dlg.TestInfo());
  EXPECT_EQ(ButtonText(dlg.Control(IDC_PLAY)), kPlayText);
  EXPECT_EQ(ButtonText(dlg.Control(IDC_ROI)), kRoiCenterText);
  Shot(dlg, "main-with-pane.png");
  Shot(*dlg.TestInfo(), "test-info-pane.png");

  // Numeric-pad keys in the pane act in the main window: / chooses item 1, * item 7.
  QComboBox* items = dlg.TestInfo()->findChild<QComboBox*>();
  ASSERT_NE(items, nullptr);
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::KeypadModifier);
    QCoreApplication::sendEvent(items, &press);
  };
  key(Qt::Key_Slash);
  EXPECT_EQ(dlg.Session().m_byTestItem, 1);
  key(Qt::Key_Asterisk);
  EXPECT_EQ(dlg.Session().m_byTestItem, 7);
  EXPECT_EQ(dlg.TestInfo()->Selection(), 7);
  key(Qt::Key_Plus);  // the next test item
  EXPECT_EQ(dlg.Session().m_byTestItem, 8);

  // Numeric-pad 0 starts play; the pane keeps its place while the board list hides.
  key(Qt::Key_0);
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60))
      << "status " << dlg.Session().Status() << "; boxes " << dlg.boxes.size();
  QCoreApplication::processEvents();
  ExpectOwnedToolWindow(dlg);
  ExpectPaneClearOfControls(dlg, "while playing");
  EXPECT_EQ(ButtonText(dlg.Control(IDC_PLAY)), kStopText);

  // The wheel over the picture while the pane is the active window (the operator has just
  // chosen a test item there) acts as it does from the main window: away from the user,
  // NEAR (enabled while a focus driver answers).
  auto* nearButton = qobject_cast<QPushButton*>(dlg.Control(IDC_NEAR));
  ASSERT_NE(nearButton, nullptr);
  ASSERT_TRUE(nearButton->isEnabled()) << "the simulated module's focus driver was not found";
  int nears = 0;
  QObject::connect(nearButton, &QPushButton::clicked, &dlg, [&] { ++nears; });
  dlg.TestInfo()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == dlg.TestInfo(); }, 10));
  EXPECT_FALSE(dlg.isActiveWindow());
  auto wheel = [&](QWidget* over, int delta) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent turn(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(over, &turn);
  };
  wheel(dlg.Preview(), 120);
  EXPECT_EQ(nears, 1) << "the wheel over the picture did nothing while the pane was active";
  wheel(dlg.TestInfo(), 120);  // over the pane itself: not the picture's shortcut
  EXPECT_EQ(nears, 1);
  dlg.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return dlg.isActiveWindow(); }, 10));
  wheel(dlg.Preview(), 120);
  EXPECT_EQ(nears, 2);

  // A click on the picture, another display size and back: still beside the controls.
  QWidget* picture = dlg.PreviewArea();
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), picture->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(picture, &click);
  auto* display = qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE));
  display->setCurrentIndex(kDisplayHalf);
  EXPECT_FALSE(dlg.TestInfo()->isVisible()) << "50% size hides the pane";
  EXPECT_FALSE(dlg.TestInfoSlot()->isVisible()) << "and gives its strip back to the picture";
  display->setCurrentIndex(kDisplayFit);
  QCoreApplication::processEvents();
  ExpectPaneClearOfControls(dlg, "after 50% size and back");
  PumpUntil([&] { return !Text(dlg.Control(IDC_STATUS)).empty() && dlg.Preview()->CurrentImage().width() > 1; }, 30);
  Shot(dlg, "main-with-pane-playing.png");
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  ExpectPaneClearOfControls(dlg, "after STOP");
  EXPECT_EQ(ButtonText(dlg.Control(IDC_PLAY)), kPlayText);
  dlg.OnBnClickedExit();
}

TEST_F(MainWindowTest, WindowFrameStaysOnTheScreenInEveryDisplaySize) {
  Settings("Display Mode=4\n");
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  QCoreApplication::processEvents();
  const QRect screen = dlg.screen()->geometry();
  auto* display = qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE));
  for (int mode : {kDisplayHalf, kDisplayFit, kDisplayHalf, kDisplay75, kDisplayHalf, kDisplayFull, kDisplayOneToOne}) {
    display->setCurrentIndex(mode);
    QCoreApplication::processEvents();
    const QRect frame = dlg.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << "display size " << mode << ": frame " << frame.x() << "," << frame.y() << " "
                                        << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.topLeft(), screen.topLeft()) << "display size " << mode;
    EXPECT_FALSE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(dlg.isVisible());
  }
  dlg.OnBnClickedExit();
}

TEST_F(MainWindowTest, StatusLineSaysTheBoardStateFromStartUpOn) {
  Settings("");
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  QWidget* status = dlg.Control(IDC_STATUS);
  EXPECT_TRUE(PumpUntil([&] { return Text(status) == kConnectedText; }, 10)) << Text(status);
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->board);
  hook->board->Unplug();
  EXPECT_TRUE(PumpUntil([&] { return Text(status) == kNoTestrigText; }, 10)) << Text(status);
  EXPECT_EQ(dlg.Session().m_bPowerDown, 1);
  hook->board->Replug();
  EXPECT_TRUE(PumpUntil([&] { return Text(status) == kConnectedText; }, 10)) << Text(status);
  dlg.OnBnClickedExit();
}

// A box without a caption ("failed to save!" from the save dialog) carries the program's
// title, and is wide enough for the title bar to show it whole.
TEST(MessageBoxTest, ABoxWithoutCaptionShowsTheProgramTitleWhole) {
  TestApplication();
  for (const char* caption : {"", "Tips"}) {
    const std::unique_ptr<QMessageBox> box = BuildMessageBox(nullptr, "failed to save!", caption, 0);
    const QString title = QString::fromUtf8(*caption ? caption : "Ostrevo");
    EXPECT_EQ(box->windowTitle(), title);
    box->show();
    QCoreApplication::processEvents();
    EXPECT_GE(box->width(), MessageBoxTitleWidth(*box, title)) << caption;
    // Well beyond the bare text: the title bar's font is the window manager's.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(title) * 3 / 2 + 96) << caption;
    QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
    if (!*caption) {
      EXPECT_TRUE(box->grab().save(QString(OSTREVO_SCREENSHOT_DIR) + "/" + kBuild + "-failed-to-save.png", "PNG"));
    }
    box->close();
  }
  EXPECT_EQ(MessageBoxAnswer(QMessageBox::Cancel), 2);
  EXPECT_EQ(MessageBoxAnswer(QMessageBox::Yes), 6);
  EXPECT_EQ(MessageBoxAnswer(QMessageBox::No), 7);
  EXPECT_EQ(MessageBoxAnswer(QMessageBox::Ok), 1);
}

// Shift+F10, wherever the keys are in the main window, opens its context menu with the
// About entry, as the menu key does.
TEST_F(MainWindowTest, ShiftF10OpensTheContextMenu) {
  Settings("");
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  QCoreApplication::processEvents();
  unsigned long long stamp = 500;
  for (int id : {IDC_PLAY, IDC_DISPLAY_SIZE, IDC_ONLY_GRAB}) {
    QWidget* control = dlg.Control(id);
    control->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
    press.setTimestamp(++stamp);
    QApplication::sendEvent(control, &press);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << id;
    ASSERT_EQ(popup->actions().size(), 1);
#ifdef OSTREVO_CHS
    EXPECT_EQ(popup->actions()[0]->text().toStdString(), "关于 Ostrevo...");
#else
    EXPECT_EQ(popup->actions()[0]->text().toStdString(), "About Ostrevo...");
#endif
    if (id == IDC_PLAY) {
      QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
      QImage shot = dlg.grab().toImage();
      {
        QPainter p(&shot);
        p.drawImage(dlg.mapFromGlobal(popup->geometry().topLeft()), popup->grab().toImage());
      }
      EXPECT_TRUE(shot.save(QString(OSTREVO_SCREENSHOT_DIR) + "/" + kBuild + "-context-menu.png", "PNG"));
    }
    popup->close();
    QCoreApplication::processEvents();
  }
  // F10 alone opens nothing.
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
  QApplication::sendEvent(dlg.Control(IDC_PLAY), &plain);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  dlg.OnBnClickedExit();
}

}  // namespace

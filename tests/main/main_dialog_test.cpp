// The main dialog over the simulated board, offscreen: start-up, user messages as posted
// events, keys and mouse through the application's event filter, EXIT.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <cstring>
#include <thread>

#include "app/config/settings_file.h"
#include "app/main/user_message_event.h"
#include "app/session/app_text.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

class MainDialogTest : public ::testing::Test {
 protected:
  MainDialogTest() : folder_(dir_.path()) {
    TestApplication();
    dlg_ = std::make_unique<QuietDialog>();
    dlg_->OnInitDialog();
    dlg_->show();
    QApplication::processEvents();
  }
  ~MainDialogTest() override {
    dlg_.reset();
    ResetProfilePath();
  }

  void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    press.setTimestamp(++stamp_);
    QApplication::sendEvent(target, &press);
  }
  void Mouse(QWidget* target, Qt::MouseButton button) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
    press.setTimestamp(++stamp_);
    QApplication::sendEvent(target, &press);
  }

  testfiles::TempDir dir_;
  testfiles::ScopedProgramFolder folder_;
  std::unique_ptr<QuietDialog> dlg_;
  unsigned long long stamp_ = 1000;
};

TEST_F(MainDialogTest, StartUpListsTheSimulatedBoardAndSetsTheControls) {
  auto* device = qobject_cast<QComboBox*>(dlg_->Control(IDC_DEVICE));
  ASSERT_NE(device, nullptr);
  ASSERT_GE(device->count(), 1);
  EXPECT_TRUE(device->itemText(0).startsWith("Device #1: ")) << device->itemText(0).toStdString();
  EXPECT_EQ(device->currentIndex(), 0);

  auto* testSel = qobject_cast<QComboBox*>(dlg_->Control(IDC_TEST_SEL));
  auto* display = qobject_cast<QComboBox*>(dlg_->Control(IDC_DISPLAY_SIZE));
  EXPECT_EQ(testSel->count(), 3);
  EXPECT_EQ(testSel->currentIndex(), 0);
  EXPECT_EQ(display->count(), 9);
  EXPECT_EQ(display->currentIndex(), 4);
  for (int id : {IDC_FAR, IDC_NEAR, IDC_SAVE, IDC_ROI}) EXPECT_FALSE(dlg_->Control(id)->isEnabled()) << id;
  EXPECT_FALSE(dlg_->Control(IDC_AF)->isVisible());
  EXPECT_TRUE(dlg_->IsTimerActive(2));
  // No stored play mode: full frame, so the ROI button offers the centre.
  EXPECT_EQ(qobject_cast<QPushButton*>(dlg_->Control(IDC_ROI))->text(), "->Center");
}

TEST_F(MainDialogTest, EnumDevListsTheBoardsAgain) {
  auto* device = qobject_cast<QComboBox*>(dlg_->Control(IDC_DEVICE));
  device->clear();
  qobject_cast<QPushButton*>(dlg_->Control(IDC_ENUM_DEV))->click();
  ASSERT_GE(device->count(), 1);
  EXPECT_TRUE(device->itemText(0).startsWith("Device #1: "));
}

TEST_F(MainDialogTest, PostedMessagesArriveAsEventsWithTheirNumberAndArguments) {
  dlg_->PostUserMessage(0x32, 2, 0);
  EXPECT_EQ(dlg_->Session().m_nOutFormatOrder, 0);  // posted: not yet handled
  QApplication::processEvents();
  EXPECT_EQ(dlg_->Session().m_nOutFormatOrder, 2);

  UserMessageEvent event(0x49, 0, -1);
  EXPECT_EQ(event.type(), static_cast<QEvent::Type>(QEvent::User + 0x49));
  EXPECT_EQ(UserMessageEvent::NumberOf(&event), 0x49);
  QEvent other(QEvent::User);
  EXPECT_EQ(UserMessageEvent::NumberOf(&other), -1);

  // From a worker thread too.
  std::thread worker([this] {
    dlg_->PostUserMessage(0x32, 1, 0);
    dlg_->PostUserMessage(0x32, 3, 0);
  });
  worker.join();
  for (int i = 0; i < 200 && dlg_->Session().m_nOutFormatOrder != 3; ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(dlg_->Session().m_nOutFormatOrder, 3);  // both arrived, in order
}

TEST_F(MainDialogTest, MessageBoxFromAWorkerRunsOnTheUiThread) {
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = dlg_->ShowMessage("from the grab thread", "Ostrevo", 0);
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(result, 1);
  ASSERT_EQ(dlg_->boxes.size(), 1u);
  EXPECT_EQ(dlg_->boxes[0], "from the grab thread");
}

TEST_F(MainDialogTest, KeysAnywhereInTheDialogGoThroughTheShortcutTable) {
  CameraSession& s = dlg_->Session();
  QWidget* combo = dlg_->Control(IDC_TEST_SEL);
  QWidget* play = dlg_->Control(IDC_PLAY);

  Key(combo, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(dlg_->isVisible());  // Esc does not close the dialog

  Key(play, Qt::Key_2);
  EXPECT_EQ(s.m_nCameraIndex, 1);
  Key(play, Qt::Key_1, Qt::KeypadModifier);
  EXPECT_EQ(s.m_nCameraIndex, 0);
  Key(combo, Qt::Key_Period);
  EXPECT_EQ(s.m_nCameraIndex, 1);

  Key(play, Qt::Key_T);
  EXPECT_TRUE(dlg_->IsTimerActive(5));
  EXPECT_EQ(s.m_bAutoReplay, 1);
  Key(combo, Qt::Key_S);
  EXPECT_FALSE(dlg_->IsTimerActive(5));
  EXPECT_EQ(s.m_bAutoReplay, 0);

  // Space on a focused button is the PLAY key, not a click of that button.
  s.m_nRunState = kRunStateRun;
  Key(dlg_->Control(IDC_EXIT), Qt::Key_Space);
  EXPECT_EQ(s.m_nRunState, kRunStateStop);
  EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(MainDialogTest, RightButtonSwitchesTheCameraOnTheDialogButNotOnAControl) {
  CameraSession& s = dlg_->Session();
  Mouse(dlg_->Control(IDC_PLAY), Qt::RightButton);  // ignored by the button, not by us
  EXPECT_EQ(s.m_nCameraIndex, 0);
  Mouse(dlg_->PreviewArea(), Qt::RightButton);
  EXPECT_EQ(s.m_nCameraIndex, 1);
  Mouse(dlg_.get(), Qt::RightButton);
  EXPECT_EQ(s.m_nCameraIndex, 0);
}

TEST_F(MainDialogTest, ExitWritesTheSettingsAndEndsTheDialog) {
  const std::string ini = dir_ / "vgset.ini";
  EXPECT_FALSE(std::filesystem::exists(ini));
  qobject_cast<QComboBox*>(dlg_->Control(IDC_TEST_SEL))->setCurrentIndex(2);
  qobject_cast<QPushButton*>(dlg_->Control(IDC_EXIT))->click();
  EXPECT_EQ(dlg_->result(), QDialog::Accepted);
  EXPECT_FALSE(dlg_->IsTimerActive(2));
  ASSERT_TRUE(std::filesystem::exists(ini));
  EXPECT_EQ(SettingsFile(ini).GetInt("GRID", "hw", -1), 400);
  EXPECT_EQ(SettingsFile(ini).GetInt("NORMAL", "Test Selection", -1), 2);
  EXPECT_EQ(SettingsFile(ini).GetInt("NORMAL", "Display Mode", -1), 4);

  // Messages still queued for the closed dialog change nothing (a text is only freed).
  dlg_->PostUserMessage(0x32, 3, 0);
  dlg_->PostUserMessage(0x4d, reinterpret_cast<intptr_t>(strdup("late")), 0);
  QApplication::processEvents();
  EXPECT_EQ(dlg_->Session().m_nOutFormatOrder, 0);
}

}  // namespace

namespace {

// The About box: an entry of the window's context menu, which the keyboard opens (the
// right button switches the camera and opens no menu).
TEST_F(MainDialogTest, ContextMenuFromTheKeyboardHoldsTheAboutBox) {
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(5, 5), dlg_->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(dlg_.get(), &mouse);
  EXPECT_FALSE(mouse.isAccepted());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), dlg_->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(dlg_.get(), &key);
  EXPECT_TRUE(key.isAccepted());
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->actions().size(), 1);
  EXPECT_EQ(popup->actions()[0]->text().toStdString(), Tx(TextId::kAboutMenu));
  popup->actions()[0]->trigger();
  EXPECT_EQ(dlg_->aboutBoxes, 1);
  popup->close();
}

// Key H shows and hides the pane; the keys stay with the main window either way, and a
// key typed in the pane (it forwards what it does not take) reaches the main window.
TEST_F(MainDialogTest, KeyHTogglesThePaneAndTheMainWindowKeepsTheFocus) {
  CameraSession& s = dlg_->Session();
  s.m_Settings.normal.Test_Selection = 1;
  s.m_Settings.normal.Show_Test_Information = 0;
  dlg_->CreateTestInfo(false, 0);
  QWidget* pane = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Test Info") pane = w;
  ASSERT_NE(pane, nullptr);
  dlg_->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return dlg_->isActiveWindow(); }, 5));
  Key(dlg_->Control(IDC_PLAY), Qt::Key_H);
  EXPECT_TRUE(pane->isVisible());
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(dlg_->isActiveWindow());
  EXPECT_FALSE(pane->isActiveWindow());

  // The operator clicked into the pane: H there hides it and the main window has the keys.
  pane->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return pane->isActiveWindow(); }, 5));
  Key(pane, Qt::Key_H);
  EXPECT_FALSE(pane->isVisible());
  EXPECT_TRUE(PumpUntil([&] { return dlg_->isActiveWindow(); }, 5));
  EXPECT_EQ(s.m_Settings.normal.Show_Test_Information, 0);
}

}  // namespace

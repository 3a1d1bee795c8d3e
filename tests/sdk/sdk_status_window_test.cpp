// The SDK's own status window (ShowInternalStatusDialog) over the simulated board,
// offscreen: identity, live link counters, one window per board, closing with the board
// and with the program, and the answers where no window can be made. The window's
// pictures go to build/<preset>/screenshots in both languages.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/sdk_status_window.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

using zqccm2::BoardIdentity;
using zqccm2::LinkReading;
using zqccm2::StatusSource;
using zqccm2::StatusWindow;

// Runs the event loop until `done` holds or the time is up (a bounded wait on a
// condition: the window reads its board on its own timer).
template <class Done>
bool WaitFor(Done done, int ms = 20000) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    // Windows closed outside any event loop (a click in the test) are deleted here, as
    // the program's own loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::vector<QWidget*> StatusWindows() {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())  // windows with a parent too
    if (w->objectName() == "zqccm2StatusWindow") found.push_back(w);
  return found;
}

QString Value(QWidget* w, const char* name) {
  auto* l = w->findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}

// Saves the window's picture and checks that every visible child lies inside it.
void Render(QWidget& w, const QString& name) {
  w.show();
  w.resize(w.size().expandedTo(w.sizeHint()));
  QCoreApplication::processEvents();
  for (QWidget* child : w.findChildren<QWidget*>()) {
    if (!child->isVisible() || child->isWindow()) continue;
    const QRect r(child->mapTo(&w, QPoint(0, 0)), child->size());
    EXPECT_TRUE(w.rect().contains(r)) << name.toStdString() << ": " << child->objectName().toStdString()
                                      << " outside the window";
  }
  const QString dir = ostrevo_paths::BuildPath("screenshots");
  QDir().mkpath(dir);
  const QString path = dir + "/" + name + ".png";
  EXPECT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
}

// A board with a QApplication for its window (made here, gone after the test).
class SdkStatusWindowTest : public SdkGrabTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    static int argc = 1;
    static char name[] = "sdk_tests";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    SdkGrabTest::SetUp();
  }
  void TearDown() override {
    SdkGrabTest::TearDown();
    QCoreApplication::processEvents();
    app.reset();
  }

  std::unique_ptr<QApplication> app;
};

TEST_F(SdkStatusWindowTest, ShowsTheBoardAndItsLinkCountersAdvanceWhileFramesStream) {
  ASSERT_EQ(ShowInternalStatusDialog(nullptr, dev), 1);
  ASSERT_EQ(StatusWindows().size(), 1u);
  QPointer<QWidget> w = StatusWindows()[0];
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->parentWidget(), nullptr);
  EXPECT_TRUE(w->windowTitle().endsWith(QString::fromStdString(" - " + name))) << w->windowTitle().toStdString();
  // The identity, as the SDK's own calls give it.
  EXPECT_EQ(Value(w, "name").toStdString(), name);
  EXPECT_EQ(Value(w, "kit"), QString::number(GetKitType(dev)));
  for (const char* field : {"serial", "firmware", "fpga"}) EXPECT_NE(Value(w, field), "-") << field;
  EXPECT_EQ(Value(w, "connection"), "Connected");
  // No video opened yet: no counters.
  EXPECT_EQ(Value(w, "grab"), "Not opened");
  EXPECT_EQ(Value(w, "committed"), "-");

  StartVideo(320, 240);
  ASSERT_TRUE(WaitFor([&] { return Value(w, "grab") == "Running" && Value(w, "committed").toUInt() >= 2; }))
      << Value(w, "grab").toStdString() << " " << Value(w, "committed").toStdString();
  const uint32_t first = Value(w, "committed").toUInt();
  ASSERT_TRUE(WaitFor([&] { return Value(w, "committed").toUInt() > first; })) << first;
  ASSERT_TRUE(WaitFor([&] { return Value(w, "frameRate").toDouble() > 0; })) << Value(w, "frameRate").toStdString();
  EXPECT_EQ(Value(w, "lost").toUInt(), 0u);
  EXPECT_EQ(Value(w, "errors").toUInt(), 0u);
  Render(*w, "sdk_status");

  // A second call raises the same window.
  ASSERT_EQ(ShowInternalStatusDialog(nullptr, dev), 1);
  ASSERT_EQ(StatusWindows().size(), 1u);
  EXPECT_EQ(StatusWindows()[0], w.data());
  EXPECT_EQ(CloseVideo(dev), 1);

  // The window goes with its board.
  ASSERT_EQ(CloseDevice(dev), 1);
  EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(StatusWindows().empty());
  EXPECT_EQ(ShowInternalStatusDialog(nullptr, dev), ZQ_ERROR_PARAMETER);
}

TEST_F(SdkStatusWindowTest, TakesOnlyAWidgetOfTheApplicationAsItsParent) {
  // A widget parent owns the window: it goes with the parent, and a new one can open.
  auto parent = std::make_unique<QWidget>();
  ASSERT_EQ(ShowInternalStatusDialog(parent.get(), dev), 1);
  ASSERT_EQ(StatusWindows().size(), 1u);
  QPointer<QWidget> w = StatusWindows()[0];
  EXPECT_EQ(w->parentWidget(), parent.get());
  EXPECT_TRUE(w->isWindow());
  parent.reset();
  EXPECT_TRUE(w.isNull());
  // Anything else is not used as a parent (and never read).
  int notAWidget = 0x5A5A5A5A;
  ASSERT_EQ(ShowInternalStatusDialog(&notAWidget, dev), 1);
  ASSERT_EQ(StatusWindows().size(), 1u);
  w = StatusWindows()[0];
  EXPECT_EQ(w->parentWidget(), nullptr);
  // Close deletes the window; the next call opens a new one.
  w->findChild<QPushButton*>("close")->click();
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  ASSERT_EQ(ShowInternalStatusDialog(nullptr, dev), 1);
  EXPECT_EQ(StatusWindows().size(), 1u);
}

// The operator program's main dialog runs modal: the window it parents takes the
// operator's click (through the window system, as a mouse gives it) while the dialog runs.
TEST_F(SdkStatusWindowTest, AWindowOfAModalDialogTakesInput) {
  QDialog dialog;
  dialog.resize(300, 200);
  bool closedByClick = false;
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_EQ(ShowInternalStatusDialog(&dialog, dev), 1);
    QPointer<QWidget> w = StatusWindows().empty() ? nullptr : StatusWindows()[0];
    if (w) {
      w->resize(w->sizeHint());
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w->windowHandle()));
      QWidget* close = w->findChild<QPushButton*>("close");
      QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, close->mapTo(w, close->rect().center()));
      closedByClick = WaitFor([&] { return w.isNull(); }, 5000);
    }
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(closedByClick);
}

TEST_F(SdkStatusWindowTest, AnswersAnErrorWhereNoWindowCanBeMadeAndClosesFromAnyThread) {
  EXPECT_EQ(ShowInternalStatusDialog(nullptr, 9999), ZQ_ERROR_PARAMETER);
  // Widgets belong to the application's thread.
  std::atomic<int> fromWorker{0};
  std::thread([&] { fromWorker = ShowInternalStatusDialog(nullptr, dev); }).join();
  EXPECT_EQ(fromWorker.load(), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(StatusWindows().empty());

  // A board closed on another thread takes its window with it.
  ASSERT_EQ(ShowInternalStatusDialog(nullptr, dev), 1);
  QPointer<QWidget> w = StatusWindows()[0];
  std::thread([&] { EXPECT_EQ(CloseDevice(dev), 1); }).join();
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
}

TEST_F(SdkStatusWindowTest, ClosesWhenTheProgramEnds) {
  ASSERT_EQ(ShowInternalStatusDialog(nullptr, dev), 1);
  QPointer<QWidget> w = StatusWindows()[0];
  QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
  app->exec();
  EXPECT_TRUE(w.isNull());
}

TEST_F(SdkTest, StatusWindowWithoutAnApplicationIsAnError) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(ShowInternalStatusDialog(nullptr, dev), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(ShowInternalStatusDialog(nullptr, 9999), ZQ_ERROR_PARAMETER);
  // A process with only a core application has no widgets either.
  static int argc = 1;
  static char name[] = "sdk_tests";
  static char* argv[] = {name, nullptr};
  {
    QCoreApplication core(argc, argv);
    EXPECT_EQ(ShowInternalStatusDialog(nullptr, dev), ZQ_ERROR_NOT_SUPPORTED);
  }
}

// A source with fixed answers, for the window on its own.
class FixedSource : public StatusSource {
 public:
  explicit FixedSource(Answer* link) : m_link(link) {}
  Answer ReadIdentity(BoardIdentity* out) override {
    out->name = "SIM-U3-0001";
    out->kit = 1680;
    out->serial = "ZQ2026-000123";
    out->firmware = "1.4.12.260";
    out->fpga = "2.18.640.3";
    return Answer::kRead;
  }
  Answer ReadLink(LinkReading* out) override {
    ++m_reads;
    out->connected = true;
    out->grabOpened = true;
    out->grabRunning = true;
    out->frameRate = 29.971f;
    out->committed = 1000 + m_reads;
    out->lost = 2;
    out->errors = 1;
    out->timeouts = 0;
    return *m_link;
  }

 private:
  Answer* m_link;
  uint32_t m_reads = 0;
};

TEST_F(SdkStatusWindowTest, KeepsTheLastValuesOfABusyBoardClosesWhenItIsGoneAndRendersInBothLanguages) {
  for (const auto& [texts, suffix] : {std::pair{&zqccm2::kStatusEnglish, ""}, std::pair{&zqccm2::kStatusChinese, "-chs"}}) {
    StatusSource::Answer link = StatusSource::Answer::kRead;
    QPointer<StatusWindow> w = new StatusWindow(*texts, std::make_unique<FixedSource>(&link), nullptr, 10);
    EXPECT_EQ(Value(w, "committed"), "1001");
    EXPECT_EQ(Value(w, "frameRate"), "29.971");
    EXPECT_EQ(Value(w, "grab"), QString::fromUtf8(texts->running));
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8(texts->title) + " - SIM-U3-0001");
    Render(*w, QString("sdk_status_window") + suffix);
    // Busy: the last reading stays, marked.
    link = StatusSource::Answer::kBusy;
    w->Refresh();
    const QString kept = Value(w, "committed");
    w->Refresh();
    EXPECT_EQ(Value(w, "committed"), kept);
    EXPECT_TRUE(w->findChild<QLabel*>("busy")->isVisible());
    link = StatusSource::Answer::kRead;
    w->Refresh();
    EXPECT_FALSE(w->findChild<QLabel*>("busy")->isVisible());
    // Gone: the window closes and deletes itself on its own timer.
    link = StatusSource::Answer::kGone;
    ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  }
}

}  // namespace

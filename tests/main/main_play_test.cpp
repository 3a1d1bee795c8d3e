// The main window over the simulated board, as the operator uses it: PLAY shows the live
// SIM4208 chart in the preview (a PNG of the window while playing goes to the build
// folder), the status line shows the frame rate, STOP and the board key end the run, and
// closing writes vgset.ini. Waits are deadlines on what the window shows, never sleeps.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "app/main/first_run.h"
#include "app/main/preview_widget.h"
#include "app/session/app_text.h"
#include "sim/sim_pin_bank.h"
#include "sim/sim_sensor_bus.h"
#include "sim/stream.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
constexpr const char* kShotName = "ostrevo-chs-playing.png";
#else
constexpr const char* kShotName = "ostrevo-playing.png";
#endif

std::string Text(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  return {};
}

// Mean red, green and blue of a 5 x 5 block of `img` at fractions (fx, fy) of `box`.
std::array<int, 3> MeanRgb(const QImage& img, const QRect& box, double fx, double fy) {
  const int cx = box.x() + static_cast<int>(fx * box.width()), cy = box.y() + static_cast<int>(fy * box.height());
  std::array<int, 3> sum{};
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x) {
      const QRgb p = img.pixel(x, y);
      sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
    }
  for (int& v : sum) v /= 25;
  return sum;
}

// The SIM4208 chart where it is painted in `img`: the red patch left of the blue one at
// 20 % height, grey steps from bright to dark at 80 % (upright, not mirrored, colours in
// their places).
void ExpectChart(const QImage& img, const QRect& box) {
  const auto red = MeanRgb(img, box, 0.40, 0.20), blue = MeanRgb(img, box, 0.50, 0.20);
  EXPECT_GT(red[0], red[1] + 40);
  EXPECT_GT(red[0], red[2] + 40);
  EXPECT_GT(blue[2], blue[0] + 40);
  EXPECT_GT(blue[2], blue[1] + 20);
  const auto bright = MeanRgb(img, box, 0.40, 0.80), dark = MeanRgb(img, box, 0.65, 0.80);
  EXPECT_GT(bright[1], dark[1] + 100);
}

class MainWindowPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    const std::error_code ec = PrepareDemoProgramFolder(dir.path());
    ASSERT_FALSE(ec) << ec.message();
  }

  // Starts the dialog, presses PLAY and waits until the preview shows a chart frame, which
  // the display thread scaled to the picture's size (the full frame is 4208 x 3120).
  void StartAndWaitForFrames(QuietDialog& dlg) {
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_GE(dlg.BoardCount(), 1);
    Button(dlg, IDC_PLAY)->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60))
        << "status " << dlg.Session().Status() << "; boxes " << dlg.boxes.size();
    ASSERT_TRUE(PumpUntil([&] { return dlg.Preview()->CurrentImage().width() > 1; }, 120))
        << "status " << dlg.Session().Status();
    const QImage picture = dlg.Preview()->CurrentImage();
    const QSize box = dlg.Preview()->size();
    EXPECT_TRUE(picture.width() == box.width() || picture.height() == box.height())
        << picture.width() << "x" << picture.height() << " in " << box.width() << "x" << box.height();
    EXPECT_LE(picture.width(), box.width());
    EXPECT_LE(picture.height(), box.height());
    EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 4208.0 / 3120.0, 0.01);
    // Live, not stale: a slow build (the sanitizers) may leave a second between the first
    // frames, which marks the picture stale until the next one arrives.
    EXPECT_TRUE(PumpUntil([&] { return dlg.Preview()->CurrentView() == PreviewWidget::View::kLive; }, 60)) << "status " << dlg.Session().Status();
  }

  void PressBoardKey() {
    auto hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->parts.sensorBus) << "the plug-in's simulated board is out of reach";
    hook->parts.sensorBus->Pins().SetInputWord(0x8000);
  }
  void ReleaseBoardKey() {
    auto hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->parts.sensorBus);
    hook->parts.sensorBus->Pins().SetInputWord(0);
  }

  static QPushButton* Button(QuietDialog& dlg, int id) { return qobject_cast<QPushButton*>(dlg.Control(id)); }

  testfiles::TempDir dir{"main_play"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(MainWindowPlayTest, PlayShowsTheLiveChartWithItsFrameRateAndStopEndsTheRun) {
  QuietDialog dlg;
  StartAndWaitForFrames(dlg);
  if (HasFatalFailure()) return;
  QPushButton* play = Button(dlg, IDC_PLAY);
  EXPECT_EQ(play->text().toStdString(), Tx(TextId::kStop));
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(dlg.Control(IDC_PIN)->isEnabled());
  EXPECT_TRUE(dlg.Control(IDC_SAVE)->isEnabled());
  EXPECT_FALSE(dlg.Control(IDC_DEVICE)->isVisible());
  EXPECT_FALSE(dlg.Control(IDC_TEST_SEL)->isVisible());
  EXPECT_NE(dlg.windowTitle().toStdString().find("(SIM4208, OK:0, NG:0)"), std::string::npos)
      << dlg.windowTitle().toStdString();

  // The status line (timer 2) counts the frames and shows their rate and size.
  QWidget* status = dlg.Control(IDC_STATUS);
  const std::regex rate(R"(^Ok:(\d+)/Err:(\d+) +(\d+\.\d+)fps@4208\*3120)");
  std::smatch m;
  std::string line;
  EXPECT_TRUE(PumpUntil(
      [&] {
        line = Text(status);
        return std::regex_search(line, m, rate) && std::stod(m[3].str()) > 0.0 && std::stoi(m[1].str()) >= 3;
      },
      60))
      << line;
  EXPECT_NE(Text(dlg.Control(IDC_OUT_FORMAT)), "") << "the output format is shown while playing";
  for (int id : {IDC_STATUS, IDC_CURRENTS, IDC_OUT_FORMAT}) {
    auto* label = qobject_cast<QLabel*>(dlg.Control(id));
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << "clipped: " << Text(label);
  }

  // The chart as the preview paints it, in the window's own picture.
  const QImage shot = dlg.grab().toImage();
  PreviewWidget* preview = dlg.Preview();
  const QRect box = preview->ImageRect().translated(preview->mapTo(&dlg, QPoint(0, 0)));
  ASSERT_FALSE(box.isEmpty());
  ExpectChart(shot, box);
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kShotName;
  EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();

  play->click();
  // The stopped view keeps the last picture, marked, and the status line says so.
  EXPECT_TRUE(dlg.Preview()->IsStopped());
  EXPECT_EQ(Text(status).rfind(std::string(Tx(TextId::kViewStopped)).substr(0, 7), 0), 0u) << Text(status);
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  QCoreApplication::processEvents();
  const QString stopped = QString(OSTREVO_SCREENSHOT_DIR) + "/" + QString(kShotName).replace("playing", "stopped");
  EXPECT_TRUE(dlg.grab().toImage().save(stopped, "PNG")) << stopped.toStdString();
  EXPECT_FALSE(dlg.Session().WorkersRunning());
  EXPECT_EQ(dlg.Session().m_nOkCount, 1);
  EXPECT_EQ(play->text().toStdString(), Tx(TextId::kPlay));
  EXPECT_TRUE(dlg.Control(IDC_PIN)->isEnabled());
  EXPECT_FALSE(dlg.Control(IDC_SAVE)->isEnabled());
  EXPECT_TRUE(dlg.Control(IDC_DEVICE)->isVisible());
  EXPECT_TRUE(dlg.Control(IDC_TEST_SEL)->isVisible());
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  dlg.OnBnClickedExit();
}

// The first run with a simulated board and no settings file: the program's own first-run
// settings choose the MIPI pin family, and PLAY shows the chart.
TEST_F(MainWindowPlayTest, FirstSimulatedRunWithoutSettingsPlaysTheChart) {
  std::filesystem::remove(dir / "vgset.ini");
  ASSERT_TRUE(PrepareFirstSimulatedRun(dir.path()));
  EXPECT_FALSE(PrepareFirstSimulatedRun(dir.path())) << "an existing settings file is left as it is";
  QuietDialog dlg;
  int pinDialogs = 0;
  dlg.pinDialog = [&](PinDialogState&) { return ++pinDialogs, 2; };
  StartAndWaitForFrames(dlg);
  if (HasFatalFailure()) return;
  EXPECT_GT(dlg.Session().m_nFramesGood.load(), 0);
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
  EXPECT_EQ(pinDialogs, 0) << "the first-run settings hold the MIPI pin assignment";
  dlg.OnBnClickedExit();
}

TEST_F(MainWindowPlayTest, BoardKeyStopsPlayAndClosingWritesTheSettings) {
  QuietDialog dlg;
  StartAndWaitForFrames(dlg);
  if (HasFatalFailure()) return;
  // Timer 3 reads the key while the run is on: a press stops it and powers the sensor down.
  PressBoardKey();
  EXPECT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateStop; }, 60));
  ReleaseBoardKey();
  EXPECT_EQ(Button(dlg, IDC_PLAY)->text().toStdString(), Tx(TextId::kPlay));
  EXPECT_EQ(dlg.Session().m_bPowerDown, 1);
  EXPECT_EQ(dlg.Session().m_nOkCount, 1);
  EXPECT_FALSE(dlg.Session().WorkersRunning());

  // Closing writes the settings read at start-up back.
  std::filesystem::remove(dir / "vgset.ini");
  dlg.close();
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  EXPECT_FALSE(dlg.Session().WorkersRunning());
  const std::string ini = testfiles::ReadAll(dir / "vgset.ini");
  EXPECT_NE(ini.find("PIN Channel=0"), std::string::npos) << ini.substr(0, 400);
  EXPECT_TRUE(dlg.boxes.empty()) << dlg.boxes.front();
}

// Frames stop coming during play (the board drops every frame, the module still answers):
// the picture stays, marked as waiting for frames; the grab's time-out, the hot-plug
// watch's count-down and the stop it asks for leave it in place, and the ended run's
// STOPPED mark lies over that picture, never over a flat grey.
TEST_F(MainWindowPlayTest, FramesThatStopLeaveTheLastPictureUntilAndAfterTheRunEnds) {
  QuietDialog dlg;
  StartAndWaitForFrames(dlg);
  if (HasFatalFailure()) return;
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.stream) << "the plug-in's simulated board is out of reach";
  sim::StreamFault stall;
  stall.kind = sim::StreamFaultKind::kDropFrame;
  stall.count = 1000000;
  hook->parts.stream->InjectFault(stall);
  auto expectLastPicture = [&](const char* when) {
    const QImage picture = dlg.Preview()->CurrentImage();
    ASSERT_GT(picture.width(), 1) << when;
    SCOPED_TRACE(when);
    ExpectChart(picture, picture.rect());
  };
  EXPECT_TRUE(PumpUntil([&] { return dlg.Preview()->CurrentView() == PreviewWidget::View::kWaiting; }, 60))
      << "status " << dlg.Session().Status();
  expectLastPicture("waiting for frames");
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  const QString waiting = QString(OSTREVO_SCREENSHOT_DIR) + "/" + QString(kShotName).replace("playing", "waiting");
  EXPECT_TRUE(dlg.grab().toImage().save(waiting, "PNG")) << waiting.toStdString();
  // The grab gives up, the watch counts down while the module answers, and play stops.
  EXPECT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateStop; }, 120))
      << "status " << dlg.Session().Status();
  hook->parts.stream->ClearFaults();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.Preview()->IsStopped());
  expectLastPicture("after the run ended");
  const QString ended =
      QString(OSTREVO_SCREENSHOT_DIR) + "/" + QString(kShotName).replace("playing", "stalled-stopped");
  EXPECT_TRUE(dlg.grab().toImage().save(ended, "PNG")) << ended.toStdString();
  dlg.OnBnClickedExit();
}

}  // namespace

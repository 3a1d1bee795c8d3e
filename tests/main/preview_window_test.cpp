// The picture in the main window: laid out for each display size over the live simulated
// chart (a PNG of the window per size in build/<preset>/screenshots, in this build's
// language), the display size kept across a restart with the [GRID] and [ROI] keys, key G
// and the grid-layout dialog, and the ROI button and the grid dialog's OK re-initialising
// a running play at the new frame size.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <regex>

#include "app/config/settings_file.h"
#include "app/dialogs/grid_dialog.h"
#include "app/main/preview_layout.h"
#include "app/main/preview_widget.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

#ifdef OSTREVO_CHS
constexpr const char* kPrefix = "ostrevo-chs-display";
#else
constexpr const char* kPrefix = "ostrevo-display";
#endif

// The main dialog on a 1600 x 1000 screen.
class LayoutDialog : public QuietDialog {
 public:
  using QuietDialog::QuietDialog;
  ScreenMetrics screen{1600, 1000, 23};

 protected:
  ScreenMetrics CurrentScreen() const override { return screen; }
};

// Where the picture must be for the dialog's display size, frame size and preview area.
PreviewRect Expected(LayoutDialog& dlg) {
  QWidget* frame = dlg.Control(IDC_PREVIEW_FRAME);
  const QRect inside = frame->contentsRect().adjusted(2, 2, -2, -2);
  PreviewArea area;
  area.W = inside.width();
  area.H = inside.height();
  area.top = 0;
  PreviewRect r = LayoutPreview(dlg.Session().m_Settings.normal.Display_Mode, area, dlg.Session().m_uFrameWidth,
                                dlg.Session().m_uFrameHeight);
  r.x += inside.x();
  r.y += inside.y();
  return r;
}

void ExpectPictureLaidOut(LayoutDialog& dlg) {
  const PreviewRect want = Expected(dlg);
  const QRect got = dlg.PreviewArea()->geometry();
  EXPECT_EQ(got, QRect(want.x, want.y, want.w, want.h));
  const PreviewGeometry g = dlg.PreviewGeometryState().Snapshot();
  EXPECT_EQ(g.pictureW, want.w);
  EXPECT_EQ(g.pictureH, want.h);
  EXPECT_EQ(g.displayMode, dlg.Session().m_Settings.normal.Display_Mode);
  EXPECT_EQ(g.fullScreen, want.w >= g.areaW);
}

int OkCount(const std::string& status) {
  static const std::regex ok(R"(Ok:(\d+))");
  std::smatch m;
  return std::regex_search(status, m, ok) ? std::stoi(m[1].str()) : -1;
}

class PreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    const std::error_code ec = InstallDemoLibrary(dir.path());
    ASSERT_FALSE(ec) << ec.message();
  }

  void Play(LayoutDialog& dlg) {
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    ASSERT_GE(dlg.BoardCount(), 1);
    qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60))
        << dlg.Session().Status() << "; boxes " << dlg.boxes.size();
  }

  // Waits until frames of `w` x `h` keep reaching the picture: the status line shows the
  // size and its count grows by 3 more, and the picture shows a frame of its own size.
  ::testing::AssertionResult FramesFlowAt(LayoutDialog& dlg, int w, int h) {
    const std::string size = "@" + std::to_string(w) + "*" + std::to_string(h);
    const std::regex sized("@ *" + std::to_string(w) + "\\* *" + std::to_string(h) + "(?![0-9])");
    int first = -1;
    const bool flowing = PumpUntil(
        [&] {
          const std::string status = dlg.Session().Status();
          if (!std::regex_search(status, sized)) return false;
          if (first < 0) first = OkCount(status);
          return OkCount(status) >= first + 3;
        },
        60);
    if (!flowing) return ::testing::AssertionFailure() << "no frames at " << size << ": " << dlg.Session().Status();
    const bool shown = PumpUntil(
        [&] {
          const QImage img = dlg.Preview()->CurrentImage();
          return img.size() == dlg.PreviewArea()->size().boundedTo(QSize(w, h));
        },
        20);
    if (!shown)
      return ::testing::AssertionFailure() << "picture " << dlg.PreviewArea()->width() << "x"
                                           << dlg.PreviewArea()->height() << " shows "
                                           << dlg.Preview()->CurrentImage().width() << "x"
                                           << dlg.Preview()->CurrentImage().height();
    return ::testing::AssertionSuccess();
  }

  testfiles::TempDir dir{"preview_window"};
  testfiles::ScopedProgramFolder folder{dir.path()};
};

TEST_F(PreviewWindowTest, EveryDisplaySizeLaysOutTheFullSizeLiveChart) {
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\nTest Selection=0\n");
  LayoutDialog dlg;
  Play(dlg);
  if (HasFatalFailure()) return;
  auto* sizes = qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE));
  ASSERT_EQ(sizes->count(), 9);
  EXPECT_EQ(sizes->currentIndex(), 4);
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  for (int mode : {4, 0, 2, 3}) {
    SCOPED_TRACE(mode);
    sizes->setCurrentIndex(mode);
    EXPECT_EQ(dlg.Session().m_Settings.normal.Display_Mode, mode);
    // Display size 0 is a quarter of the screen; the others fill it (the window with its
    // frame; the client area is what lies inside).
    const QSize want = mode == 0 ? QSize(800, 480) : QSize(1600, 960);
    const QSize frame = dlg.frameGeometry().size() - dlg.size();
    EXPECT_EQ(dlg.size(), (want - frame).expandedTo(dlg.minimumSizeHint()));
    ExpectPictureLaidOut(dlg);
    EXPECT_TRUE(FramesFlowAt(dlg, 4208, 3120));
    const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + kPrefix + QString::number(mode) + ".png";
    EXPECT_TRUE(dlg.grab().save(path, "PNG")) << path.toStdString();
  }
  // The fit sizes keep the chart's aspect; full screen stretches it over the area.
  sizes->setCurrentIndex(4);
  const QSize fit = dlg.PreviewArea()->size();
  EXPECT_NEAR(static_cast<double>(fit.width()) / fit.height(), 4208.0 / 3120.0, 0.01);
  EXPECT_FALSE(dlg.PreviewGeometryState().Snapshot().fullScreen);
  sizes->setCurrentIndex(3);
  EXPECT_TRUE(dlg.PreviewGeometryState().Snapshot().fullScreen);
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateStop);
  dlg.OnBnClickedExit();
}

#ifndef OSTREVO_CHS
TEST_F(PreviewWindowTest, DisplaySizeGridAndRoiKeysSurviveARestart) {
  testfiles::WriteAll(dir / "vgset.ini",
                      "[NORMAL]\nPIN Channel=0\nTest Selection=2\nShow Test Information=1\n"
                      "[GRID]\nx0=11\ny0=22\nhw=333\nvw=244\nhb=55\nvb=66\n[ROI]\nTop=-12\nLeft=345\n");
  {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    auto* sizes = qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE));
    sizes->setCurrentIndex(0);  // hides the pane even with a test selected
    EXPECT_EQ(dlg.Session().m_Settings.normal.Show_Test_Information, 0);
    sizes->setCurrentIndex(7);
    EXPECT_EQ(dlg.Session().m_Settings.normal.Show_Test_Information, 1);
    ExpectPictureLaidOut(dlg);
    dlg.OnBnClickedExit();
  }
  const SettingsFile ini(dir / "vgset.ini");
  EXPECT_EQ(ini.GetInt("NORMAL", "Display Mode", -1), 7);
  EXPECT_EQ(ini.GetInt("ROI", "Top", 0), -12);
  EXPECT_EQ(ini.GetInt("ROI", "Left", 0), 345);
  const int grid[] = {11, 22, 333, 244, 55, 66};
  const char* keys[] = {"x0", "y0", "hw", "vw", "hb", "vb"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ini.GetInt("GRID", keys[i], -1), grid[i]) << keys[i];
  {
    LayoutDialog dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE))->currentIndex(), 7);
    EXPECT_EQ(dlg.Session().m_Settings.normal.Display_Mode, 7);
    EXPECT_EQ(dlg.Session().m_Settings.roi.Top, -12);
    EXPECT_EQ(dlg.Session().m_Settings.grid.hw, 333);
    dlg.OnBnClickedExit();
  }
}

TEST_F(PreviewWindowTest, KeyGOpensOneGridDialogWhoseOkAppliesTheLayout) {
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n");
  LayoutDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  // No sensor yet (size 0): the dialog works on 2592 x 1944.
  dlg.Session().m_pSensorConfig->width = 0;
  dlg.Session().m_pSensorConfig->height = 0;
  EXPECT_FALSE(dlg.Session().PreTranslateInput(CameraSession::Input::kKey, 'G')) << "the key goes on";
  CTroi* grid = dlg.GridDialog();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->FrameWidth(), 2592);
  EXPECT_EQ(grid->FrameHeight(), 1944);
  dlg.Session().PreTranslateInput(CameraSession::Input::kKey, 'G');
  EXPECT_EQ(dlg.GridDialog(), grid) << "a second G opens no second dialog";
  int grids = 0;
  for (QDialog* d : dlg.findChildren<QDialog*>()) grids += dynamic_cast<CTroi*>(d) != nullptr;
  EXPECT_EQ(grids, 1);

  grid->Spin(CTroi::IDC_GRID_HW)->setValue(500);
  grid->reject();  // Cancel: nothing taken, the dialog goes
  ASSERT_TRUE(PumpUntil([&] { return dlg.GridDialog() == nullptr; }, 5));
  EXPECT_EQ(dlg.Session().m_Settings.grid.hw, 400);

  dlg.Session().PreTranslateInput(CameraSession::Input::kKey, 'G');
  grid = dlg.GridDialog();
  ASSERT_NE(grid, nullptr);
  grid->Spin(CTroi::IDC_GRID_HW)->setValue(1000);
  grid->Spin(CTroi::IDC_GRID_HB)->setValue(100);
  grid->accept();
  ASSERT_TRUE(PumpUntil([&] { return dlg.GridDialog() == nullptr; }, 5));
  const GridSettings& g = dlg.Session().m_Settings.grid;
  EXPECT_EQ(g.hw, 648);
  EXPECT_EQ(g.hb, 40);
  EXPECT_EQ(g.x0, 284);
  dlg.OnBnClickedExit();
}

TEST_F(PreviewWindowTest, RoiButtonSwitchesFullSizeAndCentreDuringPlay) {
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\nPreview Mode Lock=0\nTest Selection=0\n");
  LayoutDialog dlg;
  Play(dlg);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FramesFlowAt(dlg, 4208, 3120));
  auto* roi = qobject_cast<QPushButton*>(dlg.Control(IDC_ROI));
  ASSERT_TRUE(roi->isEnabled());
  roi->click();  // full frame -> centre
  EXPECT_EQ(dlg.Session().m_byPlayMode, 0);
  EXPECT_EQ(dlg.Session().m_uFrameWidth, 1600);
  EXPECT_EQ(dlg.Session().m_uFrameHeight, 1200);
  ExpectPictureLaidOut(dlg);
  EXPECT_TRUE(FramesFlowAt(dlg, 1600, 1200));
  roi->click();  // and back
  EXPECT_EQ(dlg.Session().m_byPlayMode, 7);
  EXPECT_TRUE(FramesFlowAt(dlg, 4208, 3120));
  ExpectPictureLaidOut(dlg);
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  dlg.OnBnClickedExit();
}

TEST_F(PreviewWindowTest, GridDialogOkInNineGridModeReinitialisesAtTheNewSize) {
  testfiles::WriteAll(dir / "vgset.ini",
                      "[NORMAL]\nPIN Channel=0\nPreview Mode Lock=0\nTest Selection=0\nQuick Preview Mode=5\n");
  LayoutDialog dlg;
  Play(dlg);
  if (HasFatalFailure()) return;
  ASSERT_EQ(dlg.Session().m_byPlayMode, 5);
  const int w0 = dlg.Session().m_uFrameWidth, h0 = dlg.Session().m_uFrameHeight;
  EXPECT_EQ(h0, 900);  // three windows of 300
  ASSERT_TRUE(FramesFlowAt(dlg, w0, h0));

  dlg.Session().PreTranslateInput(CameraSession::Input::kKey, 'G');
  CTroi* grid = dlg.GridDialog();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->FrameWidth(), 4208);
  grid->Spin(CTroi::IDC_GRID_HW)->setValue(600);
  grid->Spin(CTroi::IDC_GRID_VW)->setValue(450);
  grid->accept();
  ASSERT_TRUE(PumpUntil([&] { return dlg.GridDialog() == nullptr; }, 10));
  EXPECT_EQ(dlg.Session().m_Settings.grid.vw, 450);
  EXPECT_EQ(dlg.Session().m_uFrameHeight, 1350);
  EXPECT_GT(dlg.Session().m_uFrameWidth, w0);
  EXPECT_EQ(dlg.Session().m_nRunState, kRunStateRun);
  ExpectPictureLaidOut(dlg);
  EXPECT_TRUE(FramesFlowAt(dlg, dlg.Session().m_uFrameWidth, dlg.Session().m_uFrameHeight));
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  dlg.OnBnClickedExit();
}
#endif

// The picture's marks: a stopped run's picture says STOPPED, a running one without frames
// says that it waits for them, in words of its own (in this build's language; a PNG of
// each in the screenshots folder).
TEST(PreviewMarkTest, StoppedAndWaitingPicturesAreMarkedInWordsOfTheirOwn) {
  TestApplication();
  PreviewWidget preview;
  preview.resize(400, 300);
  std::vector<uint8_t> frame(400 * 300 * 3, 0x70);
  preview.ShowFrame(frame.data(), 400, 300, false);
  ASSERT_TRUE(PumpUntil([&] { return !preview.CurrentImage().isNull(); }, 10));
  // Pixels in the colour of each mark's words.
  auto count = [](const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
    return n;
  };
  const QRgb yellow = qRgb(255, 220, 0), cyan = qRgb(0, 220, 255);
  QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
  struct Case {
    PreviewWidget::View view;
    const char* name;
    bool stoppedWords, waitingWords;
  } cases[] = {{PreviewWidget::View::kLive, "live", false, false},
               {PreviewWidget::View::kStopped, "stopped", true, false},
               {PreviewWidget::View::kWaiting, "waiting", false, true}};
  for (const Case& c : cases) {
    preview.SetView(c.view);
    EXPECT_EQ(preview.IsStopped(), c.view == PreviewWidget::View::kStopped);
    const QImage shot = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(count(shot, yellow) > 50, c.stoppedWords) << c.name;
    EXPECT_EQ(count(shot, cyan) > 50, c.waitingWords) << c.name;
    EXPECT_TRUE(shot.save(QString(OSTREVO_SCREENSHOT_DIR) + "/" + kPrefix + "-mark-" + c.name + ".png", "PNG"));
  }
}

}  // namespace

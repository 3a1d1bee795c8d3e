// The engine's overlays and result panels in the main window, end to end: PLAY on the
// simulated SIM4208 chart through the real SDK and plug-in, the quick test on the chart
// that detection finds, then the single MTF test. The preview shows the block boxes where
// the chart's blocks are, in their verdict's colour; the pane shows the result panels.
// PNGs of the window with the pane beside it go to the build folder in this build's
// language.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <filesystem>

#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/overlay/overlay_ink.h"
#include "app/main/preview_widget.h"
#include "app/main/test_info_pane.h"
#include "sim/scene/scene.h"
#include "sim/scene/sim_sensor.h"
#include "tests/common/sim_hook.h"
#include "tests/common/test_files.h"
#include "tests/main/dialog_test_support.h"

namespace {

const QColor kPureGreen(0, 255, 0);

// Pixels of exactly `colour` in `r` of `img`.
int CountColour(const QImage& img, QRect r, const QColor& colour) {
  r = r.intersected(img.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == colour;
  return n;
}

// Pixels that are not white.
int Inked(const QImage& img, QRect r) {
  r = r.intersected(img.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

class OverlayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // All tests, the quick test on the chart found by detection, the full frame.
    testfiles::WriteAll(dir_ / "vgset.ini",
                        "[NORMAL]\nPIN Channel=0\nTest Selection=2\nShow Test Information=1\nQuickTest_EN=1\nAutoChange_EN=1\n"
                        "InfoOnVideoEnable=1\nQuick Preview Mode=7\n");
    std::error_code ec;
    std::filesystem::copy_file(OSTREVO_DEMO_LIBRARY, dir_ / "Quorvatex2.dat", ec);
    ASSERT_FALSE(ec) << ec.message();
  }

  // The window and its pane side by side in one picture.
  static QImage WindowWithPane(QuietDialog& dlg) {
    const QImage window = dlg.grab().toImage();
    const QImage pane = dlg.TestInfo()->grab().toImage();
    QImage shot(window.width() + pane.width(), std::max(window.height(), pane.height()), QImage::Format_RGB32);
    shot.fill(Qt::darkGray);
    QPainter p(&shot);
    p.drawImage(0, 0, window);
    p.drawImage(window.width(), 0, pane);
    return shot;
  }
  static void Save(const QImage& shot, const char* what) {
    const QString name = QString("overlays_%1_%2.png").arg(OSTREVO_LANG, what);
    QDir().mkpath(OSTREVO_SCREENSHOT_DIR);
    const QString path = QString(OSTREVO_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
  }

  // Waits for `more` test runs after the current count; the engine's last results.
  static bool WaitRuns(QuietDialog& dlg, uint32_t more, TestResults* r) {
    TestResults now;
    if (!dlg.ImageTests()->EngineResults(&now)) return false;
    const uint32_t target = now.runs + more;
    return PumpUntil([&] { return dlg.ImageTests()->EngineResults(r) && r->runs >= target; }, 120);
  }

  testfiles::TempDir dir_{"overlay_window"};
  testfiles::ScopedProgramFolder folder_{dir_.path()};
};

TEST_F(OverlayWindowTest, LiveChartShowsBoxesVerdictsAndPanels) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "full-size live view too slow under the thread checker";
#endif
  QuietDialog dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  dlg.show();
  ASSERT_TRUE(dlg.TestInfo()) << "test selection 2 builds the pane";
  // A sharp, slightly noisy chart (a noiseless two-level block has no MTF to measure).
  auto hook = testhook::PluginSimBoard(1);
  ASSERT_TRUE(hook && hook->parts.rig.sensor) << "the plug-in's simulated board is out of reach";
  sim::scene::Scene scene = hook->parts.rig.sensor->GetScene();
  scene.chart = sim::scene::ChartKind::kMtf;
  scene.mtf.barDark = 20;
  scene.mtf.barBright = 230;
  scene.noise.readNoise = 1.5;
  scene.optics.bestPosition = 0;
  scene.optics.blurBase = 0.6;
  hook->parts.rig.sensor->SetScene(scene);
  ASSERT_TRUE(PumpUntil([&] { return dlg.TestInfo()->isVisible(); }, 10)) << "the pane shows with the window";
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  ASSERT_TRUE(PumpUntil([&] { return dlg.Session().m_nRunState == kRunStateRun; }, 60)) << dlg.Session().Status();

  // Quick test: the MTF chart is found and judged; its panel lists the blocks.
  TestResults r;
  ASSERT_TRUE(WaitRuns(dlg, 3, &r)) << dlg.Session().Status();
  EXPECT_EQ(r.detectedItem, 1);
  ASSERT_EQ(r.verdictSlots[0], kVerdictOk1) << r.str[20];
  ASSERT_TRUE(PumpUntil([&] { return dlg.TestInfo()->PanelShown(); }, 30));
  ASSERT_TRUE(WaitRuns(dlg, 1, &r));
  QCoreApplication::processEvents();
  const QImage quickPanel = dlg.TestInfo()->PanelImage();
  EXPECT_EQ(quickPanel.size(), dlg.TestInfo()->PanelSize());
  EXPECT_GT(CountColour(quickPanel, QRect(6, 5, 70, 16), kPureGreen), 3) << "MTF:OK1 in green";
  EXPECT_GT(Inked(quickPanel, QRect(5, 20, 90, 90)), 100) << "the block lines";

  // The preview: B0's box (45 %, 50 % plus the chart offset, 50 x 50 frame pixels) in the
  // green of OK1, on the picture the window shows.
  const int W = 4208, H = 3120;
  auto b0Box = [&](const QImage& pic) {
    const int cx = static_cast<int>(static_cast<int64_t>(W * 45 / 100 + r.offX) * pic.width() / W);
    const int cy = static_cast<int>(static_cast<int64_t>(H * 50 / 100 + r.offY) * pic.height() / H);
    return QRect(cx - 12, cy - 12, 25, 25);
  };
  QImage picture;
  ASSERT_TRUE(PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        picture = dlg.Preview()->CurrentImage();
        return !picture.isNull() && CountColour(picture, b0Box(picture), kPureGreen) > 10;
      },
      30))
      << "B0 box at " << b0Box(picture).x() << "," << b0Box(picture).y() << " in " << picture.width() << "x"
      << picture.height();
  Save(WindowWithPane(dlg), "quick");

  // Every display size: the picture is laid out anew and the boxes follow it.
  auto* sizes = qobject_cast<QComboBox*>(dlg.Control(IDC_DISPLAY_SIZE));
  ASSERT_NE(sizes, nullptr);
  for (int mode : {0, 1, 2, 3, 5, 6, 7, 8, 4}) {
    SCOPED_TRACE(mode);
    sizes->setCurrentIndex(mode);
    const QSize shown = dlg.PreviewArea()->size();
    EXPECT_TRUE(PumpUntil(
        [&] {
          QCoreApplication::processEvents();
          picture = dlg.Preview()->CurrentImage();
          return !picture.isNull() && picture.size() == shown &&
                 CountColour(picture, b0Box(picture), kPureGreen) > 10;
        },
        30))
        << "B0 box at " << b0Box(picture).x() << "," << b0Box(picture).y() << " in " << picture.width() << "x"
        << picture.height() << ", picture " << shown.width() << "x" << shown.height();
    Save(WindowWithPane(dlg), ("quick_display" + std::to_string(mode)).c_str());
  }

  // As wide as a full-screen view: the blocks are labelled with their MTF lines and the
  // colour lines (Color:NG, red) stand at the left of the picture's middle.
  dlg.ImageTests()->SetFullScreenWidth(1);
  const QColor kPureRed(255, 0, 0);
  EXPECT_TRUE(PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        picture = dlg.Preview()->CurrentImage();
        return !picture.isNull() &&
               CountColour(picture, QRect(60, picture.height() / 2, 160, 120), kPureRed) > 20;
      },
      30));
  Save(WindowWithPane(dlg), "fullscreen");
  dlg.ImageTests()->SetFullScreenWidth(dlg.PreviewGeometryState().Snapshot().areaW);

  // The single MTF test: its panel has the block bars and the large verdict.
  dlg.Session().m_TestSettings.QuickTest_EN = 0;
  dlg.Session().m_TestSettings.AutoChange_EN = 0;
  dlg.Session().PublishTestParams();
  dlg.Session().m_byTestItem = 1;
  ASSERT_TRUE(WaitRuns(dlg, 2, &r));
  ASSERT_TRUE(WaitRuns(dlg, 1, &r));
  QCoreApplication::processEvents();
  const QImage single = dlg.TestInfo()->PanelImage();
  const QColor bar = overlay::WinColour(overlay::kPanelBar);
  EXPECT_GT(CountColour(single, QRect(60, 20, 150, 200), bar), 200) << "MTF bars of the enabled blocks";
  EXPECT_GT(Inked(single, QRect(20, 250, 150, 60)), 200) << "the verdict in large letters";
  QCoreApplication::processEvents();
  Save(WindowWithPane(dlg), "mtf");

  // A setting outside its range (a hand-edited file): the MTF test is not run, and its
  // panel says so in the program's language, with no bars left from the measurement before.
  const float limit2 = dlg.Session().m_TestSettings.mtf[3].limit2;
  dlg.Session().m_TestSettings.mtf[3].limit2 = 101.0f;
  dlg.Session().PublishTestParams();
  ASSERT_TRUE(PumpUntil([&] { return dlg.ImageTests()->EngineResults(&r) && (r.notRun & 2) != 0; }, 60));
  ASSERT_TRUE(WaitRuns(dlg, 1, &r));
  QCoreApplication::processEvents();
  const QImage refused = dlg.TestInfo()->PanelImage();
  EXPECT_EQ(CountColour(refused, QRect(60, 20, 150, 400), bar), 0) << "bars of the measurement before";
  EXPECT_GT(CountColour(refused, QRect(5, 45, 200, 30), kPureRed), 20) << "the words: not run";
  Save(WindowWithPane(dlg), "mtf_not_run");
  dlg.Session().m_TestSettings.mtf[3].limit2 = limit2;
  dlg.Session().PublishTestParams();

  // Information off: the pictures go out without marks.
  dlg.Session().m_Settings.normal.InfoOnVideoEnable = 0;
  dlg.Session().PublishLiveOptions();
  EXPECT_TRUE(PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        picture = dlg.Preview()->CurrentImage();
        return !picture.isNull() && CountColour(picture, picture.rect(), kPureGreen) == 0;
      },
      30));
  qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
  dlg.OnBnClickedExit();
}

}  // namespace

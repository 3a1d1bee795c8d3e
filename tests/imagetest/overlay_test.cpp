// The engine's overlays and result panels on small offscreen images: block boxes pushed
// inside the view, their labels, the verdict colours, the full-screen switch, defect
// circles, the centre cross and ring, and the panels' lines, bars, graphs and verdicts.
// The engine's hooks draw only on pictures of the engine's frames while the view's
// information is on.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>
#include <cstdlib>
#include <thread>

#include "app/imagetest/image_test.h"
#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/overlay/overlay_ink.h"
#include "app/imagetest/overlay/preview_overlay.h"
#include "app/imagetest/overlay/preview_painter.h"
#include "app/imagetest/overlay/result_panels.h"
#include "app/session/app_text.h"

namespace {

QGuiApplication* App() {
  static int argc = 1;
  static char name[] = "overlay_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QGuiApplication(argc, argv);
  }();
  return app;
}

const QColor kGreen = overlay::WinColour(overlay::kGreen);
const QColor kRed = overlay::WinColour(overlay::kRed);
const QColor kYellow = overlay::WinColour(overlay::kYellow);
const QColor kBlue = overlay::WinColour(overlay::kBlue);
const QColor kGrey(60, 60, 60);

QImage Picture(int w, int h) {
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(kGrey);
  return img;
}

// Pixels of `colour` in the rectangle (clipped to the image).
int Count(const QImage& img, QRect r, const QColor& colour) {
  r = r.intersected(img.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) == colour;
  return n;
}

// Pixels near `colour` (text is smoothed at its edges).
int CountNear(const QImage& img, QRect r, const QColor& colour) {
  r = r.intersected(img.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) < 90;
    }
  return n;
}

// A record with nothing enabled: each test turns on what it draws.
CcmTestParams Record() {
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  return p;
}

struct Fixture {
  CcmTestParams params = Record();
  TestResults results;
  OverlayFrame Frame(int W, int H, uint8_t item) {
    OverlayFrame f;
    f.params = &params;
    f.results = &results;
    f.width = W;
    f.height = H;
    f.item = item;
    f.layout = {W, H, 0, 0, W, H, 0, 0};
    return f;
  }
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

// ---- block boxes ----

// One box of 10 x 10 frame pixels on a 100 x 80 view, where its outline lands.
TEST_F(OverlayTest, BlockBoxStaysTwoPixelsInsideTheView) {
  struct Case {
    int W, H, x, y;
    int left, top;  // expected outline corner in the view
  } cases[] = {
      {100, 80, 50, 40, 45, 35},   // inside: centred
      {100, 80, 1, 1, 2, 2},       // just off the left/top edge: pushed in, not wrapped round
      {100, 80, -30, -30, 2, 2},   // a centre left of the frame (chart offset)
      {100, 80, 99, 79, 88, 68},   // right/bottom edge: cw - bw - 2
      {200, 160, 100, 80, 48, 38}, // frame twice the view: 5 x 5 box centred at (50, 40)
  };
  for (const Case& c : cases) {
    QImage img = Picture(100, 80);
    QPainter p(&img);
    p.setPen(QPen(kGreen, 1));
    PreviewOverlay::DrawBlockBox(p, kRed, c.x, c.y, 10, 10, c.W, c.H, 100, 80, "");
    p.end();
    const int bw = 10 * 100 / c.W;
    SCOPED_TRACE(::testing::Message() << "centre " << c.x << "," << c.y << " frame " << c.W);
    EXPECT_EQ(img.pixelColor(c.left, c.top), kGreen);
    EXPECT_EQ(img.pixelColor(c.left + bw - 1, c.top + bw - 1), kGreen);
    EXPECT_NE(img.pixelColor(c.left - 1, c.top - 1), kGreen);
    EXPECT_NE(img.pixelColor(c.left + bw, c.top + bw), kGreen);
    EXPECT_EQ(Count(img, img.rect(), kGreen), 4 * (bw - 1));
    EXPECT_EQ(Count(img, QRect(0, 0, 100, 2), kGreen) + Count(img, QRect(0, 0, 2, 80), kGreen), 0);
  }
}

TEST_F(OverlayTest, LabelSitsUnderTheBoxAndEndsInsideTheView) {
  // A box at the bottom-right corner: the label moves left to end inside and up to keep
  // 20 pixels above the bottom.
  QImage img = Picture(120, 90);
  QPainter p(&img);
  p.setFont(overlay::TextFont());
  p.setPen(QPen(kGreen, 1));
  PreviewOverlay::DrawBlockBox(p, kRed, 119, 89, 10, 10, 120, 90, 120, 90, "B19");
  p.end();
  // Box at (108, 78); label x = min(108, 120 - 24) = 96, y = 10 + min(78, 90 - 10 - 20) = 70.
  EXPECT_GT(CountNear(img, QRect(96, 70, 24, 20), kRed), 5);
  EXPECT_EQ(CountNear(img, QRect(0, 0, 96, 90), kRed), 0);
  EXPECT_EQ(CountNear(img, QRect(0, 0, 120, 70), kRed), 0);

  // An empty label draws no text.
  QImage plain = Picture(120, 90);
  QPainter q(&plain);
  q.setPen(QPen(kGreen, 1));
  PreviewOverlay::DrawBlockBox(q, kRed, 60, 45, 10, 10, 120, 90, 120, 90, "");
  q.end();
  EXPECT_EQ(Count(plain, plain.rect(), kRed), 0);
}

// ---- single-test overlays ----

TEST_F(OverlayTest, MtfVerdictColoursBoxesAndLabels) {
  struct Case {
    uint8_t verdict;
    QColor box, label;
  } cases[] = {{kVerdictOk1, kGreen, kBlue}, {kVerdictOk2, kYellow, kYellow}, {kVerdictNg, kRed, kRed}};
  for (const Case& c : cases) {
    Fixture fx;
    fx.params.mtf[0] = {50, 50, 30, 20, 1, 40, 40};
    fx.results.verdict = c.verdict;
    QImage img = Picture(200, 150);
    ASSERT_EQ(PreviewOverlay::DrawPreview(img, fx.Frame(200, 150, 1)), 1);
    SCOPED_TRACE(int(c.verdict));
    // Box (80, 55) .. (119, 94); label from (80, 95).
    EXPECT_EQ(img.pixelColor(80, 75), c.box);
    EXPECT_EQ(img.pixelColor(100, 75), kGrey) << "the box is an outline";
    EXPECT_GT(CountNear(img, QRect(80, 95, 20, 16), c.label), 5);
  }
}

TEST_F(OverlayTest, FullScreenViewShowsResultStringsFromTheLayoutsWidth) {
  // The view is full-screen once it is as wide as the layout allows (the screen less 3).
  for (int threshold : {200, 201}) {
    Fixture fx;
    fx.params.mtf[0] = {50, 50, 30, 20, 1, 20, 20};
    fx.results.verdict = kVerdictNg;
    fx.results.str[0] = "MMMMMMMMMMMM";
    fx.params.color[0] = {50, 20};
    QImage img = Picture(200, 150);
    OverlayFrame f = fx.Frame(200, 150, 1);
    f.fullScreenWidth = threshold;
    PreviewOverlay::DrawPreview(img, f);
    // "B0" ends within 20 pixels of the box's left edge (90); the long string does not.
    const int far = CountNear(img, QRect(115, 85, 85, 20), kRed);
    if (threshold == 200)
      EXPECT_GT(far, 10) << "full-screen: the MTF value string";
    else
      EXPECT_EQ(far, 0) << "one pixel narrower: the block's name";
  }
  // A picture narrower than its full-screen view (the frame's aspect kept) is full-screen too.
  {
    Fixture fx;
    fx.params.mtf[0] = {50, 50, 30, 20, 1, 20, 20};
    fx.results.verdict = kVerdictNg;
    fx.results.str[0] = "MMMMMMMMMMMM";
    QImage img = Picture(200, 150);
    OverlayFrame f = fx.Frame(200, 150, 1);
    f.fullScreenWidth = 260;
    f.viewWidth = 260;
    PreviewOverlay::DrawPreview(img, f);
    EXPECT_GT(CountNear(img, QRect(115, 85, 85, 20), kRed), 10);
  }
  // Colour item: the six result lines in the middle of a full-screen view only.
  for (bool full : {true, false}) {
    Fixture fx;
    for (int n = 0; n < 6; ++n) fx.results.str[n] = "C0,(Cb,Cr)=(128,128)";
    fx.results.verdict = kVerdictPass;
    for (auto& c : fx.params.color) c = {5, 5};
    QImage img = Picture(200, 150);
    OverlayFrame f = fx.Frame(200, 150, 2);
    f.fullScreenWidth = full ? 200 : 0;
    PreviewOverlay::DrawPreview(img, f);
    EXPECT_EQ(CountNear(img, QRect(100, 75, 100, 75), kGreen) > 0, full);
  }
}

TEST_F(OverlayTest, DefectCirclesAroundSpotsAndParticles) {
  Fixture fx;
  fx.results.verdict = kVerdictNg;
  fx.results.spotCount = 2;
  fx.results.spots[0] = {20, 20};
  fx.results.spots[1] = {100, 60};
  fx.results.spots[2] = {60, 40};  // beyond the count: no circle
  fx.results.pogParticles = {{30, 30}, {90, 50}, {150, 100}};  // two size classes appended
  fx.results.podParticles = {{40, 70}};
  struct Case {
    uint8_t item;
    std::vector<QPoint> circles;
  } cases[] = {
      {7, {{20, 20}, {100, 60}}},
      {8, {{20, 20}, {100, 60}}},
      {9, {{30, 30}, {90, 50}, {150, 100}}},
      {10, {{40, 70}}},
  };
  for (const Case& c : cases) {
    QImage img = Picture(200, 150);
    PreviewOverlay::DrawPreview(img, fx.Frame(200, 150, c.item));
    SCOPED_TRACE(int(c.item));
    int expected = 0;
    for (QPoint pt : c.circles) {
      EXPECT_GT(Count(img, QRect(pt.x() - 9, pt.y() - 9, 19, 19), kRed), 20);
      EXPECT_EQ(img.pixelColor(pt), kGrey) << "a ring, not a disc";
      expected += Count(img, QRect(pt.x() - 9, pt.y() - 9, 19, 19), kRed);
    }
    EXPECT_EQ(Count(img, img.rect(), kRed), expected) << "no other circle";
  }
}

// A POG or POD search that is refused leaves no particles of the run before it: the
// preview draws no circle.
TEST_F(OverlayTest, ARefusedParticleSearchLeavesNoCirclesOfTheRunBefore) {
  const int W = 320, H = 240;
  std::vector<uint8_t> bgr(static_cast<size_t>(W) * H * 3, 130);
  auto dark = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) bgr[(static_cast<size_t>(y) * W + x) * 3 + c] = 60;
  };
  dark(100, 80, 101, 81);   // one pixel for POD
  dark(200, 160, 204, 164); // one reduced cell for POG (zoom 4)
  struct Case {
    uint8_t item;
    std::function<void(CcmTestParams&)> refuse;
  } cases[] = {
      {9, [](CcmTestParams& p) { p.pog[0].POG_iZoomRate = 0; }},
      {10, [](CcmTestParams& p) { p.pod.POD_iSizeB = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.item));
    CcmTestParams p = Record();
    p.pod.POD_iSizeA = 0;
    p.pod.POD_iNum = 1;
    p.pog[0].POG_iSizeA = 0;
    p.pog[0].POG_iNum = 1;
    p.pog[1].POG_bTestEn = p.pog[2].POG_bTestEn = 0;
    CImageTest engine(EngineBinding{W, H, 0, 1, {}});
    auto circles = [&] {
      for (int i = 0; i < 4; ++i) engine.RunTestOnRgb(c.item, p, bgr.data(), false);
      const TestResults r = engine.Results();
      OverlayFrame f;
      f.params = &p;
      f.results = &r;
      f.width = W;
      f.height = H;
      f.item = c.item;
      QImage img = Picture(W, H);
      PreviewOverlay::DrawPreview(img, f);
      return Count(img, img.rect(), kRed);
    };
    ASSERT_GT(circles(), 20) << "the particles found are circled";
    const TestResults found = engine.Results();
    ASSERT_FALSE((c.item == 9 ? found.pogParticles : found.podParticles).empty());
    c.refuse(p);
    EXPECT_EQ(circles(), 0);
    const TestResults r = engine.Results();
    EXPECT_EQ(r.notRun, 1 << c.item) << r.message;
    EXPECT_TRUE(r.pogParticles.empty());
    EXPECT_TRUE(r.podParticles.empty());
  }
}

TEST_F(OverlayTest, CentreCrossAndRingInSingleModeOnly) {
  for (int quick : {0, 1}) {
    Fixture fx;
    fx.params.QuickTest_EN = quick;
    QImage img = Picture(200, 150);
    OverlayFrame f = fx.Frame(400, 300, 0);
    f.centreCross = f.centreCircle = true;
    f.circleRadius = 100;  // 50 view pixels: more than half the view's height, drawn all the same
    PreviewOverlay::DrawPreview(img, f);
    SCOPED_TRACE(quick);
    const int crossRed = Count(img, QRect(0, 74, 200, 2), kRed);
    const int ring = Count(img, img.rect(), kGreen);
    if (quick) {
      EXPECT_EQ(crossRed, 0);
      EXPECT_EQ(ring, 0);
    } else {
      EXPECT_GT(crossRed, 60) << "dash-dot line through the middle";
      EXPECT_EQ(img.pixelColor(100, 75), kRed);
      EXPECT_GT(ring, 4 * 250);
    }
  }
  // The ring alone: radius R x 150 / 300 = 50 view pixels, less 1..4.
  QImage ring = Picture(200, 150);
  PreviewOverlay::DrawCircle(ring, 100, 400, 300);
  EXPECT_EQ(ring.pixelColor(100, 75 - 46), kGreen);
  EXPECT_EQ(ring.pixelColor(100, 75 - 49), kGreen);
  EXPECT_EQ(ring.pixelColor(100, 75 - 50), kGrey);
  EXPECT_EQ(ring.pixelColor(100, 75 - 45), kGrey);
  for (QPoint pt : {QPoint(100, 75), QPoint(99, 75), QPoint(101, 75), QPoint(100, 74), QPoint(100, 76)})
    EXPECT_EQ(ring.pixelColor(pt), kRed);
  // A view that enlarges the frame leaves out a ring that would not fit.
  QImage img = Picture(200, 150);
  PreviewOverlay::DrawCircle(img, 60, 100, 75);
  EXPECT_EQ(Count(img, img.rect(), kGreen), 0);
  EXPECT_EQ(Count(img, img.rect(), kRed), 0);
}

TEST_F(OverlayTest, AutomaticChangeTakesTheDetectedItemUnlessNoAuto) {
  // Item 7 passed in, detection found the MTF chart (item 1).
  Fixture fx;
  fx.params.AutoChange_EN = 1;
  fx.params.mtf[0] = {50, 50, 30, 20, 1, 20, 20};
  fx.results.verdict = kVerdictNg;
  fx.results.detectedItem = 1;
  fx.results.spotCount = 1;
  fx.results.spots[0] = {20, 20};
  auto boxDrawn = [&](uint8_t noAuto, int quick) {
    fx.params.QuickTest_EN = quick;
    QImage img = Picture(200, 150);
    OverlayFrame f = fx.Frame(200, 150, quick ? 2 : 7);
    f.noAuto = noAuto;
    PreviewOverlay::DrawPreview(img, f);
    return img.pixelColor(90, 75) == kRed;  // B0's left edge
  };
  EXPECT_TRUE(boxDrawn(0, 0));
  EXPECT_FALSE(boxDrawn(1, 0)) << "no-auto: the item passed in";
  fx.results.verdictSlots[0] = kVerdictNg;
  EXPECT_TRUE(boxDrawn(1, 1)) << "quick mode takes the detected chart whatever no-auto says";
}

TEST_F(OverlayTest, QuickMtfChartDrawsAllTwentyBlocks) {
  Fixture fx;
  fx.params.QuickTest_EN = 1;
  fx.params.Color_EN = fx.params.GrayScale_EN = 0;
  fx.params.mtf[17] = {80, 80, 30, 20, 1, 10, 10};
  fx.params.mtf[19] = {20, 80, 30, 20, 1, 10, 10};
  fx.results.verdictSlots[0] = kVerdictOk2;
  QImage img = Picture(200, 150);
  PreviewOverlay::DrawPreview(img, fx.Frame(200, 150, 1));
  EXPECT_EQ(img.pixelColor(155, 115), kYellow) << "B17";
  EXPECT_EQ(img.pixelColor(35, 115), kYellow) << "B19";
}

TEST_F(OverlayTest, QuickWhiteAndBlackChartsColourBySlot) {
  Fixture fx;
  fx.params.QuickTest_EN = 1;
  fx.params.Shading_WOI_width = fx.params.Shading_WOI_height = 20;
  fx.results.spotCount = 1;
  fx.results.spots[0] = {100, 40};
  fx.results.verdictSlots[0] = kVerdictNg;    // particles: red circles
  fx.results.verdictSlots[1] = kVerdictPass;  // shading: green boxes
  QImage white = Picture(200, 150);
  PreviewOverlay::DrawPreview(white, fx.Frame(200, 150, 2));
  EXPECT_GT(Count(white, QRect(91, 31, 19, 19), kRed), 20);
  EXPECT_EQ(white.pixelColor(90, 65), kGreen) << "shading B0 at the centre, no chart offset";
  fx.params.Shading_EN = 0;
  QImage noShading = Picture(200, 150);
  PreviewOverlay::DrawPreview(noShading, fx.Frame(200, 150, 2));
  EXPECT_EQ(Count(noShading, noShading.rect(), kGreen), 0);

  fx.results.verdictSlots[0] = kVerdictPass;
  QImage black = Picture(200, 150);
  PreviewOverlay::DrawPreview(black, fx.Frame(200, 150, 3));
  EXPECT_GT(Count(black, QRect(91, 31, 19, 19), kGreen), 20);
  fx.params.DEAD_EN = 0;
  QImage off = Picture(200, 150);
  PreviewOverlay::DrawPreview(off, fx.Frame(200, 150, 3));
  EXPECT_EQ(Count(off, off.rect(), kGrey), 200 * 150);
}

// ---- the engine's hooks ----

class RecordingView : public EngineView {
 public:
  int previews = 0, panels = 0;
  uint8_t item = 0;
  int cw = 0, viewWidth = 0;
  void DrawPreview(uint8_t*, int w, int, const OverlayFrame& f) override {
    ++previews, cw = w, item = f.item, viewWidth = f.viewWidth;
  }
  void DrawPanel(const OverlayFrame& f) override { ++panels, item = f.item; }
};

TEST_F(OverlayTest, HooksDrawOnlyOnTheEnginesFramesWhileInformationIsOn) {
  ImageTestHooks hooks;
  RecordingView view;
  std::atomic<uint8_t> item{1};
  hooks.SetTestItemSource(&item);
  hooks.SetView(&view);
  EngineSetup s;
  s.width = 64;
  s.height = 48;
  s.testSelection = 2;
  hooks.BindEngine(s);
  auto params = std::make_shared<CcmTestParams>();
  hooks.SetTestParams(params);
  std::vector<uint8_t> rgb(64 * 48 * 3, 128);
  hooks.OverlaySettings(1, 0, 0);
  EXPECT_FALSE(hooks.OverlayWanted(64, 48)) << "before the first engine step: no record yet";
  for (int i = 0; i < 4; ++i) hooks.EngineStep(nullptr, rgb.data(), 64, 48);
  EXPECT_EQ(view.panels, 1) << "one panel per test run (every fourth frame)";
  EXPECT_EQ(view.item, 1);
  EXPECT_TRUE(hooks.OverlayWanted(64, 48));
  EXPECT_FALSE(hooks.OverlayWanted(1, 1)) << "the grey picture of a stopped view";
  std::vector<uint8_t> pic(32 * 24 * 3);
  hooks.DrawOverlay(pic.data(), 32, 24, 64, 48, 40);
  EXPECT_EQ(view.previews, 1);
  EXPECT_EQ(view.cw, 32);
  EXPECT_EQ(view.viewWidth, 40);
  hooks.OverlaySettings(0, 1, 1);
  EXPECT_FALSE(hooks.OverlayWanted(64, 48)) << "InfoOnVideoEnable off: nothing is drawn";
  hooks.DrawOverlay(pic.data(), 32, 24, 64, 48, 40);
  EXPECT_EQ(view.previews, 1);
  hooks.ReleaseEngine();
  EXPECT_FALSE(hooks.OverlayWanted(64, 48));
}

TEST_F(OverlayTest, PainterHandsOverTheNewestPanelOnlyWhileThePaneShows) {
  PreviewPainter painter;
  int ready = 0;
  painter.SetPanelReady([&] { ++ready; });
  Fixture fx;
  painter.DrawPanel(fx.Frame(64, 48, 4));
  EXPECT_EQ(ready, 0) << "no pane: nothing composed";
  EXPECT_TRUE(painter.TakePanel().isNull());
  painter.SetPanelSize(210, 420);
  painter.DrawPanel(fx.Frame(64, 48, 4));
  painter.DrawPanel(fx.Frame(64, 48, 8));
  EXPECT_EQ(ready, 2);
  const QImage panel = painter.TakePanel();
  EXPECT_EQ(panel.size(), QSize(210, 420));
  EXPECT_TRUE(painter.TakePanel().isNull()) << "taken once";
  // The picture is drawn in place: a 1:1 BGR buffer gets the cross's red as bytes 0, 0, 255.
  std::vector<uint8_t> pic(40 * 30 * 3, 0);
  OverlayFrame f = fx.Frame(40, 30, 0);
  f.centreCross = true;
  painter.DrawPreview(pic.data(), 40, 30, f);
  const uint8_t* px = &pic[(15 * 40 + 5) * 3];
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255) << "red is the third byte of B, G, R";
}

// The display thread tests frames, draws the overlays on pictures and composes panels while
// the UI thread hands over records, items, view settings and the pane's size and takes the
// panels: nothing is shared but through snapshots, atomics and the painter's slot.
TEST_F(OverlayTest, DisplayThreadDrawsWhileTheUiThreadChangesTheView) {
  ImageTestHooks hooks;
  PreviewPainter painter;
  std::atomic<int> ready{0};
  painter.SetPanelReady([&] { ++ready; });
  painter.SetPanelSize(220, 420);
  std::atomic<uint8_t> item{1};
  hooks.SetTestItemSource(&item);
  hooks.SetView(&painter);
  hooks.SetFullScreenWidth(100);
  EngineSetup setup;
  setup.width = 320;
  setup.height = 240;
  setup.testSelection = 2;
  hooks.BindEngine(setup);
  hooks.SetTestParams(std::make_shared<CcmTestParams>());
  std::vector<uint8_t> bgr(320 * 240 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(((i / 3) % 10) < 5 ? 20 : 230);
  std::atomic<bool> stop{false};
  std::atomic<int> drawn{0};
  std::thread display([&] {
    std::vector<uint8_t> picture(160 * 120 * 3);
    while (!stop) {
      hooks.OverlaySettings(1, drawn % 2, 1);
      hooks.EngineStep(nullptr, bgr.data(), 320, 240);
      if (hooks.OverlayWanted(320, 240)) {
        hooks.DrawOverlay(picture.data(), 160, 120, 320, 240, 160);
        ++drawn;
      }
    }
  });
  int taken = 0;
  // At least 300 changes, then on until five panels came back (the display thread may not
  // have been scheduled yet on a loaded machine); the deadline only catches a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 300 || (taken < 5 && std::chrono::steady_clock::now() < deadline); ++i) {
    auto p = std::make_shared<CcmTestParams>();
    p->QuickTest_EN = i % 2;
    p->AutoChange_EN = i % 3 == 0;
    hooks.SetTestParams(p);
    item = static_cast<uint8_t>(i % 11);
    painter.SetPanelSize(i % 7 ? 220 : 0, 420);
    if (!painter.TakePanel().isNull()) ++taken;
    std::this_thread::yield();
  }
  stop = true;
  display.join();
  EXPECT_GT(drawn.load(), 0);
  EXPECT_GE(taken, 5);
  EXPECT_GE(ready.load(), taken);
}

// ---- result panels ----

QImage Panel() { return QImage(220, 420, QImage::Format_RGB32); }

// `text` as a panel draws it at (x, y) on white, compared with that region of `panel`.
bool ShowsText(const QImage& panel, int x, int y, const std::string& text) {
  QImage ref(panel.size(), QImage::Format_RGB32);
  ref.fill(Qt::white);
  QPainter p(&ref);
  p.setFont(overlay::TextFont());
  overlay::TextOutString(p, x, y, text, Qt::black);
  p.end();
  const QRect r(x, y, 8 * static_cast<int>(text.size()) + 4, 16);
  return ref.copy(r) == panel.copy(r) && Count(ref, r, Qt::black) > 0;
}

TEST_F(OverlayTest, SinglePanelsShowTheirHeadingsAndLines) {
  Fixture fx;
  fx.results.str[0] = "total=3";
  QImage pog = Panel(), pod = Panel();
  ResultPanels::DrawSingleTestPanel(pog, 9, fx.Frame(64, 48, 9));
  ResultPanels::DrawSingleTestPanel(pod, 10, fx.Frame(64, 48, 10));
  EXPECT_TRUE(ShowsText(pog, 5, 5, "POG Data:"));
  EXPECT_TRUE(ShowsText(pod, 5, 5, "POD Data:"));
  EXPECT_TRUE(ShowsText(pog, 20, 50, "total=3"));
  EXPECT_TRUE(ShowsText(pod, 20, 50, "total=3"));

  // Blemish: at most ten of fourteen spot lines; none at all reads "No Blemish.".
  for (int n = 0; n < 14; ++n) fx.results.str[n] = "spot" + std::to_string(n);
  fx.results.spotCount = 14;
  QImage blemish = Panel();
  ResultPanels::DrawSingleTestPanel(blemish, 7, fx.Frame(64, 48, 7));
  EXPECT_TRUE(ShowsText(blemish, 5, 45 + 20 * 9, "spot9"));
  EXPECT_EQ(Count(blemish, QRect(0, 45 + 20 * 10, 120, 18), Qt::black), 0);
  fx.results.spotCount = 0;
  ResultPanels::DrawSingleTestPanel(blemish, 7, fx.Frame(64, 48, 7));
  EXPECT_TRUE(ShowsText(blemish, 15, 45, "No Blemish."));

  // Item 0 and items past 10: a white panel.
  QImage none = Panel();
  EXPECT_EQ(ResultPanels::DrawSingleTestPanel(none, 0, fx.Frame(64, 48, 0)), 1);
  EXPECT_EQ(Count(none, none.rect(), Qt::white), 220 * 420);
  EXPECT_EQ(ResultPanels::DrawSingleTestPanel(none, 11, fx.Frame(64, 48, 11)), 1);
  EXPECT_EQ(Count(none, none.rect(), Qt::white), 220 * 420);
  QImage null;
  EXPECT_EQ(ResultPanels::DrawSingleTestPanel(null, 1, fx.Frame(64, 48, 1)), 0);
}

TEST_F(OverlayTest, MtfPanelBarsFollowTheValuesAndSkipDisabledRows) {
  Fixture fx;
  for (auto& b : fx.params.mtf) b.enable = 1;
  fx.params.mtf[3].enable = 0;
  for (int n = 0; n < 20; ++n) fx.results.mtfBytes[n] = 50;
  fx.results.mtfBytes[2] = 100;
  QImage panel = Panel();
  ResultPanels::DrawSingleTestPanel(panel, 1, fx.Frame(64, 48, 1));
  const QColor bar = overlay::WinColour(overlay::kPanelBar);
  const int y2 = 20 + 20 * 2 + 5, y3 = 20 + 20 * 3 + 5, y4 = 20 + 20 * 4 + 5;
  EXPECT_EQ(panel.pixelColor(60 + 149, y2), bar) << "100 draws 150 pixels";
  EXPECT_NE(panel.pixelColor(60 + 150, y2), bar);
  EXPECT_EQ(Count(panel, QRect(0, y3 - 8, 220, 18), bar), 0) << "B3 disabled: its row stays empty";
  EXPECT_EQ(panel.pixelColor(60 + 74, y4), bar) << "B4 keeps its row";
  EXPECT_NE(panel.pixelColor(60 + 75, y4), bar);
  EXPECT_TRUE(ShowsText(panel, 2, 20 + 20 * 4, "B4"));
}

// The AE/AWB panel: a histogram as high as it goes leaves its label whole, and the mean
// Y, Cb and Cr lines stay clear of the vector graph's circles (a PNG in the build folder).
TEST_F(OverlayTest, AeAwbPanelKeepsItsLabelAndMeansClearOfTheGraphs) {
  Fixture fx;
  fx.results.histogram.fill(1000000);
  fx.results.histogram[0] = 128;  // the mean luma
  fx.results.str[0] = "Y_avr:255";
  fx.results.str[1] = "Cb_avr:255";
  fx.results.str[2] = "Cr_avr:255";
  fx.results.verdict = kVerdictPass;
  QImage panel = Panel();
  ASSERT_EQ(ResultPanels::DrawSingleTestPanel(panel, 6, fx.Frame(640, 480, 6)), 1);
  panel.save(QString::fromStdString(std::string(ostrevo_paths::BuildPath("aeawb_panel.png"))));
  const QColor pen = overlay::WinColour(overlay::kPanelPen);
  EXPECT_EQ(panel.pixelColor(130, 2), pen) << "a bar 99 high";
  const ResultPanels::AeAwbPlaces at = ResultPanels::AeAwbTextPlaces();
  EXPECT_TRUE(ShowsText(panel, at.label.x(), at.label.y(), "Histogram")) << "the label is crossed";
  for (int n = 0; n < 3; ++n) {
    // Alone in its box: no circle, axis or bar touches it.
    EXPECT_TRUE(ShowsText(panel, at.means[n].x(), at.means[n].y(), fx.results.str[n])) << fx.results.str[n];
    EXPECT_LE(at.means[n].x() + 8 * static_cast<int>(fx.results.str[n].size()), 200) << "within a narrow pane";
  }
}

// The colour, grey-scale and AE/AWB panels keep their graphs and labels clear of the verdict:
// what the verdict adds lies wholly below them.
TEST_F(OverlayTest, LargeVerdictStaysClearOfTheGraphs) {
  struct Case {
    int item;
    int graphBottom;  // the lowest row of the graph, its scale and its labels
  } cases[] = {{2, 320}, {3, 315}, {6, 331}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Fixture fx;
    for (auto& patch : fx.results.yuv) patch[1] = patch[2] = 128;
    for (int n = 0; n < 6; ++n) fx.results.yuv[n][0] = static_cast<uint8_t>(40 * n);
    fx.results.yuvMeasured = 0x3F;
    fx.params.GrayScale_Offset = 10;
    fx.results.verdict = 1;  // no verdict drawn
    QImage bare = Panel(), judged = Panel();
    ResultPanels::DrawSingleTestPanel(bare, c.item, fx.Frame(64, 48, static_cast<uint8_t>(c.item)));
    fx.results.verdict = kVerdictPass;
    ResultPanels::DrawSingleTestPanel(judged, c.item, fx.Frame(64, 48, static_cast<uint8_t>(c.item)));
    int added = 0, top = judged.height();
    for (int y = 0; y < judged.height(); ++y)
      for (int x = 0; x < judged.width(); ++x)
        if (judged.pixel(x, y) != bare.pixel(x, y)) ++added, top = std::min(top, y);
    EXPECT_GT(added, 100) << "PASS is drawn";
    if (c.graphBottom > 0) {
      EXPECT_GT(top, c.graphBottom) << "PASS reaches into the graph";
    }
    EXPECT_LT(top + 50, judged.height()) << "PASS fits the panel";
  }
}

// The colour panel: its result lines, the Cb/Cr plane with a tolerance circle around each
// patch's expected pair, and each patch's measured pair as a 5 x 5 square in the patch's
// colour, all kept under the verdict (the squares are set pixel by pixel in between).
TEST_F(OverlayTest, ColourPanelKeepsItsLinesGraphAndPatches) {
  Fixture fx;
  fx.results.str[0] = "C0 ok";
  for (auto& patch : fx.results.yuv) patch[0] = 100, patch[1] = 128, patch[2] = 128;
  fx.results.yuv[0][1] = 150, fx.results.yuv[0][2] = 110;  // red patch measured off-centre
  fx.results.yuvMeasured = 0x3F;
  fx.params.CbStd[0] = 60, fx.params.CrStd[0] = 200, fx.params.Color_Offset = 40;
  fx.results.verdict = kVerdictNg;
  QImage panel = Panel();
  ASSERT_EQ(ResultPanels::DrawSingleTestPanel(panel, 2, fx.Frame(64, 48, 2)), 1);
  panel.save(QString::fromStdString(std::string(ostrevo_paths::BuildPath("colour_panel.png"))));
  const QColor pen = overlay::WinColour(overlay::kPanelPen);
  EXPECT_TRUE(ShowsText(panel, 40, 10, "C0 ok"));
  EXPECT_EQ(panel.pixelColor(50, 230), pen) << "the Cb axis";
  EXPECT_EQ(panel.pixelColor(100, 300), pen) << "the Cr axis";
  EXPECT_EQ(panel.pixelColor(150 - 28, 358 - 110), overlay::WinColour(0x0000FF)) << "patch 0's square";
  EXPECT_EQ(panel.pixelColor(128 - 28 + 2, 358 - 128 - 2), overlay::WinColour(0xFFFF00)) << "the last patch's square";
  EXPECT_EQ(panel.pixelColor(60 - 28 + 20, 358 - 200), pen) << "patch 0's tolerance circle, radius 20";
  EXPECT_GT(CountNear(panel, QRect(0, 325, 220, 70), kRed), 100) << "NG";
}

// A grey patch that was not measured has no point on the grey-scale graph and no line
// joins it (its triple is 0 and stands for nothing); the others keep theirs.
TEST_F(OverlayTest, GreyGraphLeavesOutAPatchNotMeasured) {
  Fixture fx;
  for (auto& patch : fx.results.yuv) patch[0] = 100;
  for (int& lux : fx.params.Glux) lux = 250;  // limit lines well above the points
  fx.params.GrayScale_Offset = 1;
  fx.results.verdict = kVerdictNg;
  const QColor pen = overlay::WinColour(overlay::kPanelPen);
  const int row = ResultPanels::GrayRow(100);
  // Between G3's point (x 72..76) and G1's (x 136..140): G2's point and its two lines.
  const QRect g2(78, row - 3, 57, 7);
  for (uint8_t measured : {uint8_t{0x3F}, uint8_t{0x3B}}) {
    fx.results.yuvMeasured = measured;
    QImage panel = Panel();
    ResultPanels::DrawSingleTestPanel(panel, 3, fx.Frame(64, 48, 3));
    if (measured == 0x3F)
      EXPECT_GT(Count(panel, g2, pen), 20);
    else
      EXPECT_EQ(Count(panel, g2, pen), 0);
    EXPECT_GT(Count(panel, QRect(136, row - 3, 5, 7), pen), 3) << "G1's point";
  }
}

// A refused file value stays in the record, and the panel of its (refused) test is still
// drawn from it: settings at the ends of the int range draw the colour and grey-scale
// graphs as far out as they reach, without overflowing (the sanitizer build checks it),
// over their axes.
TEST_F(OverlayTest, SettingsFarOutsideTheirRangesStillDrawTheGraphs) {
  for (int v : {INT_MIN, INT_MAX}) {
    SCOPED_TRACE(v);
    Fixture fx;
    for (int n = 0; n < 6; ++n) fx.params.CbStd[n] = fx.params.CrStd[n] = fx.params.Glux[n] = v;
    fx.params.Color_Offset = fx.params.GrayScale_Offset = v;
    fx.results.verdict = kVerdictNg;
    for (int item : {2, 3}) {
      QImage panel = Panel();
      ASSERT_EQ(ResultPanels::DrawSingleTestPanel(panel, item, fx.Frame(64, 48, static_cast<uint8_t>(item))), 1);
      const QColor pen = overlay::WinColour(overlay::kPanelPen);
      if (item == 2) {
        EXPECT_EQ(panel.pixelColor(50, 230), pen) << "the Cb axis";
      } else {
        EXPECT_EQ(panel.pixelColor(10, 200), pen) << "the level axis";
      }
    }
  }
}

TEST_F(OverlayTest, LargeVerdictOnlyForKnownResultCodes) {
  struct Case {
    uint8_t verdict;
    QColor colour;
    bool drawn;
  } cases[] = {{kVerdictPass, overlay::WinColour(overlay::kPanelPass), true},
               {kVerdictOk1, overlay::WinColour(overlay::kPanelPass), true},
               {kVerdictOk2, kYellow, true},
               {kVerdictNg, kRed, true},
               {1, Qt::black, false},
               {5, Qt::black, false}};
  for (const Case& c : cases) {
    Fixture fx;
    fx.results.verdict = c.verdict;
    QImage panel = Panel();
    ResultPanels::DrawSingleTestPanel(panel, 4, fx.Frame(64, 48, 4));
    const QRect area(0, 245, 220, 70);
    SCOPED_TRACE(int(c.verdict));
    if (c.drawn)
      EXPECT_GT(CountNear(panel, area, c.colour), 100);
    else
      EXPECT_EQ(Count(panel, area, Qt::white), area.width() * area.height());
  }
}

TEST_F(OverlayTest, AeAwbHistogramIsCappedAndSmallFramesDoNotDivideByZero) {
  EXPECT_EQ(ResultPanels::HistogramDivisor(640, 480), 40);
  EXPECT_EQ(ResultPanels::HistogramDivisor(64, 48), 1);
  EXPECT_EQ(ResultPanels::HistogramDivisor(65535, 65535), int64_t{65535} * 65535 * 40 / 307200) << "64 bits";
  Fixture fx;
  fx.results.histogram.fill(0);
  fx.results.histogram[16 + 50] = 4000000000u;  // far above the scale
  fx.results.histogram[16 + 60] = 5;            // 5 / 1 on a tiny frame
  fx.results.histogram[0] = 128;
  fx.results.scatter.assign(65536, 0);
  fx.results.scatter[(0 + 128) * 256 + (50 + 128)] = 100;  // U = 50, V = 0
  QImage panel = Panel();
  ResultPanels::DrawSingleTestPanel(panel, 6, fx.Frame(64, 48, 6));
  const QColor pen = overlay::WinColour(overlay::kPanelPen);
  EXPECT_EQ(panel.pixelColor(50, 1), pen);
  EXPECT_EQ(panel.pixelColor(50, 100 - 99), pen) << "99 pixels high";
  EXPECT_EQ(panel.pixelColor(50, 0), Qt::white);
  EXPECT_EQ(panel.pixelColor(60, 95), pen);
  EXPECT_EQ(panel.pixelColor(60, 94), Qt::white);
  // The scatter point at (U + 100, 200 - V) in the colour of (Y, U, V).
  EXPECT_EQ(panel.pixelColor(150, 200), QColor(128, 110, 216));
}

TEST_F(OverlayTest, QuickPanelsListEnabledLinesAndVerdicts) {
  Fixture fx;
  fx.params.mtf[17].enable = 1;
  fx.results.str[kQuickMtfFirst + 17] = "B17,MTF:55.0";
  fx.results.verdictSlots[0] = kVerdictOk2;
  fx.results.verdictSlots[1] = kVerdictNg;
  QImage panel = Panel();
  ResultPanels::DrawQuickTestPanel(panel, 1, fx.Frame(64, 48, 1));
  EXPECT_TRUE(ShowsText(panel, 100, 20 + 15 * 11, "B17,MTF:55.0"));
  EXPECT_GT(CountNear(panel, QRect(6, 5, 60, 16), kYellow), 5) << "MTF:OK2";
  EXPECT_GT(CountNear(panel, QRect(6, 110, 80, 16), overlay::WinColour(overlay::kPanelNg)), 5) << "Color:NG";
  EXPECT_EQ(CountNear(panel, QRect(6, 110, 80, 16), overlay::WinColour(overlay::kPanelPass)), 0);
  EXPECT_GT(CountNear(panel, QRect(6, 215, 120, 16), overlay::WinColour(overlay::kPanelPass)), 5) << "GrayScale:Pass";

  QImage none = Panel();
  ResultPanels::DrawQuickTestPanel(none, 0, fx.Frame(64, 48, 0));
  EXPECT_TRUE(ShowsText(none, 10, 40, "Press F8 to AutoPos"));
  fx.results.spotCount = 0;
  QImage white = Panel();
  ResultPanels::DrawQuickTestPanel(white, 2, fx.Frame(64, 48, 2));
  EXPECT_TRUE(ShowsText(white, 15, 45, "No Particle."));
}

// A test the engine does not run (a setting outside its range, a frame it refuses) after
// another test ran: its panel says it was not run and shows none of the values before it
// (another test's lines, frozen MTF bars, old patches, an old spot count). The panel
// equals the one drawn from results holding nothing but the refusal.
TEST_F(OverlayTest, PanelOfATestNotRunSaysSoAndShowsNoValues) {
  struct Case {
    const char* what;
    int before;  // the test that ran first
    int item;    // the test refused
    int quick;
    std::function<void(CcmTestParams&)> refuse;
  };
  const Case cases[] = {
      {"MTF after AE/AWB", 6, 1, 0, [](CcmTestParams& p) { p.mtf[3].limit2 = 101.0f; }},
      {"MTF after shading", 5, 1, 0, [](CcmTestParams& p) { p.mtf[3].limit2 = 101.0f; }},
      {"MTF after grey scale", 3, 1, 0, [](CcmTestParams& p) { p.mtf[3].limit2 = 101.0f; }},
      {"MTF after MTF", 1, 1, 0, [](CcmTestParams& p) { p.mtf[3].limit2 = 101.0f; }},
      {"colour after grey scale", 3, 2, 0, [](CcmTestParams& p) { p.Color_Width = 3; }},
      {"grey scale after colour", 2, 3, 0, [](CcmTestParams& p) { p.GrayScale_Width = 3; }},
      {"SNR after grey scale", 3, 4, 0, [](CcmTestParams& p) { p.GrayScale_Width = 3; }},
      {"shading after AE/AWB", 6, 5, 0, [](CcmTestParams& p) { p.LuminanceShadingLimit = INT_MIN; }},
      {"blemish after shading", 5, 7, 0, [](CcmTestParams& p) { p.BlockA_BlemishDepth = 0; }},
      {"quick white chart", 2, 2, 1, [](CcmTestParams& p) { p.BlockA_BlemishDepth = 0; }},
  };
  const int W = 640, H = 480;
  std::vector<uint8_t> grey(static_cast<size_t>(W) * H * 3, 130);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageTest engine(EngineBinding{W, H, 0, 1, {}});
    CcmTestParams p;  // every MTF block enabled
    p.QuickTest_EN = c.quick;
    p.Blemish_EN = p.Shading_EN = p.AEAWB_EN = 1;
    for (int i = 0; i < 4; ++i) engine.RunTestOnRgb(static_cast<uint8_t>(c.before), p, grey.data(), false);
    ASSERT_EQ(engine.Results().runs, 1u);
    ASSERT_EQ(engine.Results().notRun, 0);
    c.refuse(p);
    for (int i = 0; i < 4; ++i) engine.RunTestOnRgb(static_cast<uint8_t>(c.item), p, grey.data(), false);
    const TestResults r = engine.Results();
    ASSERT_EQ(r.runs, 2u);
    const int refused = c.quick ? 7 : c.item;  // the quick white chart's blemish test
    ASSERT_EQ(r.notRun, 1 << refused) << r.message;
    ASSERT_FALSE(r.message.empty());

    TestResults bare;
    bare.notRun = r.notRun;
    bare.message = r.message;
    bare.verdict = r.verdict;
    std::copy(std::begin(r.verdictSlots), std::end(r.verdictSlots), std::begin(bare.verdictSlots));
    bare.scatter = r.scatter;
    bare.histogram = r.histogram;
    CcmTestParams drawn = p;
    OverlayFrame f;
    f.params = &drawn;
    f.width = W;
    f.height = H;
    f.item = static_cast<uint8_t>(c.item);
    QImage shown = Panel(), expected = Panel();
    f.results = &r;
    if (c.quick)
      ResultPanels::DrawQuickTestPanel(shown, c.item, f);
    else
      ResultPanels::DrawSingleTestPanel(shown, c.item, f);
    f.results = &bare;
    if (c.quick)
      ResultPanels::DrawQuickTestPanel(expected, c.item, f);
    else
      ResultPanels::DrawSingleTestPanel(expected, c.item, f);
    // A quick run's other tests ran: their lines stand; the refused one's place is empty.
    if (!c.quick) {
      EXPECT_TRUE(shown == expected) << "the panel shows values that are not this run's";
    }
    if (c.quick) {
      EXPECT_EQ(Count(shown, QRect(15, 25, 200, 210), Qt::black), 0) << "spot lines of a search that did not run";
      // "Particle:NG (not run)", and no "No Particle." for a search that did not run.
      EXPECT_GT(CountNear(shown, QRect(6, 5, 200, 16), overlay::WinColour(overlay::kPanelNg)), 5)
          << "Particle:NG (not run)";
    } else {
      EXPECT_GT(CountNear(shown, QRect(5, 45, 200, 30), kRed), 20) << "NOT RUN";
      EXPECT_GT(CountNear(shown, QRect(5, 80, 210, 160), overlay::WinColour(overlay::kPanelNg)), 20) << "why";
    }
  }
}

}  // namespace

// Where the picture goes for each display size: the layout as a pure function of the
// screen, the display size, the test-information pane and the frame size.
#include <gtest/gtest.h>

#include <climits>

#include "app/main/preview_layout.h"

namespace {

// Screen fixture shared by every test below; its third field enters the height sum noted at the
// first area test, so W = 1917 and H = 978 throughout.
const ScreenMetrics kFullHd{1920, 1080, 23};

// Half size with the pane halves both sides with truncation (1917 / 2 = 958, 978 / 2 = 489), and P
// rises from 0 to 220 once the pane is shown.
TEST(PreviewLayout, AreaOfTheScreen) {
  const PreviewArea a = PreviewAreaFor(kFullHd, kDisplayFit, false);
  EXPECT_EQ(a.W, 1917);
  EXPECT_EQ(a.H, 978);  // 1036.8 - 23 - 35, truncated
  EXPECT_EQ(a.P, 0);
  EXPECT_EQ(a.top, 27);
  const PreviewArea half = PreviewAreaFor(kFullHd, kDisplayHalf, true);
  EXPECT_EQ(half.W, 958);
  EXPECT_EQ(half.H, 489);
  EXPECT_EQ(half.P, 220);
  // A screen too small for the button row gives an empty area, never a negative one.
  const PreviewArea tiny = PreviewAreaFor({2, 40, 23}, kDisplayFit, true);
  EXPECT_EQ(tiny.W, 0);
  EXPECT_EQ(tiny.H, 0);
  // Absurd sizes a broken display reports neither wrap nor overflow.
  struct Absurd {
    ScreenMetrics screen;
    int W, H;
  } absurd[] = {
      {{INT_MIN, INT_MIN, 0}, 0, 0},
      {{INT_MAX, INT_MAX, INT_MIN}, INT_MAX - 3, INT_MAX},
      {{INT_MIN + 1, INT_MAX, INT_MAX}, 0, 0},
  };
  // Each absurd screen also goes through the picture and main-window layouts, where only
  // non-negative sizes are required, not exact values.
  for (const Absurd& c : absurd) {
    const PreviewArea area = PreviewAreaFor(c.screen, kDisplayFit, false);
    EXPECT_EQ(area.W, c.W) << c.screen.width;
    EXPECT_EQ(area.H, c.H) << c.screen.height;
    const PreviewRect r = LayoutPreview(kDisplay100, c.screen, kDisplayFit, true, 4208, 3120);
    EXPECT_GE(r.w, 0);
    EXPECT_GE(r.h, 0);
    const PreviewRect m = LayoutMainWindowRect(c.screen, kDisplayHalf, 3);
    EXPECT_GE(m.w, 0);
    EXPECT_GE(m.h, 0);
  }
}

// One row of the display-size table: the frame size fw x fh laid out in the given mode, with or
// without the pane, and the rectangle expected.
struct ModeCase {
  const char* name;
  int mode;
  bool pane;
  int fw, fh;
  PreviewRect expected;
};

// Worked row: 1600 x 1200 in 1917 x 978 is height-bound, so h = 978, w = 978 * 4 / 3 = 1304, x =
// (1917 - 1304) / 2 = 306; with the pane, x = (1697 - 1304) / 2 = 196. A 0 x 0 frame falls back to
// 640 x 480 for fit but to an empty centred picture for 100 %.
TEST(PreviewLayout, EveryDisplaySizeOnAFullHdScreen) {
  // W = 1917, H = 978; with the pane D = 1697.
  const ModeCase cases[] = {
      {"fit, height-bound", kDisplayFit, false, 1600, 1200, {306, 27, 1304, 978}},
      {"fit, left of the pane", kDisplayFit, true, 1600, 1200, {196, 27, 1304, 978}},
      {"fit, width-bound", kDisplayFit, false, 4000, 1000, {0, 27 + (978 - 479) / 2, 1917, 479}},
      {"fit, no frame yet", kDisplayFit, false, 0, 0, {638, 27 + 249, 640, 480}},
      {"fit, full-size frame", kDisplayFit, false, 4208, 3120, {(1917 - 1319) / 2, 27, 1319, 978}},
      {"75 %", kDisplay75, false, 1600, 1200, {(1917 - 1200) / 2, 27 + (978 - 900) / 2, 1200, 900}},
      {"100 %, capped by the area", kDisplay100, false, 4208, 3120, {0, 27, 1917, 978}},
      {"100 %, under the pane", kDisplay100, true, 1800, 900, {0, 27 + 39, 1800, 900}},
      {"full screen", kDisplayFull, false, 640, 480, {0, 27, 1917, 978}},
      {"1.5x", kDisplay150, false, 800, 600, {(1917 - 1200) / 2, 27 + (978 - 900) / 2, 1200, 900}},
      {"2x", kDisplay2x, false, 800, 400, {(1917 - 1600) / 2, 27 + (978 - 800) / 2, 1600, 800}},
      {"3x", kDisplay3x, false, 640, 480, {0, 27, 1917, 978}},
      {"1:1 within the width left of the pane", kDisplayOneToOne, true, 1800, 900, {0, 27 + 39, 1697, 900}},
      {"1:1", kDisplayOneToOne, false, 1280, 720, {(1917 - 1280) / 2, 27 + (978 - 720) / 2, 1280, 720}},
      {"100 %, no frame yet: an empty picture", kDisplay100, false, 0, 0, {958, 27 + 489, 0, 0}},
      {"unknown size 9", 9, false, 1600, 1200, {0, 27, 640, 480}},
      {"unknown size -1", -1, true, 1600, 1200, {0, 27, 640, 480}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fit setting keeps the full area, so only the mode argument varies across rows.
    const PreviewRect r = LayoutPreview(c.mode, kFullHd, kDisplayFit, c.pane, c.fw, c.fh);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
}

// Area 958 x 489: the height binds, w = 489 * 4 / 3 = 652, x = (958 - 652) / 2 = 153.
TEST(PreviewLayout, HalfSizeUsesTheQuarterArea) {
  // The setting, not the argument, halves the area.
  const PreviewRect half = LayoutPreview(kDisplayHalf, kFullHd, kDisplayHalf, false, 1600, 1200);
  EXPECT_EQ(half, (PreviewRect{(958 - 652) / 2, 27, 652, 489}));
  const PreviewRect fitInHalf = LayoutPreview(kDisplayFit, kFullHd, kDisplayHalf, false, 1600, 1200);
  EXPECT_EQ(fitInHalf, half);
}

// 65535 * 65535 exceeds a 32-bit int, so these sizes test that the scaling arithmetic neither
// wraps nor overflows; 65535 x 1 fitted to width 1917 rounds its height down to 0.
TEST(PreviewLayout, LargeFramesDoNotOverflow) {
  const PreviewRect r = LayoutPreview(kDisplay3x, kFullHd, kDisplayFit, false, 65535, 65535);
  EXPECT_EQ(r, (PreviewRect{0, 27, 1917, 978}));
  const PreviewRect fit = LayoutPreview(kDisplayFit, kFullHd, kDisplayFit, false, 65535, 1);
  EXPECT_EQ(fit.w, 1917);
  EXPECT_EQ(fit.h, 0);
}

// Fit mode ignores the board and fills the screen; half mode puts boards 0 to 3 in the quarters
// left to right, top to bottom, and board -1 falls back to the first quarter.
TEST(PreviewLayout, MainWindowFillsTheScreenOrAQuarterByBoard) {
  EXPECT_EQ(LayoutMainWindowRect(kFullHd, kDisplayFit, 3), (PreviewRect{0, 0, 1920, 1036}));
  struct {
    int board;
    PreviewRect expected;
  } quarters[] = {{0, {0, 0, 960, 518}}, {1, {960, 0, 960, 518}}, {2, {0, 518, 960, 518}},
                  {3, {960, 518, 960, 518}}, {-1, {0, 0, 960, 518}}};
  for (const auto& q : quarters) {
    SCOPED_TRACE(q.board);
    EXPECT_EQ(LayoutMainWindowRect(kFullHd, kDisplayHalf, q.board), q.expected);
  }
}

// The overload taking a ready area skips the screen; a picture counts as full screen when its
// width reaches the area's, and a zero area never does.
TEST(PreviewLayout, FullScreenIsAPictureAsWideAsItsArea) {
  const PreviewArea a = PreviewAreaFor(kFullHd, kDisplayFit, false);
  EXPECT_TRUE(IsFullScreenPicture(LayoutPreview(kDisplayFull, a, 640, 480).w, a.W));
  EXPECT_TRUE(IsFullScreenPicture(LayoutPreview(kDisplay100, a, 4208, 3120).w, a.W));
  EXPECT_FALSE(IsFullScreenPicture(LayoutPreview(kDisplayFit, a, 1600, 1200).w, a.W));
  EXPECT_FALSE(IsFullScreenPicture(0, 0));
}

}  // namespace

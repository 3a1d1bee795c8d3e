// The sharpness measure on small images whose bright and dark means and edge levels are
// known, and the focus window kept inside frames of every size.
#include <gtest/gtest.h>

#include <vector>

#include "app/focus/focus_measure.h"

namespace {

// A w × h grey image: `left` in columns below `split`, `right` from it on.
std::vector<uint8_t> Halves(int w, int h, int split, uint8_t left, uint8_t right) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[static_cast<size_t>(y) * w + x] = x < split ? left : right;
  return img;
}

TEST(FocusMeasure, KnownImages) {
  struct Case {
    const char* name;
    int w, h, split;
    uint8_t left, right;
    double expected;
  } cases[] = {
      // 16 rows each with one 255 step: edge level 255; bright 255, dark 0: contrast 100.
      {"black and white halves", 16, 16, 8, 0, 255, 0.5 * 255 + 0.5 * 100},
      // bright 200, dark 100: contrast 100 × 100 / 300; the step of 100 on 16 rows.
      {"grey halves", 16, 16, 8, 100, 200, 0.5 * 100 + 0.5 * (100.0f * 100.0f / 300.0f)},
      // 8 × 8: only 8 pixels carry the step, fewer than the 16 the edge level needs.
      {"edge on too few pixels", 8, 8, 4, 0, 255, 0.5 * 0 + 0.5 * 100},
      {"uniform window", 320, 240, 0, 90, 90, 0.0},
      // both means 0: the contrast term is 0, not 0 / 0
      {"black window", 320, 240, 0, 0, 0, 0.0},
      // 63 pixels: no bright or dark mean can be taken
      {"under 64 pixels", 9, 7, 4, 0, 255, 0.0},
  };
  for (const Case& c : cases) {
    const auto img = Halves(c.w, c.h, c.split, c.left, c.right);
    EXPECT_DOUBLE_EQ(FocusMeasure(img.data(), c.w, c.h), c.expected) << c.name;
  }
  EXPECT_EQ(FocusMeasure(nullptr, 16, 16), 0.0);
}

TEST(FocusMeasure, WindowStaysInsideTheFrame) {
  struct Case {
    int w, h, cx, cy;
    FocusWindow expected;
  } cases[] = {
      {4208, 3120, 2104, 1560, {1944, 1440, 320, 240}},
      {640, 480, 163, 123, {0, 2, 320, 240}},      // the search's smallest centre
      {640, 480, 0, 0, {0, 0, 320, 240}},          // no wrap below 0
      {642, 480, 640, 479, {320, 240, 320, 240}},  // moved in from the right and bottom edges
      {300, 200, 150, 100, {0, 0, 300, 200}},      // a frame smaller than the window
      {302, 201, 150, 100, {0, 0, 300, 200}},      // cut to 4 columns and 2 rows
      {0, 480, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const FocusWindow win = FocusWindowOf(c.w, c.h, c.cx, c.cy);
    EXPECT_EQ(win.x0, c.expected.x0) << c.w << "x" << c.h << " at " << c.cx << "," << c.cy;
    EXPECT_EQ(win.y0, c.expected.y0) << c.w << "x" << c.h << " at " << c.cx << "," << c.cy;
    EXPECT_EQ(win.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_EQ(win.height, c.expected.height) << c.w << "x" << c.h;
    EXPECT_LE(win.x0 + win.width, std::max(c.w, 0));
    EXPECT_LE(win.y0 + win.height, std::max(c.h, 0));
  }
}

TEST(FocusMeasure, FocusValueTakesTheGreyOfTheWindow) {
  // A 400 × 300 BGR frame: pure red left of column 200, white from it on. Grey of red is
  // (1225 × 255 + 2048) >> 12 = 76; the window (40 .. 360, 30 .. 270) holds the step.
  const int w = 400, h = 300;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = x < 200 ? 0 : 255;
      p[1] = x < 200 ? 0 : 255;
      p[2] = 255;
    }
  const auto grey = Halves(320, 240, 160, 76, 255);
  EXPECT_EQ(FocusValue(rgb.data(), w, h, 200, 150), static_cast<int>(FocusMeasure(grey.data(), 320, 240)));
  EXPECT_EQ(FocusValue(rgb.data(), w, h, 200, 150), static_cast<int>(0.5 * 179 + 0.5 * (179.0f * 100.0f / 331.0f)));
  // Frames too small for a value, and no frame.
  EXPECT_EQ(FocusValue(rgb.data(), 4, 4, 2, 2), -1);
  EXPECT_EQ(FocusValue(nullptr, w, h, 200, 150), -1);
  // A narrow frame with the centre at its left edge is read inside it, not wrapped.
  EXPECT_GE(FocusValue(rgb.data(), 100, 60, 0, 0), 0);
}

}  // namespace

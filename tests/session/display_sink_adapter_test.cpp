// The display-sink adapter's tap: while the display thread records, each frame the device
// draws reaches the tap as drawn (its row order, its own size) and the live picture as
// the operator sees it (scaled, grey under Mono Show).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/session/display_sink_adapter.h"

namespace {

// Keeps the last picture shown, optionally asking for a picture of a given size.
class PictureSink : public FrameSink {
 public:
  void ShowFrame(const uint8_t* bgr, int width, int height, bool bottomUp) override {
    w = width, h = height, lastBottomUp = bottomUp;
    pixels.assign(bgr, bgr + static_cast<size_t>(width) * height * 3);
    ++shown;
  }
  bool PictureSize(int* width, int* height) const override {
    *width = boxW, *height = boxH;
    return boxW > 0;
  }
  int boxW = 0, boxH = 0;
  int w = 0, h = 0, shown = 0;
  bool lastBottomUp = false;
  std::vector<uint8_t> pixels;
};

class KeepingTap : public DrawnFrameTap {
 public:
  void Drawn(const uint8_t* bgr, int width, int height, bool bottomUp) override {
    w = width, h = height, lastBottomUp = bottomUp;
    pixels.assign(bgr, bgr + static_cast<size_t>(width) * height * 3);
    ++taken;
  }
  int w = 0, h = 0, taken = 0;
  bool lastBottomUp = false;
  std::vector<uint8_t> pixels;
};

// A coloured picture: every pixel distinct in B, G and R.
std::vector<uint8_t> Colours(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
  return p;
}

bool Grey(const std::vector<uint8_t>& p) {
  for (size_t i = 0; i + 2 < p.size(); i += 3)
    if (p[i] != p[i + 1] || p[i + 1] != p[i + 2]) return false;
  return true;
}

TEST(DisplaySinkAdapterTap, TheTapTakesEachDrawingAsDrawnAndTheSinkShowsItAsSeen) {
  struct Case {
    const char* what;
    bool bitmap;  // drawn bottom-up (a flipped picture) or top-down
    bool grey;
    int boxW, boxH;  // the sink's picture; 0: frames at their own size
  };
  const Case cases[] = {
      {"top-down, own size", false, false, 0, 0},
      {"bottom-up (flipped), own size", true, false, 0, 0},
      {"top-down, grey, own size", false, true, 0, 0},
      {"bottom-up, grey, scaled", true, true, 16, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureSink sink;
    sink.boxW = c.boxW, sink.boxH = c.boxH;
    DisplaySinkAdapter adapter;
    adapter.Set(&sink);
    KeepingTap tap;
    const int w = 64, h = 48;
    const std::vector<uint8_t> frame = Colours(w, h);
    adapter.SetTap(&tap, c.grey);
    ASSERT_TRUE(c.bitmap ? adapter.DrawBitmap(frame.data(), w, h) : adapter.DrawTopDown(frame.data(), w, h));
    adapter.SetTap(nullptr, false);
    EXPECT_EQ(tap.taken, 1);
    EXPECT_EQ(tap.w, w);
    EXPECT_EQ(tap.h, h);
    EXPECT_EQ(tap.lastBottomUp, c.bitmap);
    EXPECT_TRUE(tap.pixels == frame) << "the tap takes the frame in colour, at its own size, rows as drawn";
    EXPECT_EQ(sink.shown, 1);
    EXPECT_EQ(Grey(sink.pixels), c.grey);
    if (c.boxW) {
      EXPECT_LE(sink.w, c.boxW);
    }
    if (!c.grey && !c.boxW) {
      EXPECT_EQ(sink.lastBottomUp, c.bitmap);
    }

    // Once the tap is taken away, drawings are shown only (and in colour again).
    ASSERT_TRUE(adapter.DrawTopDown(frame.data(), w, h));
    EXPECT_EQ(tap.taken, 1);
    EXPECT_FALSE(Grey(sink.pixels));
  }
}

TEST(DisplaySinkAdapterTap, AnotherThreadsDrawingIsShownNotTapped) {
  PictureSink sink;
  DisplaySinkAdapter adapter;
  adapter.Set(&sink);
  KeepingTap tap;
  adapter.SetTap(&tap, true);
  const std::vector<uint8_t> grey(3, 0x77);
  std::thread([&] { adapter.DrawTopDown(grey.data(), 1, 1); }).join();  // e.g. the grab thread greying the view
  EXPECT_EQ(tap.taken, 0);
  EXPECT_EQ(sink.shown, 1);
  // Without a sink the tap still takes the frame: the recording does not depend on a view.
  adapter.Set(nullptr);
  const std::vector<uint8_t> frame = Colours(8, 4);
  EXPECT_FALSE(adapter.DrawTopDown(frame.data(), 8, 4));
  EXPECT_EQ(tap.taken, 1);
  adapter.SetTap(nullptr, false);
}

}  // namespace

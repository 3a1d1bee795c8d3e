// The live picture's watch: stale after a second without frames, live again with the next
// one, and the display rate over the grab thread's rate window.
#include <gtest/gtest.h>

#include "app/session/frame_watch.h"

namespace {

TEST(FrameWatchTest, PictureGoesStaleAfterASecondWithoutFramesAndLiveWithTheNext) {
  FrameWatch watch;
  watch.Start(1000);
  EXPECT_EQ(watch.Check(1000 + FrameWatch::kStaleUs), FrameWatch::Change::kNone);
  EXPECT_EQ(watch.Check(1001 + FrameWatch::kStaleUs), FrameWatch::Change::kStale);
  EXPECT_EQ(watch.Check(5000000), FrameWatch::Change::kNone);
  EXPECT_TRUE(watch.Stale());
  watch.FrameArrived(5000000);
  EXPECT_EQ(watch.Check(5000001), FrameWatch::Change::kLive);
  EXPECT_FALSE(watch.Stale());
}

// Pictures shown in a window of frames, as a rate: never above the frames' own rate.
TEST(FrameWatchTest, DisplayRateCountsThePicturesShownOverTheSensorsWindow) {
  struct Case {
    int shown;
    uint32_t frames;
    double elapsedMs;
    float rate;
  };
  const Case cases[] = {
      {10, 10, 333.3, 30.0f},   // every frame shown
      {5, 10, 333.3, 15.0f},    // every second one
      {0, 10, 333.3, 0.0f},     // none
      {12, 10, 200.0, 50.0f},   // a burst, and the last window's late pictures: the frames' rate
      {7, 10, 0.0, 0.0f},       // no time measured
  };
  FrameWatch watch;
  watch.Start(0);
  for (const Case& c : cases) {
    for (int i = 0; i < c.shown; ++i) watch.PictureShown();
    EXPECT_NEAR(watch.CloseRateWindow(c.frames, c.elapsedMs), c.rate, 0.01f) << c.shown << " in " << c.elapsedMs;
  }
  // Pictures of an earlier run count in none of the next run's windows.
  for (int i = 0; i < 4; ++i) watch.PictureShown();
  watch.Start(0);
  watch.PictureShown();
  EXPECT_NEAR(watch.CloseRateWindow(10, 1000.0), 1.0f, 0.01f);
}

}  // namespace

// The live picture's watch: stale after a second without frames or at once after a hold,
// live again with the next frame, and the display rate measured over time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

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

// A failed grab or a pause holds the picture: waiting at the next check, not a second
// later, and live with the first frame that comes after the hold (not one before it).
TEST(FrameWatchTest, HeldPictureWaitsAtOnceUntilAFrameComesAfterTheHold) {
  FrameWatch watch;
  watch.Start(1000);
  watch.FrameArrived(2000);
  watch.Hold(3000);
  EXPECT_EQ(watch.Check(3001), FrameWatch::Change::kStale);
  watch.FrameArrived(2500);  // a frame of before the hold, noted late
  EXPECT_EQ(watch.Check(3002), FrameWatch::Change::kNone);
  watch.FrameArrived(4000);
  EXPECT_EQ(watch.Check(4001), FrameWatch::Change::kLive);
  // A new run starts without a hold.
  watch.Hold(5000);
  watch.Start(6000);
  EXPECT_EQ(watch.Check(6001), FrameWatch::Change::kNone);
  EXPECT_FALSE(watch.Stale());
}

// Frames every `framePeriodUs` (with `jitterUs` alternately early and late), a picture of
// every `showEvery`-th one shown `delayUs` later; the status line's reading at each frame
// from the second second to the twentieth: the lowest and the highest.
struct Readings {
  float low = 1e9f, high = -1.0f;
  int zeros = 0, count = 0;
};
Readings Play(uint64_t framePeriodUs, int showEvery, uint64_t delayUs, int64_t jitterUs, uint64_t seconds = 20) {
  FrameWatch watch;
  const uint64_t start = 1000000;
  watch.Start(start);
  Readings r;
  const uint64_t end = start + seconds * 1000000;
  int k = 0;
  for (uint64_t t = start + framePeriodUs; t < end; t += framePeriodUs, ++k) {
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(t) + (k % 2 ? jitterUs : -jitterUs));
    watch.FrameArrived(at);
    if (k % showEvery == 0) watch.PictureShown(at + delayUs);
    // The status line is written at each grab; from the fifth second on the reading stands.
    if (at < start + 5000000) continue;
    const float rate = watch.DisplayRate(at);
    r.low = std::min(r.low, rate);
    r.high = std::max(r.high, rate);
    r.zeros += rate == 0.0f;
    ++r.count;
  }
  return r;
}

TEST(FrameWatchTest, DisplayRateReadsTheSteadyRateAtAnySpeed) {
  struct Case {
    const char* name;
    uint64_t framePeriodUs;
    int showEvery;
    uint64_t delayUs;
    int64_t jitterUs;
    float rate, tolerance;
  };
  const Case cases[] = {
      {"one frame a second, each shown", 1000000, 1, 30000, 40000, 1.0f, 0.2f},
      {"thirty frames a second, each shown", 33333, 1, 12000, 3000, 30.0f, 1.0f},
      {"thirty frames, a picture a second", 33333, 30, 12000, 3000, 1.0f, 0.2f},
      {"thirty frames, every third shown", 33333, 3, 20000, 2000, 10.0f, 0.5f},
      {"two frames a second", 500000, 1, 5000, 20000, 2.0f, 0.2f},
      {"sixty frames a second", 16667, 1, 8000, 1000, 60.0f, 2.0f},
  };
  for (const Case& c : cases) {
    const Readings r = Play(c.framePeriodUs, c.showEvery, c.delayUs, c.jitterUs);
    ASSERT_GT(r.count, 0) << c.name;
    EXPECT_EQ(r.zeros, 0) << c.name;
    EXPECT_GE(r.low, c.rate - c.tolerance) << c.name;
    EXPECT_LE(r.high, c.rate + c.tolerance) << c.name;
    std::printf("%s: DisFps %.2f .. %.2f over %d readings\n", c.name, static_cast<double>(r.low),
                static_cast<double>(r.high), r.count);
  }
}

// More pictures than frames in a stretch (the display catching up with a burst) never
// read above the frames' own rate; pictures that stop make the rate fall at once and
// reach 0 within the measuring span; a new run starts from nothing.
TEST(FrameWatchTest, DisplayRateNeverExceedsTheFramesAndFallsWhenPicturesStop) {
  FrameWatch watch;
  watch.Start(0);
  // Frames at 10 a second for 3 s; their pictures shown in bursts of five, 1 ms apart.
  for (int k = 1; k <= 30; ++k) {
    watch.FrameArrived(k * 100000ull);
    if (k % 5 == 0)
      for (int j = 0; j < 5; ++j) watch.PictureShown(k * 100000ull + 1000ull * j);
    EXPECT_LE(watch.DisplayRate(k * 100000ull + 5000), 10.0f * 1.001f) << "frame " << k;
  }
  EXPECT_GT(watch.DisplayRate(3005000), 5.0f);
  // No picture after 3 s (frames still come): lower at once, 0 once the span has passed.
  for (int k = 31; k <= 45; ++k) watch.FrameArrived(k * 100000ull);
  const float late = watch.DisplayRate(4500000);
  EXPECT_LT(late, 8.0f);
  EXPECT_GT(late, 0.0f);
  for (int k = 46; k <= 71; ++k) watch.FrameArrived(k * 100000ull);
  EXPECT_EQ(watch.DisplayRate(7100000), 0.0f);
  // A new run: nothing shown yet; its first picture is one interval from the run's start.
  watch.Start(20000000);
  watch.FrameArrived(20100000);
  EXPECT_EQ(watch.DisplayRate(20100000), 0.0f);
  watch.PictureShown(20110000);
  EXPECT_NEAR(watch.DisplayRate(20200000), 1e6 / 110000.0, 0.01);
}

// Pictures at uneven low rates, as a module that gives a frame now and then: read as the
// grab thread reads it, as each frame comes (before its own picture is shown), the rate is
// above 0 whenever a picture was shown in the last span and 0 only when none was, and
// within the bounds the pattern allows.
TEST(FrameWatchTest, DisplayRateAtUnevenLowRatesIsAboveZeroWhileAPictureIsInTheSpan) {
  struct Case {
    const char* name;
    std::vector<uint64_t> gapsUs;  // between frames, cycled; empty: 1 to 3 s at random
    float low, high;               // bounds of the readings above 0
  };
  const Case cases[] = {
      {"every 1 to 3 s", {}, 0.3f, 1.0f},
      {"every 3.9 s", {3900000}, 0.25f, 0.27f},
      {"every 2.5 s", {2500000}, 0.39f, 0.41f},
      {"bursts, then up to 3.95 s of nothing",
       {100000, 100000, 2900000, 3500000, 50000, 3950000, 1000000},
       0.2f,
       20.0f},
      {"every 5 s", {5000000}, 0.0f, 0.0f},  // no picture within 4 s of a frame: 0
  };
  constexpr uint64_t kShownAfterUs = 20000;  // a frame's picture comes this long after it
  for (const Case& c : cases) {
    FrameWatch watch;
    const uint64_t start = 1000000;
    watch.Start(start);
    std::vector<uint64_t> shown;
    uint32_t seed = 12345;
    int zeros = 0, readings = 0, above = 0;
    float low = 1e9f, high = 0.0f;
    uint64_t t = start;
    for (size_t k = 0; t < start + 600000000ull; ++k) {
      uint64_t gap;
      if (c.gapsUs.empty()) {
        seed = seed * 1664525u + 1013904223u;
        gap = 1000000 + (seed >> 8) % 2000001;
      } else {
        gap = c.gapsUs[k % c.gapsUs.size()];
      }
      t += gap;
      watch.FrameArrived(t);
      const float rate = watch.DisplayRate(t);
      const bool inSpan = !shown.empty() && t - shown.back() <= FrameWatch::kRateSpanUs;
      ++readings;
      if (inSpan) {
        EXPECT_GT(rate, 0.0f) << c.name << " at " << (t - start) / 1e6 << " s";
        low = std::min(low, rate);
        high = std::max(high, rate);
        ++above;
      } else {
        EXPECT_EQ(rate, 0.0f) << c.name << " at " << (t - start) / 1e6 << " s";
      }
      zeros += rate == 0.0f;
      watch.PictureShown(t + kShownAfterUs);
      shown.push_back(t + kShownAfterUs);
    }
    if (above > 0) {
      EXPECT_GE(low, c.low) << c.name;
      EXPECT_LE(high, c.high) << c.name;
    } else {
      EXPECT_EQ(c.high, 0.0f) << c.name << ": every reading had a picture in its span";
    }
    std::printf("%s: %d readings, %d at 0, DisFps %.3f .. %.3f above 0\n", c.name, readings, zeros,
                static_cast<double>(above ? low : 0.0f), static_cast<double>(high));
  }
}

}  // namespace

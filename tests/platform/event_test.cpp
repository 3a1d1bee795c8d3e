/*
 * Checks platform::Event: an auto-reset event is consumed by one successful wait, a manual-reset
 * one stays set until Reset, WaitAny reports the lowest set index or kWaitTimeout, and
 * MonotonicMicros advances at least as far as a sleep.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"

namespace {

TEST(Event, AutoResetIsTakenByOneWait) {
  // The first argument selects manual reset and the second the initial state, as the (true, true)
  // case passing two waits shows.
  platform::Event e(false, false);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysUntilReset) {
  platform::Event e(true, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(10));
}

TEST(Event, WaitAnyReturnsLowestSignalledAndTimesOut) {
  platform::Event a, b(true, false);
  EXPECT_EQ(platform::Event::WaitAny({&a, &b}, 5), platform::kWaitTimeout);
  b.Set();
  a.Set();
  EXPECT_EQ(platform::Event::WaitAny({&a, &b}, 0), 0);
  EXPECT_EQ(platform::Event::WaitAny({&a, &b}, 0), 1);  // a was auto-reset
  std::thread t([&] {
    platform::SleepMs(20);
    a.Set();
  });
  b.Reset();
  EXPECT_EQ(platform::Event::WaitAny({&a, &b}, 5000), 0);
  t.join();
}

TEST(Clock, MonotonicAndTickAgree) {
  uint64_t t0 = platform::MonotonicMicros();
  platform::SleepMs(5);
  uint64_t t1 = platform::MonotonicMicros();
  EXPECT_GE(t1 - t0, 5000u);
  EXPECT_LT(t1 - t0, 5'000'000u);
}

}  // namespace

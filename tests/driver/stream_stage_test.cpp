// The stream stage between the link's ring and GrabFrameDirect, driven by a fake link:
// frames are handed over on demand from a real "ZqUSB" ring, and every release of a
// link buffer is counted per frame, so a buffer given back twice shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "driver/device/stream_stage.h"
#include "driver/link/frame_buffer.h"
#include "platform/clock.h"
#include "zq_status.h"
#include "tests/common/wait_until.h"

namespace {

constexpr uint32_t kW = 16, kH = 8;

// Frames on demand from a "ZqUSB" ring: 8-bit raw, every pixel of frame n is `value`.
class FakeLink {
 public:
  struct Spec {
    uint64_t id;
    double start;
    uint8_t value;
    uint32_t width, height;
  };
  FakeLink() : ring(kW * kH, 4, 0, "ZqUSB") {}

  void Send(uint64_t id, double start, uint8_t value = 0, uint32_t width = kW, uint32_t height = kH) {
    {
      std::lock_guard<std::mutex> lock(m);
      pending.push_back({id, start, value, width, height});
    }
    cv.notify_all();
  }

  // The board goes away (true) or is back (false): the link answers -1104 while gone.
  void SetGone(bool on) {
    {
      std::lock_guard<std::mutex> lock(m);
      gone = on;
    }
    cv.notify_all();
  }

  int Grab(FrameRecord* r) {
    Spec spec;
    {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return gone || !pending.empty(); }))
        return ZQ_ERROR_TIME_OUT;
      if (gone) return ZQ_ERROR_DISCONNECTED;
      spec = pending.front();
      pending.pop_front();
    }
    uint8_t* b = ring.GetFreeBuffer(nullptr);
    if (!b) return ZQ_ERROR_NO_MEMORY;
    const uint32_t bytes = spec.width * spec.height;
    std::fill(b, b + bytes, spec.value);
    ring.PutFrame(b, static_cast<int>(bytes), 0);
    uint8_t* taken = nullptr;
    ring.TakeFrame(&taken, nullptr, nullptr, nullptr);
    ClearFrameRecord(r);
    r->flags = FRAME_FLAG_VALID;
    r->format = r->formatCopy = 1;
    r->data = r->linkBuffer = taken;
    r->dataSize = r->rawSize = bytes;
    r->width = spec.width;
    r->height = spec.height;
    r->frameId = spec.id;
    r->startTime = spec.start;
    return ZQ_OK;
  }

  int Release(FrameRecord* r) {
    {
      std::lock_guard<std::mutex> lock(m);
      ++releases[r->frameId];
    }
    ring.ReturnFrame(r->linkBuffer);
    return ZQ_OK;
  }

  int ReleasesOf(uint64_t id) {
    std::lock_guard<std::mutex> lock(m);
    auto it = releases.find(id);
    return it == releases.end() ? 0 : it->second;
  }

  CZQFrameBuffer ring;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Spec> pending;
  std::map<uint64_t, int> releases;
  bool gone = false;
};

class StreamStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamStage::Hooks h;
    h.grabFrameLow = [this](FrameRecord* r) { return link.Grab(r); };
    h.releaseFrameLow = [this](FrameRecord* r) { return link.Release(r); };
    h.neededBytes = [](const FrameRecord& r) { return static_cast<uint64_t>(r.width) * r.height; };
    h.holdDevice = [this] { stage.SetHold(true); };
    stage.SetHooks(h);
    settings.skip = 1;
    settings.grabTimeoutMs = 1000;
  }
  void TearDown() override { stage.Close(); }

  void Open(unsigned size = kW * kH) {
    stage.SetSettings(settings);
    ASSERT_EQ(stage.Open(size, false), ZQ_OK);
  }

  // Waits until the stage published `n` frames in all.
  bool WaitPublished(uint64_t n) {
    for (int k = 0; k < 400; ++k) {
      const StreamStatistics st = stage.Statistics();
      if (st.published + st.dropped - st.replaced >= n) return true;  // frames the stage took
      platform::SleepMs(5);
    }
    return false;
  }

  FakeLink link;
  StreamStage stage;
  StreamSettings settings;
};

TEST_F(StreamStageTest, ReleasedFrameIsNotReturnedAgainWhenItsSlotComesBack) {
  Open();
  link.Send(1, 100);
  FrameRecord a{};
  ASSERT_EQ(stage.GrabFrameDirect(&a), ZQ_OK);
  EXPECT_EQ(a.frameId, 1u);
  ASSERT_EQ(stage.ReleaseFrame(&a), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(1), 1);
  EXPECT_EQ(a.data, nullptr);

  // Frame 2 may reuse frame 1's buffer. The slot frame 1 was handed out from comes back
  // to the thread at the next publication: it must give nothing back, or the buffer
  // frame 2 lives in would return to the free queue under the caller.
  link.Send(2, 200);
  FrameRecord b{};
  ASSERT_EQ(stage.GrabFrameDirect(&b), ZQ_OK);
  EXPECT_EQ(b.frameId, 2u);
  link.Send(3, 300);
  FrameRecord c{};
  ASSERT_EQ(stage.GrabFrameDirect(&c), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(1), 1);
  EXPECT_EQ(link.ReleasesOf(2), 0);
  EXPECT_EQ(link.ring.FindEntry(b.linkBuffer)->state, FRAME_ENTRY_TAKEN);
  // The second publication after frame 2's delivery recycles it; the caller's late
  // release then gives nothing back twice.
  link.Send(4, 400);
  ASSERT_TRUE(WaitPublished(4));
  EXPECT_EQ(link.ReleasesOf(2), 1);
  EXPECT_EQ(stage.ReleaseFrame(&b), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(2), 1);
  EXPECT_EQ(stage.ReleaseFrame(&c), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(3), 1);
  ASSERT_EQ(stage.Close(), ZQ_OK);
  // Every frame went back exactly once, and the ring has all its buffers again.
  for (uint64_t id = 1; id <= 4; ++id) EXPECT_EQ(link.ReleasesOf(id), 1) << "frame " << id;
  EXPECT_EQ(link.ring.FreeCount(), link.ring.EntryCount());
}

TEST_F(StreamStageTest, LateReleaseLeavesAFrameInItsOldBufferAlone) {
  Open();
  link.Send(1, 100);
  FrameRecord a{}, b{};
  ASSERT_EQ(stage.GrabFrameDirect(&a), ZQ_OK);
  link.Send(2, 200);
  ASSERT_EQ(stage.GrabFrameDirect(&b), ZQ_OK);  // frame 1 is recycled from here on
  // Frames nobody takes, until frame 1 is recycled and one lands in its old buffer.
  uint64_t id = 2;
  while ((link.ReleasesOf(1) == 0 || link.ring.FindEntry(a.linkBuffer)->state != FRAME_ENTRY_TAKEN) && id < 12) {
    ++id;
    link.Send(id, 100.0 * id);
    ASSERT_TRUE(WaitPublished(id));
  }
  ASSERT_EQ(link.ReleasesOf(1), 1);
  ASSERT_TRUE(stage.ReadyHoldsBuffer());
  // The caller's late release of frame 1 gives back nothing: the waiting frame stays.
  const uint8_t* oldBuffer = a.linkBuffer;
  EXPECT_EQ(stage.ReleaseFrame(&a), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(id), 0);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, id);
  EXPECT_EQ(r.linkBuffer, oldBuffer);
}

TEST_F(StreamStageTest, FramesBelowFourReleaseTheFrameHandedOutBefore) {
  settings.frames = 2;
  Open();
  link.Send(1, 100);
  FrameRecord a{};
  ASSERT_EQ(stage.GrabFrameDirect(&a), ZQ_OK);
  link.Send(2, 200);
  FrameRecord b{};
  ASSERT_EQ(stage.GrabFrameDirect(&b), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(1), 1);
  EXPECT_EQ(link.ReleasesOf(2), 0);
  // The caller's late release of frame 1 gives nothing back again.
  EXPECT_EQ(stage.ReleaseFrame(&a), ZQ_OK);
  EXPECT_EQ(link.ReleasesOf(1), 1);
}

TEST_F(StreamStageTest, SkipZeroHandsOverEveryFrameInOrder) {
  settings.skip = 0;
  Open();
  for (uint64_t id = 1; id <= 6; ++id) link.Send(id, 100.0 * id);
  for (uint64_t id = 1; id <= 6; ++id) {
    FrameRecord r{};
    ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
    EXPECT_EQ(r.frameId, id);
    EXPECT_EQ(stage.ReleaseFrame(&r), ZQ_OK);
  }
  EXPECT_EQ(stage.Statistics().dropped, 0u);
}

TEST_F(StreamStageTest, TimeOutsAreRetriedUpToGrabContinueCnt) {
  struct Case {
    uint32_t grabContinue, count;
    uint64_t timeouts;
  } cases[] = {{1, 2, 3}, {0, 2, 1}, {1, 0x100 + 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GrabContinue " << c.grabContinue << ", GrabContinueCnt " << c.count);
    settings.grabTimeoutMs = 30;
    settings.grabContinue = c.grabContinue;
    settings.grabContinueCnt = c.count;
    Open();
    FrameRecord r{};
    EXPECT_EQ(stage.GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
    EXPECT_EQ(stage.Statistics().timeouts, c.timeouts);
    ASSERT_EQ(stage.Close(), ZQ_OK);
  }
}

// Every time-out counts toward "GrabContinueCnt", also one during which the link
// received more of a frame and saw no frame end (a board still sending): the statistics
// tell those apart. The link's counters below grow on every reading for the grab's three
// time-outs (two readings each), then stand still.
TEST_F(StreamStageTest, TimeOutsWhileTheBoardIsStillSendingAFrameCountLikeTheOthers) {
  struct Case {
    const char* what;
    bool bytesGrow, framesEnd;
    uint64_t whileSending;
  } cases[] = {
      {"a frame still arriving", true, false, 3},
      {"frames that end without reaching the caller", true, true, 0},
      {"nothing received", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<uint64_t> readings{0};
    StreamStage::Hooks h;
    h.grabFrameLow = [this](FrameRecord* r) { return link.Grab(r); };
    h.releaseFrameLow = [this](FrameRecord* r) { return link.Release(r); };
    h.neededBytes = [](const FrameRecord& r) { return static_cast<uint64_t>(r.width) * r.height; };
    h.linkProgress = [&readings, c] {
      const uint64_t n = std::min<uint64_t>(readings++, 6);
      return LinkFrameProgress{c.bytesGrow ? n * 1024 : 0, c.framesEnd ? n : 0};
    };
    stage.SetHooks(h);
    settings.grabTimeoutMs = 20;
    settings.grabContinue = 1;
    settings.grabContinueCnt = 2;
    Open();
    FrameRecord r{};
    EXPECT_EQ(stage.GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
    EXPECT_EQ(stage.Statistics().timeouts, 3u);
    EXPECT_EQ(stage.Statistics().timeoutsWhileSending, c.whileSending);
    EXPECT_EQ(stage.Statistics().failedGrabs, 1u);
    ASSERT_EQ(stage.Close(), ZQ_OK);
  }
}

TEST_F(StreamStageTest, SecondWaiterFailsAtOnceAndFirstGetsTheFrame) {
  // The time-out is far longer than the test waits: "at once" is long before it.
  settings.grabTimeoutMs = 120000;
  Open();
  FrameRecord first{};
  auto waiter = std::async(std::launch::async, [&] { return stage.GrabFrameDirect(&first); });
  WaitUntil([&] { return stage.CallerWaiting(); });
  ASSERT_TRUE(stage.CallerWaiting());
  FrameRecord second{};
  const uint64_t t0 = platform::MonotonicMicros();
  EXPECT_LT(stage.GrabFrameDirect(&second), 0);
  EXPECT_LT(platform::MonotonicMicros() - t0, 30000000u);
  link.Send(7, 700);
  EXPECT_EQ(waiter.get(), ZQ_OK);
  EXPECT_EQ(first.frameId, 7u);
}

TEST_F(StreamStageTest, CloseWakesAWaitingCallerAndJoinsTheThread) {
  // The time-out is far longer than the test waits: only the close can end the wait.
  settings.grabTimeoutMs = 120000;
  Open();
  FrameRecord r{};
  auto waiter = std::async(std::launch::async, [&] { return stage.GrabFrameDirect(&r); });
  WaitUntil([&] { return stage.CallerWaiting(); });
  ASSERT_TRUE(stage.CallerWaiting());
  EXPECT_EQ(stage.Close(), ZQ_OK);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), -10);
  EXPECT_FALSE(stage.IsOpen());
  EXPECT_EQ(stage.GrabFrameDirect(&r), -10);
}

TEST_F(StreamStageTest, ALostLinkWakesTheWaiterAndFailsLaterGrabsUntilReopened) {
  // One grab time-out is far longer than the test waits: only the loss can end the wait.
  settings.grabTimeoutMs = 120000;
  Open();
  FrameRecord r{};
  auto waiter = std::async(std::launch::async, [&] { return stage.GrabFrameDirect(&r); });
  WaitUntil([&] { return stage.CallerWaiting(); });
  ASSERT_TRUE(stage.CallerWaiting());
  link.SetGone(true);
  const bool woke = waiter.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!woke) stage.Close();  // ends the wait with -10
  ASSERT_TRUE(woke) << "the waiter slept through the loss";
  EXPECT_EQ(waiter.get(), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(stage.Statistics().timeouts, 0u);
  // A later grab does not wait at all (a wait here would take two minutes).
  EXPECT_EQ(stage.GrabFrameDirect(&r), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(stage.Statistics().timeouts, 0u);

  // Reopened on a link that is back, frames come again.
  ASSERT_EQ(stage.Close(), ZQ_OK);
  link.SetGone(false);
  Open();
  link.Send(3, 300);
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 3u);
}

TEST_F(StreamStageTest, AFramePublishedBeforeTheLossIsStillDelivered) {
  settings.grabTimeoutMs = 120000;
  Open();
  link.Send(4, 400);
  ASSERT_TRUE(WaitPublished(1));
  link.SetGone(true);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 4u);
  stage.ReleaseFrame(&r);
  auto next = std::async(std::launch::async, [&] { return stage.GrabFrameDirect(&r); });
  const bool woke = next.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!woke) stage.Close();
  ASSERT_TRUE(woke);
  EXPECT_EQ(next.get(), ZQ_ERROR_DISCONNECTED);
}

TEST_F(StreamStageTest, RestartFiltersFramesStartedBeforeItAndMarksTheFirstAfter) {
  Open();
  stage.Restart(1000.0, 0);
  link.Send(1, 500);   // started before the restart: dropped by the thread
  link.Send(2, 1500);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 2u);
  EXPECT_TRUE(r.flags & FRAME_FLAG_FIRST_AFTER_RESTART);
  EXPECT_EQ(link.ReleasesOf(1), 1);
  link.Send(3, 1600);
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_FALSE(r.flags & FRAME_FLAG_FIRST_AFTER_RESTART);

  // A frame limit holds the stage after that many deliveries.
  stage.Restart(2000.0, 1);
  link.Send(4, 2500);
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_TRUE(stage.Hold());
  link.Send(5, 2600);
  settings.grabTimeoutMs = 50;
  settings.grabContinue = 0;
  stage.SetSettings(settings);
  EXPECT_EQ(stage.GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
}

TEST_F(StreamStageTest, FrameAvgFourPublishesTheMeanOfEveryFourFrames) {
  settings.frameAvg = 4;
  settings.skip = 0;
  Open();
  const uint8_t values[8] = {10, 20, 30, 41, 100, 100, 100, 100};
  for (int k = 0; k < 8; ++k) link.Send(static_cast<uint64_t>(k + 1), 100.0 * (k + 1), values[k]);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 4u);
  EXPECT_EQ(r.data[0], (10 + 20 + 30 + 41) / 4);
  EXPECT_EQ(r.data[kW * kH - 1], (10 + 20 + 30 + 41) / 4);
  stage.ReleaseFrame(&r);
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 8u);
  EXPECT_EQ(r.data[5], 100);
  stage.ReleaseFrame(&r);
  EXPECT_EQ(stage.Statistics().published, 2u);
  // The frames averaged into others went back to the link.
  for (uint64_t id = 1; id <= 8; ++id) EXPECT_EQ(link.ReleasesOf(id), 1) << id;
}

TEST_F(StreamStageTest, AveragingFollowsTheFrameSize) {
  settings.frameAvg = 2;
  settings.skip = 0;
  Open();
  // Small frames first, then frames larger than the first accumulator.
  link.Send(1, 100, 10, kW / 2, kH / 2);
  link.Send(2, 200, 30, kW / 2, kH / 2);
  link.Send(3, 300, 50);
  link.Send(4, 400, 70);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.width, kW / 2);
  EXPECT_EQ(r.data[kW * kH / 4 - 1], 20);
  stage.ReleaseFrame(&r);
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, 4u);
  EXPECT_EQ(r.data[0], 60);
  EXPECT_EQ(r.data[kW * kH - 1], 60);
  stage.ReleaseFrame(&r);
}

TEST_F(StreamStageTest, ConvertedFrameKeepsItsRingAliveAcrossARebuild) {
  StreamStage::Hooks h;
  h.grabFrameLow = [this](FrameRecord* r) { return link.Grab(r); };
  h.releaseFrameLow = [this](FrameRecord* r) { return link.Release(r); };
  h.neededBytes = [](const FrameRecord& r) { return static_cast<uint64_t>(r.width) * r.height; };
  // A conversion that copies the frame into a "StreamBuffer" buffer.
  h.convert = [this](FrameRecord* r) {
    int capacity = 0;
    uint8_t* out = stage.TakeStreamBuffer(&capacity);
    if (!out) return ZQ_ERROR_NO_MEMORY;
    std::copy(r->data, r->data + r->dataSize, out);
    r->data = out;
    r->format = 42;
    return ZQ_OK;
  };
  stage.SetHooks(h);
  Open();
  link.Send(1, 100, 77);
  FrameRecord r{};
  ASSERT_EQ(stage.GrabFrameDirect(&r), ZQ_OK);
  EXPECT_NE(r.data, r.linkBuffer);
  EXPECT_EQ(r.format, 42);
  CZQFrameBuffer* oldRing = stage.Ring();
  ASSERT_EQ(stage.Close(), ZQ_OK);
  Open(4 * kW * kH);  // larger frames: a new ring
  EXPECT_NE(stage.Ring(), oldRing);
  EXPECT_EQ(stage.RetiredRings(), 1);
  EXPECT_EQ(r.data[0], 77);  // still readable
  EXPECT_EQ(stage.ReleaseFrame(&r), ZQ_OK);
  EXPECT_EQ(stage.RetiredRings(), 0);
  EXPECT_EQ(link.ReleasesOf(1), 1);
}

TEST(RateMeterTest, MeanOfTheLastIntervalsAndNothingForNoTime) {
  RateMeter m;
  EXPECT_EQ(m.Rate(), 0.0);
  m.Add(1000);
  m.Add(1000);  // no time passed: no interval
  EXPECT_EQ(m.Rate(), 0.0);
  for (uint64_t t = 2000; t <= 40000; t += 1000) m.Add(t);
  EXPECT_DOUBLE_EQ(m.Rate(), 1000.0);
}

}  // namespace

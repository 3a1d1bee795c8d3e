// Grab control of the link: ring sizing, open/close states, time-outs, hold and
// restart, and the reads left queued after a close.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include "grab_fixture.h"
#include "platform/clock.h"

namespace {

// One row of the sizing table: the ring order and size asked for, the frames requested, and the
// entry count the ring must end up with.
struct SizingCase {
  bool latest;
  unsigned size;
  unsigned frames;
  int expectedEntries;
};

// Runs once per SizingCase listed in the Table instantiation below.
class GrabSizingTest : public GrabTest, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(GrabSizingTest, RingFrameCountFollowsTheSizingRule) {
  const SizingCase c = GetParam();
  ASSERT_EQ(link->GrabOpen(c.size, c.latest, c.frames), ZQ_OK);
  std::shared_ptr<CZQFrameBuffer> ring = link->GrabFrameBuffer();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->EntryCount(), c.expectedEntries);
  EXPECT_EQ(ring->NewestFirst(), c.latest);
  EXPECT_STREQ(ring->Name(), "ZqUSB");
  // A size below kGrabRequestSize is raised to it, so the capacity is checked against the larger
  // of the two.
  EXPECT_GE(ring->Capacity(), std::max(c.size, kGrabRequestSize));
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// Worked case for the 16 MiB rows: 0x4000000 / (16 << 20) is 4, plus 4 gives 8. That is below the
// 30 frames asked for, and the row asking for 2 frames is raised to the floor of 4. For 256000 the
// same sum exceeds 64, so the 64 cap governs.
INSTANTIATE_TEST_SUITE_P(Table, GrabSizingTest,
                         ::testing::Values(SizingCase{true, 256000, 30, 4},        // latest: always 4
                                           SizingCase{false, 256000, 100, 64},     // 64 at most
                                           SizingCase{false, 256000, 10, 10},      //
                                           SizingCase{false, 16u << 20, 30, 8},    // 0x4000000 / size + 4
                                           SizingCase{false, 16u << 20, 2, 4},     // never fewer than 4
                                           SizingCase{false, 1000, 2, 4}));        // size raised to 256000

// A reopen whose size fits the existing ring reuses that object as it is. The count of 4 and the
// newest-first order asked for the second time are ignored.
TEST_F(GrabTest, LargeEnoughRingIsKeptWithItsCountAndOrder) {
  ASSERT_EQ(link->GrabOpen(1u << 20, false, 12), ZQ_OK);
  std::shared_ptr<CZQFrameBuffer> ring = link->GrabFrameBuffer();
  ASSERT_EQ(link->GrabClose(), ZQ_OK);
  ASSERT_EQ(link->GrabOpen(512000, true, 4), ZQ_OK);
  EXPECT_EQ(link->GrabFrameBuffer(), ring);
  EXPECT_EQ(ring->EntryCount(), 12);
  EXPECT_FALSE(ring->NewestFirst());
  ASSERT_EQ(link->GrabClose(), ZQ_OK);
  // A larger size builds a new ring.
  ASSERT_EQ(link->GrabOpen(2u << 20, true, 4), ZQ_OK);
  EXPECT_EQ(link->GrabFrameBuffer()->EntryCount(), 4);
  EXPECT_TRUE(link->GrabFrameBuffer()->NewestFirst());
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// Before any ring exists, grab and release report no link. Once a ring has been built, the same
// grab reports a stopped grab.
TEST_F(GrabTest, OpenCloseStatesAndBadArguments) {
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 10), ZQ_ERROR_NO_LINK);
  EXPECT_EQ(link->ReleaseFrame(nullptr), ZQ_ERROR_NO_LINK);
  EXPECT_EQ(link->GrabClose(), ZQ_ERROR_GRAB_CLOSED);
  EXPECT_EQ(link->GrabOpen(0, false, 4), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->GrabOpen(kFrameBytes - 1, false, 4), ZQ_ERROR_PARAMETER);  // below the frame
  // A zero expected frame size makes the open fail. Configure restores the fixture's size before
  // the grab is opened for real.
  link->SetExpectedFrameBytes(0);
  EXPECT_EQ(link->GrabOpen(kGrabRequestSize, false, 4), ZQ_ERROR_PARAMETER);
  Configure(*link);

  ASSERT_EQ(link->GrabOpen(kGrabRequestSize, false, 4), ZQ_OK);
  EXPECT_EQ(link->GrabStatus(), ZQ_OK);
  EXPECT_EQ(link->GrabStatistics().grabRunning, 1);
  EXPECT_EQ(link->GrabOpen(kGrabRequestSize, false, 4), ZQ_ERROR_GRAB_OPENED);
  ASSERT_EQ(link->GrabClose(), ZQ_OK);
  EXPECT_EQ(link->GrabStatistics().grabRunning, 0);
  EXPECT_FALSE(link->GrabThreadExists());
  EXPECT_EQ(link->GrabClose(), ZQ_ERROR_GRAB_CLOSED);
  // The ring stays; a grab on it is stopped.
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 10), ZQ_ERROR_GRAB_STOPPED);
}

// With 0x345678 expected bytes and 1 MiB transfers (0x100000 at 0x1C), the frame splits into 3
// whole transfers (0x20) and a remainder of 0x345678 - 3 * 0x100000 = 0x45678 (0x24).
TEST_F(GrabTest, OpenWritesTheStreamInterfaceRegisters) {
  link->SetExpectedFrameBytes(0x345678);
  ASSERT_EQ(link->GrabOpen(0x500000, false, 4), ZQ_OK);
  sim::MemoryMap& m = board->Memory();
  EXPECT_EQ(m.Word(0x03000018), 52u);
  EXPECT_EQ(m.Word(0x0300001C), 0x100000u);
  EXPECT_EQ(m.Word(0x03000020), 3u);
  EXPECT_EQ(m.Word(0x03000024), 0x45678u);
  EXPECT_EQ(m.Word(0x03000028), 0u);
  EXPECT_EQ(m.Word(0x0300002C), 32u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);

  // GrabStart and GrabStop still drive both start registers after the grab has been closed.
  EXPECT_EQ(link->GrabStart(), ZQ_OK);
  EXPECT_EQ(m.Word(0x03000004), 1u);
  EXPECT_EQ(m.Word(0x01000014), 1u);
  EXPECT_EQ(link->GrabStop(), ZQ_OK);
  EXPECT_EQ(m.Word(0x03000004), 0u);
  EXPECT_EQ(m.Word(0x01000014), 0u);
}

TEST_F(GrabTest, EmptyRingTimesOut) {
  // Nothing streams: the board's acquisition is off.
  ASSERT_EQ(link->GrabOpen(kGrabRequestSize, false, 4), ZQ_OK);
  // Microsecond clock: the 30 ms time-out must last at least 30000 us.
  const uint64_t start = platform::MonotonicMicros();
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 30), ZQ_ERROR_TIME_OUT);
  EXPECT_GE(platform::MonotonicMicros() - start, 30000u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, WakeUpWithoutAFrameStillTimesOut) {
  // Frames committed but taken behind GrabFrame's back leave the frame event set: the
  // first wait returns at once with nothing to take, the second runs out.
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  ASSERT_EQ(link->GrabStop(), ZQ_OK);
  // Every frame the board sent before the stop is committed, and taken behind
  // GrabFrame's back.
  std::shared_ptr<CZQFrameBuffer> ring = link->GrabFrameBuffer();
  // Takes and returns every committed frame straight from the ring, bypassing GrabFrame, until
  // TakeFrame yields no buffer.
  auto drain = [&] {
    for (uint8_t* b = nullptr;;) {
      ring->TakeFrame(&b, nullptr, nullptr, nullptr);
      if (!b) break;
      ring->ReturnFrame(b);
    }
  };
  // Draining while waiting keeps the ring from filling, which would stall the grab thread before
  // the last sent frame is committed.
  WaitUntil([&] { return stream->FramesWaiting() == 0 && link->GrabStatistics().framesCommitted == stream->FramesSent(); },
            drain);
  ASSERT_EQ(link->GrabStatistics().framesCommitted, stream->FramesSent());
  // Takes the frames committed during the final waiting step, so the ring is empty when GrabFrame
  // waits.
  drain();
  const uint64_t start = platform::MonotonicMicros();
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 60), ZQ_ERROR_TIME_OUT);
  const uint64_t elapsed = platform::MonotonicMicros() - start;
  EXPECT_GE(elapsed, 60000u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// Closing a running grab must take back every read it queued on the board's stream pipe.
TEST_F(GrabTest, NoReadIsLeftQueuedAfterClose) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  ASSERT_EQ(link->GrabClose(), ZQ_OK);
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
  // A new grab on the same link streams again.
  ASSERT_EQ(link->GrabOpen(kGrabRequestSize, false, 8), ZQ_OK);
  uint32_t after = 0;
  EXPECT_TRUE(GrabExact(&after));
  // The board's frame counter keeps rising across the close and reopen, so the new grab sees later
  // frames.
  EXPECT_GT(after, c);
  // Destroying the link while the grab runs stops it and takes the reads back.
  link.reset();
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
}

// Closing the whole link ends the grab thread and leaves no pipe reads queued, without an explicit
// GrabClose.
TEST_F(GrabTest, CloseOfTheLinkStopsTheGrab) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  EXPECT_EQ(link->Close(), ZQ_OK);
  EXPECT_FALSE(link->GrabThreadExists());
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
}

// While held, the board stops streaming. Each restart variant writes its first argument to its own
// board register: 2.9 arrives as 2, the skip variant writes 3. Frames then flow again.
TEST_F(GrabTest, HoldStopsTheBoardAndRestartResumes) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  ASSERT_EQ(link->GrabHold(), ZQ_OK);
  EXPECT_FALSE(stream->Streaming());
  ASSERT_EQ(link->GrabRestart(2.9, 0), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(0x01000588), 2u);
  EXPECT_TRUE(stream->Streaming());
  uint32_t after = 0;
  EXPECT_TRUE(GrabExact(&after));

  ASSERT_EQ(link->GrabHold(), ZQ_OK);
  ASSERT_EQ(link->GrabRestartWithSkip(3, 0), ZQ_OK);
  EXPECT_EQ(board->Memory().Word(0x0100058C), 3u);
  EXPECT_TRUE(GrabExact(&after));
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

}  // namespace

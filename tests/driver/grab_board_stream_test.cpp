// The simulated board's stream side seen straight from its stream pipe: the blocks of
// a frame, its registers, and the board's limit on frames waiting for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "sim/board.h"
#include "sim/frame_source.h"
#include "sim/stream.h"
#include "tests/common/wait_until.h"

namespace {

using platform::GetLe16;
using platform::GetLe32;
using platform::GetLe64;

class BoardStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = std::make_shared<sim::Board>(1);
    source = std::make_shared<sim::PatternSource>(60, 8, 60, sim::FrameFormat::kRaw8, 2000);
    stream = std::make_unique<sim::BoardStream>(board, source);
  }
  void TearDown() override {
    stream.reset();
    board.reset();
  }
  void Write(uint32_t address, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lock(board->Lock());
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    ASSERT_EQ(board->Memory().Write(address, b, 4), sim::kStatusSuccess);
  }
  uint32_t Read(uint32_t address) {
    std::lock_guard<std::recursive_mutex> lock(board->Lock());
    uint8_t b[4] = {};
    board->Memory().Read(address, b, 4);
    return GetLe32(b);
  }
  // One bulk read of up to 256000 bytes.
  std::vector<uint8_t> ReadBlock() {
    std::vector<uint8_t> buffer(256000);
    platform::Event done(true, false);
    sim::ReadStatus status = sim::ReadStatus::kCancelled;
    uint32_t got = 0;
    sim::InRead read;
    read.buffer = buffer.data();
    read.size = static_cast<uint32_t>(buffer.size());
    read.complete = [&](sim::ReadStatus s, uint32_t n) {
      status = s;
      got = n;
      done.Set();
    };
    board->StreamPipe().Submit(&read);
    if (!done.Wait(2000)) {
      board->StreamPipe().Cancel(&read);
      done.Wait();
    }
    EXPECT_EQ(status, sim::ReadStatus::kOk);
    buffer.resize(got);
    return buffer;
  }

  std::shared_ptr<sim::Board> board;
  std::shared_ptr<sim::PatternSource> source;
  std::unique_ptr<sim::BoardStream> stream;
};

TEST_F(BoardStreamTest, FrameIsLeaderPaddedPayloadInformationBlockAndTrailer) {
  EXPECT_EQ(Read(sim::BoardStream::kRegSiLeaderSize), 52u);
  EXPECT_EQ(Read(sim::BoardStream::kRegSiTrailerSize), 32u);
  EXPECT_FALSE(stream->Streaming());
  Write(sim::BoardStream::kRegSiControl, 1);
  EXPECT_FALSE(stream->Streaming());  // acquisition still off
  Write(sim::BoardStream::kRegAcquisition, 1);
  EXPECT_TRUE(stream->Streaming());

  uint64_t lastId = 0;
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<uint8_t> leader = ReadBlock();
    ASSERT_EQ(leader.size(), 52u);
    EXPECT_EQ(GetLe32(&leader[0]), 0x4C563355u);
    EXPECT_EQ(GetLe16(&leader[4]), 0u);
    EXPECT_EQ(GetLe16(&leader[6]), 52u);
    const uint64_t id = GetLe64(&leader[8]);
    if (frame > 0) {
      // One block id a frame; a loaded machine can make the board late for one, which
      // it then drops (and counts), so ids only grow.
      EXPECT_GT(id, lastId);
      EXPECT_LE(id - lastId, 1u + stream->FramesDropped());
    }
    lastId = id;
    EXPECT_EQ(GetLe16(&leader[18]), 1u);
    EXPECT_EQ(GetLe32(&leader[32]), 60u);
    EXPECT_EQ(GetLe32(&leader[36]), 8u);
    EXPECT_EQ(GetLe16(&leader[48]), 4u);

    const std::vector<uint8_t> payload = ReadBlock();
    ASSERT_EQ(payload.size(), 64u * 8 + 256);
    const uint8_t* info = payload.data() + 64 * 8;
    EXPECT_EQ(GetLe32(info), 0xFF00FF00u);
    const uint32_t counter = GetLe32(info + 32);
    EXPECT_EQ(GetLe16(info + 44), 64u);
    EXPECT_EQ(GetLe16(info + 46), 8u);
    EXPECT_EQ(GetLe32(info + 48), 64u * 8);
    const uint64_t start = static_cast<uint64_t>(GetLe32(info + 8)) << 32 | GetLe32(info + 12);
    const uint64_t end = static_cast<uint64_t>(GetLe32(info + 16)) << 32 | GetLe32(info + 20);
    EXPECT_GT(end, start);
    for (size_t y = 0; y < 8; ++y) {
      for (size_t x = 0; x < 60; ++x)
        ASSERT_EQ(payload[y * 64 + x], sim::PatternSource::PatternByte(counter, x, y));
      for (size_t x = 60; x < 64; ++x) ASSERT_EQ(payload[y * 64 + x], 0);
    }
    EXPECT_EQ(payload, stream->BuildPayload(counter, start, end));

    const std::vector<uint8_t> trailer = ReadBlock();
    ASSERT_EQ(trailer.size(), 32u);
    EXPECT_EQ(GetLe32(&trailer[0]), 0x54563355u);
    EXPECT_EQ(GetLe16(&trailer[6]), 32u);
    EXPECT_EQ(GetLe64(&trailer[8]), id);
  }
}

TEST_F(BoardStreamTest, PayloadIsCutIntoTransfersOfTheConfiguredSize) {
  Write(sim::BoardStream::kRegSiPayloadSize, 300);
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  std::vector<uint8_t> block;
  do {
    block = ReadBlock();
  } while (block.size() != 52 || GetLe32(block.data()) != 0x4C563355u);
  EXPECT_EQ(ReadBlock().size(), 300u);
  EXPECT_EQ(ReadBlock().size(), 300u);
  EXPECT_EQ(ReadBlock().size(), 768u - 600u);
  EXPECT_EQ(ReadBlock().size(), 32u);
}

TEST_F(BoardStreamTest, ClockRegistersReadAndSetTheBoardTime) {
  Write(sim::BoardStream::kRegTimeHigh, 5);
  Write(sim::BoardStream::kRegTimeLow, 7);
  const uint32_t low = Read(sim::BoardStream::kRegTimeLow);  // latches the high word
  EXPECT_EQ(Read(sim::BoardStream::kRegTimeHigh), 5u);
  EXPECT_GE(low, 7u);
  EXPECT_GE(stream->BoardTime(), (5ull << 32) + 7);
}

TEST_F(BoardStreamTest, HoldStopsFramesUntilARestart) {
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  Write(sim::BoardStream::kRegHold, 1);
  EXPECT_FALSE(stream->Streaming());
  Write(sim::BoardStream::kRegRestart, 0);
  EXPECT_TRUE(stream->Streaming());
  Write(sim::BoardStream::kRegHold, 1);
  Write(sim::BoardStream::kRegRestartSkip, 2);
  EXPECT_TRUE(stream->Streaming());
}

// With no read queued nothing goes into the pipe: the sensor keeps its clock, the
// board holds "frames of buffering" frames (the one it is sending included) and drops
// and counts the rest; the held frames follow once the host reads.
// About real time: the sensor keeps its own clock here, not the host's pace.
TEST_F(BoardStreamTest, FramesNobodyReadsWaitOnTheBoardAndTheRestAreDroppedAndCounted) {
  stream->SetPaced(false);
  Write(sim::BoardStream::kRegBufferFrames, 3);
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  const uint64_t deadline = platform::MonotonicMicros() + 10000000;
  while (stream->FramesDropped() < 9 && platform::MonotonicMicros() < deadline) platform::SleepMs(5);
  EXPECT_EQ(stream->FramesSent(), 0u);
  EXPECT_GE(stream->FramesDropped(), 9u);
  EXPECT_EQ(board->StreamPipe().WaitingBytes(), 0u);
  // (A loaded machine can make the board itself late: such a frame is dropped too.)
  uint64_t last = 0;
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint8_t> leader = ReadBlock();
    ASSERT_EQ(leader.size(), 52u);
    const uint64_t id = GetLe64(leader.data() + 8);
    if (k == 0) {
      EXPECT_EQ(id, 0u);
    } else {
      EXPECT_GT(id, last);
    }
    last = id;
    EXPECT_EQ(ReadBlock().size(), 768u);
    EXPECT_EQ(ReadBlock().size(), 32u);
  }
  // Every frame the sensor delivered used up its block id, sent or not.
  const std::vector<uint8_t> next = ReadBlock();
  ASSERT_EQ(next.size(), 52u);
  EXPECT_GE(GetLe64(next.data() + 8), 12u);
  EXPECT_GE(stream->FramesSent(), 3u);
}

// A host slower than the sensor: the sensor keeps its clock (each frame's time stamp
// is its block id's place on that clock), frames that find the board's buffering full
// are dropped, and every block id the host never sees is counted as dropped.
// About real time: the sensor keeps its own clock here, not the host's pace.
TEST_F(BoardStreamTest, ASlowHostSeesTheSensorsClockAndEveryMissingFrameIsCounted) {
  stream->SetPaced(false);
  Write(sim::BoardStream::kRegBufferFrames, 2);
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  std::vector<std::pair<uint64_t, uint64_t>> seen;  // block id, time stamp
  for (int k = 0; k < 6; ++k) {
    const std::vector<uint8_t> leader = ReadBlock();
    ASSERT_EQ(leader.size(), 52u);
    seen.push_back({GetLe64(leader.data() + 8), GetLe64(leader.data() + 20)});
    EXPECT_EQ(ReadBlock().size(), 768u);
    EXPECT_EQ(ReadBlock().size(), 32u);
    platform::SleepMs(12);  // six periods of the sensor
  }
  for (size_t k = 1; k < seen.size(); ++k) {
    ASSERT_GT(seen[k].first, seen[k - 1].first);
    const int64_t ticks = static_cast<int64_t>(seen[k].first - seen[k - 1].first);
    const int64_t micros = static_cast<int64_t>(seen[k].second - seen[k - 1].second);
    EXPECT_NEAR(micros, ticks * 2000, 3) << "frame " << k;
  }
  EXPECT_GT(seen.back().first - seen.front().first, 5u);  // frames were dropped
  Write(sim::BoardStream::kRegAcquisition, 0);
  platform::SleepMs(50);  // the board gives up its transfer and discards what waits
  EXPECT_EQ(stream->FramesSent() + stream->FramesDropped(), stream->NextFrameCounter() - 1u);
  EXPECT_GE(stream->FramesSent(), 6u);
}

// Paced (as the tests' boards run): a host slower than the sensor misses no frame. Each
// frame is made when the host has a read queued, with the time it was made, at least a
// frame period after the last; no block id is skipped and nothing is dropped.
TEST_F(BoardStreamTest, PacedBoardMakesEachFrameWhenTheHostReadsAndDropsNone) {
  stream->SetPaced(true);
  Write(sim::BoardStream::kRegBufferFrames, 2);
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  std::vector<std::pair<uint64_t, uint64_t>> seen;  // block id, time stamp
  for (int k = 0; k < 6; ++k) {
    const std::vector<uint8_t> leader = ReadBlock();
    ASSERT_EQ(leader.size(), 52u);
    seen.push_back({GetLe64(leader.data() + 8), GetLe64(leader.data() + 20)});
    EXPECT_EQ(ReadBlock().size(), 768u);
    EXPECT_EQ(ReadBlock().size(), 32u);
    // A slow host: it comes back six sensor periods after the frame was made.
    const uint64_t madeAt = seen.back().second;
    ASSERT_TRUE(WaitUntil([&] { return stream->BoardTime() >= madeAt + 6 * 2000; }));
  }
  for (size_t k = 1; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].first, seen[k - 1].first + 1) << "frame " << k;
    EXPECT_GE(seen[k].second, seen[k - 1].second + 2000) << "frame " << k;
  }
  EXPECT_EQ(seen.front().first, 0u);
  EXPECT_EQ(stream->FramesDropped(), 0u);
  Write(sim::BoardStream::kRegAcquisition, 0);
}

TEST_F(BoardStreamTest, SourceWithoutAFrameSendsNothing) {
  struct Idle : sim::PatternSource {
    Idle() : PatternSource(16, 2, 16, sim::FrameFormat::kRaw8, 1000) {}
    bool HasFrame() const override { return false; }
  };
  stream->SetSource(std::make_shared<Idle>());
  Write(sim::BoardStream::kRegSiControl, 1);
  Write(sim::BoardStream::kRegAcquisition, 1);
  platform::SleepMs(20);
  EXPECT_EQ(stream->FramesSent() + stream->FramesDropped(), 0u);
  EXPECT_EQ(board->StreamPipe().WaitingBytes(), 0u);
}

}  // namespace

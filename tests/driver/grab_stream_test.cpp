// The stream end to end: the simulated board sends frames, the link's grab thread
// commits them to the "ZqUSB" ring; every committed frame is checked byte for byte.
// Faults on the board side must never let a damaged frame through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "grab_fixture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "usb/sim_boards.h"

namespace {

using platform::GetLe32;

// Board transfer sizes: whole payload, blocks ending inside line padding, and blocks
// shorter than a line.
class GrabChunkTest : public GrabTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GrabChunkTest, EveryCommittedFrameIsByteExact) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  // After the open, which programs 1 MiB transfers.
  ASSERT_EQ(link->U3VWriteReg(sim::BoardStream::kRegSiPayloadSize, GetParam()), ZQ_OK);
  uint32_t last = 0;
  for (int k = 0; k < 24; ++k) {
    uint32_t c = 0;
    ASSERT_TRUE(GrabExact(&c)) << "frame " << k;
    if (k > 0) {
      EXPECT_GT(c, last);
    }
    last = c;
  }
  const LinkStatistics st = link->GrabStatistics();
  EXPECT_EQ(st.frameErrors, 0u);
  EXPECT_GE(st.framesCommitted, 24u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

INSTANTIATE_TEST_SUITE_P(Transfers, GrabChunkTest, ::testing::Values(0x100000u, 100u, 62u, 16u));

TEST_F(GrabTest, FramesArriveAtTheBoardsRate) {
  source->SetFramePeriodMicros(5000);
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint8_t* buffer = nullptr;
  int size = 0;
  uint64_t firstStart = 0, lastStart = 0;
  uint32_t first = 0, last = 0;
  for (int k = 0; k < 40; ++k) {
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
    const uint8_t* info = buffer + kWidth * kHeight;
    const uint64_t start = static_cast<uint64_t>(GetLe32(info + 8)) << 32 | GetLe32(info + 12);
    const uint32_t c = GetLe32(info + 32);
    if (k == 0) {
      firstStart = start;
      first = c;
    }
    lastStart = start;
    last = c;
    link->ReleaseFrame(buffer);
  }
  ASSERT_GT(last, first);
  // The board clock between frame starts: the frame period, give or take scheduling.
  const double period = static_cast<double>(lastStart - firstStart) / (last - first);
  EXPECT_GT(period, 2500.0);
  EXPECT_LT(period, 15000.0);
  EXPECT_GT(link->GrabStatistics().frameRate, 0.0f);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, NewestFirstRingHandsOutTheLatestFrame) {
  ASSERT_EQ(StartGrab(kGrabRequestSize, true, 4), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  // Two more frames committed after c and the oldest frame nobody took overwritten,
  // however long the grab thread takes to get there.
  const uint32_t committed = link->GrabStatistics().framesCommitted;
  const std::shared_ptr<CZQFrameBuffer> ring = link->GrabFrameBuffer();
  const uint64_t recycled = ring->FramesRecycled();
  ASSERT_TRUE(WaitUntil(
      [&] { return link->GrabStatistics().framesCommitted >= committed + 2 && ring->FramesRecycled() > recycled; }));
  uint32_t later = 0;
  ASSERT_TRUE(GrabExact(&later));
  EXPECT_GT(later, c + 1);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, CorruptedLeaderFrameIsNeverCommitted) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));  // past the first frame, whose leader is not checked
  stream->InjectFault({sim::StreamFaultKind::kCorruptLeader, 2});
  const std::vector<uint32_t> seen = GrabPastFault();
  const std::vector<uint32_t> faulted = stream->FaultedFrames();
  ASSERT_EQ(faulted.size(), 2u);
  for (uint32_t f : faulted) EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 0) << "frame " << f;
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, TrailerWithAnotherIdDropsTheFrameAsAnError) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  stream->InjectFault({sim::StreamFaultKind::kBadTrailerId, 1});
  const std::vector<uint32_t> seen = GrabPastFault();
  const std::vector<uint32_t> faulted = stream->FaultedFrames();
  ASSERT_EQ(faulted.size(), 1u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), faulted[0]), 0);
  EXPECT_GE(link->GrabStatistics().frameErrors, 1u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, CrcCountersReachTheCommittedFrame) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  stream->InjectFault({sim::StreamFaultKind::kCrcErrors, 1, 0, 7, 9});
  bool found = false;
  for (int k = 0; k < 200 && !found; ++k) {
    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
    const uint32_t counter = GetLe32(buffer + kWidth * kHeight + 32);
    const auto faulted = stream->FaultedFrames();
    if (!faulted.empty() && counter == faulted[0]) {
      uint32_t c = 0;
      EXPECT_TRUE(FrameIsExact(buffer, size, kWidth, kHeight, &c, 7, 9));
      found = true;
    } else {
      uint32_t c = 0;
      EXPECT_TRUE(FrameIsExact(buffer, size, kWidth, kHeight, &c));
    }
    link->ReleaseFrame(buffer);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, OversizedFrameIsCutAtTheRingAndCountedAsAnError) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  stream->InjectFault({sim::StreamFaultKind::kOversizedBlock, 1, 300000});
  // The damaged frame is committed with what fit (the device object refuses it by its
  // size); every other frame stays exact.
  bool pastFault = false;
  int damaged = 0;
  for (int k = 0; k < 400 && !pastFault; ++k) {
    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
    ASSERT_LE(static_cast<unsigned>(size), link->GrabFrameBuffer()->Capacity());
    if (size != static_cast<int>(kCommittedBytes)) {
      ++damaged;
    } else {
      uint32_t counter = 0;
      EXPECT_TRUE(FrameIsExact(buffer, size, kWidth, kHeight, &counter));
      const auto faulted = stream->FaultedFrames();
      pastFault = !faulted.empty() && counter > faulted[0];
    }
    link->ReleaseFrame(buffer);
  }
  EXPECT_TRUE(pastFault);
  EXPECT_EQ(damaged, 1);
  EXPECT_GE(link->GrabStatistics().frameErrors, 1u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

struct PipeFailureCase {
  sim::StreamFaultKind kind;
  uint32_t count;  // consecutive failures
};

class GrabPipeFailureTest : public GrabTest, public ::testing::WithParamInterface<PipeFailureCase> {};

TEST_P(GrabPipeFailureTest, ReadsAreRestartedAndFramesResume) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  stream->InjectFault({GetParam().kind, GetParam().count});
  const std::vector<uint32_t> seen = GrabPastFault();
  ASSERT_EQ(stream->FaultedFrames().size(), GetParam().count);
  EXPECT_GT(seen.back(), stream->FaultedFrames().back());
  EXPECT_TRUE(link->GrabThreadExists());
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, GrabPipeFailureTest,
                         ::testing::Values(PipeFailureCase{sim::StreamFaultKind::kGeneralFailure, 1},
                                           PipeFailureCase{sim::StreamFaultKind::kGeneralFailure, 3},
                                           PipeFailureCase{sim::StreamFaultKind::kHaltedPipe, 1},
                                           // A halted pipe is cleared and retried for ever.
                                           PipeFailureCase{sim::StreamFaultKind::kHaltedPipe, 4}));

TEST_F(GrabTest, FourthGeneralFailureInARowEndsTheThread) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  stream->InjectFault({sim::StreamFaultKind::kGeneralFailure, 4});
  const int ret = GrabUntilFailure();
  EXPECT_EQ(ret, ZQ_ERROR_GRAB_STOPPED);
  EXPECT_TRUE(link->IsConnected());
  EXPECT_EQ(link->GrabStatus(), ZQ_ERROR_GRAB_READ_FAILED);
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, DisconnectEndsTheThreadAndGrabFrameReportsIt) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  stream->InjectFault({sim::StreamFaultKind::kDisconnectMidFrame, 1});
  const int ret = GrabUntilFailure();
  EXPECT_EQ(ret, ZQ_ERROR_DISCONNECTED);
  EXPECT_FALSE(link->IsConnected());
  // A waiting consumer may learn of the disconnect before the thread has wound down.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (link->GrabStatistics().grabRunning != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(link->GrabStatistics().grabRunning, 0);
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 10), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(board->StreamPipe().QueuedReads(), 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
  EXPECT_FALSE(link->GrabThreadExists());
}

TEST_F(GrabTest, TestWindowsArePlacedIntoTheirLines) {
  const U3VTestWindow windows[2] = {{0, 1, 16, 2}, {32, 4, 16, 3}};
  ASSERT_EQ(link->SetTestWindowBlocks(2, windows), 1);
  link->SetTestWindowMode(true);
  const uint32_t windowBytes = 16 * 2 + 16 * 3;
  link->SetExpectedFrameBytes(windowBytes + kInfo);
  const uint32_t addresses[] = {0x01000018, 0x01000490, 0x01000500, 0x01000504, 0x01000508, 0x0100050C,
                                0x01000510, 0x01000514, 0x01000518, 0x0100051C};
  const uint32_t values[] = {2, 1, 16, 2, 0, 1, 16, 3, 32, 4};
  for (size_t k = 0; k < std::size(addresses); ++k) ASSERT_EQ(link->U3VWriteReg(addresses[k], values[k]), ZQ_OK);
  ASSERT_EQ(StartGrab(), ZQ_OK);
  for (int f = 0; f < 5; ++f) {
    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
    ASSERT_EQ(size, static_cast<int>(kWidth * kHeight + kInfo));
    const uint8_t* info = buffer + kWidth * kHeight;
    ASSERT_EQ(GetLe32(info), 0xFF00FF00u);
    EXPECT_EQ(GetLe32(info + 48), windowBytes);
    const uint32_t counter = GetLe32(info + 32);
    for (const U3VTestWindow& w : windows)
      for (uint32_t y = w.y; y < w.y + w.height; ++y)
        for (uint32_t x = w.x; x < w.x + w.width; ++x)
          ASSERT_EQ(buffer[y * kWidth + x], sim::PatternSource::PatternByte(counter, x, y)) << x << "," << y;
    link->ReleaseFrame(buffer);
  }
  EXPECT_EQ(link->GrabStatistics().frameErrors, 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, VirtualChannelsFillTheirRegions) {
  // Two channels: 40-byte lines x 4 and 20-byte lines x 6, each padded to 16 on the
  // wire; with 100-byte transfers blocks cross the channel boundary.
  U3VVirtualChannel vc[2];
  vc[0].type = 1;
  vc[0].width = 40;
  vc[0].height = 4;
  vc[1].type = 1;
  vc[1].width = 20;
  vc[1].height = 6;
  ASSERT_EQ(link->SetVirtualChannels(2, vc), ZQ_OK);
  link->SetExpectedFrameBytes(48 * 4 + 32 * 6 + kInfo);
  stream->SetVirtualChannels({{40, 4}, {20, 6}});
  ASSERT_EQ(StartGrab(), ZQ_OK);
  for (uint32_t chunk : {0x100000u, 100u}) {
    ASSERT_EQ(link->U3VWriteReg(sim::BoardStream::kRegSiPayloadSize, chunk), ZQ_OK);
    platform::SleepMs(10);
    for (int f = 0; f < 6; ++f) {
      uint8_t* buffer = nullptr;
      int size = 0;
      ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
      const uint32_t image = 40 * 4 + 20 * 6;
      ASSERT_EQ(size, static_cast<int>(image + kInfo));
      const uint8_t* info = buffer + image;
      ASSERT_EQ(GetLe32(info), 0xFF00FF00u);
      const uint64_t counter = GetLe32(info + 32);
      for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 40; ++x)
          ASSERT_EQ(buffer[y * 40 + x], sim::PatternSource::PatternByte(counter * 8, x, y));
      for (size_t y = 0; y < 6; ++y)
        for (size_t x = 0; x < 20; ++x)
          ASSERT_EQ(buffer[160 + y * 20 + x], sim::PatternSource::PatternByte(counter * 8 + 1, x, y));
      link->ReleaseFrame(buffer);
    }
  }
  EXPECT_EQ(link->GrabStatistics().frameErrors, 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// The sensor's full frame is a whole number of packets (16,423,936 bytes: 15 transfers
// of 1 MiB and a final transfer of 695,296): a board that ends its transfers without a
// zero-length packet delivers it only to reads sized to its transfers.
class GrabFullSizeTest : public GrabTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GrabFullSizeTest, Raw10FrameIsByteExact) {
  constexpr int kW = 4208, kH = 3120;
  constexpr size_t kLine = kW * 5 / 4;  // 5260, padded to 5264 on the wire
  stream->SetZeroLengthPackets(GetParam());
  source->SetGeometry(kW, kH, kLine, sim::FrameFormat::kRaw10);
  source->SetFramePeriodMicros(100000);
  link->SetStreamGeometry(kW, kH, 0, 16);
  const uint32_t frameBytes = static_cast<uint32_t>(sim::PaddedLineBytes(kLine) * kH + kInfo);
  ASSERT_EQ(frameBytes % 1024, 0u);
  link->SetExpectedFrameBytes(frameBytes);
  ASSERT_EQ(StartGrab(frameBytes + 0x100000, false, 4), ZQ_OK);
  uint32_t last = 0;
  for (int k = 0; k < 3; ++k) {
    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 30000), ZQ_OK) << "frame " << k;
    uint32_t counter = 0;
    EXPECT_TRUE(FrameIsExact(buffer, size, kLine, kH, &counter));
    if (k > 0) {
      EXPECT_GT(counter, last);
    }
    last = counter;
    link->ReleaseFrame(buffer);
  }
  // A busy machine may make the board drop a frame the host was not ready for (the
  // counters above then skip); what arrives must still be whole.
  const LinkStatistics st = link->GrabStatistics();
  EXPECT_EQ(st.frameErrors, 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

INSTANTIATE_TEST_SUITE_P(ZeroLengthPackets, GrabFullSizeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "With" : "Without"; });

// Submissions that find no transfer memory are retried after a pause, however many
// fail in a row; the thread keeps running and frames resume.
TEST_F(GrabTest, SubmitsWithoutTransferMemoryAreRetried) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  usb::FailSimSubmitsForTests(12);
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(GrabExact(&c, 5000)) << "frame " << k;
  EXPECT_TRUE(link->GrabThreadExists());
  EXPECT_EQ(link->GrabStatistics().grabRunning, 1);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// The frame grows while streaming to 4096 bytes, whole packets: the reads queued for
// the old size lose step with the board, find it again at the next leader, and every
// frame after that arrives whole.
TEST_F(GrabTest, FrameSizeChangedWhileStreamingIsFollowed) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(GrabExact(&c));
  constexpr int kLines = 60;  // 64 x 60 + 256 = 4096 bytes
  source->SetGeometry(64, kLines, 64, sim::FrameFormat::kRaw8);
  link->SetStreamGeometry(64, kLines, 1, 16);
  link->SetExpectedFrameBytes(64 * kLines + kInfo);
  ASSERT_EQ(link->U3VStreamConfig(), ZQ_OK);
  int whole = 0;
  for (int k = 0; k < 200 && whole < 8; ++k) {
    uint8_t* buffer = nullptr;
    int size = 0;
    ASSERT_EQ(link->GrabFrame(&buffer, &size, nullptr, nullptr, 2000), ZQ_OK);
    if (size == 64 * kLines + static_cast<int>(kInfo)) {
      EXPECT_TRUE(FrameIsExact(buffer, size, 64, kLines, &c));
      ++whole;
    } else {
      EXPECT_EQ(whole, 0) << "an old-size frame after the new size";
    }
    link->ReleaseFrame(buffer);
  }
  EXPECT_EQ(whole, 8);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

}  // namespace

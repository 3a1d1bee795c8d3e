// The "ZqUSB" ring as consumers see it through the link: frames held across a ring
// rebuild, releases of buffers that are not out, the ring and the layout shared with
// the grab thread, the link-enabled flag, and lost frames counted end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "grab_fixture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {

TEST_F(GrabTest, HeldFrameOutlivesARingRebuild) {
  ASSERT_EQ(StartGrab(kGrabRequestSize, false, 4), ZQ_OK);
  uint8_t* held = nullptr;
  int size = 0;
  ASSERT_EQ(link->GrabFrame(&held, &size, nullptr, nullptr, 2000), ZQ_OK);
  const std::vector<uint8_t> copy(held, held + size);
  ASSERT_EQ(link->GrabClose(), ZQ_OK);

  // A larger size builds a new ring; the old one stays for the frame still out.
  ASSERT_EQ(link->GrabOpen(4 * kGrabRequestSize, false, 4), ZQ_OK);
  EXPECT_EQ(link->RetiredRingCount(), 1u);
  uint32_t c = 0;
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(GrabExact(&c));
  EXPECT_EQ(std::memcmp(held, copy.data(), copy.size()), 0);
  EXPECT_EQ(link->ReleaseFrame(held), ZQ_OK);
  EXPECT_EQ(link->RetiredRingCount(), 0u);
  EXPECT_EQ(link->ReleaseFrame(held), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);

  // A rebuild with nothing out keeps no old ring.
  ASSERT_EQ(link->GrabOpen(8 * kGrabRequestSize, false, 4), ZQ_OK);
  EXPECT_EQ(link->RetiredRingCount(), 0u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, ReleaseTakesBackOnlyFramesThatAreOut) {
  // The board sends each frame as soon as the host has reads for it and drops none: a
  // paced board drops frames whenever this thread is slow to take them (a loaded
  // machine), and a gap in the counters must mean a frame the link lost. Free running,
  // every frame shows the first picture: only its size and information block are checked.
  stream->SetFreeRunning(true);
  auto grabCounter = [&](uint32_t* counter) -> ::testing::AssertionResult {
    uint8_t* b = nullptr;
    int size = 0;
    const int ret = link->GrabFrame(&b, &size, nullptr, nullptr, 60000);
    if (ret != ZQ_OK) return ::testing::AssertionFailure() << "GrabFrame " << ret;
    const uint8_t* info = b + kCommittedBytes - kInfo;
    const bool whole = size == static_cast<int>(kCommittedBytes) && platform::GetLe32(info) == 0xFF00FF00u;
    if (whole) *counter = platform::GetLe32(info + 32);
    link->ReleaseFrame(b);
    if (!whole) return ::testing::AssertionFailure() << "a frame of " << size << " bytes";
    return ::testing::AssertionSuccess();
  };
  ASSERT_EQ(StartGrab(kGrabRequestSize, false, 4), ZQ_OK);
  uint8_t* frame = nullptr;
  ASSERT_EQ(link->GrabFrame(&frame, nullptr, nullptr, nullptr, 60000), ZQ_OK);
  EXPECT_EQ(link->ReleaseFrame(frame), ZQ_OK);
  EXPECT_EQ(link->ReleaseFrame(frame), ZQ_ERROR_PARAMETER);  // a stray second release
  uint8_t unknown[16];
  EXPECT_EQ(link->ReleaseFrame(unknown), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->ReleaseFrame(nullptr), ZQ_ERROR_PARAMETER);

  // The buffer the grab thread is filling: a release must not hand it out again. The
  // thread holds one unless frames nobody took fill the ring (it then waits for a free
  // entry): those are taken back until it holds one.
  ASSERT_EQ(link->GrabStop(), ZQ_OK);
  // The board makes no frame while stopped: frames from here on carry this counter and
  // later ones. Frames sent before the stop may still be on their way through the grab
  // thread after the drains below.
  const uint32_t resume = stream->NextFrameCounter();
  std::shared_ptr<CZQFrameBuffer> ring = link->GrabFrameBuffer();
  auto drain = [&] {  // frames sent before the stop
    for (uint8_t* b = nullptr;;) {
      ring->TakeFrame(&b, nullptr, nullptr, nullptr);
      if (!b) break;
      ring->ReturnFrame(b);
    }
  };
  auto producerEntry = [&]() -> uint8_t* {
    for (int k = 0; k < ring->EntryCount(); ++k) {
      const FrameBufferEntry e = ring->EntrySnapshot(k);
      if (e.state == FRAME_ENTRY_PRODUCER) return e.buffer;
    }
    return nullptr;
  };
  uint8_t* producer = nullptr;
  WaitUntil([&] { return (producer = producerEntry()) != nullptr; }, drain);
  ASSERT_NE(producer, nullptr);
  EXPECT_EQ(link->ReleaseFrame(producer), ZQ_ERROR_PARAMETER);
  drain();
  ASSERT_EQ(link->GrabStart(), ZQ_OK);
  // No frame the thread commits vanishes: the counters run on without a gap.
  uint32_t last = 0;
  for (int k = 0; k < 64 && (k == 0 || last < resume); ++k) ASSERT_TRUE(grabCounter(&last));
  ASSERT_GE(last, resume);
  for (int k = 0; k < 6; ++k) {
    uint32_t c = 0;
    ASSERT_TRUE(grabCounter(&c));
    EXPECT_EQ(c, last + 1);
    last = c;
  }
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

TEST_F(GrabTest, StatisticsReadWhileAnotherThreadReopensTheGrab) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      LinkStatistics st{};
      link->GetFrameStatistics(&st);
      (void)link->GrabStatistics();
    }
  });
  for (unsigned k = 1; k <= 12; ++k) {
    ASSERT_EQ(link->GrabOpen(k * kGrabRequestSize, false, 4), ZQ_OK);  // a larger ring each time
    ASSERT_EQ(link->GrabClose(), ZQ_OK);
  }
  stop = true;
  reader.join();
}

TEST_F(GrabTest, LayoutSetWhileStreamingLeavesEveryFrameExact) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    const U3VTestWindow w = {0, 0, 16, 2};
    while (!stop.load()) {
      link->SetStreamGeometry(kWidth, kHeight, 1, 16);
      link->SetTestWindowBlocks(1, &w);
      link->SetTestWindowMode(false);
      link->SetVirtualChannels(1, nullptr);
      std::this_thread::yield();
    }
  });
  uint32_t c = 0;
  for (int k = 0; k < 30; ++k) {
    EXPECT_TRUE(GrabExact(&c));
    if (HasFailure()) break;
  }
  stop = true;
  setter.join();
  EXPECT_EQ(link->StreamLayout().m_uTestWindowCount, 1u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
  EXPECT_EQ(link->SetVirtualChannels(0, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->SetVirtualChannels(2, nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->SetVirtualChannels(33, nullptr), ZQ_ERROR_PARAMETER);
}

TEST_F(GrabTest, GrabRefusesWhileTheLinkIsNotEnabled) {
  link->SetLinkEnabled(false);
  EXPECT_EQ(link->GrabStart(), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(link->GrabStop(), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(link->GrabOpen(kGrabRequestSize, false, 4), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(link->GrabStatistics().grabRunning, 0);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);  // joins the thread that refused
  link->SetLinkEnabled(true);
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  EXPECT_TRUE(GrabExact(&c));
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// The grab thread records the disconnection while another thread builds the status text.
TEST_F(GrabTest, StatusTextReadWhileTheGrabThreadSeesADisconnect) {
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  ASSERT_TRUE(GrabExact(&c));
  std::atomic<bool> stop{false};
  std::string text;
  std::thread reader([&] {
    while (!stop.load()) text = link->GetUsbStatusInfo();
  });
  stream->InjectFault({sim::StreamFaultKind::kDisconnectMidFrame, 1});
  EXPECT_EQ(GrabUntilFailure(), ZQ_ERROR_DISCONNECTED);
  stop = true;
  reader.join();
  text = link->GetUsbStatusInfo();
  EXPECT_NE(text.find("-Link Status:Disconnected"), std::string::npos) << text;
  EXPECT_NE(text.find("-Disconnected Time:"), std::string::npos) << text;
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// Frames the board drops spend their block ids; the host counts k lost frames as k + 1,
// also after a restart that clears the counters while the board's ids go on.
TEST_F(GrabTest, LostFramesAreCountedEndToEnd) {
  // The sensor's clock runs on while the machine is loaded: at 20 ms a frame the board's
  // 255 frames of buffering cover seconds of a stalled simulation or a slow host.
  source->SetFramePeriodMicros(20000);
  // The board buffers up to 255 frames, so only the injected drops lose frames.
  ASSERT_EQ(link->U3VWriteReg(sim::BoardStream::kRegBufferFrames, 255), ZQ_OK);
  ASSERT_EQ(StartGrab(), ZQ_OK);
  uint32_t c = 0;
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(GrabExact(&c));
  EXPECT_EQ(link->GrabStatistics().framesLost, 0u);

  sim::StreamFault drop;
  drop.kind = sim::StreamFaultKind::kDropFrame;
  drop.count = 2;
  stream->InjectFault(drop);
  std::vector<uint32_t> seen = GrabPastFault();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(link->GrabStatistics().framesLost, 2u + 1u);

  ASSERT_EQ(link->GrabRestart(0, 0), ZQ_OK);
  // The ring may still hold frames from before the restart: the count starts at the
  // first leader after it, so a drop is injected once a frame begun after the restart
  // is in (frames a board drops before that leader pass as a restart's skip).
  for (int k = 0; k < 400 && link->GrabStatistics().framesCommitted == 0; ++k) ASSERT_TRUE(GrabExact(&c));
  ASSERT_GT(link->GrabStatistics().framesCommitted, 0u);
  EXPECT_EQ(link->GrabStatistics().framesLost, 0u);
  stream->ClearFaults();
  drop.count = 1;
  const size_t before = stream->FaultedFrames().size();
  stream->InjectFault(drop);
  for (int k = 0; k < 400 && stream->FaultedFrames().size() == before; ++k) ASSERT_TRUE(GrabExact(&c));
  ASSERT_GT(stream->FaultedFrames().size(), before);
  // Frames the board still had waiting come first; the count moves once a frame past
  // the dropped one arrives.
  const uint32_t dropped = stream->FaultedFrames().back();
  for (int k = 0; k < 400 && c <= dropped; ++k) ASSERT_TRUE(GrabExact(&c));
  EXPECT_EQ(link->GrabStatistics().framesLost, 1u + 1u);
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

// Restarts that clear the counters while a large frame is on its way in (free running,
// the wire is busy all the time): the frame begun before the clearing belongs to the
// old count, and a drop after the restart counts as from a fresh start.
TEST_F(GrabTest, RestartsDuringAFrameStartTheLostCountAfresh) {
  constexpr int kW = 1024, kH = 1024;  // lines of whole 16-byte units: nothing padded
  constexpr uint32_t kBytes = kW * kH + kInfo;
  stream->SetFreeRunning(true);
  source->SetGeometry(kW, kH, kW, sim::FrameFormat::kRaw8);
  link->SetStreamGeometry(kW, kH, 1, 16);
  link->SetExpectedFrameBytes(kBytes);
  ASSERT_EQ(StartGrab(kBytes, false, 4), ZQ_OK);
  auto grabCounter = [&](uint32_t* counter) -> ::testing::AssertionResult {
    uint8_t* b = nullptr;
    int size = 0;
    const int ret = link->GrabFrame(&b, &size, nullptr, nullptr, 60000);
    if (ret != ZQ_OK) return ::testing::AssertionFailure() << "GrabFrame " << ret;
    const bool whole = size == static_cast<int>(kBytes) && platform::GetLe32(b + kW * kH) == 0xFF00FF00u;
    if (whole) *counter = platform::GetLe32(b + kW * kH + 32);
    link->ReleaseFrame(b);
    if (!whole) return ::testing::AssertionFailure() << "a frame of " << size << " bytes";
    return ::testing::AssertionSuccess();
  };
  uint32_t c = 0;
  ASSERT_TRUE(grabCounter(&c));
  sim::StreamFault drop;
  drop.kind = sim::StreamFaultKind::kDropFrame;
  drop.count = 1;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(link->GrabRestart(0, 0), ZQ_OK);
    for (int k = 0; k < 400 && link->GrabStatistics().framesCommitted == 0; ++k) ASSERT_TRUE(grabCounter(&c));
    ASSERT_GT(link->GrabStatistics().framesCommitted, 0u);
    EXPECT_EQ(link->GrabStatistics().framesLost, 0u);
    const size_t before = stream->FaultedFrames().size();
    stream->InjectFault(drop);
    for (int k = 0; k < 400 && stream->FaultedFrames().size() == before; ++k) ASSERT_TRUE(grabCounter(&c));
    ASSERT_GT(stream->FaultedFrames().size(), before);
    const uint32_t dropped = stream->FaultedFrames().back();
    for (int k = 0; k < 400 && c <= dropped; ++k) ASSERT_TRUE(grabCounter(&c));
    EXPECT_EQ(link->GrabStatistics().framesLost, 1u + 1u);
  }
  EXPECT_EQ(link->GrabClose(), ZQ_OK);
}

}  // namespace

// Frames the host drops are counted: after the host stalls (it takes no frame while the
// board sends on), every frame the board sent was either delivered or counted in the
// stream statistics' dropped word, whichever way the device hands frames over (every
// frame in turn, or the newest first). About real time: the board keeps the sensor's
// clock through the stall, not the host's pace.
#include <vector>

#include "platform/clock.h"
#include "tests/driver/video_fixture.h"

namespace {

TEST_F(VideoTest, EveryFrameTheBoardSentIsDeliveredOrCountedDropped) {
  constexpr int W = 64, H = 16;
  for (uint32_t skip : {0u, 1u}) {
    SCOPED_TRACE(skip ? "newest first" : "every frame in turn");
    StartSensor(W, H);
    if (HasFatalFailure()) return;
    parts->stream->SetPaced(false);
    SetGeometry(W, H, kRaw10);
    BufferConfig c{};
    ASSERT_EQ(dev->GetFrameBufferConfig(&c), ZQ_OK);
    c.Skip = skip;
    ASSERT_EQ(dev->SetFrameBufferConfig(&c), ZQ_OK);
    const uint64_t sentBefore = parts->stream->FramesSent();
    ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
    uint64_t delivered = 0;
    auto grab = [&](int frames) {
      for (int k = 0; k < frames; ++k) {
        FrameRecord r{};
        ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
        ++delivered;
        dev->ReleaseFrame(&r);
      }
    };
    grab(20);
    // The stall: the host takes nothing while the sensor delivers 40 more frames (the
    // board sends what the host's queued reads take and drops the rest itself).
    auto made = [&] { return parts->stream->FramesSent() + parts->stream->FramesDropped(); };
    const uint64_t atStall = made();
    const uint64_t deadline = platform::MonotonicMicros() + 30000000;
    while (made() < atStall + 40 && platform::MonotonicMicros() < deadline) platform::SleepMs(1);
    ASSERT_GE(made(), atStall + 40);
    grab(20);
    // The sensor stops; what is on its way is taken until a grab times out with no frame
    // left on the board.
    std::vector<uint32_t> regs{0x0100}, values{0};
    ASSERT_EQ(dev->Link()->I2cWrMultiRegs(sim::SimSensor::kSlave, 2, regs.data(), values.data(), 1, false), ZQ_OK);
    ASSERT_EQ(dev->SetGrabTimeout(1000), ZQ_OK);
    for (int k = 0; k < 100000; ++k) {
      FrameRecord r{};
      if (dev->GrabFrameDirect(&r) != ZQ_OK) {
        if (parts->stream->FramesWaiting() == 0) break;
        continue;
      }
      ++delivered;
      dev->ReleaseFrame(&r);
    }
    const uint64_t sent = parts->stream->FramesSent() - sentBefore;
    uint32_t counters[3] = {};
    float rate = 0;
    dev->GetStreamStatistics(counters, &rate);
    EXPECT_EQ(counters[2], delivered);
    EXPECT_EQ(sent, delivered + counters[1]) << "delivered " << delivered << ", counted dropped " << counters[1];
    if (skip) {
      EXPECT_GT(counters[1], 0u);  // the newest-first ring overwrote frames in the stall
    }
    EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
    ASSERT_EQ(dev->SetGrabTimeout(4000), ZQ_OK);
  }
}

// Frames the board sent whole but broken (a bad leader, a trailer of another block, a
// bad information block, a repeated counter, too many bytes) are never delivered; each
// is counted dropped once, wherever the host gives it up.
TEST_F(VideoTest, BrokenFramesTheBoardSentAreCountedDroppedOnce) {
  constexpr int W = 64, H = 16;
  StartSensor(W, H);
  if (HasFatalFailure()) return;
  SetGeometry(W, H, kRaw10);
  ASSERT_EQ(dev->SetGrabTimeout(500), ZQ_OK);
  const uint64_t sentBefore = parts->stream->FramesSent();
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  uint64_t delivered = 0;
  for (int k = 0; k < 3; ++k) {
    FrameRecord r{};
    ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
    ++delivered;
    dev->ReleaseFrame(&r);
  }
  // One fault at a time: frames come until the board has sent the faulted one.
  using K = sim::StreamFaultKind;
  size_t faulted = 0;
  for (K kind : {K::kCorruptLeader, K::kBadTrailerId, K::kInfoBadMagic, K::kInfoRepeatCounter, K::kInfoByteCount}) {
    parts->stream->InjectFault(sim::StreamFault{kind, 1, 4096});
    ++faulted;
    while (parts->stream->FaultedFrames().size() < faulted) {
      FrameRecord r{};
      if (dev->GrabFrameDirect(&r) == ZQ_OK) {
        ++delivered;
        dev->ReleaseFrame(&r);
      }
    }
  }
  // The sensor stops. Once the board has nothing left to send, what it sent is final;
  // the host then gives out or counts what is still on its way.
  std::vector<uint32_t> regs{0x0100}, values{0};
  ASSERT_EQ(dev->Link()->I2cWrMultiRegs(sim::SimSensor::kSlave, 2, regs.data(), values.data(), 1, false), ZQ_OK);
  uint64_t sent = 0;
  uint32_t counters[3] = {};
  float rate = 0;
  for (;;) {
    const bool boardDone = parts->stream->FramesWaiting() == 0;
    sent = parts->stream->FramesSent() - sentBefore;
    dev->GetStreamStatistics(counters, &rate);
    if (boardDone && delivered + counters[1] >= sent) break;
    FrameRecord r{};
    if (dev->GrabFrameDirect(&r) == ZQ_OK) {
      ++delivered;
      dev->ReleaseFrame(&r);
    } else if (boardDone) {
      break;  // nothing came within the grab's time-out
    }
  }
  EXPECT_EQ(counters[2], delivered);
  EXPECT_GE(counters[1], 5u);
  EXPECT_EQ(sent, delivered + counters[1]) << "delivered " << delivered << ", counted dropped " << counters[1];
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

}  // namespace

// The device video path end to end: simulated sensor -> board -> link -> raw-frame
// checks -> stream stage -> GrabFrameDirect.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>

#include <sys/resource.h>

#include "driver/link/frame_buffer.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "tests/driver/video_fixture.h"
#include "tests/common/test_files.h"
#include "platform/paths.h"
#include "driver/link/zqdbg.h"
#include "tests/common/wait_until.h"
#include <filesystem>

namespace {

TEST_F(VideoTest, OpenVideoDeliversIncreasingIdsConvertedToTheTarget) {
  constexpr int W = 320, H = 240;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw8);
  ASSERT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_OK);
  const std::vector<uint8_t> expected = SensorRaw8();
  ASSERT_EQ(expected.size(), static_cast<size_t>(W * H));
  uint64_t last = 0;
  for (int k = 0; k < 10; ++k) {
    FrameRecord r{};
    // A loaded machine can miss the grab's time-out now and then; only data is checked.
    int ret = ZQ_ERROR_TIME_OUT;
    for (int tries = 0; tries < 5 && ret == ZQ_ERROR_TIME_OUT; ++tries) ret = dev->GrabFrameDirect(&r);
    ASSERT_EQ(ret, ZQ_OK) << "frame " << k;
    EXPECT_GT(r.frameId, last);
    last = r.frameId;
    EXPECT_EQ(r.format, kRaw8);
    EXPECT_EQ(r.formatCopy, kRaw10);
    EXPECT_EQ(r.width, static_cast<uint32_t>(W));
    EXPECT_EQ(r.height, static_cast<uint32_t>(H));
    EXPECT_EQ(r.dataSize, static_cast<uint32_t>(W * H));
    EXPECT_TRUE(r.flags & FRAME_FLAG_VALID);
    EXPECT_NE(r.data, r.linkBuffer);
    EXPECT_EQ(memcmp(r.data, expected.data(), expected.size()), 0) << "frame " << k;
    EXPECT_EQ(dev->ReleaseFrame(&r), ZQ_OK);
  }
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  EXPECT_FALSE(dev->Stream().IsOpen());
  EXPECT_FALSE(dev->Link()->GrabThreadExists());
  EXPECT_EQ(dev->CloseVideo(), -10);
}

// The board's source, letting through only as many frames as the test allows.
class MeteredSource : public sim::FrameSource {
 public:
  explicit MeteredSource(std::shared_ptr<sim::FrameSource> inner) : m_inner(std::move(inner)) {}
  void Allow(int frames) { m_allowed += frames; }
  int Width() const override { return m_inner->Width(); }
  int Height() const override { return m_inner->Height(); }
  size_t LineBytes() const override { return m_inner->LineBytes(); }
  sim::FrameFormat Format() const override { return m_inner->Format(); }
  uint64_t FramePeriodMicros() const override { return m_inner->FramePeriodMicros(); }
  bool HasFrame() const override { return m_rendered.load() < m_allowed.load() && m_inner->HasFrame(); }
  size_t Render(uint64_t frameCounter, uint8_t* out, size_t capacity) override {
    ++m_rendered;
    return m_inner->Render(frameCounter, out, capacity);
  }

 private:
  std::shared_ptr<sim::FrameSource> m_inner;
  std::atomic<int> m_allowed{0}, m_rendered{0};
};

// A device whose stream thread takes no raw frame until the test lets it.
class GatedDevice : public CZqQBase {
 public:
  using CZqQBase::CZqQBase;
  ~GatedDevice() override { gate.Set(); }
  int GrabFrameLow(FrameRecord* out) override {
    gate.Wait();
    return CZqQBase::GrabFrameLow(out);
  }
  platform::Event gate{true, false};
};

// A sensor that stops streaming after the board asked it for a frame: it delivers no
// picture for the frames it is asked for until the test lets it stream again.
class StoppingSource : public sim::FrameSource {
 public:
  explicit StoppingSource(std::shared_ptr<sim::FrameSource> inner) : m_inner(std::move(inner)) {}
  void Stopped(bool on) { m_stopped = on; }
  int Blanks() const { return m_blanks.load(); }
  int Width() const override { return m_inner->Width(); }
  int Height() const override { return m_inner->Height(); }
  size_t LineBytes() const override { return m_inner->LineBytes(); }
  sim::FrameFormat Format() const override { return m_inner->Format(); }
  uint64_t FramePeriodMicros() const override { return m_inner->FramePeriodMicros(); }
  bool HasFrame() const override { return m_inner->HasFrame(); }
  size_t Render(uint64_t frameCounter, uint8_t* out, size_t capacity) override {
    if (m_stopped) {
      ++m_blanks;
      return 0;
    }
    return m_inner->Render(frameCounter, out, capacity);
  }

 private:
  std::shared_ptr<sim::FrameSource> m_inner;
  std::atomic<bool> m_stopped{false};
  std::atomic<int> m_blanks{0};
};

// The board sends only frames the sensor delivered: none for the frames a sensor that
// stopped gave no picture of (never an empty, black frame in their place).
TEST_F(VideoTest, FramesTheSensorGaveNoPictureOfAreNeverSent) {
  constexpr int W = 320, H = 240;
  auto source = std::make_shared<StoppingSource>(parts->rig.source);
  source->Stopped(true);
  parts->stream->SetSource(source);
  StartSensor(W, H);
  SetGeometry(W, H, kRaw8);
  ASSERT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_OK);
  WaitUntil([&] { return source->Blanks() >= 3; });
  ASSERT_GE(source->Blanks(), 3) << "the board asked the stopped sensor for frames";
  source->Stopped(false);
  const std::vector<uint8_t> expected = SensorRaw8();
  FrameRecord r{};
  int ret = ZQ_ERROR_TIME_OUT;
  for (int tries = 0; tries < 5 && ret == ZQ_ERROR_TIME_OUT; ++tries) ret = dev->GrabFrameDirect(&r);
  ASSERT_EQ(ret, ZQ_OK);
  // The first frame that comes is the sensor's picture.
  ASSERT_EQ(r.dataSize, expected.size());
  EXPECT_EQ(memcmp(r.data, expected.data(), expected.size()), 0) << "a frame of the stopped sensor was sent";
  EXPECT_GE(parts->stream->FramesDropped(), 3u);
  dev->ReleaseFrame(&r);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, NewestFirstRingNeverHandsOutItsFirstFrameAfterANewerOne) {
  // The link ring hands out its newest frame first; older frames stay queued behind
  // it. The ring's first frame among them must be skipped like any other older one.
  constexpr int W = 64, H = 16;
  dev.reset();
  auto gated = std::make_unique<GatedDevice>(name.c_str());
  GatedDevice* device = gated.get();
  dev = std::move(gated);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  auto source = std::make_shared<MeteredSource>(parts->rig.source);
  parts->stream->SetSource(source);
  StartSensor(W, H);
  SetGeometry(W, H, kRaw10);
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  const std::shared_ptr<CZQFrameBuffer> ring = dev->Link()->GrabFrameBuffer();
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(ring->NewestFirst());
  // Three frames wait in the ring before the stream thread takes any.
  source->Allow(3);
  for (int k = 0; k < 1000 && ring->ValidCount() < 3; ++k) platform::SleepMs(5);
  ASSERT_EQ(ring->ValidCount(), 3);
  const uint64_t newest = parts->stream->NextFrameCounter() - 1;
  device->gate.Set();
  FrameRecord r{};
  ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
  EXPECT_EQ(r.frameId, newest);
  uint64_t last = r.frameId;
  dev->ReleaseFrame(&r);
  // The next frame the board sends comes next; nothing older.
  source->Allow(1);
  ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
  EXPECT_GT(r.frameId, last);
  dev->ReleaseFrame(&r);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, FullSizeChartFramesCarryTheSensorsClock) {
  constexpr int W = sim::SimSensor::kArrayWidth, H = sim::SimSensor::kArrayHeight;
  StartSensor(W, H, 0x0C80);  // the sensor's own 30 frames/s
  const double period = static_cast<double>(sensor->FramePeriodMicros());
  SetGeometry(W, H, kRaw8);
  ASSERT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_OK);
  const std::vector<uint8_t> expected = SensorRaw8();
  FrameRecord first{}, r{};
  int ret = ZQ_ERROR_TIME_OUT;
  // The chart's first rendering takes a while (longer in sanitizer builds).
  for (int k = 0; k < 5 && ret == ZQ_ERROR_TIME_OUT; ++k) ret = dev->GrabFrameDirect(&first);
  ASSERT_EQ(ret, ZQ_OK);
  EXPECT_EQ(first.dataSize, static_cast<uint32_t>(W * H));
  EXPECT_EQ(memcmp(first.data, expected.data(), expected.size()), 0);
  const uint64_t firstId = first.frameId;
  const double firstStart = first.startTime;
  dev->ReleaseFrame(&first);
  uint64_t last = firstId;
  double lastStart = firstStart;
  for (int k = 0; k < 12; ++k) {
    ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
    EXPECT_GT(r.frameId, last);
    EXPECT_EQ(r.format, kRaw8);
    last = r.frameId;
    lastStart = r.startTime;
    dev->ReleaseFrame(&r);
  }
  // The frames carry the board's clock: never closer together than the frame period
  // (give or take the first frame's lateness). How closely the board keeps pace
  // depends on the machine's load; the rate the caller gets is measured by bench_video.
  EXPECT_GE(lastStart - firstStart, static_cast<double>(last - firstId - 1) * period);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, CraftedInformationBlocksAreSkippedOrDelivered) {
  constexpr int W = 64, H = 16;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw10);  // no conversion: the link buffer is delivered
  struct Case {
    const char* name;
    sim::StreamFaultKind kind;
    bool delivered;
  } cases[] = {
      {"bad magic", sim::StreamFaultKind::kInfoBadMagic, false},
      {"repeated id", sim::StreamFaultKind::kInfoRepeatCounter, false},
      {"gap in ids", sim::StreamFaultKind::kDropFrame, true},
      {"CRC error", sim::StreamFaultKind::kCrcErrors, false},
      {"byte count mismatch", sim::StreamFaultKind::kInfoByteCount, false},
  };
  BufferConfig skip0{};
  dev->GetFrameBufferConfig(&skip0);
  skip0.Skip = 0;  // every frame handed over in turn
  ASSERT_EQ(dev->SetFrameBufferConfig(&skip0), ZQ_OK);
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::StreamFault f;
    f.kind = c.kind;
    f.extraBytes = 16;
    parts->stream->InjectFault(f);
    // Frames until one after the faulted frame arrives.
    std::vector<uint64_t> ids;
    uint32_t faulted = 0;
    for (int k = 0; k < 50; ++k) {
      FrameRecord r{};
      ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
      ids.push_back(r.frameId);
      EXPECT_EQ(r.dataSize, static_cast<uint32_t>(W * 5 / 4 * H));
      dev->ReleaseFrame(&r);
      const auto all = parts->stream->FaultedFrames();
      if (!all.empty()) faulted = all.back();
      if (faulted && r.frameId > faulted) break;
    }
    ASSERT_NE(faulted, 0u);
    const bool seen = std::find(ids.begin(), ids.end(), faulted) != ids.end();
    if (c.kind == sim::StreamFaultKind::kDropFrame) {
      // The board never sent the faulted frame: a later one, after the gap, comes.
      EXPECT_FALSE(seen);
      EXPECT_GT(ids.back(), faulted);
    } else if (c.kind == sim::StreamFaultKind::kInfoRepeatCounter) {
      // It repeats the id of the frame before: that id is delivered once only.
      EXPECT_LE(std::count(ids.begin(), ids.end(), faulted - 1), 1);
      EXPECT_FALSE(seen);
    } else {
      EXPECT_EQ(seen, c.delivered);
    }
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
    parts->stream->ClearFaults();
  }
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, TestWindowsBecomeRegistersAndMoreThanFourOneBoundingWindow) {
  constexpr int W = 640, H = 480;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw10);
  // Two windows apart: two windows, the one ending lowest first.
  const uint32_t two[8] = {0, 0, 64, 32, 128, 100, 64, 40};
  ASSERT_EQ(dev->SetTestWindowRoi(W, H, two, 2), ZQ_OK);
  EXPECT_EQ(BoardRegister(0x01000018), 2u);
  EXPECT_EQ(BoardRegister(0x0100050C), 100u);  // window 0 starts at line 100
  EXPECT_EQ(BoardRegister(0x01000504), 40u);
  EXPECT_EQ(BoardRegister(0x0100051C), 0u);
  EXPECT_EQ(BoardRegister(0x010000CC), 1u);  // several windows
  EXPECT_EQ(dev->GrabFrameSize(), 80u * 40 + 80u * 32);

  // Five windows: one window bounding them all.
  const uint32_t five[20] = {10, 20, 30, 10, 200, 40, 16, 16, 100, 300, 50, 20, 400, 5, 8, 8, 300, 200, 20, 100};
  ASSERT_EQ(dev->SetTestWindowRoi(W, H, five, 5), ZQ_OK);
  EXPECT_EQ(BoardRegister(0x01000018), 1u);
  EXPECT_EQ(BoardRegister(0x0100050C), 5u);          // first line: the smallest y
  EXPECT_EQ(BoardRegister(0x01000504), 320u - 5u);   // to the greatest bottom
  uint32_t offset = 0, length = 0;
  PixelFormatFactors(kRaw10, 10, 408 - 10, &offset, &length, 800);
  EXPECT_EQ(BoardRegister(0x01000508), offset);
  EXPECT_EQ(BoardRegister(0x01000500), length);
  EXPECT_EQ(dev->GrabFrameSize(), static_cast<uint64_t>(length) * 315);

  // Overlapping windows collapse too; a window outside the frame is refused.
  const uint32_t overlap[8] = {0, 0, 100, 100, 50, 50, 100, 100};
  ASSERT_EQ(dev->SetTestWindowRoi(W, H, overlap, 2), ZQ_OK);
  EXPECT_EQ(BoardRegister(0x01000018), 1u);
  const uint32_t outside[4] = {600, 0, 100, 10};
  EXPECT_EQ(dev->SetTestWindowRoi(W, H, outside, 1), ZQ_ERROR_RANGE);
}

TEST_F(VideoTest, GrabFrameCopiesOnlyTheCallersLengthAndReportsTheFullSize) {
  constexpr int W = 64, H = 16;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw8);
  ASSERT_EQ(dev->OpenVideo(W * H), ZQ_OK);
  const std::vector<uint8_t> expected = SensorRaw8();
  std::vector<uint8_t> buffer(W * H, 0xA5);
  int size = 0;
  FrameInfo info{};
  ASSERT_EQ(dev->GrabFrame(buffer.data(), 100, &size, &info), ZQ_OK);
  EXPECT_EQ(size, W * H);
  EXPECT_EQ(memcmp(buffer.data(), expected.data(), 100), 0);
  EXPECT_EQ(buffer[100], 0xA5);
  EXPECT_EQ(buffer.back(), 0xA5);
  EXPECT_EQ(info.result, 1);
  EXPECT_EQ(info.width, W);
  EXPECT_EQ(info.height, H);
  EXPECT_EQ(info.dataSize, static_cast<uint32_t>(W * H));
  EXPECT_GT(info.startTime, 0);
  FrameInfoEx ex{};
  ASSERT_EQ(dev->GrabFrameEx(buffer.data(), static_cast<int>(buffer.size()), &size, &ex), ZQ_OK);
  EXPECT_EQ(memcmp(buffer.data(), expected.data(), expected.size()), 0);
  EXPECT_EQ(ex.format, kRaw8);
  EXPECT_EQ(ex.flags & FRAME_FLAG_VALID, FRAME_FLAG_VALID);
  EXPECT_GT(ex.frameId, 0u);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, RestartDeliversOnlyFramesStartedAfterItPlusTheOffset) {
  constexpr int W = 64, H = 16;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw10);
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  FrameRecord r{};
  ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
  dev->ReleaseFrame(&r);
  double before = 0;
  ASSERT_EQ(dev->GetDeviceTime(&before), ZQ_OK);
  ASSERT_EQ(dev->GrabRestart(100000.0, 0), ZQ_OK);  // 100 ms on
  ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
  EXPECT_GE(r.startTime, before + 100000.0);
  EXPECT_TRUE(r.flags & FRAME_FLAG_FIRST_AFTER_RESTART);
  dev->ReleaseFrame(&r);
  // Held: nothing is delivered until the next restart.
  ASSERT_EQ(dev->GrabHold(), ZQ_OK);
  dev->SetGrabTimeout(100);
  EXPECT_EQ(dev->GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
  dev->SetGrabTimeout(4000);
  ASSERT_EQ(dev->GrabRestartWithSkip(2, 0), ZQ_OK);
  EXPECT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
  dev->ReleaseFrame(&r);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, CloseVideoWakesAWaitingGrab) {
  constexpr int W = 64, H = 16;
  SetGeometry(W, H, kRaw10);  // the sensor does not stream: no frame comes
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  FrameRecord r{};
  auto waiter = std::async(std::launch::async, [&] { return dev->GrabFrameDirect(&r); });
  WaitUntil([&] { return dev->Stream().CallerWaiting(); });
  ASSERT_TRUE(dev->Stream().CallerWaiting());
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), -10);
}

// At the default log levels a streaming board writes no line per frame to the plug-in's
// log (a bench left playing for days would fill its disk): per-frame lines are at the
// procedure level.
TEST_F(VideoTest, StreamingWritesNoLogLinePerFrameAtTheDefaultLevels) {
  const std::filesystem::path lib = std::filesystem::path(platform::ProgramFolder()) / "libnurlog.so";
  if (!std::filesystem::exists(lib)) GTEST_SKIP() << "libnurlog.so not built";
  testfiles::TempDir folder{"ostrevo_log"};
  std::filesystem::copy_file(lib, std::filesystem::path(folder.path()) / "libnurlog.so");
  testfiles::WriteAll(folder / "zqdbg.ini", "[global]\r\nenable=1\r\nerror=1\r\nwarn=1\r\ninfo=1\r\n");
  InitDbgLogFromFolder((folder.path() + "/").c_str());
  ASSERT_TRUE(DbgLogBound());
  constexpr int W = 64, H = 16;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw10);
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  int frames = 0;
  for (int k = 0; k < 40; ++k) {
    FrameRecord r{};
    if (dev->GrabFrameDirect(&r) != ZQ_OK) continue;
    ++frames;
    dev->ReleaseFrame(&r);
  }
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  ReleaseDbgLog();
  LoadDbgConfigFromFolder((folder.path() + "/none/").c_str());  // the default levels again
  ASSERT_GE(frames, 20);
  const std::string log = testfiles::ReadAll(folder / "zqdev.log");
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_LT(lines, static_cast<size_t>(frames)) << log.substr(0, 4000);
}

// A grab time-out of 0 or below (from the device file or the control code) is held to a
// floor: the stream thread waits for frames instead of spinning on the link.
TEST_F(VideoTest, AZeroGrabTimeOutDoesNotSpinTheStreamThread) {
  constexpr int W = 64, H = 16;
  SetGeometry(W, H, kRaw10);  // the sensor does not stream: the stream thread only waits
  for (int timeout : {0, -5}) {
    dev->SetGrabTimeout(timeout);
    ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
    auto cpu = [] {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    const long long before = cpu();
    platform::SleepMs(400);
    EXPECT_LT(cpu() - before, 100000) << "CPU microseconds spent while idle, time-out " << timeout;
    FrameRecord r{};
    const uint64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(dev->GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
    EXPECT_GE(platform::MonotonicMicros() - t0, 90000u) << "a grab waits at least the floor";
    EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  }
  dev->SetGrabTimeout(4000);
}

// Every grab time-out counts toward "GrabContinueCnt" (2), also one during which the
// board was still sending: a board that trickles a full-size frame out, one transfer
// every 0.9 or 1.2 time-outs, ends the grab with -1000 after exactly three time-outs,
// as does one that sends nothing. The frame's 17 transfers take over 15 time-outs of
// the board's own, so however slow the machine, none is whole within the three.
TEST_F(VideoTest, ABoardTricklingAFrameEndsTheGrabAfterGrabContinueCntTimeOuts) {
  constexpr int W = sim::SimSensor::kArrayWidth, H = sim::SimSensor::kArrayHeight;
  constexpr uint32_t kTimeOutMs = 250;
  struct Case {
    const char* what;
    uint32_t tenthsOfATimeOutPerTransfer;  // 0: the sensor does not stream
  } cases[] = {{"nothing sent", 0}, {"a transfer every 0.9 time-out", 9}, {"a transfer every 1.2 time-outs", 12}};
  // Bytes of frames the link received (leaders and payload of frames it saw begin).
  auto Received = [&] {
    uint64_t bytes = 0;
    dev->Link()->FrameProgress(&bytes, nullptr);
    return bytes;
  };
  parts->stream->SetPaced(true);
  SetGeometry(W, H, kRaw10);
  dev->SetGrabTimeout(kTimeOutMs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tenthsOfATimeOutPerTransfer) {
      StartSensor(W, H, 0x0C80);
      parts->stream->SetSlowReadOut(kTimeOutMs * 100 * c.tenthsOfATimeOutPerTransfer);
    }
    const uint64_t receivedBefore = Received();
    ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
    // The grab starts once the frame's leader is in: all of its transfers lie ahead.
    if (c.tenthsOfATimeOutPerTransfer) {
      ASSERT_TRUE(WaitUntil([&] { return Received() != receivedBefore; })) << "the board sent no leader";
    }
    const uint64_t sentBefore = parts->stream->FramesSent();
    FrameRecord r{};
    const uint64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(dev->GrabFrameDirect(&r), ZQ_ERROR_TIME_OUT);
    const uint64_t waited = platform::MonotonicMicros() - t0;
    const StreamStatistics st = dev->Stream().Statistics();
    EXPECT_EQ(st.timeouts, 3u) << "GrabContinueCnt + 1 time-outs";
    EXPECT_EQ(st.failedGrabs, 1u);
    EXPECT_GE(waited, 3 * kTimeOutMs * 1000ull);
    EXPECT_EQ(parts->stream->FramesSent(), sentBefore) << "a frame was whole before the grab ended";
    ASSERT_EQ(dev->CloseVideo(), ZQ_OK);
    // The board gives the frame up at its next transfer, which finds no read queued.
    ASSERT_TRUE(WaitUntil([&] { return parts->stream->FramesWaiting() == 0; }));
  }
  parts->stream->SetSlowReadOut(0);
  dev->SetGrabTimeout(4000);
}

// A board that makes each frame slowly, transfer by transfer, but sends it whole within
// the grab time-out delivers it, whole and in order.
TEST_F(VideoTest, AFrameMadeSlowlyWithinTheTimeOutIsDelivered) {
  constexpr int W = sim::SimSensor::kArrayWidth, H = 832;  // five payload transfers
  constexpr uint32_t kTimeOutMs = 2000, kMicrosPerTransfer = 100000;
  parts->stream->SetPaced(true);
  SetGeometry(W, H, kRaw10);  // no conversion: the frame is the board's bytes
  StartSensor(W, H, 0x0C80);
  const std::vector<uint8_t> expected = [&] {
    std::vector<uint8_t> packed(sensor->Output().frameBytes);
    packed.resize(sensor->RenderFrame(0, packed.data(), packed.size()));
    return packed;
  }();
  parts->stream->SetSlowReadOut(kMicrosPerTransfer);
  dev->SetGrabTimeout(kTimeOutMs);
  const uint64_t opened = platform::MonotonicMicros();
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  for (int k = 0; k < 2; ++k) {
    FrameRecord r{};
    ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK) << "frame " << k;
    if (k == 0) {
      EXPECT_GE(platform::MonotonicMicros() - opened, 5 * kMicrosPerTransfer) << "the frame came too soon";
    }
    ASSERT_EQ(r.dataSize, expected.size());
    EXPECT_EQ(memcmp(r.data, expected.data(), expected.size()), 0) << "the frame arrived whole and in order";
    dev->ReleaseFrame(&r);
  }
  EXPECT_EQ(dev->Stream().Statistics().failedGrabs, 0u);
  parts->stream->SetSlowReadOut(0);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  dev->SetGrabTimeout(4000);
}

TEST_F(VideoTest, BoardUnplugWakesAWaitingGrabWithDisconnected) {
  constexpr int W = 64, H = 16;
  SetGeometry(W, H, kRaw10);  // the sensor does not stream: the grab waits
  // One grab time-out is far longer than the test waits: only the unplug can end it.
  dev->SetGrabTimeout(120000);
  ASSERT_EQ(dev->OpenVideo(W * H * 2), ZQ_OK);
  FrameRecord r{};
  auto waiter = std::async(std::launch::async, [&] { return dev->GrabFrameDirect(&r); });
  WaitUntil([&] { return dev->Stream().CallerWaiting(); });
  ASSERT_TRUE(dev->Stream().CallerWaiting());
  board->Unplug();
  const bool woke = waiter.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!woke) dev->CloseVideo();  // ends the wait with -10
  ASSERT_TRUE(woke) << "the grab slept through the unplug";
  EXPECT_EQ(waiter.get(), ZQ_ERROR_DISCONNECTED);
  EXPECT_FALSE(dev->Link()->IsConnected());
  EXPECT_EQ(dev->GrabFrameDirect(&r), ZQ_ERROR_DISCONNECTED);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

// A board that leaves its commands unanswered (as one just plugged in again may): every
// wait of OpenVideo shares one limit, and the opening ends with a time-out naming its
// step instead of waiting out each command (10 s, twice).
TEST_F(VideoTest, OpenVideoOfABoardThatDoesNotAnswerEndsWithinItsLimit) {
  constexpr int W = 64, H = 16;
  SetGeometry(W, H, kRaw8);
  dev->SetOpenVideoLimitMs(1000);
  sim::Fault drop;
  drop.kind = sim::FaultKind::kDrop;
  drop.count = 1000;
  board->InjectFault(drop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_ERROR_TIME_OUT);
  const auto took = std::chrono::steady_clock::now() - start;
  board->ClearFaults();
  ASSERT_NE(dev->OpenVideoTimedOut(), nullptr);
  EXPECT_STREQ(dev->OpenVideoTimedOut(), "starting the board's stream");
  // Only an opening that waits out its unanswered commands misses this bound.
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_FALSE(dev->Link()->GrabThreadExists());
  // The board answers again: the video opens and its frames come.
  dev->SetOpenVideoLimitMs(CZqQBase::kOpenVideoLimitMs);
  ASSERT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_OK);
  EXPECT_EQ(dev->OpenVideoTimedOut(), nullptr);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
}

TEST_F(VideoTest, FrameSizesTheBoardCannotSendAreRefused) {
  // Before any geometry the board is told to buffer 3 frames.
  ASSERT_EQ(dev->ApplyBufferMode(), ZQ_OK);
  EXPECT_EQ(BoardRegister(0x01000088), 3u);
  EXPECT_EQ(dev->OpenVideo(1024), ZQ_ERROR_PARAMETER);  // no frame size yet

  struct Case {
    const char* name;
    uint16_t lineBytes, lines, hcount, vcount;
  } cases[] = {
      {"above the board's buffer", 40000, 10000, 3, 3},  // 3.6 GB: wraps in 32 bits with the ring's room
      {"beyond 32 bits", 65520, 65535, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->InitDevice(nullptr, 64, 16, 0, kRaw8, 0, 0);
    ASSERT_EQ(dev->SetRoi(0, 0, c.lineBytes, c.lines, 0, 0, c.hcount, c.vcount, 1), ZQ_OK);
    EXPECT_EQ(dev->OpenVideo(1024), ZQ_ERROR_PARAMETER);
    EXPECT_FALSE(dev->Link()->GrabThreadExists());
  }
}

}  // namespace

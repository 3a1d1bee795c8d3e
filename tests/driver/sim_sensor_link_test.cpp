// The simulated sensor SIM4208 on a simulated board, through the real link: its
// registers over the link's I2C, register lists that bring it up, and the frames it
// streams into the link's "ZqUSB" ring.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/config/register_list.h"
#include "app/config/sensor_file.h"
#include "driver/link/zq_u3_grab.h"
#include "driver/link/u3v_block.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "tests/driver/link_fixture.h"

namespace {

constexpr uint8_t kSlave = sim::SimSensor::kSlave;
constexpr uint8_t kFocusSlave = sim::SimFocusDriver::kDefaultSlave;
constexpr uint8_t kModeReg16Val8 = 2;  // batched transfers: 16-bit register, 8-bit value
constexpr uint8_t kModeReg8Val8 = 0;
constexpr size_t kInfo = sim::BoardStream::kInfoBlockSize;

// Grab image types (bytes per pixel as the link unpads lines).
constexpr uint8_t kTypeRaw8 = 1, kTypeYuv = 2, kTypeRaw16 = 3, kTypeRaw10 = 6, kTypeRaw12 = 7, kTypeRgb24 = 10;

using platform::GetLe16;
using platform::GetLe32;

// Pairs that write a 16-bit value to two consecutive 8-bit registers, high byte first.
void Put16(std::vector<uint32_t>& list, uint32_t reg, uint32_t value) {
  list.insert(list.end(), {reg, (value >> 8) & 0xFF, reg + 1, value & 0xFF});
}

class SimSensorLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    parts = sim::FindSimulatedBoardParts(board);
    ASSERT_NE(parts, nullptr) << "a simulated board carries the simulated sensor";
    ASSERT_NE(parts->stream, nullptr);
    sensor = parts->rig.sensor.get();
    // Frozen noise: every frame of one setting is the same, so frames compare byte for byte.
    sim::scene::Scene scene = sensor->GetScene();
    scene.noise.frozen = true;
    sensor->SetScene(scene);
  }

  void TearDown() override {
    if (link && link->GrabThreadExists()) {
      link->GrabClose();
      link->GrabStop();
    }
    sensor = nullptr;
    parts = nullptr;
    LinkTest::TearDown();
  }

  struct ListRun {
    int pauses = 0;
    int polls = 0;
    int pollReads = 0;
    uint32_t lastPollValue = 0;
  };

  // Runs a register list for a sensor with 16-bit registers and 8-bit values the way
  // the device object does: plain pairs go in batches of at most 64, sent before every
  // directive, so that pauses and polls happen in list order. Besides the walker's
  // directives it knows the poll words: 0xFFFB count, 0xFFF7 poll register, 0xFFFA
  // poll until a bit of the value is set, 0xFFF9 poll while one is set.
  int RunList(const std::vector<uint32_t>& words, ListRun* run) {
    std::vector<uint32_t> regs, values;
    uint8_t batchSlave = kSlave;
    int ret = ZQ_OK;
    auto flush = [&]() -> int {
      if (regs.empty()) return ZQ_OK;
      const int r = link->I2cWrMultiRegs(batchSlave, kModeReg16Val8, regs.data(), values.data(),
                                         static_cast<uint16_t>(regs.size()), false);
      regs.clear();
      values.clear();
      return r;
    };
    uint32_t pollRegister = 0, pollCount = 0;
    auto poll = [&](uint32_t mask, bool untilSet) {
      ++run->polls;
      for (uint32_t n = 0; n < pollCount; ++n) {
        uint32_t value = 0;
        const int r = link->I2cRdMultiRegs(batchSlave, kModeReg16Val8, &pollRegister, &value, 1, false);
        ++run->pollReads;
        run->lastPollValue = value;
        if (r == ZQ_OK && ((value & mask) != 0) == untilSet) return;
        platform::SleepMs(1);
      }
    };
    RegisterListWalker walker(words, kSlave, 3);
    RegisterStep step;
    while (ret == ZQ_OK && walker.Next(&step)) {
      if (step.kind == RegisterStepKind::kWrite && step.reg <= 0xFFE0) {
        if (step.slave != batchSlave) ret = flush();
        batchSlave = step.slave;
        regs.push_back(step.reg);
        values.push_back(step.value & 0xFF);
        if (regs.size() == 64) ret = flush();
        continue;
      }
      ret = flush();
      if (ret != ZQ_OK) break;
      batchSlave = step.slave;
      switch (step.kind) {
        case RegisterStepKind::kPause:
          ++run->pauses;
          platform::SleepMs(step.value);
          break;
        case RegisterStepKind::kWrite:
          if (walker.PlainMode()) {
            ret = link->I2cWrMultiRegs(batchSlave, kModeReg16Val8, &step.reg, &step.value, 1, false);
          } else if (step.reg == 0xFFFB) {
            pollCount = step.value;
          } else if (step.reg == 0xFFF7) {
            pollRegister = step.value;
          } else if (step.reg == 0xFFFA || step.reg == 0xFFF9) {
            poll(step.value, step.reg == 0xFFFA);
          } else {
            ADD_FAILURE() << "directive 0x" << std::hex << step.reg << " is not used by these lists";
            ret = ZQ_ERROR_PARAMETER;
          }
          break;
        default:
          break;  // slave, mode and directive-mode switches are carried by the walker
      }
    }
    if (ret == ZQ_OK) ret = flush();
    return ret;
  }

  // Sets the link's stream geometry and starts the board's stream and the grab thread.
  void StartGrab(int width, int height, uint8_t imageType, size_t lineBytes) {
    link->SetStreamGeometry(static_cast<uint16_t>(width), static_cast<uint16_t>(height), imageType, 16);
    const uint32_t wire = static_cast<uint32_t>(sim::PaddedLineBytes(lineBytes) * height + kInfo);
    link->SetExpectedFrameBytes(wire);
    ASSERT_EQ(link->GrabStart(), ZQ_OK);
    ASSERT_EQ(link->GrabOpen(std::max<uint32_t>(wire, kGrabRequestSize), false, 4), ZQ_OK);
  }

  void StopGrab() {
    EXPECT_EQ(link->GrabClose(), ZQ_OK);
    EXPECT_EQ(link->GrabStop(), ZQ_OK);
  }

  // Takes frames until one of `size` bytes arrives (frames of an earlier setting may
  // still be on their way) and copies it out.
  ::testing::AssertionResult GrabFrameOfSize(size_t size, std::vector<uint8_t>* frame) {
    for (int k = 0; k < 20; ++k) {
      uint8_t* buffer = nullptr;
      int got = 0;
      const int ret = link->GrabFrame(&buffer, &got, nullptr, nullptr, 3000);
      if (ret != ZQ_OK) return ::testing::AssertionFailure() << "GrabFrame " << ret;
      const bool match = static_cast<size_t>(got) == size;
      if (match) frame->assign(buffer, buffer + got);
      link->ReleaseFrame(buffer);
      if (match) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no frame of " << size << " bytes";
  }

  // What the sensor renders for its present registers (frozen noise: every frame).
  std::vector<uint8_t> SensorImage() {
    std::vector<uint8_t> image(sensor->Output().frameBytes);
    image.resize(sensor->RenderFrame(0, image.data(), image.size()));
    return image;
  }

  // A committed frame: `lines` unpadded lines of `lineBytes`, then the board's block.
  static ::testing::AssertionResult FrameIsImage(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& image,
                                                 size_t lineBytes, size_t lines) {
    if (frame.size() != lineBytes * lines + kInfo || image.size() != lineBytes * lines)
      return ::testing::AssertionFailure() << "frame " << frame.size() << " bytes, image " << image.size();
    const uint8_t* info = frame.data() + image.size();
    if (GetLe32(info) != sim::BoardStream::kInfoMagic) return ::testing::AssertionFailure() << "no information block";
    if (GetLe16(info + 44) != sim::PaddedLineBytes(lineBytes) || GetLe16(info + 46) != lines)
      return ::testing::AssertionFailure() << "information block: line bytes " << GetLe16(info + 44) << ", lines "
                                           << GetLe16(info + 46);
    if (memcmp(frame.data(), image.data(), image.size()) != 0)
      return ::testing::AssertionFailure() << "the image differs from the sensor's";
    return ::testing::AssertionSuccess();
  }

  const sim::SimulatedBoardParts* parts = nullptr;
  sim::SimSensor* sensor = nullptr;
};

TEST_F(SimSensorLinkTest, SensorAndFocusDriverAnswerOnTheSensorBus) {
  // Identity by a single read (register bytes go out low byte first) and by a batch.
  uint8_t id[2] = {};
  ASSERT_EQ(link->I2cRd(2, id, 2, kSlave, 0x1600, 2, false, false), ZQ_OK);
  EXPECT_EQ(id[0], 0x42);
  EXPECT_EQ(id[1], 0x08);
  const uint32_t idRegs[2] = {0x0016, 0x0017};
  uint32_t ids[2] = {};
  ASSERT_EQ(link->I2cRdMultiRegs(kSlave, kModeReg16Val8, idRegs, ids, 2, false), ZQ_OK);
  EXPECT_EQ(ids[0], 0x42u);
  EXPECT_EQ(ids[1], 0x08u);

  // The focus driver's identity, and its position sets the sensor's lens.
  const uint32_t focusId[2] = {0x00, 0x01};
  uint32_t fid[2] = {};
  ASSERT_EQ(link->I2cRdMultiRegs(kFocusSlave, kModeReg8Val8, focusId, fid, 2, false), ZQ_OK);
  EXPECT_EQ(fid[0], 0x53u);
  EXPECT_EQ(fid[1], 0x03u);
  const uint32_t posRegs[2] = {0x03, 0x04}, pos[2] = {0x01, 0xF4};
  ASSERT_EQ(link->I2cWrMultiRegs(kFocusSlave, kModeReg8Val8, posRegs, pos, 2, false), ZQ_OK);
  EXPECT_EQ(parts->rig.focus->Position(), 500);
  EXPECT_EQ(sensor->CurrentKey().lensPosition, 500);

  // In power-down the sensor does not acknowledge; its registers survive.
  const uint32_t gainReg = 0x0205, gain = 0x80;
  ASSERT_EQ(link->I2cWrMultiRegs(kSlave, kModeReg16Val8, &gainReg, &gain, 1, false), ZQ_OK);
  sensor->SetPowerDown(true);
  EXPECT_NE(link->I2cRdMultiRegs(kSlave, kModeReg16Val8, idRegs, ids, 2, false), ZQ_OK);
  sensor->SetPowerDown(false);
  uint32_t back = 0;
  ASSERT_EQ(link->I2cRdMultiRegs(kSlave, kModeReg16Val8, &gainReg, &back, 1, false), ZQ_OK);
  EXPECT_EQ(back, gain);
}

TEST_F(SimSensorLinkTest, InitListWithPauseAndPollStartsTheStream) {
  // Until mode select is set the sensor sends nothing, whatever the board is told.
  StartGrab(320, 240, kTypeRaw8, 320);
  EXPECT_EQ(link->GrabFrame(nullptr, nullptr, nullptr, nullptr, 50), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(parts->stream->FramesSent(), 0u);
  EXPECT_FALSE(sensor->IsStreaming());

  std::vector<uint32_t> list = {0x0103, 0x01,     // software reset: the status reads busy
                                0xFFFF, 0x000A,   // 10 ms
                                0xFFFB, 0x0005,   // up to 5 reads
                                0xFFF7, 0x3010,   // of the status register
                                0xFFFA, 0x0001,   // until it reads ready
                                0x0112, 0x08, 0x0113, 0x08};
  Put16(list, 0x0340, 0x0200);  // short frames: about 185 frames/s
  Put16(list, 0x034C, 320);
  Put16(list, 0x034E, 240);
  list.insert(list.end(), {0x0100, 0x01});
  ListRun run;
  ASSERT_EQ(RunList(list, &run), ZQ_OK);
  EXPECT_EQ(run.pauses, 1);
  EXPECT_EQ(run.polls, 1);
  EXPECT_EQ(run.pollReads, sim::SimSensor::kStatusSettleReads + 1);
  EXPECT_EQ(run.lastPollValue, sim::SimSensor::kStatusReady);
  EXPECT_TRUE(sensor->IsStreaming());

  std::vector<uint8_t> frame;
  ASSERT_TRUE(GrabFrameOfSize(320 * 240 + kInfo, &frame));
  EXPECT_TRUE(FrameIsImage(frame, SensorImage(), 320, 240));
}

TEST_F(SimSensorLinkTest, OutputSizeAndFormatRegistersShapeTheFrames) {
  struct Case {
    const char* name;
    int width, height;
    uint32_t dataFormat, kind, order, binning;
    uint8_t imageType;
    size_t lineBytes;
  } cases[] = {
      {"RAW8", 320, 240, 0x0808, 0, 0, 0, kTypeRaw8, 320},
      {"RAW10", 320, 240, 0x0A0A, 0, 0, 0, kTypeRaw10, 400},
      {"RAW12 GRBG", 256, 160, 0x0C0C, 0, 1, 0, kTypeRaw12, 384},
      {"RAW16", 160, 120, 0x1010, 0, 0, 0, kTypeRaw16, 320},
      {"RAW10 binned", 640, 480, 0x0A0A, 0, 0, 1, kTypeRaw10, 800},
      {"YUV422 CbYCrY", 160, 120, 0x0808, 1, 2, 0, kTypeYuv, 320},
      {"RGB24", 160, 120, 0x0808, 2, 0, 0, kTypeRgb24, 480},
  };
  std::vector<uint8_t> previous;
  bool grabbing = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (grabbing) StopGrab();
    std::vector<uint32_t> list;
    Put16(list, 0x0112, c.dataFormat);
    Put16(list, 0x0340, 0x0200);
    Put16(list, 0x034C, static_cast<uint32_t>(c.width));
    Put16(list, 0x034E, static_cast<uint32_t>(c.height));
    list.insert(list.end(), {0x0900, c.binning, 0x3020, c.kind, 0x3021, c.order, 0x0100, 0x01});
    ListRun run;
    ASSERT_EQ(RunList(list, &run), ZQ_OK);
    ASSERT_EQ(sensor->Output().lineBytes, c.lineBytes);
    StartGrab(c.width, c.height, c.imageType, c.lineBytes);
    grabbing = true;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(GrabFrameOfSize(c.lineBytes * static_cast<size_t>(c.height) + kInfo, &frame));
    EXPECT_TRUE(FrameIsImage(frame, SensorImage(), c.lineBytes, static_cast<size_t>(c.height)));
    EXPECT_NE(frame, previous);
    previous = frame;
  }
}

TEST_F(SimSensorLinkTest, ShippedListStreamsTheMtfChartAtFullSizeRaw10At30Fps) {
  constexpr int kW = sim::SimSensor::kArrayWidth, kH = sim::SimSensor::kArrayHeight;
  constexpr size_t kLine = kW * 5 / 4;
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  std::vector<uint32_t> list(4096);
  list.resize(static_cast<size_t>(ReadRegisterSection(path, "[ParaList]", list.data(), static_cast<int>(list.size()))));
  ASSERT_FALSE(list.empty()) << path;
  ASSERT_EQ(sensor->GetScene().chart, sim::scene::ChartKind::kMtf);

  ListRun run;
  ASSERT_EQ(RunList(list, &run), ZQ_OK);
  ASSERT_TRUE(sensor->IsStreaming());
  const sim::SensorOutput out = sensor->Output();
  EXPECT_EQ(out.width, kW);
  EXPECT_EQ(out.height, kH);
  EXPECT_EQ(out.format, sim::SensorFormat::kRaw10);

  StartGrab(kW, kH, kTypeRaw10, kLine);
  // The board stamps each frame with its counter and start time (board clock, us). A
  // frame it could not hand over still uses up its counter and its place in time, so
  // between two frames taken, start time / counter steps give the board's frame period
  // wherever it kept pace; when building a frame takes longer than a period it falls
  // behind, but it never runs ahead.
  const uint64_t period = sensor->FramePeriodMicros();
  EXPECT_NEAR(1e6 / static_cast<double>(period), 30.0, 0.01);
  std::vector<uint8_t> first;
  uint32_t firstCounter = 0, lastCounter = 0;
  uint64_t firstStart = 0, lastStart = 0;
  double bestPeriod = 1e12;
  int frames = 0;
  uint64_t until = 0;
  // Up to two seconds of frames once they flow; done as soon as the pace was seen.
  while (frames < 3 || (platform::MonotonicMicros() < until && bestPeriod > period * 1.1)) {
    uint8_t* buffer = nullptr;
    int size = 0;
    // The first frame waits for the chart's first rendering (slow in sanitizer builds).
    int ret = link->GrabFrame(&buffer, &size, nullptr, nullptr, 5000);
    for (int wait = 0; ret == ZQ_ERROR_TIME_OUT && frames == 0 && wait < 5; ++wait)
      ret = link->GrabFrame(&buffer, &size, nullptr, nullptr, 5000);
    ASSERT_EQ(ret, ZQ_OK) << "frame " << frames;
    ASSERT_EQ(static_cast<size_t>(size), kLine * kH + kInfo);
    const uint8_t* info = buffer + kLine * kH;
    const uint32_t counter = GetLe32(info + 32);
    const uint64_t start = static_cast<uint64_t>(GetLe32(info + 8)) << 32 | GetLe32(info + 12);
    if (frames == 0) {
      first.assign(buffer, buffer + size);
      firstCounter = counter;
      firstStart = start;
      until = platform::MonotonicMicros() + 2000000;
    } else {
      EXPECT_GT(counter, lastCounter);
      if (counter > lastCounter)
        bestPeriod = std::min(bestPeriod, static_cast<double>(start - lastStart) / (counter - lastCounter));
    }
    lastCounter = counter;
    lastStart = start;
    link->ReleaseFrame(buffer);
    ++frames;
  }
  EXPECT_TRUE(FrameIsImage(first, SensorImage(), kLine, kH));
  // Never faster than the timing registers say: frame n is not started before its
  // place n periods on, give or take the first frame's lateness (under one period).
  EXPECT_GE(lastStart - firstStart, (lastCounter - firstCounter - 1) * period);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // And it keeps that pace while frames can be built in time (sanitizer builds are too
  // slow to build 16 MB frames 30 times a second).
  EXPECT_LE(bestPeriod, period * 1.1) << frames << " frames taken";
#endif
  EXPECT_EQ(link->GrabStatistics().frameErrors, 0u);
}

}  // namespace

// The simulated sensor SIM4208 on a simulated board, through the real link: its
// registers over the link's I2C, register lists that bring it up, and the frames it
// streams into the link's "ZqUSB" ring.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/config/sensor_file.h"
#include "driver/link/zq_u3_grab.h"
#include "driver/link/u3v_block.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "tests/driver/sensor_device_fixture.h"

namespace {

constexpr uint8_t kSlave = sim::SimSensor::kSlave;
constexpr uint8_t kFocusSlave = sim::SimFocusDriver::kDefaultSlave;
constexpr uint8_t kModeReg16Val8 = 2;  // batched transfers: 16-bit register, 8-bit value
constexpr uint8_t kMode16Reg8Val = 3;  // the same as the device object's I2C mode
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

class SimSensorLinkTest : public SensorDeviceTest {
 protected:
  void SetUp() override {
    SensorDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(parts->stream, nullptr);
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
    SensorDeviceTest::TearDown();
  }

  // Runs a register list for the sensor through the device object, as the SDK does.
  int RunList(const std::vector<uint32_t>& words) {
    return dev->InitSensor2(kSlave, words.data(), static_cast<uint16_t>(words.size()), kMode16Reg8Val);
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

};

TEST_F(SimSensorLinkTest, SensorAndFocusDriverAnswerOnTheSensorBus) {
  // Identity by a single read and by a batch.
  uint8_t id[2] = {};
  ASSERT_EQ(link->I2cRd(2, id, 2, kSlave, 0x0016, 2, false, false), ZQ_OK);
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
  // The 16-bit form of the list, through the device object.
  auto tap = Tap(parts->rig.sensor);
  const std::vector<uint16_t> words(list.begin(), list.end());
  ASSERT_EQ(dev->InitSensor(kSlave, words.data(), static_cast<uint16_t>(words.size()), kMode16Reg8Val), ZQ_OK);
  EXPECT_EQ(tap->RegisterReads({0x30, 0x10}), sim::SimSensor::kStatusSettleReads + 1);
  const std::vector<sim::I2cTransaction> t = tap->Transactions();
  const auto lastRead = std::find_if(t.rbegin(), t.rend(), [](const sim::I2cTransaction& x) { return x.read; });
  ASSERT_NE(lastRead, t.rend());
  EXPECT_EQ(lastRead->bytes, std::vector<uint8_t>{sim::SimSensor::kStatusReady});
  // The pause came between the reset and the first status read.
  EXPECT_GE(std::find_if(t.begin(), t.end(), [](const sim::I2cTransaction& x) { return x.read; })->timeUs -
                t.front().timeUs,
            10000u);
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
    ASSERT_EQ(RunList(list), ZQ_OK);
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

  ASSERT_EQ(RunList(list), ZQ_OK);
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
  // Whether it also keeps that pace depends on the machine's load: bench_stream measures it.
  EXPECT_EQ(link->GrabStatistics().frameErrors, 0u);
}

}  // namespace

// Video opening, grab sizes, ROI bytes and display sizes of the device SDK, over the
// simulated board: what a caller gives is either served whole or refused, never cut or
// read past.
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "tests/sdk/sdk_fixture.h"
#include "zq_display_sink.h"

namespace {

// A display that remembers the size of every bitmap it is given.
class SizeSink : public ZqDisplaySink {
 public:
  bool DrawBitmap(const uint8_t* bgr, int width, int height) override {
    std::lock_guard<std::mutex> g(lock);
    last = {width, height};
    first = bgr[0];
    return true;
  }
  std::mutex lock;
  std::pair<int, int> last{0, 0};
  uint8_t first = 0;
};

TEST_F(SdkGrabTest, OpeningVideoAgainReopensItAndFramesKeepComing) {
  StartVideo(320, 240);
  std::vector<uint8_t> buf(grabSize);
  ZqFrameInfo info{};
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1);
  // The same size again (a kit's second open), then a new size after the sensor changed.
  ASSERT_EQ(OpenVideo(grabSize, dev), 1);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1) << "frame " << k;
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x034C, 0, kMode16Addr8Data, dev), 1);
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x034D, 160, kMode16Addr8Data, dev), 1);
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x034E, 0, kMode16Addr8Data, dev), 1);
  ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x034F, 120, kMode16Addr8Data, dev), 1);
  ASSERT_EQ(InitDevice(nullptr, 160, 120, 0, kMipi10, 1, 0, dev), 1);
  ASSERT_EQ(SetRoi(0, 0, 200, 120, 0, 0, 1, 1, 1, dev), 1);
  uint32_t small = 0;
  ASSERT_EQ(CalculateGrabSize(&small, dev), 1);
  EXPECT_EQ(small, 200u * 120u);
  ASSERT_EQ(OpenVideo(small, dev), 1);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1) << "frame " << k;
    EXPECT_EQ(n, small);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
  }
  EXPECT_EQ(CloseVideo(dev), 1);
}

TEST_F(SdkGrabTest, AFrameLargerThanTheBufferIsRefusedAndKeptForTheNextGrab) {
  StartVideo(320, 240);
  std::vector<uint8_t> buf(grabSize + 16, 0xEE);
  for (uint32_t size : {16u, 1000u, grabSize / 2, grabSize - 1}) {
    ZqFrameInfo refused{};
    uint32_t n = 0;
    ASSERT_EQ(GrabFrame(buf.data(), size, &n, &refused, dev), ZQ_ERROR_INPUT_SHORT) << size;
    EXPECT_EQ(n, grabSize) << "the size needed";
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(buf[0], 0xEE) << "nothing copied";
    ZqFrameInfo info{};
    ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1);
    EXPECT_EQ(n, grabSize);
    EXPECT_EQ(info.frameId, refused.frameId) << "the refused frame comes with the next grab";
    EXPECT_EQ(buf[grabSize], 0xEE);
    buf[0] = 0xEE;
  }
  // A kept frame is handed back when video closes.
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), 16, &n, nullptr, dev), ZQ_ERROR_INPUT_SHORT);
  EXPECT_EQ(CloseVideo(dev), 1);
}

// The caller gives the ROI's horizontal fields in line bytes; the grab size and the ISP
// size follow the device's own bytes-per-pixel of the data type.
TEST_F(SdkTest, RoiLineBytesGiveTheGrabSizeOfTheirType) {
  struct Case {
    uint8_t type;
    int lineBytes;  // 320 pixels of the type
  };
  const Case cases[] = {{1, 320}, {6, 400}, {5, 640}, {8, 640}, {9, 800},  {10, 960},
                        {12, 800}, {13, 960}, {32, 960}, {48, 960}, {7, 480}, {11, 560}};
  for (const Case& c : cases) {
    ASSERT_EQ(InitDevice(nullptr, 320, 240, 0, c.type, 1, 0, dev), 1) << int(c.type);
    ASSERT_EQ(SetRoi(0, 0, c.lineBytes, 240, 0, 0, 1, 1, 1, dev), 1) << int(c.type);
    uint32_t size = 0;
    ASSERT_EQ(CalculateGrabSize(&size, dev), 1);
    EXPECT_EQ(size, static_cast<uint32_t>(c.lineBytes) * 240u) << "type " << int(c.type);
  }
}

TEST_F(SdkTest, DisplayShowsTheCallersImageAtItsOwnSize) {
  SizeSink sink;
  ASSERT_EQ(InitDevice(&sink, 320, 240, 0, 6, 1, 0, dev), 1);
  for (auto [w, h] : {std::pair<int, int>{64, 48}, {640, 480}, {320, 240}}) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0x40);
    ZqFrameInfo info{};
    info.width = static_cast<uint16_t>(w);
    info.height = static_cast<uint16_t>(h);
    ASSERT_EQ(DisplayRGB24(rgb.data(), &info, dev), 1) << w << "x" << h;
    std::lock_guard<std::mutex> g(sink.lock);
    EXPECT_EQ(sink.last, std::make_pair(w, h));
  }
}

TEST_F(SdkTest, SizesNoBoardStreamsAreRefusedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InitDevice(nullptr, 65535, 65535, 0, 6, 1, 0, dev), ZQ_ERROR_RANGE);
  std::vector<uint8_t> rgb(64 * 48 * 3);
  ZqFrameInfo info{};
  info.width = 65535;
  info.height = 65535;
  EXPECT_EQ(DisplayRGB24(rgb.data(), &info, dev), ZQ_ERROR_RANGE);
  EXPECT_EQ(ImageProcess(rgb.data(), rgb.data(), 65535, 65535, &info, dev), ZQ_ERROR_PARAMETER);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "refused before any work";
  // A 4208 x 3120 sensor is within the bounds.
  EXPECT_EQ(InitDevice(nullptr, 4208, 3120, 0, 6, 1, 0, dev), 1);
}

TEST_F(SdkTest, ImageTransformToRgbNeedsTheWholeInput) {
  ASSERT_EQ(InitDevice(nullptr, 64, 48, 0, 4, 1, 0, dev), 1);
  std::vector<uint8_t> small(16), whole(64 * 48 * 2, 0x55), rgb(64 * 48 * 3);
  ZqImageDesc in{4, 0, 64, 48, small.data(), static_cast<uint32_t>(small.size()), 0};
  ZqImageDesc out{32, 0, 0, 0, rgb.data(), static_cast<uint32_t>(rgb.size()), 0};
  EXPECT_EQ(ImageTransform(&in, &out, nullptr, 1, dev), ZQ_ERROR_PARAMETER);
  in.data = whole.data();
  in.size = static_cast<uint32_t>(whole.size());
  EXPECT_EQ(ImageTransform(&in, &out, nullptr, 1, dev), 1);
  EXPECT_EQ(out.width, 64u);
}

TEST_F(SdkTest, ANegativeGammaIsRefused) {
  int before = -1;
  ASSERT_EQ(GetGamma(&before, dev), 1);
  EXPECT_EQ(SetGamma(-1, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(SetGamma(INT32_MIN, dev), ZQ_ERROR_PARAMETER);
  int after = -1;
  ASSERT_EQ(GetGamma(&after, dev), 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(SetGamma(0, dev), 1);  // a flat table, but a defined one
}

}  // namespace

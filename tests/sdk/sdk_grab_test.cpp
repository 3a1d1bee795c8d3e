// Grab family of the device SDK: a streaming simulated sensor, frames through GrabFrame.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/sdk/sdk_fixture.h"

namespace {

TEST_F(SdkGrabTest, GrabFrameDeliversTheGrabSizeAndItsGeometry) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  std::vector<uint8_t> buf(grabSize);
  for (int k = 0; k < 5; ++k) {
    ZqFrameInfo info{};
    uint32_t n = 0;
    int ret = GrabFrame(buf.data(), grabSize, &n, &info, dev);
    ASSERT_EQ(ret, 1) << "frame " << k;
    EXPECT_EQ(n, grabSize);
    EXPECT_EQ(info.width, W);
    EXPECT_EQ(info.height, H);
  }
  EXPECT_EQ(CloseVideo(dev), 1);
}

TEST_F(SdkGrabTest, GrabAfterTheModuleStopsIsNegativeNeverZero) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  std::vector<uint8_t> buf(grabSize);
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, nullptr, dev), 1);
  // The module is held in reset and power-down: it stops streaming. The frames already
  // on their way (the board's buffering, the host's ring: more of them on a slow
  // machine) still come, then the grab fails.
  ASSERT_EQ(SensorEnable(0x3, 0, dev), 1);
  int ret = 1;
  for (int k = 0; k < 300 && ret == 1; ++k) ret = GrabFrame(buf.data(), grabSize, &n, nullptr, dev);
  EXPECT_LT(ret, 0);
  EXPECT_EQ(CloseVideo(dev), 1);
}

TEST_F(SdkGrabTest, GrabFromAnUnknownDeviceOrIntoNoBufferIsRefused) {
  uint8_t b[4];
  uint32_t n = 0;
  EXPECT_EQ(GrabFrame(b, sizeof(b), &n, nullptr, 9999), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(GrabFrame(nullptr, 4, &n, nullptr, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(OpenVideo(0, dev), ZQ_ERROR_PARAMETER);
}

TEST_F(SdkGrabTest, GrabbedFramesConvertToAnImageOfTheScene) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  std::vector<uint8_t> buf(grabSize), rgb(W * H * 3, 0), plain(W * H * 3, 0);
  ZqFrameInfo info{};
  uint32_t n = 0;
  ASSERT_EQ(GrabFrame(buf.data(), grabSize, &n, &info, dev), 1);
  ASSERT_EQ(ImageProcess(buf.data(), rgb.data(), W, H, &info, dev), 1);
  ASSERT_EQ(DataToRGB24(buf.data(), plain.data(), W, H, kMipi10, dev), 1);
  // The chart has bars and patches: neither image is flat.
  for (const auto* img : {&rgb, &plain}) {
    const auto [lo, hi] = std::minmax_element(img->begin(), img->end());
    EXPECT_LT(*lo, *hi);
  }
  EXPECT_EQ(ImageProcess(nullptr, rgb.data(), W, H, &info, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ImageProcess(buf.data(), rgb.data(), 0, H, &info, dev), ZQ_ERROR_PARAMETER);
  // Display marks the image (cross overlay) on its own copy, never on the caller's.
  ASSERT_EQ(SetCrossOn(1, dev), 1);
  const std::vector<uint8_t> before = rgb;
  DisplayRGB24(rgb.data(), &info, dev);
  EXPECT_EQ(rgb, before);
  EXPECT_EQ(CloseVideo(dev), 1);
}

// Bus traffic, grabs and settings from three threads at once (run under TSan too).
TEST_F(SdkGrabTest, BusTrafficAndGrabsFromThreeThreads) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  std::atomic<bool> stop{false};
  std::atomic<int> busFailures{0}, grabs{0};
  std::thread bus([&] {
    while (!stop) {
      uint16_t v = 0;
      if (ReadSensorReg(kSensorSlave, 0x0016, &v, kMode16Addr8Data, dev) != 1 || v != 0x42) ++busFailures;
    }
  });
  std::thread settings([&] {
    for (int k = 0; !stop; ++k) {
      SetGamma(100 + k % 50, dev);
      int g = 0;
      GetGamma(&g, dev);
      IsDevConnect(dev);
    }
  });
  std::vector<uint8_t> buf(grabSize);
  for (int k = 0; k < 20; ++k) {
    uint32_t n = 0;
    ZqFrameInfo info{};
    if (GrabFrame(buf.data(), grabSize, &n, &info, dev) == 1) ++grabs;
  }
  stop = true;
  bus.join();
  settings.join();
  EXPECT_EQ(busFailures, 0);
  EXPECT_GE(grabs, 18);
  EXPECT_EQ(CloseVideo(dev), 1);
}

}  // namespace

namespace {

// The play start on newer kits: hold, RGB24 as the target format, restart, then
// GrabFrameEx with width x height x 3 bytes.
TEST_F(SdkGrabTest, HeldRestartedStreamDeliversTheTargetFormatThroughGrabFrameEx) {
  constexpr int W = 320, H = 240;
  StartVideo(W, H);
  ASSERT_EQ(CloseVideo(dev), 1);
  ASSERT_EQ(GrabHold(dev), 1);
  ASSERT_EQ(SetTargetFormat(32, dev), 1);
  ASSERT_EQ(GrabRestart(0.0, 0, dev), 1);
  const uint32_t s = W * H * 3;
  ASSERT_EQ(OpenVideo(s, dev), 1);
  std::vector<uint8_t> buf(s);
  uint64_t lastId = 0;
  for (int k = 0; k < 3; ++k) {
    ZqFrameInfoEx info{};
    uint32_t n = 0;
    ASSERT_EQ(GrabFrameEx(buf.data(), s, &n, &info, dev), 1) << "frame " << k;
    EXPECT_EQ(n, s);
    EXPECT_EQ(info.format, 32);
    EXPECT_EQ(info.width, W);
    EXPECT_EQ(info.height, H);
    EXPECT_EQ(info.status, 1);
    EXPECT_GT(info.frameId, lastId);
    lastId = info.frameId;
  }
  const auto [lo, hi] = std::minmax_element(buf.begin(), buf.end());
  EXPECT_LT(*lo, *hi) << "the chart, not a flat image";

  // Held, no frame comes: the grab times out, negative.
  ASSERT_EQ(GrabHold(dev), 1);
  uint32_t n = 0;
  EXPECT_LT(GrabFrame(buf.data(), s, &n, nullptr, dev), 0);
  ASSERT_EQ(GrabRestart(0.0, 0, dev), 1);
  EXPECT_EQ(GrabFrame(buf.data(), s, &n, nullptr, dev), 1);

  EXPECT_EQ(SetTargetFormat(256, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(GrabRestart(-1.0, 0, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(GrabRestart(0.0, -1, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(CloseVideo(dev), 1);
}

}  // namespace

// Geometry, ROI and buffer operations of the device base, and the ISP settings store.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "driver/device/zq_dev_base.h"
#include "platform/byte_order.h"

namespace {

// Records the ROI block that SetRoi sends with control code 321.
class RoiDevice : public ZqDevBase {
 public:
  RoiDevice() : ZqDevBase("FX3#ROI0") {}
  int RestoreVideo(unsigned) override { return ZQ_OK; }
  int PixelsToBytes(int n, uint8_t format) override { return format == 0 ? n * 5 / 4 : n; }
  int InitDisplay(void*, uint16_t, uint16_t, uint8_t, int, int) override { return ZQ_OK; }
  uint32_t FrameLineBytes() const { return m_uFrameLineBytes; }
  uint32_t FrameLines() const { return m_uFrameLines; }
  uint16_t IspWidth() const { return m_uIspWidth; }
  uint16_t IspHeight() const { return m_uIspHeight; }
  const uint32_t* Roi() const { return m_Video321; }
  const uint8_t* Lut() const { return m_byDisplayLut; }
  int StoreGamma(int g) {
    m_StoredIsp.gamma = g;
    return 0;
  }
  void StoreContrast(int c) { m_StoredIsp.contrast = c; }
  uint8_t* DisplayBuffer() const { return m_pDisplayBuf; }
};

uint16_t Col(const uint32_t* roi, int i) { return static_cast<uint16_t>(roi[7 + i / 2] >> (16 * (i % 2))); }
uint16_t Row(const uint32_t* roi, int i) { return static_cast<uint16_t>(roi[10 + i / 2] >> (16 * (i % 2))); }

}  // namespace

TEST(DeviceGeometry, LineBytesToPixelsByFormat) {
  ZqDevBase dev("FX3#GEO0");
  struct Case {
    uint16_t bytes;
    uint8_t format;
    int pixels;
  } cases[] = {
      {1000, 0, 800}, {1000, 6, 800}, {1000, 2, 500},  {1000, 8, 500},  {1000, 7, 666}, {1000, 9, 400},
      {1000, 12, 400}, {999, 10, 333}, {999, 48, 333}, {1001, 11, 572}, {1000, 1, 1000}, {1000, 99, 1000},
      // Full-size RAW10 line of the 4208-pixel sensor.
      {5260, 0, 4208},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dev.LineBytesToPixels(c.bytes, c.format), c.pixels) << int(c.format) << " " << c.bytes;
}

TEST(DeviceGeometry, SetRoiWindowsAndCounts) {
  RoiDevice dev;
  dev.InitIsp(4208, 3120, 0, 0);
  // Two windows across, one down, in bytes of RAW10.
  ASSERT_EQ(dev.SetRoi(100, 20, 500, 300, 40, 10, 2, 1, 1), ZQ_OK);
  EXPECT_EQ(dev.FrameLineBytes(), 1000u);
  EXPECT_EQ(dev.FrameLines(), 300u);
  EXPECT_EQ(dev.IspWidth(), 800);
  EXPECT_EQ(dev.IspHeight(), 300);
  const uint32_t* roi = dev.Roi();
  EXPECT_EQ(roi[0], 1u);
  EXPECT_EQ(roi[1], 1u);
  EXPECT_EQ(roi[2], 1u);
  EXPECT_EQ(roi[3], 0u);
  EXPECT_EQ(roi[4], 1u);
  EXPECT_EQ(roi[5], 0u);
  EXPECT_EQ(Col(roi, 0), 100);
  EXPECT_EQ(Col(roi, 1), 599);
  EXPECT_EQ(Col(roi, 2), 640);
  EXPECT_EQ(Col(roi, 3), 1139);
  EXPECT_EQ(Row(roi, 0), 20);
  EXPECT_EQ(Row(roi, 1), 319);
  // A count of 0 is one window for the bounds, but the line bytes use 0.
  ASSERT_EQ(dev.SetRoi(0, 0, 500, 300, 0, 0, 0, 4, 1), ZQ_OK);
  EXPECT_EQ(dev.FrameLineBytes(), 0u);
  EXPECT_EQ(dev.Roi()[1], 1u);
  EXPECT_EQ(dev.Roi()[2], 0u);
  EXPECT_EQ(dev.Roi()[6], 1u);  // vertical count 4 clamped to 3
}

TEST(DeviceGeometry, RoiThroughControlCode) {
  RoiDevice dev;
  dev.InitIsp(1000, 800, 0, 0);
  uint8_t b[24] = {};
  const uint16_t f[8] = {8, 4, 400, 200, 0, 0, 1, 1};
  for (int i = 0; i < 8; ++i) platform::PutLe16(b + 2 * i, f[i]);
  EXPECT_EQ(dev.Ctrl(0, 304, 0, b, sizeof(b)), ZQ_OK);
  EXPECT_EQ(dev.FrameLineBytes(), 0u);  // enable follows the MIPI flag: off
  EXPECT_EQ(Col(dev.Roi(), 1), 407);
  // kind 1: pixels, enable in word 4.
  uint8_t b1[28] = {};
  memcpy(b1, b, 16);
  platform::PutLe32(b1 + 16, 1);
  EXPECT_EQ(dev.Ctrl(0, 304, 1, b1, sizeof(b1)), ZQ_OK);
  EXPECT_EQ(dev.IspWidth(), 400);
  EXPECT_EQ(dev.FrameLineBytes(), 500u);  // 400 pixels of RAW10
}

TEST(DeviceGeometry, FrameBufferConfigRefusesAnUpLimitAboveTheBuffer) {
  ZqDevBase dev("FX3#BUF0");  // the base has no buffer of its own
  BufferConfig c{};
  dev.GetFrameBufferConfig(&c);
  EXPECT_EQ(c.UpLimit, 0x800000u);
  EXPECT_EQ(c.Frames, 4u);
  EXPECT_EQ(c.FrameLatency, 30000u);
  c.UpLimit = 1;
  c.Frames = 9;
  EXPECT_EQ(dev.SetFrameBufferConfig(&c), ZQ_ERROR_PARAMETER);
  BufferConfig after{};
  dev.GetFrameBufferConfig(&after);
  EXPECT_EQ(after.Frames, 4u);
}

TEST(DeviceGeometry, InitIspWorkBuffersAtFullSize) {
  RoiDevice dev;
  EXPECT_EQ(dev.InitIsp(4208, 3120, 0, 0), ZQ_OK);
  ASSERT_NE(dev.DisplayBuffer(), nullptr);
  // The whole RGB24 frame and the slack are writable.
  memset(dev.DisplayBuffer(), 0x5A, size_t{4208} * 3120 * 3 + 4096);
  EXPECT_EQ(dev.InitIsp(64, 48, 2, 0), ZQ_OK);
}

TEST(DeviceIsp, SettersKeepTheLowByteAndApplyFollowsItsFlags) {
  RoiDevice dev;
  int v = 0;
  EXPECT_EQ(dev.SetHotCpth(300), ZQ_OK);
  dev.GetHotCpth(&v);
  EXPECT_EQ(v, 44);
  dev.SetDeadCpth(0x1FF);
  dev.GetDeadCpth(&v);
  EXPECT_EQ(v, 255);

  // Defaults hold from construction: the tone table of gamma and contrast 100 is neutral.
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(dev.Lut()[i], i);
  EXPECT_EQ(dev.ApplyIspSettings(0), ZQ_NOT_HANDLED);
  dev.StoreGamma(180);
  dev.StoreContrast(150);
  uint8_t before[256];
  memcpy(before, dev.Lut(), 256);
  EXPECT_EQ(dev.ApplyIspSettings(0x2), ZQ_OK);
  dev.GetGamma(&v);
  EXPECT_EQ(v, 100);
  dev.GetContrast(&v);
  EXPECT_EQ(v, 150);
  EXPECT_NE(memcmp(before, dev.Lut(), 256), 0);
  // Reset puts every live value back.
  dev.ResetSettings(0);
  dev.GetContrast(&v);
  EXPECT_EQ(v, 100);
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(dev.Lut()[i], i);
}

TEST(DeviceIsp, SnapshotNeverMixesTwoMatrices) {
  ZqDevBase dev("FX3#SNAP");
  const float a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float b[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      dev.SetColorMatrix((i & 1) ? b : a);
      dev.SetGamma((i & 1) ? 150 : 100);
    }
  });
  int mixed = 0;
  for (int n = 0; n < 20000; ++n) {
    IspSnapshot s;
    dev.SnapshotIsp(&s);
    const bool isA = memcmp(s.colorMatrix, a, sizeof(a)) == 0;
    const bool isB = memcmp(s.colorMatrix, b, sizeof(b)) == 0;
    if (!isA && !isB) ++mixed;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
}

// The stream stage's 2x2 rearrangement end to end: with [ISP] Rearrange2x2 in the device
// configuration file, MIPI RAW10 frames taken as format 0 (converted to RGB24 in one
// step, where the rearrangement sits) reach RGB24 rearranged before the demosaic, byte
// for byte as the kit demosaics the rearranged 8-bit samples.
#include <string>
#include <vector>

#include "driver/device/frame_convert.h"
#include "driver/isp/kit_binding.h"
#include "tests/common/test_files.h"
#include "tests/driver/video_fixture.h"

namespace {

std::vector<uint8_t> GrabRgb(CZqQBase& dev, size_t bytes) {
  FrameRecord r{};
  int ret = ZQ_ERROR_TIME_OUT;
  for (int tries = 0; tries < 5 && ret == ZQ_ERROR_TIME_OUT; ++tries) ret = dev.GrabFrameDirect(&r);
  EXPECT_EQ(ret, ZQ_OK);
  if (ret != ZQ_OK) return {};
  EXPECT_EQ(r.format, 32);
  EXPECT_EQ(r.dataSize, bytes);
  std::vector<uint8_t> out(r.data, r.data + std::min<size_t>(bytes, r.dataSize));
  EXPECT_EQ(dev.ReleaseFrame(&r), ZQ_OK);
  return out;
}

TEST_F(VideoTest, Rearrange2x2SettingRearrangesRawFramesBeforeTheDemosaic) {
  constexpr int W = 320, H = 240;
  const size_t rgbBytes = static_cast<size_t>(W) * H * 3;
  const KitFunctions& kit = Kit();
  ASSERT_NE(kit.bayer2rgbRoi, nullptr);
  StartSensor(W, H);
  testfiles::TempDir dir;
  const std::string ini = dir / "device.ini";
  testfiles::WriteAll(ini, "[ISP]\r\nRearrange2x2=1\r\n");
  ASSERT_EQ(dev->LoadConfigIni(ini.c_str()), ZQ_OK);
  // Format 0: MIPI RAW10 as format 6 is, but converted to RGB24 in one step.
  dev->InitDevice(nullptr, W, H, 0, 0, 0, 0);
  ASSERT_EQ(dev->SetRoi(0, 0, static_cast<uint16_t>(W * 5 / 4), H, 0, 0, 1, 1, 1), ZQ_OK);
  ASSERT_EQ(dev->SetTargetFormat(32), ZQ_OK);
  ASSERT_EQ(dev->OpenVideo(static_cast<unsigned>(rgbBytes)), ZQ_OK);
  const std::vector<uint8_t> on = GrabRgb(*dev, rgbBytes);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);

  std::vector<uint8_t> raw8 = SensorRaw8();
  ASSERT_EQ(raw8.size(), static_cast<size_t>(W) * H);
  Rearrange2x2Samples8(raw8.data(), W, W, H);
  std::vector<uint8_t> expected(rgbBytes);
  const KitImage in{KIT_SAMPLE_8, 1, W, H, raw8.data(), 0, 0, W, H};
  const KitImage out{KIT_SAMPLE_8, 3, W, H, expected.data(), 0, 0, W, H};
  ASSERT_EQ(kit.bayer2rgbRoi(in, out, KitBayerCode(0)), 0);
  EXPECT_TRUE(on == expected);

  // Without the setting the frame is demosaicked as it came.
  testfiles::WriteAll(ini, "[ISP]\r\nRearrange2x2=0\r\n");
  ASSERT_EQ(dev->LoadConfigIni(ini.c_str()), ZQ_OK);
  ASSERT_EQ(dev->OpenVideo(static_cast<unsigned>(rgbBytes)), ZQ_OK);
  const std::vector<uint8_t> off = GrabRgb(*dev, rgbBytes);
  EXPECT_EQ(dev->CloseVideo(), ZQ_OK);
  EXPECT_FALSE(off == expected);
}

}  // namespace

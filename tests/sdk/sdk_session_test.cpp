// A whole session through the SDK as the operator program runs it: open the simulated
// board, power the module, identify and initialise SIM4208 from the shipped sensor
// configuration file, open video at full size and grab 100 frames through the ISP.
#include <algorithm>
#include <string>
#include <vector>

#include "app/config/sensor_config.h"
#include "app/config/sensor_file.h"
#include "tests/sdk/sdk_fixture.h"

TEST_F(SdkTest, Sim4208SessionFromTheShippedConfigurationFile) {
  // Five rails are given in one call; rail 4 gets 0 mV and stays off, while the other four are set
  // and switched on.
  const int rails[5] = {0, 1, 2, 3, 4};
  const int mv[5] = {2800, 1800, 1200, 2800, 0};
  const int on[5] = {1, 1, 1, 1, 0};
  // Each SDK call here answers 1 on success, so any other value stops the test.
  ASSERT_EQ(PmuSetVoltage(rails, mv, 5, dev), 1);
  ASSERT_EQ(PmuSetOnOff(rails, on, 5, dev), 1);
  ASSERT_EQ(SetSensorClock(1, 240, dev), 1);

  SensorFileBuffers buffers;
  SensorConfig cfg;
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &cfg), 1);
  ASSERT_EQ(cfg.width, 4208);
  ASSERT_EQ(cfg.height, 3120);
  ASSERT_EQ(SensorEnable(static_cast<uint8_t>(cfg.pin), 1, dev), 1);
  const ZqSensorRecord rec = ZqSensorRecordFrom(cfg);
  // Clearing the low bit drops an odd trailing entry, so an odd list of 37 words is passed as 36.
  EXPECT_EQ(rec.ParaList.count, static_cast<int32_t>(cfg.ParaList.size() & ~size_t{1}));
  ASSERT_EQ(SensorIsMe2(&rec, 1, 0, dev), 1);
  // The initialisation list is the record's even-length word list, sent to the file's slave
  // address in the file's register mode.
  ASSERT_EQ(InitSensor2(static_cast<uint16_t>(cfg.SlaveID), rec.ParaList.words, rec.ParaList.count,
                        static_cast<uint8_t>(cfg.mode), dev),
            1);

  const int W = cfg.width, H = cfg.height;
  const uint8_t type = static_cast<uint8_t>(cfg.type);
  ASSERT_EQ(InitDevice(nullptr, static_cast<uint16_t>(W), static_cast<uint16_t>(H), static_cast<uint8_t>(cfg.port),
                       type, 1, 0, dev),
            1);
  // The ROI width is given in line bytes, five bytes per four pixels here: 4208 pixels give 4208 *
  // 5 / 4 = 5260 bytes per line.
  ASSERT_EQ(SetRoi(0, 0, W * 5 / 4, H, 0, 0, 1, 1, 1, dev), 1);
  uint32_t grabSize = 0;
  ASSERT_EQ(CalculateGrabSize(&grabSize, dev), 1);
  // The grab size is the ROI's bytes and nothing more: 5260 * 3120 = 16,411,200 bytes.
  ASSERT_EQ(grabSize, static_cast<uint32_t>(W * 5 / 4 * H));
  ASSERT_EQ(OpenVideo(grabSize, dev), 1);
  ASSERT_EQ(SetGamma(100, dev), 1);
  ASSERT_EQ(SetContrast(100, dev), 1);
  ASSERT_EQ(SetSaturation(128, dev), 1);
  ASSERT_EQ(SetDigitalGain(1.0f, 1.0f, 1.0f, dev), 1);

  std::vector<uint8_t> buf(grabSize), rgb(static_cast<size_t>(W) * H * 3);
  int good = 0, bad = 0;
  // A grab that answers 0 is counted as bad and skipped, and a negative answer ends the test; no
  // more than 100 grabs are made.
  for (int k = 0; k < 100 && good + bad < 100; ++k) {
    ZqFrameInfo info{};
    uint32_t n = 0;
    const int ret = GrabFrame(buf.data(), grabSize, &n, &info, dev);
    ASSERT_GE(ret, 0) << "frame " << k;
    if (ret == 0) {
      ++bad;
      continue;
    }
    ++good;
    ASSERT_EQ(n, grabSize);
    ASSERT_EQ(info.width, W);
    ASSERT_EQ(info.height, H);
    ASSERT_EQ(ImageProcess(buf.data(), rgb.data(), W, H, &info, dev), 1);
  }
  // Up to five bad frames out of the 100 are tolerated.
  EXPECT_GE(good, 95);
  std::vector<uint8_t> plain(rgb.size());
  // The raw buffer is converted again without the ISP settings, to compare a plain conversion with
  // the processed image.
  ASSERT_EQ(DataToRGB24(buf.data(), plain.data(), W, H, type, dev), 1);
  // The chart's black bars and white patches: both images span nearly the full range.
  for (const auto* img : {&rgb, &plain}) {
    const auto [lo, hi] = std::minmax_element(img->begin(), img->end());
    EXPECT_LT(*lo, 32);
    EXPECT_GT(*hi, 200);
  }
  EXPECT_EQ(CloseVideo(dev), 1);
}

// ISP settings of the device SDK: what is set is what is read back; bad values refused.
#include <vector>

#include "tests/sdk/sdk_fixture.h"

TEST_F(SdkTest, IspSettingsReadBackWhatWasSet) {
  struct Case {
    const char* name;
    int (*set)(int, int);
    int (*get)(int*, int);
    int value;
  } cases[] = {
      {"gamma", SetGamma, GetGamma, 120},           {"contrast", SetContrast, GetContrast, 90},
      {"saturation", SetSaturation, GetSaturation, 140}, {"sharpness", SetSharpness, GetSharpness, 3},
      {"noise", SetNoiseReduction, GetNoiseReduction, 2}, {"dead", SetDeadPixelsClean, GetDeadPixelsClean, 1},
      {"hot threshold", SetHotCpth, GetHotCpth, 40},  {"dead threshold", SetDeadCpth, GetDeadCpth, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.set(c.value, dev), 1);
    int v = -1;
    ASSERT_EQ(c.get(&v, dev), 1);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(c.get(nullptr, dev), ZQ_ERROR_PARAMETER);
  }
  ASSERT_EQ(SetRaw2RgbAlgorithm(3, dev), 1);
  uint8_t a = 0;
  ASSERT_EQ(GetRaw2RgbAlgorithm(&a, dev), 1);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(SetRaw2RgbAlgorithm(5, dev), ZQ_ERROR_PARAMETER);
  ASSERT_EQ(SetDigitalGain(1.25f, 1.0f, 1.5f, dev), 1);
  float r = 0, g = 0, b = 0;
  ASSERT_EQ(GetDigitalGain(&r, &g, &b, dev), 1);
  EXPECT_FLOAT_EQ(r, 1.25f);
  EXPECT_FLOAT_EQ(g, 1.0f);
  EXPECT_FLOAT_EQ(b, 1.5f);
  EXPECT_EQ(SetDigitalGain(0.0f / 0.0f, 1.0f, 1.0f, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(SetRawFormat(4, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(SetYUV422Format(2, dev), 1);
}

// The colour steps on an image that is RGB already: a one-shot white balance estimated
// from it is stored as ImageProcess stores it and applied at once; bad images are refused.
TEST_F(SdkTest, ProcessRgb24AppliesTheColourStepsAndTheOneShotWhiteBalance) {
  const int w = 256, h = 128;  // enough pixels for the estimate's sums
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < img.size(); i += 3) {
    img[i] = 80;       // B
    img[i + 1] = 120;  // G
    img[i + 2] = 100;  // R
  }
  ASSERT_EQ(SetDigitalGain(1.0f, 1.0f, 1.0f, dev), 1);
  ASSERT_EQ(SetAWB(1, dev), 1);
  ASSERT_EQ(ProcessRGB24(img.data(), w, h, dev), 1);
  float r = 0, g = 0, b = 0;
  ASSERT_EQ(GetDigitalGain(&r, &g, &b, dev), 1);
  EXPECT_NEAR(r / g, 1.2f, 0.02f);
  EXPECT_NEAR(b / g, 1.5f, 0.02f);
  for (size_t i = 0; i < img.size(); i += 3) {
    ASSERT_NEAR(img[i], img[i + 1], 3) << i;
    ASSERT_NEAR(img[i + 2], img[i + 1], 3) << i;
  }
  EXPECT_EQ(ProcessRGB24(nullptr, w, h, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ProcessRGB24(img.data(), 0, h, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ProcessRGB24(img.data(), w, -1, dev), ZQ_ERROR_PARAMETER);
}

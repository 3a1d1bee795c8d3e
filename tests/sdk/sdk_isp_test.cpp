// ISP settings of the device SDK: what is set is what is read back; bad values refused.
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

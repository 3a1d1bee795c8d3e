// Power family of the device SDK: rail lists reach the board's power unit.
#include "tests/sdk/sdk_fixture.h"

TEST_F(SdkTest, RailsArePoweredAndMeasured) {
  const int rails[5] = {0, 1, 2, 3, 4};
  const int rise[5] = {3000, 3000, 3000, 3000, 1000};
  const int zero[5] = {};
  const int mv[5] = {2800, 1800, 1200, 2800, 0};
  const int on[5] = {1, 1, 1, 1, 0};
  ASSERT_EQ(PmuSetRise(rails, rise, 5, dev), 1);
  ASSERT_EQ(PmuSetCurrentRange(rails, zero, 5, dev), 1);
  ASSERT_EQ(PmuSetVoltage(rails, zero, 5, dev), 1);
  ASSERT_EQ(PmuSetOnOff(rails, on, 5, dev), 1);
  ASSERT_EQ(PmuSetVoltage(rails, mv, 5, dev), 1);
  int na[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(PmuGetCurrent(rails, na, 5, dev), 1);
  for (int v : na) EXPECT_GE(v, 0);
}

TEST_F(SdkTest, PowerListsOutsideTheRailTableAreRefused) {
  const int bad[2] = {0, 7};
  const int values[11] = {};
  const int many[11] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 0};
  int out[11] = {};
  EXPECT_EQ(PmuSetVoltage(bad, values, 2, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(PmuSetVoltage(many, values, 11, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(PmuSetVoltage(many, values, -1, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(PmuSetOnOff(nullptr, values, 2, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(PmuGetCurrent(bad, out, 2, dev), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(PmuSetVoltage(many, values, 0, dev), 1);  // nothing to do
}

// Readings are nanoamps: a sensor streaming from powered rails draws tens of milliamps
// on avdd and dvdd, a few on dovdd, as the status line shows them (divided by 10^6).
TEST_F(SdkGrabTest, AStreamingSensorsCurrentsAreNanoampsOfTensOfMilliamps) {
  const int rails[3] = {0, 1, 2};
  const int mv[3] = {2800, 1800, 1200};
  const int on[3] = {1, 1, 1};
  ASSERT_EQ(PmuSetVoltage(rails, mv, 3, dev), 1);
  ASSERT_EQ(PmuSetOnOff(rails, on, 3, dev), 1);
  StartVideo(320, 240);
  int na[3] = {-1, -1, -1};
  ASSERT_EQ(PmuGetCurrent(rails, na, 3, dev), 1);
  EXPECT_GT(na[0], 10'000'000) << "avdd";
  EXPECT_GT(na[1], 1'000'000) << "dovdd";
  EXPECT_GT(na[2], 10'000'000) << "dvdd";
  for (int v : na) EXPECT_LT(v, 1'000'000'000) << "below an ampere";
  EXPECT_EQ(CloseVideo(dev), 1);
}

// The device SDK over simulated board 1: the SDK loads the plug-in beside it, which
// enumerates the simulated board (TESTRIG_SIM=1 in the test environment).
#pragma once
#include <gtest/gtest.h>

#include "zqccm2.h"
#include "zq_status.h"

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* names[8] = {};
    int count = 0;
    ASSERT_EQ(EnumerateDevice(names, 8, &count), 1);
    ASSERT_GE(count, 1);
    name = names[0];
    FreeEnumeratedDevice(names, count);
    ASSERT_EQ(OpenDevice(name.c_str(), &dev, 0), 1);
  }
  void TearDown() override { EXPECT_EQ(CloseDevice(dev), 1); }

  // Releases the sensor's control lines (PWDN and RESET high) so that it answers.
  void WakeSensor() { ASSERT_EQ(SensorEnable(0x3, 1, dev), 1); }

  std::string name;
  int dev = 0;
};

// The simulated sensor's address (8-bit form) and register mode.
inline constexpr uint8_t kSensorSlave = 0x6C;
inline constexpr uint8_t kMode16Addr8Data = 3;

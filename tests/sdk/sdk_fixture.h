// The device SDK over simulated board 1: the SDK loads the plug-in beside it, which
// enumerates the simulated board (TESTRIG_SIM=1 in the test environment).
#pragma once
#include <gtest/gtest.h>

#include "tests/common/sim_hook.h"
#include "zqccm2.h"
#include "zq_status.h"

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from a simulated board in its power-on state, whatever the test
    // before it powered, streamed or injected.
    testhook::ResetPluginSimBoards();
    char* names[8] = {};
    int count = 0;
    ASSERT_EQ(EnumerateDevice(names, 8, &count), 1);
    ASSERT_GE(count, 1);
    name = names[0];
    FreeEnumeratedDevice(names, count);
    ASSERT_EQ(OpenDevice(name.c_str(), &dev, 0), 1);
  }
  void TearDown() override {
    EXPECT_EQ(CloseDevice(dev), 1);
    testhook::ResetPluginSimBoards();
  }

  // Releases the sensor's control lines (PWDN and RESET high) so that it answers.
  void WakeSensor() { ASSERT_EQ(SensorEnable(0x3, 1, dev), 1); }

  std::string name;
  int dev = 0;
};

// The simulated sensor's address (8-bit form) and register mode.
inline constexpr uint8_t kSensorSlave = 0x6C;
inline constexpr uint8_t kMode16Addr8Data = 3;

// A board whose simulated sensor streams RAW10 into an opened video path.
class SdkGrabTest : public SdkTest {
 protected:
  // Starts the sensor streaming RAW10 at width x height and sets up the grab for it.
  void StartVideo(int width, int height) {
    WakeSensor();
    auto put16 = [&](uint16_t reg, uint16_t v) {
      ASSERT_EQ(WriteSensorReg(kSensorSlave, reg, v >> 8, kMode16Addr8Data, dev), 1);
      ASSERT_EQ(WriteSensorReg(kSensorSlave, reg + 1, v & 0xFF, kMode16Addr8Data, dev), 1);
    };
    put16(0x0112, 0x0A0A);
    put16(0x0340, 0x0200);
    put16(0x0202, 0x01F0);  // exposure: most of the frame
    put16(0x034C, static_cast<uint16_t>(width));
    put16(0x034E, static_cast<uint16_t>(height));
    ASSERT_EQ(WriteSensorReg(kSensorSlave, 0x0100, 1, kMode16Addr8Data, dev), 1);
    ASSERT_EQ(InitDevice(nullptr, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, kMipi10, 1, 0, dev),
              1);
    ASSERT_EQ(SetRoi(0, 0, width * 5 / 4, height, 0, 0, 1, 1, 1, dev), 1);
    ASSERT_EQ(CalculateGrabSize(&grabSize, dev), 1);
    ASSERT_GT(grabSize, 0u);
    ASSERT_EQ(OpenVideo(grabSize, dev), 1);
  }

  static constexpr uint8_t kMipi10 = 6;
  uint32_t grabSize = 0;
};

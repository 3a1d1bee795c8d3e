// GPIO levels, the sensor's control lines and the soft pins of the device object, on
// the simulated board's FPGA registers.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "tests/driver/sensor_device_fixture.h"

namespace {

class DeviceGpioTest : public SensorDeviceTest {
 protected:
  int Ctrl32(int code, size_t offset, uint32_t value) {
    uint8_t block[64] = {};
    platform::PutLe32(block + offset, value);
    return dev->Ctrl(0, code, 0, block, sizeof(block));
  }
};

TEST_F(DeviceGpioTest, SoftPinFunctionsGoThroughTheMultiplexerTable) {
  struct Round {
    uint8_t functions[10];  // pins 17 .. 26
    uint16_t mux[10];
  } rounds[] = {
      {{13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, {3, 4, 5, 6, 7, 1, 2, 0, 8, 9}},
      {{23, 28, 29, 30, 31, 32, 33, 34, 35, 39}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 22}},
      {{24, 0, 12, 27, 36, 38, 40, 54, 255, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Round& r : rounds) {
    uint8_t block[8 + 26] = {};
    for (int k = 0; k < 16; ++k) block[8 + k] = 20;
    for (int k = 0; k < 10; ++k) block[8 + 16 + k] = r.functions[k];
    ASSERT_EQ(dev->Ctrl(0, 50, 0, block, sizeof(block)), ZQ_OK);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bus->Pins().SoftPinFunction(17 + k), r.mux[k]) << "pin " << 17 + k;
  }
  // The pins carrying functions 18, 19 and 30 (0: none).
  uint8_t functions[26];
  for (uint8_t& f : functions) f = 20;
  functions[21] = 18;  // pin 22
  functions[20] = 19;  // pin 21
  functions[4] = 30;   // pin 5
  ASSERT_EQ(dev->SetSoftPinConfig(functions), ZQ_OK);
  EXPECT_EQ(Fpga(0x103C), 22);
  EXPECT_EQ(Fpga(0x103D), 21);
  EXPECT_EQ(Fpga(0x1040), 5);
  functions[4] = 20;
  ASSERT_EQ(dev->SetSoftPinConfig(functions), ZQ_OK);
  EXPECT_EQ(Fpga(0x1040), 0);
}

TEST_F(DeviceGpioTest, GpioLevelsChangeOnlyTheirOwnBits) {
  ASSERT_EQ(Fpga(0x1013), 0x83);
  const int pins[2] = {1, 7}, levels[2] = {1, 1};
  ASSERT_EQ(dev->SetMultiGpioPinLevel(pins, levels, 2), ZQ_OK);
  EXPECT_EQ(Fpga(0x1013), 0x83 | 0x04);
  ASSERT_EQ(dev->SetGpioPinLevel(5, 1), ZQ_OK);
  ASSERT_EQ(dev->SetGpioPinLevel(1, 0), ZQ_OK);
  EXPECT_EQ(Fpga(0x1013), 0x83 | 0x40);
  EXPECT_EQ(dev->SetGpioPinLevel(6, 1), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->SetGpioPinLevel(0, 1), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(dev->SetMultiGpioPinLevel(nullptr, levels, 1), ZQ_ERROR_PARAMETER);
  EXPECT_TRUE(bus->Sensor().Answers());  // the control lines stayed high

  // Code 274: a list of pins and levels.
  uint8_t block[280] = {};
  platform::PutLe32(block + 20, 2);
  platform::PutLe32(block + 24, 2);
  platform::PutLe32(block + 28, 3);
  platform::PutLe32(block + 152, 1);
  platform::PutLe32(block + 156, 1);
  ASSERT_EQ(dev->Ctrl(0, 274, 0, block, sizeof(block)), ZQ_OK);
  EXPECT_TRUE(bus->Pins().GpioLevel(2));
  EXPECT_TRUE(bus->Pins().GpioLevel(3));
  EXPECT_TRUE(bus->Pins().GpioLevel(5));
}

TEST_F(DeviceGpioTest, ControlLinesHoldTheSensorInResetOrPowerDown) {
  // Code 48: +4 pin byte (bit 0 PWDN, bit 1 RESET, bit 2 PWDN2 level), +8 enable.
  auto enable = [&](uint8_t pins, uint32_t on) {
    uint8_t block[12] = {};
    block[4] = pins;
    platform::PutLe32(block + 8, on);
    return dev->Ctrl(0, 48, 0, block, sizeof(block));
  };
  struct Case {
    uint8_t pins;
    uint32_t on;
    uint16_t gpio;
    bool answers;
  } cases[] = {
      {3, 1, 0x03, true},   // both high: running
      {1, 1, 0x02, false},  // RESET low
      {2, 1, 0x01, false},  // PWDN low
      {7, 1, 0x83, true},
      {3, 0, 0x80, false},  // disabled: every line the other way
      {0, 0, 0x83, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pins " << int(c.pins) << " enable " << c.on);
    ASSERT_EQ(enable(c.pins, c.on), ZQ_OK);
    EXPECT_EQ(Fpga(0x1013) & 0x83, c.gpio);
    EXPECT_EQ(bus->Sensor().Answers(), c.answers);
  }
  // Disabling clears the GPIO outputs too.
  ASSERT_EQ(dev->SetGpioPinLevel(3, 1), ZQ_OK);
  ASSERT_EQ(enable(3, 0), ZQ_OK);
  EXPECT_EQ(Fpga(0x1013), 0x80);
}

TEST_F(DeviceGpioTest, PullupAndEnableOfTheSoftPins) {
  // Code 51 (+4) is the pull-up, code 52 (+0) the enable.
  ASSERT_EQ(Ctrl32(51, 4, 1), ZQ_OK);
  EXPECT_EQ(Fpga(0x1031) & 2, 0);    // pull-up not disabled
  EXPECT_EQ(Fpga(0x103E) & 1, 0);
  EXPECT_EQ(Fpga(0x1010), 0x1200);  // resistor selection 0
  ASSERT_EQ(Ctrl32(51, 4, 0), ZQ_OK);
  EXPECT_EQ(Fpga(0x1031) & 2, 2);
  EXPECT_EQ(Fpga(0x103E) & 1, 1);
  EXPECT_EQ(Fpga(0x1010), 0x0000);  // resistor selection 3
  ASSERT_EQ(Ctrl32(52, 0, 1), ZQ_OK);
  EXPECT_EQ(Fpga(0x1031), 3);
  ASSERT_EQ(Ctrl32(52, 0, 0), ZQ_OK);
  EXPECT_EQ(Fpga(0x1031), 2);
  // Code 272: the enable bit from its value.
  ASSERT_EQ(Ctrl32(272, 4, 1), ZQ_OK);
  EXPECT_EQ(Fpga(0x1031), 3);

  // PWM outputs are not on this board: -2 and nothing written.
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(dev->ApplyToSoftPin(0x20), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(board->CommandsSeen(), seen);
  EXPECT_EQ(dev->ApplyToSoftPin(0), ZQ_NOT_HANDLED);
}

TEST_F(DeviceGpioTest, ConcurrentCallersDoNotLoseEachOthersLevels) {
  // One caller toggles pin 3 while another sets and clears pin 1 and looks at it after
  // each change: a read-modify-write of the other caller that read the register before
  // this change and wrote it back after would undo it.
  // Every answer of the board comes a little late, so the two callers' transfers interleave.
  sim::Fault slow;
  slow.kind = sim::FaultKind::kDelay;
  slow.count = 1000000;
  slow.delayMs = 1;
  board->InjectFault(slow);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (int i = 0; !stop.load(); ++i) dev->SetGpioPinLevel(3, i & 1);
  });
  int lost = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(dev->SetGpioPinLevel(1, 1), ZQ_OK);
    if (!(Fpga(0x1013) & 0x04)) ++lost;
    ASSERT_EQ(dev->SetGpioPinLevel(1, 0), ZQ_OK);
    if (Fpga(0x1013) & 0x04) ++lost;
  }
  stop.store(true);
  other.join();
  board->ClearFaults();
  EXPECT_EQ(lost, 0);
}

}  // namespace

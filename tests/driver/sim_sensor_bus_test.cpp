// The camera module side of a simulated board through the real link: the sensor
// follows its RESET and PWDN lines (FPGA register 0x1013) and its supply, the focus
// driver its own supply, and a focus driver of another family can take the bus.
#include <vector>

#include "sim/sensor_source.h"
#include "sim/sim_af_driver.h"
#include "sim/sim_sensor_bus.h"
#include "tests/driver/link_fixture.h"

namespace {

class SimSensorBusTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    const sim::SimulatedBoardParts* parts = sim::FindSimulatedBoardParts(board);
    ASSERT_NE(parts, nullptr);
    bus = parts->sensorBus.get();
    ASSERT_NE(bus, nullptr);
  }

  int WriteFpga(uint16_t reg, uint16_t value) {
    uint8_t w[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return link->SpiRw(w, 0, false, reg, 2, nullptr, 2);
  }

  // One byte of a 16-bit sensor register through a single read; -1 without an answer.
  int SensorRead(uint16_t reg) {
    uint8_t v = 0;
    return link->I2cRd(2, &v, 2, sim::SimSensor::kSlave, reg, 1, false, false) == ZQ_OK ? v : -1;
  }

  sim::SimSensorBus* bus = nullptr;
};

TEST_F(SimSensorBusTest, SensorFollowsItsControlLinesAndSupply) {
  EXPECT_EQ(board->FpgaRegister(0x1013), sim::SimPinBank::kGpioPowerUp);
  EXPECT_EQ(SensorRead(0x0016), 0x42);
  const uint8_t gain = 0x80;
  ASSERT_EQ(link->I2cWr(2, 1, 2, sim::SimSensor::kSlave, 0x0205, &gain), ZQ_OK);

  struct Case {
    const char* name;
    uint16_t gpio;
    bool answers;
    int gainAfter;  // gain register once the sensor answers again
  } cases[] = {
      {"PWDN low: power-down keeps the registers", 0x81, false, 0x80},
      {"RESET low: reset restores the defaults", 0x82, false, 0x40},
      {"both high, GPIO outputs set", 0x83 | 0x7C, true, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteFpga(0x1013, c.gpio), ZQ_OK);
    EXPECT_EQ(bus->Sensor().Answers(), c.answers);
    EXPECT_EQ(SensorRead(0x0016) >= 0, c.answers);
    ASSERT_EQ(WriteFpga(0x1013, 0x83), ZQ_OK);
    EXPECT_EQ(SensorRead(0x0205), c.gainAfter);
  }
  EXPECT_FALSE(bus->Pins().GpioLevel(1));

  // Without its supply the sensor answers nothing; back on, it starts from its defaults.
  ASSERT_EQ(link->I2cWr(2, 1, 2, sim::SimSensor::kSlave, 0x0205, &gain), ZQ_OK);
  bus->SetSensorSupply(false);
  EXPECT_EQ(SensorRead(0x0016), -1);
  bus->SetSensorSupply(true);
  EXPECT_EQ(SensorRead(0x0205), 0x40);
}

TEST_F(SimSensorBusTest, SoftPinInputIsReadOnly) {
  bus->Pins().SetInputWord(0x1234);
  ASSERT_EQ(WriteFpga(0x103F, 0xFFFF), ZQ_OK);
  uint8_t back[2] = {};
  ASSERT_EQ(link->SpiRw(back, 0, true, 0x8000 | 0x103F, 2, nullptr, 2), ZQ_OK);
  EXPECT_EQ(back[0] << 8 | back[1], 0x1234);
  ASSERT_EQ(WriteFpga(0x1035, 22), ZQ_OK);
  EXPECT_EQ(bus->Pins().SoftPinFunction(20), 22);
}

TEST_F(SimSensorBusTest, ChosenFocusDriverMovesTheLensAndFollowsItsSupply) {
  auto driver = bus->SelectFocusDriver(4, 0x18);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(bus->SelectFocusDriver(5, 0x18), nullptr);  // no such family: nothing changes
  EXPECT_EQ(bus->FocusDriver(), driver);
  // The old driver left the bus.
  uint8_t b = 0;
  EXPECT_EQ(link->I2cRd(2, &b, 0, 0x1C, 0, 1, false, false), 0);
  // Type 4 frame: 0xC0 | code >> 8, code.
  const uint8_t frame[2] = {0xC1, 0x2C};
  ASSERT_EQ(link->I2cWr(2, 2, 0, 0x18, 0, frame), ZQ_OK);
  EXPECT_EQ(driver->Position(), 0x12C);
  EXPECT_EQ(bus->Sensor().CurrentKey().lensPosition, 0x12C);

  bus->SetFocusSupply(false);
  EXPECT_EQ(link->I2cWr(2, 0, 0, 0x18, 0, nullptr), 0);  // the probe finds nobody
  bus->SetFocusSupply(true);
  EXPECT_EQ(link->I2cWr(2, 0, 0, 0x18, 0, nullptr), ZQ_OK);
  EXPECT_EQ(driver->Position(), 0);
}

TEST_F(SimSensorBusTest, FocusDriverChoiceFromText) {
  struct Case {
    const char* text;
    bool taken;
    int type;
    uint8_t slave;
  } cases[] = {
      {"8", true, 8, 0x1C},     {"3:18", true, 3, 0x18}, {"14:e4", true, 14, 0xE4}, {"", false, 0, 0},
      {"5", false, 0, 0},       {"8:", false, 0, 0},     {"8:1c0", false, 0, 0},    {"x", false, 0, 0},
      {"8:1cz", false, 0, 0},   {"-1", false, 0, 0},     {"999", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto before = bus->FocusDriver();
    EXPECT_EQ(bus->SelectFocusDriver(c.text), c.taken);
    if (!c.taken) {
      EXPECT_EQ(bus->FocusDriver(), before);
      continue;
    }
    EXPECT_EQ(bus->FocusDriver()->SlaveAddress(), c.slave);
    auto af = std::dynamic_pointer_cast<sim::SimAfDriver>(bus->FocusDriver());
    ASSERT_NE(af, nullptr);
    EXPECT_EQ(af->Type(), c.type);
  }
  EXPECT_FALSE(bus->SelectFocusDriver(nullptr));
}

}  // namespace

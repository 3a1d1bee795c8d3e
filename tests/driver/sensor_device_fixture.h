// A device object (CZqQBase) opened on simulated board 1, with the board's module side
// (sensor, focus driver, control lines) at hand, for the sensor-bus, list, GPIO and
// focus tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "driver/device/zq_qbase.h"
#include "driver/link/enum_device.h"
#include "driver/link/zq_u3_device.h"
#include "sim/board.h"
#include "sim/i2c_tap.h"
#include "sim/sensor_source.h"
#include "sim/sim_sensor_bus.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

// CZqQBase with its protected state reachable from tests.
class TestQBase : public CZqQBase {
 public:
  using CZqQBase::CZqQBase;
  void SetBoardVariant(int on) { m_bBoardVariant = on; }
  uint8_t AfSlave() const { return m_AfSlave; }
  uint8_t AfType() const { return m_AfType; }
  void SetBatchLimits(uint16_t write, uint16_t read, uint16_t third) {
    m_uWriteBatch = write;
    m_uReadBatch = read;
    m_uThirdBatch = third;
  }
  uint32_t SensorListOption() const { return m_uSensorListOption; }
};

class SensorDeviceTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "FX3#SIM010";

  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    char* names[32] = {};
    const int n = EnumDevice(names, 0);
    for (char* p : names) free(p);
    ASSERT_EQ(n, 1);
    board = usb::SimBoard(1);
    ASSERT_NE(board, nullptr);
    parts = sim::FindSimulatedBoardParts(board);
    ASSERT_NE(parts, nullptr);
    bus = parts->sensorBus.get();
    sensor = parts->rig.sensor.get();
    dev = std::make_unique<TestQBase>(kName);
    ASSERT_EQ(dev->Open(), ZQ_OK);
    link = dev->Link();
    ASSERT_NE(link, nullptr);
  }

  void TearDown() override {
    dev.reset();
    link = nullptr;
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }

  // Puts a tap between the board and `device` (already on bus 2, or put there now).
  std::shared_ptr<sim::I2cTap> Tap(std::shared_ptr<sim::I2cDevice> device) {
    auto tap = std::make_shared<sim::I2cTap>(std::move(device));
    board->AttachI2cDevice(2, tap);
    return tap;
  }

  uint16_t Fpga(uint16_t reg) { return board->FpgaRegister(reg); }

  std::shared_ptr<sim::Board> board;
  const sim::SimulatedBoardParts* parts = nullptr;
  sim::SimSensorBus* bus = nullptr;
  sim::SimSensor* sensor = nullptr;
  std::unique_ptr<TestQBase> dev;
  CZqU3Device* link = nullptr;
};

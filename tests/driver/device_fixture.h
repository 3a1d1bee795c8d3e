// A device object on simulated board 1, made through EnumDevice and CreateDeviceObj
// like the device SDK makes it; the board's name can be replaced (board variants).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/device/zq_qbase.h"
#include "driver/link/enum_device.h"
#include "sim/board.h"
#include "sim/device_unit.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    ASSERT_NE(board, nullptr);
    unit = sim::DeviceUnit::Of(board.get());
    ASSERT_NE(unit, nullptr);
  }
  void TearDown() override {
    unsetenv("TESTRIG_SIM_TOKEN");
    if (dev) {
      EXPECT_EQ(DeleteDeviceObj(dev), ZQ_OK);
    }
    dev = nullptr;
    SetLibraryMode(0);
    unit.reset();
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }
  // Enumerates simulated board 1 under the board token `token` ("FX3#", "OZ877#", ...)
  // and makes its device object.
  CZqQBase* Make(const std::string& token = "FX3#") {
    setenv("TESTRIG_SIM_TOKEN", token.c_str(), 1);
    const std::string path = usb::SimBoardPath(1);
    char* names[32] = {};
    const int n = EnumeratePaths({path}, names, nullptr);
    EXPECT_EQ(n, 1);
    if (n == 1) name = names[0];
    for (char* p : names) free(p);
    dev = CreateDeviceObj(name.c_str());
    return static_cast<CZqQBase*>(dev);
  }

  std::shared_ptr<sim::Board> board;
  std::shared_ptr<sim::DeviceUnit> unit;
  ZqDevInterface* dev = nullptr;
  std::string name;
};

// A link to simulated board 1, with a fake clock for the link's sleeps.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/link/zq_u3_device.h"
#include "sim/board.h"
#include "usb/sim_boards.h"

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    board = usb::SimBoard(1);
    ASSERT_NE(board, nullptr);
    link = MakeLink(0);
    ASSERT_EQ(link->Open("FX3#SIM010", 0, 0), ZQ_OK);
    link->SetLinkEnabled(true);
  }
  void TearDown() override {
    link.reset();
    board.reset();
    usb::ResetSimBoardsForTests();
    unsetenv("TESTRIG_SIM");
  }
  std::unique_ptr<CZqU3Device> MakeLink(int iface) {
    EnumDeviceRecord rec{};
    const std::string path = usb::SimBoardPath(1);
    snprintf(rec.szDevPath, sizeof(rec.szDevPath), "%s", path.c_str());
    snprintf(rec.szDevName, sizeof(rec.szDevName), "FX3#SIM010");
    rec.iInterface = static_cast<int8_t>(iface);
    auto l = std::make_unique<CZqU3Device>(&rec, path.c_str());
    // The board answers at once; tests that wait for a time-out shorten it.
    l->SetCommandTimeoutMs(5000);
    l->SetSleepFunction([this](uint32_t ms) {
      sleptMs += ms;
      ++sleeps;
    });
    return l;
  }

  std::shared_ptr<sim::Board> board;
  std::unique_ptr<CZqU3Device> link;
  uint64_t sleptMs = 0;
  int sleeps = 0;
};

// A known state of the simulated module for the dialog tests that talk to it through the
// real SDK: supplies on, clock running, control lines released, whatever an earlier test
// of the process (a main window closing, say) left behind.
#pragma once
#include <gtest/gtest.h>

#include "zqccm2.h"

inline void PowerSimModule(int dev) {
  const int rails[5] = {0, 1, 2, 3, 4};
  const int mv[5] = {2800, 1800, 1200, 2800, 0};
  const int on[5] = {1, 1, 1, 1, 0};
  ASSERT_EQ(PmuSetVoltage(rails, mv, 5, dev), 1);
  ASSERT_EQ(PmuSetOnOff(rails, on, 5, dev), 1);
  ASSERT_EQ(SetSensorClock(1, 240, dev), 1);
  ASSERT_EQ(SensorEnable(0x3, 1, dev), 1);
}

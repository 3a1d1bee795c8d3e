// Dead/wound pixel test (black chart): pixels standing out above the frame's mean luma by
// two thresholds, counted apart in region A (the centre block of the blemish settings) and
// region B (the rest).
#pragma once
#include <cstdint>

#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/defect_frame.h"

namespace imagetest {

// Section "_DEAD". The Std thresholds use their low byte; the Size fields are stored
// with the settings and not used by the test.
struct DeadParams {
  int DeadA_Size = 1, DeadB_Size = 1;
  int DeadA_Count = 3, DeadB_Count = 4;
  int DeadA_Std = 80, DeadB_Std = 120;
  int WoundA_Size = 1, WoundB_Size = 1;
  int WoundA_Count = 4, WoundB_Count = 6;
  int WoundA_Std = 50, WoundB_Std = 80;
};

struct DeadWoundResult {
  uint8_t verdict = kNg;
  int meanLuma = 0;
  int deadA = 0, woundA = 0, deadB = 0, woundB = 0;  // counts at the end of the scan
  bool stoppedEarly = false;  // a count reached twice its limit
  SpotList spots;             // the first 20 counted pixels: x, y, luma above the mean
  ResultLines lines;          // 0..3 and 20..23
  const char* error = nullptr;
};

// Region A comes from the blemish settings ("WOI Block A width", "WOI Block A height").
DeadWoundResult TestDeadWound(const YuvFrame& frame, const DeadParams& params, const BlemishParams& region);

}  // namespace imagetest

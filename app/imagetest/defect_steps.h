// The white- and black-chart tests of the engine (shading, AE/AWB, blemish, dead/wound,
// POG, POD): the defect tests of defects/ run with their settings taken from the test
// record, and their verdicts, lines and spot counts put into the engine's results. Owns
// the scratch of the tests that keep some (AE/AWB, POD, POG). Display thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"
#include "app/imagetest/yuv_frame.h"

class DefectSteps {
 public:
  DefectSteps();
  ~DefectSteps();
  // Item 5 shading, 6 AE/AWB, 7 blemish, 8 dead/wound, 9 POG, 10 POD; the verdict.
  // `refused` (when given) tells whether the test refused the frame and measured nothing.
  uint8_t Run(int item, const YuvFrame& frame, const CcmTestParams& p, TestResults& r, bool* refused = nullptr);

 private:
  struct Tests;
  std::unique_ptr<Tests> m_pTests;
};

// The colour, grey-scale and SNR tests on the six colour patches and six grey steps of
// the MTF chart. Patch centres are percent of the frame plus the chart offset that the
// quick detection found.
#pragma once
#include <cstdint>

#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"
#include "app/imagetest/yuv_frame.h"

// Each returns 0 PASS or 4 NG and fills the measured triples, the SNR value and the result
// strings (0..5 and 40..45, 0..5 and 46..51, 0 and 52). A patch that cannot be measured
// makes the test NG with a message, and its line has dashes for numbers. A test that could
// measure no patch at all sets `*refused` (when given) and says why: it was not run.
uint8_t TestColor(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r,
                  bool* refused = nullptr);
uint8_t TestGrayScale(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r,
                      bool* refused = nullptr);
uint8_t TestSNR(const YuvFrame& f, const CcmTestParams& p, int offX, int offY, TestResults& r,
                bool* refused = nullptr);

// The test record against the frame it will test: what a test cannot measure with the
// stored values (blocks and patches that do not fit, empty sizes, a POG reduction of 0 or
// below). The values stay stored; the tests refuse what does not fit, and these lines tell
// the operator why, when the record is handed over and when the engine is bound.
#pragma once
#include <string>
#include <vector>

#include "app/imagetest/test_params.h"

std::vector<std::string> CheckTestParams(const CcmTestParams& p, int frameWidth, int frameHeight);

// The test-data file: the record of the last test run, appended to a text file the
// operator chooses (one proposed per day). Lines end in CR LF whatever the platform.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "app/imagetest/test_params.h"
#include "app/imagetest/test_results.h"

struct TestDataLine {
  std::string text;
  bool echo = false;  // also shown in the test-information pane
};

// The record for `item` (single mode: the test item; quick mode: the chart class) at
// the local time `when`.
std::vector<TestDataLine> FormatTestDataRecord(const TestResults& results, const CcmTestParams& params, int item,
                                               bool quick, const std::tm& when);

// "TestData/Test%04d%02d%02d.txt" under `programDir` (ending in '/').
std::string ProposedTestDataPath(const std::string& programDir, const std::tm& when);

// True when the name ends in ".txt", in any case.
bool IsTestDataName(const std::string& path);

// Appends the lines, each ending in CR LF, creating the file when missing. False with
// `error` set when the file cannot be opened or written.
bool AppendTestDataRecord(const std::string& path, const std::vector<TestDataLine>& lines, std::string* error);

// What a test run leaves for the panels, the preview and the test-data file: verdicts,
// result strings and the counts they need. The engine owns the live copy on the display
// thread and hands out copies of it under its lock.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Result codes of a test.
enum TestVerdict : uint8_t { kVerdictPass = 0, kVerdictOk1 = 2, kVerdictOk2 = 3, kVerdictNg = 4 };

// Indexes of the result strings. 0..19: the lines of the test just run; 20..59: the quick
// test's lines. The quick white chart's shading and AE/AWB lines have their own indexes
// after 59, so that they never overwrite the lines of spots 12 and onward.
enum ResultIndex : int {
  kQuickMtfFirst = 20,       // 20..39, one per block
  kQuickSpotFirst = 20,      // 20..39, one per spot
  kQuickDeadFirst = 20,      // 20..23
  kQuickColorFirst = 40,     // 40..45
  kQuickGrayFirst = 46,      // 46..51
  kQuickSnr = 52,
  kQuickShadingFirst = 60,   // 60..64
  kQuickAeAwbFirst = 65,     // 65..67
  kResultStrings = 68,
};

// A found defect's frame position (blemish spot, dead/wound pixel, POG or POD particle).
struct DefectPoint {
  int32_t x = 0, y = 0;
};

struct TestResults {
  std::array<std::string, kResultStrings> str;
  uint8_t verdictSlots[4] = {0, 0, 0, 0};  // quick-test verdicts
  uint8_t verdict = 0;              // verdict of the last test run
  int spotCount = 0;
  uint8_t detectedItem = 0;         // single: item chosen by detection; quick: chart class
  uint8_t testedItem = 0;           // what the last run tested: the item, or the chart class
  uint8_t mtfBytes[20] = {};
  float mtf[20] = {};               // smoothed MTF value per block
  int snr = 0;
  uint8_t yuv[6][3] = {};           // measured colour / grey patches (Y, Cb, Cr)
  // Bit k: patch k of the last colour or grey-scale test was measured; an unmeasured
  // patch's triple is 0 and stands for nothing.
  uint8_t yuvMeasured = 0;
  // Bit n: MTF block n was not measured in the last MTF run (it does not fit the frame, or
  // the test was not run): its value is 0 and stands for nothing, and its history is gone.
  uint32_t mtfNotRun = 0;
  int offX = 0, offY = 0;           // chart offset
  // What the preview's circles and the AE/AWB panel show: the spot list of the blemish and
  // dead/wound tests (spotCount of them, at most 20), the particles of the last POG run
  // (all size classes in turn) and of the last POD run, the luma histogram (bin 0: the
  // mean luma) and the Cb/Cr scatter (256 x 256 counters at Cr x 256 + Cb, empty before
  // the first AE/AWB run).
  std::array<DefectPoint, 20> spots{};
  std::vector<DefectPoint> pogParticles;
  std::vector<DefectPoint> podParticles;
  std::array<uint32_t, 256> histogram{};
  std::vector<uint8_t> scatter;
  std::string message;              // why the last test was refused, empty when it ran
  // Bit n: test item n (1..10) was not run in the last test run (its settings or the frame
  // refused it). None of its values stand: its lines are empty, its counts 0.
  uint16_t notRun = 0;
  // Why test item n was not run (set with its notRun bit): the words of the test or the
  // setting that refused it. `message` holds the last of them.
  std::array<std::string, 11> notRunWhy;
  uint32_t runs = 0;                // test runs so far
};

// AE/AWB test (white chart): the frame's mean luma against a window and the distance of
// its mean chroma from neutral grey; also the luma histogram and the Cb/Cr scatter that
// the result panel plots.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "app/imagetest/defects/defect_frame.h"

namespace imagetest {

// Section "_AEAWB"; the test uses the low byte of each.
struct AeAwbParams {
  int AE_Low_Limit = 50;    // "AE Low Limit"
  int AE_High_Limit = 160;  // "AE High Limit"
  int AWB_Limit = 20;       // "AWB Limit"
};

struct AeAwbResult {
  uint8_t verdict = kNg;
  int yAvr = 0, cbAvr = 0, crAvr = 0;
  ResultLines lines;  // 0..2 and 38..40
  const char* error = nullptr;
};

// Owns the histogram and the scatter, which keep the last run's contents until the next
// run clears them.
// One thread at a time (the engine's display thread); readers of the results on another
// thread take a copy under the engine's own hand-over.
class AeAwbTest {
 public:
  static constexpr int kScatterCap = 100;

  AeAwbTest();
  AeAwbResult Run(const YuvFrame& frame, const AeAwbParams& params);

  // 256 bins; after a run bin 0 holds the mean luma instead of its count.
  const std::array<uint32_t, 256>& Histogram() const { return histogram_; }
  // 65,536 counters at Cr x 256 + Cb, each stopping at 100.
  const uint8_t* Scatter() const { return scatter_.data(); }

 private:
  std::array<uint32_t, 256> histogram_{};
  std::vector<uint8_t> scatter_;
  static constexpr int kTables = 4;
  std::vector<uint32_t> pairCounts_;  // kTables tables of 65,536 (Cr, Cb) pair counts, kept between runs
};

}  // namespace imagetest

// Chart detection: which chart is in front of the camera (MTF chart, white chart, black
// chart or darkness), from the 5 x 5 means of the search area, and for the quick test
// where the MTF chart's dark centre mark lies relative to the configured centre.
#pragma once
#include <cstdint>
#include <vector>

#include "app/imagetest/test_params.h"
#include "app/imagetest/yuv_frame.h"

// The search area in frame pixels. The far edges and the 2-pixel neighbourhood of the
// means stay inside the frame (a larger area is cut to W - 18 x H - 18); `ok` is false
// when no area is left (an empty area, or a frame of 18 pixels or fewer across).
struct SearchArea {
  int left = 0, top = 0, aw = 0, ah = 0, cx = 0, cy = 0;
  bool ok = false;
};
SearchArea ChartSearchArea(const CcmTestParams& p, int frameW, int frameH);

// Working memory of the detection, kept by the engine so that a run allocates nothing
// once it has seen its area size.
struct DetectionScratch {
  std::vector<uint8_t> means;  // aw x ah, row by row
  std::vector<uint16_t> columns;  // five-row column sums
  std::vector<uint8_t> luma;       // the luma of the rows entering and leaving the sums
};

// 5 x 5 luma means of every pixel of the area, row by row, with their minimum and maximum
// (255 and 0 for an empty area), into s.means.
void AreaMeans(const YuvFrame& f, const SearchArea& a, DetectionScratch& s, int* minimum, int* maximum);

// 0 dark, 1 MTF chart, 2 white chart.
int DetectChartSingle(const YuvFrame& f, const CcmTestParams& p, DetectionScratch& scratch);

struct QuickDetection {
  uint8_t chartClass = 3;  // 1 MTF chart, 2 white chart, 3 black chart
  bool offsetFound = false;
  bool offsetChanged = false;  // only MTF-chart results set the offset
  int offX = 0, offY = 0;
};
QuickDetection DetectChartQuick(const YuvFrame& f, const CcmTestParams& p, DetectionScratch& scratch);

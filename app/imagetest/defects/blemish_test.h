// Blemish test (white chart): dark spots found on an 8-pixel grid by the contrast and
// depth of the darkest spot near each grid point; up to 20 spots deep and large enough for
// the region they lie in.
#pragma once
#include <array>
#include <cstdint>

#include "app/imagetest/defects/defect_frame.h"

namespace imagetest {

// Section "_Blemish".
struct BlemishParams {
  int WOI_Block_A_width = 25;   // "WOI Block A width", percent (region A, shared with dead/wound)
  int WOI_Block_A_height = 25;  // "WOI Block A height", percent
  int Block_A_Black_Blemish_Depth = 15;  // percent
  int Block_B_Black_Blemish_Depth = 25;
  int Block_A_Black_Blemish_Size = 2;  // dark pixels
  int Block_B_Black_Blemish_Size = 3;
};

// Statistics of the 256 luma values of a 16 x 16 spot block.
struct ByteStatsResult {
  int max = 0, min = 0, mid = 0;
  uint8_t dark = 0, bright = 0;  // 8-bit counts
};
struct SortedStatsResult {
  int max = 0, med = 0, min = 0;
  uint8_t dark = 0, bright = 0;
};
ByteStatsResult ByteStats(const uint8_t (&values)[256]);
SortedStatsResult SortedStats(const uint8_t (&values)[256]);

// The 16 x 16 block placed by ClampBlock around `point`, read row by row; `point` moves to
// the first darkest pixel (it stays when no value is below 255). A frame smaller than the
// block gives false and no values.
bool ReadSpotBlock(const YuvFrame& frame, Point& point, uint8_t (&values)[256]);

// Contrast in percent of the block around `point`, 0 when its middle values are below 50
// (too dark to judge; `size` unchanged); else sets `size` to the dark count.
int SpotContrast(const YuvFrame& frame, Point& point, int& size);
// Depth in percent from the block's median, the same way.
int SpotDepth(const YuvFrame& frame, Point& point, int& size);

// Records up to 20 spots into `spots` (cleared first); returns the count.
int FindBlemishes(const YuvFrame& frame, const BlemishParams& params, SpotList& spots);

struct BlemishResult {
  uint8_t verdict = kNg;
  SpotList spots;
  ResultLines lines;  // one line per spot: 0..9 for the first ten, 20 + k for every spot
  const char* error = nullptr;
};

BlemishResult TestBlemish(const YuvFrame& frame, const BlemishParams& params);

}  // namespace imagetest

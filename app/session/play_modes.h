// Play modes and the arithmetic of the region of interest (ROI): which part of the sensor
// image streams, how pixel positions become the line bytes the SDK takes for the sensor's
// output type, and the byte size of the video a play mode opens.
//
// Play modes: 0 a centred 1600 × 1200 window, 5 the nine grid blocks, 6 the sensor's quick
// output, 7 the full frame. Any other mode, and every mode of a sensor smaller than
// 1600 × 1200, streams as mode 7.
#pragma once
#include <cstdint>

#include "app/config/sensor_config.h"

// The play mode a "Quick Preview Mode" setting asks for: 0 to 4 give 0, 5 and 6 give
// themselves, 7 and above give 7 (only the value's low byte counts); 6 becomes 0 when the
// sensor has no quick size or no quick register list.
uint8_t PlayModeFromSetting(int value, const SensorConfig* active);

// Line bytes and pixels by output type. Sizes are 16-bit; intermediate products are
// computed in int so that a large width cannot wrap before the division.
uint16_t PixelsFromLineBytes(uint16_t bytes, uint8_t type);
uint16_t LineBytesFromPixels(uint16_t pixels, uint8_t type);
uint16_t AlignedLineBytesFromPixels(uint16_t pixels, uint8_t type);

// The byte count OpenVideo gets for a W × H sensor; `sdkSize` is what CalculateGrabSize
// reported (used for the types without a rule of their own).
uint32_t VideoGrabSize(int type, int width, int height, uint32_t sdkSize);

// The 3 × 3 grid of the focus chart ([GRID] keys): origin, block size and gaps in pixels.
struct GridLayout {
  int x0 = 0, y0 = 0, hw = 400, vw = 300, hb = 100, vb = 75;
};
// The grid made to fit a width × height sensor: sizes and gaps not negative, blocks at
// least 2 × 2, and three blocks with their two gaps no wider or higher than the sensor
// (the gaps shrink first, then the blocks); the origin such that the grid starts inside
// the sensor and ends within it where it can.
GridLayout ClampGrid(GridLayout g, int width, int height);

// The SDK's ROI for a play mode, and the frame it streams.
struct RoiPlan {
  uint8_t mode = 7;  // the mode actually used
  int x = 0, y = 0;  // origin: x in line bytes, y in lines
  int w = 0, h = 0;  // one block: w in line bytes, h in lines
  int gx = 0, gy = 0;  // gaps between blocks (line bytes, lines)
  int nx = 1, ny = 1;  // block counts
  uint16_t frameWidth = 0, frameHeight = 0;  // pixels of the whole streamed frame
};
// roiX0 and roiY0 are the full-frame origin ([sensor name] roi_x0 and roi_y0 of
// RoiConfig.ini); the grid should already be clamped.
RoiPlan PlanRoi(uint8_t mode, const SensorConfig& cfg, const GridLayout& grid, int roiX0, int roiY0);

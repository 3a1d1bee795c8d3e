// Shading test (white chart): four corner blocks against the centre block, by luma ratio,
// by the spread of the four ratios and by chroma distance.
#pragma once
#include <array>

#include "app/imagetest/defects/defect_frame.h"

namespace imagetest {

// Section "_Shading".
struct ShadingParams {
  // "B0.x", "B0.y" (centre block) .. "B4.x", "B4.y" (corner blocks), percent of the frame.
  std::array<Point, 5> B{{{50, 50}, {10, 10}, {10, 90}, {90, 90}, {90, 10}}};
  int WOI_width = 8;   // "WOI width", pixels
  int WOI_height = 8;  // "WOI height", pixels
  int Luminance_Shading_Limit = 45;                 // percent
  int Four_corner_Luminance_difference_limit = 40;  // percent
  int Color_Shading_Limit = 20;
};

struct ShadingResult {
  uint8_t verdict = kNg;
  std::array<float, 5> R{};  // luma of each block in percent of the centre's (R0 = 100)
  std::array<float, 5> D{};  // chroma distance of each block from the centre's
  std::array<YCbCr, 5> block{};
  std::array<Point, 5> corner{};  // top-left corner of each block as placed
  ResultLines lines;              // 0..4 and 32..36
  const char* error = nullptr;    // set when a block could not be measured
};

ShadingResult TestShading(const YuvFrame& frame, const ShadingParams& params);

// 4 when a corner ratio lies below 100 - `luminanceLimit` or the corners' spread (largest
// minus smallest, in percent of the largest) exceeds `differenceLimit`; else 0.
uint8_t ShadingLuminanceVerdict(const std::array<float, 5>& R, int luminanceLimit, int differenceLimit);
// 4 when a corner's chroma distance exceeds `colourLimit`; else 0.
uint8_t ShadingColourVerdict(const std::array<float, 5>& D, int colourLimit);

}  // namespace imagetest

// Frames for the defect tests: flat YUV 4:2:2 fixtures with pixels set by hand, and the
// simulated charts rendered and packed the way the simulated sensor streams YUV.
#pragma once
#include <cstdint>
#include <vector>

#include "app/imagetest/defects/defect_frame.h"
#include "sim/scene/scene.h"

namespace defect_fixture {

struct YuvImage {
  int width = 0, height = 0, order = 0;
  std::vector<uint8_t> bytes;

  imagetest::YuvFrame Frame() const { return imagetest::YuvFrame{bytes.data(), width, height, order}; }
  int LumaOffset() const { return (order == 2 || order == 3) ? 1 : 0; }
  void SetLuma(int x, int y, uint8_t v) {
    bytes[(static_cast<size_t>(y) * width + x) * 2 + LumaOffset()] = v;
  }
  uint8_t Luma(int x, int y) const { return bytes[(static_cast<size_t>(y) * width + x) * 2 + LumaOffset()]; }
  // Fills a rectangle's luma.
  void FillLuma(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) SetLuma(x, y, v);
  }
  // Sets the chroma of the pixel pairs whose first column lies in [x0, x1).
  void FillChroma(int x0, int y0, int x1, int y1, uint8_t cb, uint8_t cr);
};

// Every pixel (y, cb, cr).
YuvImage Flat(int width, int height, uint8_t y, uint8_t cb = 128, uint8_t cr = 128, int order = 0);

// The scene rendered at width x height (the chart filling the frame), frame 0, packed as
// YUV 4:2:2 in `order`: each pixel's 8-bit RGB through the sensor's RGB-to-YUV formula,
// the pair's chroma the rounded mean of its two pixels'.
YuvImage Render(const sim::scene::Scene& scene, int width, int height, int order = 0,
                sim::scene::GroundTruth* truth = nullptr);

// Frame 0 of the simulated sensor SIM4208 showing the scene, as it streams it: YUV 4:2:2
// in `order`, the full 4208 x 3120 array or, binned, 2104 x 1560.
YuvImage SensorFrame(const sim::scene::Scene& scene, bool binned, int order = 0,
                     sim::scene::GroundTruth* truth = nullptr);

}  // namespace defect_fixture

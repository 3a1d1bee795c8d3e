// A simulated chart rendered and packed as YUV 4:2:2 (order 0) the way the simulated sensor
// does, for the benchmarks that feed the image tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/scene/scene.h"

namespace bench {

// `scene` at `width` x `height`, two bytes a pixel (all zero when the scene cannot be drawn).
inline std::vector<uint8_t> RenderYuv(const sim::scene::Scene& scene, int width, int height) {
  sim::scene::Renderer r;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
  if (!r.Prepare(scene, sim::scene::FrameGeometry::Full(width, height), sim::scene::Capture{})) return out;
  std::vector<uint16_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    r.RgbRow(0, y, row.data());
    uint8_t* o = out.data() + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x + 1 < width; x += 2, o += 4) {
      uint8_t y0, cb0, cr0, y1, cb1, cr1;
      const uint16_t* p = &row[static_cast<size_t>(x) * 3];
      sim::scene::RgbToYuv(p[0] >> 4, p[1] >> 4, p[2] >> 4, &y0, &cb0, &cr0);
      sim::scene::RgbToYuv(p[3] >> 4, p[4] >> 4, p[5] >> 4, &y1, &cb1, &cr1);
      o[0] = y0;
      o[1] = static_cast<uint8_t>((cb0 + cb1 + 1) / 2);
      o[2] = y1;
      o[3] = static_cast<uint8_t>((cr0 + cr1 + 1) / 2);
    }
  }
  return out;
}

}  // namespace bench

/*
 * Builds packed YUV 4:2:2 frames for the defect tests, two bytes per pixel, where each even/odd
 * pixel pair shares one Cb and one Cr whose byte positions depend on order. Flat makes a uniform
 * frame. Render converts a scene renderer's RGB rows into that layout and can copy out the planted
 * ground truth. SensorFrame instead programs the simulated sensor through register writes and
 * takes the frame it streams.
 */
#include "defect_fixture.h"

#include <initializer_list>

#include "sim/scene/sim_sensor.h"

namespace defect_fixture {

// Starting at x0 & ~1 aligns to the pair's even pixel, so a range beginning on an odd pixel still
// writes the chroma of the pair that contains it.
void YuvImage::FillChroma(int x0, int y0, int x1, int y1, uint8_t cb, uint8_t cr) {
  // Byte positions of Cb and Cr within a pixel pair by order.
  static constexpr int kCb[4] = {1, 3, 0, 2};
  static constexpr int kCr[4] = {3, 1, 2, 0};
  for (int y = y0; y < y1; ++y)
    for (int x = x0 & ~1; x < x1; x += 2) {
      uint8_t* pair = &bytes[(static_cast<size_t>(y) * width + x) * 2];
      pair[kCb[order]] = cb;
      pair[kCr[order]] = cr;
    }
}

YuvImage Flat(int width, int height, uint8_t y, uint8_t cb, uint8_t cr, int order) {
  YuvImage img;
  img.width = width;
  img.height = height;
  img.order = order;
  // The buffer is zeroed first, then luma and chroma are written separately because they
  // interleave within each pair.
  img.bytes.assign(static_cast<size_t>(width) * height * 2, 0);
  img.FillLuma(0, 0, width, height, y);
  img.FillChroma(0, 0, width, height, cb, cr);
  return img;
}

YuvImage Render(const sim::scene::Scene& scene, int width, int height, int order, sim::scene::GroundTruth* truth) {
  sim::scene::Renderer r;
  YuvImage img;
  // If Prepare fails, an empty image with no bytes is returned and truth is left untouched.
  if (!r.Prepare(scene, sim::scene::FrameGeometry::Full(width, height), sim::scene::Capture{})) return img;
  if (truth) *truth = r.Truth();
  img = Flat(width, height, 0, 0, 0, order);
  std::vector<uint16_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    r.RgbRow(0, y, row.data());
    // Pixels are converted two at a time; with an odd width the last column keeps luma 0.
    for (int x = 0; x + 1 < width; x += 2) {
      uint8_t y0, cb0, cr0, y1, cb1, cr1;
      const uint16_t* p = &row[static_cast<size_t>(x) * 3];
      // RgbRow yields three uint16 channels per pixel, and the shift by 4 drops their low four
      // bits before conversion.
      sim::scene::RgbToYuv(p[0] >> 4, p[1] >> 4, p[2] >> 4, &y0, &cb0, &cr0);
      sim::scene::RgbToYuv(p[3] >> 4, p[4] >> 4, p[5] >> 4, &y1, &cb1, &cr1);
      img.SetLuma(x, y, y0);
      img.SetLuma(x + 1, y, y1);
      // The pair's chroma is the mean of both pixels, rounded half up: Cb 100 and 101 give 101.
      img.FillChroma(x, y, x + 1, y + 1, static_cast<uint8_t>((cb0 + cb1 + 1) / 2),
                     static_cast<uint8_t>((cr0 + cr1 + 1) / 2));
    }
  }
  return img;
}

YuvImage SensorFrame(const sim::scene::Scene& scene, bool binned, int order, sim::scene::GroundTruth* truth) {
  sim::SimSensor sensor;
  sensor.SetScene(scene);
  const int w = binned ? sim::SimSensor::kArrayWidth / 2 : sim::SimSensor::kArrayWidth;
  const int h = binned ? sim::SimSensor::kArrayHeight / 2 : sim::SimSensor::kArrayHeight;
  // Each write sends the 16-bit register address high byte first, followed by the value bytes.
  auto put = [&](uint16_t reg, std::initializer_list<uint8_t> values) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
    bytes.insert(bytes.end(), values);
    sensor.Write(bytes.data(), bytes.size());
  };
  put(sim::SimSensor::kRegOutputWidth, {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)});
  put(sim::SimSensor::kRegOutputHeight, {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h & 0xFF)});
  put(sim::SimSensor::kRegBinning, {static_cast<uint8_t>(binned ? 1 : 0)});
  put(sim::SimSensor::kRegOutputKind, {1});
  put(sim::SimSensor::kRegColourOrder, {static_cast<uint8_t>(order)});
  YuvImage img;
  img.width = w;
  img.height = h;
  img.order = order;
  img.bytes.assign(static_cast<size_t>(w) * h * 2, 0);
  // A short or failed render clears the bytes, and callers test for emptiness.
  if (sensor.RenderFrame(0, img.bytes.data(), img.bytes.size()) != img.bytes.size()) img.bytes.clear();
  if (truth) *truth = sensor.LastTruth();
  return img;
}

}  // namespace defect_fixture

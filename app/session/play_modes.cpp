/*
 * Maps the preview setting to a play mode, converts between pixels and SDK line bytes per output
 * type, sizes the video buffer, fits the focus grid to the sensor and turns a mode into an ROI
 * plan. PlanRoi ties these together: it picks the mode's window in pixels, then converts it with
 * the line-byte functions into the values the SDK takes.
 */
#include "app/session/play_modes.h"

#include <algorithm>

uint8_t PlayModeFromSetting(int value, const SensorConfig* active) {
  // Setting 0x105 keeps only 5 and stays mode 5; 9 becomes 7.
  int v = value & 0xFF;
  if (v >= 7) v = 7;
  uint8_t mode = v <= 4 ? 0 : static_cast<uint8_t>(v);
  if (mode == 6 && active &&
      (active->Quick_w == 0 || active->Quick_h == 0 || SensorConfigListWords(*active, kQuick_ParaList).empty()))
    mode = 0;
  return mode;
}

uint16_t PixelsFromLineBytes(uint16_t bytes, uint8_t type) {
  const int n = bytes;
  int p;
  switch (type) {
    // Types 0 and 6 work at 4 pixels per 5 bytes: 5000 bytes give 4000 pixels, and
    // LineBytesFromPixels gives 5000 back.
    case 0: case 6: p = 4 * n / 5; break;
    case 1: p = n; break;
    case 2: case 4: case 5: case 8: p = n / 2; break;
    case 3: p = n / 2; break;
    case 7: p = 2 * n / 3; break;
    case 9: p = (4 * n / 5) / 2; break;
    case 10: p = (2 * n / 3) / 2; break;
    case 11: p = 4 * n / 7; break;
    case 32: case 48: p = n / 3; break;
    default: p = n; break;
  }
  return static_cast<uint16_t>(p);
}

uint16_t LineBytesFromPixels(uint16_t pixels, uint8_t type) {
  const int p = pixels;
  int n;
  switch (type) {
    case 0: case 6: n = 5 * p / 4; break;
    case 1: n = p & ~1; break;
    case 3: n = 2 * p; break;
    case 7: n = ((3 * p / 2) / 6) * 6; break;
    case 9: n = ((5 * p / 4) / 10) * 20; break;
    case 10: n = ((3 * p / 2) / 6) * 12; break;
    case 11: n = 7 * p / 4; break;
    case 32: case 48: n = 3 * p; break;
    default: n = (p / 2) * 4; break;  // 2, 4, 5, 8 and unknown types
  }
  return static_cast<uint16_t>(n);
}

uint16_t AlignedLineBytesFromPixels(uint16_t pixels, uint8_t type) {
  const int p = pixels;
  int n;
  switch (type) {
    // Rounded down to a multiple of 20 bytes: 1601 pixels give 2001 bytes, then 2000.
    case 0: case 6: n = (5 * p / 4) / 20 * 20; break;
    case 1: n = p & ~3; break;
    case 3: n = 2 * p; break;
    case 7: n = ((3 * p / 2) / 12) * 12; break;
    case 9: n = ((5 * p / 4) / 20) * 40; break;
    case 10: n = ((3 * p / 2) / 12) * 24; break;
    case 11: n = 7 * p / 4; break;
    case 48: n = 3 * p; break;
    default: n = (p / 2) * 4; break;  // 2, 4, 5, 8, 32 and unknown types
  }
  return static_cast<uint16_t>(n);
}

uint32_t VideoGrabSize(int type, int width, int height, uint32_t sdkSize) {
  const double w = width, h = height;
  switch (type) {
    // Frame bytes plus four more lines of the same pitch: 4000 x 3000 of type 0 gives 15,000,000 +
    // 20,000.
    case 0: case 6: case 32: return static_cast<uint32_t>(w * h * 1.25 + w * 1.25 * 4);
    case 1: return static_cast<uint32_t>((h + 4) * w);
    case 3: return static_cast<uint32_t>((h + 4) * w * 2);
    case 7: return static_cast<uint32_t>(w * h * 1.5 + w * 1.5 * 4);
    default: return sdkSize;
  }
}

namespace {

// One axis of the grid: three blocks of `block` and two gaps of `gap` within `extent`,
// starting at `origin` (arithmetic in 64 bits: the values come from a settings file).
void FitAxis(int* origin, int* block, int* gap, int extent) {
  const auto span = [&] { return 3 * static_cast<int64_t>(*block) + 2 * static_cast<int64_t>(*gap); };
  *block = std::max(*block, 2);
  *gap = std::max(*gap, 0);
  // Extent 1000, block 400, gap 100: span 1400; the gap would be (1000 - 1200) / 2 and becomes 0;
  // span 1200 is still too wide, so the block becomes 333, the span 999, and the origin is then
  // clamped to 0..1.
  if (span() > extent) {
    *gap = static_cast<int>(std::max<int64_t>((extent - 3 * static_cast<int64_t>(*block)) / 2, 0));
    if (span() > extent) {
      *block = std::max(extent / 3, 2);
      *gap = 0;
    }
  }
  *origin = static_cast<int>(std::clamp<int64_t>(*origin, 0, std::max<int64_t>(extent - span(), 0)));
}

}  // namespace

GridLayout ClampGrid(GridLayout g, int width, int height) {
  FitAxis(&g.x0, &g.hw, &g.hb, width);
  FitAxis(&g.y0, &g.vw, &g.vb, height);
  return g;
}

RoiPlan PlanRoi(uint8_t mode, const SensorConfig& cfg, const GridLayout& grid, int roiX0, int roiY0) {
  RoiPlan r;
  const int width = cfg.width, height = cfg.height;
  const uint8_t type = static_cast<uint8_t>(cfg.type);
  if (mode > 7 || (mode != 0 && mode != 5 && mode != 6) || width < 1600 || height < 1200) mode = 7;
  r.mode = mode;
  int x = 0, y = 0, w = width, h = height, gx = 0, gy = 0;
  switch (mode) {
    case 0:
      // A 4000 x 3000 sensor centres the window at x = 1200, y = 900 pixels.
      x = (width - 1600) / 2;
      y = (height - 1200) / 2;
      w = 1600;
      h = 1200;
      break;
    case 5:
      // The origin comes from the sensor centre and the grid's own x0 and y0 are not used: a
      // 4000-wide sensor with the default 400 and 100 gives 2000 - 600 - 100 = 1300, so the grid
      // spans 1300..2699.
      x = width / 2 - 3 * grid.hw / 2 - grid.hb;
      y = height / 2 - 3 * grid.vw / 2 - grid.vb;
      w = grid.hw;
      h = grid.vw;
      gx = grid.hb;
      gy = grid.vb;
      r.nx = r.ny = 3;
      break;
    case 6:
      w = cfg.Quick_w;
      h = cfg.Quick_h;
      break;
    default:
      x = roiX0;
      y = roiY0;
      break;
  }
  // A negative origin, as when the grid is wider than the sensor, clamps to 0.
  auto u16 = [](int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
  r.x = AlignedLineBytesFromPixels(u16(x), type);
  r.y = u16(y) & ~1;
  // A single block takes the exact line-byte width; the three grid blocks are aligned like the
  // origin and the gaps.
  r.w = r.nx == 1 ? LineBytesFromPixels(u16(w), type) : AlignedLineBytesFromPixels(u16(w), type);
  // Heights and y positions are made even, except the full-frame height.
  r.h = mode == 7 ? u16(h) : (u16(h) & ~1);
  r.gx = AlignedLineBytesFromPixels(u16(gx), type);
  r.gy = u16(gy) & ~1;
  // The width goes back to pixels from the block's line bytes, times the block count, so alignment
  // losses show in the frame size.
  r.frameWidth = static_cast<uint16_t>(PixelsFromLineBytes(static_cast<uint16_t>(r.w), type) * r.nx);
  r.frameHeight = static_cast<uint16_t>(r.h * r.ny);
  return r;
}

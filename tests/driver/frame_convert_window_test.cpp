// Test windows of a MIPI RAW10 frame converted to RGB24 with the 2x2 rearrangement give
// the same pixels as the conversion of the whole frame, wherever a window starts: the
// rearrangement's groups of four are the sensor's lines and columns, not the window's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/device/frame_convert.h"
#include "driver/isp/kit_binding.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// RAW10 (format 6) to RGB24 with the rearrangement, through the given windows (none:
// the whole frame); pixels outside them keep the fill.
std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& raw, uint32_t w, uint32_t h,
                           const std::vector<ConvertWindow>& windows) {
  std::vector<uint8_t> scratch(static_cast<size_t>(w) * h);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 0xEE);
  ImageDescriptor src;
  src.format = 6;
  src.width = w, src.height = h;
  src.buffer = const_cast<uint8_t*>(raw.data());
  src.size = static_cast<uint32_t>(raw.size());
  ImageDescriptor dst;
  dst.format = 32;
  dst.width = w, dst.height = h;
  dst.buffer = rgb.data();
  ConvertOptions o;
  o.rearrange2x2 = true;
  o.take = [&](int* capacity) {
    *capacity = static_cast<int>(scratch.size());
    return scratch.data();
  };
  o.give = [](uint8_t*) {};
  EXPECT_EQ(ConvertFrameImage(src, &dst, windows.empty() ? nullptr : windows.data(),
                              static_cast<int>(windows.size()), o),
            1);
  return rgb;
}

TEST(FrameConvertWindow, RearrangedWindowsMatchTheWholeFrameWhereverTheyStart) {
  if (!Kit().bayer2rgbRoi || !Kit().mipi10ToRawRoi) GTEST_SKIP() << "no kit library";
  struct Case {
    uint32_t w, h;
    ConvertWindow window;
  };
  const Case cases[] = {
      {64, 48, {8, 6, 14, 14}},         // lines off the groups of four
      {64, 48, {5, 3, 21, 17}},         // lines and columns off them
      {64, 48, {8, 8, 14, 14}},         // on them
      {66, 46, {41, 29, 25, 17}},       // up to the edges, past the last whole groups
      {4208, 3120, {1001, 2002, 301, 203}},
  };
  for (const Case& c : cases) {
    const ConvertWindow& win = c.window;
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " window at (" + std::to_string(win.x) + "," +
                 std::to_string(win.y) + ")");
    const std::vector<uint8_t> raw = RandomBytes(static_cast<size_t>(c.w) * 5 / 4 * c.h, c.w + win.x + win.y);
    const std::vector<uint8_t> whole = ToRgb(raw, c.w, c.h, {});
    const std::vector<uint8_t> windowed = ToRgb(raw, c.w, c.h, {win});
    // The window's pixels away from its edges (the demosaic looks at neighbours).
    int compared = 0, differing = 0;
    for (uint32_t y = win.y + 2; y + 2 < win.y + win.height; ++y)
      for (uint32_t x = win.x + 2; x + 2 < win.x + win.width; ++x) {
        const size_t i = (static_cast<size_t>(y) * c.w + x) * 3;
        ++compared;
        if (whole[i] != windowed[i] || whole[i + 1] != windowed[i + 1] || whole[i + 2] != windowed[i + 2]) ++differing;
      }
    EXPECT_GT(compared, 99);
    EXPECT_EQ(differing, 0) << "of " << compared;
  }
}

}  // namespace

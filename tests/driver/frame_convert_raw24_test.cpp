// The stream stage's conversions of 3-byte 12-bit raw frames (format 13) and its 2x2
// sample rearrangement, byte for byte against plain references written from the
// formats' descriptions, on small fixtures and at the full 4208 x 3120 size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "driver/device/frame_convert.h"
#include "zq_status.h"

namespace {

constexpr uint32_t kFullW = 4208, kFullH = 3120;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// One 3-byte sample (b0, b1, b2) as each target holds it.
void ReferenceSample(uint8_t target, const uint8_t* s, uint8_t* out) {
  const unsigned b0 = s[0], b1 = s[1], b2 = s[2];
  switch (target) {
    case 1: out[0] = static_cast<uint8_t>(b0); break;
    case 64:
      out[0] = static_cast<uint8_t>(b0);
      out[1] = static_cast<uint8_t>(((b2 & 15) << 4) | (b1 >> 4));
      out[2] = static_cast<uint8_t>(((b1 & 15) << 4) | (b2 >> 4));
      break;
    case 36: {
      const unsigned w = (b1 << 4) | (b2 >> 4);
      out[0] = static_cast<uint8_t>(w);
      out[1] = static_cast<uint8_t>(w >> 8);
      break;
    }
  }
}

unsigned TargetBytes(uint8_t target) { return target == 1 ? 1 : target == 64 ? 3 : 2; }

// Converts a format-13 image to `target` through the stage's conversion; the windows
// given (none: the whole image). Bytes outside the windows keep the fill 0xEE.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& raw, uint32_t w, uint32_t h, uint8_t target,
                             const std::vector<ConvertWindow>& windows, int* result) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * TargetBytes(target), 0xEE);
  ImageDescriptor src;
  src.format = 13;
  // (the size given is the bytes held)
  src.width = w, src.height = h;
  src.buffer = const_cast<uint8_t*>(raw.data());
  src.size = static_cast<uint32_t>(raw.size());
  ImageDescriptor dst;
  dst.format = target;
  dst.width = w, dst.height = h;
  dst.buffer = out.data();
  *result = ConvertFrameImage(src, &dst, windows.empty() ? nullptr : windows.data(), static_cast<int>(windows.size()),
                              ConvertOptions{});
  if (*result == 1) {
    EXPECT_EQ(dst.size, out.size());
  }
  return out;
}

std::vector<uint8_t> Reference(const std::vector<uint8_t>& raw, uint32_t w, uint32_t h, uint8_t target,
                               const std::vector<ConvertWindow>& windows) {
  const unsigned n = TargetBytes(target);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * n, 0xEE);
  std::vector<ConvertWindow> all = windows;
  if (all.empty()) all.push_back({0, 0, w, h});
  for (const ConvertWindow& win : all)
    for (uint32_t y = win.y; y < win.y + win.height; ++y)
      for (uint32_t x = win.x; x < win.x + win.width; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        ReferenceSample(target, &raw[3 * i], &out[n * i]);
      }
  return out;
}

TEST(FrameConvertRaw24, EveryTargetMatchesTheReferenceOnFixturesAndAtFullSize) {
  struct Case {
    const char* what;
    uint32_t w, h;
    std::vector<ConvertWindow> windows;
  };
  const Case cases[] = {
      {"odd 7 x 3 fixture", 7, 3, {}},
      {"two windows of a 10 x 6 fixture", 10, 6, {{1, 1, 3, 2}, {6, 3, 4, 3}}},
      {"full size", kFullW, kFullH, {}},
  };
  for (const Case& c : cases)
    for (uint8_t target : {1, 64, 36}) {
      SCOPED_TRACE(std::string(c.what) + ", target " + std::to_string(target));
      const std::vector<uint8_t> raw = RandomBytes(static_cast<size_t>(c.w) * c.h * 3, c.w * 31 + target);
      int result = 0;
      const std::vector<uint8_t> out = Convert(raw, c.w, c.h, target, c.windows, &result);
      ASSERT_EQ(result, 1);
      EXPECT_TRUE(out == Reference(raw, c.w, c.h, target, c.windows));
    }
}

TEST(FrameConvertRaw24, OtherTargetsAndBadWindowsAreRefused) {
  const std::vector<uint8_t> raw = RandomBytes(8 * 4 * 3, 5);
  int result = 0;
  for (uint8_t target : {3, 37, 42}) {
    Convert(raw, 8, 4, target, {}, &result);
    EXPECT_EQ(result, -29) << int(target);
  }
  Convert(raw, 8, 4, 1, {{6, 0, 4, 4}}, &result);  // past the line's end
  EXPECT_EQ(result, ZQ_ERROR_PARAMETER);
  // A frame shorter than its geometry (a line length taken for pixels) is not read past.
  const std::vector<uint8_t> shortFrame(raw.begin(), raw.end() - 1);
  Convert(shortFrame, 8, 4, 36, {}, &result);
  EXPECT_EQ(result, ZQ_ERROR_PARAMETER);
}

// The rearrangement as described, through planes: per group of four lines, each run of
// four samples of the upper line pair goes half to plane A, half to plane B (line 0
// then line 1), of the lower pair to C and D; output lines 0 and 2 alternate A and B
// (from lines 0 and 1), lines 1 and 3 alternate C and D (from lines 2 and 3). Samples
// past the last whole run of four (and lines past the last whole group) stay in place.
template <class T>
std::vector<T> ReferenceRearrange(const std::vector<T>& in, size_t stride, uint32_t w, uint32_t h) {
  std::vector<T> out = in;
  const uint32_t cols = w & ~3u;
  for (uint32_t y = 0; y + 4 <= h; y += 4)
    for (uint32_t pair = 0; pair < 2; ++pair) {
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t from = y + 2 * pair + k;  // source line
        const uint32_t to = y + pair + 2 * k;    // output line
        std::vector<T> a, b;
        for (uint32_t x = 0; x < cols; x += 4) {
          a.insert(a.end(), {in[from * stride + x], in[from * stride + x + 1]});
          b.insert(b.end(), {in[from * stride + x + 2], in[from * stride + x + 3]});
        }
        for (uint32_t i = 0; i < a.size(); ++i) {
          out[to * stride + 2 * i] = a[i];
          out[to * stride + 2 * i + 1] = b[i];
        }
      }
    }
  return out;
}

TEST(FrameConvertRaw24, Rearrange2x2MatchesTheReferenceInBothWidths) {
  struct Case {
    uint32_t w, h;
    size_t stride;
  };
  const Case cases[] = {{4, 4, 4}, {10, 9, 12}, {kFullW, kFullH, kFullW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::vector<uint8_t> bytes = RandomBytes(c.stride * c.h * 2, c.w + c.h);
    std::vector<uint8_t> in8(bytes.begin(), bytes.begin() + static_cast<long>(c.stride * c.h));
    std::vector<uint8_t> got8 = in8;
    Rearrange2x2Samples8(got8.data(), c.stride, c.w, c.h);
    EXPECT_TRUE(got8 == ReferenceRearrange(in8, c.stride, c.w, c.h));
    std::vector<uint16_t> in16(c.stride * c.h);
    for (size_t i = 0; i < in16.size(); ++i) in16[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    std::vector<uint16_t> got16 = in16;
    Rearrange2x2Samples16(got16.data(), c.stride, c.w, c.h);
    EXPECT_TRUE(got16 == ReferenceRearrange(in16, c.stride, c.w, c.h));
  }
  // A four-cell tile becomes the usual pattern: R R G G / R R G G / G G B B / G G B B.
  std::vector<uint8_t> tile = {'R', 'R', 'G', 'G', 'R', 'R', 'G', 'G', 'g', 'g', 'B', 'B', 'g', 'g', 'B', 'B'};
  Rearrange2x2Samples8(tile.data(), 4, 4, 4);
  EXPECT_EQ(std::string(tile.begin(), tile.end()), "RGRGgBgBRGRGgBgB");
}

}  // namespace

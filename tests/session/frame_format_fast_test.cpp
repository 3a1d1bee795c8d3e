// The vector forms of the frame helpers against their plain forms: the same bytes for
// every size that leaves a partial block or step at an edge, for contents that reach the
// clamps, and at the sensor's full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/session/frame_format.h"

namespace {

constexpr int kFullW = 4208, kFullH = 3120;

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Runs body once for every vector form the processor has (plain and SSE2, AVX2,
// AVX-512), the cap restored afterwards.
template <typename Fn>
void ForEachVectorForm(Fn body) {
  const int saved = CapFrameVectorLevel(2);
  for (int level = 0; level <= 2; ++level) {
    CapFrameVectorLevel(level);
    SCOPED_TRACE("vector level " + std::to_string(level));
    body(level);
  }
  CapFrameVectorLevel(saved);
}

TEST(FrameFormatFastTest, Rotate90MatchesThePlainForm) {
  // Sizes around the 8-pixel blocks and the 128-row, 512-column tiles, and full size.
  const int sizes[][2] = {{1, 1}, {7, 9}, {8, 8}, {9, 7}, {16, 24}, {65, 63}, {130, 71}, {136, 129}, {521, 257}, {kFullW, kFullH}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    const auto src = Noise(bytes, static_cast<uint32_t>(w * 31 + h));
    std::vector<uint8_t> plain(bytes, 0x11);
    ASSERT_EQ(frame_reference::Rotate90(src.data(), plain.data(), w, h), 1);
    ForEachVectorForm([&](int) {
      // Exactly sized targets, so a store past the end shows under the address checker.
      std::vector<uint8_t> fast(bytes, 0xEE);
      ASSERT_EQ(Rotate90(src.data(), fast.data(), w, h), 1);
      EXPECT_TRUE(fast == plain) << w << " x " << h;
    });
  }
  uint8_t px[3] = {1, 2, 3};
  EXPECT_EQ(Rotate90(nullptr, px, 1, 1), 0);
  EXPECT_EQ(Rotate90(px, px, 0, 5), 1);
}

TEST(FrameFormatFastTest, RepackRgb888MatchesThePlainForm) {
  // Counts around the 48-byte step, partial groups, and a grabbed count past the buffer.
  const size_t cases[][2] = {{0, 0},    {2, 2},     {47, 47},   {48, 48},   {49, 50},
                             {95, 96},  {96, 96},   {1000, 99}, {145, 145}, {200, 200}, {385, 390}, {1000, 1000}, {size_t{kFullW} * kFullH * 3, size_t{kFullW} * kFullH * 3}};
  for (const auto& c : cases) {
    const auto original = Noise(c[1], static_cast<uint32_t>(c[0] + 7));
    auto plain = original;
    frame_reference::RepackRgb888(plain.data(), c[0], c[1]);
    ForEachVectorForm([&](int) {
      auto fast = original;
      RepackRgb888(fast.data(), c[0], c[1]);
      EXPECT_TRUE(fast == plain) << c[0] << " of " << c[1];
    });
  }
}

// Two-byte images whose fields differ by varying amounts row by row, so that the weight
// runs through 0, fractions and the clamp at 1, and odd heights leave a last row alone.
std::vector<uint8_t> Fields(int w, int h, uint32_t seed) {
  const size_t row = static_cast<size_t>(w) * 2;
  auto img = Noise(row * h, seed);
  for (int y = 0; y < h / 2; ++y) {
    const int spread = (y * 37) % 256;  // how far the second field strays from the first
    for (size_t x = 0; x < row; ++x) {
      const int base = img[y * row + x];
      const int other = (x & 1) ? std::min(255, base * (256 - spread) / 256 + (spread * (y & 3)) / 3) : 255 - base;
      img[(h / 2 + y) * row + x] = static_cast<uint8_t>(other);
    }
  }
  return img;
}

TEST(FrameFormatFastTest, MergeFieldsMatchesThePlainForm) {
  const int sizes[][2] = {{1, 2}, {3, 3}, {8, 4}, {9, 11}, {33, 40}, {640, 480}, {kFullW, kFullH}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    for (uint32_t seed : {1u, 99u}) {
      if (w == kFullW && seed != 1) break;  // one full-size frame is enough
      const auto original = Fields(w, h, seed);
      auto plain = original;
      std::vector<uint8_t> scratchB;
      frame_reference::MergeFields(plain.data(), w, h, scratchB);
      ForEachVectorForm([&](int) {
        auto fast = original;
        std::vector<uint8_t> scratchA;
        MergeFields(fast.data(), w, h, scratchA);
        EXPECT_TRUE(fast == plain) << w << " x " << h << " seed " << seed;
        // A second frame through the same scratch gives the same again.
        auto again = original;
        MergeFields(again.data(), w, h, scratchA);
        EXPECT_TRUE(again == fast);
      });
    }
  }
}

// The blend's arithmetic over every input: first-field rows alternate x & 255 and x >> 8
// across 65536 bytes, so each row pair's line-doubled bytes come from every pair (a, b)
// and its even row from every byte; second-field rows brighter or darker by different
// amounts give the twelve pairs weights spread over fractions from 0.09 to 0.88.
TEST(FrameFormatFastTest, MergeFieldsBlendsEveryBytePairAsThePlainFormDoes) {
  const int w = 32768, h = 24, half = h / 2;
  const size_t row = static_cast<size_t>(w) * 2;
  const int brighter[half] = {60, -60, 120, -120, 30, -90, 3, 40, -90, 7, -150, 20};
  std::vector<uint8_t> original(row * h);
  for (int k = 0; k < half; ++k)
    for (size_t x = 0; x < row; ++x) {
      const int first = k % 2 == 0 ? static_cast<int>(x & 255) : static_cast<int>(x >> 8);
      original[k * row + x] = static_cast<uint8_t>(first);
      const int second = first + brighter[k] + static_cast<int>((x * 7) & 15);
      original[(half + k) * row + x] = static_cast<uint8_t>(std::clamp(second, 0, 255));
    }
  auto plain = original;
  std::vector<uint8_t> scratchB;
  frame_reference::MergeFields(plain.data(), w, h, scratchB);
  // The weight of pair 0 is a fraction: row 1 is neither the mean of rows 0 and 1 nor the
  // second field's first row.
  bool meanOnly = true, wovenOnly = true;
  for (size_t x = 0; x < row; ++x) {
    meanOnly = meanOnly && plain[row + x] == ((original[x] + original[row + x]) >> 1);
    wovenOnly = wovenOnly && plain[row + x] == original[half * row + x];
  }
  EXPECT_FALSE(meanOnly);
  EXPECT_FALSE(wovenOnly);
  ForEachVectorForm([&](int) {
    auto fast = original;
    std::vector<uint8_t> scratchA;
    MergeFields(fast.data(), w, h, scratchA);
    EXPECT_TRUE(fast == plain);
  });
}

}  // namespace

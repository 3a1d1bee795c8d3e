/*
 * Checks the Bayer and mono noise filter and the Bayer sharpener of ImgpSSE. The Denoise helper
 * makes one call on a fresh engine and then checks the guard bytes after the output. The tests
 * feed it flat, spiked and random frames across levels and orders. ReferenceDenoiseBayer spells
 * out the green smoothing, box smoothing and block-wise restore, and the kernels must match it
 * byte for byte. The last test splits the call over a WorkerPool and requires the one-call bytes.
 */
#include <gtest/gtest.h>

#include <utility>

#include "driver/isp/imgp_sse.h"
#include "driver/isp/worker_pool.h"
#include "isp_test_util.h"

using isptest::Frame;

namespace {

constexpr int kW = 20, kH = 14;

// Order 4 is mono in these tests. The output starts as 0x33 and the scratch, four bytes per pixel,
// as 0x44, so a byte the filter leaves unwritten shows up as a mismatch.
std::vector<uint8_t> Denoise(int order, const Frame& src, int level, int w = kW, int h = kH) {
  ImgpSSE e(isptest::NoLeafOne);
  e.m_nBayerOrder = order;
  Frame dst(static_cast<size_t>(w) * h, 0x33), scratch(static_cast<size_t>(w) * h * 4, 0x44);
  e.DenoiseBayer(w, h, src.data(), dst.data(), scratch.data(), static_cast<uint8_t>(level));
  // The 32 bytes after the frame must still read 0xA5, so a kernel that stores past the last row
  // fails here.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(dst[dst.size() + i], 0xA5);
  return dst.Bytes();
}

TEST(Denoise, LevelZeroCopiesBayerAndMono) {
  const Frame src = isptest::RandomFrame(kW * kH, 71);
  for (int order : {0, 3, 4}) EXPECT_EQ(Denoise(order, src, 0), src.Bytes()) << order;
}

// A flat frame makes every difference zero. Levels 245 and 255 are included because the threshold
// (level + 10) % 256 wraps, so 255 gives 9.
TEST(Denoise, FlatFrameUnchangedAtEveryLevel) {
  const Frame flat(kW * kH, 150);
  for (int order = 0; order <= 4; ++order) {
    for (int level : {1, 2, 49, 50, 245, 255}) {
      EXPECT_EQ(Denoise(order, flat, level), flat.Bytes()) << order << " " << level;
    }
  }
  ImgpSSE e(isptest::NoLeafOne);
  Frame out(kW * kH);
  e.SharpenBayer(flat.data(), out.data(), kW, kH, 200);
  EXPECT_EQ(out.Bytes(), flat.Bytes());
}

TEST(Denoise, LevelOneSmoothsOnlyGreenSites) {
  const Frame src = isptest::RandomFrame(kW * kH, 73);
  for (int order = 0; order < 4; ++order) {
    const auto out = Denoise(order, src, 1);
    int greenChanges = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y) * kW + x;
        if (BayerSiteColor(order, x, y) != 1) {
          ASSERT_EQ(out[i], src[i]) << order << " " << x << "," << y;
        } else if (out[i] != src[i]) {
          ++greenChanges;
        }
      }
    }
    EXPECT_GT(greenChanges, 0) << order;
  }
}

// With order 0 the spot (8,6) is not a green site. The box gives (4*250 + 4*100) >> 3 = 175, which
// still differs from the smoothed neighbours by far more than the square root of the level-2
// threshold 12, so 250 comes back.
TEST(Denoise, BrightBayerSampleIsRestoredAtLevelTwo) {
  Frame src(kW * kH, 100);
  const size_t spot = 6 * kW + 8;
  src[spot] = 250;
  const auto out = Denoise(0, src, 2);
  EXPECT_EQ(out[spot], 250);
  // A small bump in a flat area keeps the smoothing.
  Frame soft(kW * kH, 100);
  soft[spot] = 102;
  // The box gives (4*102 + 4*100) >> 3 = 101, and the neighbours average 100. The difference 2
  // squares to 4, which is not above 12, so 101 stays.
  EXPECT_NE(Denoise(0, soft, 2)[spot], 102);
}

TEST(Denoise, MonoLevelsChooseTheirFilter) {
  struct Case {
    int level;
    int spike;
    int expect;
  } cases[] = {
      {49, 108, 108},  // (108-100)^2 = 64 > 59: the source sample comes back
      {49, 107, 103},  // 49 <= 59: Plus5 keeps (4*107 + 400) >> 3
      {48, 108, 108},  // threshold 58
      {50, 108, 102},  // Binomial3 alone: (4*108 + 2*400 + 400) >> 4
  };
  for (const auto& c : cases) {
    Frame src(kW * kH, 100);
    const size_t spot = 7 * kW + 9;
    src[spot] = static_cast<uint8_t>(c.spike);
    EXPECT_EQ(Denoise(4, src, c.level)[spot], c.expect) << c.level << " " << c.spike;
  }
}

// h is the rounded average of the four samples two away. For k = 7, src 100 and h 90 the result is
// 100 + (70 >> 5) = 102. The top and bottom two rows are copied.
TEST(Sharpen, UnsharpMaskOnSameColourNeighbours) {
  const Frame src = isptest::RandomFrame(kW * kH, 79);
  for (int k : {32, 7, 255}) {
    ImgpSSE e(isptest::NoLeafOne);
    Frame out(kW * kH, 0x11);
    e.SharpenBayer(src.data(), out.data(), kW, kH, static_cast<uint8_t>(k));
    for (int i = 0; i < kW * kH; ++i) {
      const int y = i / kW;
      if (y < 2 || y >= kH - 2) {
        ASSERT_EQ(out[i], src[i]);
        continue;
      }
      // One long line: L2 and R2 of the first and last columns come from the next rows.
      auto m2 = [](int a, int b) { return (a + b + 1) >> 1; };
      const int h = m2(m2(src[i - 2 * kW], src[i + 2 * kW]), m2(src[i - 2], src[i + 2]));
      int v = src[i] + ((k * (src[i] - h)) >> 5);
      if (k == 32) v = src[i] + (src[i] - h);
      v = std::min(255, std::max(0, v));
      ASSERT_EQ(out[i], v) << k << " at " << i;
    }
  }
}

// Only heights below 3 must be copied; heights 3 and 4 just have to pass the guard check in
// Denoise.
TEST(Denoise, SmallFramesAreCopied) {
  for (int h = 1; h <= 4; ++h) {
    const Frame src = isptest::RandomFrame(3 * h, 83);
    for (int order : {0, 4}) {
      for (int level : {1, 2, 60}) {
        const auto out = Denoise(order, src, level, 3, h);
        if (h < 3) {
          EXPECT_EQ(out, src.Bytes());
        }
      }
    }
  }
}

}  // namespace

namespace {

// The noise steps written out pixel by pixel, as a reference for the block kernels.
int M2(int a, int b) { return (a + b + 1) >> 1; }

std::vector<uint8_t> ReferenceDenoiseBayer(int order, const std::vector<uint8_t>& src, int w, int h,
                                           int level) {
  // Green sites have even x + y for orders 1 and 2, and odd x + y otherwise.
  const int gp = (order == 1 || order == 2) ? 0 : 1;
  std::vector<uint8_t> green = src;
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      // Diagonal reads at the first and last column wrap into the adjacent rows. The two skipped
      // pixels are the ones whose wrap would fall before the first byte or past the last.
      if (((x + y) & 1) != gp || i == w || i == (h - 1) * w - 1) continue;
      green[i] = static_cast<uint8_t>(
          M2(M2(M2(src[i - w - 1], src[i + w - 1]), M2(src[i - w + 1], src[i + w + 1])), src[i]));
    }
  }
  std::vector<uint8_t> out = green;
  // From level 2 the threshold is (level + 10) % 256, so 30 gives 40 and 250 wraps to 4.
  int threshold = 10;
  if (level >= 2) {
    threshold = (level + 10) % 256;
    if (h >= 5) {
      // The centre weighs 4 of 8. Near the side edges the ±2 reads wrap into the adjacent rows.
      for (int i = 2 * w + 2; i < (h - 2) * w; ++i) {
        out[i] = static_cast<uint8_t>(
            (4 * green[i] + green[i - 2 * w] + green[i + 2 * w] + green[i - 2] + green[i + 2]) >> 3);
      }
    }
  }
  // The restore runs in 16-pixel blocks like the kernels. Decisions read out before the block is
  // written back, so neighbours inside the block are still smoothed values while rows above are
  // already restored.
  for (int y = 2; y <= h - 3; ++y) {
    for (int x0 = 0; x0 < w; x0 += 16) {
      const int count = std::min(16, w - x0);
      uint8_t block[16];
      for (int k = 0; k < count; ++k) {
        const int i = y * w + x0 + k;
        // The source comes back only when the squared difference exceeds the threshold.
        const int d = src[i] - M2(M2(out[i - 2 * w], out[i + 2 * w]), M2(out[i - 2], out[i + 2]));
        block[k] = threshold < d * d ? src[i] : out[i];
      }
      std::copy(block, block + count, out.begin() + y * w + x0);
    }
  }
  return out;
}

TEST(Denoise, BlockKernelsMatchThePixelByPixelSteps) {
  for (int w : {5, 16, 17, 35, 48}) {
    const int h = 9;
    const Frame src = isptest::RandomFrame(w * h, 97 + w, 60, 140);
    for (int order = 0; order < 4; ++order) {
      for (int level : {1, 2, 30, 250}) {
        EXPECT_EQ(Denoise(order, src, level, w, h), ReferenceDenoiseBayer(order, src.Bytes(), w, h, level))
            << "width " << w << " order " << order << " level " << level;
      }
    }
  }
}

// Split over threads (row ranges for the smoothing, the two row parities for the
// restore) the result is the one-call result, for every order and a spread of levels,
// widths with and without the split form, and a frame of noise where many samples are
// put back (so the hand-over at each row's ends matters).
TEST(Denoise, SplitOverThreadsGivesTheOneCallBytes) {
  const int sizes[][2] = {{32, 8}, {64, 40}, {250, 37}, {4208, 48}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const size_t n = static_cast<size_t>(w) * h;
    // Full-range noise, and noise within a few levels of the threshold, where a row's
    // decisions at its ends hang on the results of the rows above.
    for (const auto& range : {std::pair<int, int>{0, 255}, std::pair<int, int>{96, 104}}) {
    const Frame src = isptest::RandomFrame(n, static_cast<unsigned>(w + h), range.first, range.second);
    for (int order = 0; order <= 4; ++order) {
      for (int level : {1, 2, 7, 245}) {
        const std::vector<uint8_t> want = Denoise(order, src, level, w, h);
        for (int threads : {2, 3}) {
          ImgpSSE e(isptest::NoLeafOne);
          e.m_nBayerOrder = order;
          WorkerPool pool(threads);
          Frame dst(n, 0x33), scratch(n * 4, 0x44);
          e.DenoiseBayerOn(pool, w, h, src.data(), dst.data(), scratch.data(), static_cast<uint8_t>(level));
          EXPECT_EQ(dst.Bytes(), want) << w << "x" << h << " order " << order << " level " << level << " threads "
                                       << threads << " range " << range.first << ".." << range.second;
        }
      }
    }
    }
  }
}

}  // namespace

// The image-test engine and its chart tests on small synthetic YUV frames (and one
// full-size frame): block placement, the MTF measure, smoothing and judgement, the grid
// mapping, chart detection, the colour, grey-scale and SNR limits, the cadence and the
// quick test's chart classes and slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/imagetest/block_stats.h"
#include "app/imagetest/chart_detection.h"
#include "app/imagetest/image_test.h"
#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/mtf_test.h"
#include "app/imagetest/patch_tests.h"
#include "app/imagetest/test_param_check.h"
#include "app/imagetest/test_param_file.h"
#include "app/imagetest/yuv_frame.h"
#include "tests/common/test_files.h"

namespace {

// A YUV 4:2:2 frame of byte order 0 (Y0 Cb Y1 Cr) filled from a luma function.
struct Synth {
  int w, h;
  std::vector<uint8_t> d;
  Synth(int width, int height, int luma = 128, int cb = 128, int cr = 128)
      : w(width), h(height), d(static_cast<size_t>(width) * height * 2) {
    Fill([&](int, int) { return luma; }, cb, cr);
  }
  void Fill(const std::function<int(int, int)>& luma, int cb = 128, int cr = 128) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, luma(x, y), cb, cr);
  }
  void Set(int x, int y, int luma, int cb = 128, int cr = 128) {
    uint8_t* p = &d[(static_cast<size_t>(y) * w + x) * 2];
    p[0] = static_cast<uint8_t>(luma);
    p[1] = static_cast<uint8_t>((x & 1) ? cr : cb);
  }
  void Rect(int x0, int y0, int x1, int y1, int luma, int cb = 128, int cr = 128) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, luma, cb, cr);
  }
  YuvFrame Frame(int order = 0) const { return {d.data(), w, h, order}; }
};

// Three dark and three bright levels repeating every 6 columns.
std::function<int(int, int)> Levels(int d0, int d1, int d2, int b0, int b1, int b2) {
  return [=](int x, int) {
    const int v[6] = {d0, b0, d1, b1, d2, b2};
    return v[x % 6];
  };
}

// Bars of a 10-pixel period (5 dark, 5 bright) with a small fixed pattern of noise.
int Bars(int x, int y, int dark, int bright) {
  static const int kNoise[7] = {-3, 2, -1, 3, 0, -2, 1};
  const int base = (x % 10) < 5 ? dark : bright;
  return base + kNoise[(x * 3 + y * 5) % 7];
}

TEST(ImageTestBlocks, ClampBlockTable) {
  struct Case {
    int cx, cy, w, h, W, H;
    bool ok;
    int x, y;
  } cases[] = {
      {0, 0, 50, 50, 640, 480, true, 2, 2},        // centred at the corner: 2 inside
      {320, 240, 50, 50, 640, 480, true, 295, 215},
      {640, 480, 50, 50, 640, 480, true, 588, 428},  // ends 2 before the far edges
      {320, 240, 636, 50, 640, 480, true, 2, 215},   // W - 4 still fits
      {320, 240, 637, 50, 640, 480, false, 0, 0},    // wider than W - 4: refused
      {320, 240, 50, 477, 640, 480, false, 0, 0},
      {320, 240, 0, 50, 640, 480, false, 0, 0},
      {8, 6, 4, 4, 16, 12, true, 6, 4},
      {8, 6, 13, 4, 16, 12, false, 0, 0},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    EXPECT_EQ(ClampBlock(c.cx, c.cy, c.w, c.h, c.W, c.H, &x, &y), c.ok) << c.cx << "," << c.w;
    if (c.ok) {
      EXPECT_EQ(x, c.x) << c.cx << "," << c.w;
      EXPECT_EQ(y, c.y) << c.cy << "," << c.h;
    }
  }
}

TEST(ImageTestBlocks, BlockMtfTable) {
  struct Case {
    const char* name;
    std::function<int(int, int)> luma;
    float expected;
  } cases[] = {
      {"three levels each side", Levels(16, 20, 24, 226, 230, 234), 82.4f},
      {"mean 15", Levels(0, 2, 4, 26, 28, 30), 0.0f},
      {"mean 16", Levels(0, 2, 4, 28, 30, 32), 75.0f},
      {"mean 235", Levels(216, 218, 220, 250, 252, 254), static_cast<float>(30.0 * 100.0 / 470.0)},
      {"mean 236", Levels(218, 220, 222, 250, 252, 254), 0.0f},
      {"uniform", [](int, int) { return 128; }, 0.0f},
      // A noiseless two-level edge has no value strictly inside either class.
      {"two levels", [](int x, int) { return x % 10 < 5 ? 20 : 230; }, 0.0f},
  };
  for (const Case& c : cases) {
    Synth s(100, 60);
    s.Fill(c.luma);
    EXPECT_FLOAT_EQ(BlockMTF(s.Frame(), 50, 30, 48, 10), c.expected) << c.name;
  }
  Synth s(100, 60);
  s.Fill(Levels(16, 20, 24, 226, 230, 234));
  EXPECT_EQ(BlockMTF(s.Frame(), 50, 30, 1, 10), 0.0f);   // width 1
  EXPECT_EQ(BlockMTF(s.Frame(), 50, 30, 48, 0), 0.0f);   // height 0
  EXPECT_EQ(BlockMTF(s.Frame(), 50, 30, 97, 10), 0.0f);  // wider than W - 4
  // Luma by the byte order: order 2 reads the odd byte.
  Synth swapped(100, 60);
  for (size_t i = 0; i < s.d.size(); i += 2) swapped.d[i] = s.d[i + 1], swapped.d[i + 1] = s.d[i];
  EXPECT_FLOAT_EQ(BlockMTF(swapped.Frame(2), 50, 30, 48, 10), 82.4f);
}

// BlockMTF as first written, one value at a time.
float PlainBlockMTF(const YuvFrame& f, int cx, int cy, int w, int h) {
  if (h <= 0 || w < 2 || f.width <= 0 || f.height <= 0) return 0.0f;
  int x0, y0;
  if (!ClampBlock(cx, cy, w, h, f.width, f.height, &x0, &y0)) return 0.0f;
  uint64_t sum = 0;
  int e = 255, fmax = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const int g = f.Luma(x, y);
      sum += static_cast<uint64_t>(g);
      e = std::min(e, g);
      fmax = std::max(fmax, g);
    }
  const int m = static_cast<int>(sum / (static_cast<uint64_t>(w) * h));
  if (m < 16 || m > 235) return 0.0f;
  uint64_t bs = 0, bn = 0, ds = 0, dn = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const int g = f.Luma(x, y);
      if (m + (fmax - m) / 3 < g && g < fmax - 2) {
        bs += static_cast<uint64_t>(g);
        ++bn;
      } else if (e + 2 < g && g < m - (m - e) / 3) {
        ds += static_cast<uint64_t>(g);
        ++dn;
      }
    }
  if (bn == 0 || dn == 0) return 0.0f;
  const int B = static_cast<int>(bs / bn), D = static_cast<int>(ds / dn);
  if (B + D == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(B - D) * 100.0 / static_cast<double>(B + D));
}

// The block measure sixteen values at a time against the plain form: blocks of every width
// (the columns past the last sixteen included), place, level and byte order, on noisy bars,
// on flat and two-level patches, and a block of more than 4080 columns (byte counters
// carried into wider ones).
TEST(ImageTestBlocks, BlockMtfMatchesThePlainForm) {
  std::mt19937 rng(11);
  Synth bars(400, 300);
  bars.Fill([&](int x, int y) { return Bars(x, y, 10 + static_cast<int>(rng() % 60), 180 + static_cast<int>(rng() % 70)); });
  bars.Rect(0, 0, 120, 80, 128);                         // flat
  bars.Rect(200, 0, 300, 60, 0);                         // dark
  bars.Rect(300, 200, 400, 300, 255);                    // bright
  Synth swapped = bars;
  for (size_t i = 0; i < swapped.d.size(); i += 2) std::swap(swapped.d[i], swapped.d[i + 1]);
  int measured = 0;
  for (int k = 0; k < 3000; ++k) {
    const int cx = static_cast<int>(rng() % 420) - 10, cy = static_cast<int>(rng() % 320) - 10;
    const int w = static_cast<int>(rng() % (k % 3 ? 40 : 400)), h = static_cast<int>(rng() % 60);
    const int order = static_cast<int>(rng() % 4);
    const YuvFrame f = (order & 2) ? swapped.Frame(order) : bars.Frame(order);
    const float fast = BlockMTF(f, cx, cy, w, h), plain = PlainBlockMTF(f, cx, cy, w, h);
    ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
        << "block " << w << "x" << h << " at (" << cx << "," << cy << "), order " << order << ": " << fast
        << " against " << plain;
    measured += plain > 0.0f;
  }
  EXPECT_GT(measured, 1000);
  // Every sixteenth column of the block dark, the others bright: one byte lane counts a
  // dark value at each of a row's 262 steps.
  Synth wide(4208, 40);
  for (const int w : {4096, 4200, 4204}) {
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(ClampBlock(2104, 20, w, 30, 4208, 40, &x0, &y0));
    wide.Fill([&](int x, int) { return (x - x0) % 16 == 0 ? 50 : 200 + static_cast<int>(rng() % 21); });
    wide.Set(x0 + 1, y0, 40);
    const float fast = BlockMTF(wide.Frame(), 2104, 20, w, 30), plain = PlainBlockMTF(wide.Frame(), 2104, 20, w, 30);
    EXPECT_GT(plain, 10.0f);
    EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << w << ": " << fast << " against " << plain;
  }
}

TEST(ImageTestBlocks, JudgeMtfTable) {
  MtfBlockParams blocks[20];
  for (auto& b : blocks) b.enable = 0;
  blocks[0].enable = blocks[5].enable = 1;
  float v[20];
  for (float& x : v) x = 0.0f;  // disabled blocks below their limits do not count
  struct Case {
    float b0, b5;
    uint8_t verdict;
  } cases[] = {{50, 30, kVerdictOk1}, {50, 29.9f, kVerdictOk2}, {20, 40, kVerdictOk2},
               {19.9f, 40, kVerdictNg}, {30, 0, kVerdictNg}};
  for (const Case& c : cases) {
    v[0] = c.b0;
    v[5] = c.b5;
    EXPECT_EQ(JudgeMTF(v, blocks), c.verdict) << c.b0 << "," << c.b5;
  }
  blocks[0].enable = blocks[5].enable = 0;
  EXPECT_EQ(JudgeMTF(v, blocks), kVerdictOk1);  // nothing enabled
}

TEST(ImageTestBlocks, MapBlockToLayoutTable) {
  // Origin 0, window 100, gap 10.
  struct Case {
    int in, out;
  } cases[] = {{-5, 0}, {0, 0}, {99, 99}, {105, 100}, {110, 100}, {115, 105}, {215, 200},
               {225, 205}, {319, 299}, {320, 300 - 50 - 2}, {400, 300 - 50 - 2}};
  for (const Case& c : cases) EXPECT_EQ(MapAxisToLayout(c.in, 0, 100, 10, 50), c.out) << c.in;
  // Origins, windows and gaps near the int limits (a hand-edited grid) do not wrap.
  EXPECT_EQ(MapAxisToLayout(INT_MAX - 5, INT_MAX - 10, 100, 10, 50), 5);
  EXPECT_EQ(MapAxisToLayout(INT_MAX, INT_MAX - 200, 100, 10, 50), 100 + 90);
  EXPECT_EQ(MapAxisToLayout(5, 0, INT_MAX, INT_MAX, 50), 5);
  EXPECT_EQ(MapAxisToLayout(INT_MAX, 0, 1000000000, 0, 50), INT_MAX - 0) << "v - o, not wrapped";
  CompositeLayout l{1000, 800, 20, 30, 100, 80, 10, 5};
  int x = 135, y = 112;
  MapBlockToLayout(l, &x, &y, 40, 40);
  EXPECT_EQ(x, 105);  // 135 - 20 - 10
  EXPECT_EQ(y, 80);   // in the gap after the first row
}

TEST(ImageTestBlocks, MtfSmoothingAndFirstRunQuarter) {
  Synth s(200, 100);
  s.Fill(Levels(58, 62, 54, 138, 142, 146));  // raw 40.0
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  p.mtf[0] = {50, 50, 30.0f, 20.0f, 1, 48, 20};
  MtfTest t;
  TestResults r;
  const CompositeLayout none{200, 100, 0, 0, 200, 100, 0, 0};
  EXPECT_EQ(t.Run(s.Frame(), p, none, 0, 0, r), kVerdictOk1);
  EXPECT_FLOAT_EQ(r.mtf[0], 30.0f);  // three quarters of the raw value on the first run
  EXPECT_EQ(r.str[0], "30.0");
  EXPECT_EQ(r.str[20], "B0,MTF:30.0");
  EXPECT_EQ(r.mtfBytes[0], 30);
  t.Run(s.Frame(), p, none, 0, 0, r);
  EXPECT_FLOAT_EQ(r.mtf[0], 40.0f);
  EXPECT_FLOAT_EQ(t.History(0)[1], 40.0f);
  // A block that does not fit the frame: no measurement, NG and why.
  p.mtf[1] = {50, 50, 30.0f, 20.0f, 1, 197, 20};
  EXPECT_EQ(t.Run(s.Frame(), p, none, 0, 0, r), kVerdictNg);
  EXPECT_NE(r.message.find("B1"), std::string::npos);
}

// In the grid play mode the blocks are given on the sensor window and mapped into the
// composite frame: B0 at (45 %, 50 %) of a 1000 x 800 window lands at (150, 100).
TEST(ImageTestBlocks, MtfBlocksInTheCompositeFrame) {
  Synth s(300, 240);
  auto pattern = Levels(16, 20, 24, 226, 230, 234);
  for (int y = 90; y < 110; ++y)
    for (int x = 138; x < 162; ++x) s.Set(x, y, pattern(x, y));
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  p.mtf[0] = {45, 50, 30.0f, 20.0f, 1, 20, 20};
  TestResults r;
  MtfTest composite;
  composite.Run(s.Frame(), p, CompositeLayout{1000, 800, 100, 100, 100, 80, 200, 200}, 0, 0, r);
  EXPECT_GT(composite.History(0)[0], 50.0f);
  MtfTest plain;
  plain.Run(s.Frame(), p, CompositeLayout{300, 240, 0, 0, 300, 240, 0, 0}, 0, 0, r);
  EXPECT_EQ(plain.History(0)[0], 0.0f);  // (135, 120) of the frame is flat
}

TEST(ImageTestDetection, SearchAreaAndClasses) {
  CcmTestParams p;
  const SearchArea a = ChartSearchArea(p, 640, 480);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.aw, 160);
  EXPECT_EQ(a.ah, 120);
  EXPECT_EQ(a.cx, 128);
  EXPECT_EQ(a.cy, 240);
  EXPECT_EQ(a.left, 48);
  EXPECT_EQ(a.top, 180);
  CcmTestParams corner = p;
  corner.Position_X = 0;
  corner.Position_Y = 0;
  EXPECT_EQ(ChartSearchArea(corner, 640, 480).left, 8);
  EXPECT_EQ(ChartSearchArea(corner, 640, 480).top, 8);
  // An area reaching past the last row stays inside with its 2-pixel neighbourhood.
  CcmTestParams low = p;
  low.Position_Y = 100;
  low.Position_Height = 40;
  const SearchArea b = ChartSearchArea(low, 640, 480);
  EXPECT_LE(b.top + b.ah + 2, 480);
  EXPECT_FALSE(ChartSearchArea(p, 16, 12).ok);  // a tiny frame has no area

  DetectionScratch scratch;
  Synth grey(640, 480, 40);
  EXPECT_EQ(DetectChartSingle(grey.Frame(), p, scratch), 0);
  EXPECT_EQ(DetectChartQuick(grey.Frame(), p, scratch).chartClass, 2);  // 40 is not below 40
  Synth dark(640, 480, 39);
  EXPECT_EQ(DetectChartQuick(dark.Frame(), p, scratch).chartClass, 3);
  Synth white(640, 480);
  white.Fill([](int x, int y) { return 180 + (x * 7 + y * 3) % 5; });
  EXPECT_EQ(DetectChartSingle(white.Frame(), p, scratch), 2);
  EXPECT_EQ(DetectChartQuick(white.Frame(), p, scratch).chartClass, 2);

  // Bars with a dark mark 12 pixels right and 6 below the configured centre (128, 240).
  Synth chart(640, 480);
  chart.Fill([](int x, int y) { return Bars(x, y, 20, 230); });
  chart.Rect(128 + 12 - 8, 240 + 6 - 8, 128 + 12 + 8, 240 + 6 + 8, 8);
  EXPECT_EQ(DetectChartSingle(chart.Frame(), p, scratch), 1);
  QuickDetection d = DetectChartQuick(chart.Frame(), p, scratch);
  EXPECT_EQ(d.chartClass, 1);
  EXPECT_TRUE(d.offsetFound);
  EXPECT_NEAR(d.offX, 12, 1);
  EXPECT_NEAR(d.offY, 6, 1);
  // When the darkest means cover fewer than 16 positions (one black speck instead of the
  // mark) the chart keeps class 1 with offset (0, 0).
  Synth noMark(640, 480);
  noMark.Fill([](int x, int y) { return Bars(x, y, 20, 230); });
  noMark.Rect(100, 200, 105, 205, 0);
  d = DetectChartQuick(noMark.Frame(), p, scratch);
  EXPECT_EQ(d.chartClass, 1);
  EXPECT_FALSE(d.offsetFound);
  EXPECT_EQ(d.offX, 0);
}

// The 5 x 5 means of the search area against their definition (25 values summed and
// divided), with the smallest and largest, on noisy frames in both luma positions and on
// areas of every width remainder, at full size too.
TEST(ImageTestDetection, AreaMeansAreTheWindowMeans) {
  struct Case {
    int w, h, px, py, pw, ph;
  };
  unsigned seed = 5;
  for (const Case& c : {Case{640, 480, 20, 50, 25, 25}, Case{97, 61, 50, 50, 60, 70}, Case{4208, 3120, 20, 50, 25, 25},
                        Case{64, 40, 0, 100, 100, 100}}) {
    Synth img(c.w, c.h);
    img.Fill([&](int x, int y) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % 256) / (1 + (x + y) % 3);
    });
    CcmTestParams p;
    p.Position_X = c.px, p.Position_Y = c.py, p.Position_Width = c.pw, p.Position_Height = c.ph;
    for (int order : {0, 2}) {
      const YuvFrame f = img.Frame(order);
      const SearchArea a = ChartSearchArea(p, c.w, c.h);
      ASSERT_TRUE(a.ok);
      DetectionScratch scratch;
      int mn = -1, mx = -1;
      AreaMeans(f, a, scratch, &mn, &mx);
      int wantMin = 255, wantMax = 0;
      bool same = true;
      for (int j = 0; j < a.ah && same; ++j)
        for (int i = 0; i < a.aw && same; ++i) {
          int sum = 0;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += f.Luma(a.left + i + dx, a.top + j + dy);
          const int m = sum / 25;
          wantMin = std::min(wantMin, m);
          wantMax = std::max(wantMax, m);
          same = scratch.means[static_cast<size_t>(j) * a.aw + i] == m;
          EXPECT_TRUE(same) << c.w << "x" << c.h << " order " << order << " at " << i << "," << j;
        }
      EXPECT_EQ(mn, wantMin);
      EXPECT_EQ(mx, wantMax);
    }
  }
}

TEST(ImageTestPatches, ColourGreyAndSnrBoundaries) {
  CcmTestParams p;
  Synth s(640, 480, 120, 131, 132);  // Cb 3 and Cr 4 away from 128: distance 5
  TestResults r;
  p.Color_Offset = 5;
  EXPECT_EQ(TestColor(s.Frame(), p, 0, 0, r), kVerdictPass);
  p.Color_Offset = 4;
  EXPECT_EQ(TestColor(s.Frame(), p, 0, 0, r), kVerdictNg);
  EXPECT_EQ(r.str[0], "C0,(Cb,Cr)=(131,132)");
  EXPECT_EQ(r.str[45], "C5,(Cb,Cr)=(131,132)");
  EXPECT_EQ(r.yuv[2][0], 120);

  for (int k = 0; k < 6; ++k) p.Glux[k] = 110;
  p.GrayScale_Offset = 10;
  EXPECT_EQ(TestGrayScale(s.Frame(), p, 0, 0, r), kVerdictPass);  // exactly the offset passes
  p.GrayScale_Offset = 9;
  EXPECT_EQ(TestGrayScale(s.Frame(), p, 0, 0, r), kVerdictNg);
  EXPECT_EQ(r.str[46], "G0,Y=120; ");

  // Luma 97 / 103 in alternate columns: standard deviation 3.
  Synth noisy(640, 480);
  noisy.Fill([](int x, int) { return x % 2 ? 103 : 97; });
  p.SNR_Limit = 3;
  EXPECT_EQ(TestSNR(noisy.Frame(), p, 0, 0, r), kVerdictNg);  // exactly the limit fails
  EXPECT_EQ(r.snr, 3);
  EXPECT_EQ(r.str[0], "StdDev=3");
  EXPECT_EQ(r.str[52], "StdDev=3");
  p.SNR_Limit = 4;
  EXPECT_EQ(TestSNR(noisy.Frame(), p, 0, 0, r), kVerdictPass);
  EXPECT_EQ(BlockStdDev(s.Frame(), 320, 240, 20, 20), 0);

  // Patches that cannot be measured: NG with a message, also for SNR.
  p.GrayScale_Width = 700;
  p.Color_Width = 2;
  p.color[0] = {1, 50};  // an odd corner leaves no pixel pair
  EXPECT_EQ(TestSNR(noisy.Frame(), p, 0, 0, r), kVerdictNg);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(TestGrayScale(s.Frame(), p, 0, 0, r), kVerdictNg);
  r.message.clear();
  p.Color_Offset = 100;
  EXPECT_EQ(TestColor(s.Frame(), p, 0, 0, r), kVerdictNg);
  EXPECT_NE(r.message.find("Colour test"), std::string::npos);

  // The chart offset moves the patches.
  Synth marked(640, 480, 120);
  CcmTestParams q;
  marked.Rect(320 + 40 - 15, 240 + 20 - 15, 320 + 40 + 15, 240 + 20 + 15, 60);
  for (auto& g : q.gray) g = {50, 50};
  for (int k = 0; k < 6; ++k) q.Glux[k] = 60;
  EXPECT_EQ(TestGrayScale(marked.Frame(), q, 0, 0, r), kVerdictNg);
  EXPECT_EQ(TestGrayScale(marked.Frame(), q, 40, 20, r), kVerdictPass);
}

TEST(ImageTestPatches, ChromaByByteOrder) {
  // Order 0 (Y Cb Y Cr): Cb from even columns; order 1 (Y Cr Y Cb): the reverse.
  Synth s(64, 48, 100, 90, 170);
  uint8_t m[3];
  ASSERT_TRUE(BlockMeanYCbCr(s.Frame(0), 32, 24, 21, 10, m));  // odd width 21: 20 columns
  EXPECT_EQ(m[0], 100);
  EXPECT_EQ(m[1], 90);
  EXPECT_EQ(m[2], 170);
  ASSERT_TRUE(BlockMeanYCbCr(s.Frame(1), 32, 24, 21, 10, m));
  EXPECT_EQ(m[1], 170);
  EXPECT_EQ(m[2], 90);
  // Width 2 at an odd corner leaves no pair: not measured.
  EXPECT_FALSE(BlockMeanYCbCr(s.Frame(0), 4, 24, 2, 10, m));
}

// An engine over a bar chart whose frames the test counts.
struct EngineRun {
  CImageTest engine;
  Synth frame;
  int fills = 0;
  EngineRun(const EngineBinding& b, Synth f) : engine(b), frame(std::move(f)) {}
  bool Step(uint8_t item, const CcmTestParams& p) {
    return engine.RunTestOnFrame(item, p, [&](uint8_t* work) {
      ++fills;
      std::copy(frame.d.begin(), frame.d.end(), work);
    });
  }
};

Synth BarChart(int w, int h) {
  Synth s(w, h);
  s.Fill([](int x, int y) { return Bars(x, y, 20, 230); });
  const int cx = w / 5, cy = h / 2;
  s.Rect(cx - 10, cy - 10, cx + 10, cy + 10, 6);
  return s;
}

TEST(ImageTestEngine, CadenceAndItemZero) {
  EngineRun run(EngineBinding{640, 480, 0, 1, {}}, BarChart(640, 480));
  CcmTestParams p;
  // Item 0 without automatic change: nothing is copied and the counter stands.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(run.Step(0, p));
  EXPECT_EQ(run.fills, 0);
  std::vector<int> tested;
  for (int i = 1; i <= 9; ++i)
    if (run.Step(1, p)) tested.push_back(i);
  EXPECT_EQ(tested, (std::vector<int>{4, 8}));
  EXPECT_EQ(run.fills, 2);
  const TestResults r = run.engine.Results();
  EXPECT_EQ(r.runs, 2u);
  EXPECT_EQ(r.testedItem, 1);
  EXPECT_FALSE(r.str[0].empty());
}

TEST(ImageTestEngine, QuickChartClassesFillTheirSlots) {
  CcmTestParams p;
  p.QuickTest_EN = 1;
  p.Position_X = 20;
  EngineRun run(EngineBinding{640, 480, 0, 0, {}}, BarChart(640, 480));
  auto test = [&](uint8_t item) {
    for (int i = 0; i < 4; ++i) run.Step(item, p);
    return run.engine.Results();
  };
  TestResults r = test(1);  // automatic change off: item 1 names the MTF chart
  EXPECT_EQ(r.detectedItem, 1);
  EXPECT_EQ(r.testedItem, 1);
  EXPECT_FALSE(r.str[kQuickMtfFirst].empty());
  EXPECT_FALSE(r.str[kQuickColorFirst].empty());
  EXPECT_FALSE(r.str[kQuickGrayFirst].empty());
  EXPECT_FALSE(r.str[kQuickSnr].empty());
  EXPECT_EQ(r.verdictSlots[2], kVerdictNg);  // the default lumas are not those of the bars
  // Item 5 is no chart class: nothing runs, slots 0 and 1 cleared, 2 and 3 kept.
  r = test(5);
  EXPECT_EQ(r.testedItem, 5);
  EXPECT_TRUE(r.str[kQuickMtfFirst].empty());
  EXPECT_EQ(r.verdictSlots[0], 0);
  EXPECT_EQ(r.verdictSlots[2], kVerdictNg);
  // Turning the grey-scale and SNR tests off clears their lines and slots.
  CcmTestParams off = p;
  off.GrayScale_EN = off.SNR_EN = 0;
  test(1);
  run.engine.ParamsChanged(p, off);
  r = run.engine.Results();
  EXPECT_TRUE(r.str[kQuickGrayFirst + 5].empty());
  EXPECT_TRUE(r.str[kQuickSnr].empty());
  EXPECT_EQ(r.verdictSlots[2], 0);
  EXPECT_EQ(r.verdictSlots[3], 0);
  // Automatic change on a dark frame: the black chart.
  p.AutoChange_EN = 1;
  run.frame = Synth(640, 480, 10);
  r = test(0);
  EXPECT_EQ(r.detectedItem, 3);
  EXPECT_EQ(r.testedItem, 3);
}

TEST(ImageTestEngine, SingleAutoChangeFollowsTheChart) {
  CcmTestParams p;
  p.AutoChange_EN = 1;
  EngineRun run(EngineBinding{640, 480, 0, 0, {}}, BarChart(640, 480));
  for (int i = 0; i < 4; ++i) run.Step(0, p);
  EXPECT_EQ(run.engine.Results().detectedItem, 1);
  EXPECT_EQ(run.engine.Results().testedItem, 1);
  run.frame = Synth(640, 480, 20);
  for (int i = 0; i < 4; ++i) run.Step(0, p);
  EXPECT_EQ(run.engine.Results().testedItem, 0);
  // Test selection 2 (no automatic detection): the operator's item runs.
  EngineRun manual(EngineBinding{640, 480, 0, 1, {}}, Synth(640, 480, 20));
  for (int i = 0; i < 4; ++i) manual.Step(4, p);
  EXPECT_EQ(manual.engine.Results().testedItem, 4);
}

TEST(ImageTestEngine, RefusedBindings) {
  struct Case {
    EngineBinding b;
    const char* why;
  } cases[] = {{{641, 480, 0, 0, {}}, "even width"},
               {{640, 480, 4, 0, {}}, "byte order"},
               {{640, 480, 0x10, 0, {}}, "bit-gathered"},
               {{0, 480, 0, 0, {}}, "size"}};
  for (const Case& c : cases) {
    CImageTest e(c.b);
    EXPECT_NE(e.Refusal().find(c.why), std::string::npos) << e.Refusal();
    int fills = 0;
    for (int i = 0; i < 8; ++i) e.RunTestOnFrame(1, CcmTestParams{}, [&](uint8_t*) { ++fills; });
    EXPECT_EQ(fills, 0);
    EXPECT_EQ(e.Results().message, e.Refusal());
  }
  // The gather reads 16 x W x H bytes and refuses a smaller source.
  std::vector<uint8_t> src(16 * 4 * 2, 0), dst(4 * 2 * 2, 0xAA);
  for (size_t i = 0; i < src.size(); i += 2) src[i] = 0x80;
  EXPECT_TRUE(GatherTopBits(src.data(), src.size(), dst.data(), 4, 2));
  EXPECT_EQ(dst[0], 0xAA);  // 1010 1010
  EXPECT_FALSE(GatherTopBits(src.data(), src.size() - 1, dst.data(), 4, 2));
}

TEST(ImageTestEngine, FullSizeFrameQuickPass) {
  const int W = 4208, H = 3120;
  CcmTestParams p;
  p.QuickTest_EN = 1;
  EngineRun run(EngineBinding{W, H, 0, 0, {}}, BarChart(W, H));
  for (int i = 0; i < 4; ++i) run.Step(1, p);
  const TestResults r = run.engine.Results();
  EXPECT_EQ(r.runs, 1u);
  EXPECT_EQ(r.detectedItem, 1);
  EXPECT_TRUE(r.message.empty()) << r.message;
  // Bars of 20 / 230 with a little noise are sharp: every enabled block OK1.
  EXPECT_EQ(r.verdictSlots[0], kVerdictOk1) << r.str[20] << " " << r.str[21];
  EXPECT_NEAR(r.offX, 0, 2);
  EXPECT_NEAR(r.offY, 0, 2);
}

TEST(ImageTestFrames, RgbToYuvBothRowOrders) {
  // Two pixels, B G R: white and pure red; rows swapped when bottom-up.
  const uint8_t bgr[12] = {255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0};
  uint8_t yuv[8];
  Rgb24ToYuv422(bgr, false, 2, 2, yuv);
  EXPECT_EQ(yuv[0], 234);  // Y of white
  EXPECT_EQ(yuv[1], 128);  // Cb of white
  EXPECT_EQ(yuv[2], 81);   // Y of red
  EXPECT_EQ(yuv[3], 239);  // Cr of red
  EXPECT_EQ(yuv[4], 16);
  Rgb24ToYuv422(bgr, true, 2, 2, yuv);
  EXPECT_EQ(yuv[0], 16);
  EXPECT_EQ(yuv[4], 234);
}

}  // namespace

namespace {

// The hooks on the display thread's side: the item from its atomic, the record from the
// newest snapshot, converted pictures, and frames of another size left alone.
TEST(ImageTestHooksSteps, ItemSnapshotAndFrameSize) {
  ImageTestHooks hooks;
  std::atomic<uint8_t> item{4};
  hooks.SetTestItemSource(&item);
  EngineSetup setup;
  setup.width = 64;
  setup.height = 48;
  setup.testSelection = 2;
  hooks.BindEngine(setup);
  ASSERT_TRUE(hooks.HasEngine());
  std::vector<uint8_t> bgr(64 * 48 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>((i / 3) % 2 ? 110 : 90);
  TestResults r;
  // No record handed over yet: nothing is tested.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hooks.EngineStep(nullptr, bgr.data(), 64, 48), 0);
  ASSERT_TRUE(hooks.EngineResults(&r));
  EXPECT_EQ(r.runs, 0u);
  auto params = std::make_shared<CcmTestParams>();
  params->GrayScale_Width = params->GrayScale_Height = 10;
  hooks.SetTestParams(params);
  for (int i = 0; i < 4; ++i) hooks.EngineStep(nullptr, bgr.data(), 64, 48);
  ASSERT_TRUE(hooks.EngineResults(&r));
  EXPECT_EQ(r.runs, 1u);
  EXPECT_EQ(r.testedItem, 4);
  EXPECT_EQ(r.str[0], "StdDev=9");  // grey columns of 90 and 110: luma 92 and 110
  // A frame of another size is not tested.
  for (int i = 0; i < 8; ++i) hooks.EngineStep(nullptr, bgr.data(), 32, 48);
  hooks.EngineResults(&r);
  EXPECT_EQ(r.runs, 1u);
  // The item follows its atomic.
  item = 0;
  for (int i = 0; i < 8; ++i) hooks.EngineStep(nullptr, bgr.data(), 64, 48);
  hooks.EngineResults(&r);
  EXPECT_EQ(r.runs, 1u);
  hooks.ReleaseEngine();
  EXPECT_FALSE(hooks.EngineResults(&r));
}

// Whole frames only while the engine tests: an item chosen, or automatic change (which
// detects the chart on "Nothing" too); none with "Nothing" alone, in either mode, nor
// without an engine or a record. A frame not converted whole takes the newest record and
// is not counted toward the every-fourth-frame run.
TEST(ImageTestHooksSteps, WholeFramesOnlyWhileATestReadsThem) {
  ImageTestHooks hooks;
  std::atomic<uint8_t> item{0};
  hooks.SetTestItemSource(&item);
  EXPECT_FALSE(hooks.NeedsFullFrame());  // no engine
  EngineSetup setup;
  setup.width = 64;
  setup.height = 48;
  setup.testSelection = 2;
  hooks.BindEngine(setup);
  item = 4;
  EXPECT_FALSE(hooks.NeedsFullFrame());  // no record: nothing is tested
  struct Case {
    uint8_t item;
    int quick, autoChange;
    bool whole;
  };
  const Case cases[] = {{0, 0, 0, false}, {0, 1, 0, false}, {0, 0, 1, true}, {0, 1, 1, true},
                        {1, 0, 0, true},  {4, 0, 0, true},  {2, 1, 0, true},  {7, 0, 1, true}};
  for (const Case& c : cases) {
    auto p = std::make_shared<CcmTestParams>();
    p->QuickTest_EN = c.quick;
    p->AutoChange_EN = c.autoChange;
    hooks.SetTestParams(p);
    item = c.item;
    EXPECT_EQ(hooks.NeedsFullFrame(), c.whole) << "item " << int(c.item) << " quick " << c.quick << " auto "
                                               << c.autoChange;
  }
  // Three frames tested, one not converted, one more tested: the fourth tested frame runs.
  auto p = std::make_shared<CcmTestParams>();
  p->GrayScale_Width = p->GrayScale_Height = 10;
  hooks.SetTestParams(p);
  item = 4;
  std::vector<uint8_t> bgr(64 * 48 * 3, 100);
  TestResults r;
  for (int i = 0; i < 3; ++i) hooks.EngineStep(nullptr, bgr.data(), 64, 48);
  hooks.EngineStep(nullptr, nullptr, 64, 48);
  ASSERT_TRUE(hooks.EngineResults(&r));
  EXPECT_EQ(r.runs, 0u);
  hooks.EngineStep(nullptr, bgr.data(), 64, 48);
  hooks.EngineResults(&r);
  EXPECT_EQ(r.runs, 1u);
}

}  // namespace

namespace {

// The UI thread hands over records and items and reads results while a display thread
// feeds frames: nothing is shared but through the snapshot, the atomic and the engine's lock.
TEST(ImageTestHooksSteps, HandOverWhileTheDisplayThreadTests) {
  ImageTestHooks hooks;
  std::atomic<uint8_t> item{1};
  hooks.SetTestItemSource(&item);
  EngineSetup setup;
  setup.width = 320;
  setup.height = 240;
  setup.testSelection = 2;
  hooks.BindEngine(setup);
  hooks.SetTestParams(std::make_shared<CcmTestParams>());
  std::vector<uint8_t> bgr(320 * 240 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(((i / 3) % 10) < 5 ? 20 : 230);
  std::atomic<bool> stop{false};
  std::thread display([&] {
    while (!stop) hooks.EngineStep(nullptr, bgr.data(), 320, 240);
  });
  TestResults r;
  for (int i = 0; i < 200; ++i) {
    auto p = std::make_shared<CcmTestParams>();
    p->QuickTest_EN = i % 2;
    p->GrayScale_EN = i % 3 != 0;
    hooks.SetTestParams(p);
    item = static_cast<uint8_t>(i % 5);
    hooks.EngineResults(&r);
  }
  while (hooks.EngineResults(&r) && r.runs < 20) std::this_thread::yield();
  stop = true;
  display.join();
  EXPECT_GE(r.runs, 20u);
}

}  // namespace

namespace {

TEST(ImageTestParamCheck, WhatTheFrameCannotTake) {
  CcmTestParams p;
  EXPECT_TRUE(CheckTestParams(p, 640, 480).empty());
  p.mtf[2].width = 637;   // wider than W - 4
  p.mtf[12].width = 900;  // disabled: not reported
  p.GrayScale_Height = 0;
  p.pog[1].POG_iZoomRate = 0;
  p.Shading_WOI_width = 637;
  const auto lines = CheckTestParams(p, 640, 480);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("B2 637x50"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Shading block 637x8 does not fit the 640x480 frame");
  EXPECT_NE(lines[2].find("Grey-scale"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("MIR_POG"), std::string::npos) << lines[3];
  EXPECT_FALSE(CheckTestParams(CcmTestParams{}, 16, 12).empty());  // no room for blocks or the area
}

// A setting outside its key's range (a hand-edited file) stops its test: NG with the key
// named, and none of its lines; the other tests run.
TEST(ImageTestEngine, ASettingOutsideItsRangeIsNotTestedWith) {
  CcmTestParams p;
  p.LuminanceShadingLimit = INT_MIN;
  Synth white(640, 480);
  white.Fill([](int, int) { return 130; });
  EngineRun run(EngineBinding{640, 480, 0, 0, {}}, white);
  for (int i = 0; i < 4; ++i) run.Step(5, p);
  TestResults r = run.engine.Results();
  EXPECT_EQ(r.runs, 1u);
  EXPECT_EQ(r.verdict, kVerdictNg);
  EXPECT_EQ(r.message, "\"Luminance Shading Limit\" [_Shading] -2147483648 is outside 0..100: the test is not run");
  EXPECT_TRUE(r.str[0].empty()) << r.str[0];
  for (int i = 0; i < 4; ++i) run.Step(6, p);  // AE/AWB reads no shading key
  r = run.engine.Results();
  EXPECT_TRUE(r.message.empty()) << r.message;
  p.LuminanceShadingLimit = 100;
  EXPECT_EQ(TestParamRangeRefusal(5, p), "");
  p.mtf[3].limit2 = 100.9f;  // the whole part is checked, as the sheet does
  EXPECT_EQ(TestParamRangeRefusal(1, p), "");
  p.mtf[3].limit2 = 101.0f;
  EXPECT_NE(TestParamRangeRefusal(1, p).find("\"B3.limit2\" [_MTF] 101"), std::string::npos);
}

// A key outside its range stops what reads it and nothing else, in the engine's modes:
// the grey patches' keys stop the SNR test; keys no test reads stop none; the search area
// stops the chart detection (so automatic change picks nothing), not the MTF test.
TEST(ImageTestEngine, ARefusedKeyStopsWhatReadsItAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(CcmTestParams&)> set;
    uint8_t item;
    int quick, autoChange;
    const char* message;  // empty: the test runs
    uint8_t tested;
  } cases[] = {
      {"grey width", [](CcmTestParams& p) { p.GrayScale_Width = 3; }, 4, 0, 0,
       "\"GrayScale.Width\" [_GrayScale] 3 is outside 4..100: the test is not run", 4},
      {"grey height", [](CcmTestParams& p) { p.GrayScale_Height = 81; }, 4, 0, 0,
       "\"GrayScale.Height\" [_GrayScale] 81 is outside 4..80: the test is not run", 4},
      {"grey place", [](CcmTestParams& p) { p.gray[0].x = 101; }, 4, 0, 0,
       "\"G0.x\" [_GrayScale] 101 is outside 0..100: the test is not run", 4},
      {"grey level", [](CcmTestParams& p) { p.Glux[0] = 256; }, 4, 0, 0, "", 4},
      {"dead size", [](CcmTestParams& p) { p.DeadA_Size = 0; }, 8, 0, 0, "", 8},
      {"blemish depth", [](CcmTestParams& p) { p.BlockA_BlemishDepth = 0; }, 8, 0, 0, "", 8},
      {"MTF difference", [](CcmTestParams& p) { p.MTF_Difference = 101; }, 1, 0, 0, "", 1},
      {"search area, no detection", [](CcmTestParams& p) { p.Position_X = 101; }, 1, 0, 0, "", 1},
      {"search area, single", [](CcmTestParams& p) { p.Position_X = 101; }, 0, 0, 1,
       "\"Position X\" [_MTF] 101 is outside 0..100: the chart detection is not run", 0},
      {"search area, quick", [](CcmTestParams& p) { p.Position_Width = 100; }, 0, 1, 1,
       "\"Position Width\" [_MTF] 100 is outside 0..99: the chart detection is not run", 0},
      {"POD window 0", [](CcmTestParams& p) { p.pod.POD_iSizeA = 0; }, 10, 0, 0, "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CcmTestParams p;
    p.QuickTest_EN = c.quick;
    p.AutoChange_EN = c.autoChange;
    c.set(p);
    EngineRun run(EngineBinding{640, 480, 0, 0, {}}, BarChart(640, 480));
    for (int i = 0; i < 4; ++i) run.Step(c.item, p);
    const TestResults r = run.engine.Results();
    EXPECT_EQ(r.runs, 1u);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.testedItem, c.tested);
    if (*c.message && c.tested) {
      EXPECT_EQ(r.verdict, kVerdictNg);
      EXPECT_TRUE(r.str[0].empty()) << r.str[0];
    } else if (c.tested) {
      EXPECT_FALSE(r.str[c.quick ? kQuickMtfFirst : 0].empty());
    } else {
      EXPECT_EQ(r.detectedItem, 0);
      EXPECT_TRUE(r.str[0].empty()) << r.str[0];
      EXPECT_TRUE(r.str[kQuickMtfFirst].empty()) << r.str[kQuickMtfFirst];
    }
  }
}

// An MTF block that does not fit the frame has no measurement: an enabled one stops the
// MTF test (its verdict needs every enabled block), which is not run and names the block;
// the block has no value then, and none is smoothed in from an earlier raw value. A
// disabled block that does not fit has no value either, and its quick line no number. A
// run refused by a setting forgets every block's history.
TEST(ImageTestEngine, AnMtfBlockThatDoesNotFitIsNotRunAndForgotten) {
  CcmTestParams p;
  for (auto& b : p.mtf) b.enable = 0;
  p.mtf[0].enable = 1;      // B0 at (45 %, 50 %)
  p.mtf[1].width = 637;     // disabled, does not fit 640 - 4
  EngineRun run(EngineBinding{640, 480, 0, 1, {}}, BarChart(640, 480));
  auto test = [&] {
    for (int i = 0; i < 4; ++i) run.Step(1, p);
    return run.engine.Results();
  };
  TestResults r = test();
  ASSERT_EQ(r.notRun, 0) << r.message;
  const float raw = r.mtf[0] / 0.75f;
  ASSERT_GT(raw, 40.0f);
  EXPECT_EQ(r.mtfNotRun, 1u << 1);
  EXPECT_EQ(r.mtf[1], 0.0f);
  EXPECT_EQ(r.str[1], "---");
  EXPECT_EQ(r.str[kQuickMtfFirst + 1], "B1,MTF:---");
  EXPECT_FLOAT_EQ(test().mtf[0], raw);  // smoothed with the first run's raw value

  p.mtf[0].width = 637;  // B0 does not fit now
  r = test();
  EXPECT_EQ(r.notRun, 1 << 1);
  EXPECT_EQ(r.notRunWhy[1], "MTF block B0 (637x50) does not fit the frame");
  EXPECT_EQ(r.verdict, kVerdictNg);
  EXPECT_EQ(r.mtf[0], 0.0f) << "a quarter of the last raw value";
  EXPECT_EQ(r.mtfBytes[0], 0);
  EXPECT_TRUE(r.str[0].empty()) << r.str[0];
  EXPECT_TRUE(r.str[kQuickMtfFirst].empty()) << r.str[kQuickMtfFirst];
  EXPECT_TRUE(r.mtfNotRun & 1u);

  p.mtf[0].width = 50;
  EXPECT_FLOAT_EQ(test().mtf[0], 0.75f * raw) << "measured anew, as after the engine was built";
  EXPECT_FLOAT_EQ(test().mtf[0], raw);
  p.mtf[0].limit2 = 101.0f;  // refused: nothing measured
  EXPECT_EQ(test().notRun, 1 << 1);
  p.mtf[0].limit2 = 20.0f;
  EXPECT_FLOAT_EQ(test().mtf[0], 0.75f * raw) << "smoothed with a raw value from before the refusal";

  // The test's own histories: a block that does not fit forgets all five.
  MtfTest t;
  TestResults own;
  const CompositeLayout none{640, 480, 0, 0, 640, 480, 0, 0};
  const Synth bars = BarChart(640, 480);
  p.mtf[0].width = 50;
  for (int i = 0; i < 5; ++i) t.Run(bars.Frame(), p, none, 0, 0, own);
  ASSERT_GT(t.History(0)[4], 40.0f);
  p.mtf[0].width = 637;
  bool refused = false;
  EXPECT_EQ(t.Run(bars.Frame(), p, none, 0, 0, own, &refused), kVerdictNg);
  EXPECT_TRUE(refused);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t.History(0)[k], 0.0f) << k;
}

// A patch test that could measure no patch in the frame was not run: its bit, why, no
// lines and no patches. A patch it could not measure has no numbers: dashes in its line,
// no measured bit; the others stand and the test is NG.
TEST(ImageTestEngine, PatchTestsThatMeasureNothingAreNotRun) {
  struct Case {
    uint8_t item;
    std::function<void(CcmTestParams&)> set;
    const char* why;
  } cases[] = {
      {2, [](CcmTestParams& p) { p.Color_Width = 100; }, "Colour test: no colour patch (100x20) can be measured in this 96x72 frame"},
      {3, [](CcmTestParams& p) { p.GrayScale_Width = 100; },
       "Grey-scale test: no grey patch (100x20) can be measured in this 96x72 frame"},
      {4, [](CcmTestParams& p) { p.GrayScale_Width = 100; }, "SNR test: no grey patch (100x20) can be measured in this 96x72 frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.item));
    CcmTestParams p;
    EngineRun run(EngineBinding{96, 72, 0, 1, {}}, Synth(96, 72));
    for (int i = 0; i < 4; ++i) run.Step(c.item, p);
    TestResults r = run.engine.Results();
    ASSERT_EQ(r.notRun, 0) << r.message;
    ASSERT_FALSE(r.str[0].empty());
    c.set(p);
    for (int i = 0; i < 4; ++i) run.Step(c.item, p);
    r = run.engine.Results();
    EXPECT_EQ(r.notRun, 1 << c.item);
    EXPECT_EQ(r.notRunWhy[c.item], c.why);
    EXPECT_EQ(r.verdict, kVerdictNg);
    for (int n = 0; n < 6; ++n) EXPECT_TRUE(r.str[n].empty()) << r.str[n];
    EXPECT_EQ(r.yuvMeasured, 0);
  }

  // Width 2 leaves a pixel pair only at an even corner: C0 at 3 % (x 19, corner 18) is
  // measured, the others (even centres, odd corners) are not.
  Synth s(640, 480);
  CcmTestParams p;
  p.Color_Width = p.GrayScale_Width = 2;
  p.color[0].x = p.gray[0].x = 3;
  TestResults r;
  bool refused = true;
  EXPECT_EQ(TestColor(s.Frame(), p, 0, 0, r, &refused), kVerdictNg);
  EXPECT_FALSE(refused);
  EXPECT_EQ(r.yuvMeasured, 1);
  EXPECT_EQ(r.str[0], "C0,(Cb,Cr)=(128,128)");
  EXPECT_EQ(r.str[1], "C1,(Cb,Cr)=(---,---)");
  EXPECT_EQ(r.str[kQuickColorFirst + 5], "C5,(Cb,Cr)=(---,---)");
  EXPECT_EQ(TestGrayScale(s.Frame(), p, 0, 0, r, &refused), kVerdictNg);
  EXPECT_FALSE(refused);
  EXPECT_EQ(r.yuvMeasured, 1);
  EXPECT_EQ(r.str[0], "G0,Y=128; ");
  EXPECT_EQ(r.str[kQuickGrayFirst + 3], "G3,Y=---; ");
  p.color[0].x = p.gray[0].x = 1;  // none measured
  TestColor(s.Frame(), p, 0, 0, r, &refused);
  EXPECT_TRUE(refused);
  TestGrayScale(s.Frame(), p, 0, 0, r, &refused);
  EXPECT_TRUE(refused);
}

// A refused AE/AWB run hands out no histogram and no Cb/Cr scatter of the run before it.
TEST(ImageTestEngine, ARefusedAeAwbHandsOutNoHistogramOrScatter) {
  CcmTestParams p;
  EngineRun run(EngineBinding{640, 480, 0, 1, {}}, Synth(640, 480, 130));
  for (int i = 0; i < 4; ++i) run.Step(6, p);
  TestResults r = run.engine.Results();
  ASSERT_EQ(r.verdict, kVerdictPass) << r.message;
  ASSERT_EQ(r.histogram[0], 130u);  // the mean
  ASSERT_GT(r.histogram[130], 0u);
  ASSERT_EQ(r.scatter.size(), 65536u);
  ASSERT_EQ(r.scatter[128 * 256 + 128], 100);
  p.AE_Low_Limit = 256;
  for (int i = 0; i < 4; ++i) run.Step(6, p);
  r = run.engine.Results();
  EXPECT_EQ(r.notRun, 1 << 6);
  EXPECT_TRUE(std::all_of(r.histogram.begin(), r.histogram.end(), [](uint32_t v) { return v == 0; }));
  EXPECT_TRUE(r.scatter.empty());
}

// A small window of 0 pixels is measured as a one-pixel mean: POD and a POG class with
// it find a single dark spot on a flat frame.
TEST(ImageTestEngine, ParticleSearchesTakeASmallWindowOf0) {
  Synth frame(320, 240, 130);
  frame.Rect(100, 80, 101, 81, 60);    // one dark pixel for POD
  frame.Rect(200, 160, 204, 164, 60);  // one reduced cell for POG (zoom 4)
  CcmTestParams p;
  p.pod.POD_iSizeA = 0;
  p.pod.POD_iNum = 1;
  p.pog[0].POG_iSizeA = 0;
  p.pog[0].POG_iNum = 1;
  p.pog[1].POG_bTestEn = p.pog[2].POG_bTestEn = 0;
  EXPECT_EQ(TestParamRangeRefusal(9, p), "");
  EXPECT_EQ(TestParamRangeRefusal(10, p), "");
  EngineRun run(EngineBinding{320, 240, 0, 0, {}}, frame);
  for (int i = 0; i < 4; ++i) run.Step(10, p);
  TestResults r = run.engine.Results();
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.verdict, kVerdictNg);
  ASSERT_EQ(r.podParticles.size(), 2u);  // the pixel, then POG's square
  EXPECT_EQ(r.podParticles[0].x, 100);
  EXPECT_EQ(r.podParticles[0].y, 80);
  for (int i = 0; i < 4; ++i) run.Step(9, p);
  r = run.engine.Results();
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.verdict, kVerdictNg);
  ASSERT_EQ(r.pogParticles.size(), 2u);  // the pixel's cell, then the square's
  EXPECT_EQ(r.pogParticles[1].x, 200);
  EXPECT_EQ(r.pogParticles[1].y, 160);
}

// A byte key out of a byte's range in a loaded file (an expected chroma or grey level)
// stops its test like any other refused key: NG with the key named, nothing measured.
TEST(ImageTestEngine, AByteKeyOutsideAByteInAFileStopsItsTest) {
  struct Case {
    const char* file;
    uint8_t item;
    const char* message;
  } cases[] = {
      {"[_Color]\r\nC2.CbStd=300\r\n", 2, "\"C2.CbStd\" [_Color] 300 is outside 0..255: the test is not run"},
      {"[_GrayScale]\r\nG4lux=-1\r\n", 3, "\"G4lux\" [_GrayScale] -1 is outside 0..255: the test is not run"},
  };
  testfiles::TempDir tmp("ostrevo_bytekeys");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = tmp / "bytes.ini";
    testfiles::WriteAll(path, c.file);
    CcmTestParams p;
    ASSERT_EQ(LoadTestParameters(path, p).refused.size(), 1u);
    EngineRun run(EngineBinding{640, 480, 0, 0, {}}, Synth(640, 480));
    for (int i = 0; i < 4; ++i) run.Step(c.item, p);
    const TestResults r = run.engine.Results();
    EXPECT_EQ(r.runs, 1u);
    EXPECT_EQ(r.verdict, kVerdictNg);
    EXPECT_EQ(r.message, c.message);
    for (int n = 0; n < 6; ++n) EXPECT_TRUE(r.str[n].empty()) << r.str[n];
  }
}

}  // namespace

namespace {

// The white and black charts in the quick test: the defect tests run in their slots and
// their lines land at the engine's indexes (shading and AE/AWB clear of the spot lines).
TEST(ImageTestEngine, QuickWhiteAndBlackCharts) {
  CcmTestParams p;
  p.QuickTest_EN = 1;
  p.AutoChange_EN = 1;
  Synth white(640, 480);
  white.Fill([](int x, int y) { return 130 + (x * 7 + y * 3) % 5; });
  white.Rect(300, 200, 306, 206, 60);  // one dark spot
  EngineRun run(EngineBinding{640, 480, 0, 0, {}}, white);
  for (int i = 0; i < 4; ++i) run.Step(0, p);
  TestResults r = run.engine.Results();
  EXPECT_EQ(r.detectedItem, 2);
  EXPECT_EQ(r.testedItem, 2);
  EXPECT_GE(r.spotCount, 1);
  EXPECT_FALSE(r.str[kQuickSpotFirst].empty());
  EXPECT_NE(r.str[kQuickShadingFirst].find("B0,(Y,C):"), std::string::npos) << r.str[kQuickShadingFirst];
  EXPECT_EQ(r.str[kQuickAeAwbFirst].rfind("Y_avr:", 0), 0u) << r.str[kQuickAeAwbFirst];
  EXPECT_EQ(r.verdictSlots[0], kVerdictNg);    // the spot
  EXPECT_EQ(r.verdictSlots[1], kVerdictPass);  // flat: no shading
  EXPECT_EQ(r.verdictSlots[2], kVerdictPass);  // mean luma within 50..160, grey
  // Black chart with five hot pixels in region A: dead/wound NG.
  Synth black(640, 480, 8);
  for (int k = 0; k < 5; ++k) black.Set(300 + 4 * k, 240, 250);
  run.frame = black;
  for (int i = 0; i < 4; ++i) run.Step(0, p);
  r = run.engine.Results();
  EXPECT_EQ(r.detectedItem, 3);
  EXPECT_EQ(r.verdictSlots[0], kVerdictNg) << r.str[20] << " " << r.str[21];
  EXPECT_FALSE(r.str[kQuickDeadFirst].empty());
}

}  // namespace

namespace {

// An RGB24 picture (B, G, R, rows top first) of an MTF chart: bar tiles of both
// directions, a dark centre mark at (20 %, 50 %), colour patches along 20 % and grey
// steps along 80 % of the height, a little noise; or a flat white chart with one spot.
std::vector<uint8_t> RgbChart(int w, int h, bool mtf, unsigned seed) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  uint32_t noise = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool vertical = ((x / 80) + (y / 80)) % 2 == 0;
      int v = mtf ? (((vertical ? x : y) % 10) < 5 ? 20 : 230) : 180;
      noise = noise * 1664525u + 1013904223u;
      v += static_cast<int>((noise >> 24) % 7) - 3;
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v + static_cast<int>((noise >> 16) % 3));
      p[2] = static_cast<uint8_t>(v - static_cast<int>((noise >> 8) % 3));
    }
  auto rect = [&](int cx, int cy, int half, int b, int g, int r) {
    for (int y = std::max(0, cy - half); y < std::min(h, cy + half); ++y)
      for (int x = std::max(0, cx - half); x < std::min(w, cx + half); ++x) {
        uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
      }
  };
  if (!mtf) {
    rect(w / 3, h / 3, 4, 60, 60, 60);
    return bgr;
  }
  const int half = std::max(2, w / 50);
  rect(w * 20 / 100, h / 2, half, 8, 8, 8);
  for (int k = 0; k < 6; ++k) {
    rect(w * (40 + 5 * k) / 100, h * 20 / 100, half, 60 + 20 * k, 160 - 10 * k, 180 - 15 * k);
    const int g = 238 - 45 * k;
    rect(w * (40 + 5 * k) / 100, h * 80 / 100, half, g, g, g);
  }
  return bgr;
}

void ExpectSameResults(const TestResults& a, const TestResults& b, const std::string& where) {
  for (int i = 0; i < kResultStrings; ++i) EXPECT_EQ(a.str[i], b.str[i]) << where << ", string " << i;
  EXPECT_EQ(std::memcmp(a.verdictSlots, b.verdictSlots, 4), 0) << where;
  EXPECT_TRUE(a.verdict == b.verdict && a.detectedItem == b.detectedItem && a.testedItem == b.testedItem &&
              a.offX == b.offX && a.offY == b.offY && a.snr == b.snr && a.spotCount == b.spotCount &&
              a.message == b.message && a.runs == b.runs)
      << where;
  EXPECT_EQ(std::memcmp(a.mtf, b.mtf, sizeof a.mtf), 0) << where;
  EXPECT_EQ(std::memcmp(a.mtfBytes, b.mtfBytes, sizeof a.mtfBytes), 0) << where;
  EXPECT_EQ(std::memcmp(a.yuv, b.yuv, sizeof a.yuv), 0) << where;
  EXPECT_TRUE(a.histogram == b.histogram && a.scatter == b.scatter) << where;
}

// An engine fed RGB24 pictures converts only what its tests read; its results are those
// of an engine fed the whole picture converted, test by test and frame after frame (the
// parts of a picture left unconverted hold the last picture's bytes, which no test may
// read): quick passes over an MTF, a white and again an MTF chart, single tests with
// automatic detection or on the operator's item, blocks and patches moved and sized at
// random (up to the frame's edges, past them, and composite frames), rows top first and
// bottom first, full size and small.
TEST(ImageTestEngine, RgbPicturesGiveTheResultsOfTheWholeConversion) {
  struct Size {
    int w, h;
  };
  std::mt19937 rng(5);
  for (const Size size : {Size{4208, 3120}, Size{322, 244}}) {
    const int W = size.w, H = size.h;
    const std::vector<uint8_t> charts[3] = {RgbChart(W, H, true, 1), RgbChart(W, H, false, 2),
                                            RgbChart(W, H, true, 3)};
    std::vector<uint8_t> converted(static_cast<size_t>(W) * H * 2);
    for (const bool bottomUp : {false, true}) {
      EngineBinding b{W, H, 0, 0, {}};
      if (W < 1000) b.layout = {3 * W, 3 * H, W / 2, H / 2, W / 3, H / 3, 10, 8};  // a composite frame
      CImageTest lazy(b), whole(b);
      const int runs = W > 1000 ? 5 : 40;
      for (int run = 0; run < runs; ++run) {
        CcmTestParams p;
        p.QuickTest_EN = run % 3 != 2;
        p.AutoChange_EN = run % 4 != 3;
        if (run >= 3) {
          for (int n = 0; n < 20; ++n) {
            p.mtf[n].x = static_cast<int>(rng() % 101);
            p.mtf[n].y = static_cast<int>(rng() % 101);
            p.mtf[n].width = 2 + static_cast<int>(rng() % 120);
            p.mtf[n].height = 1 + static_cast<int>(rng() % 120);
          }
          for (int k = 0; k < 6; ++k) {
            p.color[k] = {static_cast<int>(rng() % 101), static_cast<int>(rng() % 101)};
            p.gray[k] = {static_cast<int>(rng() % 101), static_cast<int>(rng() % 101)};
          }
          p.Color_Width = 4 + static_cast<int>(rng() % 97);
          p.Color_Height = 4 + static_cast<int>(rng() % 77);
          p.GrayScale_Width = 4 + static_cast<int>(rng() % 97);
          p.GrayScale_Height = 4 + static_cast<int>(rng() % 77);
          p.Position_X = static_cast<int>(rng() % 101);
          p.Position_Y = static_cast<int>(rng() % 101);
          p.Position_Width = 1 + static_cast<int>(rng() % 60);
          p.Position_Height = 1 + static_cast<int>(rng() % 60);
        }
        const std::vector<uint8_t>& picture = charts[run < 3 ? run : 2 * (run % 2)];
        const uint8_t item = static_cast<uint8_t>(run < 3 ? 0 : 1 + rng() % 4);
        Rgb24ToYuv422(picture.data(), bottomUp, W, H, converted.data());
        for (int i = 0; i < 4; ++i) {
          const bool a = lazy.RunTestOnRgb(item, p, picture.data(), bottomUp);
          const bool c = whole.RunTestOnFrame(item, p, [&](uint8_t* work) {
            std::copy(converted.begin(), converted.end(), work);
          });
          ASSERT_EQ(a, c);
        }
        ExpectSameResults(lazy.Results(), whole.Results(),
                          std::to_string(W) + "x" + std::to_string(H) + (bottomUp ? " bottom up" : "") + ", run " +
                              std::to_string(run) + ", item " + std::to_string(item));
        if (run < 2) {
          EXPECT_EQ(lazy.Results().detectedItem, run + 1);  // an MTF chart, then a white one
        }
      }
      EXPECT_EQ(lazy.Results().runs, static_cast<uint32_t>(runs));
    }
  }
}

}  // namespace

// From scene to measurement: the simulated charts at the sensor's full size, measured by
// the library's own searches and by the MTF block rule of the image tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ZqFunc.h"
#include "sim/scene/scene.h"

using namespace sim::scene;

namespace {

constexpr int kW = 4208, kH = 3120;

struct Luma {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// The luma plane the image tests see: the frame's 8-bit RGB through the system's
// RGB-to-YUV formula.
Luma Render(const Scene& scene, int w, int h, const Capture& capture, GroundTruth* truth = nullptr) {
  Renderer r;
  EXPECT_TRUE(r.Prepare(scene, FrameGeometry::Full(w, h), capture));
  if (truth) *truth = r.Truth();
  Luma l;
  l.w = w;
  l.h = h;
  l.px.resize(static_cast<size_t>(w) * h);
  std::vector<uint16_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    r.RgbRow(0, y, row.data());
    for (int x = 0; x < w; ++x) {
      uint8_t cb, cr;
      RgbToYuv(row[3 * x] >> 4, row[3 * x + 1] >> 4, row[3 * x + 2] >> 4, &l.px[static_cast<size_t>(y) * w + x], &cb,
               &cr);
    }
  }
  return l;
}

// The luma of a window of a frame (rows and columns from x0, y0), rendered row by row.
Luma RenderWindow(const Scene& scene, const FrameGeometry& g, const Capture& capture, int x0, int y0, int w, int h) {
  Renderer r;
  EXPECT_TRUE(r.Prepare(scene, g, capture));
  Luma l;
  l.w = w;
  l.h = h;
  l.px.resize(static_cast<size_t>(w) * h);
  std::vector<uint16_t> row(static_cast<size_t>(g.width) * 3);
  for (int y = 0; y < h; ++y) {
    r.RgbRow(0, y0 + y, row.data());
    for (int x = 0; x < w; ++x) {
      const uint16_t* p = &row[3 * static_cast<size_t>(x0 + x)];
      uint8_t cb, cr;
      RgbToYuv(p[0] >> 4, p[1] >> 4, p[2] >> 4, &l.px[static_cast<size_t>(y) * w + x], &cb, &cr);
    }
  }
  return l;
}

// The block rule of the MTF test: bright and dark classes around the block mean.
double BlockMtf(const Luma& l, int cx, int cy, int bw, int bh) {
  int x = std::max(2, cx - bw / 2), top = std::max(2, cy - bh / 2);
  if (x + bw >= l.w - 2) x = l.w - bw - 2;
  if (top + bh >= l.h - 2) top = l.h - bh - 2;
  long sum = 0;
  int e = 255, f = 0;
  for (int j = top; j < top + bh; ++j)
    for (int i = x; i < x + bw; ++i) {
      const int v = l.At(i, j);
      sum += v;
      e = std::min(e, v);
      f = std::max(f, v);
    }
  const int m = static_cast<int>(sum / (bw * bh));
  if (m < 16 || m > 235) return 0;
  long bs = 0, bn = 0, ds = 0, dn = 0;
  for (int j = top; j < top + bh; ++j)
    for (int i = x; i < x + bw; ++i) {
      const int g = l.At(i, j);
      if (m + (f - m) / 3 < g && g < f - 2) {
        bs += g;
        ++bn;
      } else if (e + 2 < g && g < m - (m - e) / 3) {
        ds += g;
        ++dn;
      }
    }
  if (bn == 0 || dn == 0) return 0;
  const long B = bs / bn, D = ds / dn;
  return (B - D) * 100.0 / (B + D);
}

constexpr int kBlocks[10][2] = {{45, 50}, {20, 20}, {20, 80}, {80, 80}, {80, 20},
                                {55, 50}, {30, 30}, {30, 70}, {70, 70}, {70, 30}};

// The image tests' default particle searches: the three POG size classes (small,
// middle, large) and the POD search.
struct PogClass {
  int small, large, minArea;
};
constexpr PogClass kPogClasses[3] = {{35, 175, 800}, {70, 350, 2000}, {110, 550, 10000}};

std::vector<PogBlob> Pog(const Luma& l, const PogClass& c) {
  PogParams p{};
  p.enable = 1;
  p.smallWindow = c.small;
  p.largeWindow = c.large;
  p.blockSize = 4;
  p.minArea = c.minArea;
  p.contrastThreshold = 0.50;
  p.levelThreshold = 0.65;
  p.absolute = 1;
  p.relaxed = 0;
  p.aspectLimit = 0.5;
  p.fillLimit = 0.5;
  std::vector<PogBlob> blobs(ZQFUNC_MAX_BLOBS);
  int32_t count = 0;
  EXPECT_EQ(GetPOG(blobs.data(), &count, p, l.px.data(), l.w, l.h, RegionOffsets{}, 0), 0);
  blobs.resize(static_cast<size_t>(std::max(0, count)));
  return blobs;
}

std::vector<PodBlob> Pod(const Luma& l) {
  PodParams p{};
  p.enable = 1;
  p.smallWindow = 1;
  p.largeWindow = 31;
  p.minArea = 23;
  p.contrastThreshold = 10;
  p.levelThreshold = 15;
  p.absolute = 1;
  p.strict = 1;
  std::vector<PodBlob> blobs(ZQFUNC_MAX_BLOBS);
  int32_t count = 0;
  EXPECT_EQ(GetPOD(blobs.data(), &count, p, l.px.data(), l.w, l.h, RegionOffsets{}, 0), 0);
  blobs.resize(static_cast<size_t>(std::max(0, count)));
  return blobs;
}

// The dead-pixel rule of the image tests: pixels standing out above the frame's mean
// luma by at least `threshold`, away from the border.
std::vector<std::pair<int, int>> BrightPixels(const Luma& l, int threshold) {
  double sum = 0;
  for (uint8_t v : l.px) sum += v;
  const int mean = static_cast<int>(sum / static_cast<double>(l.px.size()));
  std::vector<std::pair<int, int>> found;
  for (int y = 6; y < l.h - 6; ++y)
    for (int x = 8; x < l.w - 8; ++x)
      if (l.At(x, y) - mean >= threshold) found.emplace_back(x, y);
  return found;
}

}  // namespace

TEST(ChartMeasure, DefaultMtfBlocksPassNearBestFocusAndFailFarFromIt) {
  // The ten default blocks (50 x 50 pixels, limit 30, NG limit 20) at the full size: every
  // block passes within 40 codes of the best focus, and every block is NG 100 codes away,
  // on either side.
  Scene scene;
  const int best = scene.optics.bestPosition;
  for (int offset : {0, -40, 40, -100, 100}) {
    Capture c;
    c.lensPosition = best + offset;
    const Luma l = Render(scene, kW, kH, c);
    for (const auto& b : kBlocks) {
      const double v = BlockMtf(l, kW * b[0] / 100, kH * b[1] / 100, 50, 50);
      if (std::abs(offset) <= 40) {
        EXPECT_GE(v, 30.0) << "block at " << b[0] << "%," << b[1] << "%, lens " << c.lensPosition;
      } else {
        EXPECT_LT(v, 20.0) << "block at " << b[0] << "%," << b[1] << "%, lens " << c.lensPosition;
      }
    }
  }
}

TEST(ChartMeasure, FocusShowsAtEverySize) {
  // The contrast of a 400 x 400 centre window rises to the best focus and falls after it,
  // whatever the frame size or binning, and the focus curve's best code is the best focus.
  struct Size {
    int width, height, binning;
  } sizes[] = {{640, 480, 1}, {1280, 960, 1}, {kW, kH, 1}, {kW / 2, kH / 2, 2}};
  Scene scene;
  const int best = scene.optics.bestPosition;
  for (const Size& s : sizes) {
    FrameGeometry g = FrameGeometry::Full(s.width, s.height);
    g.binning = s.binning;
    g.arrayWidth = s.width * s.binning;
    g.arrayHeight = s.height * s.binning;
    std::vector<int> codes;
    std::vector<double> values;
    for (int lens = best - 150; lens <= best + 150; lens += 25) {
      Capture c;
      c.lensPosition = lens;
      const Luma l = RenderWindow(scene, g, c, s.width / 2 - 200, s.height / 2 - 200, 400, 400);
      codes.push_back(lens);
      values.push_back(GetMTF_Y(l.px.data(), l.w, 0, 0, l.h, 0, l.w, 0));
    }
    for (size_t k = 1; k < codes.size(); ++k) {
      if (codes[k] <= best) {
        EXPECT_GT(values[k], values[k - 1]) << s.width << "x" << s.height << " lens " << codes[k];
      } else {
        EXPECT_LT(values[k], values[k - 1]) << s.width << "x" << s.height << " lens " << codes[k];
      }
    }
    EXPECT_GT(values[6], 2 * values[2]) << s.width << "x" << s.height;  // 100 codes away: under half
    EXPECT_NEAR(Cal_BestCode(codes.data(), values.data(), static_cast<int32_t>(codes.size()), 0), best, 10)
        << s.width << "x" << s.height;
  }
}

TEST(ChartMeasure, CleanChartsShowNoDefects) {
  // A good module in front of the default white chart: no particle in any size class and
  // no spot. The default black chart: no bright pixel.
  Scene white;
  white.chart = ChartKind::kWhite;
  const Luma lw = Render(white, kW, kH, Capture{});
  for (const PogClass& c : kPogClasses) EXPECT_TRUE(Pog(lw, c).empty()) << "class " << c.small;
  EXPECT_TRUE(Pod(lw).empty());
  Scene black;
  black.chart = ChartKind::kBlack;
  EXPECT_TRUE(BrightPixels(Render(black, kW, kH, Capture{}), 80).empty());

  // Strong shading is a failing case: the particle search reads its slope at the edges.
  white.white.shading = {0.25, 0.25, 0.25};
  const Luma shaded = Render(white, kW, kH, Capture{});
  size_t found = 0;
  for (const PogClass& c : kPogClasses) found += Pog(shaded, c).size();
  EXPECT_GT(found, 0u);
}

TEST(ChartMeasure, PlantedDefectsAreFoundWherePlanted) {
  Scene scene;
  scene.chart = ChartKind::kWhite;
  scene.white.blemishes = {Spot{0.30, 0.40, 6.0, -0.4}, Spot{0.85, 0.15, 5.0, -0.5}};
  scene.white.particles = {Spot{0.60, 0.70, 45.0, -0.04}, Spot{0.25, 0.80, 60.0, 0.03}};
  Capture c;
  c.lensPosition = scene.optics.bestPosition + 150;  // the particles do not care
  GroundTruth t;
  const Luma l = Render(scene, kW, kH, c, &t);

  // Blemishes: the small-spot search finds each one, at its place, and nothing else.
  const std::vector<PodBlob> spots = Pod(l);
  ASSERT_EQ(spots.size(), t.blemishes.size());
  for (const SpotTruth& b : t.blemishes) {
    const bool at = std::any_of(spots.begin(), spots.end(), [&](const PodBlob& s) {
      return std::hypot(s.x - b.cx, s.y - b.cy) <= 2.0;
    });
    EXPECT_TRUE(at) << "blemish at " << b.cx << "," << b.cy;
  }
  // Particles: each found by the particle search at its place; every particle found lies
  // at a planted particle or blemish.
  std::vector<PogBlob> particles;
  for (const PogClass& pc : kPogClasses) {
    const std::vector<PogBlob> found = Pog(l, pc);
    particles.insert(particles.end(), found.begin(), found.end());
  }
  for (const SpotTruth& p : t.particles) {
    const bool at = std::any_of(particles.begin(), particles.end(), [&](const PogBlob& b) {
      return std::hypot(b.x - p.cx, b.y - p.cy) <= 8.0;
    });
    EXPECT_TRUE(at) << "particle at " << p.cx << "," << p.cy;
  }
  for (const PogBlob& b : particles) {
    bool planted = false;
    for (const auto* list : {&t.particles, &t.blemishes})
      for (const SpotTruth& p : *list) planted |= std::hypot(b.x - p.cx, b.y - p.cy) <= 8.0;
    EXPECT_TRUE(planted) << "particle found at " << b.x << "," << b.y;
  }

  // Hot pixels on the black chart: exactly the planted ones.
  Scene black;
  black.chart = ChartKind::kBlack;
  black.black.hotPixels = {HotPixel{0.5, 0.5, 200}, HotPixel{0.1, 0.9, 150}, HotPixel{0.93, 0.07, 120}};
  GroundTruth tb;
  const Luma lb = Render(black, kW, kH, Capture{}, &tb);
  std::vector<std::pair<int, int>> expected;
  for (const HotPixelTruth& h : tb.hotPixels) expected.emplace_back(h.x, h.y);
  std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  EXPECT_EQ(BrightPixels(lb, 80), expected);
}

// The chart renderer: its ground truth holds in the frames it renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sim/scene/scene.h"

using namespace sim::scene;

namespace {

struct RgbFrame {
  int w = 0, h = 0;
  std::vector<uint16_t> px;  // R, G, B 12-bit
  double Mean(int c, int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += px[(static_cast<size_t>(y) * w + x) * 3 + c] >> 4;
    return sum / ((x1 - x0) * (y1 - y0));
  }
  // The 8-bit value an RGB24 conversion shows.
  double At(int c, int x, int y) const { return px[(static_cast<size_t>(y) * w + x) * 3 + c] >> 4; }
};

RgbFrame Render(const Scene& scene, const FrameGeometry& g, const Capture& c, uint64_t frame = 0,
                GroundTruth* truth = nullptr) {
  Renderer r;
  EXPECT_TRUE(r.Prepare(scene, g, c));
  RgbFrame f;
  f.w = g.width;
  f.h = g.height;
  f.px.resize(static_cast<size_t>(f.w) * f.h * 3);
  r.RenderRgb(frame, f.px.data());
  if (truth != nullptr) *truth = r.Truth();
  return f;
}

// Mean over a patch shrunk by `margin` pixels on every side.
double PatchMean(const RgbFrame& f, const PatchTruth& p, int c, int margin) {
  return f.Mean(c, p.x0 + margin, p.y0 + margin, p.x1 - margin, p.y1 - margin);
}

// Michelson contrast of the noise-free green levels of rows y .. y + 15 over [x0, x1):
// two bar periods in both directions, so vertical and horizontal bars both count.
double RowContrast(const Renderer& r, int y, int x0, int x1) {
  std::vector<float> a(r.Width()), b(r.Width()), c(r.Width());
  float lo = 1e9f, hi = -1e9f;
  for (int j = y; j < y + 16; ++j) {
    r.Levels(j, a.data(), b.data(), c.data());
    const auto [l, h] = std::minmax_element(b.begin() + x0, b.begin() + x1);
    lo = std::min(lo, *l);
    hi = std::max(hi, *h);
  }
  return (hi - lo) / (hi + lo);
}

}  // namespace

TEST(SceneTruth, PatchMeansEqualDeclaredLevels) {
  // Sharp, noisy, at several captures: patch means stay within a fraction of a level of
  // the truth, and the truth follows exposure, gain and white balance.
  struct Case {
    double exposure, gain;
    Rgb wb;
  };
  const Case cases[] = {{1.0, 1.0, {1, 1, 1}}, {0.5, 1.5, {1.4, 1.0, 0.8}}};
  for (const Case& k : cases) {
    Scene scene;
    scene.whiteBalance = k.wb;
    Capture capture;
    capture.exposure = k.exposure;
    capture.gain = k.gain;
    GroundTruth t;
    const RgbFrame f = Render(scene, FrameGeometry::Full(1280, 960), capture, 0, &t);
    const double common = k.exposure * k.gain;
    for (int p = 0; p < 6; ++p) {
      const PatchTruth& cp = t.colourPatches[p];
      EXPECT_NEAR(cp.level.r, scene.mtf.colourPatches[p].r * common * k.wb.r, 1e-9);
      EXPECT_NEAR(PatchMean(f, cp, 0, 4), std::min(255.0, cp.level.r), 0.4) << "colour " << p;
      EXPECT_NEAR(PatchMean(f, cp, 1, 4), std::min(255.0, cp.level.g), 0.4) << "colour " << p;
      EXPECT_NEAR(PatchMean(f, cp, 2, 4), std::min(255.0, cp.level.b), 0.4) << "colour " << p;
      const PatchTruth& gp = t.greyPatches[p];
      EXPECT_NEAR(PatchMean(f, gp, 1, 4), std::min(255.0, gp.level.g), 0.4) << "grey " << p;
    }
    EXPECT_NEAR(PatchMean(f, t.centreMark, 1, 3), t.centreMark.level.g, 0.4);
  }
}

TEST(SceneTruth, PatchYuvTruthMatchesTheSystemConversion) {
  GroundTruth t;
  Render(Scene{}, FrameGeometry::Full(640, 480), Capture{}, 0, &t);
  // The default grey steps sit at the default expected lumas of the grey-scale test.
  const int expected[6] = {220, 160, 120, 80, 50, 20};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(t.greyPatches[k].y, expected[k], 1) << k;
    EXPECT_EQ(t.greyPatches[k].cb, 128);
    EXPECT_EQ(t.greyPatches[k].cr, 128);
  }
  uint8_t y, cb, cr;
  RgbToYuv(0, 0, 0, &y, &cb, &cr);
  EXPECT_EQ(y, 16);
  EXPECT_EQ(cb, 128);
  EXPECT_EQ(cr, 128);
  // Patches sit at the default colour and grey-scale positions (x 40..65 %, y 20 / 80 %).
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(t.colourPatches[k].cx, 640 * (40 + 5 * k) / 100.0, 1.0);
    EXPECT_NEAR(t.colourPatches[k].cy, 480 * 0.20, 1.0);
    EXPECT_NEAR(t.greyPatches[k].cy, 480 * 0.80, 1.0);
    EXPECT_GE(t.colourPatches[k].x1 - t.colourPatches[k].x0, 20);  // holds a 20-pixel block
  }
}

TEST(SceneTruth, BayerMosaicCarriesTheChannelOfEachSite) {
  Scene scene;
  scene.noise.readNoise = 0;
  scene.noise.shotNoise = 0;
  Renderer r;
  ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(320, 240), Capture{}));
  const PatchTruth& red = r.Truth().colourPatches[0];
  const int x = (red.x0 + red.x1) / 2 & ~1, y = (red.y0 + red.y1) / 2 & ~1;
  std::vector<uint16_t> row0(320), row1(320);
  const struct {
    BayerOrder order;
    uint8_t at00, at10, at01, at11;  // expected 8-bit value of the four sites
  } cases[] = {
      {BayerOrder::kRggb, red.r8, red.g8, red.g8, red.b8},
      {BayerOrder::kGrbg, red.g8, red.r8, red.b8, red.g8},
      {BayerOrder::kGbrg, red.g8, red.b8, red.r8, red.g8},
      {BayerOrder::kBggr, red.b8, red.g8, red.g8, red.r8},
  };
  for (const auto& c : cases) {
    r.BayerRow(0, y, c.order, row0.data());
    r.BayerRow(0, y + 1, c.order, row1.data());
    EXPECT_EQ(row0[x] >> 4, c.at00);
    EXPECT_EQ(row0[x + 1] >> 4, c.at10);
    EXPECT_EQ(row1[x] >> 4, c.at01);
    EXPECT_EQ(row1[x + 1] >> 4, c.at11);
  }
}

TEST(SceneTruth, BlurSweepLowersBarContrastMonotonically) {
  Scene scene;
  Renderer r;
  const int y = 100;  // a row of bars only
  double previous = 2.0;
  for (int lens = scene.optics.bestPosition; lens <= scene.optics.bestPosition + 300; lens += 25) {
    Capture c;
    c.lensPosition = lens;
    ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(1280, 960), c));
    const double contrast = RowContrast(r, y, 100, 400);
    if (lens == scene.optics.bestPosition) {
      EXPECT_GT(contrast, 0.45);
    }
    EXPECT_LT(contrast, previous) << "lens " << lens;
    previous = contrast;
  }
  EXPECT_LT(previous, 0.05);
  // The sweep is symmetric about the best position.
  Capture below, above;
  below.lensPosition = scene.optics.bestPosition - 60;
  above.lensPosition = scene.optics.bestPosition + 60;
  ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(1280, 960), below));
  const double cBelow = RowContrast(r, y, 100, 400);
  ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(1280, 960), above));
  EXPECT_NEAR(RowContrast(r, y, 100, 400), cBelow, 1e-3);
}

TEST(SceneTruth, FieldCurvatureMovesTheCornerFocus) {
  Scene scene;
  scene.optics.fieldCurvature = 120;  // corners focus 120 codes further
  auto contrasts = [&](int lens, double* centre, double* corner) {
    Renderer r;
    Capture c;
    c.lensPosition = lens;
    ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(1280, 960), c));
    *centre = RowContrast(r, 560, 700, 760);
    *corner = RowContrast(r, 20, 20, 80);
  };
  double centreAtBest, cornerAtBest, centreAtCorner, cornerAtCorner;
  contrasts(scene.optics.bestPosition, &centreAtBest, &cornerAtBest);
  contrasts(scene.optics.bestPosition + 110, &centreAtCorner, &cornerAtCorner);
  EXPECT_GT(centreAtBest, centreAtCorner);
  EXPECT_GT(cornerAtCorner, cornerAtBest);
}

TEST(SceneTruth, NoisyBarContrastFollowsTheSweepToo) {
  // What a focus search sees: the spread of a noisy window shrinks as the lens leaves focus.
  Scene scene;
  double previous = 1e9;
  for (int lens : {300, 360, 420, 480}) {
    Capture c;
    c.lensPosition = lens;
    const RgbFrame f = Render(scene, FrameGeometry::Full(640, 480), c, 3);
    std::vector<double> v;
    for (int y = 40; y < 60; ++y)
      for (int x = 40; x < 120; ++x) v.push_back(f.At(1, x, y));
    std::sort(v.begin(), v.end());
    const double spread = v[v.size() * 9 / 10] - v[v.size() / 10];
    EXPECT_LT(spread, previous) << lens;
    previous = spread;
  }
}

TEST(SceneTruth, CentreMarkIsWhereQuickDetectionLooks) {
  // The darkest 5x5 means of the default search area (centre 20 %, 50 %) lie on the mark,
  // centred on the search area's centre.
  Scene scene;
  const int w = 640, h = 480;
  const RgbFrame f = Render(scene, FrameGeometry::Full(w, h), Capture{});
  const int aw = w * 25 / 100, ah = h * 25 / 100, cx = w * 20 / 100, cy = h * 50 / 100;
  const int left = std::max(8, cx - aw / 2), top = std::max(8, cy - ah / 2);
  std::vector<double> means(static_cast<size_t>(aw) * ah);
  double minimum = 1e9;
  for (int j = 0; j < ah; ++j)
    for (int i = 0; i < aw; ++i) {
      double s = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) s += f.At(1, left + i + dx, top + j + dy);
      means[static_cast<size_t>(j) * aw + i] = std::floor(s / 25);
      minimum = std::min(minimum, means[static_cast<size_t>(j) * aw + i]);
    }
  double si = 0, sj = 0;
  int count = 0;
  for (int j = 0; j < ah; ++j)
    for (int i = 0; i < aw; ++i)
      if (means[static_cast<size_t>(j) * aw + i] <= minimum + 1) {
        si += i;
        sj += j;
        ++count;
      }
  ASSERT_GE(count, 16);
  EXPECT_NEAR(left + si / count - cx, 0, 1.0);
  EXPECT_NEAR(top + sj / count - cy, 0, 1.0);
}

TEST(SceneTruth, WhiteChartShadingAndDefectsWhereDeclared) {
  Scene scene;
  scene.chart = ChartKind::kWhite;
  scene.noise.readNoise = 0;
  scene.noise.shotNoise = 0;
  scene.white.shading = {0.4, 0.2, 0.3};
  scene.white.spotBlur = 0.2;  // nearly sharp, so the spots reach their declared depth
  scene.white.blemishes = {Spot{0.25, 0.30, 6.0, -0.4}};
  scene.white.particles = {Spot{0.70, 0.60, 2.0, 0.25}, Spot{0.60, 0.25, 40.0, -0.03}};
  GroundTruth t;
  const int w = 800, h = 600;
  const RgbFrame f = Render(scene, FrameGeometry::Full(w, h), Capture{}, 0, &t);
  ASSERT_EQ(t.blemishes.size(), 1u);
  ASSERT_EQ(t.particles.size(), 2u);
  // Centre at the full level; corners lose the declared fraction per channel.
  EXPECT_NEAR(f.At(1, w / 2, h / 2), 160, 0.6);
  EXPECT_NEAR(f.At(0, 0, 0), 160 * (1 - 0.4), 1.5);
  EXPECT_NEAR(f.At(1, w - 1, h - 1), 160 * (1 - 0.2), 1.5);
  EXPECT_NEAR(f.At(2, w - 1, 0), 160 * (1 - 0.3), 1.5);
  // Each spot against the same chart without spots: centred where declared, as deep as declared.
  Scene clean = scene;
  clean.white.blemishes.clear();
  clean.white.particles.clear();
  const RgbFrame ref = Render(clean, FrameGeometry::Full(w, h), Capture{});
  auto check = [&](const SpotTruth& s) {
    double sx = 0, sy = 0, sw = 0, peak = 0;
    for (int y = static_cast<int>(s.cy) - 60; y <= static_cast<int>(s.cy) + 60; ++y)
      for (int x = static_cast<int>(s.cx) - 60; x <= static_cast<int>(s.cx) + 60; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const double d = std::fabs(f.At(1, x, y) - ref.At(1, x, y));
        sx += d * x;
        sy += d * y;
        sw += d;
        peak = std::max(peak, d);
      }
    ASSERT_GT(sw, 0);
    EXPECT_NEAR(sx / sw, s.cx, 0.5);
    EXPECT_NEAR(sy / sw, s.cy, 0.5);
    const int cx = static_cast<int>(std::lround(s.cx)), cy = static_cast<int>(std::lround(s.cy));
    const double ratio = f.At(1, cx, cy) / ref.At(1, cx, cy);
    EXPECT_NEAR(ratio, 1 + s.contrast, 0.02);
  };
  check(t.blemishes[0]);
  check(t.particles[0]);
  check(t.particles[1]);
}

TEST(SceneTruth, BlackChartHotPixelsWhereDeclared) {
  Scene scene;
  scene.chart = ChartKind::kBlack;
  scene.black.hotPixels = {HotPixel{0.5, 0.5, 150}, HotPixel{0.1, 0.9, 90}};
  GroundTruth t;
  const int w = 320, h = 240;
  const RgbFrame f = Render(scene, FrameGeometry::Full(w, h), Capture{}, 0, &t);
  ASSERT_EQ(t.hotPixels.size(), 2u);
  EXPECT_EQ(t.hotPixels[0].x, 160);
  EXPECT_EQ(t.hotPixels[0].y, 120);
  EXPECT_EQ(t.hotPixels[1].x, 32);
  EXPECT_EQ(t.hotPixels[1].y, 216);
  for (const HotPixelTruth& hp : t.hotPixels) EXPECT_NEAR(f.At(1, hp.x, hp.y), 4 + hp.amplitude, 6);
  // Nothing else stands out.
  int bright = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bright += f.At(1, x, y) > 30;
  EXPECT_EQ(bright, 2);
  EXPECT_NEAR(f.Mean(1, 0, 0, 100, 100), 4, 0.3);
}

TEST(SceneTruth, SameSeedSameFrameAndFrozenNoise) {
  Scene scene;
  const FrameGeometry g = FrameGeometry::Full(256, 192);
  const RgbFrame a = Render(scene, g, Capture{}, 5);
  const RgbFrame b = Render(scene, g, Capture{}, 5);
  EXPECT_EQ(a.px, b.px);
  EXPECT_NE(Render(scene, g, Capture{}, 6).px, a.px);  // the next frame has new noise
  Scene other = scene;
  other.noise.seed = 2;
  EXPECT_NE(Render(other, g, Capture{}, 5).px, a.px);
  Scene frozen = scene;
  frozen.noise.frozen = true;
  EXPECT_EQ(Render(frozen, g, Capture{}, 1).px, Render(frozen, g, Capture{}, 2).px);
  // The noise has the declared size: read noise alone on the black chart.
  Scene dark;
  dark.chart = ChartKind::kBlack;
  dark.black.level = 50;
  dark.noise.readNoise = 2.0;
  dark.noise.shotNoise = 0;
  const RgbFrame d = Render(dark, g, Capture{}, 0);
  double s = 0, s2 = 0;
  const size_t n = static_cast<size_t>(g.width) * g.height;
  for (size_t k = 0; k < n; ++k) {
    const double v = d.px[k * 3 + 1] >> 4;
    s += v;
    s2 += v * v;
  }
  const double mean = s / n;
  EXPECT_NEAR(mean, 50, 0.05);
  EXPECT_NEAR(std::sqrt(s2 / n - mean * mean), 2.0, 0.1);
}

TEST(SceneTruth, BinnedAndCroppedFramesShowTheSameChart) {
  Scene scene;
  scene.noise.readNoise = 0;
  scene.noise.shotNoise = 0;
  // A 2x2-binned frame of a 1280x960 array puts the patches at the same fractions.
  FrameGeometry binned;
  binned.width = 640;
  binned.height = 480;
  binned.arrayWidth = 1280;
  binned.arrayHeight = 960;
  binned.binning = 2;
  GroundTruth tb, tf;
  Render(scene, binned, Capture{}, 0, &tb);
  Render(scene, FrameGeometry::Full(640, 480), Capture{}, 0, &tf);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(tb.colourPatches[k].cx, tf.colourPatches[k].cx, 0.5);
    EXPECT_NEAR(tb.greyPatches[k].cy, tf.greyPatches[k].cy, 0.5);
  }
  // A crop of the centre is the same picture shifted by its origin.
  FrameGeometry crop;
  crop.width = 320;
  crop.height = 240;
  crop.arrayWidth = 640;
  crop.arrayHeight = 480;
  crop.originX = 160;
  crop.originY = 120;
  const RgbFrame full = Render(scene, FrameGeometry::Full(640, 480), Capture{});
  const RgbFrame part = Render(scene, crop, Capture{});
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 5) ASSERT_EQ(part.At(1, x, y), full.At(1, x + 160, y + 120)) << x << "," << y;
}

TEST(SceneTruth, RejectsFramesWithoutPixels) {
  Renderer r;
  EXPECT_FALSE(r.Prepare(Scene{}, FrameGeometry::Full(0, 480), Capture{}));
  EXPECT_FALSE(r.Prepared());
  FrameGeometry g = FrameGeometry::Full(64, 64);
  g.binning = 0;
  EXPECT_FALSE(r.Prepare(Scene{}, g, Capture{}));
}

namespace {

// Luma plane of a frame, as the image tests see it after the RGB24-to-YUV conversion.
std::vector<uint8_t> Luma(const RgbFrame& f) {
  std::vector<uint8_t> y(static_cast<size_t>(f.w) * f.h);
  for (int j = 0; j < f.h; ++j)
    for (int i = 0; i < f.w; ++i) {
      uint8_t cb, cr;
      RgbToYuv(static_cast<int>(f.At(0, i, j)), static_cast<int>(f.At(1, i, j)), static_cast<int>(f.At(2, i, j)),
               &y[static_cast<size_t>(j) * f.w + i], &cb, &cr);
    }
  return y;
}

// The block contrast of the MTF test: bright and dark classes around the block mean.
double BlockMtf(const std::vector<uint8_t>& y, int W, int H, int cx, int cy, int bw, int bh) {
  int x = std::max(2, cx - bw / 2), top = std::max(2, cy - bh / 2);
  if (x + bw >= W - 2) x = W - bw - 2;
  if (top + bh >= H - 2) top = H - bh - 2;
  long sum = 0;
  int e = 255, f = 0;
  for (int j = top; j < top + bh; ++j)
    for (int i = x; i < x + bw; ++i) {
      const int v = y[static_cast<size_t>(j) * W + i];
      sum += v;
      e = std::min(e, v);
      f = std::max(f, v);
    }
  const int m = static_cast<int>(sum / (bw * bh));
  if (m < 16 || m > 235) return 0;
  long bs = 0, bn = 0, ds = 0, dn = 0;
  for (int j = top; j < top + bh; ++j)
    for (int i = x; i < x + bw; ++i) {
      const int g = y[static_cast<size_t>(j) * W + i];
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

}  // namespace

TEST(SceneTruth, DefaultMtfBlocksPassInFocusAndFailOutOfFocus) {
  // The ten default blocks (50 x 50 pixels) against the default limits 30 and 20, and the
  // chart-detection block, on the chart in focus and far out of focus.
  const int blocks[10][2] = {{45, 50}, {20, 20}, {20, 80}, {80, 80}, {80, 20},
                             {55, 50}, {30, 30}, {30, 70}, {70, 70}, {70, 30}};
  Scene scene;
  const int w = 1280, h = 960;
  for (int lens : {scene.optics.bestPosition, scene.optics.bestPosition + 700}) {
    Capture c;
    c.lensPosition = lens;
    const std::vector<uint8_t> y = Luma(Render(scene, FrameGeometry::Full(w, h), c));
    const bool sharp = lens == scene.optics.bestPosition;
    for (const auto& b : blocks) {
      const double v = BlockMtf(y, w, h, w * b[0] / 100, h * b[1] / 100, 50, 50);
      if (sharp) {
        EXPECT_GT(v, 30.0) << b[0] << "," << b[1];
      } else {
        EXPECT_LT(v, 20.0) << b[0] << "," << b[1];
      }
    }
    // Quick chart detection: the search area's block reads as an MTF chart (> 25) in focus.
    const int aw = w / 4, ah = h / 4, left = w * 20 / 100 - aw / 2, top = h / 2 - ah / 2;
    const double area = BlockMtf(y, w, h, left, top, aw, ah);
    if (sharp) {
      EXPECT_GT(area, 25.0);
    } else {
      EXPECT_LE(area, 25.0);
    }
  }
}

TEST(SceneTruth, BarsRunBothWaysInAlternateTiles) {
  // The bar period and tile size are array pixels at any frame size; tiles alternate
  // vertical bars (levels change along x only) and horizontal bars (along y only).
  Scene scene;
  scene.noise.readNoise = 0;
  scene.noise.shotNoise = 0;
  for (int w : {640, 4208}) {
    Renderer r;
    ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(w, w * 3 / 4), Capture{}));
    EXPECT_DOUBLE_EQ(r.Truth().barPeriod, scene.mtf.barPeriod);
    EXPECT_DOUBLE_EQ(r.Truth().tileSize, scene.mtf.tileSize);
  }
  Renderer r;
  ASSERT_TRUE(r.Prepare(scene, FrameGeometry::Full(640, 480), Capture{}));
  const int tile = static_cast<int>(scene.mtf.tileSize);
  // Inside tile (0, 1) (horizontal bars) and tile (1, 1) (vertical bars), away from edges.
  auto spread = [&](int x0, int y0, bool alongX) {
    std::vector<float> a(640), g(640), b(640);
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < 20; ++k) {
      r.Levels(alongX ? y0 : y0 + k, a.data(), g.data(), b.data());
      const float v = g[alongX ? x0 + k : x0];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return hi - lo;
  };
  const int yMid = tile + tile / 2;
  EXPECT_GT(spread(tile / 2 - 10, yMid - 10, false), 100.0f);  // horizontal bars: change along y
  EXPECT_LT(spread(tile / 2 - 10, yMid, true), 1.0f);          // ... and not along x
  EXPECT_GT(spread(tile + tile / 2 - 10, yMid, true), 100.0f);  // vertical bars: change along x
  EXPECT_LT(spread(tile + tile / 2, yMid - 10, false), 1.0f);
}

TEST(SceneTruth, SpotsKeepTheirOwnBlurWhateverTheFocus) {
  Scene scene;
  scene.chart = ChartKind::kWhite;
  scene.white.particles = {Spot{0.5, 0.5, 4.0, -0.3}};
  auto profile = [&](const Scene& sc, int lens) {
    Renderer r;
    Capture c;
    c.lensPosition = lens;
    EXPECT_TRUE(r.Prepare(sc, FrameGeometry::Full(320, 240), c));
    std::vector<float> a(320), g(320), b(320);
    r.Levels(120, a.data(), g.data(), b.data());
    return std::vector<float>(g.begin() + 140, g.begin() + 180);
  };
  const std::vector<float> sharp = profile(scene, scene.optics.bestPosition);
  EXPECT_EQ(profile(scene, scene.optics.bestPosition + 300), sharp);
  Scene softer = scene;
  softer.white.spotBlur = 3.0;
  const std::vector<float> soft = profile(softer, scene.optics.bestPosition);
  EXPECT_GT(*std::min_element(soft.begin(), soft.end()), *std::min_element(sharp.begin(), sharp.end()) + 5.0f);
}

TEST(SceneTruth, RefusesSettingsThatAreNotFinite) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    Renderer r;
    Scene s;
    s.optics.blurBase = v;
    EXPECT_FALSE(r.Prepare(s, FrameGeometry::Full(64, 48), Capture{}));
    s = Scene{};
    s.optics.fieldCurvature = v;
    EXPECT_FALSE(r.Prepare(s, FrameGeometry::Full(64, 48), Capture{}));
    s = Scene{};
    s.whiteBalance.g = v;
    EXPECT_FALSE(r.Prepare(s, FrameGeometry::Full(64, 48), Capture{}));
    s = Scene{};
    s.white.blemishes = {Spot{0.5, v, 3, -0.3}};
    EXPECT_FALSE(r.Prepare(s, FrameGeometry::Full(64, 48), Capture{}));
    Capture c;
    c.gain = v;
    EXPECT_FALSE(r.Prepare(Scene{}, FrameGeometry::Full(64, 48), c));
    EXPECT_FALSE(r.Prepared());
  }
}

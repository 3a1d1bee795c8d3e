#include "sim/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim::scene {
namespace {

constexpr double kSqrt1_2 = 0.70710678118654752440;
constexpr int kMaxSample = 4095;

// Standard normal distribution function.
inline double Phi(double t) { return 0.5 * std::erfc(-t * kSqrt1_2); }

// Blurred indicator of the interval [a, b] at x.
inline double BlurredBox(double a, double b, double x, double sigma) {
  return Phi((b - x) / sigma) - Phi((a - x) / sigma);
}

// exp(-z) * I0(z), z >= 0.
double ScaledBesselI0(double z) {
  if (z < 20.0) {
    const double q = z * z / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
      if (term < sum * 1e-17) break;
    }
    return sum * std::exp(-z);
  }
  const double r = 1.0 / z;
  return (1.0 + r * (0.125 + r * (9.0 / 128.0 + r * (225.0 / 3072.0)))) /
         std::sqrt(2.0 * M_PI * z);
}

// Value at distance r from the centre of a disc of radius R (value 1 inside) after a
// Gaussian blur of sigma.
double BlurredDisc(double r, double R, double sigma) {
  if (R <= 0) return 0.0;
  if (R > 20.0 * sigma) return Phi((R - r) / sigma);
  const double s2 = sigma * sigma;
  int n = static_cast<int>(std::ceil(R / (sigma / 4.0)));
  n = std::clamp(n, 16, 4000);
  if (n & 1) ++n;
  const double h = R / n;
  auto f = [&](double rho) {
    const double d = r - rho;
    return rho / s2 * std::exp(-d * d / (2.0 * s2)) * ScaledBesselI0(r * rho / s2);
  };
  double sum = f(0.0) + f(R);
  for (int i = 1; i < n; ++i) sum += f(i * h) * ((i & 1) ? 4.0 : 2.0);
  return std::clamp(sum * h / 3.0, 0.0, 1.0);
}

uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// 65536 standard normal deviates, built once from a fixed seed. Never freed: renderers
// run on threads that process-wide objects own (the simulated boards), which are stopped
// only when those objects are destroyed at exit, after a table built later would be.
const float* GaussTable() {
  static const std::vector<float>& table = *new std::vector<float>([] {
    std::vector<float> t(65536);
    uint64_t s = 0x5EEDu;
    for (size_t i = 0; i < t.size(); i += 2) {
      s = SplitMix64(s);
      const double u1 = (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
      s = SplitMix64(s);
      const double u2 = (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
      const double rad = std::sqrt(-2.0 * std::log(u1));
      t[i] = static_cast<float>(rad * std::cos(2.0 * M_PI * u2));
      t[i + 1] = static_cast<float>(rad * std::sin(2.0 * M_PI * u2));
    }
    return t;
  }());
  return table.data();
}

// Fast per-row random stream: four 16-bit table indexes per step.
class RowNoise {
 public:
  RowNoise(uint64_t seed, uint64_t frame, int row)
      : state_(SplitMix64(seed ^ SplitMix64(frame * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(row)))) {
    if (state_ == 0) state_ = 1;
  }
  float Next(const float* table) {
    if (left_ == 0) {
      state_ ^= state_ >> 12;
      state_ ^= state_ << 25;
      state_ ^= state_ >> 27;
      bits_ = state_ * 0x2545F4914F6CDD1Dull;
      left_ = 4;
    }
    const float v = table[bits_ & 0xFFFF];
    bits_ >>= 16;
    --left_;
    return v;
  }

 private:
  uint64_t state_;
  uint64_t bits_ = 0;
  int left_ = 0;
};

// Colour of each cell of the 2x2 Bayer tile by order: [order][row & 1][column & 1],
// 0 red, 1 green, 2 blue.
constexpr int kBayerChannel[4][2][2] = {
    {{0, 1}, {1, 2}},  // RGGB
    {{1, 0}, {2, 1}},  // GRBG
    {{1, 2}, {0, 1}},  // GBRG
    {{2, 1}, {1, 0}},  // BGGR
};

uint8_t ToByte(double level) {
  return static_cast<uint8_t>(std::clamp(std::floor(level + 0.5), 0.0, 255.0));
}

// Every number of the settings is finite (NaN or infinity would make the blur and the
// spot profiles endless or meaningless).
bool AllFinite(const Scene& sc, const Capture& cap) {
  std::vector<double> v = {sc.mtf.barPeriod, sc.mtf.tileSize, sc.mtf.barBright, sc.mtf.barDark, sc.mtf.markLevel,
                           sc.white.level, sc.white.shading.r, sc.white.shading.g, sc.white.shading.b,
                           sc.white.centreX, sc.white.centreY, sc.white.spotBlur, sc.black.level,
                           sc.optics.blurBase, sc.optics.blurPerCode, sc.optics.fieldCurvature,
                           sc.noise.readNoise, sc.noise.shotNoise, sc.whiteBalance.r, sc.whiteBalance.g,
                           sc.whiteBalance.b, cap.exposure, cap.gain};
  for (const Rgb& c : sc.mtf.colourPatches) v.insert(v.end(), {c.r, c.g, c.b});
  for (double g : sc.mtf.greyPatches) v.push_back(g);
  for (const auto* list : {&sc.white.blemishes, &sc.white.particles})
    for (const Spot& p : *list) v.insert(v.end(), {p.x, p.y, p.radius, p.contrast});
  for (const HotPixel& p : sc.black.hotPixels) v.insert(v.end(), {p.x, p.y, p.amplitude});
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

}  // namespace

void RgbToYuv(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  auto clamp8 = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  *y = clamp8(((16425 * g + 8432 * r + 3176 * b) >> 15) + 16);
  *cb = clamp8(((14345 * b - 9527 * g - 4818 * r) >> 15) + 128);
  *cr = clamp8(((14345 * r - 12045 * g - 2300 * b) >> 15) + 128);
}

double ShadingRadius2(double x, double y, double arrayWidth, double arrayHeight) {
  const double dx = (x - 0.5) * arrayWidth, dy = (y - 0.5) * arrayHeight;
  const double fx = 0.5 * arrayWidth, fy = 0.5 * arrayHeight;
  const double far = fx * fx + fy * fy;
  return far > 0 ? (dx * dx + dy * dy) / far : 0.0;
}

double ShadingAmountForRatio(double ratio, double x, double y, double arrayWidth, double arrayHeight) {
  const double r2 = ShadingRadius2(x, y, arrayWidth, arrayHeight);
  return r2 > 0 ? (1.0 - ratio) / r2 : 0.0;
}

std::vector<Spot> PlantedBlemishes() {
  return {
      Spot{0.42, 0.42, 2.0, -0.25}, Spot{0.58, 0.45, 3.0, -0.25}, Spot{0.45, 0.58, 4.0, -0.25},
      Spot{0.56, 0.56, 3.0, -0.25}, Spot{0.15, 0.20, 2.0, -0.40}, Spot{0.80, 0.25, 3.0, -0.40},
      Spot{0.20, 0.75, 4.0, -0.40}, Spot{0.85, 0.80, 3.0, -0.40},
  };
}

std::vector<Spot> PlantedPodDiscs() {
  return {Spot{0.30, 0.15, 3.0, -0.30}, Spot{0.70, 0.85, 3.0, -0.30}, Spot{0.12, 0.50, 3.0, -0.30},
          Spot{0.88, 0.45, 3.0, -0.30}};
}

std::vector<Spot> PlantedPogStains() {
  return {Spot{0.30, 0.38, 30.0, -0.03}, Spot{0.70, 0.64, 30.0, -0.03}};
}

std::vector<HotPixel> PlantedHotPixels() {
  return {
      // Centre region: dead, then wound.
      HotPixel{0.45, 0.45, 120}, HotPixel{0.55, 0.52, 120}, HotPixel{0.47, 0.55, 75},
      HotPixel{0.53, 0.43, 75}, HotPixel{0.50, 0.50, 75},
      // Outside: dead, then wound.
      HotPixel{0.10, 0.15, 160}, HotPixel{0.85, 0.20, 160}, HotPixel{0.30, 0.85, 160},
      HotPixel{0.20, 0.40, 110}, HotPixel{0.75, 0.75, 110}, HotPixel{0.90, 0.60, 110},
      HotPixel{0.60, 0.10, 110}, HotPixel{0.15, 0.90, 110},
  };
}

Scene PlantedWhiteChart(unsigned kinds) {
  Scene s;
  s.chart = ChartKind::kWhite;
  s.white.level = 160.0;
  s.white.shading = {0.01, 0.01, 0.01};
  if (kinds & kPlantBlemishes) s.white.blemishes = PlantedBlemishes();
  if (kinds & kPlantPodDiscs) {
    const std::vector<Spot> d = PlantedPodDiscs();
    s.white.particles.insert(s.white.particles.end(), d.begin(), d.end());
  }
  if (kinds & kPlantPogStains) {
    const std::vector<Spot> d = PlantedPogStains();
    s.white.particles.insert(s.white.particles.end(), d.begin(), d.end());
  }
  s.noise.frozen = true;
  return s;
}

Scene PlantedBlackChart(bool hotPixels) {
  Scene s;
  s.chart = ChartKind::kBlack;
  s.black.level = 4.0;
  if (hotPixels) s.black.hotPixels = PlantedHotPixels();
  s.noise.frozen = true;
  return s;
}

FrameGeometry FrameGeometry::Full(int width, int height) {
  FrameGeometry g;
  g.width = width;
  g.height = height;
  g.arrayWidth = width;
  g.arrayHeight = height;
  return g;
}

struct Renderer::Impl {
  bool prepared = false;
  Scene scene;
  FrameGeometry geo;
  Capture capture;
  GroundTruth truth;
  int w = 0, h = 0;
  double gain[3] = {1, 1, 1};  // exposure x gain x white balance per channel

  // Output pixel coordinates: pixel i has its centre at i.
  double ToX(double arrayX) const { return (arrayX - geo.originX) / geo.binning - 0.5; }
  double ToY(double arrayY) const { return (arrayY - geo.originY) / geo.binning - 0.5; }

  // --- MTF chart ---
  // The bar field is a checkerboard of square tiles: tiles whose column and row index
  // have an even sum hold vertical bars (edges across x), the others horizontal bars
  // (edges across y). Blurred by a Gaussian, each tile is a product of a function of x
  // and one of y, so the field is, for tile-column parity q and tile-row parity r,
  //   I = BarX_0 BoxY_0 + BarX_1 BoxY_1 + BoxX_0 BarY_1 + BoxX_1 BarY_0,
  // where BarU_q sums the blurred bright bars of the tiles of parity q along one axis and
  // BoxU_q their blurred tile indicators. Each term is one value per column and one per
  // row, so a row costs four products a pixel.
  double barPeriod = 0, tileSize = 0;  // output pixels
  double barPhaseX = 0, barPhaseY = 0;  // output coordinate of array 0 on each axis

  // The four sums along one axis (per output position), for one blur.
  struct AxisTerms {
    std::vector<float> bar[2], box[2];
  };

  // Blurred bright-bar indicator of bars starting at phase + n period, restricted to
  // [a, b], at u.
  double BarIntegral(double a, double b, double u, double sigma, double phase) const {
    // Blurred over more than two periods the bars are their mean to far below a level.
    if (sigma > 2.0 * barPeriod) return 0.5 * BlurredBox(a, b, u, sigma);
    const double lo = std::max(a, u - 8.0 * sigma - barPeriod);
    const double hi = std::min(b, u + 8.0 * sigma + barPeriod);
    if (lo >= hi) return 0.0;
    double sum = 0.0;
    const long n0 = static_cast<long>(std::floor((lo - phase) / barPeriod)) - 1;
    for (long n = n0;; ++n) {
      const double s = phase + n * barPeriod;
      if (s > hi) break;
      const double e = s + barPeriod / 2.0;
      const double ca = std::max(s, a), cb = std::min(e, b);
      if (cb > ca) sum += BlurredBox(ca, cb, u, sigma);
    }
    return sum;
  }

  // Fills `t` for positions first .. first + count - 1 of one axis, with the tiles cut
  // to [clipLo, clipHi] (output coordinates); `phase` is where tile 0 starts.
  void FillAxis(AxisTerms* t, int first, int count, double phase, double sigma, double clipLo, double clipHi) const {
    for (int q = 0; q < 2; ++q) {
      t->bar[q].assign(count, 0.0f);
      t->box[q].assign(count, 0.0f);
    }
    const double reach = 8.0 * sigma + barPeriod + 1.0;
    // Bright bars are centred on the tile edges, so that a tile holds whole periods that
    // are symmetric about its middle: blurred out, its mean is the same up to its edges.
    const double barPhase = phase - barPeriod / 4.0;
    for (int i = 0; i < count; ++i) {
      const double u = first + i;
      const double lo = std::max(u - reach, clipLo), hi = std::min(u + reach, clipHi);
      if (lo >= hi) continue;
      const long k0 = static_cast<long>(std::floor((lo - phase) / tileSize));
      const long k1 = static_cast<long>(std::floor((hi - phase) / tileSize));
      double bar[2] = {0, 0}, box[2] = {0, 0};
      for (long k = k0; k <= k1; ++k) {
        const double a = std::max(phase + k * tileSize, clipLo);
        const double b = std::min(phase + (k + 1) * tileSize, clipHi);
        if (b <= a) continue;
        const int q = static_cast<int>(k & 1);
        box[q] += BlurredBox(a, b, u, sigma);
        bar[q] += BarIntegral(a, b, u, sigma, barPhase);
      }
      for (int q = 0; q < 2; ++q) {
        t->bar[q][i] = static_cast<float>(bar[q]);
        t->box[q][i] = static_cast<float>(box[q]);
      }
    }
  }

  // Bars of the whole frame: one set of terms per blur level. Without field curvature
  // there is one level (the blur of the centre); with it, levels spread over the blur
  // range of the frame, and each pixel interpolates between the two levels around its
  // own blur.
  std::vector<AxisTerms> levelX, levelY;
  std::vector<float> r2Col, r2Row;  // squared normalised distance from the centre
  std::vector<float> levelOfR2;     // fractional level index by r2 (LUT over 0..1)
  static constexpr int kR2Steps = 4096;

  // The blur (output pixels) at squared normalised distance r2 from the array centre.
  double SigmaAtR2(double r2) const {
    const Optics& o = scene.optics;
    double opt = o.blurBase;
    if (capture.lensPosition >= 0) {
      const double best = o.bestPosition + o.fieldCurvature * r2;
      opt += o.blurPerCode * std::fabs(capture.lensPosition - best);
    } else {
      opt += o.blurPerCode * std::fabs(o.fieldCurvature * r2);
    }
    opt = std::max(opt, 0.0);
    const double s = geo.binning;
    const double arraySigma = std::sqrt(opt * opt + s * s / 12.0);
    return std::clamp(arraySigma / s, 1e-3, 1e4);
  }

  double R2At(double x, double y) const {
    const double ax = geo.originX + (x + 0.5) * geo.binning;
    const double ay = geo.originY + (y + 0.5) * geo.binning;
    const double dx = ax / geo.arrayWidth - 0.5, dy = ay / geo.arrayHeight - 0.5;
    return (dx * dx + dy * dy) / 0.5;  // 1 in a corner
  }

  // Blur (output pixels) at an output position.
  double SigmaAt(double x, double y) const { return SigmaAtR2(R2At(x, y)); }

  struct RectTerm {
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    Rgb colour;
    std::vector<float> ex;  // per column i0..i1-1: blurred rectangle in x
    std::vector<float> ey;  // per row j0..j1-1
    AxisTerms bx, by;       // the bars inside the rectangle
  };
  std::vector<RectTerm> rects;

  // Bar field value from the axis terms at column i (of x) and row j (of y).
  static float Field(const AxisTerms& x, int i, const AxisTerms& y, int j) {
    return x.bar[0][i] * y.box[0][j] + x.bar[1][i] * y.box[1][j] + x.box[0][i] * y.bar[1][j] +
           x.box[1][i] * y.bar[0][j];
  }

  void PrepareMtf() {
    const MtfChart& c = scene.mtf;
    const double s = geo.binning;
    barPeriod = std::max(2.0, c.barPeriod) / s;
    tileSize = std::max(c.barPeriod, c.tileSize) / s;
    barPhaseX = ToX(0.0);  // a tile starts at array pixel 0
    barPhaseY = ToY(0.0);
    const double inf = std::numeric_limits<double>::infinity();

    // Blur levels.
    r2Col.resize(w);
    r2Row.resize(h);
    for (int i = 0; i < w; ++i) {
      const double ax = geo.originX + (i + 0.5) * s;
      const double dx = ax / geo.arrayWidth - 0.5;
      r2Col[i] = static_cast<float>(dx * dx / 0.5);
    }
    for (int j = 0; j < h; ++j) {
      const double ay = geo.originY + (j + 0.5) * s;
      const double dy = ay / geo.arrayHeight - 0.5;
      r2Row[j] = static_cast<float>(dy * dy / 0.5);
    }
    std::vector<double> sigmas;
    if (scene.optics.fieldCurvature == 0.0) {
      sigmas.push_back(truth.sigmaCentre);
      levelOfR2.clear();
    } else {
      double lo = 1e30, hi = 0;
      for (int k = 0; k <= kR2Steps; ++k) {
        const double sg = SigmaAtR2(static_cast<double>(k) / kR2Steps);
        lo = std::min(lo, sg);
        hi = std::max(hi, sg);
      }
      const int levels = hi - lo < 1e-6 ? 1 : 12;
      for (int l = 0; l < levels; ++l) sigmas.push_back(levels == 1 ? lo : lo + (hi - lo) * l / (levels - 1));
      levelOfR2.resize(kR2Steps + 1);
      for (int k = 0; k <= kR2Steps; ++k) {
        const double sg = SigmaAtR2(static_cast<double>(k) / kR2Steps);
        levelOfR2[k] = levels == 1 ? 0.0f : static_cast<float>((sg - lo) / (hi - lo) * (levels - 1));
      }
    }
    levelX.assign(sigmas.size(), AxisTerms{});
    levelY.assign(sigmas.size(), AxisTerms{});
    for (size_t l = 0; l < sigmas.size(); ++l) {
      FillAxis(&levelX[l], 0, w, barPhaseX, sigmas[l], -inf, inf);
      FillAxis(&levelY[l], 0, h, barPhaseY, sigmas[l], -inf, inf);
    }

    // Patches and the centre mark replace the bars inside their rectangles.
    const double aw = geo.arrayWidth, ah = geo.arrayHeight;
    const double pw = 0.04 * aw, ph = 0.055 * ah;
    const double mark = std::max(8.0, 0.02 * aw);
    auto addRect = [&](double cxA, double cyA, double wA, double hA, Rgb colour, PatchTruth* out) {
      // Edges in output coordinates (pixel i spans i - 0.5 .. i + 0.5).
      const double x0 = ToX(cxA - wA / 2), x1 = ToX(cxA + wA / 2);
      const double y0 = ToY(cyA - hA / 2), y1 = ToY(cyA + hA / 2);
      PatchTruth& p = *out;
      p.cx = (x0 + x1) / 2;
      p.cy = (y0 + y1) / 2;
      p.x0 = std::clamp(static_cast<int>(std::ceil(x0 + 0.5)), 0, w);
      p.x1 = std::clamp(static_cast<int>(std::floor(x1 - 0.5)) + 1, 0, w);
      p.y0 = std::clamp(static_cast<int>(std::ceil(y0 + 0.5)), 0, h);
      p.y1 = std::clamp(static_cast<int>(std::floor(y1 - 0.5)) + 1, 0, h);
      p.x1 = std::max(p.x1, p.x0);
      p.y1 = std::max(p.y1, p.y0);
      p.level = {colour.r * gain[0], colour.g * gain[1], colour.b * gain[2]};
      p.r8 = ToByte(p.level.r);
      p.g8 = ToByte(p.level.g);
      p.b8 = ToByte(p.level.b);
      RgbToYuv(p.r8, p.g8, p.b8, &p.y, &p.cb, &p.cr);

      const double sigma = SigmaAt(p.cx, p.cy);
      const double margin = 8.0 * sigma + 1.0;
      RectTerm t;
      t.colour = colour;
      t.i0 = std::clamp(static_cast<int>(std::floor(x0 - margin)), 0, w);
      t.i1 = std::clamp(static_cast<int>(std::ceil(x1 + margin)) + 1, 0, w);
      t.j0 = std::clamp(static_cast<int>(std::floor(y0 - margin)), 0, h);
      t.j1 = std::clamp(static_cast<int>(std::ceil(y1 + margin)) + 1, 0, h);
      if (t.i0 >= t.i1 || t.j0 >= t.j1) return;
      t.ex.resize(t.i1 - t.i0);
      for (int i = t.i0; i < t.i1; ++i) t.ex[i - t.i0] = static_cast<float>(BlurredBox(x0, x1, i, sigma));
      t.ey.resize(t.j1 - t.j0);
      for (int j = t.j0; j < t.j1; ++j) t.ey[j - t.j0] = static_cast<float>(BlurredBox(y0, y1, j, sigma));
      FillAxis(&t.bx, t.i0, t.i1 - t.i0, barPhaseX, sigma, x0, x1);
      FillAxis(&t.by, t.j0, t.j1 - t.j0, barPhaseY, sigma, y0, y1);
      rects.push_back(std::move(t));
    };
    static constexpr double kPatchX[6] = {0.40, 0.45, 0.50, 0.55, 0.60, 0.65};
    for (int k = 0; k < 6; ++k) {
      addRect(kPatchX[k] * aw, 0.20 * ah, pw, ph, c.colourPatches[k], &truth.colourPatches[k]);
      const double g = c.greyPatches[k];
      addRect(kPatchX[k] * aw, 0.80 * ah, pw, ph, Rgb{g, g, g}, &truth.greyPatches[k]);
    }
    addRect(0.20 * aw, 0.50 * ah, mark, mark, Rgb{c.markLevel, c.markLevel, c.markLevel}, &truth.centreMark);
    truth.barPeriod = barPeriod;
    truth.tileSize = tileSize;
    truth.barBright = {c.barBright * gain[0], c.barBright * gain[1], c.barBright * gain[2]};
    truth.barDark = {c.barDark * gain[0], c.barDark * gain[1], c.barDark * gain[2]};
  }

  void LevelsMtf(int y, float* out[3]) const {
    const MtfChart& c = scene.mtf;
    const float dark = static_cast<float>(c.barDark), swing = static_cast<float>(c.barBright - c.barDark);
    float* o = out[0];
    if (levelX.size() == 1) {
      const AxisTerms& X = levelX[0];
      const AxisTerms& Y = levelY[0];
      const float y0 = Y.box[0][y], y1 = Y.box[1][y], h1 = Y.bar[1][y], h0 = Y.bar[0][y];
      const float* a0 = X.bar[0].data();
      const float* a1 = X.bar[1].data();
      const float* b0 = X.box[0].data();
      const float* b1 = X.box[1].data();
      for (int i = 0; i < w; ++i) o[i] = dark + swing * (a0[i] * y0 + a1[i] * y1 + b0[i] * h1 + b1[i] * h0);
    } else {
      const int top = static_cast<int>(levelX.size()) - 1;
      for (int i = 0; i < w; ++i) {
        const float r2 = std::min(1.0f, r2Col[i] + r2Row[y]);
        const float pos = levelOfR2[static_cast<int>(r2 * kR2Steps + 0.5f)];
        const int l = std::min(static_cast<int>(pos), top);
        const int l1 = std::min(l + 1, top);
        const float f = pos - l;
        const float v0 = Field(levelX[l], i, levelY[l], y);
        const float v1 = Field(levelX[l1], i, levelY[l1], y);
        o[i] = dark + swing * (v0 + (v1 - v0) * f);
      }
    }
    for (int k = 2; k >= 0; --k) {
      const float g = static_cast<float>(gain[k]);
      for (int i = 0; i < w; ++i) out[k][i] = o[i] * g;
    }
    for (const RectTerm& t : rects) {
      if (y < t.j0 || y >= t.j1) continue;
      const int j = y - t.j0;
      const float e = t.ey[j];
      const float col[3] = {static_cast<float>(t.colour.r), static_cast<float>(t.colour.g),
                            static_cast<float>(t.colour.b)};
      const int n = t.i1 - t.i0;
      for (int i = 0; i < n; ++i) {
        const float inside = t.ex[i] * e;
        const float bars = dark * inside + swing * Field(t.bx, i, t.by, j);
        for (int k = 0; k < 3; ++k) out[k][t.i0 + i] += static_cast<float>(gain[k]) * (col[k] * inside - bars);
      }
    }
  }

  // --- White chart ---
  struct SpotTerm {
    double cx = 0, cy = 0, contrast = 0;
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    double step = 0.25;
    std::vector<float> profile;  // by distance / step
  };
  std::vector<SpotTerm> spots;
  std::vector<float> shadeDx2;  // per column, squared normalised distance in x
  double shadeScale = 1.0;

  void PrepareWhite() {
    const WhiteChart& c = scene.white;
    const double s = geo.binning;
    const double ocx = c.centreX * geo.arrayWidth, ocy = c.centreY * geo.arrayHeight;
    // Distance from the optical centre to the farthest array corner.
    const double fx = std::max(ocx, geo.arrayWidth - ocx), fy = std::max(ocy, geo.arrayHeight - ocy);
    shadeScale = 1.0 / std::max(1.0, fx * fx + fy * fy);
    shadeDx2.resize(w);
    for (int i = 0; i < w; ++i) {
      const double ax = geo.originX + (i + 0.5) * s - ocx;
      shadeDx2[i] = static_cast<float>(ax * ax * shadeScale);
    }
    auto addSpots = [&](const std::vector<Spot>& list, std::vector<SpotTruth>* truthList) {
      for (const Spot& sp : list) {
        SpotTerm t;
        t.cx = ToX(sp.x * geo.arrayWidth);
        t.cy = ToY(sp.y * geo.arrayHeight);
        t.contrast = sp.contrast;
        const double R = std::clamp(sp.radius, 0.0, std::hypot(geo.arrayWidth, geo.arrayHeight)) / s;
        // Dust and blemishes sit on the sensor's cover glass: their blur is their own,
        // whatever the focus.
        const double spotSigma = std::clamp(c.spotBlur, 0.0, 1000.0);
        const double sigma = std::max(1e-3, std::sqrt(spotSigma * spotSigma + s * s / 12.0) / s);
        const double reach = R + 8.0 * sigma + 1.0;
        truthList->push_back(SpotTruth{t.cx, t.cy, R, sp.contrast});
        t.i0 = std::clamp(static_cast<int>(std::floor(t.cx - reach)), 0, w);
        t.i1 = std::clamp(static_cast<int>(std::ceil(t.cx + reach)) + 1, 0, w);
        t.j0 = std::clamp(static_cast<int>(std::floor(t.cy - reach)), 0, h);
        t.j1 = std::clamp(static_cast<int>(std::ceil(t.cy + reach)) + 1, 0, h);
        if (t.i0 >= t.i1 || t.j0 >= t.j1 || R <= 0 || sp.contrast == 0) continue;
        t.step = std::min(0.25, std::max(R, sigma) / 64.0);
        const int n = static_cast<int>(std::ceil(reach * 1.5 / t.step)) + 2;
        t.profile.resize(n);
        for (int k = 0; k < n; ++k) t.profile[k] = static_cast<float>(BlurredDisc(k * t.step, R, sigma));
        spots.push_back(std::move(t));
      }
    };
    addSpots(c.blemishes, &truth.blemishes);
    addSpots(c.particles, &truth.particles);
    truth.flatLevel = {c.level * gain[0], c.level * gain[1], c.level * gain[2]};
  }

  void LevelsWhite(int y, float* out[3]) const {
    const WhiteChart& c = scene.white;
    const double ocy = c.centreY * geo.arrayHeight;
    const double ay = geo.originY + (y + 0.5) * geo.binning - ocy;
    const float dy2 = static_cast<float>(ay * ay * shadeScale);
    const double amount[3] = {c.shading.r, c.shading.g, c.shading.b};
    for (int k = 0; k < 3; ++k) {
      const float base = static_cast<float>(c.level * gain[k]);
      const float a = static_cast<float>(amount[k]);
      float* o = out[k];
      for (int i = 0; i < w; ++i) o[i] = base * std::max(0.0f, 1.0f - a * (shadeDx2[i] + dy2));
    }
    for (const SpotTerm& t : spots) {
      if (y < t.j0 || y >= t.j1) continue;
      const double dy = y - t.cy;
      const int last = static_cast<int>(t.profile.size()) - 2;
      for (int i = t.i0; i < t.i1; ++i) {
        const double dx = i - t.cx;
        const double pos = std::sqrt(dx * dx + dy * dy) / t.step;
        const int k = static_cast<int>(pos);
        if (k > last) continue;
        const double fr = pos - k;
        const double p = t.profile[k] + (t.profile[k + 1] - t.profile[k]) * fr;
        const float f = static_cast<float>(std::max(0.0, 1.0 + t.contrast * p));
        out[0][i] *= f;
        out[1][i] *= f;
        out[2][i] *= f;
      }
    }
  }

  // --- Black chart ---
  struct Hot {
    int y, x;
    float amplitude;
  };
  std::vector<Hot> hot;  // sorted by row, then column
  std::vector<size_t> hotRowStart;  // index into hot per row (h + 1 entries)

  void PrepareBlack() {
    const BlackChart& c = scene.black;
    truth.flatLevel = {c.level * gain[0], c.level * gain[1], c.level * gain[2]};
  }

  void PrepareHotPixels() {
    hot.clear();
    if (scene.chart == ChartKind::kBlack) {
      for (const HotPixel& p : scene.black.hotPixels) {
        const double ax = p.x * geo.arrayWidth, ay = p.y * geo.arrayHeight;
        const int x = static_cast<int>(std::floor((ax - geo.originX) / geo.binning));
        const int y = static_cast<int>(std::floor((ay - geo.originY) / geo.binning));
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        hot.push_back(Hot{y, x, static_cast<float>(p.amplitude)});
        truth.hotPixels.push_back(HotPixelTruth{x, y, p.amplitude});
      }
    }
    std::sort(hot.begin(), hot.end(), [](const Hot& a, const Hot& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    hotRowStart.assign(static_cast<size_t>(h) + 1, 0);
    size_t k = 0;
    for (int y = 0; y <= h; ++y) {
      while (k < hot.size() && hot[k].y < y) ++k;
      hotRowStart[y] = k;
    }
  }

  void Levels(int y, float* out[3]) const {
    switch (scene.chart) {
      case ChartKind::kMtf:
        LevelsMtf(y, out);
        break;
      case ChartKind::kWhite:
        LevelsWhite(y, out);
        break;
      case ChartKind::kBlack:
        for (int k = 0; k < 3; ++k) std::fill(out[k], out[k] + w, static_cast<float>(scene.black.level * gain[k]));
        break;
    }
  }

  // --- Sampling ---
  float sigmaLut[kMaxSample + 1] = {};
  mutable std::vector<float> scratch[3];

  void PrepareNoise() {
    const double read2 = scene.noise.readNoise * scene.noise.readNoise;
    const double shot = std::max(0.0, scene.noise.shotNoise) * std::max(0.0, capture.gain);
    for (int k = 0; k <= kMaxSample; ++k) {
      const double signal = std::max(0.0, (k - 8) / 16.0);
      sigmaLut[k] = static_cast<float>(16.0 * std::sqrt(std::max(0.0, read2 + shot * signal)));
    }
  }

  uint64_t EffectiveFrame(uint64_t frameIndex) const { return scene.noise.frozen ? 0 : frameIndex; }

  inline uint16_t Sample(float level, float noise) const {
    float dn = level * 16.0f + 8.0f;
    const int idx = dn <= 0.0f ? 0 : (dn >= static_cast<float>(kMaxSample) ? kMaxSample : static_cast<int>(dn));
    dn += sigmaLut[idx] * noise;
    if (dn <= 0.0f) return 0;
    if (dn >= static_cast<float>(kMaxSample)) return kMaxSample;
    return static_cast<uint16_t>(dn);
  }

  void AddHot(int y, float* out[3]) const {
    for (size_t k = hotRowStart[y]; k < hotRowStart[y + 1]; ++k) {
      out[0][hot[k].x] += hot[k].amplitude;
      out[1][hot[k].x] += hot[k].amplitude;
      out[2][hot[k].x] += hot[k].amplitude;
    }
  }
};

Renderer::Renderer() : impl_(new Impl) {}
Renderer::~Renderer() { delete impl_; }

bool Renderer::Prepare(const Scene& scene, const FrameGeometry& geometry, const Capture& capture) {
  Impl& m = *impl_;
  m.prepared = false;
  FrameGeometry g = geometry;
  if (g.width <= 0 || g.height <= 0 || g.binning < 1 || g.width > 65535 || g.height > 65535) return false;
  if (!AllFinite(scene, capture)) return false;
  if (g.arrayWidth <= 0) g.arrayWidth = g.width * g.binning;
  if (g.arrayHeight <= 0) g.arrayHeight = g.height * g.binning;
  m.scene = scene;
  m.geo = g;
  m.capture = capture;
  m.w = g.width;
  m.h = g.height;
  const double common = std::max(0.0, capture.exposure) * std::max(0.0, capture.gain);
  m.gain[0] = common * scene.whiteBalance.r;
  m.gain[1] = common * scene.whiteBalance.g;
  m.gain[2] = common * scene.whiteBalance.b;
  m.truth = GroundTruth{};
  m.truth.chart = scene.chart;
  m.truth.width = m.w;
  m.truth.height = m.h;
  m.truth.sigmaCentre = m.SigmaAt((m.w - 1) / 2.0, (m.h - 1) / 2.0);
  m.rects.clear();
  m.spots.clear();
  m.levelX.clear();
  m.levelY.clear();
  switch (scene.chart) {
    case ChartKind::kMtf:
      m.PrepareMtf();
      break;
    case ChartKind::kWhite:
      m.PrepareWhite();
      break;
    case ChartKind::kBlack:
      m.PrepareBlack();
      break;
  }
  m.PrepareHotPixels();
  m.PrepareNoise();
  for (auto& s : m.scratch) s.resize(m.w);
  GaussTable();
  m.prepared = true;
  return true;
}

bool Renderer::Prepared() const { return impl_->prepared; }
const GroundTruth& Renderer::Truth() const { return impl_->truth; }
int Renderer::Width() const { return impl_->w; }
int Renderer::Height() const { return impl_->h; }

void Renderer::Levels(int y, float* r, float* g, float* b) const {
  if (!impl_->prepared || y < 0 || y >= impl_->h) return;
  float* out[3] = {r, g, b};
  impl_->Levels(y, out);
}

void Renderer::BayerRow(uint64_t frameIndex, int y, BayerOrder order, uint16_t* out) const {
  const Impl& m = *impl_;
  if (!m.prepared || y < 0 || y >= m.h) return;
  float* lv[3] = {m.scratch[0].data(), m.scratch[1].data(), m.scratch[2].data()};
  m.Levels(y, lv);
  m.AddHot(y, lv);
  const int o = static_cast<int>(order) & 3;
  const float* c0 = lv[kBayerChannel[o][y & 1][0]];
  const float* c1 = lv[kBayerChannel[o][y & 1][1]];
  const float* table = GaussTable();
  RowNoise noise(m.scene.noise.seed, m.EffectiveFrame(frameIndex), y);
  int i = 0;
  for (; i + 1 < m.w; i += 2) {
    out[i] = m.Sample(c0[i], noise.Next(table));
    out[i + 1] = m.Sample(c1[i + 1], noise.Next(table));
  }
  if (i < m.w) out[i] = m.Sample(c0[i], noise.Next(table));
}

void Renderer::RgbRow(uint64_t frameIndex, int y, uint16_t* out) const {
  const Impl& m = *impl_;
  if (!m.prepared || y < 0 || y >= m.h) return;
  float* lv[3] = {m.scratch[0].data(), m.scratch[1].data(), m.scratch[2].data()};
  m.Levels(y, lv);
  m.AddHot(y, lv);
  const float* table = GaussTable();
  RowNoise noise(m.scene.noise.seed ^ 0xC0105ull, m.EffectiveFrame(frameIndex), y);
  for (int i = 0; i < m.w; ++i) {
    out[3 * i] = m.Sample(lv[0][i], noise.Next(table));
    out[3 * i + 1] = m.Sample(lv[1][i], noise.Next(table));
    out[3 * i + 2] = m.Sample(lv[2][i], noise.Next(table));
  }
}

void Renderer::RenderBayer(uint64_t frameIndex, BayerOrder order, uint16_t* out) const {
  for (int y = 0; y < impl_->h; ++y) BayerRow(frameIndex, y, order, out + static_cast<size_t>(y) * impl_->w);
}

void Renderer::RenderRgb(uint64_t frameIndex, uint16_t* out) const {
  for (int y = 0; y < impl_->h; ++y) RgbRow(frameIndex, y, out + static_cast<size_t>(y) * impl_->w * 3);
}

}  // namespace sim::scene

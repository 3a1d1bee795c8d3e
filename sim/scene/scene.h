// Chart scenes of known ground truth and their renderer.
//
// A scene is one of three charts in front of the camera (a bar-pattern MTF chart with a
// dark centre mark and colour and grey patches, a flat white chart with shading,
// blemishes and particles, a black chart with hot pixels), seen through a lens whose
// blur follows the focus position, and captured by a sensor with exposure, gain,
// white-balance gains and seeded noise.
//
// Units: scene levels are on the 8-bit scale (0..255) that an 8-bit RGB conversion of
// the frame shows at unit exposure, gain and white balance. The renderer's samples are
// 12-bit numbers (DN12 = level x 16 + 8 before noise, clipped to 0..4095), so that
// DN12 >> 4 gives the level back. Chart positions are fractions of the sensor's full
// pixel array; sizes (spot radii, blur) are in array pixels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::scene {

enum class ChartKind { kMtf = 0, kWhite = 1, kBlack = 2 };

// Colour filter order of a Bayer frame by its top-left 2x2 cell (same codes as the plug-in).
enum class BayerOrder { kRggb = 0, kGrbg = 1, kGbrg = 2, kBggr = 3 };

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// A round spot on the white chart: the chart's level is multiplied by (1 + contrast)
// inside the radius, blurred by the white chart's own spot blur (dust on the cover
// glass does not follow the focus).
struct Spot {
  double x = 0.5, y = 0.5;  // centre, fraction of the array width and height
  double radius = 2.0;      // array pixels
  double contrast = -0.3;   // -0.3: 30 % darker; positive values make bright spots
};

// A pixel of the sensor that adds `amplitude` levels whatever the light.
struct HotPixel {
  double x = 0.5, y = 0.5;  // fraction of the frame; the pixel containing that point
  double amplitude = 200.0;
};

// The bar field of the MTF chart is a checkerboard of square tiles of bars, vertical
// bars (edges across x) and horizontal bars (edges across y) alternating, so that a
// block of the frame judges both directions. Bars and tiles are in array pixels, the
// same at every frame size; a tile starts at array pixel 0, and each tile edge lies in
// the middle of a bright bar.
struct MtfChart {
  double barPeriod = 10.0;  // array pixels (one bright and one dark bar)
  double tileSize = 80.0;   // array pixels
  double barBright = 200.0;
  double barDark = 40.0;
  double markLevel = 8.0;  // the dark centre mark
  // Six colour patches (left to right along y = 20 %) and six grey steps (y = 80 %).
  std::array<Rgb, 6> colourPatches{{{180, 60, 60}, {60, 160, 60}, {50, 60, 170},
                                    {190, 180, 60}, {170, 60, 160}, {60, 160, 180}}};
  std::array<double, 6> greyPatches{{238, 168, 121, 75, 40, 4}};
};

struct WhiteChart {
  double level = 160.0;
  // Fraction of the light lost in the far corner, per channel (r^2 falloff around the
  // optical centre). Unequal channels give colour shading. The default is a good light
  // box seen by a good module; stronger shading makes failing cases.
  Rgb shading{0.02, 0.02, 0.02};
  double spotBlur = 1.0;                // blur (sigma, array pixels) of blemishes and particles
  double centreX = 0.5, centreY = 0.5;  // optical centre, fraction of the array
  std::vector<Spot> blemishes;          // dark spots (contrast below 0)
  std::vector<Spot> particles;          // small or faint spots of either sign
};

struct BlackChart {
  double level = 4.0;
  std::vector<HotPixel> hotPixels;
};

struct Optics {
  // sigma = blurBase + blurPerCode * |lens position - best(r)|, in array pixels, with
  // best(r) = bestPosition + fieldCurvature * r^2 (r = 0 in the centre, 1 in a corner).
  double blurBase = 0.6;
  double blurPerCode = 0.02;
  int bestPosition = 300;
  double fieldCurvature = 0.0;  // focus codes
};

struct Noise {
  // Variance in levels^2: readNoise^2 + shotNoise * gain * signal.
  double readNoise = 0.5;
  double shotNoise = 0.02;
  uint64_t seed = 1;
  // Frozen noise: every frame index gives the same frame.
  bool frozen = false;
};

struct Scene {
  ChartKind chart = ChartKind::kMtf;
  MtfChart mtf;
  WhiteChart white;
  BlackChart black;
  Optics optics;
  Noise noise;
  Rgb whiteBalance{1.0, 1.0, 1.0};  // channel gains of the sensor's colour response
};

// Where the frame lies on the sensor's pixel array.
struct FrameGeometry {
  int width = 0, height = 0;            // output frame in pixels
  int arrayWidth = 0, arrayHeight = 0;  // full pixel array the chart fills
  int binning = 1;                      // array pixels per output pixel in each direction
  int originX = 0, originY = 0;         // array pixel of the frame's top-left corner

  // A frame that shows the whole chart at its own size.
  static FrameGeometry Full(int width, int height);
};

// What the sensor does to the light of one capture.
struct Capture {
  int lensPosition = -1;  // focus code; below 0: the best position (no actuator)
  double exposure = 1.0;  // relative to the nominal exposure
  double gain = 1.0;
};

// A rectangle of the frame (output pixels, end exclusive) with its true colour.
struct PatchTruth {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels wholly inside the patch
  double cx = 0, cy = 0;               // centre
  Rgb level;                           // declared levels after exposure, gain, white balance
  uint8_t r8 = 0, g8 = 0, b8 = 0;      // the same as the 8-bit RGB the frame shows
  uint8_t y = 0, cb = 0, cr = 0;       // its YUV (the system's RGB24-to-YUV422 formula)
};

struct SpotTruth {
  double cx = 0, cy = 0;  // output pixels
  double radius = 0;      // output pixels
  double contrast = 0;
};

struct HotPixelTruth {
  int x = 0, y = 0;  // output pixel
  double amplitude = 0;
};

struct GroundTruth {
  ChartKind chart = ChartKind::kMtf;
  int width = 0, height = 0;
  double sigmaCentre = 0;  // blur in output pixels at the frame centre (lens + pixel aperture)
  // MTF chart
  double barPeriod = 0;  // output pixels; a bright bar is centred on array pixel 0
  double tileSize = 0;   // output pixels; vertical bars in the tile at array (0, 0)
  Rgb barBright, barDark;
  PatchTruth centreMark;
  std::array<PatchTruth, 6> colourPatches;
  std::array<PatchTruth, 6> greyPatches;
  // White chart
  std::vector<SpotTruth> blemishes, particles;
  // Black chart
  std::vector<HotPixelTruth> hotPixels;
  Rgb flatLevel;  // white or black chart level at the optical centre
};

// Charts with defects planted at known places, for the image tests of the white and black
// charts. Positions are fractions of the array, so a defect lies at the same place of the
// chart at every frame size; radii are array pixels. Every defect lies inside the tests'
// scan margins and away from the shading blocks at the 10 % / 90 % points, at least 16
// pixels from any other at 640 x 480 and above, and no kind has more than 20.
//
// Shading model of the white chart: the level at a point is level x (1 - a r^2), with r^2
// the squared distance from the optical centre divided by that of the farthest array
// corner (so a corner loses the fraction a); per colour channel, so unequal amounts give
// colour shading. At the 10 % / 90 % points of a centred chart r^2 = 0.64.
// r^2 at (x, y) (fractions) of a centred chart on an array of the given sides.
double ShadingRadius2(double x, double y, double arrayWidth, double arrayHeight);
// The amount a that makes the level at (x, y) `ratio` of the centre's (centred chart).
double ShadingAmountForRatio(double ratio, double x, double y, double arrayWidth, double arrayHeight);

// Dark blemishes: four in the centre region (25 % x 25 % of the frame), radius 2 to 4,
// 25 % deep; four outside it, 40 % deep.
std::vector<Spot> PlantedBlemishes();
// Small particle discs: radius 3, 30 % deep, outside the centre region.
std::vector<Spot> PlantedPodDiscs();
// Large faint stains: radius 30 (60 pixels wide), 3 % deep.
std::vector<Spot> PlantedPogStains();
// Hot pixels of the black chart (level 4, luma about 19): in the centre region two of
// amplitude 120 (luma about 103 above the mean) and three of 75 (about 64); outside it
// three of 160 (about 137) and five of 110 (about 94).
std::vector<HotPixel> PlantedHotPixels();

enum PlantedKind : unsigned {
  kPlantBlemishes = 1u,
  kPlantPodDiscs = 2u,
  kPlantPogStains = 4u,
  kPlantAll = 7u,
};
// A white chart at level 160, flat within 1 % (a = 0.01), with the planted kinds given
// (particles: POD discs first, then stains); noise frozen. With no kind it is the chart
// every white-chart test passes.
Scene PlantedWhiteChart(unsigned kinds);
// The black chart with the planted hot pixels (or none); noise frozen.
Scene PlantedBlackChart(bool hotPixels = true);

// Studio-range YUV of an 8-bit RGB pixel, by the same integer formula as the plug-in's
// RGB24-to-YUV422 conversion.
void RgbToYuv(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Renders frames of one scene, geometry and capture. Prepare() does everything that
// depends on them (and allocates); the row and frame functions then only compute,
// allocate nothing, and give the same samples for the same frame index and seed.
// One Renderer is used by one thread at a time.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // False (and nothing prepared) for a geometry without pixels or with a bad binning,
  // and for settings that are not finite numbers.
  bool Prepare(const Scene& scene, const FrameGeometry& geometry, const Capture& capture);
  bool Prepared() const;

  const GroundTruth& Truth() const;
  int Width() const;
  int Height() const;

  // Noise-free levels of row y for the three channels (after exposure, gain and white
  // balance, before clipping), each `Width()` floats.
  void Levels(int y, float* r, float* g, float* b) const;

  // One row of 12-bit samples: a Bayer mosaic (one sample a pixel) or RGB (three a
  // pixel, in R, G, B order).
  void BayerRow(uint64_t frameIndex, int y, BayerOrder order, uint16_t* out) const;
  void RgbRow(uint64_t frameIndex, int y, uint16_t* out) const;

  // Whole frames, rows packed.
  void RenderBayer(uint64_t frameIndex, BayerOrder order, uint16_t* out) const;
  void RenderRgb(uint64_t frameIndex, uint16_t* out) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace sim::scene

// simscene: writes a chart scene to a file so that it can be looked at.
//   PPM: 8-bit RGB; PGM: the 12-bit Bayer mosaic (16-bit PGM, maximum 4095);
//   raw: the 12-bit Bayer mosaic as little-endian 16-bit samples.
// The ground truth goes to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sim/scene/scene.h"

using namespace sim::scene;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: simscene [options] -o FILE\n"
               "  --chart mtf|white|black     chart (default mtf)\n"
               "  --size WxH                  frame size (default 640x480, at most 8192x8192)\n"
               "  --format ppm|pgm|raw        file format (default: by the file name, else ppm)\n"
               "  --bayer rggb|grbg|gbrg|bggr Bayer order of pgm and raw (default rggb)\n"
               "  --lens N                    focus position (default: the best one)\n"
               "  --best N                    best focus position (default 300)\n"
               "  --blur BASE,PERCODE         blur in pixels (default 0.6,0.02)\n"
               "  --curvature CODES           best-focus shift in the corners (default 0)\n"
               "  --exposure F --gain F       relative exposure and gain (default 1)\n"
               "  --wb R,G,B                  white-balance gains (default 1,1,1)\n"
               "  --noise READ,SHOT           noise (default 0.5,0.02); --seed N; --frame N\n"
               "  --level L                   white or black chart level\n"
               "  --shading R,G,B             white chart corner falloff per channel\n"
               "  --blemish X,Y,RADIUS,DEPTH  dark spot (X, Y fractions; repeatable)\n"
               "  --particle X,Y,RADIUS,CONTRAST  spot of either sign (repeatable)\n"
               "  --hot X,Y,AMPLITUDE         hot pixel of the black chart (repeatable)\n");
}

bool ParseList(const char* text, double* out, int n) {
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    if (i + 1 < n) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return *p == '\0';
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

void PrintPatch(const char* name, int k, const PatchTruth& p) {
  std::printf("%s%d: pixels (%d,%d)-(%d,%d) centre (%.1f,%.1f) RGB %u,%u,%u YCbCr %u,%u,%u\n", name, k, p.x0, p.y0,
              p.x1, p.y1, p.cx, p.cy, p.r8, p.g8, p.b8, p.y, p.cb, p.cr);
}

}  // namespace

static int Run(int argc, char** argv) {
  Scene scene;
  Capture capture;
  int width = 640, height = 480;
  std::string format, output;
  BayerOrder order = BayerOrder::kRggb;
  uint64_t frame = 0;
  double level = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "simscene: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    double v[4];
    bool ok = true;
    if (a == "-o" || a == "--output") {
      output = value();
    } else if (a == "--chart") {
      const std::string c = value();
      if (c == "mtf") scene.chart = ChartKind::kMtf;
      else if (c == "white") scene.chart = ChartKind::kWhite;
      else if (c == "black") scene.chart = ChartKind::kBlack;
      else ok = false;
    } else if (a == "--size") {
      ok = std::sscanf(value(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 8192 &&
           height <= 8192;
    } else if (a == "--format") {
      format = value();
      ok = format == "ppm" || format == "pgm" || format == "raw";
    } else if (a == "--bayer") {
      const std::string b = value();
      if (b == "rggb") order = BayerOrder::kRggb;
      else if (b == "grbg") order = BayerOrder::kGrbg;
      else if (b == "gbrg") order = BayerOrder::kGbrg;
      else if (b == "bggr") order = BayerOrder::kBggr;
      else ok = false;
    } else if (a == "--lens") {
      capture.lensPosition = std::atoi(value());
    } else if (a == "--best") {
      scene.optics.bestPosition = std::atoi(value());
    } else if (a == "--blur") {
      ok = ParseList(value(), v, 2);
      scene.optics.blurBase = v[0];
      scene.optics.blurPerCode = v[1];
    } else if (a == "--curvature") {
      ok = ParseList(value(), v, 1);
      scene.optics.fieldCurvature = v[0];
    } else if (a == "--exposure") {
      ok = ParseList(value(), &capture.exposure, 1);
    } else if (a == "--gain") {
      ok = ParseList(value(), &capture.gain, 1);
    } else if (a == "--wb") {
      ok = ParseList(value(), v, 3);
      scene.whiteBalance = {v[0], v[1], v[2]};
    } else if (a == "--noise") {
      ok = ParseList(value(), v, 2);
      scene.noise.readNoise = v[0];
      scene.noise.shotNoise = v[1];
    } else if (a == "--seed") {
      scene.noise.seed = std::strtoull(value(), nullptr, 0);
    } else if (a == "--frame") {
      frame = std::strtoull(value(), nullptr, 0);
    } else if (a == "--level") {
      ok = ParseList(value(), &level, 1);
    } else if (a == "--shading") {
      ok = ParseList(value(), v, 3);
      scene.white.shading = {v[0], v[1], v[2]};
    } else if (a == "--blemish") {
      ok = ParseList(value(), v, 4);
      scene.white.blemishes.push_back(Spot{v[0], v[1], v[2], -v[3]});
    } else if (a == "--particle") {
      ok = ParseList(value(), v, 4);
      scene.white.particles.push_back(Spot{v[0], v[1], v[2], v[3]});
    } else if (a == "--hot") {
      ok = ParseList(value(), v, 3);
      scene.black.hotPixels.push_back(HotPixel{v[0], v[1], v[2]});
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "simscene: bad argument %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (output.empty()) {
    Usage();
    return 2;
  }
  if (level >= 0) {
    scene.white.level = level;
    scene.black.level = level;
  }
  if (format.empty()) format = EndsWith(output, ".pgm") ? "pgm" : EndsWith(output, ".raw") ? "raw" : "ppm";

  Renderer renderer;
  if (!renderer.Prepare(scene, FrameGeometry::Full(width, height), capture)) {
    std::fprintf(stderr, "simscene: cannot render a %dx%d frame\n", width, height);
    return 1;
  }
  const size_t pixels = static_cast<size_t>(width) * height;
  std::FILE* f = std::fopen(output.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "simscene: cannot write %s\n", output.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (format == "ppm") {
    std::vector<uint16_t> rgb(pixels * 3);
    renderer.RenderRgb(frame, rgb.data());
    bytes.resize(rgb.size());
    for (size_t k = 0; k < rgb.size(); ++k) bytes[k] = static_cast<uint8_t>(rgb[k] >> 4);
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  } else {
    std::vector<uint16_t> bayer(pixels);
    renderer.RenderBayer(frame, order, bayer.data());
    bytes.resize(pixels * 2);
    const bool big = format == "pgm";  // PGM samples are big-endian
    for (size_t k = 0; k < pixels; ++k) {
      bytes[2 * k] = static_cast<uint8_t>(big ? bayer[k] >> 8 : bayer[k] & 0xFF);
      bytes[2 * k + 1] = static_cast<uint8_t>(big ? bayer[k] & 0xFF : bayer[k] >> 8);
    }
    if (big) std::fprintf(f, "P5\n%d %d\n4095\n", width, height);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "simscene: cannot write %s\n", output.c_str());
    return 1;
  }

  const GroundTruth& t = renderer.Truth();
  std::printf("frame %dx%d, blur sigma %.2f px at the centre\n", t.width, t.height, t.sigmaCentre);
  if (t.chart == ChartKind::kMtf) {
    std::printf("bars: period %.2f px, levels %.1f / %.1f\n", t.barPeriod, t.barBright.g, t.barDark.g);
    PrintPatch("mark", 0, t.centreMark);
    for (int k = 0; k < 6; ++k) PrintPatch("colour", k, t.colourPatches[k]);
    for (int k = 0; k < 6; ++k) PrintPatch("grey", k, t.greyPatches[k]);
  } else {
    std::printf("level at the optical centre: %.1f %.1f %.1f\n", t.flatLevel.r, t.flatLevel.g, t.flatLevel.b);
    for (const SpotTruth& s : t.blemishes)
      std::printf("blemish at (%.1f,%.1f) radius %.2f contrast %.2f\n", s.cx, s.cy, s.radius, s.contrast);
    for (const SpotTruth& s : t.particles)
      std::printf("particle at (%.1f,%.1f) radius %.2f contrast %.2f\n", s.cx, s.cy, s.radius, s.contrast);
    for (const HotPixelTruth& h : t.hotPixels) std::printf("hot pixel at (%d,%d) +%.1f\n", h.x, h.y, h.amplitude);
  }
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simscene: %s\n", e.what());
    return 1;
  }
}

// simscene: writes a chart scene to a file so that it can be looked at.
//   PPM: 8-bit RGB; PGM: the 12-bit Bayer mosaic (16-bit PGM, maximum 4095);
//   raw: the 12-bit Bayer mosaic as little-endian 16-bit samples.
// The ground truth goes to standard output.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number.h"
#include "sim/scene/scene.h"

using namespace sim::scene;

namespace {

// Printed to stdout for --help (status 0) and to stderr when no output file was given (status 2);
// Run enforces each range listed here.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: simscene [options] -o FILE\n"
               "  --chart mtf|white|black     chart (default mtf)\n"
               "  --size WxH                  frame size (default 640x480, 16..8192 each)\n"
               "  --format ppm|pgm|raw        file format (default: by the file name, else ppm)\n"
               "  --bayer rggb|grbg|gbrg|bggr Bayer order of pgm and raw (default rggb)\n"
               "  --lens N                    focus position 0..1023 (default: the best one)\n"
               "  --best N                    best focus position 0..1023 (default 300)\n"
               "  --blur BASE,PERCODE         blur in pixels, 0..100 and 0..1 (default 0.6,0.02)\n"
               "  --curvature CODES           best-focus shift in the corners, -1023..1023 (default 0)\n"
               "  --exposure F --gain F       relative exposure and gain, 0..64 (default 1)\n"
               "  --wb R,G,B                  white-balance gains, 0..16 (default 1,1,1)\n"
               "  --noise READ,SHOT           noise, 0..100 and 0..10 (default 0.5,0.02)\n"
               "  --seed N                    noise seed, 0..2^64-1 (default 1)\n"
               "  --frame N                   frame index, 0..2^32-1 (default 0)\n"
               "  --level L                   white or black chart level, 0..255\n"
               "  --shading R,G,B             white chart corner falloff per channel, 0..1 (default 0.02)\n"
               "  --spot-blur SIGMA           blur of blemishes and particles, 0..100 (default 1)\n"
               "  --blemish X,Y,RADIUS,DEPTH  dark spot (X, Y fractions 0..1 of the frame, radius\n"
               "                              0.5..1000 pixels, depth 0..1; repeatable)\n"
               "  --particle X,Y,RADIUS,CONTRAST  spot of either sign (contrast -1..10; repeatable)\n"
               "  --hot X,Y,AMPLITUDE         hot pixel of the black chart (X, Y fractions 0..1,\n"
               "                              amplitude 0..4095; repeatable)\n"
               "Numbers are decimal; a bad one ends the program with status 2.\n");
}

// `s` in double quotes, for messages.
std::string Quoted(std::string_view s) {
  // Builds the quoted form used in every error message about a bad value.
  std::string q(1, '"');
  q.append(s);
  q += '"';
  return q;
}

// A comma-separated list of exactly `n` finite numbers, each within [lo[i], hi[i]].
// On failure `why` says what is wrong.
bool ParseList(const char* text, double* out, int n, const double* lo, const double* hi, std::string* why) {
  // Every item but the last must end at a comma and the last takes the rest. For n=2, "0.6,0.02"
  // gives 0.6 and 0.02, while "1,2,3" fails because the last item "2,3" holds a comma. Entries of
  // `out` before a failing one are already written.
  std::string_view rest(text);
  for (int i = 0; i < n; ++i) {
    const size_t comma = i + 1 < n ? rest.find(',') : std::string_view::npos;
    if (i + 1 < n && comma == std::string_view::npos) {
      *why = std::string("needs ").append(std::to_string(n)).append(" numbers separated by commas");
      return false;
    }
    const std::string_view item = rest.substr(0, comma);
    if (i + 1 == n && item.find(',') != std::string_view::npos) {
      *why = std::string("needs exactly ").append(std::to_string(n)).append(" numbers");
      return false;
    }
    if (!platform::ParseReal(item, &out[i])) {
      *why = Quoted(item) + " is not a finite number";
      return false;
    }
    // Both bounds are inclusive, so --level 255 and --blemish radius 0.5 are accepted.
    if (out[i] < lo[i] || out[i] > hi[i]) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%g is outside %g..%g", out[i], lo[i], hi[i]);
      *why = buf;
      return false;
    }
    // After the last item `rest` is emptied; the comma check above has already rejected any extra
    // items.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return true;
}

// Wraps the integer parser so that every integer option reports the range it was checked against.
bool ParseIntArg(const char* text, int64_t lo, int64_t hi, int64_t* out, std::string* why) {
  if (!platform::ParseInteger(text, lo, hi, out)) {
    *why = Quoted(text) + " is not a whole number in " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  return true;
}

// Case-sensitive, so "out.PGM" does not match and the format falls back to ppm.
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// One stdout line per patch; the index is appended to the name, giving e.g. "grey3".
void PrintPatch(const char* name, int k, const PatchTruth& p) {
  std::printf("%s%d: pixels (%d,%d)-(%d,%d) centre (%.1f,%.1f) RGB %u,%u,%u YCbCr %u,%u,%u\n", name, k, p.x0, p.y0,
              p.x1, p.y1, p.cx, p.cy, p.r8, p.g8, p.b8, p.y, p.cb, p.cr);
}

}  // namespace

// Options are read left to right; a repeated scalar option keeps its last value, while --blemish,
// --particle and --hot append. Returns 0 on success, 2 for bad usage and 1 when rendering or
// writing fails.
static int Run(int argc, char** argv) {
  Scene scene;
  Capture capture;
  int width = 640, height = 480;
  std::string format, output;
  BayerOrder order = BayerOrder::kRggb;
  uint64_t frame = 0;
  // A negative value means --level was not given; it is applied after the loop so that --level and
  // --chart may come in either order.
  double level = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument and advances `i` so that the value is not read as an option; a
    // missing value exits at once with status 2.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "simscene: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // Shared by all list options; four entries cover the longest lists (--blemish, --particle).
    double v[4];
    std::string why;
    bool ok = true;
    // `lo` and `hi` must hold `n` bounds each, since ParseList indexes them up to n-1.
    auto list = [&](int n, std::initializer_list<double> lo, std::initializer_list<double> hi) {
      return ParseList(value(), v, n, lo.begin(), hi.begin(), &why);
    };
    int64_t n = 0;
    if (a == "-o" || a == "--output") {
      output = value();
    } else if (a == "--chart") {
      const std::string c = value();
      if (c == "mtf") scene.chart = ChartKind::kMtf;
      else if (c == "white") scene.chart = ChartKind::kWhite;
      else if (c == "black") scene.chart = ChartKind::kBlack;
      else ok = false, why = Quoted(c) + " is not mtf, white or black";
    } else if (a == "--size") {
      const std::string t = value();
      // Splits at the first 'x': "640x480" gives 640 by 480, while "640" or "640x10" fails.
      const size_t x = t.find('x');
      int64_t wv = 0, hv = 0;
      ok = x != std::string::npos && platform::ParseInteger(std::string_view(t).substr(0, x), 16, 8192, &wv) &&
           platform::ParseInteger(std::string_view(t).substr(x + 1), 16, 8192, &hv);
      if (ok) {
        width = static_cast<int>(wv);
        height = static_cast<int>(hv);
      } else {
        why = Quoted(t) + " is not WIDTHxHEIGHT with both in 16..8192";
      }
    } else if (a == "--format") {
      format = value();
      ok = format == "ppm" || format == "pgm" || format == "raw";
      if (!ok) why = Quoted(format) + " is not ppm, pgm or raw";
    } else if (a == "--bayer") {
      const std::string b = value();
      if (b == "rggb") order = BayerOrder::kRggb;
      else if (b == "grbg") order = BayerOrder::kGrbg;
      else if (b == "gbrg") order = BayerOrder::kGbrg;
      else if (b == "bggr") order = BayerOrder::kBggr;
      else ok = false, why = Quoted(b) + " is not rggb, grbg, gbrg or bggr";
    } else if (a == "--lens") {
      ok = ParseIntArg(value(), 0, 1023, &n, &why);
      // Assigned before `ok` is checked; on failure Run returns 2 before the value is used.
      capture.lensPosition = static_cast<int>(n);
    } else if (a == "--best") {
      ok = ParseIntArg(value(), 0, 1023, &n, &why);
      scene.optics.bestPosition = static_cast<int>(n);
    } else if (a == "--blur") {
      ok = list(2, {0, 0}, {100, 1});
      scene.optics.blurBase = v[0];
      scene.optics.blurPerCode = v[1];
    } else if (a == "--curvature") {
      ok = list(1, {-1023}, {1023});
      scene.optics.fieldCurvature = v[0];
    } else if (a == "--exposure") {
      ok = list(1, {0}, {64});
      capture.exposure = v[0];
    } else if (a == "--gain") {
      ok = list(1, {0}, {64});
      capture.gain = v[0];
    } else if (a == "--wb") {
      ok = list(3, {0, 0, 0}, {16, 16, 16});
      scene.whiteBalance = {v[0], v[1], v[2]};
    } else if (a == "--noise") {
      ok = list(2, {0, 0}, {100, 10});
      scene.noise.readNoise = v[0];
      scene.noise.shotNoise = v[1];
    } else if (a == "--seed") {
      // The seed range 0..2^64-1 exceeds the signed 64-bit range of ParseIntArg, so
      // std::from_chars on uint64_t is used directly.
      const std::string t = value();
      uint64_t seed = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), seed);
      // Rejects an empty value, overflow, and any trailing text such as "12abc".
      ok = !t.empty() && ec == std::errc() && end == t.data() + t.size();
      if (ok) scene.noise.seed = seed;
      else why = Quoted(t) + " is not a whole number in 0..18446744073709551615";
    } else if (a == "--frame") {
      ok = ParseIntArg(value(), 0, 0xFFFFFFFFll, &n, &why);
      frame = static_cast<uint64_t>(n);
    } else if (a == "--level") {
      ok = list(1, {0}, {255});
      level = v[0];
    } else if (a == "--shading") {
      ok = list(3, {0, 0, 0}, {1, 1, 1});
      scene.white.shading = {v[0], v[1], v[2]};
    } else if (a == "--spot-blur") {
      ok = list(1, {0}, {100});
      scene.white.spotBlur = v[0];
    } else if (a == "--blemish") {
      ok = list(4, {0, 0, 0.5, 0}, {1, 1, 1000, 1});
      // The depth is negated so that a blemish always darkens: depth 0.3 becomes contrast -0.3.
      scene.white.blemishes.push_back(Spot{v[0], v[1], v[2], -v[3]});
    } else if (a == "--particle") {
      ok = list(4, {0, 0, 0.5, -1}, {1, 1, 1000, 10});
      scene.white.particles.push_back(Spot{v[0], v[1], v[2], v[3]});
    } else if (a == "--hot") {
      ok = list(3, {0, 0, 0}, {1, 1, 4095});
      scene.black.hotPixels.push_back(HotPixel{v[0], v[1], v[2]});
    } else if (a == "-h" || a == "--help") {
      // --help ends the program at once; options after it are never parsed.
      Usage(stdout);
      return 0;
    } else {
      ok = false;
      why = "unknown option";
    }
    if (!ok) {
      std::fprintf(stderr, "simscene: %s: %s\n", a.c_str(), why.c_str());
      std::fprintf(stderr, "simscene: --help lists the options\n");
      return 2;
    }
  }
  // Checked after the loop so that -o may appear anywhere.
  if (output.empty()) {
    std::fprintf(stderr, "simscene: no output file (-o FILE)\n");
    Usage(stderr);
    return 2;
  }
  if (level >= 0) {
    scene.white.level = level;
    scene.black.level = level;
  }
  // An explicit --format wins over the suffix; "a.pgm" gives pgm, "a.raw" gives raw and any other
  // name gives ppm.
  if (format.empty()) format = EndsWith(output, ".pgm") ? "pgm" : EndsWith(output, ".raw") ? "raw" : "ppm";

  Renderer renderer;
  // Prepared before the file is opened, so a frame that cannot be rendered leaves no output file.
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
    // Drops the low 4 bits of each 12-bit sample: 4095 becomes 255 and 2048 becomes 128.
    for (size_t k = 0; k < rgb.size(); ++k) bytes[k] = static_cast<uint8_t>(rgb[k] >> 4);
    // The header goes through the same FILE before the pixel data is written with fwrite, so it
    // comes first in the file.
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  } else {
    std::vector<uint16_t> bayer(pixels);
    renderer.RenderBayer(frame, order, bayer.data());
    bytes.resize(pixels * 2);
    const bool big = format == "pgm";  // PGM samples are big-endian
    for (size_t k = 0; k < pixels; ++k) {
      // A sample of 0x0ABC is stored as 0A BC for pgm and BC 0A for raw.
      bytes[2 * k] = static_cast<uint8_t>(big ? bayer[k] >> 8 : bayer[k] & 0xFF);
      bytes[2 * k + 1] = static_cast<uint8_t>(big ? bayer[k] & 0xFF : bayer[k] >> 8);
    }
    // Raw files get no header; a reader must know the size and Bayer order.
    if (big) std::fprintf(f, "P5\n%d %d\n4095\n", width, height);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked as well because it flushes buffered data and can fail on its own.
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "simscene: cannot write %s\n", output.c_str());
    return 1;
  }

  // The truth is printed only after the image file was fully written.
  const GroundTruth& t = renderer.Truth();
  std::printf("frame %dx%d, blur sigma %.2f px at the centre\n", t.width, t.height, t.sigmaCentre);
  if (t.chart == ChartKind::kMtf) {
    // The bar levels printed are the green channel's.
    std::printf("bars: period %.2f px in tiles of %.2f px, levels %.1f / %.1f\n", t.barPeriod, t.tileSize, t.barBright.g,
                t.barDark.g);
    PrintPatch("mark", 0, t.centreMark);
    for (int k = 0; k < 6; ++k) PrintPatch("colour", k, t.colourPatches[k]);
    for (int k = 0; k < 6; ++k) PrintPatch("grey", k, t.greyPatches[k]);
  } else {
    // White and black charts print the flat level and then every spot and hot pixel the renderer
    // placed.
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
  // An exception escaping Run, such as a failed allocation for a large frame, ends with status 1
  // instead of terminating.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simscene: %s\n", e.what());
    return 1;
  }
}

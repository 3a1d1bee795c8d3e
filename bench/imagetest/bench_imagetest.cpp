// The image-test engine at 4208 x 3120 on one thread, each figure a tested frame as the
// display thread runs it (the engine's copy of the frame included):
//   - the quick test of each chart: an MTF chart (detection with the centre mark, 10 MTF
//     blocks, 6 colour, 6 grey and 6 SNR patches), the same fed from an RGB24 picture (the
//     conversion the live view makes for Bayer sensors), the simulated white chart with
//     planted blemishes and particles (detection, blemish, shading, AE/AWB) and the
//     simulated black chart with hot pixels (detection, dead/wound);
//   - each single test on its chart: blemish, POD, POG, AE/AWB (white), dead/wound (black);
// beside memcpy of the frame's bytes. Rounds are interleaved (each round times every line
// once, in turn); each line gives the median and best wall time and the median CPU time of
// the thread. Goal: every line within one frame interval (33 ms), so that the engine could
// test every frame.
//
//   bench_imagetest [--rounds N] [--smoke]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/imagetest/image_test.h"
#include "app/imagetest/yuv_frame.h"
#include "bench/common/arguments.h"
#include "bench/common/machine.h"
#include "bench/common/render_yuv.h"
#include "platform/number.h"
#include "sim/scene/scene.h"

namespace {

constexpr int kW = 4208, kH = 3120;
constexpr size_t kYuvBytes = static_cast<size_t>(kW) * kH * 2;

struct Timed {
  std::string name;
  std::function<void()> run;
  std::vector<double> wallMs, cpuMs;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Bars of a 10-pixel period with a dark centre mark at (20 %, 50 %) and colour and grey
// patches where the default test record looks for them; RGB24 rows top first.
std::vector<uint8_t> ChartRgb() {
  std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool vertical = ((x / 80) + (y / 80)) % 2 == 0;
      const int phase = vertical ? x : y;
      int v = (phase % 10) < 5 ? 20 : 230;
      v += ((x * 7 + y * 13) % 5) - 2;
      uint8_t* p = &bgr[(static_cast<size_t>(y) * kW + x) * 3];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    }
  auto rect = [&](int cx, int cy, int half, int b, int g, int r) {
    for (int y = cy - half; y < cy + half; ++y)
      for (int x = cx - half; x < cx + half; ++x) {
        uint8_t* p = &bgr[(static_cast<size_t>(y) * kW + x) * 3];
        p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
      }
  };
  rect(kW * 20 / 100, kH / 2, 42, 8, 8, 8);
  for (int k = 0; k < 6; ++k) {
    rect(kW * (40 + 5 * k) / 100, kH * 20 / 100, 80, 60 + 20 * k, 160 - 10 * k, 180 - 15 * k);
    const int g = 238 - 45 * k;
    rect(kW * (40 + 5 * k) / 100, kH * 80 / 100, 80, g, g, g);
  }
  return bgr;
}

std::vector<uint8_t> RenderYuv(const sim::scene::Scene& scene) { return bench::RenderYuv(scene, kW, kH); }

// One engine and the frames it is fed: three frames only counted, so that the timed call
// is the tested fourth.
struct EngineLine {
  EngineLine(std::string lineName, const EngineBinding& b, CcmTestParams params, uint8_t testItem,
             CImageTest::FrameFill frameFill)
      : name(std::move(lineName)), engine(b), p(params), item(testItem), fill(std::move(frameFill)) {}
  std::string name;
  CImageTest engine;
  CcmTestParams p;
  uint8_t item;
  CImageTest::FrameFill fill;
  void Count() {
    for (int i = 0; i < 3; ++i) engine.RunTestOnFrame(item, p, fill);
  }
  void Test() { engine.RunTestOnFrame(item, p, fill); }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  bool smoke = false;
  if (const int bad = bench::ReadRoundsAndSmoke(argc, argv, 9, 1000, &rounds, &smoke); bad < argc) {
    const std::string a = argv[bad];
    std::fprintf(stderr,
                 "usage: bench_imagetest [--rounds N] [--smoke]\n"
                 "  --rounds N  interleaved rounds, 9..1000 (default 11)\n"
                 "  --smoke     one untimed round (a check that the program runs to its end)\n");
    return a == "--help" || a == "-h" ? 0 : 2;
  }
  if (smoke) rounds = 1;
  std::printf("Image-test engine at %d x %d, one thread, %d interleaved rounds; load average %s\n", kW, kH, rounds,
              bench::LoadAverage().c_str());

  const std::vector<uint8_t> bgr = ChartRgb();
  std::vector<uint8_t> mtf(kYuvBytes), copy(kYuvBytes);
  Rgb24ToYuv422(bgr.data(), false, kW, kH, mtf.data());
  const std::vector<uint8_t> white = RenderYuv(sim::scene::PlantedWhiteChart(sim::scene::kPlantAll));
  const std::vector<uint8_t> black = RenderYuv(sim::scene::PlantedBlackChart());

  EngineBinding binding;
  binding.width = kW;
  binding.height = kH;
  binding.layout = {kW, kH, 0, 0, kW, kH, 0, 0};
  CcmTestParams quick;
  quick.QuickTest_EN = 1;
  quick.AutoChange_EN = 1;
  const CcmTestParams single;  // single-test mode, the operator's item
  auto copyOf = [](const std::vector<uint8_t>& frame) -> CImageTest::FrameFill {
    return [&frame](uint8_t* work) { std::memcpy(work, frame.data(), kYuvBytes); };
  };
  std::vector<std::unique_ptr<EngineLine>> lines;
  lines.push_back(std::make_unique<EngineLine>("quick pass, MTF chart", binding, quick, 1, copyOf(mtf)));
  lines.push_back(std::make_unique<EngineLine>("quick pass, MTF chart from RGB24", binding, quick, 1, [&](uint8_t* work) { Rgb24ToYuv422(bgr.data(), false, kW, kH, work); }));
  lines.push_back(std::make_unique<EngineLine>("quick pass, white chart", binding, quick, 0, copyOf(white)));
  lines.push_back(std::make_unique<EngineLine>("quick pass, black chart", binding, quick, 0, copyOf(black)));
  lines.push_back(std::make_unique<EngineLine>("single test, blemish (white)", binding, single, 7, copyOf(white)));
  lines.push_back(std::make_unique<EngineLine>("single test, POD (white)", binding, single, 10, copyOf(white)));
  lines.push_back(std::make_unique<EngineLine>("single test, POG (white)", binding, single, 9, copyOf(white)));
  lines.push_back(std::make_unique<EngineLine>("single test, AE/AWB (white)", binding, single, 6, copyOf(white)));
  lines.push_back(std::make_unique<EngineLine>("single test, dead/wound (black)", binding, single, 8, copyOf(black)));

  std::vector<Timed> timed;
  for (auto& line : lines) {
    EngineLine* l = line.get();
    timed.push_back({l->name, [l] { l->Test(); }, {}, {}});
  }
  timed.push_back({"memcpy of the frame (reference)", [&] { std::memcpy(copy.data(), white.data(), kYuvBytes); }, {}, {}});

  // Warm-up: pages, the engine's scratch and its result strings.
  for (auto& line : lines) {
    line->Count();
    line->Test();
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < timed.size(); ++k) {
      if (k < lines.size()) lines[k]->Count();
      const double c0 = ThreadCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      timed[k].run();
      const auto t1 = std::chrono::steady_clock::now();
      const double c1 = ThreadCpuMs();
      timed[k].wallMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      timed[k].cpuMs.push_back(c1 - c0);
    }
  }
  const TestResults mtfResult = lines[0]->engine.Results();
  const TestResults whiteResult = lines[2]->engine.Results();
  const TestResults blackResult = lines[3]->engine.Results();
  std::printf("(charts detected: MTF %d, white %d with %d spots, black %d; goal: each line within 33 ms)\n",
              mtfResult.detectedItem, whiteResult.detectedItem, whiteResult.spotCount, blackResult.detectedItem);
  const double ref = Median(timed.back().wallMs);
  std::printf("%-36s %10s %10s %10s %10s\n", "", "median ms", "best ms", "CPU ms", "x memcpy");
  for (const Timed& t : timed) {
    const double med = Median(t.wallMs);
    std::printf("%-36s %10.2f %10.2f %10.2f %10.2f\n", t.name.c_str(), med,
                *std::min_element(t.wallMs.begin(), t.wallMs.end()), Median(t.cpuMs), med / ref);
  }
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  return mtfResult.detectedItem == 1 && whiteResult.detectedItem == 2 && blackResult.detectedItem == 3 ? 0 : 1;
}

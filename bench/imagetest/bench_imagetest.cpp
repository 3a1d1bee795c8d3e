// The image-test engine on one thread, each figure a tested frame as the display thread
// runs it (the engine's copy of the frame included), at 4208 x 3120:
//   - the quick test of each chart: an MTF chart (detection with the centre mark, 10 MTF
//     blocks, 6 colour, 6 grey and 6 SNR patches), the same fed from an RGB24 picture (the
//     live view's picture of a Bayer sensor: the engine converts only what the pass reads;
//     beside it the whole picture converted first, as before), the simulated white chart
//     with planted blemishes and particles at three levels of luma noise (detection,
//     blemish, shading, AE/AWB) and the simulated black chart with hot pixels (detection,
//     dead/wound);
//   - each single test on its chart: blemish (at the three noise levels), POD, POG, AE/AWB
//     (white), dead/wound (black);
//   - POD alone on white charts of 4208 x 3120 (sigma 3), 2592 x 1944 and 1920 x 1080 with
//     large windows up to one wider than the row (on the full-size frame on both sides of
//     2903, the first window whose sums pass 31 bits), and POG with its large windows past
//     the reduced row (the work must not grow with the window);
//   - POG at zoom 2 on the full-size chart, and at zoom 1 on a noisy 2592 x 1944 chart: with
//     a one-pixel small window, where the default threshold (0.5 %) is passed by the noise at
//     most pixels, and with the class's own small window;
// beside memcpy of the frame's bytes. Every buffer a call reads or writes is evicted from
// the caches before it is timed. Rounds are interleaved (each round times every line once,
// in turn); each line gives the median and best wall time and the median CPU time of the
// thread. Goal: every line within one frame interval (33 ms), so that the engine could
// test every frame; the MTF pass from RGB24 within 10 ms.
//
//   bench_imagetest [--rounds N] [--smoke]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/imagetest/defects/pod_test.h"
#include "app/imagetest/defects/pog_test.h"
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

// The planted white chart with read noise that brings the luma's standard deviation near
// `lumaSigma` (the luma of the sensor's conversion weighs each channel's noise by about
// 0.57; the chart's shot noise adds its own), fixed seed, frozen.
sim::scene::Scene NoisyWhiteChart(double lumaSigma) {
  sim::scene::Scene s = sim::scene::PlantedWhiteChart(sim::scene::kPlantAll);
  const double channel = lumaSigma / 0.5715, shot = s.noise.shotNoise * s.white.level;
  s.noise.readNoise = std::sqrt(std::max(channel * channel - shot, 0.25));
  s.noise.seed = 1;
  return s;
}

// The luma noise of a YUV frame (order 0), measured: the spread of the differences of
// horizontal neighbours over the frame's middle, divided by the square root of 2.
double LumaSigma(const std::vector<uint8_t>& yuv, int w, int h) {
  double s = 0, s2 = 0;
  int64_t n = 0;
  for (int y = h / 4; y < 3 * h / 4; y += 4)
    for (int x = w / 4; x < 3 * w / 4; x += 2) {
      const size_t i = (static_cast<size_t>(y) * w + x) * 2;
      const double d = static_cast<double>(yuv[i]) - static_cast<double>(yuv[i + 2]);
      s += d;
      s2 += d * d;
      ++n;
    }
  const double mean = s / static_cast<double>(n);
  return std::sqrt((s2 / static_cast<double>(n) - mean * mean) / 2.0);
}

// One engine and the frames it is fed: three frames only counted, so that the timed call
// is the tested fourth. `touched` are the buffers the tested call reads or writes besides
// the engine's work copy, which the first fill finds out.
struct EngineLine {
  EngineLine(std::string lineName, const EngineBinding& b, CcmTestParams params, uint8_t testItem,
             CImageTest::FrameFill frameFill, std::vector<std::pair<const void*, size_t>> reads)
      : name(std::move(lineName)), engine(b), p(params), item(testItem), fill(std::move(frameFill)),
        touched(std::move(reads)) {}
  // Fed an RGB24 picture, converted by the engine as its tests read it.
  EngineLine(std::string lineName, const EngineBinding& b, CcmTestParams params, uint8_t testItem,
             const uint8_t* picture, size_t pictureBytes)
      : name(std::move(lineName)), engine(b), p(params), item(testItem), bgr(picture),
        touched{{picture, pictureBytes}} {}
  std::string name;
  CImageTest engine;
  CcmTestParams p;
  uint8_t item;
  CImageTest::FrameFill fill;
  const uint8_t* bgr = nullptr;
  std::vector<std::pair<const void*, size_t>> touched;
  uint8_t* work = nullptr;

  bool Step() {
    if (bgr) return engine.RunTestOnRgb(item, p, bgr, false);
    return engine.RunTestOnFrame(item, p, [this](uint8_t* w) {
      work = w;
      fill(w);
    });
  }
  void Count() {
    for (int i = 0; i < 3; ++i) Step();
  }
  void Test() { Step(); }
  void Evict() const {
    for (const auto& t : touched) bench::EvictFromCaches(t.first, t.second);
    if (work) bench::EvictFromCaches(work, kYuvBytes);
  }
};

// POD or POG alone on a white chart of another size, with the windows given.
struct PodLine {
  std::string name;
  const std::vector<uint8_t>* frame;
  int width, height;
  bool pog = false;
  imagetest::PodParams params;
  imagetest::PogParams pogParams;
  imagetest::PodTest pod;
  imagetest::PogTest pogTest;
  int total = 0;
  void Test() {
    const imagetest::YuvFrame f{frame->data(), width, height, 0};
    total = pog ? pogTest.Run(f, pogParams).total : pod.Run(f, params).total;
  }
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
  const double sigmas[3] = {1.0, 3.0, 6.0};
  std::vector<uint8_t> white[3];
  for (int k = 0; k < 3; ++k) {
    const sim::scene::Scene scene = NoisyWhiteChart(sigmas[k]);
    white[k] = RenderYuv(scene);
    std::printf("white chart %d: read noise %.2f, shot noise %.3f, seed %llu: luma sigma %.2f\n", k + 1,
                scene.noise.readNoise, scene.noise.shotNoise, static_cast<unsigned long long>(scene.noise.seed),
                LumaSigma(white[k], kW, kH));
  }
  const std::vector<uint8_t> black = RenderYuv(sim::scene::PlantedBlackChart());

  EngineBinding binding;
  binding.width = kW;
  binding.height = kH;
  binding.layout = {kW, kH, 0, 0, kW, kH, 0, 0};
  CcmTestParams quick;
  quick.QuickTest_EN = 1;
  quick.AutoChange_EN = 1;
  const CcmTestParams single;  // single-test mode, the operator's item
  auto copyOf = [&](const std::vector<uint8_t>& frame) {
    return std::make_pair(CImageTest::FrameFill([&frame](uint8_t* work) {
                            std::memcpy(work, frame.data(), kYuvBytes);
                          }),
                          std::vector<std::pair<const void*, size_t>>{{frame.data(), kYuvBytes}});
  };
  std::vector<std::unique_ptr<EngineLine>> lines;
  auto add = [&](const std::string& name, const CcmTestParams& p, uint8_t item, const std::vector<uint8_t>& frame) {
    auto [fill, reads] = copyOf(frame);
    lines.push_back(std::make_unique<EngineLine>(name, binding, p, item, std::move(fill), std::move(reads)));
  };
  add("quick pass, MTF chart", quick, 1, mtf);
  lines.push_back(std::make_unique<EngineLine>("quick pass, MTF chart from RGB24", binding, quick, 1, bgr.data(),
                                               bgr.size()));
  lines.push_back(std::make_unique<EngineLine>(
      "  the same, whole picture converted", binding, quick, 1,
      [&](uint8_t* work) { Rgb24ToYuv422(bgr.data(), false, kW, kH, work); },
      std::vector<std::pair<const void*, size_t>>{{bgr.data(), bgr.size()}}));
  add("quick pass, white chart, sigma 1", quick, 0, white[0]);
  add("quick pass, white chart, sigma 3", quick, 0, white[1]);
  add("quick pass, white chart, sigma 6", quick, 0, white[2]);
  add("quick pass, black chart", quick, 0, black);
  add("single test, blemish, sigma 1", single, 7, white[0]);
  add("single test, blemish, sigma 6", single, 7, white[2]);
  add("single test, POD (white)", single, 10, white[0]);
  add("single test, POD (white), sigma 3", single, 10, white[1]);
  add("single test, POD (white), sigma 6", single, 10, white[2]);
  add("single test, POG (white)", single, 9, white[0]);
  add("single test, AE/AWB (white)", single, 6, white[0]);
  add("single test, dead/wound (black)", single, 8, black);

  // POD with windows near and past the row's width.
  const std::vector<uint8_t> white5 = bench::RenderYuv(sim::scene::PlantedWhiteChart(sim::scene::kPlantAll), 2592, 1944);
  const std::vector<uint8_t> white2 = bench::RenderYuv(sim::scene::PlantedWhiteChart(sim::scene::kPlantAll), 1920, 1080);
  std::vector<std::unique_ptr<PodLine>> pods;
  auto addPod = [&](const std::vector<uint8_t>& frame, int w, int h, int window) {
    auto l = std::make_unique<PodLine>();
    l->name = "POD " + std::to_string(w) + "x" + std::to_string(h) + ", window " + std::to_string(window);
    l->frame = &frame;
    l->width = w;
    l->height = h;
    l->params.POD_iSizeB = window;
    pods.push_back(std::move(l));
  };
  // Full size at sigma 3, windows on both sides of 2903 (the first whose sums pass 31 bits
  // on this frame) up to one wider than the row.
  for (const int window : {31, 2901, 2903, 4209, 9000}) addPod(white[1], kW, kH, window);
  addPod(white5, 2592, 1944, 31);
  addPod(white5, 2592, 1944, 2492);
  addPod(white5, 2592, 1944, 2593);
  addPod(white2, 1920, 1080, 1820);
  addPod(white2, 1920, 1080, 1900);
  // POG's three classes on the plane reduced 4 times (648 x 486): the default windows,
  // then each class's large window past the reduced row.
  for (const int large : {0, 2600}) {
    auto l = std::make_unique<PodLine>();
    l->frame = &white5;
    l->width = 2592;
    l->height = 1944;
    l->pog = true;
    if (large) {
      l->pogParams.SIR_POG.POG_iSizeB = l->pogParams.MIR_POG.POG_iSizeB = l->pogParams.BIR_POG.POG_iSizeB = large;
      l->name = "POG 2592x1944, large windows 2600";
    } else {
      l->name = "POG 2592x1944, windows 175, 350, 550";
    }
    pods.push_back(std::move(l));
  }
  // POG's three classes at zoom 2 on the full-size chart at sigma 3, large windows past the
  // reduced row.
  {
    auto l = std::make_unique<PodLine>();
    l->frame = &white[1];
    l->width = kW;
    l->height = kH;
    l->pog = true;
    for (imagetest::PogClassParams* c : {&l->pogParams.SIR_POG, &l->pogParams.MIR_POG, &l->pogParams.BIR_POG}) {
      c->POG_iZoomRate = 2;
      c->POG_iSizeB = 4200;
    }
    l->name = "POG 4208x3120 s3 zoom 2, windows 4200";
    pods.push_back(std::move(l));
  }
  // POG at zoom 1 on a 2592 x 1944 chart at sigma 3 (one class): with a one-pixel small
  // window the noise alone passes the default threshold (0.5 %) at most pixels, which join
  // into one blob as large as the plane; at threshold 10 next to nothing passes; with the
  // class's own small window (35) the noise is averaged away.
  const std::vector<uint8_t> white5Noisy = bench::RenderYuv(NoisyWhiteChart(3.0), 2592, 1944);
  struct ZoomOne {
    int small, large;
    double threshold;
  };
  for (const ZoomOne& c : {ZoomOne{1, 31, 0.5}, ZoomOne{1, 175, 0.5}, ZoomOne{1, 2593, 0.5}, ZoomOne{1, 175, 10},
                           ZoomOne{35, 175, 0.5}, ZoomOne{35, 2593, 0.5}}) {
    auto l = std::make_unique<PodLine>();
    l->frame = &white5Noisy;
    l->width = 2592;
    l->height = 1944;
    l->pog = true;
    l->pogParams.SIR_POG = imagetest::PogClassParams{1, c.small, c.large, c.threshold, 0.65, 800, 1};
    l->pogParams.MIR_POG.POG_bTestEn = l->pogParams.BIR_POG.POG_bTestEn = 0;
    char name[96];
    std::snprintf(name, sizeof name, "POG 2592x1944 s3 zoom 1, windows %d/%d, thr %g", c.small, c.large, c.threshold);
    l->name = name;
    pods.push_back(std::move(l));
  }

  struct Timed {
    std::string name;
    std::function<void()> evict, run;
    std::vector<double> wallMs, cpuMs;
  };
  std::vector<Timed> timed;
  for (auto& line : lines) {
    EngineLine* l = line.get();
    timed.push_back({l->name, [l] { l->Count(); l->Evict(); }, [l] { l->Test(); }, {}, {}});
  }
  for (auto& pod : pods) {
    PodLine* l = pod.get();
    timed.push_back({l->name, [l] { bench::EvictFromCaches(l->frame->data(), l->frame->size()); },
                     [l] { l->Test(); }, {}, {}});
  }
  timed.push_back({"memcpy of the frame (reference)",
                   [&] {
                     bench::EvictFromCaches(white[0].data(), kYuvBytes);
                     bench::EvictFromCaches(copy.data(), kYuvBytes);
                   },
                   [&] { std::memcpy(copy.data(), white[0].data(), kYuvBytes); }, {}, {}});

  // Warm-up: pages, the engine's scratch and its result strings.
  for (auto& line : lines) {
    line->Count();
    line->Test();
  }
  for (auto& pod : pods) pod->Test();
  std::memcpy(copy.data(), white[0].data(), kYuvBytes);
  for (int r = 0; r < rounds; ++r) {
    for (Timed& t : timed) {
      t.evict();
      const double c0 = ThreadCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      t.run();
      const auto t1 = std::chrono::steady_clock::now();
      const double c1 = ThreadCpuMs();
      t.wallMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      t.cpuMs.push_back(c1 - c0);
    }
  }
  const TestResults mtfResult = lines[0]->engine.Results();
  const TestResults rgbResult = lines[1]->engine.Results();
  std::printf("(charts detected: MTF %d, from RGB24 %d; white", mtfResult.detectedItem, rgbResult.detectedItem);
  bool detected = mtfResult.detectedItem == 1 && rgbResult.detectedItem == 1;
  for (int k = 0; k < 3; ++k) {
    const TestResults w = lines[3 + k]->engine.Results();
    std::printf(" %d with %d spots%s", w.detectedItem, w.spotCount, k < 2 ? "," : "");
    detected = detected && w.detectedItem == 2;
  }
  const TestResults blackResult = lines[6]->engine.Results();
  detected = detected && blackResult.detectedItem == 3;
  std::printf("; black %d; POD and POG totals", blackResult.detectedItem);
  for (const auto& pod : pods) std::printf(" %d", pod->total);
  std::printf(")\n");
  const double ref = Median(timed.back().wallMs);
  std::printf("%-44s %10s %10s %10s %10s\n", "", "median ms", "best ms", "CPU ms", "x memcpy");
  for (const Timed& t : timed) {
    const double med = Median(t.wallMs);
    std::printf("%-44s %10.2f %10.2f %10.2f %10.2f\n", t.name.c_str(), med,
                *std::min_element(t.wallMs.begin(), t.wallMs.end()), Median(t.cpuMs), med / ref);
  }
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  return detected ? 0 : 1;
}

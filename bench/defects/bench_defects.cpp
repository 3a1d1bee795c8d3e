// The white- and black-chart defect tests on a full-size (4208x3120) simulated chart frame
// in YUV 4:2:2, with their share of the engine's test period (the tests run on every
// fourth frame: 133 ms at 30 frames/s), and the two filters they are built on beside
// OpenCV on the same plane in the same run:
//   - the box mean (window 31, the POD large window): ours against OpenCV's unnormalised
//     box filter scaled by the inside-window count, which gives the same output, borders
//     included (the count map is made before timing);
//   - the 8-connected labelling: our trace of the contrast map against OpenCV's
//     connected components with statistics on the same map as a mask (made before timing).
// One thread on both sides (OpenCV's pool is set to 1). Rounds are interleaved; each line
// gives the median and the best round. Our side allocates nothing in the timed window
// after the warm-up round; OpenCV's labelling allocates its own work arrays per call.
//
//   bench_defects [--rounds N]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/imagetest/defects/aeawb_test.h"
#include "bench/common/machine.h"
#include "bench/common/render_yuv.h"
#include "app/imagetest/defects/blemish_test.h"
#include "app/imagetest/defects/dead_wound_test.h"
#include "app/imagetest/defects/pod_test.h"
#include "app/imagetest/defects/pog_test.h"
#include "app/imagetest/defects/shading_test.h"
#include "platform/number.h"
#include "libs/measure/blob/zqblob.h"
#include "sim/scene/scene.h"

namespace {

constexpr int kWidth = 4208, kHeight = 3120;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr double kTestPeriodMs = 4000.0 / 30.0;

struct Op {
  Op(std::string n, std::function<void()> r, std::function<void()> b = {})
      : name(std::move(n)), run(std::move(r)), before(std::move(b)) {}
  std::string name;
  std::function<void()> run;
  std::function<void()> before;  // untimed set-up before each timed call
  std::vector<double> ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Times the operations in interleaved rounds and prints them; ratios against `reference`
// (empty: shares of the test period instead).
void RunGroup(const char* title, std::vector<Op>& ops, int rounds, const std::string& reference) {
  for (Op& op : ops) {
    if (op.before) op.before();
    op.run();
  }
  for (int r = 0; r < rounds; ++r)
    for (Op& op : ops) {
      if (op.before) op.before();
      const auto t0 = std::chrono::steady_clock::now();
      op.run();
      const auto t1 = std::chrono::steady_clock::now();
      op.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  double ref = 0;
  for (const Op& op : ops)
    if (op.name == reference) ref = Median(op.ms);
  std::printf("\n%s\n", title);
  std::printf("  %-50s %9s %9s %9s %9s\n", "", "median ms", "best ms", "MP/s", reference.empty() ? "% period" : "x ref");
  for (const Op& op : ops) {
    const double med = Median(op.ms), best = *std::min_element(op.ms.begin(), op.ms.end());
    const double last = reference.empty() ? 100.0 * med / kTestPeriodMs : (ref > 0 ? ref / med : 0.0);
    std::printf("  %-50s %9.2f %9.2f %9.0f %9.2f\n", op.name.c_str(), med, best, kPixels / med / 1e3, last);
  }
}

bool ParseCount(const char* text, int lo, int hi, int& out) {
  int64_t v = 0;
  if (!text || !platform::ParseInteger(text, lo, hi, &v)) return false;
  out = static_cast<int>(v);
  return true;
}

std::vector<uint8_t> RenderYuv(const sim::scene::Scene& scene) { return bench::RenderYuv(scene, kWidth, kHeight); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc && ParseCount(argv[i + 1], 3, 1000, rounds)) {
      ++i;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: bench_defects [--rounds N]\n  --rounds N  timed rounds, 3..1000 (default 9)\n");
      return 0;
    } else {
      std::fprintf(stderr, "bench_defects: bad argument '%s'\nusage: bench_defects [--rounds N]\n", argv[i]);
      return 2;
    }
  }
  cv::setNumThreads(1);
  std::printf("defect tests on a simulated %dx%d YUV 4:2:2 chart frame, %d interleaved rounds, one thread, load average "
              "%s\n",
              kWidth, kHeight, rounds, bench::LoadAverage().c_str());

  const std::vector<uint8_t> white = RenderYuv(sim::scene::PlantedWhiteChart(sim::scene::kPlantAll));
  const std::vector<uint8_t> black = RenderYuv(sim::scene::PlantedBlackChart());
  const imagetest::YuvFrame whiteFrame{white.data(), kWidth, kHeight, 0};
  const imagetest::YuvFrame blackFrame{black.data(), kWidth, kHeight, 0};
  std::vector<uint8_t> plane(kPixels);
  imagetest::ExtractBytePlane(white.data(), plane.data(), kWidth, kHeight, 0);

  // --- The tests, each a whole run as the engine calls it.
  imagetest::AeAwbTest aeawb;
  imagetest::PodTest pod;
  imagetest::PogTest pog;
  volatile int sink = 0;
  {
    std::vector<Op> ops;
    ops.emplace_back("shading (white chart)", [&] { sink = sink + imagetest::TestShading(whiteFrame, {}).verdict; });
    ops.emplace_back("AE/AWB (white chart)", [&] { sink = sink + aeawb.Run(whiteFrame, {}).verdict; });
    ops.emplace_back("blemish (white chart)", [&] { sink = sink + imagetest::TestBlemish(whiteFrame, {}).verdict; });
    ops.emplace_back("dead/wound (black chart)",
                     [&] { sink = sink + imagetest::TestDeadWound(blackFrame, {}, {}).verdict; });
    ops.emplace_back("POD (white chart)", [&] { sink = sink + pod.Run(whiteFrame, {}).total; });
    ops.emplace_back("POG, three classes (white chart)", [&] { sink = sink + pog.Run(whiteFrame, {}).total; });
    RunGroup("Tests, whole runs; last column: share of the 133 ms test period at 30 frames/s", ops, rounds, "");
  }

  // --- Box mean, window 31, same output on both sides.
  std::vector<float> ours, scratch;
  cv::Mat src(kHeight, kWidth, CV_8U, plane.data());
  cv::Mat sum(kHeight, kWidth, CV_32F), cvMean(kHeight, kWidth, CV_32F), inverseCount;
  {
    cv::Mat ones(kHeight, kWidth, CV_32F, cv::Scalar(1.0f)), count;
    cv::boxFilter(ones, count, CV_32F, cv::Size(31, 31), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::divide(1.0, count, inverseCount, CV_32F);
  }
  {
    std::vector<Op> ops;
    ops.emplace_back("ours: BoxMeanFilter, window 31",
                     [&] { zqblob::BoxMeanFilter(plane.data(), kWidth, kHeight, 31, ours, scratch); });
    ops.emplace_back("OpenCV: boxFilter (sums) x inside-count", [&] {
      cv::boxFilter(src, sum, CV_32F, cv::Size(31, 31), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
      cv::multiply(sum, inverseCount, cvMean);
    });
    ops.emplace_back("OpenCV: boxFilter normalised (borders differ)", [&] {
      cv::boxFilter(src, cvMean, CV_32F, cv::Size(31, 31), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
    });
    RunGroup("Box mean of the luma plane; x ref against OpenCV's same-output form", ops, rounds,
             "OpenCV: boxFilter (sums) x inside-count");
    double worst = 0;
    cv::boxFilter(src, sum, CV_32F, cv::Size(31, 31), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::multiply(sum, inverseCount, cvMean);
    for (int y = 0; y < kHeight; y += 7)
      for (int x = 0; x < kWidth; x += 3)
        worst = std::max(worst, static_cast<double>(std::abs(ours[static_cast<size_t>(y) * kWidth + x] -
                                                             cvMean.at<float>(y, x))));
    std::printf("  largest difference of the two means (sampled): %.4f\n", worst);
  }

  // --- Labelling: the POD contrast map of the chart, and a dense random map (worst case).
  std::vector<float> chartMap;
  {
    std::vector<float> mo, mt;
    zqblob::BoxMeanFilter(plane.data(), kWidth, kHeight, 1, mo, scratch);
    zqblob::BoxMeanFilter(plane.data(), kWidth, kHeight, 31, mt, scratch);
    zqblob::RingContrastMap(mo, mt, 1, 31, true, 10.0, chartMap);
  }
  std::vector<float> randomMap(kPixels);
  {
    std::mt19937 rng(3);
    for (float& v : randomMap) v = (rng() % 100) < 30 ? 12.0f : 0.0f;
  }
  for (const auto& group : {std::pair{"8-connected labelling, POD contrast map of the chart", &chartMap},
                             std::pair{"8-connected labelling, random map 30 % set (worst case)", &randomMap}}) {
    const char* title = group.first;
    const std::vector<float>* source = group.second;  // a plain variable: lambdas capture it
    std::vector<float> work(kPixels);
    std::vector<PodBlob> blobs;
    blobs.reserve(kPixels / 4);
    zqblob::BlobTracer tracer;
    cv::Mat mask(kHeight, kWidth, CV_8U), labels, stats, centroids;
    for (size_t i = 0; i < kPixels; ++i) mask.data[i] = (*source)[i] != 0.0f;
    int cvCount = 0;
    std::vector<Op> ops;
    ops.emplace_back(
        "ours: CollectPodBlobs (trace, sums, boundary)", [&] { tracer.CollectPodBlobs(work, kWidth, kHeight, blobs); },
        [&] {
          std::copy(source->begin(), source->end(), work.begin());
          blobs.clear();
        });
    ops.emplace_back("OpenCV: connectedComponentsWithStats",
                     [&] { cvCount = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S); });
    RunGroup(title, ops, rounds, "OpenCV: connectedComponentsWithStats");
    std::printf("  blobs: ours %zu, OpenCV %d\n", blobs.size(), cvCount - 1);
  }
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  return sink == -1 ? 1 : 0;
}

// The software image pipeline on a full-size SIM4208 RAW10 chart frame (4208x3120),
// every step and the whole chain, beside OpenCV and memcpy measured in the same run, and
// the accuracy of the demosaic methods on a rendered chart of known colours.
// Rounds are interleaved: each round times every operation of a group once, in turn
// (every other round in the reverse order). Every buffer is touched before the first
// round, so no timed call takes a page fault, and the caller's buffers a call reads and
// writes are evicted from every cache level before it, ours and OpenCV's alike, so every
// call starts from main memory as it does on a frame that has just arrived. Each line
// gives the median and the best round and the ratio of the reference's median to its
// own; below it, the same ratio round by round (the reference's time in that round over
// this one's): lowest, quartiles, median, highest. Where the timed calls of an operation
// took page faults, were put off the processor (by other programs that want it) or moved
// to another processor, a line says how often; the load average is given per group.
//
//   bench_isp [--rounds N] [--threads N] [--smoke]
//
// --threads sets the thread count of the multi-threaded figures, ours and OpenCV's
// alike (default 2); single-threaded figures are always given too. --smoke runs every
// operation once, untimed figures aside: a check that the program runs to its end.
// OpenCV's operations write out of place where an in-place call would make OpenCV
// clone its input (cv::transform), so neither side allocates inside a timed call.
// The operator chain is matched step for step by an OpenCV chain at the same thread
// count, each step writing its own buffer.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZqccmKit.h"
#include "bench/common/machine.h"
#include "driver/device/zq_dev_base.h"
#include "driver/isp/byte_convert.h"
#include "driver/isp/color_ops.h"
#include "driver/isp/dead_pixel.h"
#include "driver/isp/frame_pipeline.h"
#include "driver/isp/imgp_sse.h"
#include "driver/isp/worker_pool.h"
#include "sim/scene/sim_sensor.h"

namespace {

constexpr int kWidth = 4208, kHeight = 3120;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kSlack = 4096;
// White-balance gains of the operator chain.
constexpr float kOperatorGainR = 1.2f, kOperatorGainB = 1.4f;

// A buffer a call reads or writes.
struct Span {
  const void* data;
  size_t bytes;
};

struct Op {
  Op(std::string n, std::function<void()> r, std::function<void()> b = {}, std::vector<Span> t = {})
      : name(std::move(n)), run(std::move(r)), before(std::move(b)), touched(std::move(t)) {}
  std::string name;
  std::function<void()> run;
  std::function<void()> before;  // untimed set-up before each timed call
  std::vector<Span> touched;     // the caller's buffers the call reads and writes, evicted before it
  std::vector<double> ms;
  // Inside the timed calls: minor page faults, involuntary context switches (the thread
  // was put off the processor), and calls that ended on another processor than they began.
  long faults = 0, preempted = 0, migrated = 0;
};

struct Group {
  std::string title;
  std::vector<Op> ops;
  std::string reference;  // ratios are given against this operation's median
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The q-quantile of v (0 <= q <= 1), interpolated between neighbouring values.
double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(at);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

void RunGroup(Group& g, int rounds, bool warm) {
  for (Op& op : g.ops) {  // warm-up round: pages touched, threads started
    if (!warm) break;
    if (op.before) op.before();
    op.run();
  }
  const std::string load = bench::LoadAverage();
  for (int r = 0; r < rounds; ++r) {
    // Every other round in the reverse order, so that no operation always follows the
    // same one.
    for (size_t k = 0; k < g.ops.size(); ++k) {
      Op& op = g.ops[r % 2 ? g.ops.size() - 1 - k : k];
      if (op.before) op.before();
      // Every call starts with its buffers in main memory, as a frame that has just
      // arrived and a target the display has not read lately are.
      for (const Span& t : op.touched) bench::EvictFromCaches(t.data, t.bytes);
      rusage u0{}, u1{};
      getrusage(RUSAGE_SELF, &u0);
      const int cpu0 = sched_getcpu();
      const auto t0 = std::chrono::steady_clock::now();
      op.run();
      const auto t1 = std::chrono::steady_clock::now();
      const int cpu1 = sched_getcpu();
      getrusage(RUSAGE_SELF, &u1);
      op.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      op.faults += u1.ru_minflt - u0.ru_minflt;
      op.preempted += u1.ru_nivcsw - u0.ru_nivcsw;
      op.migrated += cpu0 != cpu1;
    }
  }
  const Op* ref = nullptr;
  for (const Op& op : g.ops) {
    if (op.name == g.reference) ref = &op;
  }
  const double refMedian = ref ? Median(ref->ms) : 0.0;
  std::printf("\n%s (load average %s)\n", g.title.c_str(), load.c_str());
  std::printf("  %-66s %9s %9s %9s %8s %7s\n", "", "median ms", "best ms", "MP/s", "frames/s",
              "x ref");
  for (const Op& op : g.ops) {
    const double med = Median(op.ms), best = *std::min_element(op.ms.begin(), op.ms.end());
    std::printf("  %-66s %9.2f %9.2f %9.0f %8.1f %7.2f\n", op.name.c_str(), med, best,
                kPixels / med / 1e3, 1000.0 / med, refMedian > 0 ? refMedian / med : 0.0);
    // The reference's time over this one's, round by round: each round times both on the
    // same input, one shortly after the other.
    if (ref && &op != ref) {
      std::vector<double> ratio;
      for (size_t r = 0; r < op.ms.size(); ++r) ratio.push_back(op.ms[r] > 0 ? ref->ms[r] / op.ms[r] : 0.0);
      std::printf("    x ref round by round: min %.2f  q1 %.2f  median %.2f  q3 %.2f  max %.2f\n",
                  Quantile(ratio, 0), Quantile(ratio, 0.25), Quantile(ratio, 0.5), Quantile(ratio, 0.75),
                  Quantile(ratio, 1));
    }
    if (op.faults || op.preempted || op.migrated) {
      std::printf("    in the timed calls: %ld page faults, %ld times put off the processor, %ld calls moved\n",
                  op.faults, op.preempted, op.migrated);
    }
  }
}

// A whole-number argument within [lo, hi], fully parsed.
bool ParseCount(const char* text, int lo, int hi, int& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

int Usage(FILE* to) {
  std::fprintf(to,
               "usage: bench_isp [--rounds N] [--threads N] [--smoke]\n"
               "  --rounds N   timed rounds per operation, 15..1000 (default 15)\n"
               "  --threads N  threads of the multi-threaded figures, 2..16 (default 2)\n"
               "  --smoke      every operation once, no warm-up (a check that it runs)\n");
  return to == stdout ? 0 : 2;
}

// The same cleaning rule one pixel at a time, reading a frame copy, sorting only when
// a test applies: the plain form the vector rows replace.
void DeadPixelCleanPlain(uint8_t* frame, std::vector<uint8_t>& copy, int w, int h) {
  std::memcpy(copy.data(), frame, static_cast<size_t>(w) * h);
  for (int y = 2; y <= h - 3; ++y) {
    for (int x = 2; x <= w - 3; ++x) {
      const uint8_t* p = copy.data() + static_cast<size_t>(y) * w + x;
      const uint8_t v[9] = {p[0], p[-2], p[2], p[-2 * w], p[2 * w], p[-2 * w - 2], p[-2 * w + 2],
                            p[2 * w - 2], p[2 * w + 2]};
      const int c = v[0];
      int sum = 0;
      for (uint8_t b : v) sum += b;
      const int mean = sum / 9;
      uint8_t s[9];
      uint8_t& out = frame[static_cast<size_t>(y) * w + x];
      if (c > ((9 * mean) >> 3)) {
        std::memcpy(s, v, 9);
        s[0] = 0;
        SortNine(s);
        if (c > s[7]) {
          out = s[7];
          continue;
        }
      }
      if (((9 * c) >> 3) < mean) {
        std::memcpy(s, v, 9);
        s[0] = 0;
        SortNine(s);
        if (c < s[2]) out = s[2];
      }
    }
  }
}

// A chart of known colour, band-limited so the mosaic can carry it: grey steps,
// colour patches, a soft slanted edge between two colours, and a tinted grating whose
// frequency rises to 0.12 cycles a pixel. Bytes B, G, R.
std::vector<uint8_t> RenderChart(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  const int patches[6][3] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 210},
                             {230, 200, 50}, {60, 190, 200}, {180, 70, 170}};
  // Blend factor across a boundary, a ramp of about two pixels.
  auto ramp = [](double d) { return std::min(1.0, std::max(0.0, 0.5 + d / 2.0)); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double r, g, b;
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      if (v < 0.25) {  // grey steps
        const double step = u * 8;
        const double t = ramp((step - std::floor(step)) * w / 8.0 - 1.0);
        const double lo = 20 + 215 * std::floor(step) / 8, hi = 20 + 215 * (std::floor(step) + 1) / 8;
        r = g = b = lo + (hi - lo) * std::min(1.0, t);
      } else if (v < 0.5) {  // colour patches
        const int* p = patches[std::min(5, static_cast<int>(u * 6))];
        r = p[0], g = p[1], b = p[2];
      } else if (u < 0.5) {  // soft slanted edge between two colours
        const double t = ramp((x - w * 0.25) * 0.98 + (y - h * 0.75) * 0.2);
        r = 40 + 180 * t, g = 50 + 160 * t, b = 70 + 120 * t;
      } else {  // grating of rising frequency, tinted
        const double f = 0.01 + 0.11 * (u - 0.5) * 2;
        const double s = 0.5 + 0.5 * std::sin(2 * M_PI * f * (x + 0.3 * y));
        r = 30 + 200 * s, g = 40 + 170 * s, b = 60 + 120 * s;
      }
      uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      px[0] = static_cast<uint8_t>(b + 0.5), px[1] = static_cast<uint8_t>(g + 0.5);
      px[2] = static_cast<uint8_t>(r + 0.5);
    }
  }
  return rgb;
}

// Samples the chart through an RGGB mosaic.
std::vector<uint8_t> Mosaic(const std::vector<uint8_t>& rgb, int w, int h, size_t slack) {
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h + slack);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int color = BayerSiteColor(0, x, y);  // 0 red, 1 green, 2 blue
      raw[static_cast<size_t>(y) * w + x] = rgb[(static_cast<size_t>(y) * w + x) * 3 + (2 - color)];
    }
  }
  return raw;
}

// PSNR over the pixels at least `margin` away from the edge; bpp 3 or 4.
double Psnr(const std::vector<uint8_t>& truth, const uint8_t* out, int bpp, int w, int h, int margin) {
  double sum = 0;
  size_t n = 0;
  for (int y = margin; y < h - margin; ++y) {
    for (int x = margin; x < w - margin; ++x) {
      for (int k = 0; k < 3; ++k) {
        const double d = static_cast<double>(truth[(static_cast<size_t>(y) * w + x) * 3 + k]) -
                         out[(static_cast<size_t>(y) * w + x) * bpp + k];
        sum += d * d;
        ++n;
      }
    }
  }
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15, threads = 2;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(stdout);
    if (a == "--smoke") {
      smoke = true;
    } else if (a == "--rounds" && i + 1 < argc && ParseCount(argv[i + 1], 15, 1000, rounds)) {
      ++i;
    } else if (a == "--threads" && i + 1 < argc && ParseCount(argv[i + 1], 2, 16, threads)) {
      ++i;
    } else {
      std::fprintf(stderr, "bench_isp: bad argument '%s'%s\n", argv[i],
                   (a == "--rounds" || a == "--threads") ? " (missing or out-of-range value)" : "");
      return Usage(stderr);
    }
  }
  if (smoke) rounds = 1;
  ImgpSSE engine;
  if (!engine.m_bSse3) {
    std::printf("bench_isp: this processor has no SSE3; the vector kernels cannot run\n");
    return 0;
  }
  const std::string nThreads = std::to_string(threads) + " threads";
  std::printf("SIM4208 RAW10 chart frame %dx%d, %d interleaved rounds, %d processors available, load average %s\n",
              kWidth, kHeight, rounds, WorkerPool::AvailableProcessors(), bench::LoadAverage().c_str());

  // The chart as the simulated sensor sends it.
  std::vector<uint8_t> packed(kPixels * 5 / 4 + kSlack);
  {
    sim::SimSensor sensor;
    if (sensor.RenderFrame(0, packed.data(), packed.size()) != kPixels * 5 / 4) {
      std::fprintf(stderr, "bench_isp: the simulated sensor gave no RAW10 frame\n");
      return 1;
    }
  }
  std::vector<uint8_t> bayer(kPixels + kSlack), rawA(kPixels + kSlack), rawB(kPixels + kSlack);
  std::vector<uint8_t> rgb32(4 * kPixels + kSlack), bgr(3 * kPixels + kSlack), bgr2(3 * kPixels + kSlack);
  std::vector<uint8_t> bgr3(3 * kPixels + kSlack), rgb32b(4 * kPixels + kSlack);
  std::vector<uint8_t> copy(2 * kPixels + kSlack), work(kPixels + kSlack);
  engine.UnpackMipi10(bayer.data(), kWidth, packed.data(), kHeight);
  const IspBuffers buffers{rawA.data(), rawB.data(), rgb32.data()};
  FramePipeline one, many;
  one.SetThreads(1);
  many.SetThreads(threads);
  WorkerPool pool(threads);
  const int cvThreads = cv::getNumThreads();
  auto cvSingle = [] { cv::setNumThreads(1); };
  auto cvMany = [&] { cv::setNumThreads(threads); };

  // Settings of the demosaic group (no noise reduction), and the matrix and tone table
  // of the like-for-like chain.
  IspParams plain;
  BuildDisplayLut(plain.displayLut, 1.0f, 1.0f);
  const float matrix[9] = {1.4f, -0.2f, -0.1f, -0.3f, 1.5f, -0.3f, -0.1f, -0.3f, 1.4f};
  IspParams coloured = plain;
  std::copy(matrix, matrix + 9, coloured.colorMatrix);
  coloured.gamma = 120;
  BuildDisplayLut(coloured.displayLut, 1.0f, 1.2f);
  // OpenCV's matrix on B, G, R: our row-vector rule with the channel order reversed.
  cv::Mat cvMatrix(3, 3, CV_32F), cvMatrix4 = cv::Mat::zeros(4, 4, CV_32F);
  for (int o = 0; o < 3; ++o) {
    for (int i = 0; i < 3; ++i) {
      cvMatrix.at<float>(o, i) = matrix[(2 - i) * 3 + (2 - o)];
      cvMatrix4.at<float>(o, i) = matrix[(2 - i) * 3 + (2 - o)];
    }
  }
  const cv::Mat cvLut(1, 256, CV_8U, coloured.displayLut);
  const cv::Mat cvPacked(static_cast<int>(kPixels / 4), 5, CV_8U, packed.data());
  // The packed frame as five-channel groups; mixChannels keeps the first four.
  const cv::Mat cvGroups(kHeight, kWidth / 4, CV_8UC(5), packed.data());
  cv::Mat cvGroups4(kHeight, kWidth / 4, CV_8UC4, work.data());
  const int highBytes[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::Mat cvRaw(kHeight, kWidth, CV_8U, work.data());
  cv::Mat cvRaw4(static_cast<int>(kPixels / 4), 4, CV_8U, work.data());
  cv::Mat cvBayer(kHeight, kWidth, CV_8U, bayer.data());
  cv::Mat cvBgr(kHeight, kWidth, CV_8UC3, bgr2.data());
  cv::Mat cvBgrOut(kHeight, kWidth, CV_8UC3, bgr3.data());
  cv::Mat cvBgra(kHeight, kWidth, CV_8UC4, rgb32.data());
  cv::Mat cvBgraOut(kHeight, kWidth, CV_8UC4, rgb32b.data());
  // cv::transform clones its input when called in place: out of place, then the table
  // in place (cv::LUT keeps a destination of the right size and type).
  auto cvChain = [&] {
    cv::mixChannels(&cvGroups, 1, &cvGroups4, 1, highBytes, 4);
    cv::cvtColor(cvRaw, cvBgr, cv::COLOR_BayerBG2BGR);
    cv::transform(cvBgr, cvBgrOut, cvMatrix);
    cv::LUT(cvBgrOut, cvLut, cvBgrOut);
  };
  // The operator chain written with OpenCV, step for step and out of place: unpack,
  // dead-pixel clean (each sample held within the range of its eight same-colour
  // neighbours two pixels away: dilate and erode with that ring), noise reduction (a
  // diagonal smoothing, then the source sample put back where it differs from the
  // smoothed one by more than the threshold), demosaic to 3 bytes, the matrix with the
  // white-balance gains folded in (as ours folds them), the tone table. Every buffer is
  // made before timing; each step writes its own.
  float opMatrix[9];
  BuildColorMatrix(opMatrix, matrix, 1.0f, kOperatorGainR, 1.0f, kOperatorGainB);
  cv::Mat cvOpMatrix(3, 3, CV_32F);
  for (int o = 0; o < 3; ++o) {
    for (int i = 0; i < 3; ++i) cvOpMatrix.at<float>(o, i) = opMatrix[(2 - i) * 3 + (2 - o)];
  }
  cv::Mat ring = cv::Mat::zeros(5, 5, CV_8U);
  for (int dy : {0, 2, 4}) {
    for (int dx : {0, 2, 4}) ring.at<uint8_t>(dy, dx) = (dx == 2 && dy == 2) ? 0 : 1;
  }
  const cv::Mat diagonal = (cv::Mat_<float>(3, 3) << 0.125f, 0, 0.125f, 0, 0.5f, 0, 0.125f, 0, 0.125f);
  cv::Mat opRaw(kHeight, kWidth, CV_8U), opMax(kHeight, kWidth, CV_8U), opMin(kHeight, kWidth, CV_8U);
  cv::Mat opHeld(kHeight, kWidth, CV_8U), opClean(kHeight, kWidth, CV_8U), opSmooth(kHeight, kWidth, CV_8U);
  cv::Mat opDiff(kHeight, kWidth, CV_8U), opMask(kHeight, kWidth, CV_8U);
  cv::Mat opBgr(kHeight, kWidth, CV_8UC3), opMixed(kHeight, kWidth, CV_8UC3), opOut(kHeight, kWidth, CV_8UC3);
  cv::Mat opGroups4(kHeight, kWidth / 4, CV_8UC4, opRaw.data);
  for (cv::Mat* m : {&opRaw, &opMax, &opMin, &opHeld, &opClean, &opSmooth, &opDiff, &opMask, &opBgr, &opMixed, &opOut}) {
    m->setTo(0);  // pages touched before timing
  }
  auto cvOperatorChain = [&] {
    cv::mixChannels(&cvGroups, 1, &opGroups4, 1, highBytes, 4);
    cv::dilate(opRaw, opMax, ring);
    cv::erode(opRaw, opMin, ring);
    cv::min(opRaw, opMax, opHeld);
    cv::max(opHeld, opMin, opClean);
    cv::filter2D(opClean, opSmooth, CV_8U, diagonal);
    cv::absdiff(opClean, opSmooth, opDiff);
    cv::compare(opDiff, 3, opMask, cv::CMP_GT);  // the root of our threshold of 10
    opClean.copyTo(opSmooth, opMask);
    cv::cvtColor(opSmooth, opBgr, cv::COLOR_BayerBG2BGR);
    cv::transform(opBgr, opMixed, cvOpMatrix);
    cv::LUT(opMixed, cvLut, opOut);
  };
  engine.m_nBayerOrder = 0;
  // The buffers each call reads and writes (its input and its output; the intermediate
  // buffers of a chain are left as the chain left them, ours and OpenCV's alike).
  const Span inPacked{packed.data(), kPixels * 5 / 4}, inBayer{bayer.data(), kPixels};
  const Span outBgr{bgr.data(), 3 * kPixels}, outBgr2{bgr2.data(), 3 * kPixels}, outBgr3{bgr3.data(), 3 * kPixels};
  const Span outRgb32{rgb32.data(), 4 * kPixels}, outRgb32b{rgb32b.data(), 4 * kPixels};
  const Span work8{work.data(), kPixels}, copy16{copy.data(), 2 * kPixels};

  std::vector<Group> groups;
  // The chain through the device object's ProcessRawIsp, as the SDK calls it: four
  // device objects, default settings or matrix and tone, one thread or N.
  struct Device {
    std::unique_ptr<ZqDevBase> dev;
    std::vector<uint8_t> out;
  };
  // kind 0: default settings; 1: matrix and tone, no noise reduction; 2: the operator's
  // chain (dead-pixel clean, white-balance gains, matrix, gamma 120, noise reduction 1).
  auto makeDevice = [&](int n, int kind) {
    Device d{std::make_unique<ZqDevBase>("FX3#BENCH"), std::vector<uint8_t>(3 * kPixels + kSlack)};
    d.dev->Open();
    d.dev->InitIsp(kWidth, kHeight, 6, 0);
    d.dev->SetImageThreads(n);
    if (kind >= 1) {
      d.dev->SetNoiseReduction(kind == 2 ? 1 : 0);
      d.dev->SetColorMatrix(matrix);
      d.dev->SetGamma(120);
    }
    if (kind == 2) {
      d.dev->SetDeadPixelsClean(1);
      d.dev->SetDigitalGain(kOperatorGainR, 1.0f, kOperatorGainB);
    }
    std::fill(d.out.begin(), d.out.end(), 0);  // output pages touched before timing
    return d;
  };
  Device devices[6] = {makeDevice(1, 0), makeDevice(threads, 0), makeDevice(1, 1),
                       makeDevice(threads, 1), makeDevice(1, 2), makeDevice(threads, 2)};
  auto isp = [&](int k) {
    return [&, k] { devices[k].dev->ProcessRawIsp(packed.data(), devices[k].out.data(), kWidth, kHeight, nullptr); };
  };
  auto ispSpans = [&](int k) { return std::vector<Span>{inPacked, {devices[k].out.data(), 3 * kPixels}}; };
  groups.push_back({"The chain, RAW10 to 3-byte B,G,R with borders: the device's ProcessRawIsp",
                    {{"ours, default settings (noise reduction 1), 1 thread", isp(0), {}, ispSpans(0)},
                     {"ours, default settings, " + nThreads, isp(1), {}, ispSpans(1)},
                     {"ours, unpack+demosaic+matrix+LUT, 1 thread", isp(2), {}, ispSpans(2)},
                     {"ours, unpack+demosaic+matrix+LUT, " + nThreads, isp(3), {}, ispSpans(3)},
                     {"OpenCV mixChannels+cvtColor+transform+LUT, 1 thread", cvChain, cvSingle, {inPacked, outBgr3}},
                     {"OpenCV mixChannels+cvtColor+transform+LUT, " + nThreads, cvChain, cvMany, {inPacked, outBgr3}}},
                    "OpenCV mixChannels+cvtColor+transform+LUT, 1 thread"});
  // The operator's chain against the same steps in OpenCV, at one thread and at N.
  const std::string cvOpName = "OpenCV same steps (unpack, clean, NR, demosaic, matrix, LUT), ";
  groups.push_back({"The operator chain (unpack, clean, gains, matrix, gamma 120, NR 1, 3 bytes), 1 thread",
                    {{"ours, ProcessRawIsp, 1 thread", isp(4), {}, ispSpans(4)},
                     {cvOpName + "1 thread", cvOperatorChain, cvSingle, {inPacked, {opOut.data, 3 * kPixels}}}},
                    cvOpName + "1 thread"});
  groups.push_back({"The operator chain (unpack, clean, gains, matrix, gamma 120, NR 1, 3 bytes), " + nThreads,
                    {{"ours, ProcessRawIsp, " + nThreads, isp(5), {}, ispSpans(5)},
                     {cvOpName + nThreads, cvOperatorChain, cvMany, {inPacked, {opOut.data, 3 * kPixels}}}},
                    cvOpName + nThreads});
  // Each of ours beside OpenCV's at the same thread count, so that the two of a pair run
  // one right after the other.
  groups.push_back({"Demosaic, bilinear, to 3-byte B,G,R with borders filled",
                    {{"ours, 1 thread",
                      [&] { one.Run(IspVariant::kRaw8, engine, plain, bayer.data(), 1, bgr.data(), kWidth, kHeight, buffers); },
                      {}, {inBayer, outBgr}},
                     {"OpenCV cvtColor BayerBG2BGR, 1 thread", [&] { cv::cvtColor(cvBayer, cvBgr, cv::COLOR_BayerBG2BGR); }, cvSingle, {inBayer, outBgr2}},
                     {"ours, " + nThreads,
                      [&] { many.Run(IspVariant::kRaw8, engine, plain, bayer.data(), 1, bgr.data(), kWidth, kHeight, buffers); },
                      {}, {inBayer, outBgr}},
                     {"OpenCV cvtColor BayerBG2BGR, " + nThreads, [&] { cv::cvtColor(cvBayer, cvBgr, cv::COLOR_BayerBG2BGR); }, cvMany, {inBayer, outBgr2}}},
                    "OpenCV cvtColor BayerBG2BGR, 1 thread"});
  groups.push_back({"Demosaic, bilinear, to 4-byte B,G,R,x (ours leaves the border ring at 0)",
                    {{"ours DemosaicRgb32, 1 thread", [&] { engine.m_nMethod = 0; engine.DemosaicRgb32(bayer.data(), rgb32.data(), kWidth, kHeight); }, {}, {inBayer, outRgb32}},
                     {"OpenCV cvtColor BayerBG2BGRA, 1 thread", [&] { cv::cvtColor(cvBayer, cvBgra, cv::COLOR_BayerBG2BGRA); }, cvSingle, {inBayer, outRgb32}}},
                    "OpenCV cvtColor BayerBG2BGRA, 1 thread"});
  groups.push_back({"RAW10 unpack to 8 bits (high bytes)",
                    {{"ours UnpackMipi10, 1 thread", [&] { engine.UnpackMipi10(work.data(), kWidth, packed.data(), kHeight); }, {}, {inPacked, work8}},
                     {"OpenCV Mat colRange copyTo, 1 thread", [&] { cvPacked.colRange(0, 4).copyTo(cvRaw4); }, cvSingle, {inPacked, work8}},
                     {"OpenCV mixChannels, 1 thread", [&] { cv::mixChannels(&cvGroups, 1, &cvGroups4, 1, highBytes, 4); }, cvSingle, {inPacked, work8}},
                     {"memcpy of the packed bytes", [&] { std::memcpy(copy.data(), packed.data(), kPixels * 5 / 4); }, {}, {inPacked, {copy.data(), kPixels * 5 / 4}}}},
                    "memcpy of the packed bytes"});
  groups.push_back({"RAW10 unpack to 16 bits (sample << 6)",
                    {{"ours UnpackMipi10To16, 1 thread", [&] { UnpackMipi10To16(packed.data(), copy.data(), kWidth, kHeight); }, {}, {inPacked, copy16}},
                     {"kit mipi10ToRawRoi to 16 bits, 1 thread", [&] {
                        const KitImage s{KIT_SAMPLE_8, 1, kWidth * 5 / 4, kHeight, packed.data(), 0, 0, kWidth * 5 / 4, kHeight};
                        const KitImage d{KIT_SAMPLE_16, 1, kWidth, kHeight, copy.data(), 0, 0, kWidth, kHeight};
                        mipi10ToRawRoi(s, d);
                      }, {}, {inPacked, copy16}},
                     {"memcpy of the 16-bit output size", [&] { std::memcpy(copy.data(), bgr.data(), 2 * kPixels); }, {}, {{bgr.data(), 2 * kPixels}, copy16}}},
                    "memcpy of the 16-bit output size"});
  groups.push_back({"Dead-pixel clean (automatic), in place on the 8-bit frame",
                    {{"ours DeadPixelClean, vector rows, 1 thread", [&] { DeadPixelClean(work.data(), kWidth, kHeight, 10, 10, true); },
                      [&] { std::memcpy(work.data(), bayer.data(), kPixels); }, {work8}},
                     {"ours DeadPixelCleanInto, " + nThreads, [&] {
                        const int step = (kHeight + 4 * threads - 1) / (4 * threads);
                        pool.Run(4 * threads, [&](int t, int) {
                          DeadPixelCleanInto(bayer.data(), work.data(), kWidth, kHeight, t * step,
                                             std::min(kHeight, (t + 1) * step), 10, 10, true);
                        });
                      }, {}, {inBayer, work8}},
                     {"plain rule with a sort, 1 thread", [&] { DeadPixelCleanPlain(work.data(), copy, kWidth, smoke ? 16 : kHeight); },
                      [&] { std::memcpy(work.data(), bayer.data(), kPixels); }, {work8, {copy.data(), kPixels}}},
                     {"memcpy of the frame", [&] { std::memcpy(work.data(), bayer.data(), kPixels); }, {}, {inBayer, work8}}},
                    "plain rule with a sort, 1 thread"});
  groups.push_back({"Colour matrix on 4-byte pixels, in place",
                    {{"ours ApplyMatrixRgb32, 1 thread", [&] { engine.ApplyMatrixRgb32(matrix, rgb32.data(), kWidth, kHeight); }, {}, {outRgb32}},
                     {"OpenCV transform 4x4 on BGRA, out of place, 1 thread", [&] { cv::transform(cvBgra, cvBgraOut, cvMatrix4); }, cvSingle, {outRgb32, outRgb32b}}},
                    "OpenCV transform 4x4 on BGRA, out of place, 1 thread"});
  groups.push_back({"Tone table on 3-byte pixels, in place",
                    {{"ours ApplyLut, 1 thread", [&] { ApplyLut(bgr.data(), kHeight, coloured.displayLut, kWidth); }, {}, {outBgr}},
                     {"OpenCV LUT, 1 thread", [&] { cv::LUT(cvBgr, cvLut, cvBgr); }, cvSingle, {outBgr2}}},
                    "OpenCV LUT, 1 thread"});
  for (Group& g : groups) RunGroup(g, rounds, !smoke);
  cv::setNumThreads(cvThreads);

  // Accuracy on the chart: every method against the true colours.
  const int pw = 1024, ph = 768, margin = 4;
  std::vector<uint8_t> truth = RenderChart(pw, ph);
  std::vector<uint8_t> small = Mosaic(truth, pw, ph, kSlack);
  std::vector<uint8_t> out32(static_cast<size_t>(pw) * ph * 4 + kSlack), out24(static_cast<size_t>(pw) * ph * 3 + kSlack);
  std::printf("\nPSNR against the true colours of a %dx%d rendered chart (%d-pixel margin)\n", pw, ph, margin);
  for (int method = 0; method <= 2; ++method) {
    engine.m_nMethod = method;
    engine.DemosaicRgb32(small.data(), out32.data(), pw, ph);
    const double v = Psnr(truth, out32.data(), 4, pw, ph, margin);
    engine.DemosaicRgb24(small.data(), out24.data(), pw, ph);
    const double s = Psnr(truth, out24.data(), 3, pw, ph, margin);
    std::printf("  method %d: vector %6.2f dB   scalar %6.2f dB\n", method, v, s);
  }
  const KitImage ks{KIT_SAMPLE_8, 1, pw, ph, small.data(), 0, 0, pw, ph};
  const KitImage kd{KIT_SAMPLE_8, 3, pw, ph, out24.data(), 0, 0, pw, ph};
  bayer2rgbSharpRoi(ks, kd, KIT_BAYER_RGGB);
  std::printf("  kit edge-directed demosaic: %6.2f dB\n", Psnr(truth, out24.data(), 3, pw, ph, margin));
  const cv::Mat ps(ph, pw, CV_8UC1, small.data());
  cv::Mat pd;
  cv::cvtColor(ps, pd, cv::COLOR_BayerBG2BGR);
  std::printf("  OpenCV bilinear:            %6.2f dB\n", Psnr(truth, pd.data, 3, pw, ph, margin));
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  return 0;
}

// The display thread's frame helpers on one core at 4208 x 3120, each beside its plain
// form (the same bytes, one pixel at a time) and memcpy of as many bytes as it writes.
// Rounds are interleaved: each round times every operation once, in turn. Inputs and
// outputs are touched before the first round, so no timed call takes a page fault, and
// evicted from every cache level before each timed call, so every call reads and writes
// main memory as it does on a frame that has just arrived (MergeFields' work copy as
// well). Each group says whether its helper works in place (one buffer) or out of place
// (input and output).
//
//   bench_format [--rounds=N] [--smoke]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/session/frame_format.h"
#include "bench/common/machine.h"

namespace {

constexpr int kW = 4208, kH = 3120;

struct Span {
  const void* data;
  size_t bytes;
};

struct Op {
  std::string name;
  std::function<void()> run;
  std::function<void()> before;  // untimed set-up before each timed call
  std::vector<double> ms;
  std::vector<Span> touched;  // what the call reads and writes, evicted before it
};

struct Group {
  std::string title;
  bool inPlace;  // the helper reads and writes one buffer
  size_t outBytes;
  std::vector<Op> ops;  // the fast form, the plain form, memcpy of the output
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool ParseInt(const char* text, int lo, int hi, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smoke") {
      smoke = true;
    } else if (a.rfind("--rounds=", 0) == 0 && ParseInt(argv[i] + 9, 3, 1000, &rounds)) {
    } else {
      std::fprintf(stderr,
                   "bench_format: bad argument '%s'\nusage: bench_format [--rounds=N (3-1000)] [--smoke]\n", argv[i]);
      return 2;
    }
  }
  if (smoke) rounds = 1;
  const size_t rgbBytes = static_cast<size_t>(kW) * kH * 3, yuvBytes = static_cast<size_t>(kW) * kH * 2;
  std::vector<uint8_t> rgb(rgbBytes), out(rgbBytes, 0), copy(rgbBytes, 0), yuv(yuvBytes), work(yuvBytes, 0);
  std::vector<uint8_t> repack(rgbBytes, 0);
  for (size_t i = 0; i < rgbBytes; ++i) rgb[i] = static_cast<uint8_t>(i * 31 + i / 7777);
  // Two fields that differ by varying amounts, so the blend weights vary row by row.
  const size_t row = static_cast<size_t>(kW) * 2;
  for (size_t i = 0; i < yuvBytes; ++i) {
    const size_t y = i / row;
    yuv[i] = static_cast<uint8_t>(y < kH / 2 ? i * 13 + y : (i * 13 + y) * (1 + (y % 5)));
  }
  std::vector<uint8_t> scratchFast, scratchPlain;
  auto resetYuv = [&] { std::memcpy(work.data(), yuv.data(), yuvBytes); };
  auto resetRgb = [&] { std::memcpy(repack.data(), rgb.data(), rgbBytes); };
  // MergeFields' work copy (grown by the warm-up call) starts from main memory as its
  // image does: a call keeps no advantage from the call before it.
  auto resetYuvFast = [&] {
    resetYuv();
    bench::EvictFromCaches(scratchFast.data(), scratchFast.size());
  };
  auto resetYuvPlain = [&] {
    resetYuv();
    bench::EvictFromCaches(scratchPlain.data(), scratchPlain.size());
  };

  const Span rgbIn{rgb.data(), rgbBytes}, rgbOut{out.data(), rgbBytes}, rgbCopy{copy.data(), rgbBytes};
  const Span repacked{repack.data(), rgbBytes}, yuvIn{yuv.data(), yuvBytes}, merged{work.data(), yuvBytes};
  const Span yuvCopy{copy.data(), yuvBytes};
  std::vector<Group> groups = {
      {"Rotate90, RGB24",
       false,
       rgbBytes,
       {{"vector", [&] { Rotate90(rgb.data(), out.data(), kW, kH); }, {}, {}, {rgbIn, rgbOut}},
        {"plain", [&] { frame_reference::Rotate90(rgb.data(), out.data(), kW, kH); }, {}, {}, {rgbIn, rgbOut}},
        {"memcpy of the output", [&] { std::memcpy(copy.data(), rgb.data(), rgbBytes); }, {}, {}, {rgbIn, rgbCopy}}}},
      {"RepackRgb888, in place",
       true,
       rgbBytes,
       {{"vector", [&] { RepackRgb888(repack.data(), rgbBytes, rgbBytes); }, resetRgb, {}, {repacked}},
        {"plain", [&] { frame_reference::RepackRgb888(repack.data(), rgbBytes, rgbBytes); }, resetRgb, {}, {repacked}},
        {"memcpy of the output", [&] { std::memcpy(copy.data(), rgb.data(), rgbBytes); }, {}, {}, {rgbIn, rgbCopy}}}},
      {"MergeFields, YUV 4:2:2, in place",
       true,
       yuvBytes,
       {{"vector", [&] { MergeFields(work.data(), kW, kH, scratchFast); }, resetYuvFast, {}, {merged}},
        {"plain", [&] { frame_reference::MergeFields(work.data(), kW, kH, scratchPlain); }, resetYuvPlain, {}, {merged}},
        {"memcpy of the output", [&] { std::memcpy(copy.data(), yuv.data(), yuvBytes); }, {}, {}, {yuvIn, yuvCopy}}}},
  };
  for (Group& g : groups)
    for (Op& op : g.ops) {  // warm-up: pages touched, scratch grown
      if (op.before) op.before();
      op.run();
    }
  for (int r = 0; r < rounds; ++r) {
    for (Group& g : groups) {
      for (Op& op : g.ops) {
        if (op.before) op.before();
        // Every call starts from main memory, as a frame that has just arrived does.
        for (const Span& t : op.touched) bench::EvictFromCaches(t.data, t.bytes);
        const auto t0 = std::chrono::steady_clock::now();
        op.run();
        const auto t1 = std::chrono::steady_clock::now();
        op.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    }
  }
  std::printf("Frame helpers, %d x %d, one thread, %d interleaved rounds, caches evicted before each timed call; "
              "load average %s\n",
              kW, kH, rounds, bench::LoadAverage().c_str());
  std::printf("In place (one buffer read and written): RepackRgb888, MergeFields. Out of place: Rotate90. The memcpy "
              "lines copy the output's size from one buffer to another.\n");
  for (const Group& g : groups) {
    const double copyMed = Median(g.ops[2].ms), plainMed = Median(g.ops[1].ms);
    const double copyBest = *std::min_element(g.ops[2].ms.begin(), g.ops[2].ms.end());
    std::printf("\n%s (%.1f MB out, %s)\n  %-22s %10s %10s %10s %12s %12s\n", g.title.c_str(), g.outBytes / 1e6,
                g.inPlace ? "in place" : "out of place", "",
                "median ms", "best ms", "GB/s med", "x memcpy med", "x plain med");
    for (const Op& op : g.ops) {
      const double med = Median(op.ms), best = *std::min_element(op.ms.begin(), op.ms.end());
      std::printf("  %-22s %10.3f %10.3f %10.2f %12.2f %12.2f\n", op.name.c_str(), med, best,
                  g.outBytes / med / 1e6, copyMed / med, plainMed / med);
    }
    const double best = *std::min_element(g.ops[0].ms.begin(), g.ops[0].ms.end());
    std::printf("  best against memcpy's best: %.2f x (target: >= 0.50 x memcpy of the output)\n", copyBest / best);
  }
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  return 0;
}

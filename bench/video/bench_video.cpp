// End to end on a given number of cores (default 2; every thread of the run, the
// simulated board's included, is pinned to them): the simulated board sends full-size
// 4208x3120 RAW10 frames as fast as the host takes them (no pacing, the picture
// rendered once), and the caller takes them with GrabFrameDirect and gives them back
// with ReleaseFrame. Measured in rounds, interleaved in the same run:
//   raw     the frame as received (target format = RAW10: no conversion),
//   raw8    converted to 8-bit raw by the stream stage,
//   memcpy  one thread copying the same bytes from one buffer to another, twice: with the
//           two buffers left in the cache by the copy before (cache-resident), and with
//           both evicted before each copy (main memory to main memory, as frames travel).
// Printed: frames/s and GB/s of frame bytes per round, then the median and the best,
// and where a frame's time goes (from the stage stamps and the link's counters). A
// last round runs at the sensor's own 30 frames/s with the conversion to 8-bit raw.
//
// The rings are built once when video opens and touched through before it returns, so
// no timed round pays a first touch of a page.
//
//   bench_video [--cores=N] [--seconds=S] [--rounds=R] [--smoke]
//
// --smoke: one short round of each (a check that the program runs to its end), not
// pinned: it shares the machine with whatever else runs there.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/machine.h"
#include "bench/common/sim_raw10_board.h"
#include "driver/device/frame_record.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/u3v_block.h"
#include "driver/link/zq_u3_device.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "sim/sensor_source.h"
#include "sim/stream.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

namespace {

constexpr int kW = 4208, kH = 3120;
constexpr uint8_t kRaw8 = 1, kRaw10 = 6;

struct Options {
  int cores = 2;
  double seconds = 1.0;
  int rounds = 5;
  bool smoke = false;
};

bool ParseNumber(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    double v = 0;
    auto value = [&](const char* key) -> const char* {
      const size_t n = strlen(key);
      return a.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
    };
    if (a == "--smoke") {
      o->smoke = true;
      o->seconds = 0.1;
      o->rounds = 1;
    } else if (const char* t = value("--cores=")) {
      if (!ParseNumber(t, 1, 256, &v) || v != std::floor(v)) return false;
      o->cores = static_cast<int>(v);
    } else if (const char* t2 = value("--seconds=")) {
      if (!ParseNumber(t2, 0.1, 60, &v)) return false;
      o->seconds = v;
    } else if (const char* t3 = value("--rounds=")) {
      if (!ParseNumber(t3, 1, 50, &v) || v != std::floor(v)) return false;
      o->rounds = static_cast<int>(v);
    } else {
      return false;
    }
  }
  return true;
}

// Pins this thread (and every thread started later) to the first `cores` CPUs it may use.
bool PinToCores(int cores, std::string* which) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    CPU_SET(c, &set);
    *which += (taken ? "," : "") + std::to_string(c);
    ++taken;
  }
  if (taken < cores) return false;
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

struct Round {
  double fps = 0, bytesPerSecond = 0;
};

struct Breakdown {
  double convertUs = 0, waitUs = 0;
  uint64_t frames = 0;
};

class Rig {
 public:
  bool Start() {
    if (const char* failed = m_rig.Open(kW, kH)) return Fail(failed);
    return true;
  }

  // Frames taken for `seconds` after `warm` frames, in `target` format.
  bool Measure(uint8_t target, double seconds, Round* out, Breakdown* where) {
    m_rig.dev->SetTargetFormat(target);
    const unsigned size = static_cast<unsigned>(BytesForPixels(kRaw10, kW)) * kH;
    if (m_rig.dev->OpenVideo(size) != ZQ_OK) return Fail("OpenVideo");
    FrameRecord r{};
    for (int k = 0; k < 3; ++k) {
      int ret = ZQ_ERROR_TIME_OUT;
      for (int t = 0; t < 5 && ret == ZQ_ERROR_TIME_OUT; ++t) ret = m_rig.dev->GrabFrameDirect(&r);
      if (ret != ZQ_OK) return Fail("first frames");
      m_rig.dev->ReleaseFrame(&r);
    }
    uint64_t frames = 0, bytes = 0, lastId = 0;
    const uint64_t t0 = platform::MonotonicMicros();
    const uint64_t until = t0 + static_cast<uint64_t>(seconds * 1e6);
    uint64_t now = t0;
    while (now < until) {
      if (m_rig.dev->GrabFrameDirect(&r) != ZQ_OK) return Fail("GrabFrameDirect");
      if (r.frameId <= lastId) return Fail("frame ids not increasing");
      lastId = r.frameId;
      benchmark::DoNotOptimize(r.data[r.dataSize / 2]);
      ++frames;
      bytes += r.dataSize;
      if (r.stampCount >= 3) {
        where->convertUs += static_cast<double>(r.stamps[1].timeUs - r.stamps[0].timeUs);
        where->waitUs += static_cast<double>(r.stamps[2].timeUs - r.stamps[1].timeUs);
        ++where->frames;
      }
      m_rig.dev->ReleaseFrame(&r);
      now = platform::MonotonicMicros();
    }
    const double s = static_cast<double>(now - t0) / 1e6;
    out->fps = static_cast<double>(frames) / s;
    out->bytesPerSecond = static_cast<double>(bytes) / s;
    if (m_rig.dev->CloseVideo() != ZQ_OK) return Fail("CloseVideo");
    return true;
  }

  // The sensor's own pace (30 frames/s), converted to 8-bit raw: frames/s the caller
  // gets beside the board's rate.
  bool MeasurePaced(double seconds, double* delivered, double* boardRate) {
    m_rig.parts->stream->SetFreeRunning(false);
    const bool ok = Measure(kRaw8, seconds, &m_paced, &m_pacedWhere);
    m_rig.parts->stream->SetFreeRunning(true);
    *delivered = m_paced.fps;
    *boardRate = m_rig.parts->rig.sensor->FrameRate();
    return ok;
  }

  LinkStatistics LinkStats() { return m_rig.dev->Link()->GrabStatistics(); }
  uint64_t BoardFramesDropped() { return m_rig.parts->stream->FramesDropped(); }

  ~Rig() {
    m_rig.Close();
  }

 private:
  static bool Fail(const char* what) {
    std::fprintf(stderr, "bench_video: %s failed\n", what);
    return false;
  }
  bench::SimRaw10Board m_rig;
  Round m_paced;
  Breakdown m_pacedWhere;
};

Round MeasureMemcpy(size_t bytes, double seconds, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  uint64_t copies = 0;
  const uint64_t t0 = platform::MonotonicMicros();
  const uint64_t until = t0 + static_cast<uint64_t>(seconds * 1e6);
  uint64_t now = t0;
  while (now < until) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
    ++copies;
    std::swap(a, b);
    now = platform::MonotonicMicros();
  }
  const double s = static_cast<double>(now - t0) / 1e6;
  Round r;
  r.fps = static_cast<double>(copies) / s;
  r.bytesPerSecond = static_cast<double>(copies * bytes) / s;
  return r;
}

// The same copy with both buffers evicted from the caches before each one (untimed): a
// copy from main memory to main memory, as the path's frames travel. The copies alone
// are timed.
Round MeasureMemcpyFromMemory(size_t bytes, double seconds, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
  uint64_t copies = 0, busy = 0;
  const uint64_t until = platform::MonotonicMicros() + static_cast<uint64_t>(seconds * 1e6);
  while (platform::MonotonicMicros() < until || copies == 0) {
    bench::EvictFromCaches(a.data(), bytes);
    bench::EvictFromCaches(b.data(), bytes);
    const uint64_t t0 = platform::MonotonicMicros();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
    busy += platform::MonotonicMicros() - t0;
    ++copies;
    std::swap(a, b);
  }
  const double s = static_cast<double>(std::max<uint64_t>(busy, 1)) / 1e6;
  Round r;
  r.fps = static_cast<double>(copies) / s;
  r.bytesPerSecond = static_cast<double>(copies * bytes) / s;
  return r;
}

void Summary(const char* name, std::vector<Round> rounds) {
  std::sort(rounds.begin(), rounds.end(), [](const Round& x, const Round& y) { return x.fps < y.fps; });
  const Round& median = rounds[rounds.size() / 2];
  const Round& best = rounds.back();
  std::printf("%-24s median %7.1f frames/s %6.2f GB/s   best %7.1f frames/s %6.2f GB/s\n", name, median.fps,
              median.bytesPerSecond / 1e9, best.fps, best.bytesPerSecond / 1e9);
}

double BestRate(const std::vector<Round>& rounds) {
  double best = 0;
  for (const Round& r : rounds) best = std::max(best, r.bytesPerSecond);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: bench_video [--cores=N (1-256)] [--seconds=S (0.1-60)] [--rounds=R (1-50)] [--smoke]\n");
    return 2;
  }
  std::string cpus;
  if (o.smoke) {
    cpus = "any (a smoke run is not pinned)";
  } else if (!PinToCores(o.cores, &cpus)) {
    std::fprintf(stderr, "bench_video: cannot pin to %d cores\n", o.cores);
    return 1;
  }
  std::printf("bench_video: %dx%d RAW10, board free-running, every thread on CPUs %s, %d rounds of %.1f s, load average "
              "%s\n",
              kW, kH, cpus.c_str(), o.rounds, o.seconds, bench::LoadAverage().c_str());
  Rig rig;
  if (!rig.Start()) return 1;
  const size_t frameBytes = static_cast<size_t>(BytesForPixels(kRaw10, kW)) * kH;
  std::vector<uint8_t> a(frameBytes, 1), b(frameBytes, 2);
  std::vector<Round> raw, raw8, copy, copyMemory;
  Breakdown whereRaw, whereRaw8;
  {
    // One untimed round of each path first: the board's first picture, the rings'
    // first touch of their pages.
    Round warm;
    Breakdown unused;
    const double w = o.smoke ? 0.1 : 0.5;
    if (!rig.Measure(kRaw10, w, &warm, &unused) || !rig.Measure(kRaw8, w, &warm, &unused)) return 1;
  }
  for (int k = 0; k < o.rounds; ++k) {
    Round r;
    if (!rig.Measure(kRaw10, o.seconds, &r, &whereRaw)) return 1;
    raw.push_back(r);
    if (!rig.Measure(kRaw8, o.seconds, &r, &whereRaw8)) return 1;
    raw8.push_back(r);
    copy.push_back(MeasureMemcpy(frameBytes, o.seconds, a, b));
    copyMemory.push_back(MeasureMemcpyFromMemory(frameBytes, o.seconds, a, b));
    std::printf("round %d: raw %.1f frames/s %.2f GB/s, raw8 %.1f frames/s %.2f GB/s (of RAW8 bytes), memcpy %.2f GB/s "
                "cached, %.2f GB/s memory to memory\n",
                k + 1, raw.back().fps, raw.back().bytesPerSecond / 1e9, raw8.back().fps,
                raw8.back().bytesPerSecond / 1e9, copy.back().bytesPerSecond / 1e9,
                copyMemory.back().bytesPerSecond / 1e9);
  }
  Summary("raw", raw);
  Summary("raw8", raw8);
  Summary("memcpy", copy);
  Summary("memcpy, memory to memory", copyMemory);
  auto median = [](std::vector<Round> v) {
    std::sort(v.begin(), v.end(), [](const Round& x, const Round& y) { return x.fps < y.fps; });
    return v[v.size() / 2];
  };
  const Round mr = median(raw), m8 = median(raw8), mc = median(copy), mm = median(copyMemory);
  std::printf("raw frame bytes: median %.2f GB/s = %.2f x memcpy's median %.2f GB/s (cache-resident buffers); best "
              "%.2f GB/s = %.2f x memcpy's best %.2f GB/s (targets: >= 1.2 GB/s, >= 0.50 x)\n",
              mr.bytesPerSecond / 1e9, mr.bytesPerSecond / mc.bytesPerSecond, mc.bytesPerSecond / 1e9,
              BestRate(raw) / 1e9, BestRate(raw) / BestRate(copy), BestRate(copy) / 1e9);
  std::printf("raw frame bytes against a copy from and to main memory (both buffers evicted before each copy): median "
              "%.2f x memcpy's median %.2f GB/s; best %.2f x memcpy's best %.2f GB/s\n",
              mr.bytesPerSecond / mm.bytesPerSecond, mm.bytesPerSecond / 1e9, BestRate(raw) / BestRate(copyMemory),
              BestRate(copyMemory) / 1e9);
  std::printf("raw8: %.1f frames/s = %.2f GB/s of RAW10 frames in\n", m8.fps, m8.fps * frameBytes / 1e9);
  if (whereRaw.frames && whereRaw8.frames)
    std::printf("stage times per frame (mean): raw: arrival to published %.2f ms, published to taken %.2f ms; "
                "raw8: conversion %.2f ms, published to taken %.2f ms\n",
                whereRaw.convertUs / whereRaw.frames / 1e3, whereRaw.waitUs / whereRaw.frames / 1e3,
                whereRaw8.convertUs / whereRaw8.frames / 1e3, whereRaw8.waitUs / whereRaw8.frames / 1e3);
  double delivered = 0, boardRate = 0;
  if (!rig.MeasurePaced(o.smoke ? 0.5 : std::max(2.0, o.seconds), &delivered, &boardRate)) return 1;
  std::printf("paced by the sensor: %.1f frames/s delivered in RAW8 (the sensor sends %.1f)\n", delivered, boardRate);
  const LinkStatistics ls = rig.LinkStats();
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  std::printf("link: %u frame errors, %u lost; board: %llu frames dropped\n", ls.frameErrors, ls.framesLost,
              static_cast<unsigned long long>(rig.BoardFramesDropped()));
  return 0;
}

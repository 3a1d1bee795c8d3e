// The recorder's whole path on two cores: RGB24 chart frames with live noise go through
// the recorder as the display thread hands them over (a copy into the queue), are
// converted to I420, encoded by x264 and written into an MP4 file. Beside it, in the same
// run and interleaved round by round, x264 alone encodes the same frames already in I420
// with the same settings and threads (no conversion, no file): the reference. Both are
// timed after a warm-up of 30 frames (the queue's pages and x264's buffers are touched
// before the clock starts) up to the last frame flushed, both at the encoder's lower
// priority; the figures are frames a second and processor time a frame,
// the median and the best of the rounds, and their ratio to real time at 30 frames a second.
//
// Then the sensor's full size (4208 x 3120): the recorder fed at 30 frames a second for
// three seconds as the display thread would feed it (never waiting), with the frames it
// dropped counted, and its throughput when it is fed as fast as it takes frames.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/record/encoder_params.h"
#include "app/record/mp4_recorder.h"
#include "sim/scene/scene.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 30, kCrf = 30, kWarmup = 30;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Processor time of the whole process (every thread), seconds.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `count` noisy MTF-chart frames of w x h, B, G, R bytes, top row first.
std::vector<std::vector<uint8_t>> ChartFrames(int w, int h, int count) {
  sim::scene::Renderer renderer;
  sim::scene::Scene scene;
  scene.chart = sim::scene::ChartKind::kMtf;
  if (!renderer.Prepare(scene, sim::scene::FrameGeometry::Full(w, h), sim::scene::Capture{})) return {};
  std::vector<uint16_t> rgb12(static_cast<size_t>(w) * h * 3);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) {
    renderer.RenderRgb(static_cast<uint64_t>(i), rgb12.data());
    std::vector<uint8_t> bgr(rgb12.size());
    for (size_t p = 0; p < rgb12.size(); p += 3) {
      bgr[p] = static_cast<uint8_t>(rgb12[p + 2] >> 4);
      bgr[p + 1] = static_cast<uint8_t>(rgb12[p + 1] >> 4);
      bgr[p + 2] = static_cast<uint8_t>(rgb12[p] >> 4);
    }
    frames.push_back(std::move(bgr));
  }
  return frames;
}

// Frames a second through the recorder: `frames` handed over after the warm-up, each once
// a slot is free, up to the file closed. -1 when the recorder failed.
double RecorderRound(const std::vector<std::vector<uint8_t>>& src, int w, int h, int frames,
                     const std::filesystem::path& folder, std::vector<double>* handMs, double* cpuMs = nullptr) {
  CMp4Recorder rec;
  rec.m_nWidth = w;
  rec.m_nHeight = h;
  rec.m_nFps = kFps;
  rec.m_nCrf = kCrf;
  rec.m_Folder = folder;
  if (!rec.OpenRecording()) {
    fprintf(stderr, "recorder: %s\n", rec.LastError().c_str());
    return -1;
  }
  for (int i = 0; i < kWarmup; ++i) {
    rec.WaitForFreeSlot(60000);
    rec.EncodeFrame(src[i % src.size()].data(), w, h);
  }
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  for (int i = 0; i < frames; ++i) {
    rec.WaitForFreeSlot(60000);
    const auto a = Clock::now();
    rec.EncodeFrame(src[i % src.size()].data(), w, h);
    if (handMs) handMs->push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  // The warm-up frames still in the encoder are flushed with the rest; they were encoded
  // while the clock ran only as far as x264 held them back, as on the reference's side.
  const int closed = rec.CloseRecording();
  const auto t1 = Clock::now();
  if (cpuMs) *cpuMs = (CpuSeconds() - c0) * 1000.0 / frames;
  const std::filesystem::path file = rec.FileName();
  std::filesystem::remove(file);
  if (closed != 0 || rec.Stats().dropped != 0) return -1;
  return frames / Seconds(t0, t1);
}

// Frames a second through x264 alone, on frames already in I420, with the recorder's settings.
double X264Round(const std::vector<x264_picture_t>& pics, int w, int h, int frames, double* cpuMs) {
  x264_param_t p;
  if (!RecorderEncoderParams(&p, w, h, kFps, kCrf)) return -1;
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) return -1;
  x264_picture_t out;
  x264_nal_t* nals = nullptr;
  int count = 0;
  int64_t pts = 0;
  size_t bytes = 0;
  auto encode = [&](int i) {
    x264_picture_t in = pics[i % pics.size()];
    in.i_pts = pts++;
    in.i_type = X264_TYPE_AUTO;
    const int n = x264_encoder_encode(enc, &nals, &count, &in, &out);
    if (n > 0) bytes += static_cast<size_t>(n);
  };
  for (int i = 0; i < kWarmup; ++i) encode(i);
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  for (int i = 0; i < frames; ++i) encode(i);
  while (x264_encoder_delayed_frames(enc) > 0) {
    const int n = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
    if (n < 0) break;
    bytes += static_cast<size_t>(n);
  }
  const auto t1 = Clock::now();
  *cpuMs = (CpuSeconds() - c0) * 1000.0 / frames;
  x264_encoder_close(enc);
  return bytes > 0 ? frames / Seconds(t0, t1) : -1;
}

// The reference runs as the recorder's encoder does: on a thread of its own at the
// recorder's lower priority (x264's threads inherit it).
double X264RoundNiced(const std::vector<x264_picture_t>& pics, int w, int h, int frames, double* cpuMs) {
  double fps = -1;
  std::thread([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), CMp4Recorder::kEncoderNice);
    fps = X264Round(pics, w, h, frames, cpuMs);
  }).join();
  return fps;
}

std::vector<x264_picture_t> ToI420(const std::vector<std::vector<uint8_t>>& src, int w, int h) {
  std::vector<x264_picture_t> pics(src.size());
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                   nullptr, nullptr);
  for (size_t i = 0; i < src.size(); ++i) {
    x264_picture_alloc(&pics[i], X264_CSP_I420, w, h);
    const uint8_t* in[1] = {src[i].data()};
    const int stride[1] = {w * 3};
    sws_scale(sws, in, stride, 0, h, pics[i].img.plane, pics[i].img.i_stride);
  }
  sws_freeContext(sws);
  return pics;
}

// The first two processors this process may run on.
std::string PinToTwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return "not pinned";
  cpu_set_t two;
  CPU_ZERO(&two);
  std::string list;
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      list += (n++ ? "," : "") + std::to_string(c);
    }
  if (sched_setaffinity(0, sizeof(two), &two) != 0) return "not pinned";
  return "cpus " + list;
}

}  // namespace

int main() {
  const std::string pinned = PinToTwoCores();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ostrevo_bench_record";
  std::filesystem::create_directories(folder);

  const int w = 1920, h = 1080, frames = 240, rounds = 5;
  const auto src = ChartFrames(w, h, 8);
  if (src.empty()) {
    fprintf(stderr, "no chart frames\n");
    return 1;
  }
  auto pics = ToI420(src, w, h);
  std::vector<double> recorder, x264, handMs, recCpu, xCpu;
  for (int r = 0; r < rounds; ++r) {
    double c = 0;
    recorder.push_back(RecorderRound(src, w, h, frames, folder, &handMs, &c));
    recCpu.push_back(c);
    x264.push_back(X264RoundNiced(pics, w, h, frames, &c));
    xCpu.push_back(c);
  }
  for (auto& p : pics) x264_picture_clean(&p);

  printf("MP4 recorder, %d x %d noisy chart, %d fps, CRF %d, %s, %d frames a round, %d interleaved rounds\n", w, h,
         kFps, kCrf, pinned.c_str(), frames, rounds);
  printf("%-44s %10s %10s %12s %14s\n", "path", "median f/s", "best f/s", "cpu ms/frame", "x real time");
  const double recMed = Median(recorder), recBest = *std::max_element(recorder.begin(), recorder.end());
  const double xMed = Median(x264), xBest = *std::max_element(x264.begin(), x264.end());
  printf("%-44s %10.1f %10.1f %12.2f %14.2f\n", "recorder (BGR -> I420 -> x264 -> MP4)", recMed, recBest,
         Median(recCpu), recMed / kFps);
  printf("%-44s %10.1f %10.1f %12.2f %14.2f\n", "x264 alone (I420 in, same settings)", xMed, xBest, Median(xCpu),
         xMed / kFps);
  printf("%-44s %10.1f %10.1f %12s %14.2f\n", "real time", double(kFps), double(kFps), "-", 1.0);
  printf("recorder / x264 alone: %.2f; display thread's hand-over: median %.3f ms, worst %.3f ms a frame\n",
         recMed / xMed, Median(handMs), *std::max_element(handMs.begin(), handMs.end()));

  // Full size at the sensor's rate.
  const int fw = 4208, fh = 3120;
  const auto full = ChartFrames(fw, fh, 3);
  {
    CMp4Recorder rec;
    rec.m_nWidth = fw;
    rec.m_nHeight = fh;
    rec.m_nFps = kFps;
    rec.m_nCrf = kCrf;
    rec.m_Folder = folder;
    if (!rec.OpenRecording()) {
      fprintf(stderr, "recorder: %s\n", rec.LastError().c_str());
      return 1;
    }
    const int paced = 3 * kFps;
    const auto start = Clock::now();
    for (int i = 0; i < paced; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFps));
      rec.EncodeFrame(full[i % full.size()].data(), fw, fh);
    }
    rec.CloseRecording();
    const RecorderStats paced30 = rec.Stats();
    std::filesystem::remove(rec.FileName());

    std::vector<double> none;
    double recFullCpu = 0, xFullCpu = 0;
    const double fullRate = RecorderRound(full, fw, fh, 30, folder, &none, &recFullCpu);
    auto fullPics = ToI420(full, fw, fh);
    const double xFullRate = X264RoundNiced(fullPics, fw, fh, 30, &xFullCpu);
    for (auto& p : fullPics) x264_picture_clean(&p);
    printf("\nFull size %d x %d, %s:\n", fw, fh, pinned.c_str());
    printf("  fed at %d f/s for 3 s: %lld frames handed over, %lld recorded, %lld dropped (%.0f %%)\n", kFps,
           static_cast<long long>(paced30.offered), static_cast<long long>(paced30.samples),
           static_cast<long long>(paced30.dropped), 100.0 * paced30.dropped / std::max<int64_t>(paced30.offered, 1));
    printf("  fed as fast as it takes frames: %.1f f/s (%.2f x real time), %.1f cpu ms a frame\n", fullRate,
           fullRate / kFps, recFullCpu);
    printf("  x264 alone on the same frames in I420: %.1f f/s (%.2f x real time), %.1f cpu ms a frame\n", xFullRate,
           xFullRate / kFps, xFullCpu);
  }
  std::filesystem::remove_all(folder);
  return 0;
}

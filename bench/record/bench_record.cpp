// The recorder's whole path on two cores, in three parts, each beside its reference in the
// same run with the rounds interleaved, the median beside the best:
//
// 1. The hand-over, on the display thread: our one-pass BGR to I420 conversion into a
//    queue slot (AVX2, SSE2, the scalar reference) beside a plain copy of the frame
//    (memcpy, what any hand-over costs at least), libswscale's conversion (the fast path the
//    recorder used before, alone and after that copy, and the box-filtered one with exact
//    rounding that the conversion's tests compare with), at 1920 x 1080 and at the sensor's
//    full size. Every buffer is allocated and touched before the clock starts.
// 2. The recorder (hand-over, x264, MP4 file) at 1920 x 1080 beside x264 alone on the same
//    frames already in I420 with the same settings and threads (no conversion, no file),
//    both on a thread of their own and in small pages, each timed after a warm-up
//    of 30 frames up to the last frame flushed and the encoder closed; frames a second,
//    processor time a frame (all of it, and the encoding side's: all but the hand-overs'
//    own), the ratio to real time at 30 frames a second, the pages touched for the first
//    time a frame in the window (fresh memory the kernel clears: a few pages of the file
//    writer's fragment buffer once a recording runs), and the cores a recording at 30
//    frames a second takes.
// 3. The sensor's full size (4208 x 3120): the recorder fed at 30 frames a second as the
//    display thread feeds it (never waiting), with the frames it dropped counted; then its
//    throughput fed as fast as it takes frames, beside x264 alone.
// 4. The live view while it records: the camera plays the simulated board's chart through
//    the real SDK and plug-in at 30 frames a second, once at full size (the whole frame)
//    and once in the sensor's binned quick output, the display thread showing each frame
//    in a 1280 x 960 picture (binned while no recording runs, as in the program when
//    neither the focus search nor the image tests run), and windows of a few seconds
//    without and with a recording alternate; the frames grabbed and shown a second in
//    each, the cores each of the grab, display and recorder threads took (the recorder's
//    with x264's threads; "board+rest" is mostly the simulated board, which a real board
//    does not cost), and what the recorder took and dropped.
//
// The frames are the simulated board's noisy MTF chart. The program pins itself to the
// first two processors it may use (run it under taskset to choose them); a smoke run does
// not pin itself, since it shares the machine with whatever else runs there. Arguments:
// --rounds N (default 5), --smoke (one short round of each part, for the test suite; its
// figures mean nothing).
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/record/bgr_to_i420.h"
#include "app/record/encoder_params.h"
#include "app/record/mp4_recorder.h"
#include "app/record/video_recording.h"
#include "app/session/camera_session.h"
#include "app/session/zq_sdk.h"
#include "bench/record/live_view_parts.h"
#include "bench/common/arguments.h"
#include "bench/common/machine.h"
#include "platform/number.h"
#include "platform/paths.h"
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

// Processor time of the calling thread, seconds.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Pages the process touched for the first time (fresh memory the kernel had to clear).
long PageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Best(const std::vector<double>& v, bool lowest) {
  if (v.empty()) return 0;
  return lowest ? *std::min_element(v.begin(), v.end()) : *std::max_element(v.begin(), v.end());
}

using Frames = std::vector<std::vector<uint8_t>>;

// `count` noisy MTF-chart frames of w x h, B, G, R bytes, top row first.
Frames ChartFrames(int w, int h, int count) {
  sim::scene::Renderer renderer;
  sim::scene::Scene scene;
  scene.chart = sim::scene::ChartKind::kMtf;
  if (!renderer.Prepare(scene, sim::scene::FrameGeometry::Full(w, h), sim::scene::Capture{})) return {};
  std::vector<uint16_t> rgb12(static_cast<size_t>(w) * h * 3);
  Frames frames;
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

// ---- 1. The hand-over ----

struct Planes420 {
  Planes420(int w, int h) : w(w), h(h), bytes(static_cast<size_t>(w) * h * 3 / 2, 1) {}
  I420Planes Planes() {
    uint8_t* y = bytes.data();
    return {y, y + static_cast<size_t>(w) * h, y + static_cast<size_t>(w) * h * 5 / 4, w, w / 2, w / 2};
  }
  int w, h;
  std::vector<uint8_t> bytes;
};

void ConversionTable(const Frames& src, int w, int h, int rounds, int perRound) {
  Planes420 slot(w, h);
  std::vector<uint8_t> copy(static_cast<size_t>(w) * h * 3, 1);
  SwsContext* fast = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                    nullptr, nullptr);
  SwsContext* area = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND,
                                    nullptr, nullptr, nullptr);
  if (!fast || !area) {
    fprintf(stderr, "libswscale refused %d x %d\n", w, h);
    sws_freeContext(fast);
    sws_freeContext(area);
    return;
  }
  auto sws = [&](SwsContext* c, const uint8_t* frame) {
    const I420Planes p = slot.Planes();
    const uint8_t* in[1] = {frame};
    const int inStride[1] = {3 * w};
    uint8_t* out[3] = {p.y, p.u, p.v};
    const int outStride[3] = {p.strideY, p.strideU, p.strideV};
    sws_scale(c, in, inStride, 0, h, out, outStride);
  };
  auto fused = [&](BgrToI420Kernel k) {
    return [&, k](const uint8_t* frame) { BgrToI420::Convert(frame, 3 * w, w, h, slot.Planes(), k); };
  };
  struct Way {
    std::string name;
    std::function<void(const uint8_t*)> run;
    std::vector<double> ms;
  };
  const BgrToI420Kernel best = BgrToI420::Best();
  std::vector<Way> ways = {
      {"memcpy of the BGR frame (reference)", [&](const uint8_t* f) { memcpy(copy.data(), f, copy.size()); }, {}},
      {std::string("one pass BGR -> I420, ") + BgrToI420::Name(best), fused(best), {}},
      {"one pass BGR -> I420, SSE2", fused(BgrToI420Kernel::kSse2), {}},
      {"one pass BGR -> I420, scalar", fused(BgrToI420Kernel::kScalar), {}},
      {"libswscale fast bilinear", [&](const uint8_t* f) { sws(fast, f); }, {}},
      {"memcpy + libswscale fast (former path)",
       [&](const uint8_t* f) {
         memcpy(copy.data(), f, copy.size());
         sws(fast, copy.data());
       },
       {}},
      {"libswscale area, exact rounding", [&](const uint8_t* f) { sws(area, f); }, {}},
  };
  for (Way& way : ways) way.run(src[0].data());  // warm: code, tables, destination pages
  for (int r = 0; r < rounds; ++r)
    for (Way& way : ways) {
      const auto t0 = Clock::now();
      for (int i = 0; i < perRound; ++i) way.run(src[i % src.size()].data());
      way.ms.push_back(Seconds(t0, Clock::now()) * 1000.0 / perRound);
    }
  sws_freeContext(fast);
  sws_freeContext(area);

  printf("\nHand-over of one %d x %d frame, one thread, %d interleaved rounds of %d frames:\n", w, h, rounds, perRound);
  printf("  %-40s %10s %10s %12s\n", "way", "median ms", "best ms", "x memcpy");
  const double ref = Median(ways[0].ms);
  for (const Way& way : ways)
    printf("  %-40s %10.3f %10.3f %12.2f\n", way.name.c_str(), Median(way.ms), Best(way.ms, true),
           Median(way.ms) / ref);
}

// ---- 2. and 3. The recorder and x264 alone ----

struct RoundResult {
  double fps = -1, cpuMs = 0, kbPerFrame = 0, faultsPerFrame = 0;
  double encoderCpuMs = 0;  // cpuMs less the hand-overs' (the recorder's encoder thread, x264, the file)
};

// The recorder fed `frames` after the warm-up, each once a slot is free, up to the file
// closed. fps -1 when the recorder failed or dropped a frame.
RoundResult RecorderRound(const Frames& src, int w, int h, int frames, const std::filesystem::path& folder,
                          std::vector<double>* handMs) {
  RoundResult res;
  CMp4Recorder rec;
  rec.m_nWidth = w;
  rec.m_nHeight = h;
  rec.m_nFps = kFps;
  rec.m_nCrf = kCrf;
  rec.m_Folder = folder;
  if (!rec.OpenRecording()) {
    fprintf(stderr, "recorder: %s\n", rec.LastError().c_str());
    return res;
  }
  for (int i = 0; i < kWarmup; ++i) {
    rec.WaitForFreeSlot(60000);
    rec.EncodeFrame(src[i % src.size()].data(), w, h);
  }
  // The queue drained into x264 before the clock starts, so that the window holds the
  // same frames as the reference's: the measured ones and what x264 still held back.
  rec.WaitForEncoded(kWarmup, 60000);
  const auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  const long f0 = PageFaults();
  double handCpu = 0;
  for (int i = 0; i < frames; ++i) {
    rec.WaitForFreeSlot(60000);
    const auto a = Clock::now();
    const double ca = ThreadCpuSeconds();
    rec.EncodeFrame(src[i % src.size()].data(), w, h);
    handCpu += ThreadCpuSeconds() - ca;
    handMs->push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  rec.WaitForEncoded(kWarmup + frames, 60000);
  res.faultsPerFrame = static_cast<double>(PageFaults() - f0) / frames;  // before the close frees
  // The warm-up frames still in the encoder are flushed with the rest, as on the
  // reference's side.
  const int closed = rec.CloseRecording();
  const auto t1 = Clock::now();
  res.cpuMs = (CpuSeconds() - c0) * 1000.0 / frames;
  res.encoderCpuMs = res.cpuMs - handCpu * 1000.0 / frames;
  const std::filesystem::path file = rec.FileName();
  std::error_code ec;
  res.kbPerFrame = static_cast<double>(std::filesystem::file_size(file, ec)) / 1024.0 / (frames + kWarmup);
  std::filesystem::remove(file, ec);
  if (closed != 0 || rec.Stats().dropped != 0) {
    fprintf(stderr, "recorder: closed %d, %lld dropped: %s\n", closed, static_cast<long long>(rec.Stats().dropped),
            rec.LastError().c_str());
    return res;
  }
  res.fps = frames / Seconds(t0, t1);
  return res;
}

// x264 alone on frames already in I420, with the recorder's settings.
RoundResult X264Round(const std::vector<x264_picture_t>& pics, int w, int h, int frames) {
  RoundResult res;
  x264_param_t p;
  if (!RecorderEncoderParams(&p, w, h, kFps, kCrf)) return res;
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) return res;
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
  const long f0 = PageFaults();
  for (int i = 0; i < frames; ++i) encode(i);
  res.faultsPerFrame = static_cast<double>(PageFaults() - f0) / frames;
  while (x264_encoder_delayed_frames(enc) > 0) {
    const int n = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
    if (n < 0) break;
    bytes += static_cast<size_t>(n);
  }
  // Closed inside the window, as the recorder's side closes its encoder and file.
  x264_encoder_close(enc);
  const auto t1 = Clock::now();
  res.cpuMs = (CpuSeconds() - c0) * 1000.0 / frames;
  res.encoderCpuMs = res.cpuMs;
  res.kbPerFrame = bytes / 1024.0 / (frames + kWarmup);
  if (bytes > 0) res.fps = frames / Seconds(t0, t1);
  return res;
}

// The reference runs as the recorder's encoder does: on a thread of its own (x264's
// threads inherit its priority), and in small pages, as the process takes them while a
// recording is open.
RoundResult X264RoundAsRecorder(const std::vector<x264_picture_t>& pics, int w, int h, int frames) {
  RoundResult res;
  const int smallPages = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
  if (smallPages == 0) prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  std::thread([&] { res = X264Round(pics, w, h, frames); }).join();
  if (smallPages == 0) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  return res;
}

std::vector<x264_picture_t> ToI420(const Frames& src, int w, int h) {
  std::vector<x264_picture_t> pics(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    x264_picture_alloc(&pics[i], X264_CSP_I420, w, h);
    const I420Planes p{pics[i].img.plane[0],     pics[i].img.plane[1],     pics[i].img.plane[2],
                       pics[i].img.i_stride[0], pics[i].img.i_stride[1], pics[i].img.i_stride[2]};
    BgrToI420::Convert(src[i].data(), 3 * w, w, h, p);
  }
  return pics;
}

void FreePictures(std::vector<x264_picture_t>& pics) {
  for (auto& p : pics) x264_picture_clean(&p);
  pics.clear();
}

struct Series {
  std::vector<double> fps, cpuMs, kb, faults, encoderCpuMs;
  void Add(const RoundResult& r) {
    fps.push_back(r.fps);
    cpuMs.push_back(r.cpuMs);
    encoderCpuMs.push_back(r.encoderCpuMs);
    kb.push_back(r.kbPerFrame);
    faults.push_back(r.faultsPerFrame);
  }
  bool Failed() const { return std::any_of(fps.begin(), fps.end(), [](double f) { return f <= 0; }); }
};

void PrintSeries(const char* name, const Series& s) {
  printf("  %-42s %10.1f %10.1f %12.2f %14.2f %10.1f %12.2f %12.2f\n", name, Median(s.fps), Best(s.fps, false),
         Median(s.cpuMs), Median(s.encoderCpuMs), Median(s.kb), Median(s.fps) / kFps, Median(s.faults));
}

void PrintSeriesHeader() {
  printf("  %-42s %10s %10s %12s %14s %10s %12s %12s\n", "path", "median f/s", "best f/s", "cpu ms/frame",
         "encoder cpu ms", "kB/frame", "x real time", "new pages/f");
}

// What the encoding side (all but the hand-over) costs beyond x264 alone, and the cores a
// recording at 30 frames a second takes.
void PrintBudget(const Series& recorder, const Series& x264) {
  const double rec = Median(recorder.cpuMs), enc = Median(recorder.encoderCpuMs), ref = Median(x264.cpuMs);
  printf("  encoder side beyond x264 alone: %+.2f ms a frame (%+.0f %%); hand-over %.2f ms; at %d f/s the "
         "recording takes %.2f cores (x264 alone %.2f)\n",
         enc - ref, 100.0 * (enc - ref) / std::max(ref, 1e-9), rec - enc, kFps, rec * kFps / 1000.0,
         ref * kFps / 1000.0);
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

// ---- 4. The live view while it records ----

class RecordingHooks : public LiveFrameHooks {
 public:
  explicit RecordingHooks(VideoRecording& steps) : m_Steps(steps) {}
  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override {
    return m_Steps.RecordFrame(w, h, rgb, arrivalUs,
                               bottomUp ? CMp4Recorder::RowOrder::kBottomUp : CMp4Recorder::RowOrder::kTopDown,
                               sequence);
  }
  void StopRecording() override { m_Steps.StopRecording(); }
  void RecordRequest(bool on, uint64_t published, int64_t atUs) override { m_Steps.Request(on, published, atUs); }
  // As in the program while neither the focus search nor the image tests run: the live
  // view may show a binned picture when no recording runs.
  bool NeedsFullFrame() const override { return false; }

 private:
  VideoRecording& m_Steps;
};

// Processor seconds of the live view's threads so far, by the names they carry: the grab
// thread, the display thread, the recorder (its encoder thread and x264's threads, which
// take its name), and the whole process (the simulated board's rendering and this program
// as well, with the threads that ended).
struct ThreadTimes {
  double grab = 0, display = 0, record = 0, all = 0;
};

ThreadTimes ReadThreadTimes() {
  ThreadTimes t;
  t.all = CpuSeconds();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    char comm[64] = {}, stat[1024] = {};
    FILE* f = fopen((task.path() / "comm").c_str(), "r");
    if (!f) continue;
    const bool named = fgets(comm, sizeof(comm), f) != nullptr;
    fclose(f);
    f = fopen((task.path() / "stat").c_str(), "r");
    if (!f) continue;
    const size_t n = fread(stat, 1, sizeof(stat) - 1, f);
    fclose(f);
    stat[n] = 0;
    // After the name in parentheses: state, then 10 fields, then utime and stime.
    const char* rest = strrchr(stat, ')');
    unsigned long long utime = 0, stime = 0;
    if (!named || !rest ||
        sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
      continue;
    const double sec = static_cast<double>(utime + stime) / tick;
    if (strncmp(comm, "ostrevo-grab", 12) == 0)
      t.grab += sec;
    else if (strncmp(comm, "ostrevo-display", 15) == 0)
      t.display += sec;
    else if (strncmp(comm, "ostrevo-record", 14) == 0)
      t.record += sec;
  }
  return t;
}

template <class F>
bool WaitFor(F done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The cores a window took, by thread.
struct Cores {
  std::vector<double> grab, display, record, rest, all;
  void Add(const ThreadTimes& a, const ThreadTimes& b, double seconds) {
    grab.push_back((b.grab - a.grab) / seconds);
    display.push_back((b.display - a.display) / seconds);
    record.push_back((b.record - a.record) / seconds);
    all.push_back((b.all - a.all) / seconds);
    rest.push_back(all.back() - grab.back() - display.back() - record.back());
  }
};

// The live view in play mode `mode` ("Quick Preview Mode"), windows without and with a
// recording alternating. False when the camera could not play.
bool LiveViewWhileRecording(const std::filesystem::path& folder, int mode, const char* name, int rounds,
                            double seconds) {
  setenv("TESTRIG_SIM", "1", 1);  // the simulated board
  const std::filesystem::path home = folder / "home";
  std::filesystem::create_directories(home);
  setenv("OSTREVO_HOME", home.c_str(), 1);
  platform::ResetProgramFolderForTests();
  SetProfilePathRaw((home / "vgset.ini").string());
  WriteProfileInt("Normal", "Quick Preview Mode", mode);

  VideoRecording steps;
  steps.SetSettings({folder.string(), 30, 30});
  RecordingHooks hooks(steps);
  QuietHost host;
  PictureSink sink;
  ZqSdk sdk;
  bool ok = false;
  {
    CameraSession s(sdk, host);
    s.SetFrameSink(&sink);
    s.SetFrameHooks(&hooks);
    if (LoadSensorConfigFile(OSTREVO_SENSOR_FILE, &s.m_FileBuffers, &s.m_SensorFile) != 1) {
      fprintf(stderr, "cannot load %s\n", OSTREVO_SENSOR_FILE);
    } else {
      s.m_Settings.normal.PIN_Channel = 0;  // MIPI
      if (s.StartPlay(10) != 1 || !WaitFor([&] { return sink.Pictures() >= 3; }, 60)) {
        fprintf(stderr, "the camera does not play: %s\n", s.Status().c_str());
      } else {
        ok = true;
        // The board renders its first frames and the display path settles.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        std::vector<double> shown[2], grabbed[2];
        Cores cores[2];
        int64_t offered = 0, recorded = 0, dropped = 0, recordedUs = 0;
        int recW = 0, recH = 0;
        for (int r = 0; r < rounds && ok; ++r)
          for (int recording = 0; recording < 2 && ok; ++recording) {
            if (recording) {
              s.OnUserMessage(0x21, 1, 0);
              ok = WaitFor([&] { return steps.Recorder().Stats().offered >= 2; }, 30);
            }
            const int p0 = sink.Pictures(), g0 = s.m_nFramesGood.load();
            const ThreadTimes c0 = ReadThreadTimes();
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            // Read before the recording closes and x264's threads end.
            const ThreadTimes c1 = ReadThreadTimes();
            const double t = Seconds(t0, Clock::now());
            shown[recording].push_back((sink.Pictures() - p0) / t);
            grabbed[recording].push_back((s.m_nFramesGood.load() - g0) / t);
            cores[recording].Add(c0, c1, t);
            if (recording) {
              s.OnUserMessage(0x22, 0, 0);
              ok = ok && WaitFor([&] { return s.m_bTestEnabled.load() == 1 && !steps.Recorder().IsRecording(); }, 60);
              const RecorderStats st = steps.Recorder().Stats();
              offered += st.offered;
              recorded += st.samples;
              dropped += st.dropped;
              recordedUs += st.recordedUs;
              recW = steps.Recorder().m_nWidth;
              recH = steps.Recorder().m_nHeight;
              std::error_code ec;
              std::filesystem::remove(steps.Recorder().FileName(), ec);
            }
          }
        s.OnBnClickedPlay();
        printf("\nLive view, %s (\"Quick Preview Mode\" %d): frames of %u x %u, picture 1280 x 960, recorded at "
               "%d x %d; %d interleaved rounds of %.1f s (load average now %s):\n",
               name, mode, static_cast<unsigned>(s.m_uFrameWidth), static_cast<unsigned>(s.m_uFrameHeight), recW,
               recH, rounds, seconds, bench::LoadAverage().c_str());
        printf("  %-14s %9s %9s %9s %9s   cores (medians): %7s %7s %8s %11s %7s\n", "", "grabbed", "worst", "shown",
               "worst", "grab", "display", "recorder", "board+rest", "all");
        const char* names[2] = {"not recording", "recording"};
        for (int i = 0; i < 2; ++i)
          printf("  %-14s %9.1f %9.1f %9.1f %9.1f   %16s %7.2f %7.2f %8.2f %11.2f %7.2f\n", names[i],
                 Median(grabbed[i]), Best(grabbed[i], true), Median(shown[i]), Best(shown[i], true), "",
                 Median(cores[i].grab), Median(cores[i].display), Median(cores[i].record), Median(cores[i].rest),
                 Median(cores[i].all));
        // The frames the display thread skipped never reach the recorder: the recorded rate
        // beside the grabbed one says what the files hold.
        printf("  recordings: %lld frames handed over, %lld recorded, %lld dropped (%.1f %%); the files hold %.1f "
               "frames a second\n",
               static_cast<long long>(offered), static_cast<long long>(recorded), static_cast<long long>(dropped),
               100.0 * dropped / std::max<int64_t>(offered, 1), recorded * 1e6 / std::max<int64_t>(recordedUs, 1));
        if (!ok) fprintf(stderr, "a recording did not start or stop: %s\n", s.Status().c_str());
      }
      s.SetFrameHooks(nullptr);
      s.Sdk().CloseDevice(s.m_nDeviceId);
    }
  }
  ResetProfilePath();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool smoke = false;
  if (const int bad = bench::ReadRoundsAndSmoke(argc, argv, 1, 100, &rounds, &smoke); bad < argc) {
    fprintf(stderr, "bench_record: bad argument '%s'\nusage: bench_record [--rounds N (1..100)] [--smoke]\n",
            argv[bad]);
    return 2;
  }
  if (smoke) rounds = 1;
  const std::string pinned = smoke ? std::string("not pinned") : PinToTwoCores();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("ostrevo_bench_record_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  printf("MP4 recorder, noisy MTF chart, %d fps, CRF %d, %s, load average %s on %u processors%s\n", kFps, kCrf,
         pinned.c_str(), bench::LoadAverage().c_str(), std::thread::hardware_concurrency(),
         smoke ? " (smoke run: the figures mean nothing)" : "");
  int status = 0;

  const int w = 1920, h = 1080, fw = 4208, fh = 3120;
  const Frames src = ChartFrames(w, h, 8);
  const Frames full = ChartFrames(fw, fh, 3);
  if (src.empty() || full.empty()) {
    fprintf(stderr, "no chart frames\n");
    return 1;
  }

  // 1.
  ConversionTable(src, w, h, rounds, smoke ? 2 : 24);
  ConversionTable(full, fw, fh, rounds, smoke ? 1 : 6);

  // 2.
  {
    const int frames = smoke ? 30 : 240;
    auto pics = ToI420(src, w, h);
    Series recorder, x264;
    std::vector<double> handMs;
    handMs.reserve(static_cast<size_t>(rounds) * frames);
    for (int r = 0; r < rounds; ++r) {
      recorder.Add(RecorderRound(src, w, h, frames, folder, &handMs));
      x264.Add(X264RoundAsRecorder(pics, w, h, frames));
    }
    FreePictures(pics);
    printf("\nRecorder at %d x %d, %s, %d frames a round, %d interleaved rounds (load average now %s):\n", w, h,
           pinned.c_str(), frames, rounds, bench::LoadAverage().c_str());
    PrintSeriesHeader();
    PrintSeries("recorder (BGR -> I420 -> x264 -> MP4)", recorder);
    PrintSeries("x264 alone (I420 in, same settings)", x264);
    printf("  recorder / x264 alone: %.2f; display thread's hand-over: median %.3f ms, worst %.3f ms a frame\n",
           Median(recorder.fps) / Median(x264.fps), Median(handMs), Best(handMs, false));
    PrintBudget(recorder, x264);
    if (recorder.Failed() || x264.Failed()) status = 1;
  }

  // 3.
  {
    CMp4Recorder rec;
    rec.m_nWidth = fw;
    rec.m_nHeight = fh;
    rec.m_nFps = kFps;
    rec.m_nCrf = kCrf;
    rec.m_Folder = folder;
    if (!rec.OpenRecording()) {
      fprintf(stderr, "recorder: %s\n", rec.LastError().c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
    const int paced = (smoke ? 1 : 10) * kFps;
    std::vector<double> handMs;
    handMs.reserve(paced);
    const auto start = Clock::now();
    for (int i = 0; i < paced; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFps));
      const auto a = Clock::now();
      rec.EncodeFrame(full[i % full.size()].data(), fw, fh);
      handMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    const int closed = rec.CloseRecording();
    const RecorderStats paced30 = rec.Stats();
    std::error_code ec;
    std::filesystem::remove(rec.FileName(), ec);
    if (closed != 0) status = 1;

    const int frames = smoke ? 5 : 60;
    auto pics = ToI420(full, fw, fh);
    Series recorder, x264;
    std::vector<double> none;
    none.reserve(static_cast<size_t>(rounds) * frames);
    for (int r = 0; r < rounds; ++r) {
      recorder.Add(RecorderRound(full, fw, fh, frames, folder, &none));
      x264.Add(X264RoundAsRecorder(pics, fw, fh, frames));
    }
    FreePictures(pics);
    printf("\nFull size %d x %d, %s (load average now %s):\n", fw, fh, pinned.c_str(), bench::LoadAverage().c_str());
    printf("  fed at %d f/s for %d s: %lld frames handed over, %lld recorded, %lld dropped (%.0f %%); hand-over "
           "median %.2f ms, worst %.2f ms\n",
           kFps, paced / kFps, static_cast<long long>(paced30.offered), static_cast<long long>(paced30.samples),
           static_cast<long long>(paced30.dropped), 100.0 * paced30.dropped / std::max<int64_t>(paced30.offered, 1),
           Median(handMs), Best(handMs, false));
    printf("  fed as fast as it takes frames, %d frames a round, %d interleaved rounds:\n", frames, rounds);
    PrintSeriesHeader();
    PrintSeries("recorder (BGR -> I420 -> x264 -> MP4)", recorder);
    PrintSeries("x264 alone (I420 in, same settings)", x264);
    PrintBudget(recorder, x264);
    if (recorder.Failed() || x264.Failed()) status = 1;
  }
  // 4.
  if (!LiveViewWhileRecording(folder, 7, "whole frame", smoke ? 1 : rounds, smoke ? 1.5 : 5.0)) status = 1;
  if (!LiveViewWhileRecording(folder, 6, "the sensor's binned quick output", smoke ? 1 : rounds, smoke ? 1.5 : 5.0))
    status = 1;
  std::filesystem::remove_all(folder);
  return status;
}

// A recording of the live chart on a loaded machine, as the operator makes one: the camera
// plays the simulated board's chart through the real SDK and plug-in, the display thread
// shows each frame in a 1280 x 960 picture, and a recording runs for a few seconds while
// busy loops (other processes, at the same priority) compete for the same two processors
// as the program. Printed beside each other from the same run:
//   - the pictures the live view showed from the recording's request to its stop;
//   - the frames the camera gave from the request to the stop, as the recording counts
//     them and (in brackets) as the benchmark counts them from the frame exchange; the
//     samples the file holds (read back with ffprobe, which also decodes every frame and
//     tells any error); the frames dropped as the dialog tells them, with "slow" when it
//     says the encoder cannot keep up; and what is missing from neither (grabbed less the
//     file less dropped: 0 when every frame is in the file or counted);
//   - the file's length less the time from the recording's opening (where the dialog's
//     elapsed time starts) to the stop;
//   - the longest interval between two key frames and between two samples of the file
//     (and, below the row, how many recorded frames came over a second after the one
//     before, across which no key frame can be within a second);
//   - the most of the recording a kill would have lost at any moment: the time since the
//     opening less what the file's whole fragments hold, read every 20 ms (and of that, in
//     brackets, the time since the newest frame was grabbed, which no file can hold);
//   - the time from the request to the recording's opening, and to the grab of the file's
//     first frame, and from the stop request to the file being whole (the video dialog is
//     open before the request, as the operator has it: the recorder keeps an encoder ready
//     for its settings, and each round waits until it is);
//   - the load average.
// The reference is the same recording with no busy loop, in the same run, the rounds
// interleaved; with more than one round the median and the best of each figure follow.
//
// Arguments: --seconds N (the recording, default 10), --mode M ("Quick Preview Mode",
// default 7: the whole frame), --busy N (busy loops, default 2), --rounds N (default 1),
// --smoke (a short run with no busy loop, for the test suite: its figures mean nothing).
// The program and its busy loops run on the first two processors it may use (run it under
// taskset to choose them); a smoke run is not pinned, since it shares the machine with
// whatever else runs there.
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/record/video_recording.h"
#include "app/session/camera_session.h"
#include "app/session/zq_sdk.h"
#include "bench/record/live_view_parts.h"
#include "bench/common/machine.h"
#include "platform/clock.h"
#include "platform/number.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The first two processors the program may use, for it and for the busy loops.
bool TwoCores(cpu_set_t* two, std::string* list) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  CPU_ZERO(two);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, two);
      *list += (n++ ? "," : "") + std::to_string(c);
    }
  return true;
}

// Busy loops in processes of their own on the given processors, ended with the object.
// Each is this program started again with --spin, not a fork of it: a forked child would
// share every page of the benchmark's memory, and each first write to one of them after the
// fork (the frame buffers, the image pipeline's, the recorder's) would copy it, a cost no
// other program beside the bench puts on it.
class BusyLoops {
 public:
  BusyLoops(int count, const cpu_set_t& cores) {
    for (int i = 0; i < count; ++i) {
      char name[] = "bench_record_load", spin[] = "--spin";
      char* args[] = {name, spin, nullptr};
      pid_t pid = -1;
      if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) == 0) {
        sched_setaffinity(pid, sizeof(cores), &cores);
        m_Pids.push_back(pid);
      }
    }
  }
  ~BusyLoops() {
    for (pid_t pid : m_Pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> m_Pids;
};

// The recording steps as the main window wires them.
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
  bool RecorderBehind() const override { return m_Steps.Behind(); }
  bool RecordWantsPicture(int64_t arrivalUs) const override { return m_Steps.WantsPicture(arrivalUs); }
  int RecordOpen(int w, int h) override { return m_Steps.OpenNow(w, h); }
  void RecordFrameSize(int w, int h) override { m_Steps.FrameSize(w, h); }
  bool NeedsFullFrame() const override { return false; }

 private:
  VideoRecording& m_Steps;
};

template <class F>
bool WaitFor(F done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The file's samples: start and whether it is a key frame (empty without ffprobe).
struct Sample {
  double start = 0;
  bool key = false;
};
std::vector<Sample> Samples(const std::filesystem::path& file) {
  std::vector<Sample> samples;
  std::istringstream lines(Run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags "
                               "-of csv=p=0 '" + file.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    // pts_time,flags
    const size_t a = line.find(',');
    Sample x;
    if (a == std::string::npos || !platform::ParseReal(line.substr(0, a), &x.start)) continue;
    x.key = line.find('K', a) != std::string::npos;
    samples.push_back(x);
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& l, const Sample& r) { return l.start < r.start; });
  return samples;
}

struct Result {
  bool ok = false;
  int shown = 0;
  int64_t camera = 0;    // frames the camera gave from the request to the stop, as the bench counted them
  RecorderStats stats;   // the recording's, as the dialog is told them at its close
  int fileSamples = -1;  // samples in the file (ffprobe)
  double fileSeconds = 0, recordedSeconds = 0;  // the file's length; the time from the opening to the stop
  double longestKey = 0, longestGap = 0, worstLoss = 0, worstSinceFrame = 0, closeSeconds = 0;
  double openSeconds = 0;   // from the request to the recording's opening
  double firstSeconds = 0;  // from the request to the grab of the file's first frame
  long long bytesAtStop = 0;
  std::string decodeErrors;
};

Result RecordOnce(CameraSession& s, VideoRecording& steps, PictureSink& sink, double seconds) {
  Result r;
  steps.Recorder().WaitPrepared(60000);  // the dialog was open a while before StartVideo
  const int shown0 = sink.Pictures();
  const uint64_t published0 = s.m_Frames.Published();
  const int64_t requestUs = static_cast<int64_t>(platform::MonotonicMicros());
  s.OnUserMessage(0x21, 1, 0);
  if (!WaitFor([&] { return steps.Recorder().IsRecording(); }, 60)) return r;
  const auto t0 = Clock::now();
  while (Seconds(t0, Clock::now()) < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What a kill now would lose: the time since the opening less what the file's whole
    // fragments hold; of that, the time since the newest frame was grabbed, which no file
    // can hold.
    const RecorderStats st = steps.Stats();
    const double now = static_cast<double>(platform::MonotonicMicros());
    const double loss = (now - st.openedUs) / 1e6 - st.keptUs / 1e6;
    if (loss > r.worstLoss) {
      r.worstLoss = loss;
      r.worstSinceFrame = (now - s.m_llGrabStampUs.load()) / 1e6;
    }
  }
  const std::filesystem::path file = steps.Recorder().FileName();
  std::error_code ec;
  r.bytesAtStop = static_cast<long long>(std::filesystem::file_size(file, ec));
  const auto stop = Clock::now();
  const int64_t stopUs = static_cast<int64_t>(platform::MonotonicMicros());
  r.camera = static_cast<int64_t>(s.m_Frames.Published() - published0);
  s.OnUserMessage(0x22, 0, 0);
  r.ok = WaitFor([&] { return s.m_bTestEnabled.load() == 1 && !steps.Recorder().IsRecording(); }, 120);
  r.closeSeconds = Seconds(stop, Clock::now());
  r.shown = sink.Pictures() - shown0;
  r.stats = steps.Stats();
  r.recordedSeconds = (stopUs - r.stats.openedUs) / 1e6;
  r.openSeconds = (r.stats.openedUs - requestUs) / 1e6;
  r.firstSeconds = (r.stats.firstFrameUs - requestUs) / 1e6;
  const std::vector<Sample> samples = Samples(file);
  if (!samples.empty()) {
    r.fileSamples = static_cast<int>(samples.size());
    // The container's length (a fragment's last sample carries its own duration, which a
    // packet listing does not show).
    platform::ParseReal(Trim(Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() +
                                 "' 2>/dev/null")),
                        &r.fileSeconds);
    double lastKey = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
      if (i > 0) r.longestGap = std::max(r.longestGap, samples[i].start - samples[i - 1].start);
      if (samples[i].key) {
        if (lastKey >= 0) r.longestKey = std::max(r.longestKey, samples[i].start - lastKey);
        lastKey = samples[i].start;
      }
    }
    r.decodeErrors = Run("ffprobe -v error -show_frames -of compact '" + file.string() + "' 2>&1 >/dev/null");
  }
  std::filesystem::remove(file, ec);
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int mode = 7, busy = 2, rounds = 1;
  bool smoke = false;
  if (argc == 2 && std::string(argv[1]) == "--spin") {  // a busy loop (BusyLoops)
    // Ends with the benchmark, however that ends.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 0;
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int64_t v = 0;
    if (a == "--smoke") {
      smoke = true;
    } else if (a == "--seconds" && i + 1 < argc && platform::ParseInteger(argv[i + 1], 1, 600, &v)) {
      seconds = static_cast<double>(v);
      ++i;
    } else if (a == "--mode" && i + 1 < argc && platform::ParseInteger(argv[i + 1], 0, 7, &v)) {
      mode = static_cast<int>(v);
      ++i;
    } else if (a == "--busy" && i + 1 < argc && platform::ParseInteger(argv[i + 1], 0, 16, &v)) {
      busy = static_cast<int>(v);
      ++i;
    } else if (a == "--rounds" && i + 1 < argc && platform::ParseInteger(argv[i + 1], 1, 20, &v)) {
      rounds = static_cast<int>(v);
      ++i;
    } else {
      fprintf(stderr, "bench_record_load: bad argument '%s'\nusage: bench_record_load [--seconds N (1..600)] "
                      "[--mode M (0..7)] [--busy N (0..16)] [--rounds N (1..20)] [--smoke]\n", argv[i]);
      return 2;
    }
  }
  if (smoke) seconds = 2, busy = 0, rounds = 1;
  cpu_set_t two;
  CPU_ZERO(&two);
  std::string cores;
  if (smoke || !TwoCores(&two, &cores) || sched_setaffinity(0, sizeof(two), &two) != 0)
    cores = "any processor (not pinned)";

  setenv("TESTRIG_SIM", "1", 1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ostrevo_bench_record_load_" + std::to_string(getpid()));
  const std::filesystem::path home = folder / "home";
  std::filesystem::create_directories(home);
  setenv("OSTREVO_HOME", home.c_str(), 1);
  platform::ResetProgramFolderForTests();
  SetProfilePathRaw((home / "vgset.ini").string());
  WriteProfileInt("Normal", "Quick Preview Mode", mode);

  VideoRecording steps;
  steps.SetSettings({folder.string(), 30, 30});
  steps.KeepReady(true, steps.Settings());  // the video dialog is open
  RecordingHooks hooks(steps);
  QuietHost host;
  PictureSink sink;
  ZqSdk sdk;
  int status = 1;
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
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the display path settles
        printf("A %.0f s recording of the live chart (\"Quick Preview Mode\" %d, frames of %u x %u, 30 fps, CRF 30, "
               "picture 1280 x 960), the program on %s, %d round%s%s\n",
               seconds, mode, static_cast<unsigned>(s.m_uFrameWidth), static_cast<unsigned>(s.m_uFrameHeight),
               cores.c_str(), rounds, rounds > 1 ? "s" : "", smoke ? " (smoke run: the figures mean nothing)" : "");
        printf("  grabbed: the frames the recording answers for (the camera's own count beside it); in file: its "
               "samples;\n  dropped: what the dialog says (\"slow\": the encoder cannot keep up); file - time: "
               "the file's length less the time from the opening to the stop\n");
        printf("  %-22s %6s %14s %7s %7s %5s %6s %8s %8s %8s %16s %6s %6s %7s %s\n", "", "shown", "grabbed", "in file",
               "dropped", "", "missing", "file-time", "max key", "max gap", "kill loss (idle)", "open", "first",
               "close", "load average");
        bool ok = true;
        struct Figures {
          std::vector<double> lengthError, longestKey, killLoss, first;
        } figures[2];
        for (int round = 0; round < rounds; ++round)
          for (int loaded = 0; loaded < 2; ++loaded) {
            const int loops = loaded ? busy : 0;
            if (loaded && busy == 0) break;
            Result r;
            {
              BusyLoops load(loops, two);
              r = RecordOnce(s, steps, sink, seconds);
            }
            char name[64];
            snprintf(name, sizeof(name), loops ? "%d busy loops, cpus %s" : "no busy loop", loops, cores.c_str());
            const int64_t dropped = VideoRecording::FramesLost(r.stats);
            char grabbed[32];
            snprintf(grabbed, sizeof(grabbed), "%lld (%lld)", static_cast<long long>(r.stats.grabbed),
                     static_cast<long long>(r.camera));
            printf("  %-22s %6d %14s %7d %7lld %5s %6lld %8.3fs %7.2fs %7.2fs %7.2fs (%.2fs) %5.2fs %5.2fs %6.2fs %s\n",
                   name,
                   r.shown, grabbed, r.fileSamples, static_cast<long long>(dropped),
                   r.stats.encoderBehind ? "slow" : "", static_cast<long long>(r.stats.grabbed - r.fileSamples - dropped),
                   r.fileSeconds - r.recordedSeconds, r.longestKey, r.longestGap, r.worstLoss, r.worstSinceFrame,
                   r.openSeconds, r.firstSeconds, r.closeSeconds, bench::LoadAverage().c_str());
            if (r.stats.longGaps > 0)
              printf("    %lld recorded frame%s over a second after the one before: no key frame can be within a "
                     "second across %s\n",
                     static_cast<long long>(r.stats.longGaps), r.stats.longGaps > 1 ? "s" : "",
                     r.stats.longGaps > 1 ? "them" : "it");
            if (!r.decodeErrors.empty()) printf("    decoding the file: %s\n", r.decodeErrors.c_str());
            figures[loaded].lengthError.push_back(std::fabs(r.fileSeconds - r.recordedSeconds));
            figures[loaded].longestKey.push_back(r.longestKey);
            figures[loaded].killLoss.push_back(r.worstLoss);
            figures[loaded].first.push_back(r.firstSeconds);
            ok = ok && r.ok;
          }
        if (rounds > 1) {
          for (int loaded = 0; loaded < 2; ++loaded) {
            const Figures& f = figures[loaded];
            if (f.killLoss.empty()) continue;
            printf("  %-22s |file-time| median %.3fs best %.3fs; max key median %.2fs best %.2fs; kill loss median "
                   "%.2fs best %.2fs; first frame median %.2fs worst %.2fs\n",
                   loaded ? "busy, over the rounds" : "quiet, over the rounds", Median(f.lengthError),
                   *std::min_element(f.lengthError.begin(), f.lengthError.end()), Median(f.longestKey),
                   *std::min_element(f.longestKey.begin(), f.longestKey.end()), Median(f.killLoss),
                   *std::min_element(f.killLoss.begin(), f.killLoss.end()), Median(f.first),
                   *std::max_element(f.first.begin(), f.first.end()));
          }
        }
        s.OnBnClickedPlay();
        status = ok ? 0 : 1;
      }
      s.SetFrameHooks(nullptr);
      s.Sdk().CloseDevice(s.m_nDeviceId);
    }
  }
  ResetProfilePath();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}

// A recording of the live chart on a loaded machine, as the operator makes one: the camera
// plays the simulated board's chart through the real SDK and plug-in, the display thread
// shows each frame in a 1280 x 960 picture, and a recording runs for a few seconds while
// busy loops (other processes, at the same priority) compete for the same two processors
// as the program. Printed beside each other from the same run:
//   - the pictures the live view showed from the recording's request to its stop (the
//     frame that opens the recording and the one that sees the stop are shown, not
//     recorded), the frames handed to the recorder, the frames it dropped (what the
//     operator is told) and the samples the file holds (read back with ffprobe when it is
//     installed, which also decodes every frame and tells any error);
//   - the longest gap between two samples of the file;
//   - the most of the recording a kill would have lost at any moment: the recorder's
//     recorded time less what its whole fragments on disk hold, read every 20 ms (and of
//     that, in brackets, the time since the newest frame was handed over, which no file
//     can hold);
//   - the time from the stop request to the file being whole, and the file's size when
//     the stop was requested;
//   - the load average.
// The reference is the same recording with no busy loop, in the same run.
//
// Arguments: --seconds N (the recording, default 10), --mode M ("Quick Preview Mode",
// default 7: the whole frame), --busy N (busy loops, default 2), --smoke (a short run with
// no busy loop, for the test suite: its figures mean nothing).
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
class BusyLoops {
 public:
  BusyLoops(int count, const cpu_set_t& cores) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        sched_setaffinity(0, sizeof(cores), &cores);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) m_Pids.push_back(pid);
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

// The recording steps as the main window wires them, with the first frame's arrival noted.
class RecordingHooks : public LiveFrameHooks {
 public:
  explicit RecordingHooks(VideoRecording& steps) : m_Steps(steps) {}
  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, bool bottomUp) override {
    if (m_Steps.Recorder().IsRecording()) {  // (the frame that opens it is not recorded)
      std::lock_guard<std::mutex> lock(m_Lock);
      if (m_nFirstUs < 0) m_nFirstUs = arrivalUs;
      m_nLastUs = arrivalUs;
    }
    return m_Steps.RecordFrame(w, h, rgb, arrivalUs,
                               bottomUp ? CMp4Recorder::RowOrder::kBottomUp : CMp4Recorder::RowOrder::kTopDown);
  }
  void StopRecording() override { m_Steps.StopRecording(); }
  bool RecorderBehind() const override { return m_Steps.Behind(); }
  bool NeedsFullFrame() const override { return false; }
  int64_t FirstUs() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nFirstUs;
  }
  int64_t LastUs() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nLastUs;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nFirstUs = -1;
  }

 private:
  VideoRecording& m_Steps;
  std::mutex m_Lock;
  int64_t m_nFirstUs = -1, m_nLastUs = -1;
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

// The samples' start times of the file, seconds (empty without ffprobe).
std::vector<double> SampleTimes(const std::filesystem::path& file) {
  std::vector<double> times;
  std::istringstream lines(
      Run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file.string() +
          "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    double t = 0;
    if (platform::ParseReal(line, &t)) times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  return times;
}

struct Result {
  bool ok = false;
  int shown = 0;
  RecorderStats stats;
  int fileSamples = -1;
  double longestGap = 0, worstLoss = 0, worstSinceFrame = 0, closeSeconds = 0;
  long long bytesAtStop = 0;
  std::string decodeErrors;
};

Result RecordOnce(CameraSession& s, VideoRecording& steps, RecordingHooks& hooks, PictureSink& sink, double seconds) {
  Result r;
  hooks.Reset();
  const int shown0 = sink.Pictures();
  s.OnUserMessage(0x21, 1, 0);
  if (!WaitFor([&] { return steps.Recorder().IsRecording() && hooks.FirstUs() >= 0; }, 60)) return r;
  const auto t0 = Clock::now();
  while (Seconds(t0, Clock::now()) < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const RecorderStats st = steps.Recorder().Stats();
    const double recorded = (static_cast<double>(platform::MonotonicMicros()) - hooks.FirstUs()) / 1e6;
    const double loss = recorded - st.keptUs / 1e6;
    if (loss > r.worstLoss) {
      r.worstLoss = loss;
      // Of that, the time since the newest frame was handed over, which no file can hold.
      r.worstSinceFrame = (static_cast<double>(platform::MonotonicMicros()) - hooks.LastUs()) / 1e6;
    }
  }
  const std::filesystem::path file = steps.Recorder().FileName();
  std::error_code ec;
  r.bytesAtStop = static_cast<long long>(std::filesystem::file_size(file, ec));
  const auto stop = Clock::now();
  s.OnUserMessage(0x22, 0, 0);
  r.ok = WaitFor([&] { return s.m_bTestEnabled.load() == 1 && !steps.Recorder().IsRecording(); }, 120);
  r.closeSeconds = Seconds(stop, Clock::now());
  r.shown = sink.Pictures() - shown0;
  r.stats = steps.Recorder().Stats();
  const std::vector<double> times = SampleTimes(file);
  if (!times.empty()) {
    r.fileSamples = static_cast<int>(times.size());
    for (size_t i = 1; i < times.size(); ++i) r.longestGap = std::max(r.longestGap, times[i] - times[i - 1]);
    r.decodeErrors = Run("ffprobe -v error -show_frames -of compact '" + file.string() + "' 2>&1 >/dev/null");
  }
  std::filesystem::remove(file, ec);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int mode = 7, busy = 2;
  bool smoke = false;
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
    } else {
      fprintf(stderr, "bench_record_load: bad argument '%s'\nusage: bench_record_load [--seconds N (1..600)] "
                      "[--mode M (0..7)] [--busy N (0..16)] [--smoke]\n", argv[i]);
      return 2;
    }
  }
  if (smoke) seconds = 2, busy = 0;
  cpu_set_t two;
  std::string cores;
  if (!TwoCores(&two, &cores) || sched_setaffinity(0, sizeof(two), &two) != 0) cores = "not pinned";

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
               "picture 1280 x 960), the program on %s%s\n",
               seconds, mode, static_cast<unsigned>(s.m_uFrameWidth), static_cast<unsigned>(s.m_uFrameHeight),
               cores.c_str(), smoke ? " (smoke run: the figures mean nothing)" : "");
        printf("  %-22s %6s %7s %7s %7s %7s %9s %16s %8s %10s %s\n", "", "shown", "handed", "dropped", "samples",
               "in file", "max gap", "kill loss (idle)", "close", "at stop", "load average");
        bool ok = true;
        for (int loops : {0, busy}) {
          Result r;
          {
            BusyLoops load(loops, two);
            r = RecordOnce(s, steps, hooks, sink, seconds);
          }
          char name[64];
          snprintf(name, sizeof(name), loops ? "%d busy loops, cpus %s" : "no busy loop", loops, cores.c_str());
          printf("  %-22s %6d %7lld %7lld %7lld %7d %8.2fs %7.2fs (%.2fs) %7.2fs %9lldB %s\n", name, r.shown,
                 static_cast<long long>(r.stats.offered), static_cast<long long>(r.stats.dropped),
                 static_cast<long long>(r.stats.samples), r.fileSamples, r.longestGap, r.worstLoss, r.worstSinceFrame,
                 r.closeSeconds, r.bytesAtStop, bench::LoadAverage().c_str());
          if (!r.decodeErrors.empty()) printf("    decoding the file: %s\n", r.decodeErrors.c_str());
          ok = ok && r.ok;
          if (loops == busy) break;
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

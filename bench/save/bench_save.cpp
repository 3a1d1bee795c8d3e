// SAVE of one full-size 4208 x 3120 frame while the live view runs, end to end through the
// real SDK and plug-in over the simulated board. Two ways, in interleaved rounds:
//   writer  the saver's own thread makes and writes the file (the live view starts again
//           once the frame is grabbed and converted),
//   inline  the same save, the live view waiting until the file is written (the reference:
//           what a save on the UI thread with the threads stopped costs the live view).
// Printed per kind (BMP, JPEG): the live view's gap (last frame shown before SAVE to the
// first one after it), the time SAVE holds the UI thread, and the time until the file is
// on disk; median and best of the rounds, beside the live view's own frame interval.
//
//   bench_save [--rounds=N]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "app/save/image_saver.h"
#include "app/session/camera_session.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kSaveSection[] = "Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

class QuietHost : public SessionHost {
 public:
  void PostUserMessage(int, intptr_t, intptr_t) override {}
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    fprintf(stderr, "message: %s\n", text.c_str());
    return 1;
  }
  void SetTitle(const std::string&) override {}
};

// Keeps the time of every picture shown (the stamps are reserved up front).
class StampSink : public FrameSink {
 public:
  StampSink() { m_Stamps.reserve(100000); }
  void ShowFrame(const uint8_t*, int width, int height, bool) override {
    if (width * height <= 1) return;  // the grey of a pause
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Stamps.size() < m_Stamps.capacity()) m_Stamps.push_back(Clock::now());
    m_Changed.notify_all();
  }
  bool WaitCount(size_t n, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Stamps.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Stamps.size();
  }
  std::vector<Clock::time_point> Stamps() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Stamps;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Clock::time_point> m_Stamps;
};

class SaveHost : public LiveViewHost {
 public:
  explicit SaveHost(ImageSaver& saver) : m_Saver(saver) {}
  int SaveFrames(const SaveSetup& setup) override {
    const int r = m_Saver.Save(setup, {});
    if (inlineWrite) m_Saver.WaitIdle(120000);
    return r;
  }
  bool inlineWrite = false;

 private:
  ImageSaver& m_Saver;
};

struct Series {
  std::vector<double> gap, held, written;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, atoi(argv[i] + 9));

  char folder[] = "/tmp/bench_save_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("TESTRIG_SIM", "1", 1);
  setenv("OSTREVO_HOME", folder, 1);
  platform::ResetProgramFolderForTests();
  SetProfilePathRaw(std::string(folder) + "/vgset.ini");

  ZqSdk sdk;
  QuietHost host;
  StampSink sink;
  ImageSaver saver(sdk, [](const std::string& text) { fprintf(stderr, "saver: %s\n", text.c_str()); });
  SaveHost live(saver);
  int result = 0;
  {
    CameraSession session(sdk, host);
    session.SetFrameSink(&sink);
    session.SetLiveViewHost(&live);
    const std::string config = std::string(OSTREVO_SOURCE_DIR) + "/app/res/CameraConfig/SIM4208.ini";
    if (LoadSensorConfigFile(config, &session.m_FileBuffers, &session.m_SensorFile) != 1) return 1;
    session.m_Settings.normal.PIN_Channel = 0;
    if (session.StartPlay(10) != 1) {
      fprintf(stderr, "play did not start: %s\n", session.Status().c_str());
      return 1;
    }
    printf("live view %dx%d\n", session.m_uFrameWidth, session.m_uFrameHeight);
    if (!sink.WaitCount(10, std::chrono::seconds(120))) {
      fprintf(stderr, "no live frames\n");
      return 1;
    }

    Series series[2][2];  // [kind][inline]
    std::vector<double> intervals;
    for (int r = 0; r < rounds; ++r) {
      for (int kind = 0; kind < 2; ++kind) {
        for (int k = 0; k < 2; ++k) {
          const bool inlineWrite = ((r + kind + k) % 2) == 1;  // the order alternates
          WriteProfileInt(kSaveSection, "m_SaveEanble", 1);
          WriteProfileInt(kSaveSection, "m_Savecount", 1);
          WriteProfileInt(kSaveSection, "m_SaveType", kind);
          live.inlineWrite = inlineWrite;
          // Steady live view first: its own frame interval.
          const size_t settled = sink.Count() + 5;
          sink.WaitCount(settled, std::chrono::seconds(60));
          const auto steady = sink.Stamps();
          for (size_t i = steady.size() - 4; i < steady.size(); ++i) intervals.push_back(Ms(steady[i] - steady[i - 1]));

          const auto t0 = Clock::now();
          session.OnBnClickedSave();
          const auto t1 = Clock::now();
          const size_t shownAfter = sink.Count();
          saver.WaitIdle(120000);
          const auto t2 = Clock::now();
          sink.WaitCount(shownAfter + 2, std::chrono::seconds(60));
          const auto stamps = sink.Stamps();
          Clock::time_point before = stamps.front(), after = stamps.back();
          for (const auto& s : stamps) {
            if (s <= t0) before = s;
            if (s > t1) {
              after = s;
              break;
            }
          }
          Series& s = series[kind][inlineWrite ? 1 : 0];
          s.gap.push_back(Ms(after - before));
          s.held.push_back(Ms(t1 - t0));
          s.written.push_back(Ms(t2 - t0));
        }
      }
    }
    session.OnBnClickedPlay();
    session.Sdk().CloseDevice(session.m_nDeviceId);

    printf("live view frame interval: median %.1f ms, best %.1f ms (%zu intervals)\n", Median(intervals),
           Best(intervals), intervals.size());
    printf("%-5s %-7s %22s %22s %22s\n", "kind", "write", "live view gap (ms)", "SAVE holds UI (ms)",
           "file written (ms)");
    const char* kinds[2] = {"BMP", "JPEG"};
    for (int kind = 0; kind < 2; ++kind)
      for (int k = 0; k < 2; ++k) {
        const Series& s = series[kind][k];
        printf("%-5s %-7s %10.1f med %7.1f best %10.1f med %7.1f best %10.1f med %7.1f best\n", kinds[kind],
               k ? "inline" : "writer", Median(s.gap), Best(s.gap), Median(s.held), Best(s.held), Median(s.written),
               Best(s.written));
      }
  }
  std::string cmd = std::string("rm -rf '") + folder + "'";
  result = std::system(cmd.c_str()) == 0 ? 0 : 1;
  return result;
}

// The whole live view at the sensor's full size (4208 x 3120, 30 frames/s from the
// simulated board) in the real main window, at the program's own picture size (the full
// frame in "4: Fit Size" on a 1920 x 1080 screen: 1304 x 978): PLAY is pressed and the run
// is measured in interleaved rounds (at least five of each) of two display paths that
// show the same picture in the same widget:
//   picture-sized  the display thread bins each frame straight to the picture; the UI
//                  thread blits it
//   full-frame     (the reference) the widget gets the whole converted frame and scales it
//                  as it paints
// For each round: CPU of the UI thread, the display thread together with the pipeline
// workers it drives (they are started by it and carry its name), the grab thread and the
// rest of the process (per cent of one core), the display rate the status line shows
// (DisFps), frames the display thread handed over and frames the UI thread painted per
// second, and the resident memory; then the median and best of each path, the live view's
// buffers one by one and the load average. The runtime files are taken from the
// benchmark's own folder, so it runs from any folder. Runs under the virtual display when
// DISPLAY is set (xvfb-run -a -s "-screen 0 1920x1080x24"), offscreen otherwise.
// Arguments: seconds per round (default 6); the test selection (default 0, "0: No test";
// 1 or 2 plays with the image-test engine bound and the pane's item "Nothing").
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "app/main/first_run.h"
#include "app/main/preview_widget.h"
#include "app/main/ostrevo_dlg.h"
#include "app/session/app_text.h"
#include "bench/common/machine.h"

namespace {

// Thread name -> CPU ticks (user + system) of the process's threads.
std::map<std::string, long> ThreadTicks(long* mainTicks) {
  std::map<std::string, long> ticks;
  const std::string self = std::to_string(getpid());
  *mainTicks = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    std::getline(in, line);
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    if (entry.path().filename() == self)
      *mainTicks += utime + stime;
    else
      ticks[name] += utime + stime;
  }
  return ticks;
}

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Forwards frames to the preview widget; with `fullFrame` it does not tell the display
// thread the picture's size, so whole frames reach the widget (the reference path).
class SwitchSink : public FrameSink {
 public:
  explicit SwitchSink(PreviewWidget* preview) : m_pPreview(preview) {}
  void ShowFrame(const uint8_t* bgr, int w, int h, bool bottomUp) override {
    if (w > 1 && frames++ == 0) {
      // The first picture after PLAY: when, and whether it shows the chart (not black).
      firstMs = sincePlay.isValid() ? static_cast<double>(sincePlay.elapsed()) : -1.0;
      uint64_t sum = 0;
      const size_t n = static_cast<size_t>(w) * h * 3;
      for (size_t i = 0; i < n; i += 97) sum += bgr[i];
      firstMean = static_cast<double>(sum) / static_cast<double>((n + 96) / 97);
    }
    m_pPreview->ShowFrame(bgr, w, h, bottomUp);
  }
  bool PictureSize(int* w, int* h) const override { return !fullFrame && m_pPreview->PictureSize(w, h); }
  std::atomic<bool> fullFrame{false};
  std::atomic<long> frames{0};
  QElapsedTimer sincePlay;  // started on the UI thread before PLAY, read on the display thread after
  std::atomic<double> firstMs{-1.0}, firstMean{0.0};

 private:
  PreviewWidget* m_pPreview;
};

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  long paints = 0;
};

// Runs the UI thread's event loop for `ms` milliseconds (idle between events, as the
// program's own loop is).
void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Resident memory of the process by mapping, from /proc/self/smaps: every anonymous
// mapping of 1 MB or more on a line of its own (the large buffers: each is one allocation
// of its own), then the heap, the other anonymous mappings (thread stacks, small
// allocations), each shared library and the rest of the file mappings, in MB.
void PrintResidentByMapping() {
  std::ifstream in("/proc/self/smaps");
  std::string line, name;
  long sizeKb = 0;
  struct Group {
    long rssKb = 0, count = 0;
  };
  std::vector<std::pair<long, long>> bigAnon;  // size, resident
  std::map<std::string, Group> groups;
  auto isHeader = [](const std::string& l) {
    const size_t dash = l.find('-');
    return dash != std::string::npos && dash > 0 && l.find_first_not_of("0123456789abcdef") == dash;
  };
  while (std::getline(in, line)) {
    if (isHeader(line)) {
      std::istringstream f(line);
      std::string range, perms, offset, dev, inode;
      f >> range >> perms >> offset >> dev >> inode;
      std::getline(f, name);
      name.erase(0, name.find_first_not_of(' '));
      const size_t dash = range.find('-');
      sizeKb = static_cast<long>((std::stoull(range.substr(dash + 1), nullptr, 16) -
                                  std::stoull(range.substr(0, dash), nullptr, 16)) / 1024);
    } else if (line.rfind("Rss:", 0) == 0) {
      const long rss = std::stol(line.substr(4));
      if (name.empty() && sizeKb >= 1024) {
        bigAnon.push_back({sizeKb, rss});
      } else {
        std::string key = name.empty() ? "anonymous under 1 MB (stacks, small allocations)" : name;
        if (name.find(".so") != std::string::npos) key = "lib " + name.substr(name.rfind('/') + 1);
        else if (name[0] == '/') key = "other files";
        groups[key].rssKb += rss;
        ++groups[key].count;
      }
    }
  }
  std::sort(bigAnon.begin(), bigAnon.end(), [](auto a, auto b) { return a.second > b.second; });
  std::printf("\nResident memory by mapping (MB):\n");
  double total = 0;
  for (const auto& [size, rss] : bigAnon) {
    if (rss < 512) continue;  // reserved, not touched
    std::printf("  anonymous mapping of %7.1f MB                    resident %7.1f\n", size / 1024.0, rss / 1024.0);
    total += rss / 1024.0;
  }
  std::vector<std::pair<long, std::string>> sorted;
  long libs = 0;
  for (const auto& [key, g] : groups) {
    if (key.rfind("lib ", 0) == 0) libs += g.rssKb;
    if (g.rssKb >= 1024 || key.rfind("lib ", 0) != 0) sorted.push_back({g.rssKb, key});
  }
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& [rss, key] : sorted) {
    std::printf("  %-48s resident %7.1f\n", key.c_str(), rss / 1024.0);
    total += rss / 1024.0;
  }
  std::printf("  (all shared libraries together                   resident %7.1f)\n", libs / 1024.0);
  double small = 0;
  for (const auto& [key, g] : groups)
    if (key.rfind("lib ", 0) == 0 && g.rssKb < 1024) small += g.rssKb / 1024.0;
  std::printf("  libraries under 1 MB each                        resident %7.1f\n", small);
  std::printf("  total                                            resident %7.1f\n", total + small);
}

// Resident bytes of [p, p + bytes), page by page (mincore).
double ResidentMb(const uint8_t* p, size_t bytes) {
  if (!p || bytes == 0) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
  std::vector<unsigned char> pages((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return -1;
  size_t resident = 0;
  for (unsigned char v : pages) resident += v & 1;
  return static_cast<double>(resident * page) / (1024.0 * 1024.0);
}

struct Round {
  double ui = 0, display = 0, grab = 0, rest = 0, disFps = 0, grabbed = 0, handed = 0, painted = 0, residentMb = 0;
};

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 6;
  const int testSelection = argc > 2 ? std::atoi(argv[2]) : 0;
  if (seconds < 1 || seconds > 600 || testSelection < 0 || testSelection > 2) {
    std::fprintf(stderr, "usage: %s [seconds per round, 1..600] [test selection, 0..2]\n", argv[0]);
    return 2;
  }
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TESTRIG_SIM", "1", 1);
  // A program folder of its own: the settings choose the MIPI pin family and the full frame.
  char folderTemplate[] = "/tmp/bench_live_view.XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (!folder) return 1;
  // The first-run settings (the MIPI family and its standard pins, so start-up asks for
  // no pin assignment), and the full frame.
  if (!PrepareFirstSimulatedRun(folder) ||
      SettingsFile(std::string(folder) + "/vgset.ini").WriteInt("NORMAL", "Quick Preview Mode", 7) == 0) {
    std::fprintf(stderr, "cannot write the settings in %s\n", folder);
    return 1;
  }
  // The program's display size, "4: Fit Size", and the test selection.
  SettingsFile(std::string(folder) + "/vgset.ini").WriteInt("NORMAL", "Display Mode", 4);
  SettingsFile(std::string(folder) + "/vgset.ini").WriteInt("NORMAL", "Test Selection", testSelection);
  // The runtime files beside the benchmark (the program folder it was built into).
  // (Read here, not through the program folder: that is cached at its first use and must
  // be the temporary folder the program finds through OSTREVO_HOME.)
  std::string own;
  {
    std::error_code exeError;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", exeError);
    if (exeError) {
      std::fprintf(stderr, "cannot find the benchmark's own folder: %s\n", exeError.message().c_str());
      return 1;
    }
    own = exe.parent_path().string() + "/";
  }
  std::error_code ec;
  std::filesystem::copy_file(own + "Quorvatex2.dat", std::string(folder) + "/Quorvatex2.dat", ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %sQuorvatex2.dat: %s\n", own.c_str(), ec.message().c_str());
    return 1;
  }
  std::filesystem::copy(own + "CameraConfig", std::string(folder) + "/CameraConfig",
                        std::filesystem::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %sCameraConfig: %s\n", own.c_str(), ec.message().c_str());
    return 1;
  }
  setenv("OSTREVO_HOME", folder, 1);

  QApplication app(argc, argv);
  int result = 0;
  {
    COstrevoDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    Pump(300);
    PreviewWidget* preview = dlg.Preview();
    SwitchSink sink(preview);
    dlg.Session().SetFrameSink(&sink);
    PaintCounter counter;
    preview->installEventFilter(&counter);
    sink.sincePlay.start();
    qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
    // The board set-up, the first frames, the pages of every buffer touched.
    QElapsedTimer warm;
    warm.start();
    while (sink.frames < 10 && warm.elapsed() < 60000) Pump(200);
    // The program's picture for the full frame in "4: Fit Size" on a 1920 x 1080 screen.
    // (The window lays it out on the screen it has, which offscreen is smaller: the picture
    // is given the program's size as measured there.)
    preview->setFixedSize(1304, 978);
    Pump(1000);
    if (dlg.Session().m_nRunState != kRunStateRun || sink.frames == 0) {
      std::fprintf(stderr, "no run: %s\n", dlg.Session().Status().c_str());
      result = 1;
    } else {
      const long hz = sysconf(_SC_CLK_TCK);
      std::map<std::string, std::vector<Round>> rounds;
      constexpr int kRoundsEach = 5;
      for (int r = 0; r < 2 * kRoundsEach; ++r) {
        const bool full = r % 2 == 1;
        sink.fullFrame = full;
        Pump(1500);  // the path settles
        long main0 = 0, main1 = 0;
        const auto t0 = ThreadTicks(&main0);
        const long frames0 = sink.frames, paints0 = counter.paints, grabbed0 = dlg.Session().m_nFramesGood;
        QElapsedTimer clock;
        clock.start();
        Pump(seconds * 1000);
        const double s = clock.elapsed() / 1000.0;
        const auto t1 = ThreadTicks(&main1);
        Round round;
        auto pct = [&](long ticks) { return 100.0 * ticks / hz / s; };
        round.ui = pct(main1 - main0);
        for (const auto& [name, ticks] : t1) {
          const long before = t0.count(name) ? t0.at(name) : 0;
          if (name == "ostrevo-display")
            round.display += pct(ticks - before);
          else if (name == "ostrevo-grab")
            round.grab += pct(ticks - before);
          else
            round.rest += pct(ticks - before);
        }
        round.disFps = dlg.Session().m_fDisplayFps.load();
        round.grabbed = (dlg.Session().m_nFramesGood - grabbed0) / s;
        round.handed = (sink.frames - frames0) / s;
        round.painted = (counter.paints - paints0) / s;
        round.residentMb = ResidentKb() / 1024.0;
        rounds[full ? "full-frame (reference)" : "picture-sized"].push_back(round);
      }
      sink.fullFrame = false;
      Pump(1000);  // the picture-sized path again, for the buffer list
      int pw = 0, ph = 0;
      preview->PictureSize(&pw, &ph);
      const QImage shown = preview->CurrentImage();
      std::printf("Live view at 4208 x 3120, picture %d x %d, %s, test selection %d (item %d), %d x %d s rounds "
                  "(interleaved), load average %s\n",
                  pw, ph, std::getenv("DISPLAY") ? "virtual display" : "offscreen", dlg.Session().m_Settings.normal.Test_Selection,
                  static_cast<int>(dlg.Session().m_byTestItem.load()), 2 * kRoundsEach, seconds,
                  bench::LoadAverage().c_str());
      std::printf("First picture %.0f ms after PLAY (its mean level %.0f)\n", sink.firstMs.load(), sink.firstMean.load());
      std::printf("%-24s %7s %13s %6s %6s %7s %9s %9s %9s %9s\n", "path", "UI %", "display+wk %", "grab%", "rest%",
                  "DisFps", "grabbed/s", "handed/s", "painted/s", "RSS MB");
      for (const auto& [name, list] : rounds)
        for (const Round& x : list)
          std::printf("%-24s %7.1f %13.1f %6.1f %6.1f %7.1f %9.1f %9.1f %9.1f %9.0f\n", name.c_str(), x.ui, x.display,
                      x.grab, x.rest, x.disFps, x.grabbed, x.handed, x.painted, x.residentMb);
      std::printf("\n%-24s %21s %21s %21s\n", "path (median / best)", "display+workers %", "DisFps", "UI %");
      for (const auto& [name, list] : rounds) {
        std::vector<double> d, f, u;
        for (const Round& x : list) {
          d.push_back(x.display);
          f.push_back(x.disFps);
          u.push_back(x.ui);
        }
        std::printf("%-24s %10.1f / %8.1f %10.1f / %8.1f %10.1f / %8.1f\n", name.c_str(), MedianOf(d),
                    *std::min_element(d.begin(), d.end()), MedianOf(f), *std::max_element(f.begin(), f.end()),
                    MedianOf(u), *std::min_element(u.begin(), u.end()));
      }
      const CameraSession& s = dlg.Session();
      const double mb = 1024.0 * 1024.0;
      const size_t pixels = static_cast<size_t>(s.m_uFrameWidth) * s.m_uFrameHeight;
      std::printf("\nBuffers of the live view by their size (MB; what is resident is below):\n");
      std::printf("  frame exchange: 4 x %.1f (grab, shared, display, engine)   %.1f, "
                  "resident %.1f + %.1f + %.1f + %.1f\n",
                  s.m_Frames.Capacity() / mb, 4 * s.m_Frames.Capacity() / mb,
                  ResidentMb(s.m_Frames.m_pGrabBuf, s.m_Frames.Capacity()),
                  ResidentMb(s.m_Frames.m_pSharedBuf, s.m_Frames.Capacity()),
                  ResidentMb(s.m_Frames.m_pDisplayBuf, s.m_Frames.Capacity()),
                  ResidentMb(s.m_Frames.m_pEngineBuf, s.m_Frames.Capacity()));
      std::printf("  display thread: converted RGB24 frame (once a frame is converted whole) %.1f\n",
                  pixels * 3 / mb);
      std::printf("  preview: 3 pooled + shown images of %d x %d RGB32           %.1f\n", shown.width(),
                  shown.height(), 3.0 * shown.sizeInBytes() / mb);
      std::printf("  display-thread scaler output (picture-sized RGB24)         %.1f\n",
                  static_cast<double>(shown.width()) * shown.height() * 3 / mb);
      std::printf("  resident now                                               %.1f\n", ResidentKb() / 1024.0);
      PrintResidentByMapping();
    }
    qobject_cast<QPushButton*>(dlg.Control(IDC_PLAY))->click();
    dlg.Session().SetFrameSink(preview);
    dlg.OnBnClickedExit();
  }
  std::filesystem::remove_all(folder, ec);
  return result;
}

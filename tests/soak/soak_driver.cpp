// ostrevo_soak [cycles]: the main dialog offscreen over the simulated board (TESTRIG_SIM),
// as an operator drives it: each cycle selects test mode and its first item (MTF, the
// chart in front of the simulated sensor), plays, lets the item run on the live frames,
// records a few seconds, saves a picture and stops; after every STOP it prints the
// process's resident memory and the item's runs. The program folder is OSTREVO_HOME (a
// copy of the program's runtime files, which the run changes). Exit status 0 when every
// cycle ran.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main/first_run.h"
#include "app/main/ostrevo_dlg.h"
#include "app/config/settings_file.h"
#include "app/imagetest/image_test_hooks.h"
#include "app/imagetest/test_results.h"
#include "platform/large_buffers.h"
#include "app/session/camera_session.h"
#include "tests/main/dialog_test_support.h"

namespace {

// Resident memory of this process in MB (VmRSS of /proc/self/status).
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0.0;
}

// Bytes the program holds from the allocator in MB (what it has not freed), beside the
// resident memory: a growing resident memory over a flat figure here is memory freed but
// kept by the allocator.
double InUseMb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Message boxes are printed, not shown.
class SoakDialog : public COstrevoDlg {
 public:
  int boxes = 0;

 protected:
  int RunMessageBox(const std::string& text, const std::string&, unsigned) override {
    ++boxes;
    std::fprintf(stderr, "box: %s\n", text.c_str());
    return 1;
  }
  int RunPinDialog(PinDialogState&) override { return 2; }
};

bool Fail(const char* what, SoakDialog& dlg) {
  std::fprintf(stderr, "soak: %s (status: %s)\n", what, dlg.Session().Status().c_str());
  return false;
}

// Test runs of the image-test engine so far; -1 when no engine is bound.
long EngineRuns(SoakDialog& dlg) {
  TestResults r;
  return dlg.ImageTests() && dlg.ImageTests()->EngineResults(&r) ? static_cast<long>(r.runs) : -1;
}

bool Cycle(SoakDialog& dlg, const std::string& home, long* itemRuns) {
  CameraSession& s = dlg.Session();
  auto click = [&](int id) { qobject_cast<QPushButton*>(dlg.Control(id))->click(); };
  // A test item: single-test mode chosen while stopped, so PLAY binds the image-test
  // engine, and its first item (MTF) chosen as the pane's list chooses it; without an
  // item (and without automatic change) the engine tests nothing.
  s.OnCbnSelchangeTestSel(1);
  dlg.SendUserMessage(0x3b, 1, 0);
  click(IDC_PLAY);
  if (!PumpUntil([&] { return s.m_nRunState == kRunStateRun && s.m_nFramesGood > 5; }, 120))
    return Fail("no frames after PLAY", dlg);
  const long runsBefore = EngineRuns(dlg);
  if (runsBefore < 0) return Fail("PLAY in test mode bound no image-test engine", dlg);
  // The item runs on every fourth frame: a few runs, and frames beside them.
  const int tested = s.m_nFramesGood;
  if (!PumpUntil([&] { return EngineRuns(dlg) >= runsBefore + 3 && s.m_nFramesGood > tested + 20; }, 120))
    return Fail("the test item did not run", dlg);
  TestResults results;
  if (!dlg.ImageTests()->EngineResults(&results) || results.testedItem != 1)
    return Fail("the engine tested another item than MTF", dlg);
  // Recording on for a few seconds, then off; the tests run again afterwards.
  dlg.Recording().SetSettings({home, 30, 30});
  dlg.SendUserMessage(0x21, 1, 0);
  if (!PumpUntil([&] { return dlg.Recording().Recorder().IsRecording(); }, 60)) return Fail("no recording", dlg);
  if (!PumpUntil([&] { return dlg.Recording().Recorder().Stats().encoded > 30; }, 120))
    return Fail("the recording took no frames", dlg);
  dlg.SendUserMessage(0x22, 0, 0);
  if (!PumpUntil([&] { return !dlg.Recording().Recorder().IsRecording(); }, 60)) return Fail("recording did not end", dlg);
  const int after = s.m_nFramesGood;
  if (!PumpUntil([&] { return s.m_nFramesGood > after + 20; }, 120)) return Fail("no frames after recording", dlg);
  // SAVE (the automatic save of vgset.ini), written before STOP.
  click(IDC_SAVE);
  if (!dlg.Saver().WaitIdle(120000)) return Fail("the saver did not finish", dlg);
  *itemRuns = EngineRuns(dlg);
  click(IDC_PLAY);  // STOP
  if (!PumpUntil([&] { return s.m_nRunState == kRunStateStop; }, 60)) return Fail("STOP did not stop", dlg);
  s.OnCbnSelchangeTestSel(0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 8;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!std::getenv("TESTRIG_SIM")) setenv("TESTRIG_SIM", "1", 1);
  const char* home = std::getenv("OSTREVO_HOME");
  if (!home || cycles <= 0) {
    std::fprintf(stderr, "usage: OSTREVO_HOME=<copy of the program folder> %s [cycles]\n", argv[0]);
    return 2;
  }
  // As the program starts with --sim.
  platform::ReturnLargeBuffersToSystem();
  PrepareFirstSimulatedRun(GetExeDir());
  // SAVE writes one BMP into SaveImage (the automatic save).
  const SettingsFile settings(GetExeDir() + "vgset.ini");
  const char* save = "Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16";
  settings.WriteInt(save, "m_SaveEanble", 1);
  settings.WriteInt(save, "m_Savecount", 1);
  settings.WriteInt(save, "m_SaveType", 0);
  QApplication app(argc, argv);
  SoakDialog dlg;
  if (!dlg.OnInitDialog()) return 1;
  dlg.show();
  std::printf("cycle 0 rss %.1f MB in use %.1f MB\n", ResidentMb(), InUseMb());
  std::fflush(stdout);
  for (int n = 1; n <= cycles; ++n) {
    long runs = 0;
    if (!Cycle(dlg, home, &runs)) return 1;
    std::printf("cycle %d rss %.1f MB in use %.1f MB, MTF item ran %ld times\n", n, ResidentMb(), InUseMb(), runs);
    std::fflush(stdout);
  }
  dlg.OnBnClickedExit();
  return dlg.boxes == 0 ? 0 : 1;
}

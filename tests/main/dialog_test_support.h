// Offscreen Qt for the dialog tests: one QApplication for the test program, created on
// first use with the offscreen platform.
#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/main/ostrevo_dlg.h"
#include "tests/common/test_files.h"

inline QApplication* TestApplication() {
  static int argc = 1;
  static char name[] = "main_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

#ifdef OSTREVO_DEMO_LIBRARY
// The demo sensor library (SIM4208 among its sensors) put into the program folder
// `dir`, as the program's own folder holds it; the error when it could not be.
inline std::error_code InstallDemoLibrary(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::copy_file(OSTREVO_DEMO_LIBRARY, dir / "Quorvatex2.dat", ec);
  return ec;
}

// The program folder `dir` for a run over the simulated board: settings with the first
// pin channel (SIM4208 is a MIPI sensor) and the demo sensor library; the error when the
// library could not be put there.
inline std::error_code PrepareDemoProgramFolder(const std::filesystem::path& dir) {
  testfiles::WriteAll(dir / "vgset.ini", "[NORMAL]\nPIN Channel=0\n");
  return InstallDemoLibrary(dir);
}
#endif

// Runs the UI thread's events until `done` holds or `seconds` have passed; whether it holds.
template <class F>
bool PumpUntil(F done, int seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > seconds * 1000LL) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  return true;
}

// The main dialog with its message boxes recorded instead of shown, and the pin dialog
// that a first run opens answered by `pinDialog` (Cancel when it is not set).
class QuietDialog : public COstrevoDlg {
 public:
  using COstrevoDlg::COstrevoDlg;
  std::vector<std::string> boxes;
  std::function<int(PinDialogState&)> pinDialog;
  int RunPinDialog(PinDialogState& dialog) override { return pinDialog ? pinDialog(dialog) : 2; }
  int aboutBoxes = 0;

 protected:
  void RunAboutBox() override { ++aboutBoxes; }
  int RunMessageBox(const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    return 1;
  }
};

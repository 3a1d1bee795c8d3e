#include "app/main/ostrevo_app.h"

#include <QDialog>

#include <vector>

#include "app/main/ostrevo_dlg.h"
#include "app/main/termination_signals.h"

namespace {

// The arguments as the program got them, kept before Qt takes its own options out.
std::vector<char*>& OriginalArgs() {
  static std::vector<char*> args;
  return args;
}

char** KeepArgs(int argc, char** argv) {
  OriginalArgs().assign(argv, argv + argc);
  OriginalArgs().push_back(nullptr);
  return argv;
}

}  // namespace

COstrevoApp::COstrevoApp(int& argc, char** argv)
    : QApplication(argc, KeepArgs(argc, argv)), m_argv(OriginalArgs().data()) {}

int COstrevoApp::InitInstance() {
  {
    COstrevoDlg dlg;
    // A termination signal closes the program as EXIT does (settings written, board
    // powered down). One that comes during start-up, where a box or the pin dialog may
    // be waiting for the operator, closes that window and ends the program as soon as
    // the start-up is through.
    bool started = false, terminate = false;
    TerminationSignals onTermination([&] {
      if (started) {
        dlg.OnTerminationSignal();
        return;
      }
      terminate = true;
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    dlg.OnInitDialog(m_argv);
    started = true;
    if (terminate) {
      dlg.OnTerminationSignal();
      return 0;
    }
    dlg.exec();
  }
  return 0;
}

int COstrevoApp::ExitInstance() { return 0; }

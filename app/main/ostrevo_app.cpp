#include "app/main/ostrevo_app.h"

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
    dlg.OnInitDialog(m_argv);
    // A termination signal closes the program as EXIT does (settings written, board
    // powered down).
    TerminationSignals onTermination([&dlg] { dlg.OnBnClickedExit(); });
    dlg.exec();
  }
  return 0;
}

int COstrevoApp::ExitInstance() { return 0; }

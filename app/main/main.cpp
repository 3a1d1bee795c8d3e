// The operator program: `ostrevo` (English) and `ostrevo-chs` (Chinese) from this source.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config/settings_file.h"
#include "app/main/first_run.h"
#include "app/main/ostrevo_app.h"
#include "app/main/program_args.h"
#include "platform/large_buffers.h"

int main(int argc, char** argv) {
  // Frame buffers freed at STOP or at the end of a recording go back to the system.
  platform::ReturnLargeBuffersToSystem();
  const std::string program = argc > 0 && argv[0] ? argv[0] : "ostrevo";
  const ProgramArgs args = ParseProgramArgs(argc, argv);
  if (!args.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), args.error.c_str(), ProgramUsage(program).c_str());
    return 2;
  }
  if (args.help) {
    std::fputs(ProgramUsage(program).c_str(), stdout);
    return 0;
  }
  if (args.sim) {
    setenv("TESTRIG_SIM", "1", 0);
    // A first run finds the simulated MIPI module without any settings to change.
    PrepareFirstSimulatedRun(GetExeDir());
  }

  COstrevoApp app(argc, argv);
  const int result = app.InitInstance();
  app.ExitInstance();
  return result;
}

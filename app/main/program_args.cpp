/*
 * Walks the arguments after the program name, setting `sim` for "--sim" and `help` for "--help" or
 * "-h"; the first other argument ends the walk with an error naming it.
 */
#include "app/main/program_args.h"

#include <cstring>

ProgramArgs ParseProgramArgs(int argc, const char* const* argv) {
  ProgramArgs args;
  for (int i = 1; i < argc; ++i) {
    // A null entry counts as an empty argument, which is then refused as unknown.
    const char* a = argv[i] ? argv[i] : "";
    if (std::strcmp(a, "--sim") == 0) {
      args.sim = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      args.help = true;
    } else {
      args.error = std::string("unknown argument '") + a + "'";
      return args;
    }
  }
  return args;
}

std::string ProgramUsage(const std::string& program) {
  return "usage: " + program +
         " [--sim]\n"
         "  --sim   add a simulated test board (sets TESTRIG_SIM=1 unless TESTRIG_SIM is set)\n";
}

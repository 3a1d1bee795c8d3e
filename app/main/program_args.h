// The operator program's command line: "--sim" (simulated board) and "--help".
#pragma once
#include <string>

struct ProgramArgs {
  bool sim = false;
  bool help = false;
  std::string error;  // non-empty: the arguments are refused, with this message
};

ProgramArgs ParseProgramArgs(int argc, const char* const* argv);
std::string ProgramUsage(const std::string& program);

// The program's crash path: on a fatal signal the crash report is written first (a text
// report and a dump in "Log" under the program folder, crash_report.h), then a new
// instance of the program is started with execve of the exact executable and its
// arguments. A process that was itself started by a relaunch
// less than kRelaunchIntervalSeconds earlier starts none, so a program that crashes at
// start-up is not respawned forever.
#pragma once

inline constexpr long kRelaunchIntervalSeconds = 30;

// The environment variable that carries the time (seconds since 1970) of the relaunch
// that started this process.
inline constexpr const char* kRelaunchStampVariable = "OSTREVO_RELAUNCHED";

// Installs the crash path. `executable` is the file to start again (absolute), `argv` its
// arguments (null-terminated; must outlive the process), `logFolder` the folder of the
// reports (created here). The environment is taken as it is now. False when the handler
// could not be installed.
bool InstallProgramCrashHandler(const char* executable, char* const* argv, const char* logFolder);

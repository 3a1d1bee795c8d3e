// The program's crash report: on a fatal signal, a text report and a dump in the "Log"
// folder of the program folder, both named "%04d-%02d-%02d %02d%02d%02d" from the local
// time of the crash (".txt", ".dmp"). The text holds the system, the process, the module
// and file date of the faulting code (or its address when no module holds it), the
// signal, for a bad memory access whether it read or wrote and where, the 16 instruction
// bytes (when readable), the registers and the call stack along the saved frame pointers
// (at most 20 frames). The dump is the crash handler's own record (signal, registers,
// backtrace, loaded modules). Both files are created new, never through a link and
// never over an existing file: a name that is taken gets "_2" … "_9" before its extension.
//
// Everything runs inside the signal handler: no allocation, no stdio, no locks; every
// memory read of the crashed program is checked first, and the text is one bounded
// buffer.
#pragma once
#include <cstddef>

inline constexpr size_t kCrashReportTextSize = 8000;

// Chooses the report folder (created when missing) and takes the local time offset; call
// once at start-up, before InstallCrashReport.
void SetCrashReportFolder(const char* logFolder);

// Writes the report of signal `sig` (siginfo_t, ucontext_t; either may be null) when
// `writeFiles` is set; the text goes into `text` (kCrashReportTextSize bytes, NUL
// terminated) either way, when given. Signal-safe.
void WriteCrashReport(int sig, const void* siginfo, const void* ucontext, int writeFiles, char* text = nullptr);

// The handler's writer: WriteCrashReport(sig, info, context, 1).
void CrashReportWriter(int sig, const void* siginfo, const void* ucontext);

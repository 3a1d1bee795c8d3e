// Crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, writes a small report
// (signal, fault address, registers, backtrace, loaded modules) to a file whose name a
// callback supplies, then lets the signal end the process as it would have.
//
// Everything done inside the handler is async-signal-safe: the name callback must be
// too (format with FormatCrashTime / plain character work, no malloc, no stdio).
// The handler runs on an alternate stack for the thread that installed it, so a stack
// overflow on that thread is still reported.
#pragma once
#include <cstddef>

namespace platform {

// Fills `buffer` (size bytes, NUL-terminated) with the report's file name, relative
// to the current folder or absolute.
using CrashFileNameFn = void (*)(char* buffer, size_t size);

// Installs (or re-installs) the handler with the given name callback. Returns false
// when the signal handlers could not be set.
bool InstallCrashHandler(CrashFileNameFn nameFn);
// Restores the handlers that were in place before the first install.
void UninstallCrashHandler();

// Local wall-clock time, computed without locks or allocation (the UTC offset is taken
// when the handler is installed).
struct CrashTime {
  int year, month, day, hour, minute, second, millis;
};
void GetCrashTime(CrashTime* out);

// Async-signal-safe text helpers for name callbacks: append a decimal number with at
// least `width` digits (zero-padded), or a string; both keep `buffer` terminated and
// return the new length.
size_t CrashAppendDecimal(char* buffer, size_t size, size_t length, long long value, int width = 0);
size_t CrashAppendText(char* buffer, size_t size, size_t length, const char* text);

// Writes the report of a signal to an open file descriptor (used by the handler;
// public so it can be exercised directly).
void WriteCrashReport(int fd, int signal, const void* siginfo, const void* ucontext);

}  // namespace platform

// Crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, writes a small report
// (signal, fault address, registers, backtrace, loaded modules) to each file whose name
// a registered callback supplies, then lets the signal end the process as it would
// have.
//
// Several parts of a process may register a name callback (the plug-in's dump option
// and the application's crash reports): each gets its own report. A part that carries its
// own copy of this code (the plug-in) installs its handler over the one in place; its
// handler then calls the one it found, when that is another copy of this handler, so
// both parts' reports are written.
//
// Everything done inside the handler is async-signal-safe: the name callbacks must be
// too (format with GetCrashTime and the Crash* text helpers, no malloc, no stdio).
// The handler runs on an alternate signal stack: the installing thread gets one, and
// every other thread that should report its own stack overflow holds a CrashAltStack.
#pragma once
#include <cstddef>

namespace platform {

// Fills `buffer` (size bytes, NUL-terminated) with the report's file name, relative
// to the current folder or absolute.
using CrashFileNameFn = void (*)(char* buffer, size_t size);

// Registers the name callback (once; up to 4 callbacks) and installs (or re-installs)
// the handler. Returns false when the signal handlers could not be set or no slot was
// free.
bool InstallCrashHandler(CrashFileNameFn nameFn);
// Forgets the callback; the handlers that were in place before the first install come
// back when no callback is left.
void UninstallCrashHandler(CrashFileNameFn nameFn);

// A report writer of its own (the program's crash report): called with the signal, its
// siginfo_t and ucontext_t before any name callback, so its files are written before
// what the name callbacks do. Same rules: async-signal-safe, up to 4 writers.
using CrashWriterFn = void (*)(int signal, const void* siginfo, const void* ucontext);
bool InstallCrashWriter(CrashWriterFn writer);
void UninstallCrashWriter(CrashWriterFn writer);

// An alternate signal stack for the calling thread while the object lives, so that a
// stack overflow on the thread still gets its report. Create it at the start of the
// thread's body; it must die on the same thread.
class CrashAltStack {
 public:
  CrashAltStack();
  ~CrashAltStack();
  CrashAltStack(const CrashAltStack&) = delete;
  CrashAltStack& operator=(const CrashAltStack&) = delete;

 private:
  void* m_stack = nullptr;
  size_t m_size = 0;
  bool m_active = false;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian); async-signal-safe.
void CivilFromDays(long long days, int* year, int* month, int* day);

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

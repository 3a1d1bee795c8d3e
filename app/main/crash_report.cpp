/*
 * Writes the crash report from inside a fatal-signal handler: a text report (system, process,
 * faulting module, signal, fault address, instruction bytes, registers, call stack) and a dump,
 * both named after the crash time in the log folder. SetCrashReportFolder must run first, outside
 * the handler: it stores and creates the folder, records the UTC offset and loads the unwinder.
 * During a crash, WriteCrashReport rereads /proc/self/maps into a static module table, builds the
 * text in a static buffer through Text, and opens each file exclusively. The stack walk follows
 * saved frame pointers and falls back to backtrace when that yields only the faulting frame.
 */
#include "app/main/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/crash.h"

namespace {

// Empty until SetCrashReportFolder stores a folder; while it is empty the report text is still
// built but no file is written.
char g_logFolder[PATH_MAX];
// Captured once at setup, so dates in the handler need no locale call; an offset change after
// setup (daylight saving) is not seen.
long g_utcOffsetSeconds = 0;

// ---- bounded text ----
struct Text {
  // Text appends through platform::CrashAppendText and CrashAppendDecimal, which take and return
  // the running length kept here.
  char* buffer;
  size_t size;
  size_t length;
  void Add(const char* s) { length = platform::CrashAppendText(buffer, size, length, s); }
  void Dec(long long v, int width = 0) { length = platform::CrashAppendDecimal(buffer, size, length, v, width); }
  // Fixed-width upper-case hex, most significant digit first, at most 16 digits: Hex(0x2A, 4)
  // gives "002A".
  void Hex(unsigned long long v, int digits) {
    char h[20];
    if (digits > 16) digits = 16;
    for (int i = 0; i < digits; ++i) {
      const unsigned d = static_cast<unsigned>((v >> (4 * (digits - 1 - i))) & 0xF);
      h[i] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    }
    h[digits] = '\0';
    Add(h);
  }
  // Hexadecimal without leading zeros ("%X").
  void HexShort(unsigned long long v) {
    // Counts digits until the remaining high bits are zero: 0x2A gives "2A", 0 gives "0".
    int digits = 1;
    while (digits < 16 && (v >> (4 * digits)) != 0) ++digits;
    Hex(v, digits);
  }
};

// Copies `size` bytes at `address` of this process into `out`; false when any of them
// cannot be read (no fault is taken).
bool ReadMemory(uintptr_t address, void* out, size_t size) {
  // process_vm_readv on the process itself makes an unmapped address fail the call rather than
  // fault; a partial read also counts as failure.
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// ---- the module list, from /proc/self/maps ----
struct Mapping {
  uintptr_t start, end;
  bool exec;
  char path[160];
};
// Mappings past 1024, or text past 256 KiB of the maps file, are dropped.
constexpr int kMaxMappings = 1024;
Mapping g_maps[kMaxMappings];
int g_mapCount = 0;
char g_mapsText[256 * 1024];

// Reads lower-case hex digits only, as /proc/self/maps writes them, and leaves p on the first
// other character.
uintptr_t ParseHex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
    else break;
  }
  return v;
}

void LoadMappings() {
  g_mapCount = 0;
  // Read anew for every report, so libraries loaded after setup are found; on open failure the
  // table stays empty and every lookup fails.
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t total = 0;
  ssize_t r;
  // Keeps one byte free for the terminator; a longer maps file is cut off there.
  while (total + 1 < sizeof(g_mapsText) && (r = read(fd, g_mapsText + total, sizeof(g_mapsText) - 1 - total)) > 0)
    total += static_cast<size_t>(r);
  close(fd);
  g_mapsText[total] = '\0';
  const char* p = g_mapsText;
  while (*p && g_mapCount < kMaxMappings) {
    Mapping& m = g_maps[g_mapCount];
    m.start = ParseHex(p);
    if (*p == '-') ++p;
    m.end = ParseHex(p);
    while (*p == ' ') ++p;
    // The permissions field looks like "r-xp": its third character marks an executable mapping.
    m.exec = p[0] && p[1] && p[2] == 'x';
    // Skip perms, offset, device and inode to the path.
    for (int field = 0; field < 4 && *p && *p != '\n'; ++field) {
      while (*p && *p != ' ' && *p != '\n') ++p;
      while (*p == ' ') ++p;
    }
    size_t n = 0;
    while (*p && *p != '\n') {
      if (n + 1 < sizeof(m.path)) m.path[n++] = *p;
      ++p;
    }
    m.path[n] = '\0';
    if (*p == '\n') ++p;
    // Only entries whose path starts with '/' are kept; an anonymous or bracketed entry is
    // overwritten by the next line.
    if (m.path[0] == '/') ++g_mapCount;  // file-backed mappings are the modules
  }
}

// The module holding `address`: its file and base (its lowest mapping); false when none.
bool FindModule(uintptr_t address, const char** path, uintptr_t* base, bool* exec) {
  // The first mapping containing the address gives path and exec flag; the base is the lowest
  // start of any mapping of the same file. Example: a library mapped at 0x7000 and 0x8000, address
  // 0x8123, gives base 0x7000 and offset 0x1123.
  for (int i = 0; i < g_mapCount; ++i) {
    if (address < g_maps[i].start || address >= g_maps[i].end) continue;
    *path = g_maps[i].path;
    *exec = g_maps[i].exec;
    uintptr_t lowest = g_maps[i].start;
    for (int k = 0; k < g_mapCount; ++k)
      if (g_maps[k].start < lowest && std::strcmp(g_maps[k].path, g_maps[i].path) == 0) lowest = g_maps[k].start;
    *base = lowest;
    return true;
  }
  return false;
}

// ---- local time without locks ----
void LocalDate(long long seconds, int* y, int* m, int* d) {
  seconds += g_utcOffsetSeconds;
  // Floor division, so a negative second count lands on the previous day: -1 gives day -1, not 0.
  const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  platform::CivilFromDays(days, y, m, d);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Builds "<folder>/YYYY-MM-DD HHMMSS<extension>", fields zero-padded to their widths.
void FileName(char* out, size_t size, const platform::CrashTime& t, const char* extension) {
  Text n{out, size, 0};
  out[0] = '\0';
  n.Add(g_logFolder);
  n.Add("/");
  n.Dec(t.year, 4);
  n.Add("-");
  n.Dec(t.month, 2);
  n.Add("-");
  n.Dec(t.day, 2);
  n.Add(" ");
  n.Dec(t.hour, 2);
  n.Dec(t.minute, 2);
  n.Dec(t.second, 2);
  n.Add(extension);
}

void BuildText(Text& t, int sig, const siginfo_t* info, const ucontext_t* uc) {
  struct utsname system;
  if (uname(&system) == 0) {
    t.Add("Linux:  ");
    t.Add(system.release);
    t.Add(", ");
    t.Add(system.machine);
  }
  char exe[PATH_MAX];
  // readlink writes no terminator; on failure (-1) the name is left empty.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = '\0';
  t.Add("\r\nProcess:  ");
  t.Add(exe);
  // With neither signal info nor context only the system and process lines and an empty call-stack
  // heading are written.
  if (!info && !uc) {
    t.Add("\r\nCall Stack:");
    return;
  }
#if defined(__x86_64__)
  // The faulting pc comes from RIP on x86_64 only; elsewhere it is 0, which matches no module, so
  // the raw address line is written.
  const greg_t* r = uc ? uc->uc_mcontext.gregs : nullptr;
  const uintptr_t pc = r ? static_cast<uintptr_t>(r[REG_RIP]) : 0;
#else
  const uintptr_t pc = 0;
#endif
  const char* module = nullptr;
  uintptr_t base = 0;
  bool exec = false;
  if (FindModule(pc, &module, &base, &exec)) {
    t.Add("\r\nModule:  ");
    t.Add(module);
    struct stat st;
    if (stat(module, &st) == 0) {
      int y, m, d;
      LocalDate(st.st_mtime, &y, &m, &d);
      t.Add("\r\nDate Modified:  ");
      t.Dec(m, 2);
      t.Add("/");
      t.Dec(d, 2);
      t.Add("/");
      t.Dec(y);
    }
  } else {
    t.Add("\r\nException Addr:  ");
    t.Hex(pc, 16);
  }
  t.Add("\r\nException Code:  ");
  t.Hex(static_cast<unsigned>(sig), 8);
  t.Add(" (");
  t.Add(SignalName(sig));
  t.Add(")");
  if (info && (sig == SIGSEGV || sig == SIGBUS)) {
#if defined(__x86_64__)
    // Bit 1 of the x86 page-fault error code is set for a write access.
    const bool write = r && (r[REG_ERR] & 2) != 0;
#else
    const bool write = false;
#endif
    t.Add(write ? "\r\nWrite Address:  " : "\r\nRead Address:  ");
    t.Hex(reinterpret_cast<uintptr_t>(info->si_addr), 16);
  }
  t.Add("\r\nInstruction: ");
  unsigned char bytes[16];
  // Sixteen bytes from pc; if any of them is unreadable, for instance at the end of a mapping,
  // none are shown.
  if (pc && ReadMemory(pc, bytes, sizeof(bytes))) {
    for (unsigned char b : bytes) {
      t.Add(" ");
      t.Hex(b, 2);
    }
  } else {
    t.Add(" (not readable)");
  }
#if defined(__x86_64__)
  if (r) {
    static const struct {
      const char* name;
      int index;
    } kRows[][4] = {
        {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}},
        {{"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RSP", REG_RSP}, {"RBP", REG_RBP}},
        {{"R8", REG_R8}, {"R9", REG_R9}, {"R10", REG_R10}, {"R11", REG_R11}},
        {{"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15}},
    };
    t.Add("\r\nRegisters:");
    for (const auto& row : kRows) {
      t.Add("\r\n");
      for (int i = 0; i < 4; ++i) {
        if (i) t.Add("  ");
        t.Add(row[i].name);
        t.Add(": ");
        t.Hex(static_cast<unsigned long long>(r[row[i].index]), 16);
      }
    }
    t.Add("\r\nRIP: ");
    t.Hex(static_cast<unsigned long long>(r[REG_RIP]), 16);
    t.Add("  EFlags: ");
    t.Hex(static_cast<unsigned long long>(r[REG_EFL]), 8);
  }

  // Call stack along the saved frame pointers: [rbp] the caller's rbp, [rbp + 8] the
  // return address, then the five words after it.
  t.Add("\r\nCall Stack:");
  int frames = 0;
  uintptr_t frameAddress = pc;
  uintptr_t rbp = r ? static_cast<uintptr_t>(r[REG_RBP]) : 0;
  const char* previous = nullptr;
  // At most 20 frames; frame 0 is the faulting pc itself.
  for (int frame = 0; frame < 20; ++frame) {
    ++frames;
    const char* path = nullptr;
    uintptr_t moduleBase = 0;
    bool executable = false;
    if (!FindModule(frameAddress, &path, &moduleBase, &executable)) {
      t.Add("\r\n");
      t.Hex(frameAddress, 16);
    } else {
      // The module's base and path are written only when it differs from the previous frame's, so
      // a run of frames in one module shows offsets alone.
      if (!previous || std::strcmp(previous, path) != 0) {
        t.Add("\r\n");
        t.Hex(moduleBase, 16);
        t.Add("  ");
        t.Add(path);
      }
      previous = path;
      t.Add("\r\n  +");
      t.Hex(frameAddress - moduleBase, 8);
    }
    uint64_t words[7];  // saved rbp, return address, five words after it
    // Reads seven words at rbp: saved rbp, return address, then five more words, the latter
    // printed after each frame except frame 0.
    const bool readable = rbp != 0 && ReadMemory(rbp, words, sizeof(words));
    if (frame == 0) {
      t.Add("  Exception Offset");
    } else if (readable) {
      t.Add("  (");
      for (int i = 2; i < 7; ++i) {
        if (i > 2) t.Add(", ");
        t.HexShort(words[i]);
      }
      t.Add(")");
    }
    if (!readable) break;
    const uintptr_t next = static_cast<uintptr_t>(words[1]);
    const char* nextPath = nullptr;
    uintptr_t nextBase = 0;
    bool nextExec = false;
    // Stops when the return address lies in no executable file mapping.
    if (!FindModule(next, &nextPath, &nextBase, &nextExec) || !nextExec) break;  // not code
    // The next rbp must be strictly higher; this also ends a walk that would loop.
    if (static_cast<uintptr_t>(words[0]) <= rbp) break;  // frames grow upwards
    frameAddress = next;
    rbp = static_cast<uintptr_t>(words[0]);
  }
  // Code built without frame pointers ends the walk at once: the unwinder's return
  // addresses from the faulting frame on take its place.
  if (frames == 1) {
    void* unwound[32];
    const int count = backtrace(unwound, 32);
    // from is the slot after the last entry equal to pc, skipping the handler's own frames; if pc
    // is absent it stays -1 and nothing is added.
    int from = -1;
    for (int i = 0; i < count; ++i)
      if (reinterpret_cast<uintptr_t>(unwound[i]) == pc) from = i + 1;
    // Continues the frame count, so both walks together stay within 20 lines.
    for (int i = from; from > 0 && i < count && frames < 20; ++i, ++frames) {
      const uintptr_t address = reinterpret_cast<uintptr_t>(unwound[i]);
      const char* path = nullptr;
      uintptr_t moduleBase = 0;
      bool executable = false;
      if (!FindModule(address, &path, &moduleBase, &executable)) {
        t.Add("\r\n");
        t.Hex(address, 16);
        continue;
      }
      if (!previous || std::strcmp(previous, path) != 0) {
        t.Add("\r\n");
        t.Hex(moduleBase, 16);
        t.Add("  ");
        t.Add(path);
      }
      previous = path;
      t.Add("\r\n  +");
      t.Hex(address - moduleBase, 8);
    }
  }
#else
  t.Add("\r\nCall Stack:");
#endif
}

// Creates a new report file: never through a link and never over an existing file (a
// link planted in the folder is left alone and its target untouched). When `path` is
// taken, "_2" … "_9" is added before the extension (async-signal-safe); -1 when all are.
int OpenNewReport(const char* path) {
  // O_EXCL with O_CREAT fails on any existing name and O_NOFOLLOW refuses a link as the last
  // component.
  constexpr int kFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC;
  int fd = open(path, kFlags, 0644);
  if (fd >= 0 || errno != EEXIST) return fd;
  const size_t length = std::strlen(path);
  const char* dot = std::strrchr(path, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - path) : length;
  char other[PATH_MAX + 40];
  // Room for "_n" and the terminator: "x.txt" taken becomes "x_2.txt", and so on up to "x_9.txt".
  if (length + 3 >= sizeof(other)) return -1;
  for (char n = '2'; n <= '9' && fd < 0; ++n) {
    std::memcpy(other, path, stem);
    other[stem] = '_';
    other[stem + 1] = n;
    std::memcpy(other + stem + 2, path + stem, length - stem + 1);
    fd = open(other, kFlags, 0644);
    // Any error other than an existing name stops at once instead of trying the next digit.
    if (fd < 0 && errno != EEXIST) return -1;
  }
  return fd;
}

void WriteFile(const char* path, const void* data, size_t size) {
  const int fd = OpenNewReport(path);
  if (fd < 0) return;
  const char* p = static_cast<const char*>(data);
  // Loops over partial writes; an error or a zero-byte write ends the file where it stands,
  // without notice.
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w <= 0) break;
    p += w;
    size -= static_cast<size_t>(w);
  }
  close(fd);
}

}  // namespace

void SetCrashReportFolder(const char* logFolder) {
  // The unwinder loads on first use: not inside the handler.
  void* warm[2];
  backtrace(warm, 2);
  // The unwinder is loaded even when the folder is refused; a null or too long folder leaves
  // g_logFolder empty, so no files are written.
  if (!logFolder || std::strlen(logFolder) >= sizeof(g_logFolder)) return;
  std::strcpy(g_logFolder, logFolder);
  mkdir(g_logFolder, 0755);
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;
}

// With writeFiles 0 only the text is built; textOut, when given, receives all kCrashReportTextSize
// bytes of the buffer, so it must be that large.
void WriteCrashReport(int sig, const void* siginfo, const void* ucontext, int writeFiles, char* textOut) {
  // One static buffer, reused by each report.
  static char text[kCrashReportTextSize];
  // 1. The time, once, for both names.
  platform::CrashTime now;
  platform::GetCrashTime(&now);
  // Both names come from one time reading, though each file picks its own "_n" suffix if its name
  // is taken.
  char txtName[PATH_MAX + 32], dmpName[PATH_MAX + 32];
  FileName(txtName, sizeof(txtName), now, ".txt");
  FileName(dmpName, sizeof(dmpName), now, ".dmp");
  // 2.
  if (writeFiles && g_logFolder[0]) mkdir(g_logFolder, 0755);
  // 3.
  LoadMappings();
  Text t{text, sizeof(text), 0};
  text[0] = '\0';
  BuildText(t, sig, static_cast<const siginfo_t*>(siginfo), static_cast<const ucontext_t*>(ucontext));
  if (textOut) std::memcpy(textOut, text, sizeof(text));
  // 4.
  if (!writeFiles || !g_logFolder[0]) return;
  WriteFile(txtName, text, t.length + 1);  // with its terminating zero
  const int fd = OpenNewReport(dmpName);
  if (fd >= 0) {
    platform::WriteCrashReport(fd, sig, siginfo, ucontext);
    close(fd);
  }
}

// The writer crash_relaunch.cpp installs: always writes both files and passes no text buffer.
void CrashReportWriter(int sig, const void* siginfo, const void* ucontext) {
  WriteCrashReport(sig, siginfo, ucontext, 1);
}

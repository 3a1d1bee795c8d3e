/*
 * Installs one handler for five fatal signals. It first calls the registered writer callbacks,
 * then writes a plain-text report (signal, code, address, pid, x86-64 registers, backtrace, memory
 * maps) to each file that a registered name callback names. Up to four callbacks of each kind sit
 * in atomic slots, filled under a mutex and read by the handler without a lock. The handlers found
 * at the first install are saved, and they are put back once the last callback of either kind is
 * removed. CrashAltStack gives a thread its own mapped alternate stack.
 */
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

constexpr int kMaxNameFns = 4;
// Every copy of this handler blocks this signal while it runs; a handler found in place
// that blocks it too is another copy, whose reports are written after this one's.
constexpr int kChainMark = SIGURG;
// The slots are atomic because the handler reads them while another thread may be registering or
// removing callbacks.
std::atomic<CrashFileNameFn> g_nameFns[kMaxNameFns];
std::atomic<CrashWriterFn> g_writerFns[kMaxNameFns];
std::atomic<long> g_utcOffsetSeconds{0};
// This is filled only while g_installed is false, so a reinstall never records this handler as its
// own predecessor.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
std::mutex g_installMutex;
// Alternate signal stack of the installing thread (static so it outlives the thread).
alignas(16) char g_altStack[64 * 1024];

// Loops over partial writes, and gives up on an error or a zero-byte write.
void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

// Writes a fixed width with leading zeros; 16 digits cover a 64-bit value, and "0x" plus 16 digits
// fit in buf.
void WriteHex(int fd, unsigned long long value, int digits = 16) {
  char buf[24];
  buf[0] = '0';
  buf[1] = 'x';
  for (int i = 0; i < digits; ++i) {
    // Takes nibbles from the most significant end: value 0xAB with 2 digits gives "ab".
    unsigned d = static_cast<unsigned>((value >> (4 * (digits - 1 - i))) & 0xF);
    buf[2 + i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
  }
  WriteAll(fd, buf, static_cast<size_t>(2 + digits));
}

void WriteDecimal(int fd, long long value) {
  char buf[32];
  size_t n = CrashAppendDecimal(buf, sizeof(buf), 0, value);
  WriteAll(fd, buf, n);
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

void Handler(int sig, siginfo_t* info, void* uctx) {
  // errno is saved because open, write and close below can change it for the interrupted code.
  const int savedErrno = errno;
  for (auto& slot : g_writerFns)
    if (CrashWriterFn fn = slot.load()) fn(sig, info, uctx);
  for (auto& slot : g_nameFns) {
    CrashFileNameFn fn = slot.load();
    if (!fn) continue;
    char name[512];
    name[0] = '\0';
    fn(name, sizeof(name));
    if (!name[0]) continue;
    // A link planted where the report goes is never followed.
    int fd = open(name, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      WriteCrashReport(fd, sig, info, uctx);
      close(fd);
    }
  }
  // A crash handler that was in place before this one and carries the same mark (another
  // part of the process with its own copy of this code, such as the program under a
  // plug-in's dump option) writes its reports too. Other handlers (a sanitizer's) are
  // left alone, as before.
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& before = g_previous[i];
    // Chains only to a SA_SIGINFO handler that is not this one and whose mask contains kChainMark,
    // which InstallLocked adds to its own mask.
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction && before.sa_sigaction != Handler &&
        sigismember(&before.sa_mask, kChainMark) == 1)
      before.sa_sigaction(sig, info, uctx);
  }
  // Let the signal take its normal course: default action, then re-deliver.
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The default action is restored first, so the re-raised signal does not come back into this
  // handler.
  sigaction(sig, &dfl, nullptr);
  errno = savedErrno;
  // A si_code of 0 or less means the signal was sent (kill, raise, abort) rather than caused by a
  // fault. Returning would not repeat it, so it is raised again.
  if (sig == SIGABRT || (info && info->si_code <= 0)) raise(sig);
  // A fault re-executes the faulting instruction on return and ends the process.
}

}  // namespace

// Turns a day count from 1970-01-01 into a Gregorian date. The count is shifted so that years
// start on 1 March, putting the leap day at year end, and it is split into 400-year eras of 146097
// days. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1 and year
// 1970.
void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  // Floor division, so negative day counts fall in the earlier era.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  *y = static_cast<int>(year);
  *m = static_cast<int>(month);
  *d = static_cast<int>(day);
}

// Copies while one byte is left for the terminator, and always terminates. With size 4, length 0
// and "hello", it stores "hel" and returns 3; a null buffer or zero size returns 0.
size_t CrashAppendText(char* buffer, size_t size, size_t length, const char* text) {
  if (!buffer || size == 0) return 0;
  while (text && *text && length + 1 < size) buffer[length++] = *text++;
  buffer[length < size ? length : size - 1] = '\0';
  return length;
}

size_t CrashAppendDecimal(char* buffer, size_t size, size_t length, long long value, int width) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic gives the magnitude of LLONG_MIN as well.
  unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  while (n < width && n < 20) digits[n++] = '0';
  char text[24];
  int k = 0;
  if (negative) text[k++] = '-';
  while (n > 0) text[k++] = digits[--n];
  text[k] = '\0';
  return CrashAppendText(buffer, size, length, text);
}

void GetCrashTime(CrashTime* out) {
  if (!out) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Local time is UTC plus the offset captured at the last install.
  long long secs = static_cast<long long>(ts.tv_sec) + g_utcOffsetSeconds.load();
  // Floor division for times before 1970: secs = -1 gives day -1 and rem 86399, that is 23:59:59
  // on 1969-12-31.
  long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  long long rem = secs - days * 86400;
  CivilFromDays(days, &out->year, &out->month, &out->day);
  out->hour = static_cast<int>(rem / 3600);
  out->minute = static_cast<int>(rem % 3600 / 60);
  out->second = static_cast<int>(rem % 60);
  out->millis = static_cast<int>(ts.tv_nsec / 1000000);
}

void WriteCrashReport(int fd, int sig, const void* siginfo, const void* ucontext) {
  const siginfo_t* info = static_cast<const siginfo_t*>(siginfo);
  WriteText(fd, "Crash report\nsignal: ");
  WriteDecimal(fd, sig);
  WriteText(fd, " (");
  WriteText(fd, SignalName(sig));
  WriteText(fd, ")\n");
  if (info) {
    WriteText(fd, "code: ");
    WriteDecimal(fd, info->si_code);
    WriteText(fd, "\naddress: ");
    WriteHex(fd, reinterpret_cast<unsigned long long>(info->si_addr));
    WriteText(fd, "\n");
  }
  WriteText(fd, "pid: ");
  WriteDecimal(fd, getpid());
  WriteText(fd, "\n");
#if defined(__x86_64__)
  // Registers are read from the interrupted context, not from the handler's own frame.
  if (ucontext) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucontext);
    static const struct {
      const char* name;
      int index;
    } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                 {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                 {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                 {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    WriteText(fd, "registers:\n");
    for (const auto& r : kRegs) {
      WriteText(fd, "  ");
      WriteText(fd, r.name);
      WriteText(fd, " = ");
      WriteHex(fd, static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]));
      WriteText(fd, "\n");
    }
  }
#endif
  WriteText(fd, "backtrace:\n");
  void* frames[64];
  // Up to 64 frames. backtrace_symbols_fd writes straight to the descriptor, with no heap buffer.
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, fd);
  WriteText(fd, "modules:\n");
  // The mapping list lets the backtrace addresses be matched to loaded modules.
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buf[4096];
    ssize_t r;
    while ((r = read(maps, buf, sizeof(buf))) > 0) WriteAll(fd, buf, static_cast<size_t>(r));
    close(maps);
  }
}

namespace {
bool InstallLocked(CrashFileNameFn nameFn, CrashWriterFn writerFn);
// True while any name or writer callback is registered; an uninstall restores the saved handlers
// only when this is false.
bool AnyCallback() {
  for (auto& slot : g_nameFns)
    if (slot.load()) return true;
  for (auto& slot : g_writerFns)
    if (slot.load()) return true;
  return false;
}
}  // namespace

bool InstallCrashHandler(CrashFileNameFn nameFn) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  return InstallLocked(nameFn, nullptr);
}

bool InstallCrashWriter(CrashWriterFn writerFn) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  return InstallLocked(nullptr, writerFn);
}

void UninstallCrashWriter(CrashWriterFn writerFn) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  for (auto& slot : g_writerFns)
    if (slot.load() == writerFn) slot.store(nullptr);
  // The previous handlers come back only when no callback of either kind is left.
  if (!g_installed || AnyCallback()) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

namespace {
bool InstallLocked(CrashFileNameFn nameFn, CrashWriterFn writerFn) {
  // Take the local time offset now; localtime_r is not usable inside the handler.
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local)) g_utcOffsetSeconds.store(local.tm_gmtoff);
  // backtrace() loads its unwinder on first use; do that outside the handler.
  void* warm[2];
  backtrace(warm, 2);
  // Counts as done when no name function is passed or it is already present. It stays false when
  // all four slots are full.
  bool registered = nameFn == nullptr;
  for (auto& slot : g_nameFns)
    if (nameFn && slot.load() == nameFn) registered = true;
  for (auto& slot : g_nameFns) {
    if (registered) break;
    if (!slot.load()) {
      slot.store(nameFn);
      registered = true;
    }
  }
  if (writerFn) {
    bool written = false;
    for (auto& slot : g_writerFns)
      if (slot.load() == writerFn) written = true;
    for (auto& slot : g_writerFns) {
      if (written) break;
      if (!slot.load()) {
        slot.store(writerFn);
        written = true;
      }
    }
    // Success needs both kinds to be registered when both are given.
    registered = registered && written;
  }

  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  stack_t current;
  // A thread that already has its own alternate stack keeps it.
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) sigaltstack(&ss, nullptr);

  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = Handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // This mark in the mask is what lets a later copy of this code recognise the handler and chain
  // to it.
  sigaddset(&sa.sa_mask, kChainMark);
  bool ok = true;
  for (int i = 0; i < kSignalCount; ++i) {
    // The old handlers are saved only on the first install.
    if (sigaction(kSignals[i], &sa, g_installed ? nullptr : &g_previous[i]) != 0) ok = false;
  }
  g_installed = true;
  // Returns false if any sigaction failed or a slot was full, even though the handler is in place.
  return ok && registered;
}
}  // namespace

void UninstallCrashHandler(CrashFileNameFn nameFn) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  for (auto& slot : g_nameFns)
    if (slot.load() == nameFn) slot.store(nullptr);
  if (!g_installed || AnyCallback()) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

CrashAltStack::CrashAltStack() {
  // The stack is 64 KiB, or the system minimum when that is larger.
  const long min = sysconf(_SC_SIGSTKSZ);
  m_size = 64 * 1024;
  if (min > 0 && static_cast<size_t>(min) > m_size) m_size = static_cast<size_t>(min);
  void* p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // If the mapping fails, the object stays inactive and the destructor does nothing.
  if (p == MAP_FAILED) return;
  m_stack = p;
  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = m_stack;
  ss.ss_size = m_size;
  m_active = sigaltstack(&ss, nullptr) == 0;
}

CrashAltStack::~CrashAltStack() {
  if (m_active) {
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_flags = SS_DISABLE;
    // The stack is disabled before it is unmapped, so no signal can be delivered onto freed
    // memory.
    sigaltstack(&ss, nullptr);
  }
  if (m_stack) munmap(m_stack, m_size);
}

}  // namespace platform

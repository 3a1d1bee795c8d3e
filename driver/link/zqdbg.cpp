// Process-wide debug state of the plug-in: category masks, the log sink, and the small
// clock and console helpers. The configuration loader lives in zqdbg_config.cpp.
#include "driver/link/zqdbg.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "driver/link/zqdbg_state.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/number.h"

namespace zqdbg {

// Process-wide state shared with zqdbg_config.cpp, which fills it. Every reader here loads it
// without a lock.
std::atomic<uint32_t> g_hostMask[ZQDBG_CATEGORY_COUNT];
std::atomic<uint32_t> g_deviceMask[ZQDBG_CATEGORY_COUNT];
std::atomic<DbgStringALFn> g_sink{nullptr};
std::atomic<bool> g_remote{false};
std::atomic<bool> g_crashDump{false};
std::atomic<bool> g_crashReinstalled{false};
std::atomic<bool> g_logBound{false};
char g_folder[4096];

}  // namespace zqdbg

namespace {

// Indexed by DebugCategory value. Categories 26 to 30 have no name and map to "".
const char* const kCategoryNames[ZQDBG_CATEGORY_COUNT] = {
    "default", "version", "io",    "link",   "i2c",     "spi",    "eeprom", "sys",
    "grab",    "gpio",    "fpga",  "mcu",    "rom",     "power",  "api",    "imgp",
    "sensor",  "trigger", "os",    "remote", "frame",   "param",  "init",   "enum",
    "mipi",    "lc",      "",      "",       "",        "",       "",       "app"};

// Windows file time: 100 ns intervals since 1601-01-01 (UTC).
uint64_t FileTimeNow() {
  using namespace std::chrono;
  const int64_t unix100ns =
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // Adds the well-known offset from 1601 to 1970 in 100 ns units, turning Unix time into file
  // time.
  return static_cast<uint64_t>(unix100ns) + 116444736000000000ull;
}

}  // namespace

// An out-of-range category yields mask 0, so ZQ_LOG then writes nothing.
uint32_t DbgHostMask(int category) {
  if (category < 0 || category >= ZQDBG_CATEGORY_COUNT) return 0;
  return zqdbg::g_hostMask[category].load(std::memory_order_relaxed);
}

const char* DbgCategoryName(int category) {
  if (category < 0 || category >= ZQDBG_CATEGORY_COUNT) return "";
  return kCategoryNames[category];
}

void DbgGetDeviceMasks(uint32_t masks[ZQDBG_CATEGORY_COUNT]) {
  for (int i = 0; i < ZQDBG_CATEGORY_COUNT; ++i) masks[i] = zqdbg::g_deviceMask[i].load(std::memory_order_relaxed);
}
bool DbgRemoteEnabled() { return zqdbg::g_remote.load(std::memory_order_relaxed); }
bool DbgCrashDumpEnabled() { return zqdbg::g_crashDump.load(std::memory_order_relaxed); }
bool DbgLogBound() { return zqdbg::g_logBound.load(std::memory_order_relaxed); }
const char* DbgChosenFolder() { return zqdbg::g_folder; }

void LogWrite(uint32_t level, const char* prefix, const char* format, ...) {
  // The acquire load pairs with the release stores in InitDbgLogFromFolder and ReleaseDbgLog. A
  // null sink, or a null format, drops the message.
  zqdbg::DbgStringALFn sink = zqdbg::g_sink.load(std::memory_order_acquire);
  if (!sink || !format) return;
  const uint64_t ft = FileTimeNow();
  va_list args;
  va_start(args, format);
  // The 64-bit time goes to the sink as two 32-bit halves, low half first, and the arguments go as
  // a pointer to this va_list.
  sink(static_cast<uint32_t>(ft), static_cast<uint32_t>(ft >> 32), level, prefix ? prefix : "", format,
       &args);
  va_end(args);
}

void FormatLogPrefix(char buffer[128], const char* format, ...) {
  if (!buffer) return;
  buffer[0] = '\0';
  if (!format) return;
  va_list args;
  va_start(args, format);
  // vsnprintf always terminates the buffer and cuts longer prefixes to 127 characters.
  vsnprintf(buffer, 128, format, args);
  va_end(args);
}

void FormatCrashDumpName(char* buffer, unsigned size, int year, int month, int day, int hour, int minute,
                         int second, int millis) {
  if (!buffer || size == 0) return;
  // Runs inside the crash handler: no stdio, no allocation.
  size_t n = 0;
  // The year is written at width 4 and the month and day at width 2. Hour, minute, second and
  // milliseconds follow, each preceded by '-' and written with no width.
  n = platform::CrashAppendDecimal(buffer, size, n, year, 4);
  n = platform::CrashAppendDecimal(buffer, size, n, month, 2);
  n = platform::CrashAppendDecimal(buffer, size, n, day, 2);
  for (int v : {hour, minute, second, millis}) {
    n = platform::CrashAppendText(buffer, size, n, "-");
    n = platform::CrashAppendDecimal(buffer, size, n, v);
  }
  platform::CrashAppendText(buffer, size, n, ".dmp");
}

// The argument is ignored.
uint64_t GetMicroseconds(uint64_t /*frequency*/) { return platform::MonotonicMicros(); }

uint64_t BusyWaitMicroseconds(uint16_t microseconds) {
  const uint64_t start = GetMicroseconds();
  uint64_t elapsed = 0;
  do {
    elapsed = GetMicroseconds() - start;
  } while (elapsed <= microseconds);
  return elapsed;
}

// Tabs and blanks are separators; each word's end is overwritten with '\0'. For example, "
// set\tgrab 3" gives "set", "grab", "3" and returns 3. Text after a ninth word is ignored.
int SplitWords(char* line, char* words[9]) {
  if (!line || !words) return 0;
  int count = 0;
  char* p = line;
  while (*p && count < 9) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    words[count++] = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (!*p) break;
    *p++ = '\0';
  }
  return count;
}

bool ParseNumber(const char* text, uint32_t* value) {
  if (!text || !value) return false;
  const std::string_view t(text);
  // Only a lowercase "0x" selects base 16, so "0X10" is scanned as decimal. Success means
  // ScanNumber reported a positive count.
  return platform::ScanNumber(t, t.substr(0, 2) == "0x" ? 16 : 10, value) > 0;
}

// libnurlog.so: the log sink the plug-in binds when its debug configuration asks for
// it. Each message becomes one line "YYYY-MM-DD hh:mm:ss.mmm <prefix>: <text>" appended
// to "<module>.log" in the log folder: the folder of the ini path passed to InitLog
// when it holds one, else the folder of this library. The log is capped: a full one
// becomes "<module>.log.1" and a new one starts, so two files at most are kept.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/paths.h"

#define NURLOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
FILE* g_file = nullptr;
std::string g_path;  // the log file; the one before it is g_path + ".1"

// A bench left running for days must not fill its disk: past this size the log becomes
// "<module>.log.1" (replacing the one before) and a new log starts.
constexpr long kLogCapBytes = 8L << 20;

// Called with g_mutex held after each line.
void RotateIfFull() {
  struct stat st {};
  if (!g_file || fstat(fileno(g_file), &st) != 0 || st.st_size < kLogCapBytes) return;
  fclose(g_file);
  g_file = nullptr;
  const std::string old = g_path + ".1";
  rename(g_path.c_str(), old.c_str());
  g_file = fopen(g_path.c_str(), "ae");
}

void Strip(char* text) {
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
}

}  // namespace

NURLOG_EXPORT int InitLog(const char* iniName, const char* moduleName) {
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string folder = platform::ModuleFolder(reinterpret_cast<const void*>(&InitLog));
    if (iniName) {
      std::string ini = iniName;
      auto pos = ini.rfind('/');
      if (pos != std::string::npos) folder = ini.substr(0, pos + 1);
    }
    std::string name = (moduleName && *moduleName) ? moduleName : "nurlog";
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    if (g_file) fclose(g_file);
    g_path = folder + name + ".log";
    g_file = fopen(g_path.c_str(), "ae");
    RotateIfFull();
    return g_file ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

NURLOG_EXPORT int UninitLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file) fclose(g_file);
  g_file = nullptr;
  return 0;
}

NURLOG_EXPORT int DbgStringAL(uint32_t timeLow, uint32_t timeHigh, uint32_t level, const char* prefix,
                              const char* format, va_list* args) {
  if (!format) return -1;
  char text[2048];
  if (args) {
    va_list copy;
    va_copy(copy, *args);
    vsnprintf(text, sizeof(text), format, copy);
    va_end(copy);
  } else {
    snprintf(text, sizeof(text), "%s", format);
  }
  Strip(text);
  // File time (100 ns since 1601) to local calendar time.
  const uint64_t ft = (static_cast<uint64_t>(timeHigh) << 32) | timeLow;
  const uint64_t unix100ns = ft >= 116444736000000000ull ? ft - 116444736000000000ull : 0;
  time_t secs = static_cast<time_t>(unix100ns / 10000000ull);
  const int millis = static_cast<int>(unix100ns / 10000ull % 1000);
  struct tm tmv {};
  localtime_r(&secs, &tmv);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_file) return -1;
  fprintf(g_file, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%08x] %s: %s\n", tmv.tm_year + 1900, tmv.tm_mon + 1,
          tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, millis, level, prefix ? prefix : "", text);
  fflush(g_file);
  RotateIfFull();
  return 0;
}

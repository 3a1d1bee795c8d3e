// Shared state between the logging front end (zqdbg.cpp) and the configuration loader.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "driver/link/zqdbg.h"

namespace zqdbg {

// DbgStringAL of the log library: (time low, time high, level, prefix, format, args).
using DbgStringALFn = int (*)(uint32_t, uint32_t, uint32_t, const char*, const char*, va_list*);

extern std::atomic<uint32_t> g_hostMask[ZQDBG_CATEGORY_COUNT];
extern std::atomic<uint32_t> g_deviceMask[ZQDBG_CATEGORY_COUNT];
extern std::atomic<DbgStringALFn> g_sink;
extern std::atomic<bool> g_remote;
extern std::atomic<bool> g_crashDump;
extern std::atomic<bool> g_crashReinstalled;
extern std::atomic<bool> g_logBound;
// Chosen folder; written only by the loader on the SDK's thread.
extern char g_folder[4096];

// Installs the crash-dump handler (writes the dump name in the current folder).
void InstallCrashDumpFilter();

}  // namespace zqdbg

// The plug-in's debug configuration and logging: per-category level masks loaded from
// zqdbg.ini, and a sink bound to the outside log library. Call sites test the mask
// first, then format the prefix and write:
//
//   ZQ_LOG(ZQDBG_GRAB, ZQDBG_WARN, m_szName, "restart after %d errors\r\n", n);
#pragma once
#include <cstdarg>
#include <cstdint>

enum DebugLevel : uint32_t {
  ZQDBG_ERROR = 0x1,
  ZQDBG_WARN = 0x2,
  ZQDBG_INFO = 0x4,
  ZQDBG_PROC = 0x10,
  ZQDBG_REPORT = 0x10000000,
  ZQDBG_DUMP = 0x40000000,
};

// Fixed category indices (DebugCategory).
enum DebugCategory : int {
  ZQDBG_DEFAULT = 0,
  ZQDBG_VERSION = 1,
  ZQDBG_IO = 2,
  ZQDBG_LINK = 3,
  ZQDBG_I2C = 4,
  ZQDBG_SPI = 5,
  ZQDBG_EEPROM = 6,
  ZQDBG_SYS = 7,
  ZQDBG_GRAB = 8,  // fed by the [stream] and [grab] sections
  ZQDBG_GPIO = 9,
  ZQDBG_FPGA = 10,
  ZQDBG_MCU = 11,
  ZQDBG_ROM = 12,
  ZQDBG_POWER = 13,
  ZQDBG_API = 14,
  ZQDBG_IMGP = 15,
  ZQDBG_SENSOR = 16,
  ZQDBG_TRIGGER = 17,
  ZQDBG_OS = 18,
  ZQDBG_REMOTE = 19,
  ZQDBG_FRAME = 20,
  ZQDBG_PARAM = 21,
  ZQDBG_INIT = 22,
  ZQDBG_ENUM = 23,
  ZQDBG_MIPI = 24,
  ZQDBG_LC = 25,
  ZQDBG_APP = 31,
  ZQDBG_CATEGORY_COUNT = 32,
};

// Host mask of a category (plain process-wide values, read without a lock).
uint32_t DbgHostMask(int category);
// Category name ("link", "grab", ...; "" for the unnamed ones).
const char* DbgCategoryName(int category);

// Stamps the current time and hands the message to the bound sink (a no-op when no
// log library is bound).
void LogWrite(uint32_t level, const char* prefix, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats into the caller's 128-byte buffer, truncating.
void FormatLogPrefix(char buffer[128], const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- configuration -----------------------------------------------------------------

// Reads zqdbg.ini from the plug-in's folder (or, unless [global] "enable" is set there,
// from its parent folder) into the host and device masks. Installs the crash-dump
// handler when [global] "dmp" is set in the plug-in's own folder.
void LoadDbgConfig();
// Same, with the plug-in's folder given (tests; the folder ends in '/').
void LoadDbgConfigFromFolder(const char* moduleFolder);
// LoadDbgConfig, then binds the log library from the chosen folder by absolute path.
void InitDbgLog();
void InitDbgLogFromFolder(const char* moduleFolder);
// Unbinds the log library (the sink does nothing afterwards). Used at unload and by tests.
void ReleaseDbgLog();

// Device-side masks (32 words, sent to the board at open) and the remote-log flag.
void DbgGetDeviceMasks(uint32_t masks[ZQDBG_CATEGORY_COUNT]);
bool DbgRemoteEnabled();
// Crash-dump flag of the last configuration load, and the once-per-process
// re-installation done by the first device open after it.
bool DbgCrashDumpEnabled();
void DbgReinstallCrashFilterOnce();
// Folder chosen by the last load (ends in '/'; empty before the first load).
const char* DbgChosenFolder();
// True when a log library is bound.
bool DbgLogBound();

// File name of a crash dump taken at the given local time:
// "%04d%02d%02d-%d-%d-%d-%d.dmp" (year, month, day, hour, minute, second, ms).
void FormatCrashDumpName(char* buffer, unsigned size, int year, int month, int day, int hour,
                         int minute, int second, int millis);

// --- process-wide helpers -------------------------------------------------------------

// Monotonic microseconds. `frequency` is kept for callers that pass a cached counter
// frequency; the counter is the monotonic clock in nanoseconds, so it has no effect.
uint64_t GetMicroseconds(uint64_t frequency = 0);
// Spins until more than `microseconds` have passed; returns the elapsed microseconds.
uint64_t BusyWaitMicroseconds(uint16_t microseconds);
// Splits a console line in place at blanks and tabs into at most 9 words.
int SplitWords(char* line, char* words[9]);
// One number: hexadecimal after "0x", else decimal. True when one was read.
bool ParseNumber(const char* text, uint32_t* value);

// Device-related message: prefix "%s/%s" of the device name and the category name;
// `device` may be null for messages without a device (prefix = category name).
#define ZQ_LOG(category, level, device, ...)                                        \
  do {                                                                              \
    if (DbgHostMask(category) & (level)) {                                          \
      char zq_log_prefix_[128];                                                     \
      const char* zq_log_dev_ = (device);                                           \
      if (zq_log_dev_)                                                              \
        FormatLogPrefix(zq_log_prefix_, "%s/%s", zq_log_dev_, DbgCategoryName(category)); \
      else                                                                          \
        FormatLogPrefix(zq_log_prefix_, "%s", DbgCategoryName(category));           \
      LogWrite((level), zq_log_prefix_, __VA_ARGS__);                               \
    }                                                                               \
  } while (0)

// Register scripts: small text files of sensor-bus operations (delay, register write,
// register read) in a [ParaList] section, five fields a line, and the runs that play them
// against the sensor through the device SDK:
// - the slot runs (three slots, each its own log) and the looped run (PASS/FAIL lines),
//   performed by ScriptRunner on a thread of its own, progress reported through a
//   callback;
// - the immediate run, performed on the caller's thread, stopping at the first failure.
// Nothing here touches a widget: the debug dialog turns the callbacks into queued calls.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session/zq_sdk.h"

// Capacities, in int32 (five a entry): the script buffer of the slots and the looped run,
// and the immediate run's local buffer; the immediate run keeps at most this many reads.
inline constexpr int kScriptBufferInts = 65536;     // 13,107 entries
inline constexpr int kImmediateBufferInts = 32768;  // 6,553 entries
inline constexpr int kImmediateMaxReads = 333;
inline constexpr int kScriptFieldCount = 5;

// ReadScriptParaList results besides a count: no entries (or no file), and a script with
// more entries than the buffer holds.
inline constexpr int kScriptNoEntries = -10;
inline constexpr int kScriptTooLong = -11;

enum ScriptOp : int32_t { kScriptDelay = 0, kScriptWrite = 1, kScriptRead = 2 };

// Parses the [ParaList] section of a script into `buffer` (five int32 an entry: operation,
// slave, register, value, mode). Returns the number of int32 stored (a multiple of 5),
// kScriptNoEntries when the path is empty, the file cannot be read or holds no entry, and
// kScriptTooLong when the entries do not fit in `capacity` int32 (nothing usable then).
int ReadScriptParaList(const std::string& path, int32_t* buffer, int capacity);

// The message for a refused script (kScriptTooLong), naming the entry limit.
std::string ScriptTooLongMessage(int capacityInts);

// The file names (without folder) of `folder`/*.ini, in directory order.
std::vector<std::string> ListSendConfigFiles(const std::string& folder);

// The name of a new log file of run `slot` (0 the looped run, 1..3 the slots) in `folder`
// for the local time `t`: "send_1_Register-YYYYMMDDhhmmss", "send_2_Register-MMDDhhmmss",
// "send_3_Register-MMDDhhmmss", ".txt"; when that file exists, "_2", "_3", … is added
// before the extension, so that an earlier log is never replaced.
std::string NewScriptLogPath(const std::string& folder, int slot, const std::tm& t);

// One result of the immediate run's reads.
struct ScriptReadResult {
  int slave = 0;
  int reg = 0;
  int value = 0;
};

struct ImmediateRunResult {
  std::string failure;                   // the failure's message, empty when none
  std::vector<ScriptReadResult> reads;   // in order
  std::string ReadsText() const;         // one "addr=..,reg=..,data=..\r\n" line per read
};

// Waits `ms` milliseconds (the scripts' delays); tests replace it with a recorder.
using ScriptWait = std::function<void(int ms)>;
ScriptWait DefaultScriptWait();

// The immediate run over `ints` int32 of `entries`: writes (16-bit values, one retry),
// reads, delays (value & 0xFF ms); stops at the first failure. A script that reads more
// than kImmediateMaxReads registers is refused before any operation, with a message.
ImmediateRunResult RunImmediateScript(ZqSdk& sdk, int devId, const int32_t* entries, int ints,
                                      const ScriptWait& wait = DefaultScriptWait());

// The slot runs and the looped run on a worker thread. One run at a time: Start refuses a
// second run while one is active. A run stops between two steps and during its delays
// when asked (Stop, the destructor), so that its owner never waits for the rest of a
// long loop.
class ScriptRunner {
 public:
  enum Run { kLoop = 0, kSlot1 = 1, kSlot2 = 2, kSlot3 = 3 };

  struct Callbacks {
    std::function<void(int percent)> progress;    // worker thread; 0..100
    std::function<void(bool shown)> showProgress; // worker thread
    // Worker thread, once at the end of every run that was not stopped by its owner:
    // "Perform the end", or what stopped the run (a log that could not be created).
    std::function<void(const std::string& message)> finished;
  };

  ScriptRunner(ZqSdk& sdk, std::string logFolder);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Starts `run` over the first `ints` int32 of `entries` (copied), for `cycles` cycles
  // (the looped run only) with the device id taken now. False when a run is active.
  bool Start(Run run, const int32_t* entries, int ints, int devId, int cycles, Callbacks callbacks);
  bool Running() const;
  // Waits for the run's end.
  void Wait();
  // Asks a run to stop at its next step (at once when it is in a delay) and waits for its
  // thread: returns after the step in progress, one bus transfer at most.
  void Stop();
  // The runs' delay: `ms` milliseconds, or less when a stop is asked. False when it is.
  bool SleepUnlessStopped(int ms);
  // The log file of the last run started (empty before the first one).
  std::string LastLogPath() const;

  // Tests: the waits (SleepUnlessStopped when none is set) and the clock that names the log.
  void SetWait(ScriptWait wait) { m_Wait = std::move(wait); }
  void SetClock(std::function<std::tm()> clock) { m_Clock = std::move(clock); }

  // The runs themselves, on the calling thread, writing `log` (tests call them directly);
  // each ends early when a stop is asked.
  void RunSendScript(std::FILE* log, const std::vector<int32_t>& entries, int cycles, int devId,
                     const std::function<void(int)>& progress);
  void RunSlotScript(std::FILE* log, int slot, const std::vector<int32_t>& entries, int devId,
                     const std::function<void(int)>& progress);

 private:
  void Worker(Run run, std::vector<int32_t> entries, int devId, int cycles, Callbacks callbacks, std::string logPath);
  bool Delay(int ms);  // the set wait or SleepUnlessStopped; false when a stop is asked
  bool Stopping() const;

  ZqSdk& m_Sdk;
  const std::string m_LogFolder;
  ScriptWait m_Wait;
  std::function<std::tm()> m_Clock;
  mutable std::mutex m_Lock;
  std::condition_variable m_StopAsked;  // with m_Lock
  bool m_bStop = false;     // guarded by m_Lock
  bool m_bRunning = false;  // guarded by m_Lock
  std::string m_LastLog;    // guarded by m_Lock
  std::thread m_Thread;     // started and joined on the owner's thread
};

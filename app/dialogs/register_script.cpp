/*
 * Reads register scripts from the [ParaList] section of a text file into flat int arrays of
 * kScriptFieldCount ints per entry, whose first five hold operation, slave, register, value and
 * mode, and runs them against a ZqSdk device. RunImmediateScript runs on the caller's thread and
 * stops at the first failure. ScriptRunner runs a copy of the entries on one worker thread and
 * writes result lines to a new log file, either as repeated cycles (kLoop) or once for a slot.
 * Start, Stop and Worker share m_bRunning, m_bStop and m_LastLog under m_Lock; Stop wakes
 * SleepUnlessStopped through m_StopAsked and then joins the thread.
 */
#include "app/dialogs/register_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"

namespace {

std::string Trim(const std::string& s) {
  // std::isspace needs unsigned char values, hence the casts.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One field: "0x" and hexadecimal digits, else a decimal number (optional sign); the
// number ends at the first other character. False when neither form begins the text.
bool ParseField(const std::string& text, int32_t* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  // Example: "0x1F" gives 31, "0xFFFFFFFF" gives -1 after the cast to int32_t, and "0x100000000"
  // is refused as out of range. A "0x" text with no hex digit after it falls through to the
  // decimal parse, which reads only the leading 0.
  if (text.size() > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    uint32_t v = 0;
    auto r = std::from_chars(b + 2, e, v, 16);
    if (r.ec == std::errc()) {
      *out = static_cast<int32_t>(v);
      return true;
    }
    if (r.ec == std::errc::result_out_of_range) return false;
  }
  const char* p = b;
  // from_chars does not take a leading '+', so it is skipped by hand.
  if (p < e && *p == '+') ++p;
  int32_t v = 0;
  auto r = std::from_chars(p, e, v, 10);
  // The '-' check refuses "+-5", which from_chars would otherwise read as -5 after the skipped
  // '+'.
  if (r.ec != std::errc() || (p != b && *p == '-')) return false;
  *out = v;
  return true;
}

std::string Format(const char* fmt, auto... args) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  // snprintf returns the untruncated length; clamping to 255 keeps the string inside buf, so an
  // overlong line keeps its first 255 characters and an encoding error gives an empty string.
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

void Put(std::FILE* log, const std::string& line) {
  // A null log writes nothing, so callers need no check of their own.
  if (log) std::fwrite(line.data(), 1, line.size(), log);
}

bool IsMultiByteMode(int mode) { return mode >= 5 && mode <= 8; }

// Register and data widths of slot 1's multi-byte modes 5 to 8.
void MultiByteWidths(int mode, uint8_t* regBytes, uint32_t* dataBytes) {
  switch (mode) {
    case 5: *regBytes = 2, *dataBytes = 4; break;
    case 6: *regBytes = 4, *dataBytes = 4; break;
    case 7: *regBytes = 4, *dataBytes = 1; break;
    // Mode 8 and any other value take the default of 1 register byte and 4 data bytes; callers
    // reach this only for modes 5..8.
    default: *regBytes = 1, *dataBytes = 4; break;
  }
}

}  // namespace

int ReadScriptParaList(const std::string& path, int32_t* buffer, int capacity) {
  // A buffer too small for one entry gives kScriptNoEntries, as does a file that cannot be opened.
  if (path.empty() || !buffer || capacity < kScriptFieldCount) return kScriptNoEntries;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kScriptNoEntries;
  // fields lives across lines: a field that is missing or does not parse keeps the previous
  // entry's value, 0 before the first entry.
  int32_t fields[kScriptFieldCount] = {};
  bool inList = false;
  bool tooLong = false;
  int count = 0;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // "[ParaList]" (any case, blanks around it) starts the list again; any other
      // section ends it.
      inList = Lower(line) == "[paralist]";
      // A later [ParaList] discards what earlier ones gathered, including the too-long state, so
      // only the last list counts.
      if (inList) count = 0, tooLong = false;
      continue;
    }
    if (!inList) continue;
    // Lines that begin with '/', ']', ',' or ';' are skipped whole.
    if (line[0] == '/' || line[0] == ']' || line[0] == ',' || line[0] == ';') continue;
    const size_t slash = line.find('/');
    // Everything from the first '/', then from the first ']', is dropped. Example:
    // "1,0x20,0x10,5,0 // x" keeps "1,0x20,0x10,5,0".
    if (slash != std::string::npos) line.resize(slash);
    const size_t bracket = line.find(']');
    if (bracket != std::string::npos) line.resize(bracket);
    line = Trim(line);
    if (line.empty()) continue;
    size_t start = 0;
    // Fields the line does not reach keep the previous entry's values; after the last field start
    // becomes size + 1, which ends the loop.
    for (int f = 0; f < kScriptFieldCount && start <= line.size(); ++f) {
      size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      int32_t v;
      if (ParseField(Trim(line.substr(start, comma - start)), &v)) fields[f] = v;
      start = comma + 1;
    }
    // Once the buffer is full the rest of the file is still read, so a later [ParaList] can reset;
    // otherwise the result is kScriptTooLong and no count is returned.
    if (count + kScriptFieldCount > capacity) {
      tooLong = true;
      continue;
    }
    std::copy(fields, fields + kScriptFieldCount, buffer + count);
    count += kScriptFieldCount;
  }
  if (tooLong) return kScriptTooLong;
  // A list with no data lines gives kScriptNoEntries, never 0.
  return count > 0 ? count : kScriptNoEntries;
}

std::string ScriptTooLongMessage(int capacityInts) {
  // capacityInts counts ints, so dividing by kScriptFieldCount gives the entry limit shown.
  return Format("The script holds more than %d entries and is not run.", capacityInts / kScriptFieldCount);
}

std::vector<std::string> ListSendConfigFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the listing and returns what was found so far; only the folder's own entries are
  // visited, and ".ini" is compared case-sensitively, so "A.INI" is left out.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (p.extension() == ".ini" && it->is_regular_file(ec)) names.push_back(p.filename().string());
  }
  return names;
}

std::string NewScriptLogPath(const std::string& folder, int slot, const std::tm& t) {
  std::string stem;
  // Slot 1, and anything below it, uses a four-digit year; other slots drop the year and carry the
  // slot number, every other time part two digits wide.
  if (slot <= 1)
    stem = Format("send_1_Register-%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
  else
    stem = Format("send_%d_Register-%02d%02d%02d%02d%02d", slot, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string path = dir + stem + ".txt";
  std::error_code ec;
  // A taken name gets "_2", "_3" and so on; after "_9999" the loop stops and returns that last
  // name whether it exists or not, and Worker's O_EXCL open then fails on an existing one.
  for (int n = 2; std::filesystem::exists(path, ec) && n < 10000; ++n) path = dir + stem + "_" + std::to_string(n) + ".txt";
  return path;
}

std::string ImmediateRunResult::ReadsText() const {
  std::string text;
  // One line per read result, in script order, each ending in CRLF.
  for (const ScriptReadResult& r : reads)
    text += Format("addr=0x%02x\xEF\xBC\x8Creg=0x%04x,data=0x%04x\r\n", r.slave, r.reg, r.value);
  return text;
}

ScriptWait DefaultScriptWait() {
  return [](int ms) {
    // Zero and negative waits return at once.
    if (ms > 0) platform::SleepMs(static_cast<uint32_t>(ms));
  };
}

ImmediateRunResult RunImmediateScript(ZqSdk& sdk, int devId, const int32_t* entries, int ints,
                                      const ScriptWait& wait) {
  ImmediateRunResult result;
  int reads = 0;
  // Reads are counted before anything is sent, so a script over kImmediateMaxReads touches no
  // register; trailing ints short of a whole entry are ignored.
  for (int i = 0; i + kScriptFieldCount <= ints; i += kScriptFieldCount)
    if (entries[i] == kScriptRead) ++reads;
  if (reads > kImmediateMaxReads) {
    result.failure = Format("The script reads more than %d registers and is not run.", kImmediateMaxReads);
    return result;
  }
  for (int i = 0; i + kScriptFieldCount <= ints; i += kScriptFieldCount) {
    const int32_t* e = entries + i;
    const uint8_t slave = static_cast<uint8_t>(e[1] & 0xFF);
    const uint16_t reg = static_cast<uint16_t>(e[2] & 0xFFFF);
    const uint16_t value = static_cast<uint16_t>(e[3] & 0xFFFF);
    const uint8_t mode = static_cast<uint8_t>(e[4] & 0xFF);
    if (e[0] == kScriptDelay) {
      // Only the low 8 bits of the value give the delay, so at most 255 ms.
      wait(e[3] & 0xFF);
    } else if (e[0] == kScriptWrite) {
      // A failed write is tried once more; a second failure ends the run with the script's slave,
      // register and value in the message, and entries already sent stay written.
      if (sdk.WriteSensorReg(slave, reg, value, mode, devId) != 1 &&
          sdk.WriteSensorReg(slave, reg, value, mode, devId) != 1) {
        result.failure = Format("addr=0x%02x\xEF\xBC\x8Creg=0x%04x,data=0x%04x abnormal", slave, reg, value);
        return result;
      }
    } else if (e[0] == kScriptRead) {
      uint16_t read = 0;
      if (sdk.ReadSensorReg(slave, reg, &read, mode, devId) != 1) {
        // The failure text shows the script's value field, not a read value.
        result.failure = Format("reg=0x%04x,data=0x%04x", reg, value);
        return result;
      }
      result.reads.push_back({slave, reg, read});
    }
  }
  return result;
}

ScriptRunner::ScriptRunner(ZqSdk& sdk, std::string logFolder) : m_Sdk(sdk), m_LogFolder(std::move(logFolder)) {
  m_Clock = [] {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills this local tm rather than shared static storage, so the clock can run on
    // any thread.
    localtime_r(&now, &t);
    return t;
  };
}

// Stop joins the worker, so the thread never outlives the runner it uses.
ScriptRunner::~ScriptRunner() { Stop(); }

bool ScriptRunner::Running() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_bRunning;
}

void ScriptRunner::Wait() {
  // joinable() is false before the first Start and after a join, so a second Wait does nothing.
  if (m_Thread.joinable()) m_Thread.join();
}

void ScriptRunner::Stop() {
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // The flag is set under the lock before notify_all, so a sleeper checking its predicate cannot
    // miss it; it stays true until the next Start clears it.
    m_bStop = true;
  }
  m_StopAsked.notify_all();
  Wait();
}

bool ScriptRunner::Stopping() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_bStop;
}

bool ScriptRunner::SleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> g(m_Lock);
  // The predicate ends the wait as soon as Stop sets m_bStop and ignores spurious wakeups; ms <= 0
  // skips waiting and only reports the flag.
  if (ms > 0) m_StopAsked.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_bStop; });
  return !m_bStop;
}

bool ScriptRunner::Delay(int ms) {
  // With m_Wait set, Stop cannot cut the wait short; the flag is read only after it returns.
  if (!m_Wait) return SleepUnlessStopped(ms);
  m_Wait(ms);
  return !Stopping();
}

std::string ScriptRunner::LastLogPath() const {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_LastLog;
}

bool ScriptRunner::Start(Run run, const int32_t* entries, int ints, int devId, int cycles, Callbacks callbacks) {
  {
    std::lock_guard<std::mutex> g(m_Lock);
    // Test and set happen under one lock, so of two concurrent Starts only one passes; a Start
    // during a run returns false and changes nothing.
    if (m_bRunning) return false;
    m_bRunning = true;
    m_bStop = false;
  }
  // Worker clears m_bRunning as its last step while its thread may still be exiting, so the join
  // must come before m_Thread is reassigned; assigning to a joinable std::thread calls
  // std::terminate.
  Wait();  // the previous run's thread has ended; collect it
  std::vector<int32_t> copy;
  // The entries are copied and cut to whole entries, so the caller's buffer may change once Start
  // returns; ints = 2 * kScriptFieldCount + 3 copies two entries.
  if (entries && ints > 0) copy.assign(entries, entries + (ints - ints % kScriptFieldCount));
  // kLoop logs under slot 1's name pattern; other runs use their enum value as the slot number.
  const std::string logPath = NewScriptLogPath(m_LogFolder, run == kLoop ? 1 : static_cast<int>(run), m_Clock());
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_LastLog = logPath;
  }
  // The thread owns its copy of the entries and its callbacks.
  m_Thread = std::thread(&ScriptRunner::Worker, this, run, std::move(copy), devId, cycles, std::move(callbacks),
                         logPath);
  return true;
}

void ScriptRunner::Worker(Run run, std::vector<int32_t> entries, int devId, int cycles, Callbacks cb,
                          std::string logPath) {
  auto progress = [&](int percent) {
    if (cb.progress) cb.progress(percent);
  };
  std::error_code ec;
  // A folder that cannot be created is not reported here; the open below then fails and the
  // message says so.
  std::filesystem::create_directories(m_LogFolder, ec);
  // O_EXCL: a log of the same name that appeared meanwhile is kept, never overwritten.
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  std::FILE* log = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  // When fdopen fails no FILE owns the descriptor, so it is closed here.
  if (!log && fd >= 0) ::close(fd);
  std::string message = "Perform the end";
  if (!log) {
    message = "Cannot create the log file " + logPath;
  } else {
    if (run == kLoop) {
      RunSendScript(log, entries, cycles, devId, progress);
    } else {
      // showProgress(true) is sent only for slot runs, while showProgress(false) is sent after
      // every run.
      if (cb.showProgress) cb.showProgress(true);
      RunSlotScript(log, static_cast<int>(run), entries, devId, progress);
    }
    std::fclose(log);
  }
  // A run its owner stopped tells nobody: the owner is going.
  if (cb.finished && !Stopping()) cb.finished(message);
  if (cb.showProgress) cb.showProgress(false);
  std::lock_guard<std::mutex> g(m_Lock);
  // m_bRunning is cleared only after the callbacks, so a new Start cannot begin while this run is
  // still reporting.
  m_bRunning = false;
}

void ScriptRunner::RunSendScript(std::FILE* log, const std::vector<int32_t>& entries, int cycles, int devId,
                                 const std::function<void(int)>& progress) {
  // Trailing ints short of a whole entry are skipped.
  const size_t n = entries.size() - entries.size() % kScriptFieldCount;
  // Stop is checked before each cycle and each entry, and Delay returns early on a stop, so a stop
  // ends the run within one register access.
  for (int cycle = 1; cycle <= cycles && !Stopping(); ++cycle) {
    Put(log, Format("The%dTime\r\n", cycle));
    for (size_t i = 0; i < n; i += kScriptFieldCount) {
      if (Stopping()) return;
      const int32_t* e = &entries[i];
      const int op = e[0];
      const uint8_t slave = static_cast<uint8_t>(e[1] & 0xFF);
      const uint16_t reg = static_cast<uint16_t>(e[2] & 0xFFFF);
      const uint16_t value = static_cast<uint16_t>(e[3] & 0xFFFF);
      const uint8_t mode = static_cast<uint8_t>(e[4] & 0xFF);
      if (op == kScriptDelay) {
        const int ms = e[3] & 0xFF;
        if (!Delay(ms)) return;
        // The delay is logged after the wait, and not at all when a stop cuts it short.
        Put(log, Format("Delay(%d)\r\n", ms));
      } else if (op == kScriptWrite) {
        // A failed write is tried once more: PASS is logged for a first success, FAIL when both
        // tries fail, and nothing when the second try succeeds.
        if (m_Sdk.WriteSensorReg(slave, reg, value, mode, devId) == 1) {
          Put(log, Format("0x%02x,0x%02x,0x%04x,0x%04x,0x%02x PASS\n", op, slave, reg, value, mode));
        } else if (m_Sdk.WriteSensorReg(slave, reg, value, mode, devId) != 1) {
          Put(log, Format("0x%02x,0x%02x,0x%04x,0x%04x,0x%02x FAIL\n", op, slave, reg, value, mode));
        }
      } else if (op == kScriptRead) {
        uint16_t read = 0;
        const bool ok = m_Sdk.ReadSensorReg(slave, reg, &read, mode, devId) == 1;
        // The fifth logged field is the value read on success and 0 on failure, where write lines
        // show the mode.
        Put(log, Format("0x%02x,0x%02x,0x%04x,0x%04x,0x%02x %s\n", op, slave, reg, value, ok ? read : 0,
                        ok ? "PASS" : "FAIL"));
      }
    }
    // Percent after each finished cycle; int64_t keeps cycle * 100 from overflowing. Example:
    // cycle 3 of 4 gives 75.
    if (progress && cycles > 0) progress(static_cast<int>(static_cast<int64_t>(cycle) * 100 / cycles));
  }
}

void ScriptRunner::RunSlotScript(std::FILE* log, int slot, const std::vector<int32_t>& entries, int devId,
                                 const std::function<void(int)>& progress) {
  const int count = static_cast<int>(entries.size() - entries.size() % kScriptFieldCount);
  // line counts logged lines, not entries: put increments it, so delays and silent retries do not
  // advance it.
  int line = 1;
  auto put = [&](const std::string& text) {
    Put(log, text);
    ++line;
  };
  for (int offset = 0; offset < count; offset += kScriptFieldCount) {
    if (Stopping()) return;
    const int32_t* e = &entries[static_cast<size_t>(offset)];
    const int op = e[0];
    const uint8_t slave = static_cast<uint8_t>(e[1] & 0xFF);
    const uint32_t reg32 = static_cast<uint32_t>(e[2]);
    const uint16_t reg = static_cast<uint16_t>(e[2] & 0xFFFF);
    const uint16_t value = static_cast<uint16_t>(e[3] & 0xFFFF);
    const int mode = e[4];
    const uint8_t sdkMode = static_cast<uint8_t>(mode & 0xFF);
    if (op == kScriptDelay) {
      // Slot 1 takes 16 bits of the value as milliseconds, up to 65535; other slots take 8 bits,
      // up to 255.
      if (!Delay(slot == 1 ? (e[3] & 0xFFFF) : (e[3] & 0xFF))) return;
    } else if (op == kScriptWrite) {
      if (slot == 1 && IsMultiByteMode(mode)) {
        uint8_t regBytes;
        uint32_t dataBytes;
        MultiByteWidths(mode, &regBytes, &dataBytes);
        const uint32_t v = static_cast<uint32_t>(e[3]);
        // The value goes out most significant byte first, and a one-byte mode sends only the low
        // byte. Example: mode 5 with register 0x12345 and value 0x0A0B0C0D sends register 0x2345
        // as 2 bytes and data 0A 0B 0C 0D.
        const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        const uint8_t* data = dataBytes == 1 ? bytes + 3 : bytes;
        const uint32_t r = regBytes == 4 ? reg32 : regBytes == 2 ? (reg32 & 0xFFFF) : (reg32 & 0xFF);
        bool ok = m_Sdk.WriteSensorI2cEx(slave, r, regBytes, data, dataBytes, devId) == 1;
        // Same retry rule as RunSendScript: "ok" for a first success, "Fail" when the second try
        // fails too, nothing logged when it succeeds.
        if (ok) {
          if (dataBytes == 1)
            put(Format("%d Write ok 0x%x,0x%04x,0x%04x\n", line, slave, r, bytes[3]));
          else
            put(Format("%d Write ok 0x%x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x\n", line, slave, r, bytes[0], bytes[1],
                       bytes[2], bytes[3]));
        } else if (m_Sdk.WriteSensorI2cEx(slave, r, regBytes, data, dataBytes, devId) != 1) {
          if (dataBytes == 1)
            put(Format("%d Write Fail  0x%x,0x%04x,0x%04x\n", line, slave, r, bytes[3]));
          else
            put(Format("%d Write Fail  0x%x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x\n", line, slave, r, bytes[0], bytes[1],
                       bytes[2], bytes[3]));
        }
      } else {
        if (m_Sdk.WriteSensorReg(slave, reg, value, sdkMode, devId) == 1)
          put(Format("%d Write ok 0x%x,0x%04x,0x%04x\n", line, slave, reg, value));
        else if (m_Sdk.WriteSensorReg(slave, reg, value, sdkMode, devId) != 1)
          put(Format("%d Write Fail  0x%x,0x%04x,0x%04x\n", line, slave, reg, value));
      }
    } else if (op == kScriptRead) {
      if (slot == 1 && IsMultiByteMode(mode)) {
        uint8_t regBytes;
        uint32_t dataBytes;
        MultiByteWidths(mode, &regBytes, &dataBytes);
        const uint32_t r = regBytes == 4 ? reg32 : regBytes == 2 ? (reg32 & 0xFFFF) : (reg32 & 0xFF);
        uint8_t buf[4] = {};
        bool ok = m_Sdk.ReadSensorI2cEx(slave, r, regBytes, buf, dataBytes, 0, devId) == 1;
        const char* word = "ok";
        bool write = true;
        // After a failed first read the buffer is cleared and the read retried; a successful retry
        // logs nothing, a failed one logs "Fail " with zero bytes. In a one-byte mode the byte
        // read sits in buf[0].
        if (!ok) {
          std::fill(buf, buf + 4, 0);
          ok = m_Sdk.ReadSensorI2cEx(slave, r, regBytes, buf, dataBytes, 0, devId) == 1;
          if (ok) write = false;  // a second try that succeeds is not logged
          std::fill(buf, buf + 4, 0);  // a failed read's bytes are not shown as read
          word = "Fail ";
        }
        if (write) {
          if (dataBytes == 1)
            put(Format("%d read %s 0x%x,0x%04x,0x%04x\n", line, word, slave, r, buf[0]));
          else
            put(Format("%d read %s 0x%x,0x%04x,0x%04x,0x%04x,0x%04x,0x%04x\n", line, word, slave, r, buf[0], buf[1],
                       buf[2], buf[3]));
        }
      } else if (slot == 1) {
        uint16_t read = 0;
        // Slot 1 retries a failed read once and logs a failure, with 0 as data, only when both
        // tries fail.
        if (m_Sdk.ReadSensorReg(slave, reg, &read, sdkMode, devId) == 1) {
          put(Format("%d read ok 0x%x,0x%04x,0x%04x\n", line, slave, reg, read));
        } else {
          if (m_Sdk.ReadSensorReg(slave, reg, &read, sdkMode, devId) != 1)
            put(Format("%d read Fail  0x%x,0x%04x,0x%04x\n", line, slave, reg, 0));
        }
      } else {
        uint16_t read = 0;
        // Other slots read once, without a retry.
        if (m_Sdk.ReadSensorReg(slave, reg, &read, sdkMode, devId) == 1)
          put(Format("%d Read OK 0x%x,0x%04x,0x%04x\n", line, slave, reg, read));
        else
          put(Format("%d Read Fial 0x%x,0x%04x,0x%04x\n", line, slave, reg, 0));
      }
    }
    // Progress is sent only when offset is a multiple of 10, as offset * 100 / count; the closing
    // 100 below follows every run that reaches the end, but not one a stop returns from.
    if (progress && offset % 10 == 0 && count > 0)
      progress(static_cast<int>(static_cast<int64_t>(offset) * 100 / count));
  }
  if (progress) progress(100);
}

// DbgInstFile: the device object's shared debug file. A hidden file in the user's home
// folder that other processes open by the device's name (and may map): statistics
// counters with an eight-sample history, live stream values, text templates and a
// command area. The record at its start has a fixed little-endian layout (below); the
// rest of the file holds the values area, the templates, and the command and reply
// areas. Every field is read and written through this class, bounded by the laid-out
// size, with pread and pwrite: this process never maps the file, so whatever another
// process does to it (shrink it, grow it, fill it with garbage) no access can fault.
// Reads past the file's end give zeros.
//
// DbgNamedEvent: a named auto-reset event that another process can open by name (a
// POSIX named semaphore).
#pragma once
#include <semaphore.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"


class DbgInstFile {
 public:
  // ---- record layout ----
  static constexpr uint32_t kMagic = 0x44334442;  // "BD3D"
  static constexpr uint32_t kOffMagic = 0;
  static constexpr uint32_t kOffFlags = 8;  // bit 0: a device object has the instance open
  static constexpr uint32_t kOffStartTime = 16;
  static constexpr uint32_t kOffEndTime = 24;
  static constexpr uint32_t kOffValuesOffset = 32;
  static constexpr uint32_t kOffValuesSize = 36;
  static constexpr uint32_t kOffCountersOffset = 40;
  static constexpr uint32_t kOffCountersSize = 44;
  static constexpr uint32_t kOffCommand = 64;  // bit 31 pending, bits 0-30 the number
  static constexpr uint32_t kOffAnswer = 68;
  static constexpr uint32_t kOffCommandArea = 72;  // offset, size
  static constexpr uint32_t kOffReplyArea = 80;    // offset, size
  static constexpr uint32_t kOffEventName = 88;
  static constexpr uint32_t kEventNameSize = 32;
  static constexpr uint32_t kOffNotifyName = 120;
  static constexpr uint32_t kNotifyNameSize = 48;
  static constexpr uint32_t kOffTemplates = 168;  // 16 entries: u32 0, u32 0, u32 offset, u32 length
  static constexpr uint32_t kTemplateParts = 16;
  static constexpr uint32_t kTemplateEntrySize = 16;
  static constexpr uint32_t kOffCounters = 424;
  static constexpr uint32_t kCounterCount = 43;
  static constexpr uint32_t kCounterSize = 160;
  static constexpr uint32_t kCounterNameSize = 30;
  static constexpr uint32_t kCounterNext = 30;     // u8 index of the next sample
  static constexpr uint32_t kCounterSamples = 32;  // 8 x (u64 time, u64 value)
  static constexpr uint32_t kCounterRing = 8;
  static constexpr uint32_t kRecordSize = 7304;
  static constexpr uint32_t kCountersBytes = kCounterCount * kCounterSize;
  static constexpr uint32_t kValuesOffset = (kOffCounters + kCountersBytes) / 64 * 64 + 64;
  static constexpr uint32_t kValuesSize = 8192;
  static constexpr uint32_t kTemplatesStart = (kValuesOffset + kValuesSize) / 64 * 64 + 64;
  static constexpr uint32_t kDefaultSize = 32768;
  // The last word of the laid-out size: a file shrunk by another process (and grown
  // again) has lost it, whatever else it kept.
  static constexpr uint32_t kTailMagic = 0x4C494154;  // "TAIL"
  static constexpr uint32_t kTailSize = 4;

  static_assert(kOffNotifyName + kNotifyNameSize == kOffTemplates, "names end at the template table");
  static_assert(kOffTemplates + kTemplateParts * kTemplateEntrySize == kOffCounters, "table ends at the counters");
  static_assert(kCounterSamples + kCounterRing * 16 == kCounterSize, "a counter record is 160 bytes");
  static_assert(kCountersBytes == 6880, "43 counter records");
  static_assert(kOffCounters + kCountersBytes == kRecordSize, "the record is 7304 bytes");
  static_assert(kValuesOffset == 7360, "values area after the record");
  static_assert(kTemplatesStart == 15616, "templates after the values area");

  static const char* const kCounterNames[kCounterCount];

  DbgInstFile() = default;
  ~DbgInstFile() { Close(); }
  DbgInstFile(const DbgInstFile&) = delete;
  DbgInstFile& operator=(const DbgInstFile&) = delete;

  // ---- names ----
  // The device name as it may appear in a file name or an IPC name: letters, digits,
  // '-', '_' and '.' kept, every other byte '_', at most 120 characters (a longer name
  // keeps its start and gets a hash of the whole name), never empty and never starting
  // with '.'.
  static std::string SafeName(const char* deviceName);
  // The device's identity text for the event names (27 characters at most, so that
  // "evt_%s" fits its 32-byte field): the start of SafeName and a hash of the file's
  // path. Event names are machine-wide: the hash keeps two users, and two homes, apart.
  static std::string Identity(const char* deviceName, const std::string& filePath);
  // "$HOME/.<SafeName>.dbgi" (empty when HOME is not set).
  static std::string FilePath(const char* deviceName);
  // "evt_" and an instance name made of the identity and a random part; fits the record's
  // event name field.
  static std::string EventName(const std::string& identity);

  // ---- the file ----
  // Opens or creates the file (mode 0600, a regular file of this user, no symlink) and
  // grows it to `size` bytes with its blocks reserved (a full disk fails here, not at a
  // later write). False on any failure, with `error` the errno.
  bool Open(const std::string& path, uint32_t size, int* error);
  // Another process may shrink the file: true when it still holds `Size()` bytes.
  // Otherwise its blocks are reserved again (the lost part reads as zeros, so the record
  // must be laid out anew) and false is returned; when that fails too the file is closed.
  bool Intact();
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  uint32_t Size() const { return m_size; }

  // ---- fields (all bounded by Size(); out-of-range reads give 0) ----
  uint32_t Word(uint32_t offset) const;
  void SetWord(uint32_t offset, uint32_t value);
  uint64_t Word64(uint32_t offset) const;
  void SetWord64(uint32_t offset, uint64_t value);
  // The command and answer words other processes poll: one aligned 4-byte transfer.
  uint32_t LoadShared(uint32_t offset) const;
  void StoreShared(uint32_t offset, uint32_t value);
  // Raw bytes: a byte, `n` bytes from `data`, `n` copies of `value`.
  uint8_t Byte(uint32_t offset) const;
  void SetByte(uint32_t offset, uint8_t value);
  void SetBytes(uint32_t offset, const void* data, uint32_t n);
  void Fill(uint32_t offset, uint8_t value, uint32_t n);
  // `n` bytes at `offset` into `out` (zeros past the file's end); false when out of range.
  bool Read(uint32_t offset, void* out, uint32_t n) const;
  // A NUL-terminated text of at most `size` bytes at `offset` (cut to fit).
  void SetText(uint32_t offset, uint32_t size, const std::string& text);
  // The text at `offset`, at most `size` bytes, stopping at a NUL or the end.
  std::string Text(uint32_t offset, uint32_t size) const;
  // True when [offset, offset + length) lies inside the laid-out size.
  bool Inside(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

  // ---- counters ----
  // Clears counter records whose name is not the expected one and writes the name.
  void CheckCounterNames();
  // Appends (now, previous value + delta); a delta of 0 or above 0x80000000 is ignored.
  void CounterAdd(uint32_t index, uint64_t delta, uint64_t nowUs);
  // Appends (now, value).
  void CounterSet(uint32_t index, uint64_t value, uint64_t nowUs);
  // Next-sample index and sample k of a counter (tests and readers).
  uint32_t CounterNext(uint32_t index) const;
  uint64_t CounterTime(uint32_t index, uint32_t k) const;
  uint64_t CounterValue(uint32_t index, uint32_t k) const;

  // Microseconds since 1970-01-01 UTC.
  static uint64_t NowUs();

 private:
  void Append(uint32_t index, uint64_t value, uint64_t nowUs);
  uint32_t m_size = 0;
  int m_fd = -1;
};

class DbgNamedEvent {
 public:
  DbgNamedEvent() = default;
  ~DbgNamedEvent() { Close(); }
  DbgNamedEvent(const DbgNamedEvent&) = delete;
  DbgNamedEvent& operator=(const DbgNamedEvent&) = delete;

  // Opens the event `name` (an identity-based name, see DbgInstFile), creating it when
  // `create` is set (mode 0600, exclusively). A name that exists already is used only
  // when it is this user's and nobody else's (left by an earlier run of this user, or
  // another device object of the same board); it is then not this object's to remove.
  // `drain` takes every signal left from an earlier user.
  bool Open(const std::string& name, bool create, bool drain);
  // Closes the handle; `unlink` also removes the name when this object created it.
  void Close(bool unlink = false);
  bool IsOpen() const { return m_sem != nullptr; }
  // Signals the event (at most one pending signal, like an auto-reset event).
  void Set();
  // Waits up to `timeoutMs`; true when signalled (the signal is taken).
  bool Wait(uint32_t timeoutMs);

 private:
  sem_t* m_sem = nullptr;
  std::string m_name;
  bool m_created = false;
};

// What the device object keeps of its debug instance. `lock` guards this process's
// access to the file and the file's life; the area bounds are those laid out at
// initialisation (the file's own copies are other processes' to change).
struct DbgInstState {
  DbgInstFile file;
  DbgNamedEvent command;
  DbgNamedEvent notify;
  std::thread thread;
  std::atomic<int> run{0};
  std::mutex lock;
  // The events' base name, new for each instance (random part): names other processes
  // cannot guess beforehand, and that no other device object shares.
  std::string eventName;
  uint32_t commandOffset = 0, commandSize = 0;
  uint32_t replyOffset = 0, replySize = 0;
  uint64_t openTimeUs = 0;
  uint32_t crcRecorded = 0;  // MIPI CRC errors already added to "MipiCrcErr"
  void* ldd = nullptr;       // loaded debug extension library
  std::string lddName;
};

// The stream statistics of the values area (words 96-109) and the console's "frame".
struct DbgStreamValues {
  uint32_t ok = 0, count = 0, processed = 0, ignored = 0, out = 0, problems = 0, dropped = 0;
  uint32_t crcErrors = 0, eccErrors = 0, idErrors = 0, sizeErrors = 0;
  float outRate = 0, processRate = 0;
};

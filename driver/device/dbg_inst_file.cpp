// The shared debug file and its named events.
#include "driver/device/dbg_inst_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/byte_order.h"

// The order of these names gives the counter indices, and CheckCounterNames compares each record's
// stored name against this table. The longest name here is 29 characters, so each one fits the
// 30-byte name field with its NUL and reads back unchanged.
const char* const DbgInstFile::kCounterNames[kCounterCount] = {
    "OpenCount",
    "OpenTime(sec)",
    "PlayCount",
    "PlayFail",
    "GrabTime(sec)",
    "GrabTimeout",
    "LostConnect",
    "TimeBack",
    "MipiCrcErr",
    "MipiEccErr",
    "DevLinkProblem",
    "CmdCount",
    "CmdErr",
    "CmdTimeout",
    "CmdTimeoutRatio%.6lf",
    "CmdResend",
    "CmdResendRatio%.6lf",
    "BufIdErr",
    "BufChkErr",
    "BufHdrErr",
    "BufFrameDropped",
    "HSizeChange",
    "VSizeChange",
    "FrameRate%.3f",
    "FrameProcRate%.3f",
    "FrameCount",
    "FrameIdDiscont",
    "FrameBad",
    "FrameIgnored",
    "FrameOverlapped",
    "FrameDelay(us)",
    "FrameDelayMax(us)",
    "GetFrameIntv(us)",
    "GetFrameIntvMax(us)",
    "WrSensorMultRegFailed(batch)",
    "RdSensorMultRegFailed(batch)",
    "WrSensorI2cFailed(page)",
    "RdSensorI2cFailed(page)",
    "WrSensorRegFailed(single)",
    "RdSensorRegFailed(single)",
    "RwSensorMultiRegsFailed(rw)",
    "RwMultiAddrRegsModeFailed(rw)",
    "SpecialI2cRwDataFailed(rw)",
};

namespace {

// These are the only characters kept in file and IPC names, and SafeCut turns every other byte
// into '_'.
bool SafeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// This is a 32-bit FNV-1a hash: each byte is XORed in and the result is multiplied. It runs over
// the raw text, so two names that become the same safe text still hash apart.
uint32_t Fnv1a(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
  return h;
}

// `name` made safe and cut to `limit` characters (a cut name ends in "_" and the hash
// of the whole name, so two long names that share their start stay apart).
std::string SafeCut(const char* deviceName, size_t limit) {
  // A null device name is handled as an empty one, which ends up as "_".
  const char* name = deviceName ? deviceName : "";
  std::string s;
  for (const char* p = name; *p; ++p) s += SafeChar(*p) ? *p : '_';
  if (s.empty()) s = "_";
  // The start is changed only when it is a '.'. For example, ".." becomes "_.".
  if (s[0] == '.') s[0] = '_';
  // The hash suffix is "_" and eight hex digits, nine characters in all. With a limit of 120, a
  // 200-character name keeps its first 111 safe characters and then the hash of the whole original
  // name.
  if (s.size() > limit) {
    char hash[16];
    snprintf(hash, sizeof(hash), "_%08x", Fnv1a(name));
    s.resize(limit - strlen(hash));
    s += hash;
  }
  return s;
}

}  // namespace

std::string DbgInstFile::SafeName(const char* deviceName) { return SafeCut(deviceName, 120); }

std::string DbgInstFile::Identity(const char* deviceName, const std::string& filePath) {
  // The path holds the whole device name: its hash keeps cut names apart.
  std::string id = SafeName(deviceName).substr(0, 18);
  char hash[16];
  snprintf(hash, sizeof(hash), "_%08x", Fnv1a(filePath.c_str()));
  id += hash;
  static_assert(18 + 9 + 5 <= kEventNameSize, "evt_ and the identity fit the name field");
  return id;
}

std::string DbgInstFile::FilePath(const char* deviceName) {
  // An unset or empty HOME gives an empty path, and the caller has to handle that.
  const char* home = getenv("HOME");
  if (!home || !*home) return {};
  std::string path = home;
  // This avoids a doubled slash. "/home/u" and "/home/u/" both lead to "/home/u/.<name>.dbgi".
  if (path.back() != '/') path += '/';
  return path + "." + SafeName(deviceName) + ".dbgi";
}

std::string DbgInstFile::EventName(const std::string& identity) {
  uint32_t r = 0;
  // If getrandom does not return all four bytes, the steady clock XOR the process id gives the
  // random part.
  if (getrandom(&r, sizeof(r), 0) != static_cast<ssize_t>(sizeof(r)))
    r = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<uint32_t>(getpid());
  char random[16];
  snprintf(random, sizeof(random), "%08x", r);
  // 4 + 9 + 8 + 9 characters and the NUL fit the 32-byte field.
  const std::string head = identity.substr(0, 9);
  const size_t tailLength = identity.size() > 9 ? std::min<size_t>(9, identity.size() - 9) : 0;
  const std::string tail = identity.substr(identity.size() - tailLength);
  std::string name = "evt_" + head + random + tail;
  // This cut only applies to identities longer than Identity produces.
  if (name.size() >= kEventNameSize) name.resize(kEventNameSize - 1);
  return name;
}

bool DbgInstFile::Open(const std::string& path, uint32_t size, int* error) {
  Close();
  *error = 0;
  // O_NOFOLLOW refuses a symlink in the last path component, and 0600 applies only when the file
  // is created.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st {};
  // errno can still be 0 when fstat succeeded but the type or owner check failed, so EPERM is
  // reported instead.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    *error = errno ? errno : EPERM;
    close(fd);
    return false;
  }
  // Only this user reads the file: commands in it reach the board.
  if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
  // posix_fallocate answers the error itself rather than setting errno.
  if (const int r = posix_fallocate(fd, 0, static_cast<off_t>(size)); r != 0) {
    *error = r;
    close(fd);
    return false;
  }
  // The descriptor and size are stored only after every check and the reservation have succeeded,
  // so a failed Open leaves the object closed.
  m_fd = fd;
  m_size = size;
  return true;
}

bool DbgInstFile::Intact() {
  if (m_fd < 0) return false;
  struct stat st {};
  // Any file at least as long as the laid-out size counts as intact, even if another process grew
  // it.
  if (fstat(m_fd, &st) == 0 && st.st_size >= static_cast<off_t>(m_size)) return true;
  // A shrunk file returns false even when it is regrown, so that the caller lays the record out
  // again.
  if (posix_fallocate(m_fd, 0, static_cast<off_t>(m_size)) != 0) Close();
  return false;
}

void DbgInstFile::Close() {
  if (m_fd >= 0) close(m_fd);
  m_size = 0;
  m_fd = -1;
}

bool DbgInstFile::Read(uint32_t offset, void* out, uint32_t n) const {
  // The bounds come from m_size, not from the current file length, so shrinking by another process
  // cannot push a read beyond the range the caller asked for.
  if (m_fd < 0 || !Inside(offset, n)) return false;
  auto* p = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t r = pread(m_fd, p + done, n - done, static_cast<off_t>(offset) + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the file ends here (another process shrank it): zeros
    done += static_cast<uint32_t>(r);
  }
  // Bytes that pread could not deliver are zeroed, so the caller always gets n defined bytes.
  memset(p + done, 0, n - done);
  return true;
}

void DbgInstFile::SetBytes(uint32_t offset, const void* data, uint32_t n) {
  if (m_fd < 0 || !Inside(offset, n)) return;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t r = pwrite(m_fd, p + done, n - done, static_cast<off_t>(offset) + done);
    if (r < 0 && errno == EINTR) continue;
    // A short or failed write stops silently and leaves the field partly written.
    if (r <= 0) return;  // a full disk: the debug file is not worth more
    done += static_cast<uint32_t>(r);
  }
}

void DbgInstFile::Fill(uint32_t offset, uint8_t value, uint32_t n) {
  if (m_fd < 0 || !Inside(offset, n)) return;
  // Writes go in 1024-byte chunks. For example, n = 2500 writes 1024, 1024 and then 452 bytes.
  uint8_t block[1024];
  memset(block, value, sizeof(block));
  for (uint32_t done = 0; done < n;) {
    const uint32_t k = std::min<uint32_t>(n - done, sizeof(block));
    SetBytes(offset + done, block, k);
    done += k;
  }
}

uint8_t DbgInstFile::Byte(uint32_t offset) const {
  uint8_t b = 0;
  // A byte out of range reads as 0, which cannot be told apart from a stored zero.
  return Read(offset, &b, 1) ? b : 0;
}

void DbgInstFile::SetByte(uint32_t offset, uint8_t value) { SetBytes(offset, &value, 1); }

uint32_t DbgInstFile::Word(uint32_t offset) const {
  uint8_t b[4];
  // The value is decoded as little-endian whatever the host order, matching the file layout.
  return Read(offset, b, 4) ? platform::GetLe32(b) : 0;
}

void DbgInstFile::SetWord(uint32_t offset, uint32_t value) {
  uint8_t b[4];
  platform::PutLe32(b, value);
  SetBytes(offset, b, 4);
}

uint64_t DbgInstFile::Word64(uint32_t offset) const {
  uint8_t b[8];
  return Read(offset, b, 8) ? platform::GetLe64(b) : 0;
}

void DbgInstFile::SetWord64(uint32_t offset, uint64_t value) {
  uint8_t b[8];
  platform::PutLe64(b, value);
  SetBytes(offset, b, 8);
}

// One aligned 4-byte transfer: the page cache copies it whole, so a process that maps
// the file and polls the word never sees half of it.
uint32_t DbgInstFile::LoadShared(uint32_t offset) const { return offset % 4 ? 0 : Word(offset); }

// An offset that is not a multiple of 4, such as 66, writes nothing.
void DbgInstFile::StoreShared(uint32_t offset, uint32_t value) {
  if (offset % 4 == 0) SetWord(offset, value);
}

void DbgInstFile::SetText(uint32_t offset, uint32_t size, const std::string& text) {
  // The whole field is written with zero padding, so a shorter text clears what remains of a
  // longer earlier one. A 40-character text in a 30-byte field keeps 29 characters and a NUL.
  if (m_fd < 0 || size == 0 || !Inside(offset, size)) return;
  std::string field(size, '\0');
  memcpy(field.data(), text.data(), std::min<size_t>(text.size(), size - 1));
  SetBytes(offset, field.data(), size);
}

std::string DbgInstFile::Text(uint32_t offset, uint32_t size) const {
  // Rather than failing, a field that runs past the laid-out size is clamped to what fits.
  if (m_fd < 0 || offset >= m_size) return {};
  const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(size, m_size - offset));
  std::string s(limit, '\0');
  if (!Read(offset, s.data(), limit)) return {};
  s.resize(strnlen(s.data(), limit));
  return s;
}

void DbgInstFile::CheckCounterNames() {
  // The whole counter block has to fit, so a smaller file skips all the name checks.
  if (m_fd < 0 || !Inside(kOffCounters, kCountersBytes)) return;
  for (uint32_t i = 0; i < kCounterCount; ++i) {
    // Counter i starts at 424 + 160·i, so counter 2 ("PlayCount") starts at 744.
    const uint32_t at = kOffCounters + i * kCounterSize;
    if (Text(at, kCounterNameSize) == kCounterNames[i]) continue;
    // A wrong name clears the whole 160-byte record, including its next index and samples, so
    // history from another layout is not carried over.
    Fill(at, 0, kCounterSize);
    SetText(at, kCounterNameSize, kCounterNames[i]);
  }
}

uint32_t DbgInstFile::CounterNext(uint32_t index) const {
  if (m_fd < 0 || index >= kCounterCount) return 0;
  const uint8_t next = Byte(kOffCounters + index * kCounterSize + kCounterNext);
  // A stored index of 8 or more reads as 0, so a damaged byte can never address outside the ring.
  return next < kCounterRing ? next : 0;
}

uint64_t DbgInstFile::CounterTime(uint32_t index, uint32_t k) const {
  if (index >= kCounterCount || k >= kCounterRing) return 0;
  // Sample k is a time/value pair at +32 + 16k. Counter 0, sample 3 has its time at 504 and its
  // value at 512.
  return Word64(kOffCounters + index * kCounterSize + kCounterSamples + 16 * k);
}

uint64_t DbgInstFile::CounterValue(uint32_t index, uint32_t k) const {
  if (index >= kCounterCount || k >= kCounterRing) return 0;
  return Word64(kOffCounters + index * kCounterSize + kCounterSamples + 16 * k + 8);
}

void DbgInstFile::Append(uint32_t index, uint64_t value, uint64_t nowUs) {
  if (m_fd < 0 || index >= kCounterCount) return;
  const uint32_t at = kOffCounters + index * kCounterSize;
  const uint32_t i = CounterNext(index);
  SetWord64(at + kCounterSamples + 16 * i, nowUs);
  SetWord64(at + kCounterSamples + 16 * i + 8, value);
  // The next index moves on and wraps from 7 to 0, so the ring keeps the eight latest samples.
  SetByte(at + kCounterNext, static_cast<uint8_t>(i + 1 < kCounterRing ? i + 1 : 0));
}

void DbgInstFile::CounterAdd(uint32_t index, uint64_t delta, uint64_t nowUs) {
  // A delta of 0, or one above 0x80000000, leaves the counter unchanged.
  if (delta == 0 || delta > 0x80000000u || index >= kCounterCount) return;
  const uint32_t i = CounterNext(index);
  // This is the slot before the next one, with slot 0 stepping back to 7.
  const uint32_t p = i == 0 ? kCounterRing - 1 : i - 1;
  // A previous slot whose time is 0 is taken as never written, so the sum starts from 0. If next
  // is 3 and slot 2 holds 10, a delta of 5 writes 15 to slot 3 and next becomes 4.
  const uint64_t base = CounterTime(index, p) != 0 ? CounterValue(index, p) : 0;
  Append(index, base + delta, nowUs);
}

void DbgInstFile::CounterSet(uint32_t index, uint64_t value, uint64_t nowUs) { Append(index, value, nowUs); }

uint64_t DbgInstFile::NowUs() {
  // The wall clock is used so readers can show sample times as dates, which means the clock can
  // step backwards.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// ---- named events ----

bool DbgNamedEvent::Open(const std::string& name, bool create, bool drain) {
  Close();
  // POSIX names start with one '/' and hold no other.
  if (name.empty() || name.find('/') != std::string::npos || name.size() > 250) return false;
  const std::string posix = "/" + name;
  bool created = false;
  sem_t* s = SEM_FAILED;
  if (create) {
    // O_EXCL means a name that already exists is never mistaken for one created here. The initial
    // count of 0 leaves the event unsignalled.
    s = sem_open(posix.c_str(), O_CREAT | O_EXCL, 0600, 0);
    created = s != SEM_FAILED;
    if (!created && errno != EEXIST) return false;
  }
  if (!created) {
    // Someone else may have planted the name: only this user's own, private to it, is used.
    struct stat st {};
    // glibc keeps named semaphores under /dev/shm as "sem." plus the name. lstat makes a symlink
    // fail the regular-file test.
    const std::string node = "/dev/shm/sem." + name;
    if (lstat(node.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
      return false;
    s = sem_open(posix.c_str(), 0);
  }
  if (s == SEM_FAILED) return false;
  m_sem = s;
  m_name = posix;
  // Close(true) removes the name only when this flag is set.
  m_created = created;
  if (drain)
    while (sem_trywait(m_sem) == 0) {
    }
  return true;
}

// A handle is closed without unlinking by default, and reopening through Open never unlinks
// either.
void DbgNamedEvent::Close(bool unlink) {
  if (m_sem) sem_close(m_sem);
  if (unlink && m_created && !m_name.empty()) sem_unlink(m_name.c_str());
  m_sem = nullptr;
  m_name.clear();
  m_created = false;
}

void DbgNamedEvent::Set() {
  if (!m_sem) return;
  int value = 0;
  // A post happens only when the count is 0, so several Sets before a Wait leave one signal.
  if (sem_getvalue(m_sem, &value) == 0 && value > 0) return;  // already signalled
  sem_post(m_sem);
}

bool DbgNamedEvent::Wait(uint32_t timeoutMs) {
  if (!m_sem) return false;
  timespec deadline{};
  // The deadline is absolute on the monotonic clock. For example, now = 5.9 s and a timeout of 250
  // ms give 1.15e9 ns, which is carried to 6 s and 0.15e9 ns.
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    // A retry after EINTR keeps the same deadline, so a signal to the process does not stretch the
    // wait.
    if (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

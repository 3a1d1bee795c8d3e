#include "platform/ini_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/file_replace.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_waitMs{3000};

// The process's holder of one file's lock.
struct Holder {
  std::thread::id owner;  // no thread while free
  int depth = 0;          // acquisitions of the owner not yet released
  int fd = -1;            // the locked lock file
  int waiters = 0;        // threads waiting for the owner to let go
  std::condition_variable freed;
};

std::mutex g_mutex;                       // guards g_holders and every Holder in it
std::map<std::string, Holder> g_holders;  // by lock file path; only while in use

// The lock file of the ini file at `path`: an absolute path, so that every spelling of
// the file's path meets the same holder. Empty (errno set) when the folder is missing.
std::string LockPathOf(const std::string& path) {
  std::string target;
  if (!ResolveWriteTarget(path, &target)) return std::string();
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) {
    errno = EISDIR;
    return std::string();
  }
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return std::string();
  std::string lockPath = real;
  free(real);
  if (lockPath.back() != '/') lockPath.push_back('/');
  return lockPath + "." + name + ".lock";
}

// Something else than a lock file at the lock file's name (a symbolic link, a folder, a
// pipe) would block every write of the file for good. A link or another entry that is no
// folder is only a name and is removed (what it points at is not touched); an empty folder
// is removed too. False (errno set: ELOOP for a link, EISDIR for a folder, else EEXIST)
// when the name cannot be taken back, a folder that holds something above all.
bool TakeBackLockName(const std::string& lockPath, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    if (rmdir(lockPath.c_str()) == 0 || errno == ENOENT) return true;
    errno = EISDIR;
    return false;
  }
  if (unlink(lockPath.c_str()) == 0 || errno == ENOENT) return true;
  errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
  return false;
}

// Opens (or makes) the lock file; -1 with errno when that cannot be done.
int OpenLockFile(const std::string& lockPath) {
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) {  // planted again at every look
      errno = EEXIST;
      return -1;
    }
    struct stat st {};
    if (lstat(lockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (!TakeBackLockName(lockPath, st)) return -1;
      continue;
    }
    const int flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | flags, 0666);
    // A lock file another user made while holding it may not be writable for us; a
    // read-only descriptor locks as well.
    if (fd < 0 && errno == EACCES) fd = open(lockPath.c_str(), O_RDONLY | flags);
    if (fd < 0) {
      // Put there between the look and the open: looked at again.
      if (errno == EINTR || errno == ELOOP || errno == EISDIR || errno == ENXIO) continue;
      return -1;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    close(fd);
  }
}

// Waiting in turn. The holder of a lock file lets go and, in a loop of writes, asks for it
// again a few microseconds later, while a waiter in another program looks only now and
// then: left at that, a program that writes often keeps the lock and the others' writes
// time out. So a waiter marks itself with a shared lock on one byte of the lock file
// (an open-file lock, apart from the flock), and at every look it takes, it beats: a
// shared lock on the byte whose offset past kBeatBase is the time of that look (the
// system's monotonic clock in milliseconds), the previous beat let go. A holder that lets
// go while a waiter beat lately keeps the lock file in place (the waiter holds that very
// file) and owes a turn: its next wait for that file first lets the waiters have theirs,
// for as long as one of them keeps beating (and never beyond half of its own wait). A
// waiter that stopped looking (a program stopped, in a debugger, in a frozen container)
// stops beating: after kStillMs it is owed no turn and costs nobody any wait; a live one
// that the machine kept from running that long only waits like plain flock waiters do.
// The marks go with the descriptor, so a waiter that dies waits no longer. Where
// open-file locks are missing nobody is marked and the waits are as plain as the flock's.
constexpr off_t kWaiterByte = 1;
constexpr off_t kBeatBase = 64;
constexpr long long kStillMs = 250;

long long MonotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SetRange(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether a program other than the one with `fd` open holds a lock in the range.
bool OthersLock(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool MarkWaiter(int fd) { return SetRange(fd, F_RDLCK, kWaiterByte, 1); }

// The waiter's mark and beats go (all bytes from the mark on).
void UnmarkWaiter(int fd) { SetRange(fd, F_UNLCK, kWaiterByte, 0); }

// A look of a marked waiter: its beat moves to now (`*last`: the byte it holds, -1 none).
void Beat(int fd, long long* last) {
  const long long now = MonotonicMs();
  if (now == *last) return;
  if (!SetRange(fd, F_RDLCK, kBeatBase + now, 1)) return;
  if (*last >= 0) SetRange(fd, F_UNLCK, kBeatBase + *last, 1);
  *last = now;
}

// Whether a program other than the one with `fd` open waits for the lock file.
bool OthersWait(int fd) { return OthersLock(fd, kWaiterByte, 1); }

// Whether a program other than the one with `fd` open waits for the lock file and has
// looked for it within kStillMs (a clock that differs by more, another host's, never has).
bool OthersTrying(int fd) {
  if (!OthersWait(fd)) return false;
  const long long now = MonotonicMs();
  const long long from = std::max(0LL, now - kStillMs);
  return OthersLock(fd, kBeatBase + from, now + kStillMs - from + 1);
}

std::set<std::string> g_owed;  // lock files whose waiters this process owes a turn; g_mutex

// Lets the programs that waited when this one last let go of the lock file have their
// turn: waits while one of them keeps looking, on the file at the name, for at most half
// of the time left before `deadline` (the rest is for this program's own wait).
void PayTurn(const std::string& lockPath, Clock::time_point deadline) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // gone: nobody waits on it
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + (deadline > start ? (deadline - start) / 2 : Clock::duration::zero());
  auto pause = std::chrono::microseconds(100);
  while (OthersTrying(fd) && Clock::now() < end) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  close(fd);
}

// Takes the flock of the lock file by `deadline`: the descriptor, or -1 with `*error`.
int LockFile(const std::string& lockPath, Clock::time_point deadline, bool owed, int* error) {
  if (owed) PayTurn(lockPath, deadline);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    const int fd = OpenLockFile(lockPath);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    bool marked = false;
    long long beat = -1;
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      // A file system without locks: no other program can hold one there either, and
      // refusing every write would lose the settings; the lock within the process stands.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return fd;
      if (errno != EWOULDBLOCK || Clock::now() >= deadline) {
        *error = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        close(fd);
        return -1;
      }
      // Refused only while the holder looks whether anyone waits: marked at the next try.
      if (!marked) marked = MarkWaiter(fd);
      if (marked) Beat(fd, &beat);
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    if (marked) UnmarkWaiter(fd);
    // The holder before us removes the lock file as it lets go: our lock counts only
    // when the file we locked is still the one at that name (else a new one is made).
    struct stat locked {}, current {};
    if (fstat(fd, &locked) == 0 && stat(lockPath.c_str(), &current) == 0 && locked.st_dev == current.st_dev &&
        locked.st_ino == current.st_ino)
      return fd;
    close(fd);
    if (Clock::now() >= deadline) {
      *error = ETIMEDOUT;
      return -1;
    }
  }
}

// Lets go of the lock file: removed unless another program is trying to take it, which
// then takes it, and this process owes that program its turn (g_mutex held).
void UnlockFile(const std::string& lockPath, int fd) {
  if (fd >= 0 && OthersTrying(fd)) {
    g_owed.insert(lockPath);
  } else {
    unlink(lockPath.c_str());  // while still held, see LockFile
  }
  flock(fd, LOCK_UN);
  close(fd);
}

// Frees a holder whose owner has let go (or never got the file's lock).
void FreeLocked(std::map<std::string, Holder>::iterator it) {
  Holder& h = it->second;
  h.owner = std::thread::id();
  h.depth = 0;
  h.fd = -1;
  if (h.waiters > 0)
    h.freed.notify_all();
  else
    g_holders.erase(it);
}

}  // namespace

IniLock::IniLock(const std::string& path) {
  errno = 0;
  const std::string lockPath = LockPathOf(path);
  if (lockPath.empty()) {
    m_nError = errno ? errno : ENOENT;
    return;
  }
  m_LockPath = lockPath;
  const Clock::time_point deadline = Clock::now() + IniLockWait();
  const std::thread::id self = std::this_thread::get_id();

  std::unique_lock<std::mutex> lock(g_mutex);
  auto it = g_holders.try_emplace(lockPath).first;
  Holder& h = it->second;
  if (h.owner == self) {
    ++h.depth;
    m_Key = lockPath;
    return;
  }
  ++h.waiters;
  const bool free = h.freed.wait_until(lock, deadline, [&] { return h.owner == std::thread::id(); });
  --h.waiters;
  if (!free) {
    m_nError = ETIMEDOUT;
    return;
  }
  h.owner = self;
  h.depth = 1;
  const bool owed = g_owed.erase(lockPath) > 0;
  lock.unlock();  // other files' locks go on while this one waits for other processes

  int error = 0;
  const int fd = LockFile(lockPath, deadline, owed, &error);
  lock.lock();
  if (fd < 0) {
    m_nError = error;
    FreeLocked(it);
    return;
  }
  h.fd = fd;
  m_Key = lockPath;
}

IniLock::~IniLock() {
  if (m_Key.empty()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_holders.find(m_Key);
  if (it == g_holders.end() || --it->second.depth > 0) return;
  UnlockFile(m_Key, it->second.fd);
  FreeLocked(it);
}

std::string IniLock::ErrorText() const {
  if (Held() || m_nError == 0) return std::string();
  const std::string& name = m_LockPath;
  switch (m_nError) {
    case ETIMEDOUT: return "another program held the lock file " + name + " too long";
    case EISDIR: return "a folder that is not empty stands at the name of the lock file " + name + "; remove it";
    case ELOOP: return "a link that cannot be removed stands at the name of the lock file " + name;
    case EEXIST: return "something that is no file stands at the name of the lock file " + name + "; remove it";
    default: return "the lock file " + (name.empty() ? std::string("of the file") : name) + " cannot be made: " +
                    std::strerror(m_nError);
  }
}

std::chrono::milliseconds SetIniLockWait(std::chrono::milliseconds wait) {
  return std::chrono::milliseconds(g_waitMs.exchange(wait.count()));
}

std::chrono::milliseconds IniLockWait() { return std::chrono::milliseconds(g_waitMs.load()); }

}  // namespace platform

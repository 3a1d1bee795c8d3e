#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::atomic<SyncFunction> g_sync{&::fsync};

int SyncFd(int fd) {
  for (;;) {
    const int r = g_sync.load()(fd);
    if (r == 0 || errno != EINTR) return r;
  }
}

// Syncs the folder's entries (the rename that just took place). A file system that cannot
// sync a folder (EINVAL) has nothing to sync there.
int SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = SyncFd(fd);
  if (r != 0 && errno == EINVAL) r = 0;
  const int e = errno;
  close(fd);
  errno = e;
  return r;
}

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr std::string_view kTemporaryMark = ".ostrevo-tmp";

// Whether a name is one of our temporary files ("." + name + "." + pid + "." + n +
// ".ostrevo-tmp"). The name alone proves nothing about its writer: the pid it carries is
// only there to keep the names of two writers apart.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < kTemporaryMark.size() + 6 || name.front() != '.' ||
      name.substr(name.size() - kTemporaryMark.size()) != kTemporaryMark)
    return false;
  name.remove_suffix(kTemporaryMark.size());
  const size_t dotN = name.rfind('.');
  if (dotN == std::string_view::npos || !AllDigits(name.substr(dotN + 1))) return false;
  const size_t dotPid = name.rfind('.', dotN - 1);
  return dotPid != std::string_view::npos && dotPid > 1 && AllDigits(name.substr(dotPid + 1, dotN - dotPid - 1));
}

// Takes the lock a writer holds on its temporary file while it writes; false when
// another holds it (or the file system has no locks: then nobody can tell).
bool TryLock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Removes `name` from `dirFd` when it is a temporary file of ours whose writer is gone: a
// regular file of this user, named as ours, whose lock can be taken. The kernel drops a
// writer's lock when the writer dies, wherever it ran (another pid namespace, another
// host on a network folder), so a lock that can be taken proves it gone; a process id
// could not.
void RemoveIfLeftBehind(int dirFd, const char* name) {
  if (!IsTemporaryName(name)) return;
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return;
  // Opened for writing: a network file system grants an exclusive lock only so.
  const int fd = openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() && opened.st_nlink > 0 &&
      TryLock(fd)) {
    // Still the file that was locked under that name (not one that took the name since).
    struct stat now {};
    if (fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino)
      unlinkat(dirFd, name, 0);
  }
  close(fd);  // the lock goes with it
}

// Looks at a folder on its first write in this process and then at most every few seconds
// (a folder of many pictures is not read at every picture).
bool TimeToSweep(const std::string& folder) {
  using Clock = std::chrono::steady_clock;
  static std::mutex s_mutex;
  static std::map<std::string, Clock::time_point> s_lastLook;
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(s_mutex);
  auto [it, first] = s_lastLook.try_emplace(folder, now);
  if (!first && now - it->second < std::chrono::seconds(10)) return false;
  it->second = now;
  return true;
}

}  // namespace

SyncFunction SetSyncFunction(SyncFunction sync) { return g_sync.exchange(sync ? sync : &::fsync); }

void RemoveLeftTemporaries(const std::string& folder) {
  const int saved = errno;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    errno = saved;
    return;
  }
  while (const dirent* e = readdir(dir)) RemoveIfLeftBehind(dirfd(dir), e->d_name);
  closedir(dir);
  errno = saved;
}

std::string ReplaceErrorText(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return path + " is read-only (or its folder may not be written)";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return path + ": the disk is full";
    case ENOENT: return path + ": the folder does not exist";
    case EISDIR: return path + " is a folder, not a file";
    case ETIMEDOUT: return path + " is being written by another program";
    default: return path + ": " + std::strerror(error);
  }
}

bool ResolveWriteTarget(const std::string& path, std::string* target) {
  struct stat lst {};
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    *target = real;
    free(real);
    return true;
  }
  *target = path;
  return true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Fail() {
  if (m_nError == 0) m_nError = errno ? errno : EIO;
  Discard();
  return false;
}

// Whether the file at `target` may be replaced: a regular file with a write permission
// bit that we may write (root included: no write permission bit at all is the read-only
// attribute). Sets errno when not.
static bool MayReplace(const std::string& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool ReplacingFile::Open(const std::string& path) {
  static std::atomic<unsigned> s_counter{0};
  Discard();
  m_nError = 0;
  m_bWritten = false;
  errno = 0;
  if (!ResolveWriteTarget(path, &m_Target)) return Fail();
  m_bExisted = stat(m_Target.c_str(), &m_Old) == 0;
  if (m_bExisted && !MayReplace(m_Target, m_Old)) return Fail();
  const std::string folder = FolderOf(m_Target);
  if (TimeToSweep(folder)) RemoveLeftTemporaries(folder);
  const std::string base = m_Target.substr(folder.size());
  for (int attempt = 0; attempt < 100 && m_Fd < 0; ++attempt) {
    m_Tmp = folder + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(++s_counter) +
            std::string(kTemporaryMark);
    // An existing file's mode is set at Commit; until then nobody else may read the new one.
    const int fd = open(m_Tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m_bExisted ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      m_Tmp.clear();
      return Fail();
    }
    // The lock says that the file's writer lives, for as long as it does. A sweeper may
    // have taken the new file's name between its creation and the lock: the name is then
    // gone (or going), and another one is made.
    struct stat st {};
    if (!TryLock(fd)) {
      if (errno == EWOULDBLOCK) {
        close(fd);
        unlink(m_Tmp.c_str());
        continue;
      }
      // A file system without locks: no sweeper can take the file either.
    } else if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      continue;
    }
    m_Fd = fd;
  }
  if (m_Fd < 0) {
    m_Tmp.clear();
    if (errno == 0 || errno == EEXIST) errno = EEXIST;
    return Fail();
  }
  return true;
}

bool ReplacingFile::Write(const void* bytes, size_t count) {
  if (m_Fd < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = write(m_Fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacingFile::Commit(bool noReplace) {
  if (m_Tmp.empty() || m_Fd < 0) return false;
  if (!noReplace) {
    // The file as it is now, not as it was at Open: one made read-only meanwhile is kept,
    // and the new file takes the mode (and owner) it has now.
    struct stat now {};
    if (stat(m_Target.c_str(), &now) == 0) {
      if (!MayReplace(m_Target, now)) return Fail();
      m_Old = now;
      m_bExisted = true;
    }
  }
  if (!m_bWritten) {
    if (m_bExisted) {
      if (m_Old.st_uid != geteuid() || m_Old.st_gid != getegid()) {
        if (fchown(m_Fd, m_Old.st_uid, m_Old.st_gid) != 0) {
          // Not permitted for an ordinary user: the file then belongs to us, as any
          // newly written file would.
        }
      }
      if (fchmod(m_Fd, m_Old.st_mode & 07777) != 0) return Fail();
    }
    // The data is on the disk before the name points at it.
    if (SyncFd(m_Fd) != 0) return Fail();
    m_bWritten = true;
  }
  // The temporary file stays open (and locked) until it has the target's name, so that no
  // sweeper takes it on the way.
  if (noReplace) {
    // A hard link gives the name only when it is free; the temporary name then goes.
    if (link(m_Tmp.c_str(), m_Target.c_str()) == 0) {
      unlink(m_Tmp.c_str());
      m_Tmp.clear();
      Discard();
      SyncFolder(FolderOf(m_Target));
      return true;
    }
    if (errno == EEXIST) {
      m_nError = EEXIST;
      return false;
    }
    // A file system without hard links (a FAT stick): the name is taken by creating it
    // exclusively, and the new file is renamed over that empty one.
    const int fd = open(m_Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        m_nError = EEXIST;
        return false;
      }
      return Fail();
    }
    close(fd);
    if (rename(m_Tmp.c_str(), m_Target.c_str()) != 0) {
      const int e = errno;
      unlink(m_Target.c_str());
      errno = e;
      return Fail();
    }
    m_Tmp.clear();
    Discard();
    SyncFolder(FolderOf(m_Target));
    return true;
  }
  if (rename(m_Tmp.c_str(), m_Target.c_str()) != 0) return Fail();
  m_Tmp.clear();
  Discard();
  // The new name is on the disk too. The file is in place whatever this gives: a failure
  // here cannot bring the old one back.
  SyncFolder(FolderOf(m_Target));
  return true;
}

void ReplacingFile::Discard() {
  // The name goes before the lock: a sweeper never finds the file unlocked under it.
  if (!m_Tmp.empty()) unlink(m_Tmp.c_str());
  m_Tmp.clear();
  if (m_Fd >= 0) close(m_Fd);
  m_Fd = -1;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  ReplacingFile file;
  return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace platform

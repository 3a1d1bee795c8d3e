#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// The writer's process id in a temporary file's name ("." + name + "." + pid + "." + n +
// ".tmp"); 0 when the name is not one of ours.
pid_t TemporaryOwner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < 8 || name.front() != '.' || name.substr(name.size() - kSuffix.size()) != kSuffix) return 0;
  name.remove_suffix(kSuffix.size());
  const size_t dotN = name.rfind('.');
  if (dotN == std::string_view::npos || !AllDigits(name.substr(dotN + 1))) return 0;
  const size_t dotPid = name.rfind('.', dotN - 1);
  if (dotPid == std::string_view::npos || dotPid == 0 || !AllDigits(name.substr(dotPid + 1, dotN - dotPid - 1)))
    return 0;
  const long pid = std::strtol(std::string(name.substr(dotPid + 1, dotN - dotPid - 1)).c_str(), nullptr, 10);
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files that writers which no longer run left in `folder`. A
// folder is looked at on its first write in this process and then at most every few
// seconds (a folder of many pictures is not read at every picture).
void RemoveDeadTemporaries(const std::string& folder) {
  using Clock = std::chrono::steady_clock;
  static std::mutex s_mutex;
  static std::map<std::string, Clock::time_point> s_lastLook;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    auto [it, first] = s_lastLook.try_emplace(folder, now);
    if (!first && now - it->second < std::chrono::seconds(10)) return;
    it->second = now;
  }
  const int saved = errno;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    errno = saved;
    return;
  }
  const pid_t self = getpid();
  while (const dirent* e = readdir(dir)) {
    const pid_t owner = TemporaryOwner(e->d_name);
    if (owner == 0 || owner == self) continue;
    // A process that still runs (ours or another user's: EPERM) keeps its file.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
  errno = saved;
}

}  // namespace

SyncFunction SetSyncFunction(SyncFunction sync) { return g_sync.exchange(sync ? sync : &::fsync); }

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

bool ReplacingFile::Open(const std::string& path) {
  static std::atomic<unsigned> s_counter{0};
  Discard();
  m_nError = 0;
  m_bWritten = false;
  errno = 0;
  if (!ResolveWriteTarget(path, &m_Target)) return Fail();
  m_bExisted = stat(m_Target.c_str(), &m_Old) == 0;
  if (m_bExisted && !S_ISREG(m_Old.st_mode)) {
    errno = EISDIR;
    return Fail();
  }
  // A read-only file is kept as it is (root included: no write permission bit at all is
  // the read-only attribute).
  if (m_bExisted && ((m_Old.st_mode & 0222) == 0 || access(m_Target.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return Fail();
  }
  const std::string folder = FolderOf(m_Target);
  RemoveDeadTemporaries(folder);
  const std::string base = m_Target.substr(folder.size());
  for (int attempt = 0; attempt < 100 && m_Fd < 0; ++attempt) {
    m_Tmp = folder + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(++s_counter) + ".tmp";
    // An existing file's mode is set at Commit; until then nobody else may read the new one.
    m_Fd = open(m_Tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m_bExisted ? 0600 : 0666);
    if (m_Fd < 0 && errno != EEXIST) {
      m_Tmp.clear();
      return Fail();
    }
  }
  if (m_Fd < 0) {
    m_Tmp.clear();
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
  if (m_Tmp.empty()) return false;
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
    const int fd = m_Fd;
    m_Fd = -1;
    if (close(fd) != 0) return Fail();
    m_bWritten = true;
  }
  if (noReplace) {
    // A hard link gives the name only when it is free; the temporary name then goes.
    if (link(m_Tmp.c_str(), m_Target.c_str()) == 0) {
      unlink(m_Tmp.c_str());
      m_Tmp.clear();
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
    SyncFolder(FolderOf(m_Target));
    return true;
  }
  if (rename(m_Tmp.c_str(), m_Target.c_str()) != 0) return Fail();
  m_Tmp.clear();
  // The new name is on the disk too. The file is in place whatever this gives: a failure
  // here cannot bring the old one back.
  SyncFolder(FolderOf(m_Target));
  return true;
}

void ReplacingFile::Discard() {
  if (m_Fd >= 0) close(m_Fd);
  m_Fd = -1;
  if (!m_Tmp.empty()) unlink(m_Tmp.c_str());
  m_Tmp.clear();
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  ReplacingFile file;
  return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace platform

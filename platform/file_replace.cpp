#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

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
  const std::string folder = FolderOf(m_Target);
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
    return true;
  }
  if (rename(m_Tmp.c_str(), m_Target.c_str()) != 0) return Fail();
  m_Tmp.clear();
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

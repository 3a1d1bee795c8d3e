/*
 * Takes the folder lock as a non-blocking exclusive flock on a read-only descriptor of the folder
 * itself, kept in m_fd until Release closes it.
 */
#include "app/config/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool SettingsLock::Acquire(const std::string& folder) {
  Release();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void SettingsLock::Release() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
}

// IniLock: the lock that every write of a settings (ini) file holds while it reads the
// file, changes it and renames the new copy over it, so that two programs writing the
// same file at the same moment both keep their change.
//
// Between processes: an exclusive flock on a lock file beside the file, "." + name +
// ".lock" in the folder of the file (of its target when the path is a symbolic link).
// The lock is not taken on the file itself, because every write replaces the file and a
// lock on it would lock the copy that is about to go; nor on the folder, which the
// program already holds for as long as it runs (one program per folder owns its
// settings), so that each file has a lock of its own. The holder removes the lock file
// before it lets go, and a waiter counts the lock as taken only when the file it locked
// is still the one at that name, so the folder keeps no lock file between writes. Waits
// take turns: while another program waits and keeps trying, the holder leaves the lock
// file to it and lets it have the lock before taking the lock again itself, so that a
// program writing often does not keep the others' writes waiting until they time out; a
// waiter that stopped trying (a stopped program) is owed no turn and delays nobody.
//
// Within the process: the first holder of a file's lock takes the flock (one open lock
// file per file per process); the same thread may take the lock again while it holds it
// (a write inside a caller's own IniLock), which only counts; other threads of the
// process wait for it on a mutex (a flock does not keep apart threads of one process).
//
// Every wait is bounded by IniLockWait(): after it the lock is not taken, Error() is
// ETIMEDOUT and the write fails like any failed write. Something else than a lock file at
// the lock file's name (a symbolic link, an empty folder, a pipe) is removed and the lock
// file made; a folder that holds something is left alone and the lock is not taken
// (EISDIR; ErrorText() names the path). Where no lock file can be made
// (a read-only folder) the lock is not taken either (Error() tells why): a write there
// could not replace the file anyway. Readers take no lock: a write replaces the file
// whole by a rename, so a reader sees the old or the new copy. On a file system without
// file locks only the lock within the process is taken (refusing every write there would
// lose the settings). An IniLock is let go on the thread that took it.
#pragma once
#include <chrono>
#include <string>

namespace platform {

class IniLock {
 public:
  // Takes the lock of the ini file at `path`; Held() tells whether it was taken.
  explicit IniLock(const std::string& path);
  ~IniLock();
  IniLock(const IniLock&) = delete;
  IniLock& operator=(const IniLock&) = delete;

  bool Held() const { return !m_Key.empty(); }
  // Why the lock was not taken: ETIMEDOUT after the wait, else the errno of the lock file.
  int Error() const { return m_nError; }
  // Why the lock was not taken, for the operator, naming the lock file; empty when held.
  std::string ErrorText() const;

 private:
  std::string m_Key;  // the lock file's path while held
  std::string m_LockPath;
  int m_nError = 0;
};

// How long a lock is waited for (3 s unless changed); returns the previous wait.
std::chrono::milliseconds SetIniLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds IniLockWait();

}  // namespace platform

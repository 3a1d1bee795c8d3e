// SettingsLock: one program at a time owns the settings of a program folder. Two programs
// started from the same folder would both write vgset.ini at close, the last one wiping
// out the other's changes; the first one holds this lock while it runs, and a second one
// learns that it does not own the settings. The lock is an advisory lock on the folder
// itself (no file is added to it) and goes with the process, however it ends.
#pragma once
#include <string>

class SettingsLock {
 public:
  SettingsLock() = default;
  ~SettingsLock() { Release(); }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // Takes the lock of `folder`; false when another holder has it. A folder that cannot
  // be opened counts as not shared (there is nothing to protect).
  bool Acquire(const std::string& folder);
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

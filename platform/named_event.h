// System-wide named manual-reset events (the Windows "Global\" events) between
// processes of one user.
//
// An event is a small file in the user's runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/ostrevo-<uid>, mode 0700) under "ostrevo-events/"; its first byte is the
// signalled state. Every handle holds a shared open-file-description lock on that
// byte, so the kernel drops it when the handle closes or its process dies.
//
// An event "exists" while at least one handle of it is held by a live process (its
// creator or any process that opened it). A file left by a process that died holds
// no lock and counts as absent: a later Create makes the event afresh (not
// signalled) and a later Open fails. The files themselves stay (a few bytes each).
// A leading "Global\" of the name is dropped; other characters outside letters,
// digits, '_' and '-' are escaped, so a name never leaves the folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NamedEvent {
 public:
  enum class CreateResult { kCreated, kAlreadyExists, kFailed };

  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Creates the event, not signalled, or opens it when it exists already (then
  // *result is kAlreadyExists and its state is kept). Null with kFailed when the
  // folder or file cannot be made.
  static std::unique_ptr<NamedEvent> Create(const std::string& name, CreateResult* result);
  // Opens an existing event; null when it does not exist.
  static std::unique_ptr<NamedEvent> Open(const std::string& name);

  void Set();
  void Reset();
  bool IsSet() const;

  // Waits until every event is signalled: true when they all were within the time.
  static bool WaitAll(const std::vector<NamedEvent*>& events, uint32_t timeoutMs);

  // The file behind `name` (for tests and diagnostics).
  static std::string PathOf(const std::string& name);

 private:
  explicit NamedEvent(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace platform

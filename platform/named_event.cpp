/*
 * Implements named events as locked files: PathOf picks a private folder and an escaped file name,
 * OpenFile admits only a regular file of this user, and Create or Open hold a lock on byte 0 for
 * as long as the NamedEvent keeps its descriptor. Set, Reset and IsSet write and read that byte,
 * and whether an event exists is judged by the locks alone.
 */
#include "platform/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// Escaped names longer than this are cut to 64 characters plus a hash, 81 characters in all.
constexpr size_t kMaxEscapedName = 200;
constexpr char kGlobalPrefix[] = "Global\\";

// A folder of ours: created with mode 0700 when missing; refused when it is a link,
// not a folder, someone else's, or open to others.
bool PrivateFolder(const std::string& path) {
  // EEXIST passes here, and the lstat below then decides; lstat sees a symbolic link as a link
  // rather than as its target.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
    return false;
  return true;
}

std::string EventFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // The runtime folder is used only when its path is absolute, it is a folder, and the effective
  // user owns it.
  if (xdg && *xdg == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
    base = xdg;
  } else {
    base = "/tmp/ostrevo-" + std::to_string(geteuid());
    if (!PrivateFolder(base)) return {};
  }
  const std::string folder = base + "/ostrevo-events";
  return PrivateFolder(folder) ? folder : std::string();
}

std::string FileName(const std::string& name) {
  std::string plain = name.compare(0, sizeof(kGlobalPrefix) - 1, kGlobalPrefix) == 0
                          ? name.substr(sizeof(kGlobalPrefix) - 1)
                          : name;
  std::string out = "e.";
  for (unsigned char c : plain) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Every other byte becomes '%' and two upper-case hex digits, and '%' itself is escaped, so
      // distinct names give distinct files: "a b" becomes "e.a%20b".
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  if (out.size() > kMaxEscapedName) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a of the whole name
    for (unsigned char c : plain) h = (h ^ c) * 1099511628211ull;
    char tail[40];
    std::snprintf(tail, sizeof(tail), "~%016llx", static_cast<unsigned long long>(h));
    // The hash covers the whole name, so names that share their first 64 escaped characters still
    // differ.
    out = out.substr(0, 64) + tail;
  }
  return out;
}

// Locks byte 0 only, with F_OFD commands so that the lock belongs to this open description and not
// to the process; an interrupted wait is retried.
bool Lock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when a handle other than `fd`'s own holds the event.
bool HeldByOthers(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // A probe for a write lock reports only a conflicting lock, and this description's own lock
  // never conflicts; a failing probe counts as not held.
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

int OpenFile(const std::string& path, bool create) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string NamedEvent::PathOf(const std::string& name) {
  const std::string folder = EventFolder();
  return folder.empty() ? std::string() : folder + "/" + FileName(name);
}

NamedEvent::~NamedEvent() { close(m_fd); }

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, CreateResult* result) {
  CreateResult dummy;
  if (!result) result = &dummy;
  *result = CreateResult::kFailed;
  const std::string path = PathOf(name);
  if (path.empty()) return nullptr;
  const int fd = OpenFile(path, true);
  if (fd < 0) return nullptr;
  // From here on the descriptor is owned, so every failing return closes it.
  std::unique_ptr<NamedEvent> event(new NamedEvent(fd));
  if (Lock(fd, F_WRLCK, false)) {
    // Nobody holds it: a new event, not signalled. The lock then turns shared in one
    // step (open-file-description locks convert atomically).
    const char zero = 0;
    if (pwrite(fd, &zero, 1, 0) != 1 || !Lock(fd, F_RDLCK, false)) return nullptr;
    *result = CreateResult::kCreated;
    return event;
  }
  // Any error other than a conflicting lock fails. On a conflict the shared lock is waited for,
  // which blocks only while another Create holds its exclusive lock for its first write.
  if (errno != EAGAIN && errno != EACCES) return nullptr;
  if (!Lock(fd, F_RDLCK, true)) return nullptr;
  *result = CreateResult::kAlreadyExists;
  return event;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
  const std::string path = PathOf(name);
  if (path.empty()) return nullptr;
  const int fd = OpenFile(path, false);
  if (fd < 0) return nullptr;
  std::unique_ptr<NamedEvent> event(new NamedEvent(fd));
  // Look before holding, so that probing a dead event never makes it look alive to
  // its next creator; then hold and look again (the last holder may have gone).
  if (!HeldByOthers(fd) || !Lock(fd, F_RDLCK, true) || !HeldByOthers(fd)) return nullptr;
  return event;
}

void NamedEvent::Set() {
  const char one = 1;
  (void)!pwrite(m_fd, &one, 1, 0);
}

void NamedEvent::Reset() {
  const char zero = 0;
  (void)!pwrite(m_fd, &zero, 1, 0);
}

bool NamedEvent::IsSet() const {
  char state = 0;
  return pread(m_fd, &state, 1, 0) == 1 && state != 0;
}

// Polls every 2 ms until timeoutMs has passed; an empty list returns true at once, and a null
// entry never counts as signalled.
bool NamedEvent::WaitAll(const std::vector<NamedEvent*>& events, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool all = true;
    for (NamedEvent* e : events) all = all && e && e->IsSet();
    if (all) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace platform

// A full disk stood in for by the process's file-size limit: while the object lives, no
// write takes a file past `bytes` (the write fails with EFBIG; SIGXFSZ is ignored). No
// privileges are needed. Process-wide: keep the scope to the write under test.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace testfiles {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_Old);
    m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_Old;
    limit.rlim_cur = bytes;
    m_bSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_Old);
    std::signal(SIGXFSZ, m_OldHandler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool Set() const { return m_bSet; }

 private:
  rlimit m_Old{};
  void (*m_OldHandler)(int) = SIG_DFL;
  bool m_bSet = false;
};

}  // namespace testfiles

/*
 * Turns SIGTERM and SIGINT into a call on the event loop's thread: the handler only adds one to an
 * eventfd, a socket notifier sees it readable and Drain runs `m_OnSignal`. Only the object that
 * claims the shared eventfd installs handlers and restores the previous ones when it goes.
 */
#include "app/main/termination_signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// The eventfd the handler writes to (one handler object at a time).
std::atomic<int> g_SignalFd{-1};

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_OnSignal(std::move(onSignal)) {
  // Non-blocking, so a read in Drain never waits on an empty counter.
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return;
  int expected = -1;
  // The slot is claimed atomically; a second object closes its own fd, keeps `m_bInstalled` false
  // and its destructor then touches nothing.
  if (!g_SignalFd.compare_exchange_strong(expected, fd)) {
    ::close(fd);  // another object handles the signals already
    return;
  }
  m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action = {};
  action.sa_handler = &TerminationSignals::Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &m_Previous[i]);
  m_bInstalled = true;
}

TerminationSignals::~TerminationSignals() {
  if (!m_bInstalled) return;
  // The old handlers come back before the fd is taken out of the slot and closed.
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &m_Previous[i], nullptr);
  delete m_pNotifier;
  m_pNotifier = nullptr;
  const int fd = g_SignalFd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void TerminationSignals::Handler(int) {
  // Async-signal-safe: one write to the eventfd, errno kept.
  const int saved = errno;
  const int fd = g_SignalFd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof(one));
  }
  errno = saved;
}

void TerminationSignals::Drain() {
  uint64_t count = 0;
  const int fd = g_SignalFd.load();
  // One read returns the counter and resets it to zero, so three signals counted before the read
  // give one call.
  if (fd < 0 || ::read(fd, &count, sizeof(count)) != sizeof(count) || count == 0) return;
  if (m_OnSignal) m_OnSignal();
}

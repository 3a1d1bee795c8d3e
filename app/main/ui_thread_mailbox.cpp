/*
 * Carries jobs from any thread to the event loop's thread. Post queues a job under `m_Lock` and
 * adds one to an eventfd; its socket notifier calls Drain, which runs the queued jobs in order.
 * Run posts a job and blocks until the job has run, the mailbox closes or CancelRuns raises the
 * cancel generation. Close drops the queued jobs and refuses new ones.
 */
#include "app/main/ui_thread_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <memory>

UiThreadMailbox::UiThreadMailbox(QObject* parent) : QObject(parent) {
  m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // If eventfd fails, `m_fd` stays negative and every Post and Run returns false.
  if (m_fd >= 0) {
    m_pNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  }
}

UiThreadMailbox::~UiThreadMailbox() {
  Close();
  // The notifier goes before the fd it watches is closed.
  delete m_pNotifier;
  m_pNotifier = nullptr;
  if (m_fd >= 0) ::close(m_fd);
}

bool UiThreadMailbox::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bClosed || m_fd < 0) return false;
    m_Jobs.push_back(std::move(job));
  }
  const uint64_t one = 1;
  // Several posts before one Drain still give one wake-up: Drain empties the whole queue.
  [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof(one));
  return true;
}

bool UiThreadMailbox::Run(std::function<void()> job) {
  // The job's own state: a job that opens a nested event loop (a message box) lets later
  // jobs run and finish first; a job whose sender stopped waiting never runs.
  struct State {
    bool done = false, abandoned = false;
  };
  auto state = std::make_shared<State>();
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bRunsCancelled) return false;
    generation = m_nCancelGeneration;
  }
  const bool queued = Post([this, state, job = std::move(job)] {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (state->abandoned) return;
    }
    job();
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      state->done = true;
    }
    m_Done.notify_all();
  });
  if (!queued) return false;
  std::unique_lock<std::mutex> lock(m_Lock);
  // A job only the event loop's thread can run, so a Run on that thread would wait on itself. For
  // example, generation 3 is read; CancelRuns(true) makes it 4, the wait ends with `done` false
  // and Run returns false.
  m_Done.wait(lock, [&] { return state->done || m_bClosed || m_nCancelGeneration != generation; });
  // Still under the lock, so a job that has not started sees `abandoned` and never runs.
  if (!state->done) state->abandoned = true;
  return state->done;
}

void UiThreadMailbox::CancelRuns(bool cancel) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bRunsCancelled = cancel;
    // Only cancelling raises the generation; CancelRuns(false) just lets new Runs through.
    if (cancel) ++m_nCancelGeneration;
  }
  m_Done.notify_all();
}

void UiThreadMailbox::Close() {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bClosed = true;
    m_Jobs.clear();
  }
  m_Done.notify_all();
}

void UiThreadMailbox::Drain() {
  uint64_t count = 0;
  // The read resets the counter. Jobs are taken one at a time under the lock but run outside it,
  // because Run's wrapper locks `m_Lock` itself and a job may post more.
  [[maybe_unused]] ssize_t n = ::read(m_fd, &count, sizeof(count));
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (m_Jobs.empty()) return;
      job = std::move(m_Jobs.front());
      m_Jobs.pop_front();
    }
    job();
  }
}

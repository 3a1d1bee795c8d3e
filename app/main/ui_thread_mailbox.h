// UiThreadMailbox: hands work from any thread to the UI thread. A job goes into a queue
// under a mutex and an eventfd wakes the UI thread's event loop, which runs the jobs in
// order. No Qt object is created or touched by the sending thread, so what crosses the
// threads is exactly the queue (the thread checkers see every hand-over).
#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

class UiThreadMailbox : public QObject {
 public:
  // Create on the UI thread.
  explicit UiThreadMailbox(QObject* parent = nullptr);
  ~UiThreadMailbox() override;

  // Any thread: `job` runs later on the UI thread. False when the mailbox is closed.
  bool Post(std::function<void()> job);
  // Any thread but the UI thread: runs `job` on the UI thread and waits until it ran.
  // False when the mailbox closed before the job could run (the job is then dropped).
  bool Run(std::function<void()> job);
  // UI thread: no more jobs; waiting senders are released.
  void Close();
  // Any thread. While cancelled, Run answers false at once and the senders waiting in
  // Run are released (their jobs are dropped, never run later): the UI thread is about to
  // wait for those senders and could not run their jobs.
  void CancelRuns(bool cancel);

 private:
  void Drain();

  int m_fd = -1;
  QSocketNotifier* m_pNotifier = nullptr;
  std::mutex m_Lock;
  std::condition_variable m_Done;
  std::deque<std::function<void()>> m_Jobs;
  bool m_bClosed = false;
  bool m_bRunsCancelled = false;
  uint64_t m_nCancelGeneration = 0;  // counts cancellations, so a waiting sender sees one
};

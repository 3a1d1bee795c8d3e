/*
 * Runs a numbered set of tasks on the calling thread plus helper threads. Run starts the helpers
 * on first need and keeps them between calls. Run publishes the body, the task count and a new
 * generation under the mutex. Woken helpers and the caller (worker 0) then claim task indices one
 * at a time in Work until none remain. Run returns only when busy_ shows that every helper has
 * finished. body_ points at the caller's task and is valid only during Run.
 */
#include "driver/isp/worker_pool.h"

#include <sched.h>

#include <algorithm>

WorkerPool::WorkerPool(int threads) { SetThreads(threads); }

WorkerPool::~WorkerPool() { Stop(); }

int WorkerPool::AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in this thread's affinity mask. hardware_concurrency may return 0, hence
  // the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void WorkerPool::SetThreads(int threads) {
  if (threads <= 0) threads = AvailableProcessors();
  threads_ = std::min(threads, kMaxThreads);
}

void WorkerPool::Start(int helpers) {
  Stop();
  quit_ = false;
  for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { Loop(i + 1); });
}

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& t : helpers_) t.join();
  helpers_.clear();
}

void WorkerPool::Work(int worker) {
  for (;;) {
    int task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= tasks_) return;
      task = next_++;
    }
    (*body_)(task, worker);
  }
}

void WorkerPool::Loop(int worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
    }
    Work(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_all();
    }
  }
}

void WorkerPool::Run(int tasks, const Task& body) {
  if (tasks <= 0) return;
  const int helpers = std::min(threads_, tasks) - 1;
  if (helpers <= 0) {
    for (int t = 0; t < tasks; ++t) body(t, 0);
    return;
  }
  if (static_cast<int>(helpers_.size()) != threads_ - 1) Start(threads_ - 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
    tasks_ = tasks;
    next_ = 0;
    busy_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  wake_.notify_all();
  Work(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  body_ = nullptr;
}

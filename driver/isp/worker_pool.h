// A small fixed set of worker threads that split one job into numbered tasks. The
// calling thread works too, so a pool of one thread runs everything on the caller.
// Threads start on the first job that needs them and are joined by the destructor.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // Task body: task number (0..tasks-1) and worker number (0..Threads()-1, the caller
  // is 0), so each worker can keep scratch of its own.
  using Task = std::function<void(int task, int worker)>;

  explicit WorkerPool(int threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Number of threads a job uses; 0 chooses the processors this process may run on
  // (its affinity mask), at most kMaxThreads. Takes effect at the next job.
  void SetThreads(int threads);
  int Threads() const { return threads_; }
  static constexpr int kMaxThreads = 16;

  // Runs body for every task and returns when all are done. Tasks are handed out in
  // order as workers become free. Not reentrant: one job at a time.
  void Run(int tasks, const Task& body);

  // Processors in this process's affinity mask (at least 1).
  static int AvailableProcessors();

 private:
  void Start(int helpers);
  void Stop();
  void Loop(int worker);
  void Work(int worker);

  int threads_ = 1;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  bool quit_ = false;
  const Task* body_ = nullptr;
  int tasks_ = 0;
  int next_ = 0;      // next task to hand out
  int busy_ = 0;      // helpers still inside the current job
};

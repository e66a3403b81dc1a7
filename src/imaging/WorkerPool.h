#pragma once
// A fixed set of threads that run the pixel work of the image processing.
// Threads are started once rather than per call, because a display stretches
// every frame it shows and starting threads per frame costs more than the
// work on a small frame. Several callers may run jobs at once; each call
// blocks until its own tasks are done. Thread-safe.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

class WorkerPool {
 public:
  // `threads` helpers besides the calling thread, which works too.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(0) .. task(count - 1), spread over the helpers and the caller,
  // and returns when every one has returned.
  void Run(size_t count, const std::function<void(size_t)>& task);

  unsigned ThreadCount() const { return static_cast<unsigned>(m_threads.size()); }

  // The program's pool: one thread per processor, the caller included.
  static WorkerPool& Shared();

 private:
  struct Job {
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    size_t done = 0;
  };
  static void Work(Job& job);
  void Loop(std::stop_token stop);

  std::mutex m_lock;
  std::condition_variable_any m_wake;
  std::deque<std::shared_ptr<Job>> m_jobs;
  std::vector<std::jthread> m_threads;
};

// The number of processors the program uses for pixel work (at least 1):
// the machine's, unless limited by SetProcessorCount (0 lifts the limit).
unsigned ProcessorCount();
void SetProcessorCount(unsigned count);

}  // namespace imaging

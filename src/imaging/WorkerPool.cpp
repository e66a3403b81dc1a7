/*
 * Shares numbered tasks between waiting helper threads and the thread that asks for them. Run
 * queues a job, and everyone on it draws the next index from an atomic counter until none is left.
 * The caller works too, so a job finishes even when every helper is busy or the pool has none.
 */
#include "imaging/WorkerPool.h"

#include <algorithm>

namespace imaging {

namespace {
std::atomic<unsigned> g_processorLimit{0};
unsigned MachineProcessors() {
  return std::max(1u, std::thread::hardware_concurrency());
}
}  // namespace

unsigned ProcessorCount() {
  unsigned limit = g_processorLimit.load();
  return limit ? std::min(limit, MachineProcessors()) : MachineProcessors();
}

void SetProcessorCount(unsigned count) {
  g_processorLimit.store(count);
}

WorkerPool::WorkerPool(unsigned threads) {
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    m_threads.emplace_back([this](std::stop_token stop) { Loop(stop); });
}

WorkerPool::~WorkerPool() {
  // All threads are told to stop before the first is joined. A helper inside a job finishes its
  // share first, since Loop looks at the stop request only between jobs.
  for (auto& t : m_threads) t.request_stop();
  { std::lock_guard<std::mutex> guard(m_lock); }
  m_wake.notify_all();
  m_threads.clear();  // joins
}

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(MachineProcessors() - 1);
  return pool;
}

void WorkerPool::Work(Job& job) {
  for (;;) {
    // Each index is handed out once. The counter may run past the count, which Loop reads as
    // "nothing left to take".
    size_t i = job.next.fetch_add(1);
    if (i >= job.count) return;
    (*job.task)(i);
    std::lock_guard<std::mutex> guard(job.lock);
    if (++job.done == job.count) job.finished.notify_all();
  }
}

void WorkerPool::Loop(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      m_wake.wait(guard, stop, [this] { return !m_jobs.empty(); });
      if (stop.stop_requested()) return;
      job = m_jobs.front();
      // Every task of the front job is taken: it leaves the queue, the
      // threads still on it finish their tasks on their own reference.
      if (job->next.load() >= job->count) {
        m_jobs.pop_front();
        continue;
      }
    }
    Work(*job);
  }
}

void WorkerPool::Run(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  // Shared, because a helper can still hold the job after Run has returned. It then draws an index
  // past the end and never touches `task`, which belongs to the caller.
  auto job = std::make_shared<Job>();
  job->task = &task;
  job->count = count;
  if (count > 1 && !m_threads.empty()) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_jobs.push_back(job);
    }
    // The caller takes one of two tasks itself, so one helper is enough.
    if (count == 2)
      m_wake.notify_one();
    else
      m_wake.notify_all();
  }
  Work(*job);
  {
    std::unique_lock<std::mutex> guard(job->lock);
    job->finished.wait(guard, [&] { return job->done == job->count; });
  }
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
  if (it != m_jobs.end()) m_jobs.erase(it);
}

}  // namespace imaging

#pragma once
// A thread that runs one job each time it is triggered. Triggers that come
// while the job runs collapse into one more run, so the job always ends by
// seeing the newest state and never queues up behind a burst. The owner's
// destructor (or Stop) ends and joins the thread; a run in progress is
// finished first. Trigger and Stop are thread-safe.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace display {

class TriggerThread {
 public:
  // Lowest: the thread runs at the lowest priority, behind the window and
  // the device threads.
  enum class Priority { Normal, Lowest };
  explicit TriggerThread(std::function<void()> job, Priority priority = Priority::Normal);
  ~TriggerThread();
  TriggerThread(const TriggerThread&) = delete;
  TriggerThread& operator=(const TriggerThread&) = delete;

  void Trigger();
  void Stop();
  // Whether a run is going on or asked for.
  bool IsBusy() const;

 private:
  void Loop(std::stop_token stop);

  std::function<void()> m_job;
  mutable std::mutex m_lock;
  std::condition_variable_any m_wake;
  bool m_pending = false;
  bool m_running = false;
  Priority m_priority;
  std::jthread m_thread;
};

}  // namespace display

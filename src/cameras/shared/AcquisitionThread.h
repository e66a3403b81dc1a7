#pragma once
// One acquisition thread of a driver: one run at a time, each joined before
// the next starts and before the driver goes. Start, Join and the
// destructor are called from the driver's caller; IsRunning from any
// thread.
#include <atomic>
#include <functional>
#include <thread>

class CAcquisitionThread {
 public:
  CAcquisitionThread() = default;
  CAcquisitionThread(const CAcquisitionThread&) = delete;
  CAcquisitionThread& operator=(const CAcquisitionThread&) = delete;
  // Last resort: the driver joins its run itself, before its members go.
  ~CAcquisitionThread() { Join(); }

  // Waits for the run before, then runs `body` on a new thread. Running from
  // here until `body` has returned.
  void Start(std::function<void()> body);
  // Waits for the run still going, if any.
  void Join();
  bool IsRunning() const { return m_running.load(); }

 private:
  std::thread m_thread;
  std::atomic<bool> m_running{false};
};

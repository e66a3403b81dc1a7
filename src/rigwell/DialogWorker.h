#pragma once
// The worker thread of a Rigwell utility window and what it reports to the
// window. The window's side marshals every call onto its own thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Event.h"

// The window of a worker: progress and the idle or running state of its
// controls. Called on the worker thread.
class IWorkerView {
 public:
  virtual ~IWorkerView() = default;
  virtual void SetProgress(double percent, const std::string& text) = 0;
  // The controls of the idle (true) or the running window.
  virtual void SetIdle(bool idle) = 0;
};

// One run at a time. A cancel is meant for the run that is going: each run
// starts with the cancel event cleared, and the object joins its thread
// before it goes.
class CDialogWorker {
 public:
  CDialogWorker() = default;
  ~CDialogWorker() { Stop(); }
  CDialogWorker(const CDialogWorker&) = delete;
  CDialogWorker& operator=(const CDialogWorker&) = delete;

  // False while a run is going.
  bool Start(std::function<void()> run) {
    if (m_running) return false;
    if (m_thread.joinable()) m_thread.join();
    m_cancel.ResetEvent();
    m_running = true;
    m_thread = std::jthread([this, run = std::move(run)] {
      run();
      m_running = false;
    });
    return true;
  }
  void Cancel() { m_cancel.Set(); }
  // Cancels a run and waits until its thread has ended.
  void Stop() {
    if (m_running) m_cancel.Set();
    if (m_thread.joinable()) m_thread.join();
  }
  bool IsRunning() const { return m_running.load(); }
  platform::Event& CancelEvent() { return m_cancel; }

 private:
  platform::Event m_cancel{platform::Event::Reset::Auto};
  std::atomic<bool> m_running{false};
  std::jthread m_thread;
};

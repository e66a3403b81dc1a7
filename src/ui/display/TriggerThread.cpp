#include "ui/display/TriggerThread.h"

#include "platform/ThreadPriority.h"

namespace display {

TriggerThread::TriggerThread(std::function<void()> job, Priority priority)
    : m_job(std::move(job)),
      m_priority(priority),
      m_thread([this](std::stop_token stop) { Loop(stop); }) {}

TriggerThread::~TriggerThread() {
  Stop();
}

void TriggerThread::Trigger() {
  {
    std::lock_guard lock(m_lock);
    m_pending = true;
  }
  m_wake.notify_one();
}

void TriggerThread::Stop() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  m_thread.join();
}

bool TriggerThread::IsBusy() const {
  std::lock_guard lock(m_lock);
  return m_pending || m_running;
}

void TriggerThread::Loop(std::stop_token stop) {
  if (m_priority == Priority::Lowest) platform::SetCurrentThreadLowestPriority();
  std::unique_lock lock(m_lock);
  while (m_wake.wait(lock, stop, [this] { return m_pending; })) {
    m_pending = false;
    m_running = true;
    lock.unlock();
    m_job();
    lock.lock();
    m_running = false;
  }
}

}  // namespace display

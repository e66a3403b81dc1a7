/*
 * Runs one body at a time; the running flag is raised before its thread exists.
 */
#include "cameras/shared/AcquisitionThread.h"

void CAcquisitionThread::Start(std::function<void()> body) {
  Join();
  m_running = true;
  m_thread = std::thread([this, body = std::move(body)] {
    body();
    m_running = false;
  });
}

void CAcquisitionThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

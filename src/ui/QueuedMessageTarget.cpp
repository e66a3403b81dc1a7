#include "ui/QueuedMessageTarget.h"

#include <QThread>
#include <atomic>
#include <memory>

bool CQueuedMessageTarget::Post(platform::Message message) {
  auto shared = std::make_shared<platform::Message>(std::move(message));
  return QMetaObject::invokeMethod(
      &m_receiver, [this, shared] { m_handler(*shared); }, Qt::QueuedConnection);
}

intptr_t CQueuedMessageTarget::Send(platform::Message message) {
  if (QThread::currentThread() == m_receiver.thread()) return m_handler(message);
  // Atomic: Qt's wait for the window's thread orders the two threads, but
  // not visibly to ThreadSanitizer, which does not see into Qt.
  std::atomic<intptr_t> result{0};
  QMetaObject::invokeMethod(
      &m_receiver, [&] { result.store(m_handler(message), std::memory_order_release); },
      Qt::BlockingQueuedConnection);
  return result.load(std::memory_order_acquire);
}

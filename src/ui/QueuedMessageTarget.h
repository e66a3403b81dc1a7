#pragma once
// Messages from any thread, delivered to a handler on a window's thread:
// Post queues, Send waits for the handler (and runs it at once when called
// on that thread). A message queued for a window that is destroyed first
// is dropped with its payload.
#include <QObject>
#include <functional>

#include "platform/MessageTarget.h"

class CQueuedMessageTarget final : public platform::MessageTarget {
 public:
  using Handler = std::function<intptr_t(platform::Message&)>;
  CQueuedMessageTarget(QObject& receiver, Handler handler)
      : m_receiver(receiver), m_handler(std::move(handler)) {}
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message message) override;
  intptr_t Send(platform::Message message) override;

 private:
  QObject& m_receiver;
  Handler m_handler;
};

#pragma once
// A listening socket on 127.0.0.1 and an ephemeral port, served one
// connection at a time on a thread of its own; the loopback servers of the
// crash-report tests build on it.
#include <functional>
#include <string>
#include <thread>

namespace crash_test {

class LoopbackListener {
 public:
  // `session` gets each accepted connection and returns when done with it;
  // at most `maxSessions` are served.
  LoopbackListener(std::function<void(int fd)> session, size_t maxSessions);
  ~LoopbackListener();  // stops serving and waits for the thread
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return m_port; }

 private:
  void Serve();

  std::function<void(int)> m_session;
  size_t m_maxSessions;
  int m_listen = -1;
  int m_stop[2] = {-1, -1};
  int m_port = 0;
  std::thread m_thread;
};

// Waits up to 30 s for data on `fd` and reads it; false when none came.
bool ReadSome(int fd, std::string& into);

}  // namespace crash_test

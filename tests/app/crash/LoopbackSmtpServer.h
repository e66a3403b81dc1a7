#pragma once
// A tiny SMTP server on 127.0.0.1 that accepts every mail (no TLS offered)
// and keeps the envelope and the message.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crash_test {

struct Mail {
  std::string from;
  std::vector<std::string> recipients;
  std::string data;
};

class LoopbackSmtpServer {
 public:
  LoopbackSmtpServer();
  ~LoopbackSmtpServer();
  LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
  LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
  bool WaitForMails(size_t count, std::chrono::seconds timeout);
  std::vector<Mail> mails();

 private:
  void Serve();
  void HandleSession(int fd);

  int m_listen = -1;
  int m_stop[2] = {-1, -1};
  int m_port = 0;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Mail> m_mails;
  std::thread m_thread;
};

}  // namespace crash_test

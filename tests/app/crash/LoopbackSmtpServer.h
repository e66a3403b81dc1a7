#pragma once
// A tiny SMTP server on 127.0.0.1 that accepts every mail and every login
// (AUTH PLAIN and LOGIN offered, no STARTTLS) and keeps the envelope, the
// message and every command line it got.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"

namespace crash_test {

struct Mail {
  std::string from;
  std::vector<std::string> recipients;
  std::string data;
};

class LoopbackSmtpServer {
 public:
  LoopbackSmtpServer();
  LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
  LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_listener.port()); }
  bool WaitForMails(size_t count, std::chrono::seconds timeout);
  std::vector<Mail> mails();
  std::vector<std::string> commands();

 private:
  void HandleSession(int fd);

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Mail> m_mails;
  std::vector<std::string> m_commands;
  LoopbackListener m_listener;  // last: stops before the rest goes
};

}  // namespace crash_test

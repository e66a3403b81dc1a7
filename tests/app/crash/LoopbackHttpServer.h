#pragma once
// A tiny HTTP server on 127.0.0.1 and an ephemeral port, for the crash-report
// upload: it answers every request with a fixed status and keeps what it got,
// with multipart/form-data bodies split into their parts.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crash_test {

struct FormPart {
  std::string name, filename, contentType, data;
};

struct HttpRequest {
  std::string method, path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::vector<FormPart> parts;
  const FormPart* Part(const std::string& name) const;
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(int status = 200, size_t maxRequests = 16);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return m_port; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  bool WaitForRequests(size_t count, std::chrono::seconds timeout);
  std::vector<HttpRequest> requests();

 private:
  void Serve();
  void HandleConnection(int fd);

  int m_status;
  size_t m_maxRequests;
  int m_listen = -1;
  int m_stop[2] = {-1, -1};
  int m_port = 0;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<HttpRequest> m_requests;
  std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int UnusedLoopbackPort();

}  // namespace crash_test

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

#include "LoopbackListener.h"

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
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return m_listener.port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  bool WaitForRequests(size_t count, std::chrono::seconds timeout);
  std::vector<HttpRequest> requests();

 private:
  void HandleConnection(int fd);

  int m_status;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<HttpRequest> m_requests;
  LoopbackListener m_listener;  // last: stops before the rest goes
};

// A port on 127.0.0.1 that refuses connections: bound but not listening, so
// that no other test's server can take it while this object lives.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_socket = -1;
  int m_port = 0;
};

}  // namespace crash_test

#pragma once
// A private X server (Xvfb) on a display it picks itself, for programs that
// must draw real windows. Started by the constructor, stopped by the
// destructor; every wait is bounded.
#include <sys/types.h>

#include <string>

namespace e2e {

class XvfbServer {
 public:
  // `screen`: "WIDTHxHEIGHTxDEPTH".
  explicit XvfbServer(const std::string& screen = "1600x1000x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return m_pid > 0 && !m_display.empty(); }
  // ":N", or empty when the server did not start.
  const std::string& Display() const { return m_display; }
  // Why it did not start.
  const std::string& Error() const { return m_error; }

 private:
  void Stop();

  pid_t m_pid = -1;
  std::string m_display;
  std::string m_error;
};

}  // namespace e2e

#pragma once
// Ends the test program with a message when a step that must not hang (a
// window closing, a join) has not come back within a bound of real time:
// a hang fails with its reason instead of stopping the whole run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class HangGuard {
 public:
  HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
      : m_what(std::move(what)), m_thread([this, limit] {
          std::unique_lock lock(m_lock);
          if (m_cv.wait_for(lock, limit, [this] { return m_done; })) return;
          std::fprintf(stderr, "HANG: %s (still waiting after %lld s)\n", m_what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(m_lock);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string m_what;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace testing_support

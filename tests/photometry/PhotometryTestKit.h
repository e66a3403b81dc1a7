#pragma once
// Shared pieces of the photometer tests: a recorded log, a fake zoom lens,
// readers of the recorded messages and bounded waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appbase/log/LogFile.h"
#include "photometry/counter/PhotometerData.h"
#include "photometry/counter/ZoomLens.h"
#include "platform/Event.h"
#include "support/TestSupport.h"

namespace photometry_test {

using namespace std::chrono_literals;

struct TestLog {
  testing_support::TempDir dir;
  std::shared_ptr<CLogFile> log = std::make_shared<CLogFile>((dir / "logs").string(), "Test", 4);
  std::string Text() {
    log->Flush();
    std::string all;
    for (const auto& p : log->GetLogFilePaths()) all += testing_support::ReadFile(p);
    return all;
  }
  size_t Occurrences(const std::string& text) {
    const std::string all = Text();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
};

// Waits in real time (polling) for a condition that a worker brings about.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A wait on an event that the test bounds in real time, whatever clock the
// program runs on.
inline bool WaitReal(platform::Event& event, std::chrono::milliseconds limit = 10s) {
  return WaitUntil([&] { return event.IsSet(); }, limit);
}

// The zoom lens as the photometer sees it: records each call, fails the
// operations it is told to, and can hold OpenDevice until released.
class FakeZoomLens final : public IZoomLens {
 public:
  struct State {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> calls;
    std::set<std::string> failing;
    bool holdOpen = false;
    double fov = -1.0;
    _ZLC_SETTINGS settings;
  };
  explicit FakeZoomLens(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  bool SetSettings(const _ZLC_SETTINGS& settings) override {
    {
      std::lock_guard lock(m_state->lock);
      m_state->settings = settings;
    }
    return Call("SetSettings");
  }
  bool OpenDevice() override {
    std::unique_lock lock(m_state->lock);
    m_state->cv.wait(lock, [&] { return !m_state->holdOpen; });
    lock.unlock();
    return Call("OpenDevice");
  }
  bool CloseDevice() override { return Call("CloseDevice"); }
  bool Configure(bool skip) override { return Call(std::string("Configure(") + Flag(skip) + ")"); }
  bool Initialize(bool force) override {
    return Call(std::string("Initialize(") + Flag(force) + ")");
  }
  bool MoveFocus(int position) override {
    return Call("MoveFocus(" + std::to_string(position) + ")");
  }
  bool MoveZoom(int position) override {
    return Call("MoveZoom(" + std::to_string(position) + ")");
  }
  bool MoveToFoV(double fov) override {
    const bool ok = Call("MoveToFoV");
    std::lock_guard lock(m_state->lock);
    if (ok) m_state->fov = fov;
    return ok;
  }
  double GetCurrentFoV() override {
    std::lock_guard lock(m_state->lock);
    return m_state->fov;
  }
  bool IsValidFoV(double) override { return Call("IsValidFoV"); }

 private:
  static const char* Flag(bool b) { return b ? "1" : "0"; }
  bool Call(const std::string& call) {
    std::lock_guard lock(m_state->lock);
    m_state->calls.push_back(call);
    const std::string name = call.substr(0, call.find('('));
    return m_state->failing.count(name) == 0;
  }
  std::shared_ptr<State> m_state;
};

// The data records among recorded messages.
inline std::vector<const PHOTOMETER_DATA*> DataOf(const std::vector<platform::Message>& messages,
                                                  unsigned id) {
  std::vector<const PHOTOMETER_DATA*> out;
  for (const auto& m : messages)
    if (m.id == id) out.push_back(platform::PayloadAs<PHOTOMETER_DATA>(m.payload.get()));
  return out;
}

// Milliseconds from a to b.
inline int64_t MsBetween(SYSTEMTIME a, SYSTEMTIME b) {
  return (static_cast<int64_t>(SystemTimeToFileTime64(b)) -
          static_cast<int64_t>(SystemTimeToFileTime64(a))) /
         static_cast<int64_t>(kFileTimePerMillisecond);
}

// A full disk: writes beyond the size limit fail (EFBIG), as they would on
// a full file system.
using FileSizeLimit = testing_support::ScopedFileSizeLimit;

}  // namespace photometry_test

/*
 * Lets a worker thread write into recorders while the test thread reads them. The overridden calls
 * append under the recorder's mutex, and the read methods return values instead of references, so
 * a test can loop over a result while more entries arrive. BoxTexts takes its texts from the
 * environment's prompt and uses neither recorder.
 */
#pragma once
// What Rigwell's tests share: a terminal and worker windows that record
// what they are told, and waits.
#include <gtest/gtest.h>

#include <functional>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/serial/SerialTestDevice.h"
#include "rigwell/LightSensorThreshold.h"
#include "rigwell/RigwellMessages.h"
#include "support/TestSupport.h"

namespace rigwell_test {

using serial_test::WaitUntil;

class RecordingTerminal final : public ITerminalSink {
 public:
  void AppendTerminalText(const std::string& text, int kind) override {
    std::lock_guard lock(m_lock);
    m_lines.emplace_back(text, kind);
  }
  std::vector<std::pair<std::string, int>> Lines() {
    std::lock_guard lock(m_lock);
    return m_lines;
  }
  std::string All() {
    std::string all;
    // Lines() takes m_lock itself, and std::mutex is not recursive, so locking here as well would
    // deadlock. The loop runs over a copy.
    for (const auto& [text, kind] : Lines()) all += text;
    return all;
  }
  bool Has(const std::string& text, int kind) {
    for (const auto& line : Lines())
      if (line.first == text && line.second == kind) return true;
    return false;
  }
  void Clear() {
    std::lock_guard lock(m_lock);
    m_lines.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<std::string, int>> m_lines;
};

// A worker's window: every progress call and idle change, in order.
class RecordingView : public IThresholdView {
 public:
  void SetProgress(double percent, const std::string& text) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(m_lock);
      progress.emplace_back(percent, text);
      // Copied under the lock but called after its release, so the hook may itself call Progress()
      // or LastText(), which take the same mutex.
      hook = onProgress;
    }
    if (hook) hook(text);  // on the worker, before its next step
  }
  void SetIdle(bool idle) override {
    std::lock_guard lock(m_lock);
    idles.push_back(idle);
  }
  void ShowThresholds(const std::string& active, const std::string& saved) override {
    std::lock_guard lock(m_lock);
    thresholds.emplace_back(active, saved);
  }
  std::vector<std::pair<double, std::string>> Progress() {
    std::lock_guard lock(m_lock);
    return progress;
  }
  std::vector<bool> Idles() {
    std::lock_guard lock(m_lock);
    return idles;
  }
  std::string LastText() {
    std::lock_guard lock(m_lock);
    // back() on an empty vector is undefined, so the text is "" until the first progress call.
    return progress.empty() ? std::string() : progress.back().second;
  }
  bool HasText(const std::string& text) {
    for (const auto& p : Progress())
      if (p.second == text) return true;
    return false;
  }

  std::function<void(const std::string&)> onProgress;  // set before the run starts
  std::mutex m_lock;
  std::vector<std::pair<double, std::string>> progress;
  std::vector<bool> idles;
  // No method reads this under the lock: hold m_lock, or read it once the worker has ended.
  std::vector<std::pair<std::string, std::string>> thresholds;
};

// The texts of the boxes asked so far.
inline std::vector<std::string> BoxTexts(testing_support::ScopedEnvironment& env) {
  std::vector<std::string> texts;
  for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
  return texts;
}

}  // namespace rigwell_test

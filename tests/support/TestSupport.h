#pragma once
// Shared fixtures: temporary folders, a private settings store, a fast
// clock and a message recorder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Prompt.h"
#include "platform/Settings.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& data);

// Lowers the soft limit of a resource of the process (RLIMIT_...) to
// `soft` for the life of the object.
class ScopedResourceLimit {
 public:
  ScopedResourceLimit(int resource, unsigned long soft);
  ~ScopedResourceLimit();
  ScopedResourceLimit(const ScopedResourceLimit&) = delete;
  ScopedResourceLimit& operator=(const ScopedResourceLimit&) = delete;

 private:
  int m_resource;
  unsigned long m_oldSoft;
};

// Limits the size of every file the process writes to `bytes` for the life
// of the object: a write past the limit fails (EFBIG) instead of raising
// SIGXFSZ. The limit holds for root as well, so a test of a failed write
// runs wherever the suite runs. It holds for every thread: keep the scope
// to the write under test.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(unsigned long bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  void (*m_oldHandler)(int);
  std::unique_ptr<ScopedResourceLimit> m_limit;
};

// Descriptors the process has open now.
size_t OpenDescriptorCount();

// Lowers the process's limit of open descriptors to `limit` for the life of
// the object (the descriptors open already stay usable).
class ScopedDescriptorLimit : public ScopedResourceLimit {
 public:
  explicit ScopedDescriptorLimit(unsigned long limit);
};

// ThreadSanitizer makes threads and locks many times dearer: tests that
// start thousands of threads run a smaller workload under it.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// Points the program's settings store, XDG folders and prompt at private
// copies for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment();
  ~ScopedEnvironment();
  platform::Settings& settings() { return platform::Settings::Instance(); }
  platform::ScriptedPrompt& prompt() { return *m_prompt; }
  const std::filesystem::path& root() const { return m_dir.path(); }

 private:
  TempDir m_dir;
  std::filesystem::path m_oldSettings;
  std::string m_oldData, m_oldConfig;
  bool m_hadData, m_hadConfig;
  std::shared_ptr<platform::ScriptedPrompt> m_prompt;
  std::shared_ptr<platform::Prompt> m_oldPrompt;
};

// A FastClock factor at which the clock stands still unless advanced (a
// millisecond in eleven days): for a test that asserts an exact boundary of
// time, which a clock running at any real rate moves while the test runs.
// (A factor of 0 is no such clock: FastClock takes it as real rate.)
inline constexpr double kClockStandsStill = 1e-9;

// Installs a clock that runs `factor` times faster than real time.
class FastClockScope {
 public:
  explicit FastClockScope(double factor = 1000.0,
                          platform::UtcTime utcStart = std::chrono::system_clock::now())
      : m_clock(std::make_shared<platform::FastClock>(factor, utcStart)), m_scope(m_clock) {}
  platform::FastClock& clock() { return *m_clock; }

 private:
  std::shared_ptr<platform::FastClock> m_clock;
  platform::ScopedClock m_scope;
};

// From the call on, a fatal failure (ASSERT_...) in a helper the test's
// thread calls ends the whole test, not just the helper, so that the test
// does not go on with what the helper did not set up. Failures on other
// threads only record themselves, as before. Idempotent.
void EndTheTestAtAFatalFailure();

// Records every message but WM_IMAGE_SHOWN (freed at once, as a window
// that has shown the image before it); Send answers `sendResult`.
class RecordingMessageTarget : public platform::MessageTarget {
 public:
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message message) override;
  intptr_t Send(platform::Message message) override;
  std::vector<platform::Message> Take();
  size_t Count(unsigned id);
  // Waits (real time) until `count` messages of `id` arrived.
  bool WaitFor(unsigned id, size_t count, std::chrono::milliseconds timeout);
  intptr_t sendResult = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<platform::Message> m_messages;
};

}  // namespace testing_support

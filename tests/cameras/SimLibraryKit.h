#pragma once
// Helpers for the tests that reach a simulated camera through the library
// the build made of it (lib/sim/), loaded and bound as a vendor's library
// is: the file's path, a handle of the test's own on it (the same loaded
// module as the driver's) for the library's set-up functions, and scoped
// changes of the variable that names the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/SharedLibrary.h"

namespace sim_library {

// A simulated library file under lib/sim/ ("" or "without-<function>").
inline std::string SimFile(const std::string& variant, const std::string& file) {
  std::filesystem::path dir(CORVANE_SIM_LIBRARY_DIR);
  if (!variant.empty()) dir /= variant;
  return (dir / file).string();
}

// Sets (or with nullopt removes) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// The test's own handle on a loaded simulated library.
class SimLibrary {
 public:
  explicit SimLibrary(const std::string& file) {
    std::string error;
    m_library = platform::SharedLibrary::Open(file, &error);
    EXPECT_TRUE(m_library) << file << ": " << error;
  }
  bool IsOpen() const { return m_library != nullptr; }
  std::string Path() const { return m_library ? m_library->LoadedPath() : std::string(); }

  // The library's function `name` as type F; the test fails without it.
  template <class F>
  F Fn(const char* name) const {
    void* a = m_library ? m_library->Symbol(name) : nullptr;
    EXPECT_NE(a, nullptr) << name;
    return reinterpret_cast<F>(a);
  }
  // Moves the library's own clock on.
  void AdvanceClockMs(int64_t ms) const {
    if (auto f = Fn<void (*)(int64_t)>("CorvaneSimAdvanceClock")) f(ms);
  }

 private:
  std::unique_ptr<platform::SharedLibrary> m_library;
};

}  // namespace sim_library

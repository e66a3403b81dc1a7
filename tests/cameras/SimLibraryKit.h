#pragma once
// Helpers for the tests that reach a simulated camera through the library
// the build made of it (lib/sim/), loaded and bound as a vendor's library
// is: the file's path, a handle of the test's own on it (the same loaded
// module as the driver's) for the library's set-up functions, and scoped
// changes of the variable that names the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cameras/DriverTestKit.h"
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

// A driver fixture on the program's own clock (the library has its own).
class SimLibraryFixture : public driver_test::DriverFixture {
 protected:
  SimLibraryFixture() : DriverFixture(1.0) {}

  // On an open, configured camera with the cooler on: the set-point reads
  // back, an hour of the library's clock brings the sensor there, and one
  // set-up frame is taken and saved as `name`.png under the images folder.
  ::testing::AssertionResult CoolsAndSavesOneFrame(CCameraBase& cam, const SimLibrary& sim,
                                                   double setpoint, const std::string& name) {
    double read = 0, temp = 0;
    if (!cam.GetTempSetpoint(read) || read != setpoint)
      return ::testing::AssertionFailure() << "set-point " << read << "\n" << LogText();
    sim.AdvanceClockMs(60LL * 60 * 1000);
    if (!cam.GetTemp(temp) || std::abs(temp - setpoint) > 0.5)
      return ::testing::AssertionFailure() << "temperature " << temp << "\n" << LogText();
    cam.SetOutputFile(ImagePath(name), TRUE, FALSE, FALSE, FALSE);
    IMAGE_INFO info;
    info.SiteID = "SIM";
    if (!cam.StartAcquisition(&abort, &done, info, nullptr))
      return ::testing::AssertionFailure() << "not started\n" << LogText();
    if (!WaitSet(done)) return ::testing::AssertionFailure() << "not done\n" << LogText();
    if (abort.IsSet()) return ::testing::AssertionFailure() << "aborted\n" << LogText();
    if (!cam.CloseCamera()) return ::testing::AssertionFailure() << "not closed\n" << LogText();
    if (!std::filesystem::exists(ImagePath(name + ".png")))
      return ::testing::AssertionFailure() << "no image\n" << LogText();
    return ::testing::AssertionSuccess();
  }
};

}  // namespace sim_library

#pragma once
// A simulated camera library loaded as Corvane loads a vendor's: the
// library's environment variable names the file, the loader forgets its
// library object, and the library's clock runs a chosen factor faster than
// real time. The loader and the variable are restored when the scope ends.
// For the test programs that the build gives CORVANE_SIM_LIBRARY_DIR.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/SharedLibrary.h"

namespace camera_test {

// lib/sim/<file>, or the build in the folder `sub` below lib/sim/.
inline std::string SimLibraryPath(const std::string& file, const std::string& sub = "") {
  return std::string(CORVANE_SIM_LIBRARY_DIR) + (sub.empty() ? "" : "/" + sub) + "/" + file;
}

template <class Loader>
class ScopedLoadedLibrary {
 public:
  ScopedLoadedLibrary(const char* variable, const std::string& file, double clockFactor)
      : m_variable(variable) {
    if (const char* v = std::getenv(variable)) m_previousFile = v;
    setenv(variable, file.c_str(), 1);
    m_previous = Loader::SetFactory(nullptr);
    // The same module the loader maps: its clock control, if it has one.
    m_module = platform::SharedLibrary::Open(file);
    if (m_module)
      if (auto set =
              reinterpret_cast<void (*)(double)>(m_module->Symbol("CorvaneSimSetClockFactor")))
        set(clockFactor);
  }
  ~ScopedLoadedLibrary() {
    Loader::SetFactory(std::move(m_previous));
    if (m_previousFile)
      setenv(m_variable, m_previousFile->c_str(), 1);
    else
      unsetenv(m_variable);
  }
  ScopedLoadedLibrary(const ScopedLoadedLibrary&) = delete;
  ScopedLoadedLibrary& operator=(const ScopedLoadedLibrary&) = delete;

 private:
  const char* m_variable;
  std::optional<std::string> m_previousFile;
  typename Loader::Factory m_previous;
  std::unique_ptr<platform::SharedLibrary> m_module;
};

}  // namespace camera_test

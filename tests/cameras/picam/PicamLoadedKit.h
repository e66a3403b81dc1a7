#pragma once
// The simulated cameras' PICam library loaded as Corvane loads the vendor's:
// CORVANE_PICAM_LIBRARY names the file, the loader forgets its library
// object, and the library's clock runs a chosen factor faster than real
// time. The loader and the variable are restored when the scope ends.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/PicamSharedLibrary.h"
#include "platform/SharedLibrary.h"

namespace picam_test {

// lib/sim/libpicam.so, or the build in the folder `sub` below it.
inline std::string SimPicamLibraryPath(const std::string& sub = "") {
  return std::string(CORVANE_SIM_LIBRARY_DIR) + (sub.empty() ? "" : "/" + sub) + "/libpicam.so";
}

class ScopedLoadedPicam {
 public:
  explicit ScopedLoadedPicam(const std::string& file = SimPicamLibraryPath(),
                             double clockFactor = 100.0) {
    if (const char* v = std::getenv(picam::kPicamLibraryVariable)) m_previousFile = v;
    setenv(picam::kPicamLibraryVariable, file.c_str(), 1);
    m_previous = picam::PicamLoader::SetFactory(nullptr);
    // The same module the loader maps: its clock control, if it has one.
    m_module = platform::SharedLibrary::Open(file);
    if (m_module)
      if (auto set =
              reinterpret_cast<void (*)(double)>(m_module->Symbol("CorvaneSimSetClockFactor")))
        set(clockFactor);
  }
  ~ScopedLoadedPicam() {
    picam::PicamLoader::SetFactory(std::move(m_previous));
    if (m_previousFile)
      setenv(picam::kPicamLibraryVariable, m_previousFile->c_str(), 1);
    else
      unsetenv(picam::kPicamLibraryVariable);
  }
  ScopedLoadedPicam(const ScopedLoadedPicam&) = delete;
  ScopedLoadedPicam& operator=(const ScopedLoadedPicam&) = delete;

 private:
  std::optional<std::string> m_previousFile;
  picam::PicamLoader::Factory m_previous;
  std::unique_ptr<platform::SharedLibrary> m_module;
};

}  // namespace picam_test

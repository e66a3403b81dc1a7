#pragma once
// The simulated cameras' libpvcam.so.2 loaded as the vendor's library is.
#include <string>

#include "../LoadedLibraryKit.h"
#include "cameras/pvcam/PvcamBinding.h"
#include "cameras/pvcam/PvcamLibrary.h"

namespace pvcam_test {

// lib/sim/libpvcam.so.2, or the build in the folder `sub` below lib/sim/.
inline std::string SimPvcamLibraryPath(const std::string& sub = "") {
  return camera_test::SimLibraryPath("libpvcam.so.2", sub);
}

class ScopedLoadedPvcam : public camera_test::ScopedLoadedLibrary<pvcam::PvcamLoader> {
 public:
  explicit ScopedLoadedPvcam(const std::string& file = SimPvcamLibraryPath(),
                             double clockFactor = 100.0)
      : ScopedLoadedLibrary(pvcam::PvcamLibraryTraits::kLibraryVariable, file, clockFactor) {}
};

}  // namespace pvcam_test

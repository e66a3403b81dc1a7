#pragma once
// The simulated cameras' libpicam.so.0 loaded as the vendor's library is.
#include <string>

#include "../LoadedLibraryKit.h"
#include "cameras/picam/PicamBinding.h"
#include "cameras/picam/PicamLibrary.h"

namespace picam_test {

// lib/sim/libpicam.so.0, or the build in the folder `sub` below lib/sim/.
inline std::string SimPicamLibraryPath(const std::string& sub = "") {
  return camera_test::SimLibraryPath("libpicam.so.0", sub);
}

class ScopedLoadedPicam : public camera_test::ScopedLoadedLibrary<picam::PicamLoader> {
 public:
  explicit ScopedLoadedPicam(const std::string& file = SimPicamLibraryPath(),
                             double clockFactor = 100.0)
      : ScopedLoadedLibrary(picam::PicamLibraryTraits::kLibraryVariable, file, clockFactor) {}
};

}  // namespace picam_test

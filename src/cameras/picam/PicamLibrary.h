#pragma once
// The PICam library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>

#include "cameras/picam/PicamApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace picam {

// The process's library object: the vendor's libpicam.so.0, or the file
// CORVANE_PICAM_LIBRARY names (the simulated cameras' library of the same
// shape, or a vendor SDK installed outside the loader's path); null when it
// cannot be loaded. There is no fall-back to the simulated cameras.
struct PicamLibraryTraits {
  using Api = PicamApi;
  using Fn = PicamFn;
  static constexpr const char* kLibraryVariable = "CORVANE_PICAM_LIBRARY";
  // The soname the PICam SDK installs for Linux: its runtime folder holds
  // libpicam.so.0 next to libpicc, libpida and libpidi, which libpicam
  // loads itself.
  static constexpr const char* kDefaultFile = "libpicam.so.0";
  static std::shared_ptr<PicamApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
  static const char* FnName(PicamFn fn) { return PicamFnName(fn); }
};
using PicamLoader = CameraLibraryLoader<PicamLibraryTraits>;
using ScopedPicamLibrary = ScopedCameraLibrary<PicamLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers PicamError_LibraryNotLoaded (whose text this object gives),
// so the driver fails the operation with its error line and the program
// goes on. Thread-safe.
class PicamLibrary final : public VendorLibrary<PicamLibraryTraits> {
 public:
  PICAM_FUNCTIONS(CAMERA_FN_FORWARD, CAMERA_FN_FORWARD, PICAM_FN_BY_HAND)

  // The X_TEXT rows: the text of PicamError_LibraryNotLoaded is ours, so
  // the library is not asked for it (nor to destroy it).
  int Picam_GetEnumerationString(piint type, piint value, const pichar** text);
  int Picam_DestroyString(const pichar* text);
};

}  // namespace picam

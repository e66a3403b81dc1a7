#pragma once
// The ASI library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <string>

#include "cameras/shared/VendorLibrary.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

// The process's library object, loaded once and kept: the ASI SDK's
// libASICamera2.so, or the file CORVANE_ZWO_LIBRARY names.
struct AsiLibraryTraits {
  using Api = AsiApi;
  using Fn = AsiFn;
  static constexpr const char* kLibraryVariable = "CORVANE_ZWO_LIBRARY";
  static constexpr const char* kDefaultFile = "libASICamera2.so";
  static std::shared_ptr<AsiApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
  static const char* FnName(AsiFn fn) { return AsiFnName(fn); }
};
using AsiLoader = CameraLibraryLoader<AsiLibraryTraits>;
using ScopedAsiLibrary = ScopedCameraLibrary<AsiLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers ASI_ERROR_GENERAL_ERROR (the camera count 0), so the driver
// fails the operation with its error line and the program goes on.
// Thread-safe.
class AsiLibrary : public VendorLibrary<AsiLibraryTraits> {
 public:
  ASI_FUNCTIONS(CAMERA_FN_FORWARD)
};

}  // namespace zwo

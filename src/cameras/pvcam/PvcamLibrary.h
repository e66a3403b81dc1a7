#pragma once
// The PVCAM library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <string>

#include "cameras/pvcam/PvcamApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace pvcam {

// The process's library object: the vendor's libpvcam.so.2, or the file
// CORVANE_PVCAM_LIBRARY names (the simulated cameras' library of the same
// shape, or a vendor SDK installed outside the loader's path); null when it
// cannot be loaded. There is no fall-back to the simulated cameras.
struct PvcamLibraryTraits {
  using Api = PvcamApi;
  using Fn = PvcamFn;
  static constexpr const char* kLibraryVariable = "CORVANE_PVCAM_LIBRARY";
  // The soname the PVCAM runtime installs for Linux
  // (/opt/pvcam/library/x86_64/libpvcam.so.2, on the loader's path through
  // /etc/ld.so.conf.d).
  static constexpr const char* kDefaultFile = "libpvcam.so.2";
  static std::shared_ptr<PvcamApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
  static const char* FnName(PvcamFn fn) { return PvcamFnName(fn); }
};
using PvcamLoader = CameraLibraryLoader<PvcamLibraryTraits>;
using ScopedPvcamLibrary = ScopedCameraLibrary<PvcamLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers PV_FAIL and pl_error_code then kErrLibraryNotLoaded, so the
// driver fails the operation with its error line and the program goes on.
// Thread-safe.
class PvcamLibrary : public VendorLibrary<PvcamLibraryTraits> {
 public:
  PVCAM_CALLS(CAMERA_FN_FORWARD)
  PVCAM_HANDLE_CALLS(CAMERA_FN_FORWARD)
  PVCAM_RETYPED_CALLS(CAMERA_FN_FORWARD)

  // kErrLibraryNotLoaded after a call of this thread that found no
  // function, else the library's code.
  int16 pl_error_code();
  // The text of kErrLibraryNotLoaded, else the library's.
  rs_bool pl_error_message(int16 code, char* message);

 private:
  // The library object when it has `fn`, else null; also notes for
  // pl_error_code whether this thread's call found its function. It hides
  // VendorLibrary's, so the generated forwarders (CAMERA_FN_FORWARD) go
  // through it.
  std::shared_ptr<PvcamApi> Bound(PvcamFn fn);
};

}  // namespace pvcam

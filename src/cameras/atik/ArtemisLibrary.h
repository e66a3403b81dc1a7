#pragma once
// The Artemis library as the driver binds it, and the loader that creates
// the process's library object.
#include <cstdint>
#include <memory>

#include "cameras/atik/ArtemisApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace atik {

// The process's library object (one module for the whole process, closed
// when the last driver releases it): the Atik Cameras SDK's
// libatikcameras.so, or the file CORVANE_ATIK_LIBRARY names.
struct ArtemisLibraryTraits {
  using Api = ArtemisApi;
  using Fn = ArtemisFn;
  static constexpr const char* kLibraryVariable = "CORVANE_ATIK_LIBRARY";
  static constexpr const char* kDefaultFile = "libatikcameras.so";
  static constexpr bool kReleaseWhenUnused = true;
  // The driver loads and releases the library itself.
  static constexpr bool kLoadOnFirstCall = false;
  static std::shared_ptr<ArtemisApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
  static const char* FnName(ArtemisFn fn) { return ArtemisFnName(fn); }
};
using ArtemisLoader = CameraLibraryLoader<ArtemisLibraryTraits>;
using ScopedArtemisLibrary = ScopedCameraLibrary<ArtemisLoader>;

// Loaded (Load) and released (Release) as a whole; each function is looked
// up by name on its first call and the answer is kept until the library is
// released. A call into a library that is not loaded, or to a function it
// lacks, does nothing and answers 0 (null, false); the two version calls
// answer -1. Calls may come from several threads; Load and Release are
// serialised by the caller.
class ArtemisLibrary : public VendorLibrary<ArtemisLibraryTraits> {
 public:
  ARTEMIS_ALL_FUNCTIONS(CAMERA_FN_FORWARD)
};

}  // namespace atik

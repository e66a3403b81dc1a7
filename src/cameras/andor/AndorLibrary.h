#pragma once
// The Andor library as the iKon and iXon drivers call it, and the loader
// that creates the process's library object.
#include <memory>
#include <string>

#include "cameras/andor/AndorSdk.h"
#include "cameras/shared/VendorLibrary.h"

namespace andor {

// The process's library object: the binding of the vendor's libandor.so,
// or of the file CORVANE_ANDOR_LIBRARY names. It stays loaded once loaded.
struct AndorLibraryTraits {
  using Api = AndorSdk;
  using Fn = AndorFn;
  static constexpr const char* kLibraryVariable = "CORVANE_ANDOR_LIBRARY";
  static constexpr const char* kDefaultFile = "libandor.so";
  static std::shared_ptr<AndorSdk> Bind(std::shared_ptr<platform::SharedLibrary> library);
  static const char* FnName(AndorFn fn) { return AndorFnName(fn); }
  // While the library cannot be loaded Initialize says so, and every other
  // call answers the code of a library not initialised.
  static int NotLoaded(AndorFn fn, int) {
    return fn == AndorFn::Initialize ? DRV_ERROR_FILELOAD : DRV_NOT_INITIALIZED;
  }
};
using AndorLoader = CameraLibraryLoader<AndorLibraryTraits>;
using ScopedAndorLibrary = ScopedCameraLibrary<AndorLoader>;

// What a driver holds: the process's library object, loaded on the first
// call (a failed load is tried again on the next), or the in-process
// library it was given. While the library cannot be loaded Initialize
// answers DRV_ERROR_FILELOAD and the rest DRV_NOT_INITIALIZED; a function it
// lacks answers DRV_GENERAL_ERRORS; so the drivers log and fail as on any
// SDK error. Thread-safe.
class AndorLibrary : public VendorLibrary<AndorLibraryTraits> {
 public:
  AndorLibrary() = default;
  // `sdk` null: the process's library object.
  explicit AndorLibrary(std::shared_ptr<AndorSdk> sdk)
      : VendorLibrary(sdk), m_inProcess(sdk != nullptr) {}

  // The file the loader opens.
  std::string LibraryFile() const { return AndorLoader::LibraryFile(); }
  // The file loaded, and why the last load failed; empty for an in-process
  // library.
  std::string LoadedPath() const { return m_inProcess ? std::string() : AndorLoader::LoadedPath(); }
  std::string LoadError() const { return m_inProcess ? std::string() : AndorLoader::LoadError(); }

  ANDOR_ADAPTED_FUNCTIONS(CAMERA_FN_FORWARD)
  ANDOR_FUNCTIONS(CAMERA_FN_FORWARD)

 private:
  const bool m_inProcess = false;
};

}  // namespace andor

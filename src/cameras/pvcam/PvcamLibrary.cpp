#include "cameras/pvcam/PvcamLibrary.h"

#include <cstdio>
#include <iterator>

#include "cameras/pvcam/PvcamBinding.h"

namespace pvcam {

namespace {
// The calling thread's last call failed for want of the library.
thread_local bool t_notLoaded = false;
}  // namespace

const char* PvcamFnName(PvcamFn fn) {
  static constexpr const char* kNames[] = {PVCAM_FUNCTIONS(CAMERA_FN_SYMBOL)};
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<PvcamApi> PvcamLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<PvcamBinding>(std::move(library));
}

std::shared_ptr<PvcamApi> PvcamLibrary::Bound(PvcamFn fn) {
  auto api = VendorLibrary::Bound(fn);
  t_notLoaded = api == nullptr;
  return api;
}

int16 PvcamLibrary::pl_error_code() {
  if (t_notLoaded) return kErrLibraryNotLoaded;
  if (auto api = VendorLibrary::Bound(PvcamFn::ErrorCode)) return api->pl_error_code();
  return kErrLibraryNotLoaded;
}

rs_bool PvcamLibrary::pl_error_message(int16 code, char* message) {
  if (code == kErrLibraryNotLoaded) {
    std::snprintf(message, kErrorMessageLength, "%s", "PVCAM library not loaded");
    return PV_OK;
  }
  if (auto api = VendorLibrary::Bound(PvcamFn::ErrorMessage))
    return api->pl_error_message(code, message);
  if (message) message[0] = '\0';
  return PV_FAIL;
}

}  // namespace pvcam

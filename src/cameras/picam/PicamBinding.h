#pragma once
// The vendor's PICam library (libpicam) bound at run time: the PICam
// interface over the C functions of PicamCAbi.h, each looked up by its
// exported name on its first call and its address kept while the library
// is held. A function the library lacks answers PicamError_LibraryNotLoaded.
// Thread-safe.
#include <memory>
#include <string>

#include "cameras/picam/PicamApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace picam {

class PicamBinding final : public PicamApi, private VendorBinding<PicamFn> {
 public:
  explicit PicamBinding(std::shared_ptr<platform::SharedLibrary> library)
      : VendorBinding(std::move(library), &PicamFnName) {}
  using VendorBinding::LoadedPath;

  bool HasFunction(std::string_view name) override { return Exports(name); }
  PICAM_FUNCTIONS(CAMERA_FN_BIND, PICAM_FN_BY_HAND, CAMERA_FN_BIND)

  // The X_CONVERTED rows.
  int Picam_DoesParameterExist(PicamHandle camera, piint parameter, bool* exists) override {
    auto f = Symbol<decltype(&c::Picam_DoesParameterExist)>(Fn::DoesParameterExist);
    return f ? Flag(exists, [&](pibln* v) { return f(camera, parameter, v); }) : kMissing;
  }
  int Picam_IsParameterRelevant(PicamHandle camera, piint parameter, bool* relevant) override {
    auto f = Symbol<decltype(&c::Picam_IsParameterRelevant)>(Fn::IsParameterRelevant);
    return f ? Flag(relevant, [&](pibln* v) { return f(camera, parameter, v); }) : kMissing;
  }
  int Picam_SetAcquisitionBuffer(PicamHandle device, void* memory, pi64s bytes) override {
    auto f = Symbol<decltype(&c::PicamAdvanced_SetAcquisitionBuffer)>(Fn::SetAcquisitionBuffer);
    if (!f) return kMissing;
    // No memory clears the library's buffer (a null record).
    PicamAcquisitionBuffer buffer{memory, bytes};
    return f(device, memory ? &buffer : nullptr);
  }
  int Picam_IsAcquisitionRunning(PicamHandle camera, bool* running) override {
    auto f = Symbol<decltype(&c::Picam_IsAcquisitionRunning)>(Fn::IsAcquisitionRunning);
    return f ? Flag(running, [&](pibln* v) { return f(camera, v); }) : kMissing;
  }

 private:
  static constexpr int kMissing = PicamError_LibraryNotLoaded;

  // Calls `call` with the library's 32-bit boolean and hands the answer
  // out as a bool.
  template <class Call>
  static int Flag(bool* out, Call call) {
    pibln v = 0;
    const int err = call(out ? &v : nullptr);
    if (err == PicamError_None && out) *out = v != 0;
    return err;
  }
};

}  // namespace picam

#pragma once
// The Artemis interface over the vendor's library loaded at run time: each
// call goes to the C function of that name, looked up on its first call and
// kept while the library is held. A function the library lacks answers its
// missing value (ARTEMIS_FUNCTIONS: 0, null, false; -1 for the two version
// calls).
#include <memory>

#include "cameras/atik/ArtemisApi.h"
#include "cameras/shared/VendorLibrary.h"

namespace atik {

class ArtemisBinding final : public ArtemisApi, private VendorBinding<ArtemisFn> {
 public:
  explicit ArtemisBinding(std::shared_ptr<platform::SharedLibrary> library)
      : VendorBinding(std::move(library), &ArtemisFnName) {}

  bool HasFunction(std::string_view name) override { return Exports(name); }
  ARTEMIS_FUNCTIONS(CAMERA_FN_BIND)

  // The library hands out its frame as untyped memory of 16-bit pixels.
  const uint16_t* ArtemisImageBuffer(ArtemisHandle h) override {
    if (auto call = Symbol<decltype(&c::ArtemisImageBuffer)>(Fn::ImageBuffer))
      return static_cast<const uint16_t*>(call(h));
    return nullptr;
  }
};

}  // namespace atik

#pragma once
// The ASI interface over the vendor's library loaded at run time: each call
// goes to the C function of that name, looked up on its first call and kept
// while the library is held. A function the library lacks answers its
// missing value (ASI_FUNCTIONS).
#include <memory>

#include "cameras/shared/VendorLibrary.h"
#include "cameras/zwo/AsiApi.h"

namespace zwo {

class AsiBinding final : public AsiApi, private VendorBinding<AsiFn> {
 public:
  explicit AsiBinding(std::shared_ptr<platform::SharedLibrary> library)
      : VendorBinding(std::move(library), &AsiFnName) {}

  bool HasFunction(std::string_view name) override { return Exports(name); }
  ASI_FUNCTIONS(CAMERA_FN_BIND)
};

}  // namespace zwo

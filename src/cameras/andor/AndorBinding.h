#pragma once
// The Andor interface over the vendor's libandor.so loaded at run time:
// each call goes to the C function of that name, looked up on its first
// call and kept while the library is held. A function the library lacks
// answers DRV_GENERAL_ERRORS (a code both drivers name in their error
// lines). Initialize without a folder is given the SDK's.
#include <memory>

#include "cameras/andor/AndorSdk.h"
#include "cameras/shared/VendorLibrary.h"

namespace andor {

// Where the SDK's Linux installer puts the camera's configuration files;
// Initialize needs their folder, and a null one would not do on Linux.
inline constexpr const char* kConfigFolder = "/usr/local/etc/andor";

class AndorBinding final : public AndorSdk, private VendorBinding<AndorFn> {
 public:
  explicit AndorBinding(std::shared_ptr<platform::SharedLibrary> library)
      : VendorBinding(std::move(library), &AndorFnName) {}

  bool HasFunction(std::string_view name) override { return Exports(name); }

  int Initialize(const char* directory) override {
    // The library takes the folder as char* but only reads it.
    if (auto call = Symbol<decltype(&c::Initialize)>(Fn::Initialize))
      return static_cast<int>(call(const_cast<char*>(directory ? directory : kConfigFolder)));
    return DRV_GENERAL_ERRORS;
  }
  ANDOR_FUNCTIONS(ANDOR_FN_BIND)
};

}  // namespace andor

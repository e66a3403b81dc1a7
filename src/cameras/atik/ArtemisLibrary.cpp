#include "cameras/atik/ArtemisLibrary.h"

#include <iterator>

#include "cameras/atik/ArtemisBinding.h"

namespace atik {

const char* ArtemisFnName(ArtemisFn fn) {
  static constexpr const char* kNames[] = {ARTEMIS_ALL_FUNCTIONS(CAMERA_FN_SYMBOL)};
  static_assert(std::size(kNames) == static_cast<size_t>(ArtemisFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<ArtemisApi> ArtemisLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<ArtemisBinding>(std::move(library));
}

}  // namespace atik

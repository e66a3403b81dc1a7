#include "cameras/zwo/AsiLibrary.h"

#include <iterator>

#include "cameras/zwo/AsiBinding.h"

namespace zwo {

const char* AsiFnName(AsiFn fn) {
  static constexpr const char* kNames[] = {ASI_FUNCTIONS(CAMERA_FN_SYMBOL)};
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<AsiApi> AsiLibraryTraits::Bind(std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<AsiBinding>(std::move(library));
}

}  // namespace zwo

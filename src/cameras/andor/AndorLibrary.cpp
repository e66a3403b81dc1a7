#include "cameras/andor/AndorLibrary.h"

#include "cameras/andor/AndorBinding.h"

namespace andor {

std::shared_ptr<AndorSdk> AndorLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<AndorBinding>(std::move(library));
}

}  // namespace andor

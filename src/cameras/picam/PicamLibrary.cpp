#include "cameras/picam/PicamLibrary.h"

#include <iterator>

#include "cameras/picam/PicamBinding.h"

namespace picam {

const char* PicamFnName(PicamFn fn) {
  static constexpr const char* kNames[] = {PICAM_EVERY_FUNCTION(CAMERA_FN_SYMBOL)};
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<PicamApi> PicamLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<PicamBinding>(std::move(library));
}

namespace {
constexpr const char kNotLoadedText[] = "Library Not Loaded";
}  // namespace

int PicamLibrary::Picam_GetEnumerationString(piint type, piint value, const pichar** text) {
  if (type == PicamEnumeratedType_Error && value == PicamError_LibraryNotLoaded && text) {
    *text = kNotLoadedText;
    return PicamError_None;
  }
  if (auto api = Bound(Fn::GetEnumerationString))
    return api->Picam_GetEnumerationString(type, value, text);
  return PicamError_LibraryNotLoaded;
}

int PicamLibrary::Picam_DestroyString(const pichar* text) {
  if (text == kNotLoadedText) return PicamError_None;
  if (auto api = Bound(Fn::DestroyString)) return api->Picam_DestroyString(text);
  return PicamError_LibraryNotLoaded;
}

}  // namespace picam

#pragma once
// The Andor library as the vendor's libandor.so (or the file
// CORVANE_ANDOR_LIBRARY names), loaded on the first call of one of its
// functions and kept; each function looked up by name on its first call.
// While the library cannot be loaded every call fails (Initialize with
// DRV_ERROR_FILELOAD, the rest with DRV_NOT_INITIALIZED) and the next call
// tries again; a function the library lacks answers DRV_GENERAL_ERRORS
// (a code both drivers name in their error lines).
// Thread-safe.
#include <memory>

#include "cameras/andor/AndorSdk.h"

namespace andor {

std::shared_ptr<AndorSdk> MakeAndorBinding();

}  // namespace andor

#pragma once
// The process-wide Andor library object, created on first use: the binding
// of the vendor's libandor.so (or of the file CORVANE_ANDOR_LIBRARY names),
// loaded on its first call. While it cannot be loaded every call fails
// (Initialize with DRV_ERROR_FILELOAD, the rest with DRV_NOT_INITIALIZED),
// so the drivers log and fail as on any SDK error.
#include <memory>

#include "cameras/andor/AndorSdk.h"

namespace andor {

std::shared_ptr<AndorSdk> GetAndorLibrary();
// Replaces the process-wide object (tests); returns the previous one.
std::shared_ptr<AndorSdk> SetAndorLibrary(std::shared_ptr<AndorSdk> sdk);

// A library that could not be loaded, in-process (tests).
std::shared_ptr<AndorSdk> MakeMissingAndorLibrary();

}  // namespace andor

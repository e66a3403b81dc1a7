#pragma once
// The process-wide Andor library object, created on first use. The vendor
// library does not exist on Linux, so the object is the simulated camera
// set of SimAndorSdk; with the environment variable CORVANE_ANDOR_LIBRARY
// set to "missing" it is a library that could not be loaded, whose every
// call fails (Initialize with DRV_ERROR_FILELOAD, the rest with
// DRV_NOT_INITIALIZED), so the drivers log and fail as on any SDK error.
#include <memory>

#include "cameras/andor/AndorSdk.h"

namespace andor {

std::shared_ptr<AndorSdk> GetAndorLibrary();
// Replaces the process-wide object (tests); returns the previous one.
std::shared_ptr<AndorSdk> SetAndorLibrary(std::shared_ptr<AndorSdk> sdk);

// A library that could not be loaded.
std::shared_ptr<AndorSdk> MakeMissingAndorLibrary();

}  // namespace andor

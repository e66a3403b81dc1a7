#pragma once
// The Andor camera kinds' records, iKon and iXon (registered by
// RegisterAndorCameraDrivers).
#include <vector>

#include "cameras/base/CameraVendor.h"

struct CAMERA_PAGE_ENTRY;

inline constexpr int TAB_IXON = 3;
inline constexpr int TAB_IKON = 4;

CAMERA_VENDOR IkonCameraVendor();
CAMERA_VENDOR IxonCameraVendor();
void RegisterAndorCameraDrivers();
// Its settings pages (its dialogs).
std::vector<CAMERA_PAGE_ENTRY> AndorCameraPages();

#pragma once
// The Princeton Instruments (PICam) camera kind's record (registered by
// RegisterPicamCameraDriver).
#include <vector>

#include "cameras/base/CameraVendor.h"

struct CAMERA_PAGE_ENTRY;

inline constexpr int TAB_PRINCETON = 1;

CAMERA_VENDOR PicamCameraVendor();
// Its settings pages (its dialogs).
std::vector<CAMERA_PAGE_ENTRY> PicamCameraPages();

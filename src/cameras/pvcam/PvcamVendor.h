#pragma once
// The QImaging (PVCAM) camera kind's record (registered by
// RegisterPvcamCameraDriver).
#include <vector>

#include "cameras/base/CameraVendor.h"

struct CAMERA_PAGE_ENTRY;

inline constexpr int TAB_QIMAGING = 2;

CAMERA_VENDOR PvcamCameraVendor();
// Its settings pages (its dialogs).
std::vector<CAMERA_PAGE_ENTRY> PvcamCameraPages();

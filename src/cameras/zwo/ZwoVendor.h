#pragma once
// The ZWO ASI camera kind's record (registered by RegisterZWOCameraDriver).
#include <vector>

#include "cameras/base/CameraVendor.h"

struct CAMERA_PAGE_ENTRY;

inline constexpr int TAB_ZWO = 6;

CAMERA_VENDOR ZwoCameraVendor();
// Its settings pages (its dialogs).
std::vector<CAMERA_PAGE_ENTRY> ZwoCameraPages();

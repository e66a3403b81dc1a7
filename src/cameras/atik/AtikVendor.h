#pragma once
// The Atik camera kind's record (registered by RegisterArtemisCameraDriver).
#include <vector>

#include "cameras/base/CameraVendor.h"

struct CAMERA_PAGE_ENTRY;

inline constexpr int TAB_ATIK = 7;

CAMERA_VENDOR AtikCameraVendor();
// Its settings pages (its dialogs).
std::vector<CAMERA_PAGE_ENTRY> AtikCameraPages();

#pragma once
// The pages of the camera settings tab strip as this program has them: one
// factory per tab, for CCameraSettingsTabCtrl. Kinds without a page of
// their own show the placeholder.
#include <vector>

#include "cameras/base/dialogs/CameraTabDlg.h"
#include "photometry/dialogs/PellorVFTabDlg.h"

std::vector<CAMERA_PAGE_ENTRY> StandardCameraPages(
    CPellorVFTabDlg::CounterSource counter = nullptr);

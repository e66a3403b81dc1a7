#pragma once
// The pages of the camera settings tab strip as this program has them: one
// factory per tab, for CCameraSettingsTabCtrl. Kinds without a page of
// their own show the placeholder.
#include <optional>
#include <vector>

#include "cameras/base/dialogs/CameraTabDlg.h"
#include "photometry/dialogs/PellorVFTabDlg.h"

// `ports`: the COM ports the photometer's page offers (none given: the
// discovery's).
std::vector<CAMERA_PAGE_ENTRY> StandardCameraPages(
    CPellorVFTabDlg::CounterSource counter = nullptr,
    std::optional<std::vector<int>> ports = std::nullopt);

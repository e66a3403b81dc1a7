#pragma once
// Which page of the camera settings tab strip shows for a model and a
// camera type, and what choosing it does to the instrument's camera.
#include <optional>

enum CameraSettingsTab {
  TAB_DEFAULT = 0,
  TAB_PRINCETON,
  TAB_QIMAGING,
  TAB_IXON,
  TAB_IKON,
  TAB_PELLOR_VF,
  TAB_ZWO,
  TAB_ATIK,
  kCameraSettingsTabs
};

// "Default", "Princeton Instruments", "QImaging", "iXon", "iKon",
// "Pellor-VF Photometer", "ZWO", "Atik".
const char* CameraSettingsTabTitle(int tab);

struct CAMERA_TAB_CHOICE {
  int tab = TAB_DEFAULT;
  bool noSettings = true;             // "NO AVAILABLE SETTINGS", else "PLEASE SELECT ..."
  bool setInstrumentOnPages = false;  // the Pellor-VF page takes the record
  bool lockPages = false;             // the pages take the lock argument
  std::optional<int> cameraType;      // the camera type the instrument must have
  bool unknownModel = false;          // log the error
};

// The tab for a camera type id on the camera models.
int CameraTabForType(int cameraType);
CAMERA_TAB_CHOICE ChooseCameraTab(int model, int cameraType, bool lock);

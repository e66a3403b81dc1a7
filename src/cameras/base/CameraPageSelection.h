#pragma once
// Which page of the camera settings tab strip shows for a model and a
// camera type, and what choosing it does to the instrument's camera. The
// strip holds the placeholder, the photometer's page and each registered
// camera kind's page at the place its record gives.
#include <optional>
#include <string>

enum CameraSettingsTab {
  TAB_DEFAULT = 0,
  TAB_PELLOR_VF = 5,
};

// One more than the highest place taken.
int CameraSettingsTabCount();
// "Default", "Pellor-VF Photometer", or the title of the kind whose page
// has the place; empty for a place nobody has.
std::string CameraSettingsTabTitle(int tab);

struct CAMERA_TAB_CHOICE {
  int tab = TAB_DEFAULT;
  bool noSettings = true;             // "NO AVAILABLE SETTINGS", else "PLEASE SELECT ..."
  bool setInstrumentOnPages = false;  // the Pellor-VF page takes the record
  bool lockPages = false;             // the pages take the lock argument
  std::optional<int> cameraType;      // the camera type the instrument must have
  bool unknownModel = false;          // log the error
};

// The tab of a camera type id on the camera models (its record's place).
int CameraTabForType(int cameraType);
CAMERA_TAB_CHOICE ChooseCameraTab(int model, int cameraType, bool lock);

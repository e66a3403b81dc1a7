#include "cameras/base/CameraPageSelection.h"

#include "hardware/instrument/InstrumentNames.h"

const char* CameraSettingsTabTitle(int tab) {
  static const char* const titles[kCameraSettingsTabs] = {
      "Default", "Princeton Instruments", "QImaging", "iXon",
      "iKon",    "Pellor-VF Photometer",  "ZWO",      "Atik"};
  return tab >= 0 && tab < kCameraSettingsTabs ? titles[tab] : "";
}

int CameraTabForType(int cameraType) {
  switch (cameraType) {
    case CAMERA_ATIK:
      return TAB_ATIK;
    case CAMERA_IKON:
      return TAB_IKON;
    case CAMERA_IXON:
      return TAB_IXON;
    case CAMERA_PICAM:
      return TAB_PRINCETON;
    case CAMERA_QIMAGING:
      return TAB_QIMAGING;
    case CAMERA_ZWO:
      return TAB_ZWO;
    default:
      return TAB_DEFAULT;
  }
}

CAMERA_TAB_CHOICE ChooseCameraTab(int model, int cameraType, bool lock) {
  CAMERA_TAB_CHOICE c;
  switch (model) {
    case MODEL_UNKNOWN:
    case MODEL_PELLOR:
      break;
    case MODEL_PELLOR_VF:
      // The photometer has no camera.
      c.setInstrumentOnPages = true;
      c.cameraType = CAMERA_NONE;
      c.tab = lock ? TAB_DEFAULT : TAB_PELLOR_VF;
      break;
    case MODEL_HALDEN:
    case MODEL_KESTLE:
    case MODEL_ORRIN:
      c.tab = CameraTabForType(cameraType);
      c.cameraType = cameraType;
      c.noSettings = false;
      c.lockPages = true;
      break;
    default:
      c.unknownModel = true;
      break;
  }
  return c;
}

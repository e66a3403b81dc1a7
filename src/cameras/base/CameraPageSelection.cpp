/*
 * Maps an instrument model and a camera type to a page of the settings tab strip. The places of
 * the placeholder and the photometer are fixed; the others come from the registered vendor
 * records, so the answers change with registration.
 */
#include "cameras/base/CameraPageSelection.h"

#include <algorithm>

#include "cameras/base/CameraVendor.h"
#include "hardware/instrument/InstrumentNames.h"

int CameraSettingsTabCount() {
  // With no vendor above place 5 the count is 6; one at place 8 makes it 9, and unclaimed places
  // between are counted too.
  int last = TAB_PELLOR_VF;
  for (const auto& vendor : CameraVendors()) last = std::max(last, vendor->tab);
  return last + 1;
}

std::string CameraSettingsTabTitle(int tab) {
  if (tab == TAB_DEFAULT) return "Default";
  if (tab == TAB_PELLOR_VF) return "Pellor-VF Photometer";
  auto vendor = FindCameraVendorByTab(tab);
  return vendor ? vendor->tabTitle : std::string();
}

int CameraTabForType(int cameraType) {
  auto vendor = FindCameraVendor(cameraType);
  return vendor ? vendor->tab : TAB_DEFAULT;
}

CAMERA_TAB_CHOICE ChooseCameraTab(int model, int cameraType, bool lock) {
  CAMERA_TAB_CHOICE c;
  switch (model) {
    case MODEL_UNKNOWN:
    case MODEL_PELLOR:
      // The defaults stand: cameraType stays without a value, which differs from the CAMERA_NONE
      // set for the photometer.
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
      // An unregistered type lands on the placeholder's tab, yet noSettings is still cleared.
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

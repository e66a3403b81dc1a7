/*
 * Describes this camera kind to the registry: a template builds the record from the driver and
 * settings types, then the cooler, gain control and library location are filled in.
 */
#include "cameras/zwo/ZwoVendor.h"

#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/ZWOCam.h"
#include "hardware/instrument/InstrumentNames.h"

CAMERA_VENDOR ZwoCameraVendor() {
  CAMERA_VENDOR v =
      CameraVendorOf<CZWOCam, _ZWO_SETTINGS>(CAMERA_ZWO, "zwo", "ZWO ASI", "ZWO", TAB_ZWO);
  v.cooler = true;
  // The gain is a number within the camera's range.
  v.gain = CameraGainControl::Edit;
  v.libraryVariable = zwo::AsiLibraryTraits::kLibraryVariable;
  v.libraryFile = zwo::AsiLibraryTraits::kDefaultFile;
  return v;
}

void RegisterZWOCameraDriver() {
  RegisterCameraVendor(ZwoCameraVendor());
}

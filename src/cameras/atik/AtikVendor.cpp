#include "cameras/atik/AtikVendor.h"

#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "hardware/instrument/InstrumentNames.h"

CAMERA_VENDOR AtikCameraVendor() {
  CAMERA_VENDOR v =
      CameraVendorOf<CArtemisCam, _ATIK_SETTINGS>(CAMERA_ATIK, "atik", "Atik", "Atik", TAB_ATIK);
  v.cooler = true;
  // The camera's gain is not offered.
  v.gain = CameraGainControl::None;
  v.calibrate = [](CCameraBase&, _CAMERA_SETTINGS& settings, const CAMERA_CALIBRATION_SETUP& r,
                   const auto&) {
    auto* s = dynamic_cast<_ATIK_SETTINGS*>(&settings);
    if (!s) return CalibrationApply::Failed;
    s->TargetTemp = r.CcdTemperature;
    return CalibrationApply::Applied;
  };
  v.libraryVariable = atik::ArtemisLibraryTraits::kLibraryVariable;
  v.libraryFile = atik::ArtemisLibraryTraits::kDefaultFile;
  return v;
}

void RegisterArtemisCameraDriver() {
  RegisterCameraVendor(AtikCameraVendor());
}

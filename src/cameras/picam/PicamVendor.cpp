#include "cameras/picam/PicamVendor.h"

#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "hardware/instrument/InstrumentNames.h"

CAMERA_VENDOR PicamCameraVendor() {
  CAMERA_VENDOR v = CameraVendorOf<CPicamBase, _PICAM_SETTINGS>(
      CAMERA_PICAM, "princeton", "Princeton Instruments", "Princeton Instruments", TAB_PRINCETON);
  v.cooler = true;
  v.externalShutter = true;
  // Only some models (the ProEM) have an EM gain.
  v.emGain = CameraEmGain::AsCameraSays;
  v.offersEmGain = [](CCameraBase& camera) {
    auto* driver = dynamic_cast<CPicamBase*>(&camera);
    return driver && driver->GetEmGainInfo().capable != FALSE;
  };
  v.calibrate = [](CCameraBase& camera, _CAMERA_SETTINGS& settings,
                   const CAMERA_CALIBRATION_SETUP& r, const auto&) {
    auto* s = dynamic_cast<_PICAM_SETTINGS*>(&settings);
    if (!s) return CalibrationApply::Failed;
    auto* driver = dynamic_cast<CPicamBase*>(&camera);
    s->ReadoutControlMode = r.ReadoutMode;
    s->AdcQuality = r.ReadoutPort;
    s->TempSetpoint = r.CcdTemperature;
    const int index = driver ? driver->GetAdcSpeedIndex(r.ReadoutPort, r.ReadoutSpeed) : -1;
    if (index < 0) return CalibrationApply::Refused;
    s->AdcSpeed = index;
    s->EnablePixelBiasCorrection = r.PbcSetting == 0 ? TRUE : FALSE;
    return CalibrationApply::Applied;
  };
  v.libraryVariable = picam::PicamLibraryTraits::kLibraryVariable;
  v.libraryFile = picam::PicamLibraryTraits::kDefaultFile;
  return v;
}

void RegisterPicamCameraDriver() {
  RegisterCameraVendor(PicamCameraVendor());
}

/*
 * Builds the QImaging camera kind's record from its camera and settings classes, adds a cooler,
 * the PVCAM library's names and a calibration step, and registers it.
 */
#include "cameras/pvcam/PvcamVendor.h"

#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "hardware/instrument/InstrumentNames.h"

CAMERA_VENDOR PvcamCameraVendor() {
  CAMERA_VENDOR v = CameraVendorOf<CPvcam64Base, _PVCAM64_SETTINGS>(
      CAMERA_QIMAGING, "qimaging", "QImaging", "QImaging", TAB_QIMAGING);
  v.cooler = true;
  v.calibrate = [](CCameraBase& camera, _CAMERA_SETTINGS& settings,
                   const CAMERA_CALIBRATION_SETUP& r, const auto&) {
    auto* s = dynamic_cast<_PVCAM64_SETTINGS*>(&settings);
    if (!s) return CalibrationApply::Failed;
    auto* driver = dynamic_cast<CPvcam64Base*>(&camera);
    s->ReadoutPort = r.ReadoutPort;
    // Without a CPvcam64Base the index is -1, so the result is Failed, although the port, speed
    // and setpoint have by then been written to the settings.
    const int index = driver ? driver->GetReadoutSpeedIndex(r.ReadoutPort, r.ReadoutSpeed) : -1;
    s->ReadoutSpeed = index;
    s->TempSetpoint = r.CcdTemperature;
    return index >= 0 ? CalibrationApply::Applied : CalibrationApply::Failed;
  };
  v.libraryVariable = pvcam::PvcamLibraryTraits::kLibraryVariable;
  v.libraryFile = pvcam::PvcamLibraryTraits::kDefaultFile;
  return v;
}

void RegisterPvcamCameraDriver() {
  RegisterCameraVendor(PvcamCameraVendor());
}

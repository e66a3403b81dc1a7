/*
 * Builds the vendor records of the two Andor cameras from one template and registers them. The
 * template fills in what both have in common, including the function that turns a calibration
 * set-up into camera settings with the driver's help.
 */
#include "cameras/andor/AndorVendor.h"

#include <algorithm>

#include "cameras/andor/AndorCamera.h"
#include "cameras/andor/AndorLibrary.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

// Settings and Driver must belong together, because calibrate casts to both.
template <class Settings, class Driver>
CAMERA_VENDOR AndorVendor(int type, const char* key, const char* name, const char* title, int tab) {
  CAMERA_VENDOR v = CameraVendorOf<Driver, Settings>(type, key, name, title, tab);
  v.cooler = true;
  v.internalShutter = true;
  v.externalShutter = true;
  v.calibrate = [](CCameraBase& camera, _CAMERA_SETTINGS& settings,
                   const CAMERA_CALIBRATION_SETUP& r, const auto& error) {
    auto* s = dynamic_cast<Settings*>(&settings);
    if (!s) return CalibrationApply::Failed;
    auto* driver = dynamic_cast<Driver*>(&camera);
    // A failed speed lookup does not stop the function: the remaining settings are still applied,
    // and the result is Failed.
    bool ok = true;
    s->OutputAmplifier = r.ReadoutPort;
    int index = -1, channel = -1;
    if (!driver ||
        !driver->GetHorizontalShiftSpeed(r.ReadoutPort, r.ReadoutSpeed, index, channel)) {
      // An unchecked speed would capture with whatever the camera had.
      error("Error converting horizontal speed index.");
      ok = false;
    } else {
      // Speed index and channel are stored as a pair, since an index has meaning only within its
      // channel.
      s->ReadoutSpeed = index;
      s->ADChannel = channel;
    }
    // Held within the camera's own setpoint range.
    s->TempSetpoint = std::max(std::min(r.CcdTemperature, s->TempSetpointMax), s->TempSetpointMin);
    s->DisableBaselineClamp = r.PbcSetting;
    // Compiled only for a record with an EnableEMGain field, so the iKon skips it.
    if constexpr (requires { s->EnableEMGain; }) s->EnableEMGain = r.EmGainIndex > 0 ? TRUE : FALSE;
    return ok ? CalibrationApply::Applied : CalibrationApply::Failed;
  };
  v.libraryVariable = andor::AndorLibraryTraits::kLibraryVariable;
  v.libraryFile = andor::AndorLibraryTraits::kDefaultFile;
  return v;
}

}  // namespace

CAMERA_VENDOR IkonCameraVendor() {
  return AndorVendor<_IKON_SETTINGS, CIkonCam>(CAMERA_IKON, "ikon", "Andor iKon", "iKon", TAB_IKON);
}

CAMERA_VENDOR IxonCameraVendor() {
  CAMERA_VENDOR v =
      AndorVendor<_IXON_SETTINGS, CIXonCam>(CAMERA_IXON, "ixon", "Andor iXon", "iXon", TAB_IXON);
  v.emGain = CameraEmGain::Always;
  return v;
}

void RegisterAndorCameraDrivers() {
  RegisterCameraVendor(IkonCameraVendor());
  RegisterCameraVendor(IxonCameraVendor());
}

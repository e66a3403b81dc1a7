#include "app/CameraDrivers.h"

#include "cameras/andor/AndorDrivers.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/zwo/ZWOCam.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"

// One line per camera driver, e.g.
//   RegisterCameraDriver(CAMERA_ATIK, [](auto log) { return std::make_shared<CArtemisCam>(log); });
void RegisterCameraDrivers() {
  RegisterArtemisCameraDriver();
  RegisterAndorCameraDrivers();
  RegisterZWOCameraDriver();
  RegisterPicamCameraDriver();
  RegisterPvcamCameraDriver();
}

// One line per instrument kind, e.g.
//   RegisterInstrumentKind(InstrumentKind::ShutterBox,
//                          [](auto log) { return std::make_shared<CShutterBox>(log); });
// A kind not listed gets an instrument without devices.
void RegisterInstrumentKinds() {
  RegisterInstrumentKind(InstrumentKind::ShutterBox,
                         [](auto log) { return std::make_shared<CShutterBox>(log); });
  RegisterInstrumentKind(InstrumentKind::FilterWheel,
                         [](auto log) { return std::make_shared<CFilterWheel>(log); });
  RegisterInstrumentKind(InstrumentKind::KestleFilterwheel,
                         [](auto log) { return std::make_shared<CKestleFilterwheel>(log); });
}

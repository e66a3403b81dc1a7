/*
 * Expands the vendor list twice, first to declare each registration function and then to call it,
 * and registers a maker for each instrument kind.
 */
#include "app/CameraDrivers.h"

#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"

// The first entry becomes "void RegisterArtemisCameraDriver();". The pages argument is dropped, so
// nothing here depends on the vendors' dialogs.
#define CORVANE_DECLARE_VENDOR(registration, pages) void registration();
CORVANE_CAMERA_VENDORS(CORVANE_DECLARE_VENDOR)
#undef CORVANE_DECLARE_VENDOR

void RegisterCameraDrivers() {
#define CORVANE_REGISTER_VENDOR(registration, pages) registration();
  CORVANE_CAMERA_VENDORS(CORVANE_REGISTER_VENDOR)
#undef CORVANE_REGISTER_VENDOR
}

// One line per instrument kind, e.g.
//   RegisterInstrumentKind(InstrumentKind::ShutterBox,
//                          [](auto log) { return std::make_shared<CShutterBox>(log); });
// A kind not listed gets an instrument without devices.
void RegisterInstrumentKinds() {
  // Only the maker is stored here: an instrument is built when the lambda is called, with the log
  // given then.
  RegisterInstrumentKind(InstrumentKind::ShutterBox,
                         [](auto log) { return std::make_shared<CShutterBox>(log); });
  RegisterInstrumentKind(InstrumentKind::FilterWheel,
                         [](auto log) { return std::make_shared<CFilterWheel>(log); });
  RegisterInstrumentKind(InstrumentKind::KestleFilterwheel,
                         [](auto log) { return std::make_shared<CKestleFilterwheel>(log); });
}

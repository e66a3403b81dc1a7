#pragma once
// Registers the program's camera kinds as RegisterCameraDrivers() does, for
// tests below the application layer: the same vendor list, without the
// application's other start-up. Included, it registers them before main, so
// that a test's own RegisterCameraDriver for a type still replaces the
// driver the record gave.
#include "app/CameraDrivers.h"

#define CORVANE_KIT_DECLARE_VENDOR(registration, pages) void registration();
CORVANE_CAMERA_VENDORS(CORVANE_KIT_DECLARE_VENDOR)
#undef CORVANE_KIT_DECLARE_VENDOR

namespace camera_kit {

inline void RegisterProgramCameraVendors() {
#define CORVANE_KIT_REGISTER_VENDOR(registration, pages) ::registration();
  CORVANE_CAMERA_VENDORS(CORVANE_KIT_REGISTER_VENDOR)
#undef CORVANE_KIT_REGISTER_VENDOR
}

inline const bool kProgramCameraVendors = (RegisterProgramCameraVendors(), true);

}  // namespace camera_kit

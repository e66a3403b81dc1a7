/*
 * Registers one factory for each Andor camera type; every driver gets the caller's log and the
 * default null SDK, so it uses the process's library.
 */
#include "cameras/andor/AndorDrivers.h"

#include "cameras/andor/AndorCamera.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/InstrumentNames.h"

void RegisterAndorCameraDrivers() {
  RegisterCameraDriver(CAMERA_IKON, [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CIkonCam>(std::move(log));
  });
  RegisterCameraDriver(CAMERA_IXON, [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CIXonCam>(std::move(log));
  });
}

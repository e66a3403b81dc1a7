#pragma once
// Fixtures for the PICam driver tests: a simulated library with one small
// camera (64 x 48, two qualities) unless a test adds its own, a driver
// bound to it, and the log, context, window and events of the driver tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../DriverTestKit.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/SimPicam.h"

namespace picam_test {

inline constexpr const char* kCameraName = "Sim PIXIS 64 (s/n: SIM0001)";
inline constexpr const char* kEmCameraName = "Sim ProEM 64 (s/n: SIM0002)";

// The shutter and trigger fields of the record as the open camera defaults
// them (a record without them is refused by ConfigureCamera).
inline void UseCameraShutterDefaults(CPicamBase& cam, _PICAM_SETTINGS& s) {
  const _PICAM_CAPABILITIES caps = cam.GetCapabilities();
  s.ShutterTimingMode = caps.defaultShutterTimingMode;
  s.TriggerOutputMode = caps.defaultTriggerOutputMode;
  s.ShutterOpeningDelay = 0;
  s.ShutterClosingDelay = 0;
}

class PicamFixture : public driver_test::DriverFixture {
 protected:
  explicit PicamFixture(double clockFactor = 100.0)
      : DriverFixture(clockFactor), sim(std::make_shared<picam::SimPicam>()), library(sim) {}

  // A driver named after `name`, not yet initialised.
  std::unique_ptr<CPicamBase> MakeDriver(const std::string& name = kCameraName) {
    auto cam = std::make_unique<CPicamBase>(log);
    auto s = std::make_shared<_PICAM_SETTINGS>();
    s->CameraName = name;
    cam->SetSettings(s);
    return cam;
  }
  // A driver with its camera open, shutter and trigger fields filled with
  // the camera's defaults, configured.
  std::unique_ptr<CPicamBase> Ready(const std::string& name = kCameraName) {
    auto cam = MakeDriver(name);
    EXPECT_TRUE(cam->OpenCamera());
    auto s = std::static_pointer_cast<_PICAM_SETTINGS>(cam->GetSettings());
    UseCameraShutterDefaults(*cam, *s);
    cam->SetSettings(s);
    EXPECT_TRUE(cam->ConfigureCamera());
    return cam;
  }
  template <class Change>
  void Edit(CPicamBase& cam, Change edit) {
    auto s = std::static_pointer_cast<_PICAM_SETTINGS>(cam.GetSettings());
    edit(*s);
    cam.SetSettings(s);
  }
  size_t CountLogged(const std::string& text) {
    const std::string all = LogText();
    size_t n = 0;
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
    return n;
  }
  std::vector<std::pair<int, double>> WritesSince(const std::string& serial, size_t from) {
    auto all = sim->WriteHistory(serial);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  std::shared_ptr<picam::SimPicam> sim;
  picam::ScopedPicamLibrary library;
};

}  // namespace picam_test

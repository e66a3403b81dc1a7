#pragma once
// Fixtures for the PVCAM driver tests: a simulated library with the cameras
// a test adds (the default pair unless it adds its own), a driver bound to
// it, and the log, context, window and events of the driver tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../DriverTestKit.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/pvcam/SimPvcam.h"

namespace pvcam_test {

inline constexpr const char* kCamera = "PMSim0";
inline constexpr const char* kSmallCamera = "PMSim1";

class PvcamFixture : public driver_test::DriverFixture {
 protected:
  explicit PvcamFixture(double clockFactor = 100.0)
      : DriverFixture(clockFactor), sim(std::make_shared<pvcam::SimPvcam>()), library(sim) {}

  // The default pair of cameras.
  void AddDefaultCameras() {
    sim->AddCamera(pvcam::SimPvcamCamera{});
    sim->AddCamera(pvcam::SimPvcam::SmallCamera());
  }
  // A driver configured for `name`, not yet initialised.
  std::unique_ptr<CPvcam64Base> MakeDriver(const std::string& name = kCamera) {
    auto cam = std::make_unique<CPvcam64Base>(log);
    auto s = std::make_shared<_PVCAM64_SETTINGS>();
    s->CameraName = name;
    cam->SetSettings(s);
    return cam;
  }
  // A driver with its camera open and configured.
  std::unique_ptr<CPvcam64Base> Ready(const std::string& name = kCamera) {
    auto cam = MakeDriver(name);
    EXPECT_TRUE(cam->OpenCamera()) << LogText();
    EXPECT_TRUE(cam->ConfigureCamera()) << LogText();
    return cam;
  }
  template <class Change>
  void Edit(CPvcam64Base& cam, Change edit) {
    auto s = std::static_pointer_cast<_PVCAM64_SETTINGS>(cam.GetSettings());
    edit(*s);
    cam.SetSettings(s);
  }
  size_t CountLogged(const std::string& text) {
    const std::string all = LogText();
    size_t n = 0;
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
    return n;
  }

  std::shared_ptr<pvcam::SimPvcam> sim;
  pvcam::ScopedPvcamLibrary library;
};

}  // namespace pvcam_test

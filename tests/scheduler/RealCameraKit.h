#pragma once
// A Halden whose camera is a real driver (Princeton Instruments or PVCAM)
// on its in-process simulated library, so that runs through the real
// scheduler drive the driver as the program does.
#include <FreeImage.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SchedulerFakes.h"
#include "cameras/CameraVendorsKit.h"
#include "cameras/andor/AndorTestKit.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/PicamSettings.h"
#include "cameras/picam/PicamTestKit.h"
#include "cameras/picam/SimPicam.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/pvcam/PvcamSettings.h"
#include "cameras/pvcam/SimPvcam.h"

namespace scheduler_test {

// The simulated camera of a camera type, and what its frames measure.
struct SIM_CAMERA {
  const char* kind;
  int cameraType;
  std::string cameraName;
  int width;
  int height;
};

inline std::vector<SIM_CAMERA> SimulatedCameras() {
  return {{"Princeton", CAMERA_PICAM, "Sim PIXIS 64 (s/n: SIM0001)", 64, 48},
          {"PVCAM", CAMERA_QIMAGING, "PMSim0", 64, 48}};
}

// The cameras the calibrate mode is run on: those above and an iKon.
inline std::vector<SIM_CAMERA> CalibratedCameras() {
  auto cameras = SimulatedCameras();
  cameras.push_back({"iKon", CAMERA_IKON, "Cam0", andor_test::kIkonWidth, andor_test::kIkonHeight});
  return cameras;
}

inline void PrintTo(const SIM_CAMERA& c, std::ostream* os) {
  *os << c.kind;
}

// A record of the camera's type naming the simulated camera.
inline std::shared_ptr<_CAMERA_SETTINGS> NamedRecord(const SIM_CAMERA& c) {
  if (c.cameraType == CAMERA_IKON)
    return std::make_shared<_IKON_SETTINGS>(andor_test::IkonSettings());
  if (c.cameraType == CAMERA_PICAM) {
    auto s = std::make_shared<_PICAM_SETTINGS>();
    s->CameraName = c.cameraName;
    return s;
  }
  auto s = std::make_shared<_PVCAM64_SETTINGS>();
  s->CameraName = c.cameraName;
  return s;
}

// The set-point of a camera record.
inline double RecordSetpoint(const _CAMERA_SETTINGS* record) {
  if (auto* pi = dynamic_cast<const _PICAM_SETTINGS*>(record)) return pi->TempSetpoint;
  if (auto* pv = dynamic_cast<const _PVCAM64_SETTINGS*>(record)) return pv->TempSetpoint;
  if (auto* ikon = dynamic_cast<const _IKON_SETTINGS*>(record)) return ikon->TempSetpoint;
  return -1000.0;
}

class RealCameraFixture : public SchedulerFixture {
 protected:
  explicit RealCameraFixture(const SIM_CAMERA& sim, double clockFactor = 200.0)
      : SchedulerFixture(clockFactor), m_sim(sim) {
    picamSim->AddCamera(picam::SimPicamCamera{});
    // The program's drivers, writing to the test's log.
    RegisterCameraDriver(CAMERA_PICAM, [this](std::shared_ptr<CLogFile>) {
      return std::make_shared<CPicamBase>(log.log);
    });
    RegisterCameraDriver(CAMERA_QIMAGING, [this](std::shared_ptr<CLogFile>) {
      return std::make_shared<CPvcam64Base>(log.log);
    });
    RegisterCameraDriver(CAMERA_IKON, [this](std::shared_ptr<CLogFile>) {
      return std::make_shared<CIkonCam>(log.log, andorSdk);
    });
    instrument = std::make_shared<FakeInstrument>(trace, MODEL_HALDEN, true);
    instrument->SetCameraType(sim.cameraType);
    theInstrument.Set(instrument);
    camera = instrument->GetCamera();
    if (camera) camera->SetSettings(CameraRecord());
  }

  // The record of the simulated camera as its settings page leaves it: the
  // camera's own defaults, with the shutter and trigger of the camera's
  // choosing (a Princeton camera takes no record without them).
  std::shared_ptr<_CAMERA_SETTINGS> CameraRecord() {
    auto named = NamedRecord(m_sim);
    if (auto* ikon = dynamic_cast<CIkonCam*>(camera.get())) {
      // The set-point range the page reads from the camera.
      auto s = std::static_pointer_cast<_IKON_SETTINGS>(named);
      const auto before = ikon->GetSettings();
      ikon->SetSettings(s);
      int low = 0, high = 0;
      EXPECT_TRUE(ikon->OpenCamera());
      EXPECT_TRUE(ikon->GetTempSetpointRange(low, high));
      ikon->CloseCamera();
      ikon->SetSettings(before);
      s->TempSetpointMin = low;
      s->TempSetpointMax = high;
      return s;
    }
    auto* pi = dynamic_cast<CPicamBase*>(camera.get());
    if (!pi) return named;
    const auto before = pi->GetSettings();
    pi->SetSettings(named);
    EXPECT_TRUE(pi->OpenCamera());
    auto s = std::static_pointer_cast<_PICAM_SETTINGS>(pi->GetSettings());
    picam_test::UseCameraShutterDefaults(*pi, *s);
    pi->CloseCamera();
    pi->SetSettings(before);
    return s;
  }
  ~RealCameraFixture() override {
    // The driver goes before its library.
    StopAndWaitIdle();
    theInstrument.Reset();
    camera.reset();
    instrument.reset();
    UnregisterCameraDriver(CAMERA_PICAM);
    UnregisterCameraDriver(CAMERA_QIMAGING);
    UnregisterCameraDriver(CAMERA_IKON);
  }

  // The set-points the library was given for the camera, in order.
  std::vector<double> SetpointWrites() {
    std::vector<double> out;
    if (m_sim.cameraType == CAMERA_PICAM) {
      for (const auto& [parameter, value] : picamSim->WriteHistory("SIM0001"))
        if (parameter == picam::PicamParameter_SensorTemperatureSetPoint) out.push_back(value);
    } else if (m_sim.cameraType == CAMERA_IKON) {
      for (const auto& call : andorSdk->CallsNamed("SetTemperature"))
        out.push_back(std::stod(call.substr(call.find('(') + 1)));
    } else {
      for (const auto& [parameter, value] : pvcamSim->Writes(m_sim.cameraName))
        if (parameter == pvcam::PARAM_TEMP_SETPOINT) out.push_back(value / 100.0);
    }
    return out;
  }

  // Width and height of each image file under `folder`, by name.
  static std::vector<std::pair<std::string, std::pair<int, int>>> ImageSizes(
      const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::pair<int, int>>> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file() || e.path().extension() != ".png") continue;
      const std::string path = e.path().string();
      FIBITMAP* bitmap = FreeImage_Load(FIF_PNG, path.c_str(), 0);
      std::pair<int, int> size{-1, -1};
      if (bitmap) {
        size = {static_cast<int>(FreeImage_GetWidth(bitmap)),
                static_cast<int>(FreeImage_GetHeight(bitmap))};
        FreeImage_Unload(bitmap);
      }
      out.emplace_back(e.path().filename().string(), size);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  SIM_CAMERA m_sim;
  std::shared_ptr<picam::SimPicam> picamSim = std::make_shared<picam::SimPicam>();
  picam::ScopedPicamLibrary picamLibrary{picamSim};
  std::shared_ptr<pvcam::SimPvcam> pvcamSim = pvcam::SimPvcam::CreateDefault();
  pvcam::ScopedPvcamLibrary pvcamLibrary{pvcamSim};
  std::shared_ptr<andor::SimAndorSdk> andorSdk =
      std::make_shared<andor::SimAndorSdk>(andor_test::TestCameras());
  std::shared_ptr<FakeInstrument> instrument;
  std::shared_ptr<CCameraBase> camera;
};

}  // namespace scheduler_test

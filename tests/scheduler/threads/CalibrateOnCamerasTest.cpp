// The imager calibrate mode (1) through the real scheduler on the simulated
// Princeton, PVCAM and iKon cameras: each configuration's read-out values reach
// the driver, and its frames are saved with the sensor's size.
#include <gtest/gtest.h>

#include "../RealCameraKit.h"
#include "ModeTestKit.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/threads/HaldenCalibrateThread.h"

using namespace scheduler_test;

namespace {

class CalibrateOnCameras : public RealCameraFixture,
                           public ::testing::WithParamInterface<SIM_CAMERA> {
 protected:
  CalibrateOnCameras() : RealCameraFixture(GetParam()) {
    RegisterHaldenCalibrateThread();
    project = SmallProject((dir / "images").string());
    project->calibrationInfo = &records;
    host.SetProject(project);
    host.calibrationMode = true;
    host.calibration.LightSource = 0;  // no sphere bench
    host.calibration.OutputRootPath = (dir / "cal").string();
  }
  ~CalibrateOnCameras() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeImagerCalibrate);
  }

  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> records;
  std::shared_ptr<SCHEDULER_PROJECT> project;
};

// A configuration the simulated camera offers: quality 1 at 2 MHz for the
// Princeton camera, the first port at 20 MHz for the PVCAM camera, 3 MHz
// for the iKon.
_CRVCAL_HALDEN_STRUCT Configuration(const SIM_CAMERA& sim, const std::string& name) {
  _CRVCAL_HALDEN_STRUCT r = FullRecord();
  r.Name = name;
  r.StrIdentifier = "_rel";
  r.AddFilenameDescriptor = "_" + name;
  r.ExposureMs = 50;
  r.CcdTemperature = -15.0;
  struct Readout {
    int mode, port, speedKHz, gain;
  };
  const Readout readout = sim.cameraType == CAMERA_PICAM  ? Readout{1, 1, 2000, 2}
                          : sim.cameraType == CAMERA_IKON ? Readout{0, 0, 3000, 1}
                                                          : Readout{0, 0, 20000, 1};
  r.ReadoutMode = readout.mode;
  r.ReadoutPort = readout.port;
  r.ReadoutSpeed = readout.speedKHz;
  r.PreampGainIndex = readout.gain;
  return r;
}

}  // namespace

TEST_P(CalibrateOnCameras, EachConfigurationIsCapturedOnTheWholeSensor) {
  const SIM_CAMERA& sim = GetParam();
  ASSERT_TRUE(camera);
  for (const char* name : {"one", "two"})
    records.push_back(std::make_unique<_CRVCAL_HALDEN_STRUCT>(Configuration(sim, name)));
  ASSERT_TRUE(scheduler.Start(kModeImagerCalibrate, TRUE, FALSE));
  ASSERT_TRUE(WaitIdle(60s));
  EXPECT_TRUE(log.Contains("Finished calibration configuration 2 of 2.")) << log.Text();
  const auto saved = ImageSizes(dir / "cal" / "sub");
  ASSERT_EQ(saved.size(), 4u) << log.Text();
  for (const auto& [name, size] : saved)
    EXPECT_EQ(size, std::make_pair(sim.width, sim.height)) << name;
  const auto setpoints = SetpointWrites();
  EXPECT_NE(std::find(setpoints.begin(), setpoints.end(), -15.0), setpoints.end());
  EXPECT_FALSE(log.Contains("[ERROR]")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Cameras, CalibrateOnCameras, ::testing::ValuesIn(CalibratedCameras()),
                         [](const auto& info) { return std::string(info.param.kind); });

// The imager schedule (mode 0) through the real scheduler on a project with
// a Princeton Instruments camera and one with a PVCAM camera, each on its
// simulated library: the frames are saved with the sensor's size.
#include <gtest/gtest.h>

#include "../RealCameraKit.h"
#include "scheduler/threads/HaldenScheduleThread.h"

using namespace scheduler_test;

namespace {

class CameraSchedule : public RealCameraFixture, public ::testing::WithParamInterface<SIM_CAMERA> {
 protected:
  CameraSchedule() : RealCameraFixture(GetParam()) {
    RegisterHaldenScheduleThread();
    host.SetSky([] { return Sky(-20.0); });
  }
  ~CameraSchedule() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeImagerSchedule);
  }
};

}  // namespace

TEST_P(CameraSchedule, TheScheduleSavesWholeFrames) {
  const SIM_CAMERA& sim = GetParam();
  ASSERT_TRUE(camera);
  const std::filesystem::path images = dir / "images";
  // The gain as the acquisition dialog offers it: the camera's default.
  ASSERT_TRUE(camera->OpenCamera());
  const std::string gain = camera->GetSetting_CCDGainDefault();
  ASSERT_TRUE(camera->CloseCamera());
  ASSERT_FALSE(gain.empty());
  auto project = SmallProject(images.string());
  project->acquisitions = CAcquisitionList();
  project->acquisitions.AddImagerAcquisition("A", "F1", 0, 50, 1, 1, gain, -1);
  project->acquisitions.AddImagerAcquisition("B", "F2", 0, 50, 2, 1, gain, -1);
  project->schedule.AddItem("B", -1);
  host.SetProject(project);
  ASSERT_TRUE(scheduler.Start(kModeImagerSchedule, FALSE, FALSE));
  // "A" (one frame) and "B" (two), then the stop.
  ASSERT_TRUE(WaitUntil([&] { return ImageSizes(images).size() >= 3; }, "no frames saved", 60s))
      << log.Text();
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle(60s));
  const auto saved = ImageSizes(images);
  ASSERT_GE(saved.size(), 3u);
  size_t a = 0, b = 0;
  for (const auto& [name, size] : saved) {
    EXPECT_EQ(size, std::make_pair(sim.width, sim.height)) << name;
    a += name.find("_A.png") != std::string::npos;
    b += name.find("_B_") != std::string::npos;
  }
  EXPECT_GE(a, 1u);
  EXPECT_GE(b, 2u);
  EXPECT_FALSE(log.Contains("[ERROR]")) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraSchedule, ::testing::ValuesIn(SimulatedCameras()),
                         [](const auto& info) { return std::string(info.param.kind); });

// The imager schedule (mode 0) through the real scheduler on a project with
// a Princeton Instruments camera and one with a PVCAM camera, each on its
// simulated library: the frames are saved with the sensor's size.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>

#include "../RealCameraKit.h"
#include "platform/ProcessSignals.h"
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

// Under a file-size limit (ulimit -f) a frame too big for it is a frame not
// saved, reported as a full disk is, not the end of the program by SIGXFSZ;
// no temporary file is left. Run in a process of its own, whose limit the
// test lowers.
TEST_P(CameraSchedule, AFrameBeyondTheFileSizeLimitIsReportedAsNotSaved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(camera);
  const std::filesystem::path images = dir / "images";
  ASSERT_TRUE(camera->OpenCamera());
  const std::string gain = camera->GetSetting_CCDGainDefault();
  ASSERT_TRUE(camera->CloseCamera());
  auto project = SmallProject(images.string());
  project->acquisitions = CAcquisitionList();
  project->acquisitions.AddImagerAcquisition("A", "F1", 0, 50, 1, 1, gain, -1);
  host.SetProject(project);
  auto saveUnderTheLimit = [&] {
    platform::LetWritesFailAtFileSizeLimit();
    // Too little for any frame with its metadata.
    const rlimit limit = {256, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    scheduler.Start(kModeImagerSchedule, FALSE, FALSE);
    const std::string notSaved = "Error: 1 frame not saved (File too large).\n";
    std::vector<platform::Message> messages;
    auto reported = [&] {
      for (auto& m : window.Take()) messages.push_back(std::move(m));
      for (const auto& [text, closes] : Statuses(messages))
        if (text == notSaved) return true;
      return false;
    };
    const bool seen = WaitUntil(reported, "no frame reported as not saved", 60s);
    scheduler.Stop(nullptr);
    WaitIdle(60s);
    size_t left = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(images, ec))
      left += e.is_regular_file();
    std::fprintf(stderr, "reported %d, files left %zu\n", seen, left);
    if (!seen)
      for (const auto& [text, closes] : Statuses(messages))
        std::fprintf(stderr, "%s|", text.c_str());
    // Without running exit handlers: the fixture's camera threads are still
    // there in this child, and a sanitizer would report them as leaked.
    std::fflush(stderr);
    std::_Exit(seen && left == 0 ? 0 : 1);
  };
  EXPECT_EXIT(saveUnderTheLimit(), ::testing::ExitedWithCode(0), "reported 1, files left 0");
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraSchedule, ::testing::ValuesIn(SimulatedCameras()),
                         [](const auto& info) { return std::string(info.param.kind); });

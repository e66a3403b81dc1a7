// The simulated ZWO camera, where the driver depends on its behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "cameras/simulated/SimPattern.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/SimAsi.h"
#include "support/TestSupport.h"

using namespace zwo;
using namespace std::chrono_literals;

namespace {

int OpenSmall(SimAsi& sim, SimAsiCamera cam = SimAsiCamera::Cooled("Small", 16, 8)) {
  cam.formats = {ASI_IMG_RAW8, ASI_IMG_RGB24, ASI_IMG_RAW16, ASI_IMG_Y8};
  int id = sim.AddCamera(cam);
  EXPECT_EQ(sim.ASIOpenCamera(id), ASI_SUCCESS);
  EXPECT_EQ(sim.ASIInitCamera(id), ASI_SUCCESS);
  return id;
}

int WaitStatus(SimAsi& sim, int id) {
  int status = ASI_EXP_WORKING;
  for (int i = 0; i < 10000 && status == ASI_EXP_WORKING; ++i) {
    sim.ASIGetExpStatus(id, &status);
    if (status == ASI_EXP_WORKING) platform::GetClock().Sleep(10ms);
  }
  return status;
}

}  // namespace

TEST(SimAsi, StillExposureInEveryFormat) {
  testing_support::FastClockScope fast(100.0);
  SimAsi sim;
  int id = OpenSmall(sim);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_EXPOSURE, 500000, 0), ASI_SUCCESS);
  for (int format : {ASI_IMG_RAW8, ASI_IMG_RGB24, ASI_IMG_RAW16, ASI_IMG_Y8}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(sim.ASISetROIFormat(id, 4, 2, 2, format), ASI_SUCCESS);
    ASSERT_EQ(sim.ASISetStartPos(id, 1, 1), ASI_SUCCESS);
    ASSERT_EQ(sim.ASIStartExposure(id, 0), ASI_SUCCESS);
    int status = 0;
    sim.ASIGetExpStatus(id, &status);
    EXPECT_EQ(status, ASI_EXP_WORKING);
    EXPECT_EQ(WaitStatus(sim, id), ASI_EXP_SUCCESS);
    int bpp = SimAsi::BytesPerPixel(format);
    std::vector<unsigned char> buf(4 * 2 * bpp);
    EXPECT_EQ(sim.ASIGetDataAfterExp(id, buf.data(), static_cast<long>(buf.size()) - 1),
              ASI_ERROR_BUFFER_TOO_SMALL);
    ASSERT_EQ(sim.ASIGetDataAfterExp(id, buf.data(), static_cast<long>(buf.size())), ASI_SUCCESS);
    // Binned row 1, column 3 is sensor row (1+1)*2, column (1+3)*2.
    int frame = sim.ExposuresStarted(id) - 1;
    auto expected = SimAsi::FramePixel(format, frame, 4, 8);
    std::vector<unsigned char> got(buf.begin() + (1 * 4 + 3) * bpp,
                                   buf.begin() + (1 * 4 + 3) * bpp + bpp);
    EXPECT_EQ(got, expected);
  }
  auto rgb = SimAsi::FramePixel(ASI_IMG_RGB24, 5, 6, 7);
  EXPECT_EQ(rgb, (std::vector<unsigned char>{7, 6, 5}));  // blue, green, red
}

TEST(SimAsi, RegionAndValueChecks) {
  SimAsi sim;
  SimAsiCamera cam = SimAsiCamera::Cooled("Small", 16, 8);
  cam.bins = {1, 2};
  cam.formats = {ASI_IMG_RAW8};
  int id = sim.AddCamera(cam);
  EXPECT_EQ(sim.ASISetROIFormat(id, 4, 4, 1, ASI_IMG_RAW8), ASI_ERROR_CAMERA_CLOSED);
  EXPECT_EQ(sim.ASIOpenCamera(99), ASI_ERROR_INVALID_ID);
  sim.ASIOpenCamera(id);
  sim.ASIInitCamera(id);
  EXPECT_EQ(sim.ASISetROIFormat(id, 8, 4, 3, ASI_IMG_RAW8), ASI_ERROR_INVALID_SIZE);
  EXPECT_EQ(sim.ASISetROIFormat(id, 9, 4, 2, ASI_IMG_RAW8), ASI_ERROR_INVALID_SIZE);
  EXPECT_EQ(sim.ASISetROIFormat(id, 8, 4, 2, ASI_IMG_RAW16), ASI_ERROR_INVALID_IMGTYPE);
  EXPECT_EQ(sim.ASISetROIFormat(id, 4, 2, 2, ASI_IMG_RAW8), ASI_SUCCESS);
  EXPECT_EQ(sim.ASISetStartPos(id, 4, 2), ASI_SUCCESS);
  EXPECT_EQ(sim.ASISetStartPos(id, 5, 0), ASI_ERROR_OUTOF_BOUNDARY);
  // Values are brought into range; read-only and missing controls are refused.
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_EXPOSURE, 0, 0), ASI_SUCCESS);
  EXPECT_EQ(sim.ControlValue(id, ASI_EXPOSURE), 32);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_TEMPERATURE, 5, 0), ASI_ERROR_INVALID_CONTROL_TYPE);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_GAMMA, 5, 0), ASI_ERROR_INVALID_CONTROL_TYPE);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_FLIP, 1, 1), ASI_ERROR_INVALID_CONTROL_TYPE);
  long v;
  int a;
  EXPECT_EQ(sim.ASIGetControlValue(id, ASI_GAIN, &v, &a), ASI_SUCCESS);
  EXPECT_EQ(v, 200);
}

TEST(SimAsi, UncooledCameraLacksCoolerControls) {
  SimAsi sim;
  int id = OpenSmall(sim, SimAsiCamera::Uncooled("Warm", 16, 8));
  int n = 0;
  sim.ASIGetNumOfControls(id, &n);
  for (int i = 0; i < n; ++i) {
    AsiControlCaps caps;
    ASSERT_EQ(sim.ASIGetControlCaps(id, i, &caps), ASI_SUCCESS);
    EXPECT_NE(caps.ControlType, ASI_TARGET_TEMP);
    EXPECT_NE(caps.ControlType, ASI_COOLER_ON);
  }
  long v;
  int a;
  EXPECT_EQ(sim.ASIGetControlValue(id, ASI_TARGET_TEMP, &v, &a), ASI_ERROR_INVALID_CONTROL_TYPE);
  EXPECT_EQ(sim.ASIGetControlValue(id, ASI_TEMPERATURE, &v, &a), ASI_SUCCESS);
  EXPECT_EQ(v, 200);
}

TEST(SimAsi, CoolerBringsTheSensorToTheTarget) {
  testing_support::FastClockScope fast(1000.0);
  SimAsi sim;
  int id = OpenSmall(sim);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_TARGET_TEMP, -10, 0), ASI_SUCCESS);
  EXPECT_EQ(sim.ASISetControlValue(id, ASI_COOLER_ON, 1, 0), ASI_SUCCESS);
  fast.clock().Advance(20min);
  long v;
  int a;
  sim.ASIGetControlValue(id, ASI_TEMPERATURE, &v, &a);
  EXPECT_NEAR(v, -100, 2);
}

TEST(SimAsi, VideoDeliversFramesAtTheExposureRate) {
  testing_support::FastClockScope fast(100.0);
  SimAsi sim;
  int id = OpenSmall(sim);
  sim.ASISetROIFormat(id, 4, 2, 1, ASI_IMG_RAW16);
  sim.ASISetControlValue(id, ASI_EXPOSURE, 100000, 0);  // 100 ms
  ASSERT_EQ(sim.ASIStartVideoCapture(id), ASI_SUCCESS);
  EXPECT_EQ(sim.ASIStartExposure(id, 0), ASI_ERROR_VIDEO_MODE_ACTIVE);
  std::vector<unsigned char> buf(16);
  ASSERT_EQ(sim.ASIGetVideoData(id, buf.data(), 16, 700), ASI_SUCCESS);
  // Row 0, column 0 of whichever frame was newest when it was fetched.
  EXPECT_EQ((buf[0] | (buf[1] << 8)) & 0x0FFF, simulated::Pixel16(0, 0, 0));
  // Not fetching for a while drops the frames in between.
  fast.clock().Advance(1050ms);
  ASSERT_EQ(sim.ASIGetVideoData(id, buf.data(), 16, 700), ASI_SUCCESS);
  int dropped = 0;
  sim.ASIGetDroppedFrames(id, &dropped);
  EXPECT_GE(dropped, 8);
  sim.StallVideo(id, true);
  EXPECT_EQ(sim.ASIGetVideoData(id, buf.data(), 16, 300), ASI_ERROR_TIMEOUT);
  EXPECT_EQ(sim.ASIStopVideoCapture(id), ASI_SUCCESS);
  EXPECT_EQ(sim.ASIGetVideoData(id, buf.data(), 16, 0), ASI_ERROR_INVALID_SEQUENCE);
  EXPECT_EQ(sim.ASIStartExposure(id, 0), ASI_SUCCESS);
}

TEST(SimAsi, InjectedFaults) {
  testing_support::FastClockScope fast(100.0);
  SimAsi sim;
  int id = OpenSmall(sim);
  sim.ASISetROIFormat(id, 4, 2, 1, ASI_IMG_RAW8);
  sim.FailExposureAtFrame(id, 0);
  ASSERT_EQ(sim.ASIStartExposure(id, 0), ASI_SUCCESS);
  EXPECT_EQ(WaitStatus(sim, id), ASI_EXP_FAILED);
  sim.FailNthCall(AsiFn::StartExposure, 1, ASI_ERROR_CAMERA_REMOVED);
  EXPECT_EQ(sim.ASIStartExposure(id, 0), ASI_ERROR_CAMERA_REMOVED);
  // Long enough that it cannot end by itself before it is stopped.
  sim.ASISetControlValue(id, ASI_EXPOSURE, 2000000000, 0);
  EXPECT_EQ(sim.ASIStartExposure(id, 0), ASI_SUCCESS);
  EXPECT_EQ(sim.ASIStopExposure(id), ASI_SUCCESS);
  EXPECT_EQ(sim.ExposuresStopped(id), 1);
  std::vector<unsigned char> buf(8);
  EXPECT_EQ(sim.ASIGetDataAfterExp(id, buf.data(), 8), ASI_ERROR_GENERAL_ERROR);
}

TEST(AsiLibrary, MissingLibraryAndFunctions) {
  {
    ScopedAsiLibrary none(nullptr);
    AsiLibrary lib;
    EXPECT_FALSE(lib.IsAvailable());
    EXPECT_EQ(lib.ASIGetNumOfConnectedCameras(), 0);
    EXPECT_EQ(lib.ASIOpenCamera(0), ASI_ERROR_GENERAL_ERROR);
  }
  auto sim = std::make_shared<SimAsi>();
  sim->AddCamera(SimAsiCamera::Cooled("One", 16, 8));
  sim->RemoveFunction("ASIGetDroppedFrames");
  ScopedAsiLibrary scope(sim);
  AsiLibrary lib;
  EXPECT_EQ(lib.ASIGetNumOfConnectedCameras(), 1);
  int n = 0;
  EXPECT_EQ(lib.ASIGetDroppedFrames(0, &n), ASI_ERROR_GENERAL_ERROR);
}

// The life of the acquisition thread that the Atik and ZWO drivers share:
// stops while idle or twice, starts right after a run, live view ended by a
// stop or by the driver going. Each case runs on both drivers.
#include "cameras/shared/ThreadedCamera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../DriverTestKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/SimAsi.h"
#include "cameras/zwo/ZWOCam.h"

using namespace driver_test;
namespace fs = std::filesystem;

namespace {

class ThreadedCameraTest;

struct DriverCase {
  const char* name;
  // A driver with its simulated camera open and `count` frames of
  // `exposureMs` set up.
  std::function<std::unique_ptr<CCameraBase>(ThreadedCameraTest&, int exposureMs, int count)> open;
  // Exposures the simulated camera has begun.
  std::function<int(ThreadedCameraTest&)> exposuresStarted;
};

void PrintTo(const DriverCase& driver, std::ostream* os) {
  *os << driver.name;
}

class ThreadedCameraTest : public DriverFixture, public ::testing::WithParamInterface<DriverCase> {
 public:
  ThreadedCameraTest()
      : atikSim(std::make_shared<atik::SimArtemis>()),
        atikLibrary(atikSim),
        asiSim(std::make_shared<zwo::SimAsi>()),
        asiLibrary(asiSim) {
    atik::SimArtemisDevice device;
    device.name = "Atik 16";
    device.serial = "SN-1";
    device.width = 16;
    device.height = 12;
    atikSim->SetDevice(1, device);
    asiId = asiSim->AddCamera(zwo::SimAsiCamera::Cooled("ASI 16", 16, 8));
  }

  std::shared_ptr<CLogFile> Log() const { return log; }
  std::unique_ptr<CCameraBase> Open(int exposureMs, int count) {
    return GetParam().open(*this, exposureMs, count);
  }
  int ExposuresStarted() { return GetParam().exposuresStarted(*this); }

  // Sets up `count` frames of `exposureMs` saved as PNG "<name>_NNN".
  static void Prepare(CCameraBase& cam, int exposureMs, int count) {
    ASSERT_TRUE(cam.SetupExposure(exposureMs, 1, "100", 0, count, nullptr));
  }
  void SaveAs(CCameraBase& cam, const std::string& name) {
    cam.SetOutputFile(ImagePath(name + "_%03f"), TRUE, FALSE, FALSE, FALSE);
  }
  // Frames saved as "<name>_NNN.png".
  int Saved(const std::string& name) {
    int n = 0;
    if (!fs::exists(ImagePath())) return 0;
    for (const auto& entry : fs::directory_iterator(ImagePath()))
      n += entry.path().filename().string().rfind(name + "_", 0) == 0 &&
           entry.path().extension() == ".png";
    return n;
  }
  // Runs the set-up series to its end; the test fails when it does not end
  // or fails.
  void RunSeriesToItsEnd(CCameraBase& cam) {
    ASSERT_TRUE(cam.StartAcquisition(&abort, &done, IMAGE_INFO(), &window));
    ASSERT_TRUE(WaitSet(done));
    ASSERT_FALSE(abort.IsSet()) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return cam.IsCameraIdle() == TRUE; }));
  }

  std::shared_ptr<atik::SimArtemis> atikSim;
  atik::ScopedArtemisLibrary atikLibrary;
  std::shared_ptr<zwo::SimAsi> asiSim;
  zwo::ScopedAsiLibrary asiLibrary;
  int asiId = -1;
};

const DriverCase kDrivers[] = {
    {"Atik",
     [](ThreadedCameraTest& t, int exposureMs, int count) -> std::unique_ptr<CCameraBase> {
       auto cam = std::make_unique<CArtemisCam>(t.Log());
       auto s = std::make_shared<_ATIK_SETTINGS>();
       s->CameraName = "Atik 16";
       s->CameraId = 1;
       cam->SetSettings(s);
       EXPECT_TRUE(cam->OpenCamera());
       ThreadedCameraTest::Prepare(*cam, exposureMs, count);
       return cam;
     },
     [](ThreadedCameraTest& t) { return t.atikSim->ExposuresStarted(1); }},
    {"Zwo",
     [](ThreadedCameraTest& t, int exposureMs, int count) -> std::unique_ptr<CCameraBase> {
       auto cam = std::make_unique<CZWOCam>(t.Log());
       EXPECT_TRUE(cam->OpenCamera(t.asiId));
       EXPECT_TRUE(cam->ConfigureCamera());
       ThreadedCameraTest::Prepare(*cam, exposureMs, count);
       return cam;
     },
     [](ThreadedCameraTest& t) { return t.asiSim->ExposuresStarted(t.asiId); }},
};

}  // namespace

// A stop asked for while nothing runs, even twice, is no stop of the run
// started after it.
TEST_P(ThreadedCameraTest, StopsWhileIdleLeaveTheNextSeriesWhole) {
  auto cam = Open(10, 3);
  SaveAs(*cam, "after");
  EXPECT_TRUE(cam->StopAcquisition());
  EXPECT_TRUE(cam->StopAcquisition());
  EXPECT_TRUE(cam->IsCameraIdle());
  RunSeriesToItsEnd(*cam);
  EXPECT_EQ(Saved("after"), 3);
}

// Two stops during a run end that run; neither is left over for the series
// started after it, which runs whole.
TEST_P(ThreadedCameraTest, TwoStopsEndOneRunAndTheNextSeriesRunsWhole) {
  auto cam = Open(60000, 5);
  SaveAs(*cam, "stopped");
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO(), &window));
  ASSERT_TRUE(WaitUntil([&] { return ExposuresStarted() == 1; }));
  EXPECT_FALSE(cam->IsCameraIdle());
  EXPECT_TRUE(cam->StopAcquisition());
  EXPECT_TRUE(cam->StopAcquisition());
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  ASSERT_TRUE(WaitUntil([&] { return cam->IsCameraIdle() == TRUE; }));
  EXPECT_EQ(Saved("stopped"), 0);

  Prepare(*cam, 10, 2);
  SaveAs(*cam, "next");
  RunSeriesToItsEnd(*cam);
  EXPECT_EQ(Saved("next"), 2);
}

// A series started as soon as the one before has set its done event waits
// for that run's thread, and both are taken whole.
TEST_P(ThreadedCameraTest, ASeriesStartedRightAfterDoneRunsWhole) {
  auto cam = Open(10, 1);
  SaveAs(*cam, "first");
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO(), &window));
  ASSERT_TRUE(WaitSet(done));
  Prepare(*cam, 10, 2);
  SaveAs(*cam, "second");
  RunSeriesToItsEnd(*cam);
  cam->CloseCamera();  // joins the last saves
  EXPECT_EQ(Saved("first"), 1);
  EXPECT_EQ(Saved("second"), 2);
}

// A live view runs until stopped; after it the driver is idle and a series
// runs whole.
TEST_P(ThreadedCameraTest, ASeriesAfterAStoppedLiveViewRunsWhole) {
  auto cam = Open(20, -1);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO(), &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 2, 20s));
  EXPECT_FALSE(cam->IsCameraIdle());
  EXPECT_TRUE(cam->StopAcquisition());
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  ASSERT_TRUE(WaitUntil([&] { return cam->IsCameraIdle() == TRUE; }));

  Prepare(*cam, 10, 2);
  SaveAs(*cam, "series");
  RunSeriesToItsEnd(*cam);
  EXPECT_EQ(Saved("series"), 2);
}

// A driver going while its live view runs ends the view and waits for it:
// the view has set its done event once the driver is gone.
TEST_P(ThreadedCameraTest, TheDriverGoingEndsALiveView) {
  auto cam = Open(20, -1);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO(), &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 1, 20s));
  cam.reset();
  EXPECT_TRUE(done.IsSet());
  EXPECT_FALSE(abort.IsSet());
}

// The operations neither camera has answer as an absent operation does, and
// the read-out is no time of its own.
TEST_P(ThreadedCameraTest, WhatNeitherCameraHasAnswersAbsent) {
  auto cam = Open(10, 1);
  std::string text = "kept";
  int index = 7;
  EXPECT_TRUE(cam->CleanupExposure());
  IMAGE_AREA area{1, 0, 15, 0, 7};
  EXPECT_FALSE(cam->TestImageArea(&area));
  EXPECT_FALSE(cam->GetCameraInfo(text));
  EXPECT_FALSE(cam->UseExternalShutter());
  EXPECT_FALSE(cam->UseInternalShutter());
  EXPECT_EQ(cam->GetImageBitDepth(), 0);
  EXPECT_EQ(cam->GetPreampGainName(0), "");
  EXPECT_FALSE(cam->GetReadoutSpeed(text, index));
  EXPECT_EQ(cam->GetSetting_CCDGainDefault(), "");
  EXPECT_FALSE(cam->GetSetting_EMGainSupported());
  EXPECT_TRUE(cam->GetSetting_EMGainRange().empty());
  EXPECT_FALSE(cam->CloseExternalShutter());
  EXPECT_FALSE(cam->RestoreExternalShutter());
  EXPECT_FALSE(cam->RestoreInternalShutter());
  EXPECT_FALSE(cam->CloseInternalShutter());
  EXPECT_FALSE(cam->OpenInternalShutter());
  EXPECT_FALSE(cam->GetReadoutPort(text, index));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(index, 7);
  int ms = -1;
  ASSERT_TRUE(cam->GetReadoutTime(ms));
  EXPECT_EQ(ms, 0);
  // A continuous set-up sets up as a single one does.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "100", 0, 2, nullptr));
  EXPECT_EQ(cam->GetExposureCount(), 2);
  EXPECT_EQ(cam->GetExposureMs(), 10);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ThreadedCameraTest, ::testing::ValuesIn(kDrivers),
                         [](const ::testing::TestParamInfo<DriverCase>& info) {
                           return std::string(info.param.name);
                         });

// The Atik driver against the simulated Artemis library.
#include "cameras/atik/ArtemisCam.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../DriverTestKit.h"
#include "../HeldSaveKit.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/simulated/SimPattern.h"
#include "hardware/instrument/CameraDriverRegistry.h"

using namespace atik;
using namespace driver_test;
namespace fs = std::filesystem;

namespace {

SimArtemisDevice Device(const std::string& name, int width, int height, int maxBinX = 4,
                        int maxBinY = 4) {
  SimArtemisDevice d;
  d.name = name;
  d.serial = "SN-" + name;
  d.width = width;
  d.height = height;
  d.maxBinX = maxBinX;
  d.maxBinY = maxBinY;
  return d;
}

class ArtemisCamTest : public DriverFixture {
 protected:
  explicit ArtemisCamTest(double clockFactor = 100.0)
      : DriverFixture(clockFactor), sim(std::make_shared<SimArtemis>()), library(sim) {
    sim->SetDevice(1, Device("Atik 16", 16, 12));
  }

  // A driver with the camera at index 1 open and a series set up.
  std::unique_ptr<CArtemisCam> OpenDriver(int exposureMs, int count, int bin = 1) {
    auto cam = std::make_unique<CArtemisCam>(log);
    auto s = std::make_shared<_ATIK_SETTINGS>();
    s->CameraName = "Atik 16";
    s->CameraId = 1;
    cam->SetSettings(s);
    EXPECT_TRUE(cam->OpenCamera());
    EXPECT_TRUE(cam->SetupExposure(exposureMs, bin, "", 0, count, nullptr));
    return cam;
  }

  IMAGE_INFO Info() {
    IMAGE_INFO info;
    info.SiteID = "SIM";
    info.ExposureMs = 100;
    return info;
  }

  std::shared_ptr<SimArtemis> sim;
  ScopedArtemisLibrary library;
};

// Cooling and the lock watch run over simulated half hours.
class ArtemisCoolingTest : public ArtemisCamTest {
 protected:
  ArtemisCoolingTest() : ArtemisCamTest(1000.0) {}
};

}  // namespace

TEST_F(ArtemisCamTest, DetectsOnlyCamerasAndAnswersFromTheirOwnRecords) {
  sim->SetDevice(4, Device("Atik Big", 1392, 1040, 4, 8));
  SimArtemisDevice wheel = Device("Wheel", 1, 1);
  wheel.isCamera = false;
  sim->SetDevice(6, wheel);
  CArtemisCam cam(log);
  ASSERT_TRUE(cam.InitializeLibrary());
  EXPECT_EQ(cam.GetCameraNames(), (std::vector<std::string>{"Atik 16", "Atik Big"}));
  EXPECT_EQ(cam.GetSensorWidth("Atik 16"), 16);
  EXPECT_EQ(cam.GetSensorHeight("Atik Big"), 1040);
  EXPECT_EQ(cam.GetMaxTempSetpoint("Atik 16"), 25.0);
  EXPECT_EQ(cam.GetMinTempSetpoint("Atik 16"), -40.0);
  EXPECT_EQ(cam.GetCameraIdFromName("Atik Big"), 4);
  EXPECT_EQ(cam.GetCameraDescription("Atik Big"), "1392 x 1040, Mono");
  // Detection connects and disconnects every camera again.
  EXPECT_FALSE(sim->IsConnected(1));
  EXPECT_EQ(cam.GetSensorWidth("Nope"), -1);
  EXPECT_EQ(cam.GetMaxTempSetpoint("Nope"), -999);
  EXPECT_TRUE(LogHas("CArtemisCam::GetCameraIdFromName() Camera name Nope not valid."));
  EXPECT_TRUE(LogHas("Detected camera with id 1, name Atik 16, and s/n SN-Atik 16"));
}

TEST_F(ArtemisCamTest, BinningMaskFromTheSmallerMaximum) {
  struct Case {
    int maxX, maxY, mask;
  } cases[] = {{4, 8, 7}, {3, 3, 3}, {1, 1, 1}, {16, 16, 31}};
  for (const auto& c : cases) {
    sim->SetDevice(2, Device("Binner", 64, 64, c.maxX, c.maxY));
    CArtemisCam cam(log);
    ASSERT_TRUE(cam.InitializeLibrary());
    auto s = std::make_shared<_ATIK_SETTINGS>();
    s->CameraName = "Binner";
    cam.SetSettings(s);
    EXPECT_EQ(cam.GetSetting_Binning(), c.mask) << c.maxX << "x" << c.maxY;
  }
  CArtemisCam none(log);
  EXPECT_EQ(none.GetSetting_Binning(), 0);
}

TEST_F(ArtemisCamTest, DetectionFailuresSkipTheCamera) {
  sim->SetDevice(3, Device("Second", 8, 8));
  sim->FailNthCall(ArtemisFn::GetMaxBin, 1);  // camera 1 is asked first
  CArtemisCam cam(log);
  ASSERT_TRUE(cam.InitializeLibrary());
  EXPECT_EQ(cam.GetCameraNames(), (std::vector<std::string>{"Second"}));
  EXPECT_TRUE(LogHas("CArtemisCam::InitializeLibrary() Error getting max binning from camera 1."));
  EXPECT_FALSE(sim->IsConnected(1));
}

TEST_F(ArtemisCamTest, LoadFailures) {
  {
    ScopedArtemisLibrary none(nullptr);
    CArtemisCam cam(log);
    EXPECT_FALSE(cam.InitializeLibrary());
    EXPECT_FALSE(cam.OpenCamera(1));
    EXPECT_EQ(cam.GetCameraIdFromName("Atik 16"), -1);
    EXPECT_TRUE(LogHas("CArtemisCam::InitializeLibrary() Error loading " +
                       atik::ArtemisLoader::LibraryFile()));
  }
  sim->SetVersions(20, 21);
  CArtemisCam cam(log);
  EXPECT_FALSE(cam.InitializeLibrary());
  EXPECT_FALSE(cam.IsLibraryLoaded());
  EXPECT_TRUE(
      LogHas("CArtemisCam::InitializeLibrary() Artemis API and DLL versions do not match."));
  // Every later open tries again.
  sim->SetVersions(21, 21);
  EXPECT_TRUE(cam.OpenCamera(1));
  EXPECT_FALSE(cam.OpenCamera(7));
  EXPECT_TRUE(LogHas("CArtemisCam::OpenCamera() Camera id 7 not valid."));
}

TEST_F(ArtemisCamTest, ReadoutEstimate) {
  sim->SetDevice(1, Device("Atik 16", 1024, 1024));
  auto cam = OpenDriver(0, 1);
  EXPECT_EQ(cam->ReadoutEstimateMs(), 1906);
  auto s = std::static_pointer_cast<_ATIK_SETTINGS>(cam->GetSettings());
  s->PreviewMode = TRUE;
  cam->SetSettings(s);
  EXPECT_EQ(cam->ReadoutEstimateMs(), 1048);
}

TEST_F(ArtemisCamTest, SeriesIsSavedFrameByFrame) {
  auto cam = OpenDriver(200, 5);
  cam->SetOutputFile(ImagePath("night/img_%03f"), TRUE, TRUE, FALSE, TRUE);
  cam->SetFilterIndex(2);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "night/img_%03d", i);
    EXPECT_TRUE(fs::exists(ImagePath(name) + ".png")) << name;
    EXPECT_TRUE(fs::exists(ImagePath(name) + ".tif")) << name;
  }
  // Frame 3 as written: rotated -90 and mirrored, its pixels still frame 3's.
  BitmapPtr png = LoadImage(ImagePath("night/img_003.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(FreeImage_GetWidth(png.get()), 12u);
  EXPECT_EQ(FreeImage_GetHeight(png.get()), 16u);
  EXPECT_EQ(Pixel16(png.get(), 0, 0) >> 12, 3);

  auto messages = window.Take();
  auto progress = Progress(messages);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<intptr_t, intptr_t>{-1, 0}));
  EXPECT_EQ(progress.back(), (std::pair<intptr_t, intptr_t>{-1, 100}));
  int seriesSteps = 0;
  for (auto [w, l] : progress) {
    EXPECT_LE(l, 100);
    EXPECT_GE(l, 0);
    if (w == -1)
      ++seriesSteps;
    else
      EXPECT_EQ(w, 2);
  }
  EXPECT_EQ(seriesSteps, 6);
  EXPECT_FALSE(LogHas("Timeout waiting"));
}

// The series ends (its save wait runs out) while its frame's save is held,
// and the next acquisition is set up meanwhile: the frame is still saved as
// its own acquisition asked.
TEST_F(ArtemisCamTest, AHeldSaveKeepsTheSettingsOfItsOwnSeries) {
  camera_test::HeldSaveCheck check(context, ImagePath(), 1);
  auto cam = OpenDriver(100, 1);
  EXPECT_TRUE(check.RunPastTheSaveWait(*cam, abort, done, Info()));
  EXPECT_TRUE(LogHas("CArtemisCam::AcquireThread() Timeout waiting for all save threads"));
}

TEST_F(ArtemisCamTest, ALongSeriesHoldsABoundedNumberOfDescriptors) {
  const int frames = testing_support::kUnderThreadSanitizer ? 500 : 3000;
  auto cam = OpenDriver(0, frames);
  EXPECT_TRUE(SeriesRunsUnderADescriptorLimit(*cam, frames, Info()));
}

TEST_F(ArtemisCamTest, ASeriesThatCannotCountItsSavesFails) {
  auto cam = OpenDriver(100, 3);
  EXPECT_TRUE(SeriesFailsWithoutAnEvent(*cam, Info(), "CArtemisCam::AcquireThread()"));
  EXPECT_EQ(sim->ExposuresStarted(1), 0);
}

// The driver is busy from the start of an acquisition until its thread has
// ended, after the done event: a caller that waits for it to be idle may then
// let the events it handed over go.
TEST_F(ArtemisCamTest, BusyFromTheStartUntilTheThreadHasEnded) {
  auto cam = OpenDriver(60000, 5);
  cam->SetOutputFile(ImagePath("busy_%03f"), TRUE, FALSE, FALSE, FALSE);
  EXPECT_TRUE(cam->IsCameraIdle());
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  EXPECT_FALSE(cam->IsCameraIdle());
  ASSERT_TRUE(WaitUntil([&] { return sim->ExposuresStarted(1) == 1; }));
  EXPECT_FALSE(cam->IsCameraIdle());
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  ASSERT_TRUE(WaitUntil([&] { return cam->IsCameraIdle() == TRUE; }));
}

TEST_F(ArtemisCamTest, ZeroFramesEndsAtOnce) {
  auto cam = OpenDriver(100, 0);
  cam->SetOutputFile(ImagePath("none"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(sim->ExposuresStarted(1), 0);
}

// Stopping a five-frame series during frame 2: the exposure is stopped,
// frames 0 and 1 are saved, and the series ends without waiting for saves
// of frames it never took (no time-out line).
TEST_F(ArtemisCamTest, StopDuringAFrameEndsTheSeries) {
  auto cam = OpenDriver(60000, 5);
  cam->SetOutputFile(ImagePath("stop_%03f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  for (int started = 1; started <= 2; ++started) {
    ASSERT_TRUE(WaitUntil([&] { return sim->ExposuresStarted(1) == started; }));
    fast.clock().Advance(61s);
  }
  ASSERT_TRUE(WaitUntil([&] { return sim->ExposuresStarted(1) == 3; }));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_EQ(sim->ExposuresStopped(1), 1);
  EXPECT_FALSE(LogHas("Timeout waiting for all save threads"));
  EXPECT_TRUE(fs::exists(ImagePath("stop_000.png")));
  EXPECT_TRUE(fs::exists(ImagePath("stop_001.png")));
  EXPECT_FALSE(fs::exists(ImagePath("stop_002.png")));
}

TEST_F(ArtemisCamTest, StopDuringALongExposureStopsTheCamera) {
  auto cam = OpenDriver(60000, 3);
  cam->SetOutputFile(ImagePath("long_%03f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitUntil([&] { return sim->ExposuresStarted(1) == 1; }));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(sim->ExposuresStopped(1), 1);
  EXPECT_EQ(sim->FramesTaken(1), 0);
  EXPECT_FALSE(fs::exists(ImagePath()));
}

TEST_F(ArtemisCamTest, StopWhileTheCameraIsStillBusyEndsTheSeriesUnexposed) {
  // The stop event resets itself when a wait takes it: a stop seen while
  // waiting for the camera to become idle must end the series there, not
  // be lost to an exposure started anyway.
  auto cam = OpenDriver(50, 3);
  sim->SetBusyFor(1, 10 * 60 * 1000);
  cam->SetOutputFile(ImagePath("busy_%f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitUntil([&] { return sim->Calls(ArtemisFn::CameraState) >= 3; }));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_EQ(sim->ExposuresStarted(1), 0);
  EXPECT_FALSE(LogHas("Error starting exposure"));
  EXPECT_FALSE(fs::exists(ImagePath("busy_0.png")));
}

TEST_F(ArtemisCamTest, FaultsMidSeriesAbortAndKeepEarlierFrames) {
  struct Case {
    const char* name;
    std::function<void(SimArtemis&)> inject;
    const char* line;
  } cases[] = {
      {"state", [](SimArtemis& s) { s.SetFaultAtFrame(1, 2); },
       "CArtemisCam::AcquireThread() Camera reports something has gone wrong with the camera."},
      {"buffer", [](SimArtemis& s) { s.FailNthCall(ArtemisFn::ImageBuffer, 3); },
       "CArtemisCam::AcquireThread() Error getting data from camera. ARTEMIS_OK"},
      {"start", [](SimArtemis& s) { s.FailNthCall(ArtemisFn::StartExposureMS, 3, 4); },
       "CArtemisCam::AcquireThread() Error starting exposure. ARTEMIS_NO_RESPONSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cam = OpenDriver(100, 5);
    const std::string folder = std::string("fault_") + c.name;
    cam->SetOutputFile(ImagePath(folder + "/f_%03f"), TRUE, FALSE, FALSE, FALSE);
    c.inject(*sim);
    abort.ResetEvent();
    ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
    ASSERT_TRUE(WaitSet(abort));
    cam->CloseCamera();  // waits for the series and its saves
    EXPECT_FALSE(done.Wait(0ms));
    EXPECT_TRUE(LogHas(c.line));
    EXPECT_TRUE(fs::exists(ImagePath(folder + "/f_000.png")));
    EXPECT_TRUE(fs::exists(ImagePath(folder + "/f_001.png")));
    EXPECT_FALSE(fs::exists(ImagePath(folder + "/f_002.png")));
    sim->SetFaultAtFrame(1, -1);
  }
}

TEST_F(ArtemisCamTest, OverwriteRefusedEndsBeforeAnyExposure) {
  context->SetAcquireMode(TRUE);
  CAMERA_ACQUIRE_SETTINGS manual;
  manual.RootPath = ImagePath();
  manual.FilenameTemplate = "m_%f";
  manual.AcquisitionNumber = 4;
  manual.OverwritePrompt = TRUE;
  context->SetAcquireSettings(manual);
  fs::create_directories(ImagePath());
  testing_support::WriteFile(ImagePath("m_1.png"), "x");
  prompt->QueueAnswer(platform::IDNO);
  auto cam = OpenDriver(100, 3);
  cam->SetOutputFile(ImagePath("m_%f"), TRUE, FALSE, TRUE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_EQ(sim->ExposuresStarted(1), 0);
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, "File already exists! Overwrite all files?");
}

TEST_F(ArtemisCamTest, OverwriteCheckAllowsAllOrRefusesAPathTooLong) {
  context->SetAcquireMode(TRUE);
  CAMERA_ACQUIRE_SETTINGS manual;
  manual.RootPath = ImagePath();
  manual.FilenameTemplate = "m_%f";
  manual.OverwritePrompt = TRUE;
  fs::create_directories(ImagePath());
  testing_support::WriteFile(ImagePath("m_0.png"), "x");
  testing_support::WriteFile(ImagePath("m_1.png"), "x");

  // Yes: one question for the whole series, which then runs.
  context->SetAcquireSettings(manual);
  prompt->QueueAnswer(platform::IDYES);
  auto cam = OpenDriver(20, 2);
  cam->SetOutputFile(ImagePath("m_%f"), TRUE, FALSE, TRUE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_EQ(sim->ExposuresStarted(1), 2);
  EXPECT_EQ(prompt->Questions().size(), 1u);
  cam.reset();

  // A path over 260 characters ends the acquisition before any exposure,
  // with the error line and a box.
  done.ResetEvent();
  manual.FilenameTemplate = std::string(270, 'n') + "_%f";
  context->SetAcquireSettings(manual);
  auto cam2 = OpenDriver(20, 2);
  const int started = sim->ExposuresStarted(1);
  cam2->SetOutputFile(ImagePath(manual.FilenameTemplate), TRUE, FALSE, TRUE, FALSE);
  ASSERT_TRUE(cam2->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_EQ(sim->ExposuresStarted(1), started);
  const std::string line = "Current image path greater than 260 characters - \"" +
                           ImagePath(std::string(270, 'n') + "_0") + "\"";
  EXPECT_TRUE(LogHas(line));
  EXPECT_FALSE(LogHas("ExtractAndSaveThread() Current image path"));
  ASSERT_EQ(prompt->Questions().size(), 2u);
  EXPECT_NE(prompt->Questions()[1].text.find(line), std::string::npos);
}

TEST_F(ArtemisCamTest, LiveViewPostsFramesUntilStopped) {
  auto cam = OpenDriver(50, -1);
  cam->SetOutputFile(ImagePath("live_%f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 3, 20s));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_FALSE(fs::exists(ImagePath()));
  auto messages = window.Take();
  int n = 0;
  for (auto& m : messages) {
    if (m.id != platform::WM_NEW_IMAGE) continue;
    auto* image = platform::PayloadAs<CAMERA_IMAGE>(m.payload.get());
    ASSERT_TRUE(image && image->Bitmap());
    EXPECT_EQ(image->ImageInfo.FrameNumber, n++);
  }
}

TEST_F(ArtemisCamTest, StopBeforeStartDoesNotEndTheNextAcquisition) {
  auto cam = OpenDriver(10, 2);
  cam->SetOutputFile(ImagePath("late_%f"), TRUE, FALSE, FALSE, FALSE);
  cam->StopAcquisition();
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(sim->FramesTaken(1), 2);
}

TEST_F(ArtemisCamTest, ExposeFillsTheSeriesBufferAndImageList) {
  auto cam = OpenDriver(10, 3, 2);
  ASSERT_TRUE(cam->Expose(&abort, &window));
  const auto& buffer = cam->GetSeriesBuffer();
  ASSERT_EQ(buffer.size(), 3u * 8 * 6);
  EXPECT_EQ(buffer[48 + 7], simulated::Pixel16(1, 0, 14));
  ASSERT_TRUE(cam->BuildImageList(Info()));
  ASSERT_EQ(cam->GetImageCount(), 3);
  for (const auto& image : cam->GetImageList()) EXPECT_NE(image.Bitmap(), nullptr);
}

// The bitmap of a frame is rotated first, then mirrored, as the settings ask.
TEST_F(ArtemisCamTest, RotationAndFlipsFollowThePixelPattern) {
  const int W = 6, H = 4;
  std::vector<uint16_t> frame(W * H);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) frame[r * W + c] = simulated::Pixel16(0, r, c);
  const IMAGE_AREA area{1, 0, W - 1, 0, H - 1};
  struct Case {
    int angle;
    BOOL flipH, flipV;
  } cases[] = {{0, FALSE, FALSE}, {-90, TRUE, FALSE}, {-90, FALSE, FALSE},
               {90, FALSE, TRUE}, {180, TRUE, TRUE},  {0, TRUE, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.flipH << " " << c.flipV);
    BitmapPtr bmp(MakeArtemisBitmap(frame.data(), area, {c.angle, c.flipH, c.flipV}));
    ASSERT_TRUE(bmp);
    const bool quarter = (c.angle / 90) % 2 != 0;
    const int w = quarter ? H : W, h = quarter ? W : H;
    ASSERT_EQ(static_cast<int>(FreeImage_GetWidth(bmp.get())), w);
    ASSERT_EQ(static_cast<int>(FreeImage_GetHeight(bmp.get())), h);
    for (int r = 0; r < H; ++r) {
      for (int col = 0; col < W; ++col) {
        // Scan line y holds frame row y; rotation turns counter-clockwise
        // for positive angles with y counted upwards.
        int x = col, y = r;
        switch ((c.angle % 360 + 360) % 360) {
          case 90:
            std::tie(x, y) = std::make_tuple(H - 1 - r, col);
            break;
          case 180:
            std::tie(x, y) = std::make_tuple(W - 1 - col, H - 1 - r);
            break;
          case 270:
            std::tie(x, y) = std::make_tuple(r, W - 1 - col);
            break;
        }
        if (c.flipH) x = w - 1 - x;
        if (c.flipV) y = h - 1 - y;
        EXPECT_EQ(Pixel16(bmp.get(), y, x), simulated::Pixel16(0, r, col)) << r << "," << col;
      }
    }
  }
}

TEST_F(ArtemisCoolingTest, CoolingReachesTheSetpointAndTheLockWatchSeesIt) {
  auto cam = OpenDriver(0, 1);
  ASSERT_TRUE(cam->ConfigureCamera());  // cooler on at -20
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(locked, 60s));
  EXPECT_FALSE(failed.IsSet());
  double t = 0, sp = 0;
  ASSERT_TRUE(cam->GetTemp(t));
  ASSERT_TRUE(cam->GetTempSetpoint(sp));
  EXPECT_EQ(sp, -20.0);
  EXPECT_NEAR(t, -20.0, 2.0);
}

TEST_F(ArtemisCoolingTest, LockWatchTimesOutAfterThirtyMinutes) {
  sim->SetLowestReachable(1, -17.0);
  auto cam = OpenDriver(0, 1);
  ASSERT_TRUE(cam->EnableCooler());
  const auto start = platform::GetClock().SteadyNow();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(failed, 120s));
  // Thirty minutes of the clock, counted in whole seconds.
  EXPECT_GE(platform::GetClock().SteadyNow() - start, std::chrono::minutes(29));
  EXPECT_FALSE(locked.IsSet());
  EXPECT_TRUE(
      LogHas("CArtemisCam::NotifyTempLockedThread() Timed out waiting for temperature lock. "
             "Setpoint = -20.0, Current = -17.0"));
}

TEST_F(ArtemisCoolingTest, LockWatchEndsOnAbortWithoutEvents) {
  sim->SetLowestReachable(1, 0.0);
  auto cam = OpenDriver(0, 1);
  cam->EnableCooler();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  abort.Set();
  cam.reset();  // the destructor joins the watch
  EXPECT_FALSE(locked.IsSet());
  EXPECT_FALSE(failed.IsSet());
}

TEST_F(ArtemisCamTest, TemperaturesNeedAnOpenCamera) {
  CArtemisCam cam(log);
  double t = 5;
  EXPECT_FALSE(cam.GetTemp(t));
  EXPECT_EQ(t, 5);
  auto open = OpenDriver(0, 1);
  sim->FailNthCall(ArtemisFn::TemperatureSensorInfo, 1, 2);
  EXPECT_FALSE(open->GetTemp(t));
  EXPECT_TRUE(LogHas(
      "CArtemisCam::GetTemp() Error getting number of temperature sensors. ARTEMIS_NOT_CONNECTED"));
}

// A read that fails at either call answers FALSE and leaves the value and
// the cached reading as they were, never a 0.0 taken for a reading.
TEST_F(ArtemisCamTest, AFailedTemperatureReadAnswersFalse) {
  struct Case {
    const char* name;
    ArtemisFn fn;
    int nth;
    bool setpoint;
    const char* logged;
  } cases[] = {
      {"the sensor count", ArtemisFn::TemperatureSensorInfo, 1, false,
       "CArtemisCam::GetTemp() Error getting number of temperature sensors. ARTEMIS_NOT_CONNECTED"},
      {"the sensor's temperature", ArtemisFn::TemperatureSensorInfo, 2, false,
       "CArtemisCam::GetTemp() Error getting temperature. ARTEMIS_NOT_CONNECTED"},
      {"the setpoint", ArtemisFn::CoolingInfo, 1, true,
       "CArtemisCam::GetTempSetpoint() Error getting temperature setpoint. ARTEMIS_NOT_CONNECTED"},
  };
  auto cam = OpenDriver(0, 1);
  double t = 0, setpoint = 0;
  ASSERT_TRUE(cam->GetTemp(t));
  ASSERT_TRUE(cam->GetTempSetpoint(setpoint));
  const double read = t, readSetpoint = setpoint;
  ASSERT_NE(read, 0.0) << "the simulated sensor must not read 0.0 here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 42.5;
    sim->FailNthCall(c.fn, c.nth, 2);
    EXPECT_FALSE(c.setpoint ? cam->GetTempSetpoint(value) : cam->GetTemp(value));
    EXPECT_EQ(value, 42.5);
    EXPECT_EQ(c.setpoint ? cam->GetLastTempSetpoint() : cam->GetLastTemp(),
              c.setpoint ? readSetpoint : read);
    EXPECT_TRUE(LogHas(c.logged));
    // The next read answers again.
    EXPECT_TRUE(c.setpoint ? cam->GetTempSetpoint(value) : cam->GetTemp(value));
  }
}

TEST_F(ArtemisCamTest, ErrorNames) {
  EXPECT_EQ(CArtemisCam::ArtemisErrorName(0), "ARTEMIS_OK");
  EXPECT_EQ(CArtemisCam::ArtemisErrorName(7), "ARTEMIS_OPERATION_FAILED");
  EXPECT_EQ(CArtemisCam::ArtemisErrorName(8), "Unknown error code (8).");
  EXPECT_EQ(CArtemisCam::ArtemisErrorName(-1), "Unknown error code (-1).");
}

TEST_F(ArtemisCamTest, SettingsOfAnotherTypeAreIgnored) {
  CArtemisCam cam(log);
  auto other = std::make_shared<_CAMERA_SETTINGS>(9);
  cam.SetSettings(other);
  EXPECT_EQ(cam.GetCameraType(), 1);
  auto copy = std::static_pointer_cast<_ATIK_SETTINGS>(cam.GetSettings());
  EXPECT_EQ(copy->RotateAngle, -90);
  EXPECT_TRUE(copy->FlipHorizontal);
  EXPECT_EQ(copy->TargetTemp, -20.0);
}

TEST_F(ArtemisCamTest, RegistersAsCameraTypeOne) {
  RegisterArtemisCameraDriver();
  auto driver = CreateCameraDriver(1, log);
  ASSERT_TRUE(driver);
  EXPECT_NE(dynamic_cast<CArtemisCam*>(driver.get()), nullptr);
  UnregisterCameraDriver(1);
}

TEST_F(ArtemisCamTest, CameraSettingsRoundTripThroughXml) {
  CArtemisCam cam(log);
  auto s = std::make_shared<_ATIK_SETTINGS>();
  s->CameraName = "Atik 16";
  s->CameraId = 1;
  s->ExposureMs = 1500;
  s->PreviewMode = 2;  // not exactly 1: saved as FALSE
  s->TargetTemp = -12.5;
  s->EnableCooler = FALSE;
  s->Bin = 2;
  s->RoiX = 4;
  s->RoiY = 5;
  s->RoiW = 8;
  s->RoiH = 6;
  s->FlipHorizontal = FALSE;
  s->FlipVertical = TRUE;
  s->RotateAngle = 180;
  cam.SetSettings(s);

  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
  cam.SerializeXML(doc, *node, TRUE, nullptr);
  EXPECT_EQ(Child(*node, "CameraType"), "atik");
  EXPECT_EQ(Child(*node, "PreviewMode"), "FALSE");
  EXPECT_EQ(Child(*node, "EnableCooler"), "FALSE");
  EXPECT_EQ(Child(*node, "FlipVertical"), "TRUE");
  EXPECT_EQ(Child(*node, "RotateAngle"), "180");
  // Keys in their order.
  std::string xml = node->GetXml();
  const char* keys[] = {"CameraType",     "CameraName",   "CameraId",     "ExposureMs",
                        "PreviewMode",    "TargetTemp",   "EnableCooler", "Bin",
                        "RoiX",           "RoiY",         "RoiW",         "RoiH",
                        "FlipHorizontal", "FlipVertical", "RotateAngle"};
  ASSERT_TRUE(KeysInOrder(xml, keys));

  CArtemisCam loaded(log);
  loaded.SerializeXML(doc, *node, FALSE, nullptr);
  const _ATIK_SETTINGS& l = loaded.Settings();
  EXPECT_EQ(l.CameraName, "Atik 16");
  EXPECT_EQ(l.CameraId, 1);
  EXPECT_EQ(l.ExposureMs, 1500);
  EXPECT_EQ(l.PreviewMode, FALSE);
  EXPECT_DOUBLE_EQ(l.TargetTemp, -12.5);
  EXPECT_EQ(l.EnableCooler, FALSE);
  EXPECT_EQ(l.Bin, 2);
  EXPECT_EQ(l.RoiX, 4);
  EXPECT_EQ(l.RoiH, 6);
  EXPECT_EQ(l.FlipHorizontal, FALSE);
  EXPECT_EQ(l.FlipVertical, TRUE);
  EXPECT_EQ(l.RotateAngle, 180);
}

TEST_F(ArtemisCamTest, MissingKeysLoadTheDefaults) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadXml("<Settings><CameraSettings><CameraName>Cam</CameraName>"
                  "<PreviewMode>true</PreviewMode><Bin></Bin></CameraSettings></Settings>"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
  CArtemisCam cam(log);
  cam.SerializeXML(doc, *node, FALSE, nullptr);
  const _ATIK_SETTINGS& s = cam.Settings();
  const _ATIK_SETTINGS d;
  EXPECT_EQ(s.CameraName, "Cam");
  EXPECT_EQ(s.PreviewMode, TRUE);
  EXPECT_EQ(s.Bin, d.Bin);
  EXPECT_EQ(s.CameraId, d.CameraId);
  EXPECT_DOUBLE_EQ(s.TargetTemp, d.TargetTemp);
  EXPECT_EQ(s.EnableCooler, d.EnableCooler);
  EXPECT_EQ(s.FlipHorizontal, d.FlipHorizontal);
  EXPECT_EQ(s.RotateAngle, d.RotateAngle);
  // A record of another type changes nothing.
  _CAMERA_SETTINGS other(9);
  auto before = node->GetXml();
  cam.SerializeXML(doc, *node, TRUE, &other);
  EXPECT_EQ(node->GetXml(), before);
}

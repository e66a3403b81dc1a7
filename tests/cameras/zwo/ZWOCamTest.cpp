// The ZWO driver against the simulated ASI library.
#include "cameras/zwo/ZWOCam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "../DriverTestKit.h"
#include "../HeldSaveKit.h"
#include "cameras/simulated/SimPattern.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/SimAsi.h"

using namespace zwo;
using namespace driver_test;
namespace fs = std::filesystem;

namespace {

// Drives the ZWO camera driver through whole sessions while a simulated library stands in for the
// hardware. A test adds a camera to the simulator, opens a driver on the returned id, sends the
// settings, sets up a series and starts a thread that answers through events, window messages,
// saved files and the log. Results are checked from both ends: what the driver reports, and what
// the simulator counted or recorded. Failures are planted in the simulator just before the call
// that should meet them. Settings go in before ConfigureCamera or StartAcquisition, since those
// act on them.
SimAsiCamera Camera(const std::string& name, int width, int height,
                    std::vector<int> formats = {ASI_IMG_RAW16, ASI_IMG_RAW8, ASI_IMG_RGB24,
                                                ASI_IMG_Y8}) {
  SimAsiCamera cam = SimAsiCamera::Cooled(name, width, height);
  cam.formats = std::move(formats);
  return cam;
}

// Member order matters: `sim` is built first because `library` is constructed from it, and on
// teardown the library scope ends while the simulator still exists. The clock factor goes to the
// base fixture, so derived fixtures can choose their own.
class ZWOCamTest : public DriverFixture {
 protected:
  explicit ZWOCamTest(double clockFactor = 100.0)
      : DriverFixture(clockFactor), sim(std::make_shared<SimAsi>()), library(sim) {}

  // A driver with camera `id` open and a series set up.
  std::unique_ptr<CZWOCam> OpenDriver(int id, int exposureMs, int count, int format = -1) {
    auto cam = std::make_unique<CZWOCam>(log);
    // A negative format leaves the driver's own record in place, so opening the camera picks the
    // format.
    if (format >= 0) {
      auto s = std::make_shared<_ZWO_SETTINGS>();
      s->ImageFormat = format;
      cam->SetSettings(s);
    }
    // These are EXPECT and not ASSERT because a fatal assertion needs a function returning void. A
    // failed step is reported, yet the test goes on with the driver it gets back.
    EXPECT_TRUE(cam->OpenCamera(id));
    EXPECT_TRUE(cam->ConfigureCamera());
    // A positive `count` sets up a series of still frames; the live view tests pass -1, which
    // makes StartAcquisition stream video instead. The second argument is the binning.
    EXPECT_TRUE(cam->SetupExposure(exposureMs, 1, "100", 0, count, nullptr));
    return cam;
  }

  IMAGE_INFO Info() {
    IMAGE_INFO info;
    info.SiteID = "SIM";
    return info;
  }

  std::shared_ptr<SimAsi> sim;
  ScopedAsiLibrary library;
};

// Runs at ten times the default clock factor, because settling on a temperature, or giving up on
// it, takes far longer than an exposure.
class ZWOCoolingTest : public ZWOCamTest {
 protected:
  ZWOCoolingTest() : ZWOCamTest(1000.0) {}
};

}  // namespace

TEST_F(ZWOCamTest, OpeningFillsUnsetSettingsFromTheCamera) {
  // RAW8 is listed first here, unlike in the default list of Camera, and it is the format an unset
  // record ends up with.
  SimAsiCamera cam = Camera("ASI 800", 800, 600, {ASI_IMG_RAW8, ASI_IMG_RAW16});
  // The mask expected below is 1 | 2 | 4 = 7.
  cam.bins = {1, 2, 4};
  int id = sim->AddCamera(cam);
  CZWOCam fresh(log);
  ASSERT_TRUE(fresh.OpenCamera(id));
  const _ZWO_SETTINGS& s = fresh.Settings();
  EXPECT_EQ(s.CameraName, "ASI 800");
  EXPECT_EQ(s.CameraId, id);
  EXPECT_EQ(s.RoiX, 0);
  EXPECT_EQ(s.RoiY, 0);
  EXPECT_EQ(s.RoiW, 800);
  EXPECT_EQ(s.RoiH, 600);
  EXPECT_EQ(s.Bin, 1);
  EXPECT_EQ(s.ImageFormat, ASI_IMG_RAW8);
  EXPECT_EQ(s.Gain, 200);
  EXPECT_EQ(s.ExposureMs, 10);  // the control's default of 10000 us
  EXPECT_EQ(s.TargetTemp, 0);
  EXPECT_EQ(fresh.GetSetting_Binning(), 7);

  // Values set in the project stay.
  CZWOCam kept(log);
  // Filling works field by field: this record sets the width but not the height, so 400 is kept
  // while the height still comes from the camera as 600.
  auto set = std::make_shared<_ZWO_SETTINGS>();
  set->Gain = 50;
  set->RoiW = 400;
  set->ImageFormat = ASI_IMG_RAW16;
  kept.SetSettings(set);
  ASSERT_TRUE(kept.OpenCamera(id));
  EXPECT_EQ(kept.Settings().Gain, 50);
  EXPECT_EQ(kept.Settings().RoiW, 400);
  EXPECT_EQ(kept.Settings().RoiH, 600);
  EXPECT_EQ(kept.Settings().ImageFormat, ASI_IMG_RAW16);
}

TEST_F(ZWOCamTest, BinningMaskOrsTheBinValues) {
  SimAsiCamera cam = Camera("Bins", 64, 64);
  // 3 already consists of bits 1 and 2, so 1 | 2 | 3 | 4 is 7, the same mask as without it. The
  // mask alone can't tell whether binning 3 is offered.
  cam.bins = {1, 2, 3, 4};
  sim->AddCamera(cam);
  CZWOCam driver(log);
  ASSERT_TRUE(driver.OpenCamera(0));
  EXPECT_EQ(driver.GetSetting_Binning(), 7);
}

TEST_F(ZWOCamTest, ConfigureSendsOnlySetValuesAndAlwaysTheExposure) {
  int id = sim->AddCamera(Camera("Cfg", 64, 48));
  CZWOCam cam(log);
  ASSERT_TRUE(cam.OpenCamera(id));
  // Taken after opening, so the later comparison counts just what ConfigureCamera adds.
  const int gainCalls = sim->SetCalls(id, ASI_GAIN);
  auto s = std::static_pointer_cast<_ZWO_SETTINGS>(cam.GetSettings());
  // Opening has filled this field with 0, so it must be put back to unset by hand. The marker is
  // -999 and not -1 because a target below zero is a valid temperature.
  s->TargetTemp = -999;
  s->WbRed = -1;
  cam.SetSettings(s);
  ASSERT_TRUE(cam.ConfigureCamera());
  EXPECT_EQ(sim->SetCalls(id, ASI_TARGET_TEMP), 0);
  EXPECT_EQ(sim->SetCalls(id, ASI_WB_R), 0);
  // The exposure has no unset state: one call is expected although no exposure was set up.
  EXPECT_EQ(sim->SetCalls(id, ASI_EXPOSURE), 1);
  EXPECT_EQ(sim->SetCalls(id, ASI_GAIN), gainCalls + 1);
  EXPECT_EQ(sim->SetCalls(id, ASI_COOLER_ON), 0);  // EnableCooler unset
}

TEST_F(ZWOCamTest, ConfigureSendsTheControlsInOrderAndStopsAtTheFirstFailure) {
  int id = sim->AddCamera(Camera("Order", 64, 48));
  CZWOCam cam(log);
  ASSERT_TRUE(cam.OpenCamera(id));
  auto s = std::static_pointer_cast<_ZWO_SETTINGS>(cam.GetSettings());
  s->Gain = 100;
  s->WbRed = 40;
  s->WbBlue = 60;
  s->Brightness = 10;
  s->Bandwidth = 80;
  s->Flip = 2;
  s->AutoExpMaxGain = 250;
  s->AutoExpMaxExpMs = 3000;
  s->AutoExpTargetBrightness = 120;
  s->HighSpeedMode = TRUE;
  s->TargetTemp = -15;
  s->EnableCooler = TRUE;
  cam.SetSettings(s);
  using Sent = std::vector<std::pair<int, long>>;
  // The simulator's history keeps growing over the life of the camera, so each check copies only
  // the part recorded after a remembered size.
  auto sentSince = [&](size_t from) {
    Sent h = sim->SetHistory(id);
    return Sent(h.begin() + static_cast<ptrdiff_t>(from), h.end());
  };
  // The order is part of the expectation, not just the values: the comparison fails if two
  // controls swap places. The target temperature goes out before the cooler is switched on.
  const Sent all{{ASI_GAIN, 100},
                 {ASI_EXPOSURE, 0},  // no exposure set up yet: 0 ms
                 {ASI_WB_R, 40},
                 {ASI_WB_B, 60},
                 {ASI_BRIGHTNESS, 10},
                 {ASI_BANDWIDTHOVERLOAD, 80},
                 {ASI_FLIP, 2},
                 {ASI_AUTO_MAX_GAIN, 250},
                 {ASI_AUTO_MAX_EXP, 3000},
                 {ASI_AUTO_MAX_BRIGHTNESS, 120},
                 {ASI_HIGH_SPEED_MODE, 1},
                 {ASI_TARGET_TEMP, -15},
                 {ASI_COOLER_ON, 1}};
  size_t before = sim->SetHistory(id).size();
  ASSERT_TRUE(cam.ConfigureCamera());
  EXPECT_EQ(sentSince(before), all);

  // The seventh control (the flip) fails: nothing after it is sent.
  before = sim->SetHistory(id).size();
  sim->FailNthCall(AsiFn::SetControlValue, 7, ASI_ERROR_GENERAL_ERROR);
  EXPECT_FALSE(cam.ConfigureCamera());
  // Six entries remain: gain, exposure, both white balances, brightness and bandwidth. The
  // rejected flip is not in the history, as the simulator records just the sets it accepted.
  EXPECT_EQ(sentSince(before), Sent(all.begin(), all.begin() + 6));
  EXPECT_TRUE(
      LogHas("CZWOCam::SetControlValue() Error setting ASI_FLIP to 2. ASI_ERROR_GENERAL_ERROR"));
}

TEST_F(ZWOCamTest, RefusedControlsNeverReachTheCamera) {
  // An uncooled camera has no cooler control at all, which gives a third kind of refusal beside
  // "no auto" and "not writable".
  SimAsiCamera warm = SimAsiCamera::Uncooled("Warm", 64, 48);
  warm.Control(ASI_GAIN)->IsAutoSupported = 0;
  warm.Control(ASI_FLIP)->IsWritable = 0;
  int id = sim->AddCamera(warm);
  CZWOCam cam(log);
  ASSERT_TRUE(cam.OpenCamera(id));
  // The driver decides these refusals from the control's capabilities, so the count of library
  // calls must stay the same through all three attempts.
  const int calls = sim->Calls(AsiFn::SetControlValue);
  EXPECT_FALSE(cam.SetControlValue(id, ASI_GAIN, 10, TRUE));
  EXPECT_TRUE(LogHas("CZWOCam::SetControlValue() Control ASI_GAIN cannot be set to auto."));
  EXPECT_FALSE(cam.SetControlValue(id, ASI_FLIP, 1, FALSE));
  EXPECT_TRUE(LogHas("CZWOCam::SetControlValue() Control ASI_FLIP is not writable."));
  EXPECT_FALSE(cam.EnableCooler());
  EXPECT_TRUE(
      LogHas("CZWOCam::SetControlValue() Control ASI_COOLER_ON is not available on this camera."));
  EXPECT_EQ(sim->Calls(AsiFn::SetControlValue), calls);
  // ConfigureCamera stops at the first refused control.
  auto s = std::static_pointer_cast<_ZWO_SETTINGS>(cam.GetSettings());
  // The flip was made read-only above, so this one value is enough to make the whole configuration
  // fail.
  s->Flip = 1;
  cam.SetSettings(s);
  EXPECT_FALSE(cam.ConfigureCamera());
  // A lookup that finds nothing returns a record with ControlType -1 instead of failing, so
  // callers must test that field before using the ranges. An unknown camera name gives the same
  // answer as a missing control.
  EXPECT_EQ(cam.GetControlCap(id, ASI_TARGET_TEMP).ControlType, -1);
  EXPECT_EQ(cam.GetControlCaps("Nope", ASI_GAIN).ControlType, -1);
  EXPECT_EQ(cam.GetControlCaps("Warm", ASI_GAIN).MaxValue, 600);
}

TEST_F(ZWOCamTest, SeriesIsSavedInItsFormat) {
  int id = sim->AddCamera(Camera("Series", 16, 8));
  auto cam = OpenDriver(id, 100, 3, ASI_IMG_RAW16);
  // `%03f` becomes the frame number, counted from zero and padded to three digits, so three frames
  // end at z_002.
  cam->SetOutputFile(ImagePath("z_%03f"), TRUE, FALSE, FALSE, TRUE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  for (const char* name : {"z_000.png", "z_001.png", "z_002.png"})
    EXPECT_TRUE(fs::exists(ImagePath(name))) << name;
  // The last file is checked against the pattern of frame 2. Since the pattern depends on the
  // frame number, a file holding another frame's data would show up.
  BitmapPtr png = LoadImage(ImagePath("z_002.png"));
  ASSERT_TRUE(png);
  ASSERT_EQ(FreeImage_GetWidth(png.get()), 16u);
  // Flipped vertically: the last frame row is scan line 0.
  EXPECT_EQ(Pixel16(png.get(), 0, 5), simulated::Pixel16(2, 7, 5));
  EXPECT_EQ(Pixel16(png.get(), 7, 0), simulated::Pixel16(2, 0, 0));
  auto messages = window.Take();
  auto progress = Progress(messages);
  EXPECT_EQ(progress.front(), (std::pair<intptr_t, intptr_t>{-1, 0}));
  EXPECT_EQ(progress.back(), (std::pair<intptr_t, intptr_t>{-1, 100}));
  // The thread waits for its save threads before it signals `done`; no timeout in the log means
  // the saves finished within that wait.
  EXPECT_FALSE(LogHas("Timeout waiting"));
}

// The series ends (its save wait runs out) while its frame's save is held,
// and the next acquisition is set up meanwhile: the frame is still saved as
// its own acquisition asked.
TEST_F(ZWOCamTest, AHeldSaveKeepsTheSettingsOfItsOwnSeries) {
  int id = sim->AddCamera(Camera("Held", 16, 8));
  // Declared before the driver, so it is destroyed after it.
  camera_test::HeldSaveCheck check(context, ImagePath(), 1);
  auto cam = OpenDriver(id, 100, 1, ASI_IMG_RAW16);
  EXPECT_TRUE(check.RunPastTheSaveWait(*cam, abort, done, Info()));
  // Proves that the wait really ran out. Without this line the test could pass on a save that
  // finished in time and never met the case it is for.
  EXPECT_TRUE(LogHas("CZWOCam::AcquireThread() Timeout waiting for all save threads"));
}

TEST_F(ZWOCamTest, ALongSeriesHoldsABoundedNumberOfDescriptors) {
  // The thread sanitizer slows the run a lot, so fewer frames are used there. Even 500 would pile
  // up if each frame left a descriptor open.
  const int frames = testing_support::kUnderThreadSanitizer ? 500 : 3000;
  int id = sim->AddCamera(Camera("Long", 16, 8));
  // Exposures of 0 ms keep the series short, so the time goes into handling and saving frames.
  auto cam = OpenDriver(id, 0, frames, ASI_IMG_RAW16);
  EXPECT_TRUE(SeriesRunsUnderADescriptorLimit(*cam, frames, Info()));
}

TEST_F(ZWOCamTest, ASeriesThatCannotCountItsSavesFails) {
  int id = sim->AddCamera(Camera("NoFd", 16, 8));
  auto cam = OpenDriver(id, 100, 3, ASI_IMG_RAW16);
  EXPECT_TRUE(SeriesFailsWithoutAnEvent(*cam, Info(), "CZWOCam::AcquireThread()"));
  // The series has to fail before the first exposure, not after frames were taken that nobody
  // could wait for.
  EXPECT_EQ(sim->ExposuresStarted(id), 0);
}

TEST_F(ZWOCamTest, ABinnedRegionOfTheSensorIsReadAndSaved) {
  // Region 8 x 4 at column 4, row 2 of a 16 x 8 sensor, binned 2: the
  // camera gets the binned size and start, the frame holds that region.
  int id = sim->AddCamera(Camera("Region", 16, 8));
  auto cam = std::make_unique<CZWOCam>(log);
  auto s = std::make_shared<_ZWO_SETTINGS>();
  s->ImageFormat = ASI_IMG_RAW16;
  s->RoiX = 4;
  s->RoiY = 2;
  s->RoiW = 8;
  s->RoiH = 4;
  // Set before opening, because opening fills an unset region with the full sensor.
  cam->SetSettings(s);
  ASSERT_TRUE(cam->OpenCamera(id));
  // The binning of 2 comes from this argument, as the settings leave it unset. ConfigureCamera is
  // not called here: the region must reach the camera without it.
  ASSERT_TRUE(cam->SetupExposure(10, 2, "100", 0, 1, nullptr));
  cam->SetOutputFile(ImagePath("r_%f"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  BitmapPtr png = LoadImage(ImagePath("r_0.png"));
  ASSERT_TRUE(png);
  ASSERT_EQ(FreeImage_GetWidth(png.get()), 4u);
  ASSERT_EQ(FreeImage_GetHeight(png.get()), 2u);
  // Flipped vertically: frame row 1 is scan line 0.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(Pixel16(png.get(), 1 - r, c), simulated::Pixel16(0, 2 + 2 * r, 4 + 2 * c))
          << r << "," << c;
}

TEST_F(ZWOCamTest, FramesOfEveryFormatBecomeBitmaps) {
  // The bounds are inclusive sensor coordinates: columns 0 to 7 give (7 - 0 + 1) / 2 = 4 pixels,
  // rows 0 to 3 give 2.
  const IMAGE_AREA area{2, 0, 7, 0, 3};  // 4 x 2 binned
  for (int format : {ASI_IMG_RAW8, ASI_IMG_RGB24, ASI_IMG_RAW16, ASI_IMG_Y8}) {
    SCOPED_TRACE(format);
    // Counts bytes, despite its name; the driver's BitsPerPixel, compared further down, counts
    // bits.
    const int bpp = SimAsi::BytesPerPixel(format);
    std::vector<unsigned char> frame;
    // Builds the buffer the way a camera delivers it: row by row from the top, pixels packed
    // without padding. Coordinates are doubled because FramePixel takes sensor positions.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) {
        auto px = SimAsi::FramePixel(format, 1, r * 2, c * 2);
        frame.insert(frame.end(), px.begin(), px.end());
      }
    BitmapPtr bmp(MakeZwoBitmap(format, frame.data(), area));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(FreeImage_GetWidth(bmp.get()), 4u);
    EXPECT_EQ(FreeImage_GetHeight(bmp.get()), 2u);
    EXPECT_EQ(static_cast<int>(FreeImage_GetBPP(bmp.get())), CZWOCam::BitsPerPixel(format));
    // Scan line 0 holds frame row 1 after the vertical flip.
    const unsigned char* line = FreeImage_GetScanLine(bmp.get(), 0);
    // The last pixel of frame row 1 is binned column 3, thus sensor row 2, column 6. For 24-bit
    // RGB it occupies bytes 9 to 11 of the scan line.
    auto expected = SimAsi::FramePixel(format, 1, 2, 6);
    EXPECT_EQ(std::vector<unsigned char>(line + 3 * bpp, line + 4 * bpp), expected);
  }
  // 7 is no known format. The buffer is far smaller than a 4 x 2 frame, so the null result must
  // come before any pixel is read.
  EXPECT_EQ(MakeZwoBitmap(7, reinterpret_cast<const unsigned char*>("x"), area), nullptr);
}

TEST_F(ZWOCamTest, FailedExposureAbortsTheMode) {
  int id = sim->AddCamera(Camera("Fail", 16, 8));
  auto cam = OpenDriver(id, 100, 4, ASI_IMG_RAW8);
  cam->SetOutputFile(ImagePath("f_%03f"), TRUE, FALSE, FALSE, FALSE);
  // Frames count from zero, so the second of the four exposures fails and the first is already
  // complete. Its file must survive the failure.
  sim->FailExposureAtFrame(id, 1);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(abort));
  cam->CloseCamera();
  // A zero wait just polls. A series that fails on its own signals `abort` and leaves `done`
  // unset, whereas one ended from outside signals `done`.
  EXPECT_FALSE(done.Wait(0ms));
  EXPECT_TRUE(LogHas("CZWOCam::AcquireThread() Error exposing."));
  EXPECT_TRUE(fs::exists(ImagePath("f_000.png")));
  EXPECT_FALSE(fs::exists(ImagePath("f_001.png")));
}

TEST_F(ZWOCamTest, DataErrorsAbortWithTheSdkText) {
  int id = sim->AddCamera(Camera("Data", 16, 8));
  auto cam = OpenDriver(id, 10, 2, ASI_IMG_RAW8);
  cam->SetOutputFile(ImagePath("d_%03f"), TRUE, FALSE, FALSE, FALSE);
  // The exposure itself succeeds; it is the first fetch of its data that fails, which takes a
  // different error path from a failed exposure.
  sim->FailNthCall(AsiFn::GetDataAfterExp, 1, ASI_ERROR_CAMERA_REMOVED);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(abort));
  cam->CloseCamera();
  EXPECT_TRUE(
      LogHas("CZWOCam::AcquireThread() Error getting data from camera. "
             "ASI_ERROR_CAMERA_REMOVED: Failed to find the camera, maybe the camera has "
             "been removed."));
}

// An exposure stopped or aborted part-way is thrown away, not saved as a
// frame with the full exposure time in its tags.
// The driver answers busy from the start of an acquisition until its thread
// has ended: the events handed to it must live until then.
TEST_F(ZWOCamTest, BusyFromTheStartUntilTheThreadHasEnded) {
  int id = sim->AddCamera(Camera("Busy", 16, 8));
  // Exposures of a minute keep the thread inside its first frame while the busy checks run.
  auto cam = OpenDriver(id, 60000, 5, ASI_IMG_RAW8);
  cam->SetOutputFile(ImagePath("busy_%03f"), TRUE, FALSE, FALSE, FALSE);
  EXPECT_TRUE(cam->IsCameraIdle());
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  // Checked with no wait in between: the driver must count as busy as soon as StartAcquisition
  // returns, whether or not its thread has begun to expose.
  EXPECT_FALSE(cam->IsCameraIdle());
  ASSERT_TRUE(WaitUntil([&] { return sim->ExposuresStarted(id) == 1; }));
  EXPECT_FALSE(cam->IsCameraIdle());
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  // `done` is signalled by the thread while it is still running, so idle can follow a moment later
  // and has to be polled for. Freeing the events on `done` alone would be too early.
  ASSERT_TRUE(WaitUntil([&] { return cam->IsCameraIdle() == TRUE; }));
}

TEST_F(ZWOCamTest, ExposureCutShortIsDiscarded) {
  // Stopping and aborting from outside must end alike: `done` is set, the finished frame is kept
  // and the cut one is dropped.
  for (bool useAbort : {false, true}) {
    SCOPED_TRACE(useAbort ? "abort" : "stop");
    const std::string folder = useAbort ? "abort" : "stop";
    // Each pass gets its own simulator, installed over the fixture's for the length of the pass,
    // so the exposure counts start from zero again.
    auto sim2 = std::make_shared<SimAsi>();
    ScopedAsiLibrary scope(sim2);
    int id = sim2->AddCamera(Camera("Cut", 16, 8));
    auto cam = OpenDriver(id, 60000, 3, ASI_IMG_RAW8);
    cam->SetOutputFile(ImagePath(folder + "/c_%03f"), TRUE, FALSE, FALSE, FALSE);
    abort.ResetEvent();
    ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
    ASSERT_TRUE(WaitUntil([&] { return sim2->ExposuresStarted(id) == 1; }));
    // Jumps past the 60 s exposure, so frame 0 completes and is saved without a real wait.
    fast.clock().Advance(61s);
    // The second exposure must have begun before the series is cut; a stop between two frames
    // would leave no partial exposure to discard.
    ASSERT_TRUE(WaitUntil([&] { return sim2->ExposuresStarted(id) == 2; }));
    if (useAbort)
      abort.Set();
    else
      cam->StopAcquisition();
    ASSERT_TRUE(WaitSet(done));
    // Just the exposure in progress is stopped at the camera; the first one ran to its end.
    EXPECT_EQ(sim2->ExposuresStopped(id), 1);
    EXPECT_TRUE(fs::exists(ImagePath(folder + "/c_000.png")));
    EXPECT_FALSE(fs::exists(ImagePath(folder + "/c_001.png")));
    EXPECT_FALSE(LogHas("Timeout waiting for all save threads"));
    cam.reset();
  }
}

TEST_F(ZWOCamTest, GetTempAnswersFalseWhenTheControlCannotBeRead) {
  SimAsiCamera noSensor = Camera("NoSensor", 16, 8);
  noSensor.RemoveControl(ASI_TEMPERATURE);
  int bare = sim->AddCamera(noSensor);
  int id = sim->AddCamera(Camera("Sensor", 16, 8));
  CZWOCam cam(log);
  // An arbitrary value that no reading here produces, so an output changed by a failed call would
  // be noticed.
  double t = 42.0;
  EXPECT_FALSE(cam.GetTemp(t));  // not open
  ASSERT_TRUE(cam.OpenCamera(id));
  ASSERT_TRUE(cam.GetTemp(t));
  EXPECT_DOUBLE_EQ(t, 20.0);
  EXPECT_DOUBLE_EQ(cam.GetLastTemp(), 20.0);
  t = 42.0;
  // The count starts at this point, so it is the next read that fails, although one has succeeded
  // before.
  sim->FailNthCall(AsiFn::GetControlValue, 1, ASI_ERROR_CAMERA_REMOVED);
  EXPECT_FALSE(cam.GetTemp(t));
  EXPECT_DOUBLE_EQ(t, 42.0);
  // The last temperature is stored only on a successful read, so it outlives the failure.
  EXPECT_DOUBLE_EQ(cam.GetLastTemp(), 20.0);
  EXPECT_TRUE(LogHas("CZWOCam::GetControlValue() Error getting ASI_TEMPERATURE."));
  cam.CloseCamera();
  CZWOCam other(log);
  ASSERT_TRUE(other.OpenCamera(bare));
  EXPECT_FALSE(other.GetTemp(t));
  EXPECT_DOUBLE_EQ(t, 42.0);
}

TEST_F(ZWOCamTest, LiveViewPacesFramesAndStopsTheVideo) {
  int id = sim->AddCamera(Camera("Live", 16, 8));
  auto cam = OpenDriver(id, 1, -1, ASI_IMG_RAW8);
  auto s = std::static_pointer_cast<_ZWO_SETTINGS>(cam->GetSettings());
  // Changed after the series was set up but before the start, so the streaming thread runs with
  // this limit.
  s->MaxFrameRate = 20;
  cam->SetSettings(s);
  // Read from the platform clock, the one the driver paces itself by, and before the start, so the
  // measured span covers the whole stream.
  const auto start = platform::GetClock().SteadyNow();
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 10, 20s));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  const auto elapsed = platform::GetClock().SteadyNow() - start;
  // The video has to be stopped before `done` is signalled, so no polling is needed here.
  EXPECT_FALSE(sim->IsVideoRunning(id));
  // More than 50 ms between fetches: never more than 20 frames a second.
  const auto frames = static_cast<long>(window.Count(platform::WM_NEW_IMAGE));
  EXPECT_LE(frames,
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 50 + 1);
  // Live frames go to the window only; not even the image folder has been created.
  EXPECT_FALSE(fs::exists(ImagePath()));
  // A still exposure works again after the video.
  cam->SetupExposure(1, 1, "100", 0, 1, nullptr);
  cam->SetOutputFile(ImagePath("after"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(fs::exists(ImagePath("after.png")));
}

namespace {

// A clock that counts how often it is read, to tell a waiting loop from a
// spinning one.
class CountingClock final : public platform::Clock {
 public:
  explicit CountingClock(double factor) : m_inner(factor) {}
  platform::UtcTime UtcNow() override { return m_inner.UtcNow(); }
  platform::SteadyTime SteadyNow() override {
    ++reads;
    return m_inner.SteadyNow();
  }
  // Forwarded like the other calls, so waits keep the speed of the inner clock and only the
  // counting is added.
  platform::Duration ToReal(platform::Duration d) override { return m_inner.ToReal(d); }
  // Atomic because the driver's thread reads the clock while the test thread looks at the counter.
  std::atomic<long> reads{0};

 private:
  platform::FastClock m_inner;
};

}  // namespace

TEST_F(ZWOCamTest, LiveViewWaitsBetweenFramesInsteadOfSpinning) {
  auto clock = std::make_shared<CountingClock>(10.0);
  // Installed before the driver is created, replacing the fixture's clock for this test. At factor
  // 10 a gap of 500 ms still lasts about 50 ms of real time, long enough for a spinning loop to
  // show in the count.
  platform::ScopedClock scoped(clock);
  int id = sim->AddCamera(Camera("Idle", 16, 8));
  auto cam = OpenDriver(id, 1, -1, ASI_IMG_RAW8);
  auto s = std::static_pointer_cast<_ZWO_SETTINGS>(cam->GetSettings());
  s->MaxFrameRate = 2;  // 500 ms between frames
  cam->SetSettings(s);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  // Also guarantees at least four frames, so the division below can't be by zero.
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 4, 20s));
  cam->StopAcquisition();
  ASSERT_TRUE(WaitSet(done));
  const long frames = static_cast<long>(window.Count(platform::WM_NEW_IMAGE));
  // A handful of clock reads per frame, not thousands.
  EXPECT_LT(clock->reads.load() / frames, 200) << clock->reads.load() << " reads";
}

TEST_F(ZWOCamTest, VideoErrorsStillStopTheCaptureAndReleaseTheLock) {
  int id = sim->AddCamera(Camera("Broken", 16, 8));
  auto cam = OpenDriver(id, 1, -1, ASI_IMG_RAW8);
  // The first fetch works, so the stream is well under way when the second one fails.
  sim->FailNthCall(AsiFn::GetVideoData, 2, ASI_ERROR_TIMEOUT);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  // The streaming thread signals the same event that callers use to abort, so it must be reset
  // before another acquisition starts.
  ASSERT_TRUE(WaitSet(abort));
  // `abort` can be signalled before the video is stopped, so the stop is polled for.
  ASSERT_TRUE(WaitUntil([&] { return !sim->IsVideoRunning(id); }));
  EXPECT_TRUE(
      LogHas("CZWOCam::StreamVideoThread() Error getting video data. ASI_ERROR_TIMEOUT: Timeout."));
  // The acquisition lock is free again: a series runs.
  abort.ResetEvent();
  cam->SetupExposure(1, 1, "100", 0, 1, nullptr);
  cam->SetOutputFile(ImagePath("next"), TRUE, FALSE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(fs::exists(ImagePath("next.png")));
  EXPECT_TRUE(cam->CloseCamera());
}

TEST_F(ZWOCamTest, ExposeFillsTheSeriesBuffer) {
  int id = sim->AddCamera(Camera("Sync", 16, 8));
  auto cam = OpenDriver(id, 10, 2, ASI_IMG_RAW16);
  // Runs the exposures in the calling thread: when it returns the buffer holds both frames, and
  // BuildImageList can cut it into bitmaps at once.
  ASSERT_TRUE(cam->Expose(&abort, &window));
  ASSERT_TRUE(cam->BuildImageList(Info()));
  ASSERT_EQ(cam->GetImageCount(), 2);
  EXPECT_EQ(Pixel16(cam->GetImageList()[1].Bitmap(), 7, 3), simulated::Pixel16(1, 0, 3));
}

TEST_F(ZWOCamTest, CloseFailureLeavesTheCameraOpen) {
  int id = sim->AddCamera(Camera("Stuck", 16, 8));
  CZWOCam cam(log);
  ASSERT_TRUE(cam.OpenCamera(id));
  // Only the first attempt fails. The driver must keep the camera marked as open, or the second
  // attempt would have nothing to close.
  sim->FailNthCall(AsiFn::CloseCamera, 1, ASI_ERROR_GENERAL_ERROR);
  EXPECT_FALSE(cam.CloseCamera());
  EXPECT_TRUE(cam.IsCameraOpen());
  EXPECT_TRUE(cam.CloseCamera());
  EXPECT_FALSE(cam.IsCameraOpen());
}

TEST_F(ZWOCamTest, GainRangeOpensAndClosesTheCamera) {
  sim->AddCamera(Camera("Gain", 16, 8));
  CZWOCam cam(log);
  auto s = std::make_shared<_ZWO_SETTINGS>();
  // The camera is named by id alone and not opened, so the gain query has to open it, read the
  // range and close it again.
  s->CameraId = 0;
  cam.SetSettings(s);
  EXPECT_EQ(cam.GetSetting_CCDGainArray(), (std::vector<std::string>{"0", "600"}));
  EXPECT_FALSE(cam.IsCameraOpen());
  // Asked of the simulator too, because the driver's own flag would not reveal a camera left open
  // in the library.
  EXPECT_FALSE(sim->IsOpen(0));
}

TEST_F(ZWOCamTest, MissingLibraryIsAnErrorNotAnEnd) {
  // Hides the fixture's library until the end of the test. Both calls must then return false
  // instead of ending the process.
  ScopedAsiLibrary none(nullptr);
  CZWOCam cam(log);
  EXPECT_FALSE(cam.InitializeLibrary());
  EXPECT_FALSE(cam.OpenCamera(0));
  EXPECT_TRUE(LogHas("CZWOCam::InitializeLibrary() Error loading " + AsiLoader::LibraryFile()));
}

TEST_F(ZWOCamTest, Texts) {
  // 17 has no text of its own, although 18 just above it does, so a lookup must handle gaps inside
  // the range and not only codes beyond its end. Control 15 is such a gap too.
  EXPECT_EQ(CZWOCam::AsiErrorText(17), "Unknown error code (17).");
  EXPECT_EQ(CZWOCam::AsiErrorText(18), "ASI_ERROR_END");
  EXPECT_EQ(CZWOCam::AsiErrorText(11), "ASI_ERROR_TIMEOUT: Timeout.");
  EXPECT_EQ(CZWOCam::GetControlName(15), "UNKNOWN CONTROL");
  EXPECT_EQ(CZWOCam::GetControlName(21), "ASI_ANTI_DEW_HEATER");
  EXPECT_EQ(CZWOCam::TextToImageFormat("16-bit RAW"), 2);
  // Matching is case-sensitive, and text that matches nothing gives -1, the value of an unset
  // format.
  EXPECT_EQ(CZWOCam::TextToImageFormat("16-bit raw"), -1);
  EXPECT_EQ(CZWOCam::ImageFormatToText(3), "8-bit Mono (Converted)");
  EXPECT_EQ(CZWOCam::ImageFormatToText(4), "");
  CZWOCam cam(log);
  cam.LogAsiError(17, "CZWOCam::Test()");
  EXPECT_TRUE(LogHas("CZWOCam::Test() Unknown error code (17)."));
}

TEST_F(ZWOCoolingTest, LockWatchTimesOutWhenTheSensorStaysOff) {
  int id = sim->AddCamera(Camera("Cool", 16, 8));
  // The sensor stops 3 degrees short of the -10 target, so the lock can't be reached and the watch
  // has to run into its time limit.
  sim->SetLowestReachable(id, -7.0);
  CZWOCam cam(log);
  auto s = std::make_shared<_ZWO_SETTINGS>();
  s->TargetTemp = -10;
  s->EnableCooler = TRUE;
  cam.SetSettings(s);
  ASSERT_TRUE(cam.OpenCamera(id));
  // Must come before the watch: this sends the target and switches the cooler on.
  ASSERT_TRUE(cam.ConfigureCamera());
  ASSERT_TRUE(cam.NotifyWhenTempLocked(&locked, &failed, &abort));
  // The long wait leaves room for the driver's own time limit to expire first.
  ASSERT_TRUE(WaitSet(failed, 120s));
  EXPECT_FALSE(locked.IsSet());
  EXPECT_TRUE(
      LogHas("CZWOCam::NotifyTempLockedThread() Timed out waiting for temperature lock. "
             "Setpoint = -10.0, Current = -7.0"));
}

TEST_F(ZWOCoolingTest, LockWatchLocksAndReportsUnreadableTemperatures) {
  int id = sim->AddCamera(Camera("Cool", 16, 8));
  CZWOCam cam(log);
  auto s = std::make_shared<_ZWO_SETTINGS>();
  s->TargetTemp = -5;
  s->EnableCooler = TRUE;
  cam.SetSettings(s);
  ASSERT_TRUE(cam.OpenCamera(id));
  ASSERT_TRUE(cam.ConfigureCamera());
  ASSERT_TRUE(cam.NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(locked, 60s));
  EXPECT_FALSE(failed.IsSet());

  // From here every temperature read fails, while the camera stays open.
  sim->FailAlways(AsiFn::GetControlValue, ASI_ERROR_CAMERA_REMOVED);
  // `locked` is still set from the first watch and would otherwise be taken for the result of the
  // second.
  locked.ResetEvent();
  failed.ResetEvent();
  ASSERT_TRUE(cam.NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(failed));
  EXPECT_FALSE(locked.IsSet());
  // This message tells an unreadable sensor apart from one that was read but never settled.
  EXPECT_TRUE(LogHas("CZWOCam::NotifyTempLockedThread() Error waiting for temperature lock."));
}

TEST_F(ZWOCamTest, CameraSettingsRoundTripThroughXml) {
  CZWOCam cam(log);
  auto s = std::make_shared<_ZWO_SETTINGS>();
  s->CameraName = "ASI Sim";
  s->CameraId = 3;
  s->Gain = 120;
  s->HighSpeedMode = TRUE;
  s->TargetTemp = -15;
  s->EnableCooler = TRUE;
  s->AllowCoolerDisabling = TRUE;
  s->ImageFormat = ASI_IMG_RGB24;
  s->Bin = 2;
  s->RoiW = 640;
  s->MaxFrameRate = 10;
  cam.SetSettings(s);
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
  // TRUE writes the settings into the node; FALSE, further down, reads them from it.
  cam.SerializeXML(doc, *node, TRUE, nullptr);
  EXPECT_EQ(Child(*node, "CameraType"), "zwo");
  // The format is stored as its display text, not as its number, so changing a text would make
  // saved projects load as unknown.
  EXPECT_EQ(Child(*node, "ImageFormat"), "24-bit RGB");
  EXPECT_EQ(Child(*node, "HighSpeedMode"), "TRUE");
  EXPECT_EQ(Child(*node, "TargetTemp"), "-15");
  std::string xml = node->GetXml();
  // Fields left unset above, such as WbRed, are written as well, and the order is fixed.
  const char* keys[] = {"CameraType",
                        "CameraName",
                        "CameraId",
                        "Gain",
                        "WbRed",
                        "WbBlue",
                        "ExposureMs",
                        "Brightness",
                        "Bandwidth",
                        "Flip",
                        "AutoExpMaxGain",
                        "AutoExpMaxExpMs",
                        "AutoExpTargetBrightness",
                        "HighSpeedMode",
                        "TargetTemp",
                        "EnableCooler",
                        "AllowCoolerDisabling",
                        "ImageFormat",
                        "Bin",
                        "RoiX",
                        "RoiY",
                        "RoiW",
                        "RoiH",
                        "MaxFrameRate"};
  ASSERT_TRUE(KeysInOrder(xml, keys));
  // A new driver with no camera opened, so the values can only have come from the document.
  CZWOCam loaded(log);
  loaded.SerializeXML(doc, *node, FALSE, nullptr);
  const _ZWO_SETTINGS& l = loaded.Settings();
  EXPECT_EQ(l.CameraName, "ASI Sim");
  EXPECT_EQ(l.CameraId, 3);
  EXPECT_EQ(l.Gain, 120);
  EXPECT_EQ(l.HighSpeedMode, TRUE);
  EXPECT_EQ(l.TargetTemp, -15);
  EXPECT_EQ(l.AllowCoolerDisabling, TRUE);
  EXPECT_EQ(l.ImageFormat, ASI_IMG_RGB24);
  EXPECT_EQ(l.Bin, 2);
  EXPECT_EQ(l.RoiW, 640);
  EXPECT_EQ(l.MaxFrameRate, 10);
}

TEST_F(ZWOCamTest, UnknownImageFormatLoadsAsMinusOneAndSavesEmpty) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadXml("<Settings><CameraSettings><ImageFormat>12-bit RAW</ImageFormat>"
                  "</CameraSettings></Settings>"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings");
  CZWOCam cam(log);
  cam.SerializeXML(doc, *node, FALSE, nullptr);
  // A default record to compare with: elements missing from the document must leave their fields
  // at these defaults.
  const _ZWO_SETTINGS d;
  EXPECT_EQ(cam.Settings().ImageFormat, -1);
  EXPECT_EQ(cam.Settings().MaxFrameRate, d.MaxFrameRate);
  EXPECT_EQ(cam.Settings().TargetTemp, d.TargetTemp);
  // A new document, so the empty text below was written by the driver and not left over from the
  // loaded one.
  XmlDocument out;
  ASSERT_TRUE(out.Create("Settings"));
  auto outNode = out.GetDocumentElement()->GetChild("CameraSettings");
  cam.SerializeXML(out, *outNode, TRUE, nullptr);
  EXPECT_EQ(Child(*outNode, "ImageFormat"), "");
  // A record of another camera type is left alone.
  _CAMERA_SETTINGS other(1);
  // The whole node is compared as text, so a single added or changed element would be noticed.
  const std::string before = outNode->GetXml();
  cam.SerializeXML(out, *outNode, TRUE, &other);
  EXPECT_EQ(outNode->GetXml(), before);
}

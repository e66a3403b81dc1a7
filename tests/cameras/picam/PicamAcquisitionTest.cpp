// Exposure set-up, series, live view and saving of the PICam driver against
// the simulated library.
#include <gtest/gtest.h>

#include <filesystem>

#include "PicamTestKit.h"
#include "appbase/util/SystemTime.h"
#include "cameras/simulated/SimPattern.h"

using namespace picam;
using namespace picam_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PicamAcquisitionTest : public PicamFixture {
 protected:
  // The camera is added before Ready() opens a driver, so the library already offers it. Tests
  // that need another sensor add a second one under its own serial.
  PicamAcquisitionTest() { sim->AddCamera(SimPicamCamera{}); }

  // A series of `count` frames set up and started on a ready driver.
  void StartSeries(CPicamBase& cam, int count, const std::string& name = "img_%03f",
                   BOOL png = TRUE) {
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on.
    ASSERT_TRUE(cam.SetupExposureCont(10, 1, "Low", 0, count, nullptr)) << LogText();
    cam.SetOutputFile(ImagePath(name), png, FALSE, FALSE, TRUE);
    ASSERT_TRUE(cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  }
  bool Saved(int frame, const char* ext = ".png") {
    char name[64];
    // Mirrors the driver's "%03f" template, with frames counted from 0: frame 2 is img_002.png.
    std::snprintf(name, sizeof name, "img_%03d%s", frame, ext);
    return fs::exists(ImagePath(name));
  }
};

}  // namespace

TEST_F(PicamAcquisitionTest, ASeriesSavesEveryFrameWithItsProgress) {
  auto cam = Ready();
  window.sendResult = 0;
  StartSeries(*cam, 4);
  // StartAcquisition returns while the series still runs, so files, messages and camera state can
  // be judged only once done is set.
  ASSERT_TRUE(WaitSet(done)) << "the series never ended";
  EXPECT_FALSE(abort.IsSet());
  for (int f = 0; f < 4; ++f) EXPECT_TRUE(Saved(f)) << f;
  auto messages = window.Take();
  // Pairs starting with -1 carry the percentage of the whole series, 25 more for each of the 4
  // frames. A {0, 100} comes before each of these steps.
  const std::vector<std::pair<intptr_t, intptr_t>> progress{
      {-1, 0}, {0, 100}, {-1, 25}, {0, 100}, {-1, 50}, {0, 100}, {-1, 75}, {0, 100}, {-1, 100}};
  EXPECT_EQ(Progress(messages), progress);
  size_t started = 0, images = 0;
  for (auto& m : messages) {
    started += m.id == platform::WM_EXPOSURE_STARTED;
    images += m.id == platform::WM_NEW_IMAGE;
  }
  EXPECT_EQ(started, 4u);
  EXPECT_EQ(images, 4u);
  // The camera stopped, the callback went, every object was handed back.
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
  EXPECT_FALSE(sim->IsCallbackRegistered("SIM0001"));
  EXPECT_EQ(sim->Outstanding(), 0);
  EXPECT_TRUE(LogHas("CPicamBase::AcquireThread() Exiting acquire thread."));

  // Frame 2 as saved: mirrored left to right (the normal orientation),
  // frame row 0 on scan line 0.
  BitmapPtr image = driver_test::LoadImage(ImagePath("img_002.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(FreeImage_GetWidth(image.get()), 64u);
  // Saved column c shows sensor column 63 - c, so column 0 must hold column 63. The second check
  // uses the last row, 47, and would fail if the rows were flipped as well.
  EXPECT_EQ(driver_test::Pixel16(image.get(), 5, 0), simulated::Pixel16(2, 5, 63));
  EXPECT_EQ(driver_test::Pixel16(image.get(), 47, 63), simulated::Pixel16(2, 47, 0));
}

TEST_F(PicamAcquisitionTest, TheRegionComesFromTheImageAreaOrTheFullSensor) {
  SimPicamCamera big;
  big.serial = "BIG";
  big.width = 1024;
  big.height = 512;
  sim->AddCamera(big);
  auto cam = Ready("Sim PIXIS 64 (s/n: BIG)");
  // The ends are inclusive, so 1023 and 511 stand for 1024 columns and 512 rows. The committed
  // region keeps these unbinned sizes although the binning is 2.
  IMAGE_AREA area{2, 0, 1023, 0, 511};
  ASSERT_TRUE(cam->SetupExposureCont(10, 2, "Low", 0, 1, &area));
  const PicamRoi roi = *sim->CommittedRoi("BIG");
  EXPECT_EQ(roi.x, 0);
  EXPECT_EQ(roi.width, 1024);
  EXPECT_EQ(roi.x_binning, 2);
  EXPECT_EQ(roi.y, 0);
  EXPECT_EQ(roi.height, 512);
  EXPECT_EQ(roi.y_binning, 2);

  // A region that makes no sense, with an offset and a negative width. Without an image area the
  // driver must replace it by the full sensor and write that back into its settings.
  Edit(*cam, [](_PICAM_SETTINGS& s) {
    s.X = 10;
    s.W = -1;
  });
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 1, nullptr));
  EXPECT_EQ(cam->Settings().X, 0);
  EXPECT_EQ(cam->Settings().W, 1024);
  EXPECT_EQ(cam->Settings().H, 512);
  // The area stores the last column, not the width: 1024 - 1.
  EXPECT_EQ(cam->GetImageArea().HEnd, 1023);
  EXPECT_EQ(sim->CommittedRoi("BIG")->width, 1024);
}

TEST_F(PicamAcquisitionTest, LongSeriesKeepTheirCount) {
  auto cam = Ready();
  // 70000 does not fit in 16 bits; a count cut to that size would arrive as 4464.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 70000, nullptr));
  EXPECT_EQ(cam->GetExposureCountSetup(), 70000);
  EXPECT_EQ(sim->CommittedValue("SIM0001", PicamParameter_ReadoutCount), 70000.0);
  // Live view is asked for with -1 but committed as 0, which PICam takes as running until stopped.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, -1, nullptr));
  EXPECT_EQ(sim->CommittedValue("SIM0001", PicamParameter_ReadoutCount), 0.0);
}

TEST_F(PicamAcquisitionTest, ASeriesBufferHoldsWholeReadoutsAndAtLeastThree) {
  SimPicamCamera padded;
  padded.serial = "PAD";
  padded.framesPerReadout = 2;
  padded.readoutPadding = 10;
  sim->AddCamera(padded);
  auto cam = Ready("Sim PIXIS 64 (s/n: PAD)");
  StartSeries(*cam, 1);
  ASSERT_TRUE(WaitSet(done));
  const int64_t frameStride = 64 * 48 * 2 + 24;
  // A frame takes 64 * 48 * 2 + 24 = 6168 bytes. A readout is two frames plus its padding once,
  // 12346 bytes, and three of them make 37038, although the series asks for a single frame.
  EXPECT_EQ(sim->BufferBytes("PAD"), 3 * (2 * frameStride + 10));
  // The frame saved is the last of its readout.
  BitmapPtr image = driver_test::LoadImage(ImagePath("img_000.png"));
  ASSERT_TRUE(image);
  // Pattern number 1 is the second frame of the first readout; number 0 would mean that the first
  // had been saved.
  EXPECT_EQ(driver_test::Pixel16(image.get(), 3, 63), simulated::Pixel16(1, 3, 0));
}

TEST_F(PicamAcquisitionTest, SeveralReadoutsInOneCallAreAllSaved) {
  auto cam = Ready();
  // A driver that took only one readout from each callback would lose frames here. Five is no
  // multiple of three, so the calls cannot all be full either.
  sim->SetReadoutsPerCallback(3);
  StartSeries(*cam, 5);
  ASSERT_TRUE(WaitSet(done));
  for (int f = 0; f < 5; ++f) EXPECT_TRUE(Saved(f)) << f;
  BitmapPtr image = driver_test::LoadImage(ImagePath("img_004.png"));
  ASSERT_TRUE(image);
  EXPECT_EQ(driver_test::Pixel16(image.get(), 0, 63), simulated::Pixel16(4, 0, 0));
}

TEST_F(PicamAcquisitionTest, ACountOfZeroStartsAndStopsWithoutFrames) {
  auto cam = Ready();
  StartSeries(*cam, 0);
  ASSERT_TRUE(WaitSet(done));
  // Zero frames is a valid series: the camera is started once and stopped again, and not even the
  // output folder appears.
  EXPECT_EQ(sim->Starts("SIM0001"), 1);
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
  EXPECT_FALSE(fs::exists(ImagePath()));
}

TEST_F(PicamAcquisitionTest, ElevenErrorsRestartTenTimesThenAbort) {
  auto cam = Ready();
  // Eleven errors use up the first start and all ten restarts. The retries logged count down from
  // 9 to 0, and the eleventh error finds none left, which gives 11 starts but only 10 restart
  // lines.
  sim->FailNextUpdates(11, 0x4);
  StartSeries(*cam, 2);
  ASSERT_TRUE(WaitSet(done)) << "the series never ended";
  EXPECT_TRUE(abort.IsSet());
  for (int left = 9; left >= 0; --left)
    EXPECT_TRUE(LogHas("CPicamBase::AcquireThread() Restarting acquisition, " +
                       std::to_string(left) + " retries remaining."))
        << left;
  EXPECT_EQ(CountLogged("Restarting acquisition,"), 10u);
  EXPECT_TRUE(LogHas("CPicamBase::AcquireThread() Acquisition failed after 10 retries."));
  EXPECT_TRUE(LogHas("CPicamBase::AcquisitionUpdatedCallback() Acquisition error encountered: 4"));
  EXPECT_EQ(sim->Starts("SIM0001"), 11);
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
}

TEST_F(PicamAcquisitionTest, AFewErrorsAreRestartedAndTheSeriesCompletes) {
  auto cam = Ready();
  // Two errors stay well below the limit of ten, so the series must not count as failed, and its
  // three frames are numbered without a gap.
  sim->FailNextUpdates(2, 0x1);
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_EQ(CountLogged("Restarting acquisition,"), 2u);
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(Saved(f)) << f;
}

TEST_F(PicamAcquisitionTest, AnAbortEndsAWaitingSeries) {
  auto cam = Ready();
  // An exposure of an hour: only the abort can end this series soon.
  ASSERT_TRUE(cam->SetupExposureCont(3600000, 1, "Low", 0, 3, nullptr));
  cam->SetOutputFile(ImagePath("img_%03f"), TRUE, FALSE, FALSE, TRUE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  // The abort is held back until the camera runs, so the test meets a series waiting for its frame
  // and not one still starting.
  ASSERT_TRUE(WaitUntil([&] { return sim->IsRunning("SIM0001"); }));
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << "the series kept waiting for its frame";
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
  EXPECT_FALSE(sim->IsCallbackRegistered("SIM0001"));
  auto messages = window.Take();
  auto progress = Progress(messages);
  ASSERT_FALSE(progress.empty());
  // Even an aborted series finishes its frame progress with {0, 100}, and no percentage of the
  // whole series follows.
  EXPECT_EQ(progress.back(), (std::pair<intptr_t, intptr_t>{0, 100}));
  EXPECT_EQ(sim->ReadoutsDelivered("SIM0001"), 0);
}

TEST_F(PicamAcquisitionTest, StopAcquisitionEndsTheSeriesAndAnswersZero) {
  auto cam = Ready();
  ASSERT_TRUE(cam->SetupExposureCont(3600000, 1, "Low", 0, 3, nullptr));
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitUntil([&] { return sim->IsRunning("SIM0001"); }));
  // The done event is checked without waiting, so StopAcquisition may return only after the series
  // has ended. Its answer of 0 matches stopAnswer in the contract suite's Picam record.
  EXPECT_EQ(cam->StopAcquisition(), 0);
  EXPECT_TRUE(done.IsSet());
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
}

TEST_F(PicamAcquisitionTest, FailedStartsStillEndWithDoneAndWithoutTheCallback) {
  const PicamFn steps[] = {PicamFn::RegisterForAcquisitionUpdated, PicamFn::SetAcquisitionBuffer,
                           PicamFn::StartAcquisition};
  auto cam = Ready();
  for (PicamFn fn : steps) {
    // The round before left abort set, which would end the next series too.
    abort.ResetEvent();
    // Makes the next call of this one function fail. Whichever step it is, the series must set
    // abort and done and leave no callback registered.
    sim->FailNthCall(fn, 1, PicamError_DeviceCommunicationFailed);
    StartSeries(*cam, 1);
    ASSERT_TRUE(WaitSet(done)) << PicamFnName(fn) << ": done never came";
    EXPECT_TRUE(abort.IsSet()) << PicamFnName(fn);
    EXPECT_FALSE(sim->IsCallbackRegistered("SIM0001")) << PicamFnName(fn);
  }
  EXPECT_TRUE(
      LogHas("CPicamBase::AcquireThread() Error setting acquisition buffer. (Error code: "
             "15"));
  // The next series registers again and runs.
  abort.ResetEvent();
  StartSeries(*cam, 1);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet()) << LogText();
  EXPECT_TRUE(Saved(0));
}

TEST_F(PicamAcquisitionTest, TheLiveViewShowsFramesUntilAborted) {
  auto cam = Ready();
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, -1, nullptr));
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 3, 20s)) << "no live frames";
  sim->FailNextUpdates(1, 0x2);  // restarted without limit
  // Waiting for the log line makes sure the restart has happened before the abort; otherwise the
  // live view could end without it.
  ASSERT_TRUE(
      WaitUntil([&] { return LogHas("CPicamBase::ContinuousThread() Restarting acquisition."); }));
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << "the live view did not end";
  EXPECT_FALSE(sim->IsRunning("SIM0001"));
  EXPECT_FALSE(sim->IsCallbackRegistered("SIM0001"));
  // The live view's buffer holds five readouts, 5 * 6168 = 30840 bytes, more than the minimum of
  // three for a series.
  EXPECT_EQ(sim->BufferBytes("SIM0001"), 5 * (64 * 48 * 2 + 24));
  EXPECT_FALSE(fs::exists(ImagePath()));
  // A live view whose start fails also ends with done.
  sim->FailNthCall(PicamFn::StartAcquisition, 1);
  abort.ResetEvent();
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_FALSE(sim->IsCallbackRegistered("SIM0001"));
}

TEST_F(PicamAcquisitionTest, TheOverwriteQuestionComesOnceBeforeAnythingIsAcquired) {
  auto cam = Ready();
  // The question depends on these settings: manual mode, the prompt switched on, and a folder and
  // template that match what StartSeries writes.
  CAMERA_ACQUIRE_SETTINGS manual;
  manual.RootPath = ImagePath();
  manual.FilenameTemplate = "img_%03f";
  manual.OverwritePrompt = TRUE;
  context->SetAcquireSettings(manual);
  context->SetAcquireMode(TRUE);
  fs::create_directories(ImagePath());
  testing_support::WriteFile(ImagePath("img_003.tif"), "old");
  StartSeries(*cam, 5);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(prompt->Questions().empty());  // a TIFF alone asks nothing
  // The first series has left all five PNGs. This one is cut down to three bytes, so the size
  // check at the end can tell whether it was written again.
  testing_support::WriteFile(ImagePath("img_003.png"), "old");
  // The answer has to be queued first, because the question comes up while the series starts.
  prompt->QueueAnswer(platform::IDNO);
  const int starts = sim->Starts("SIM0001");
  StartSeries(*cam, 5);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(abort.IsSet());
  // Five files are in the way, yet there is one question for the whole series.
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, "File already exists! Overwrite all files?");
  // An unchanged number of starts shows that the question came before the camera was touched.
  EXPECT_EQ(sim->Starts("SIM0001"), starts);
  abort.ResetEvent();
  prompt->QueueAnswer(platform::IDYES);
  StartSeries(*cam, 5);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  // The list keeps earlier questions: one from the refused series and one from this.
  EXPECT_EQ(prompt->Questions().size(), 2u);
  EXPECT_GT(fs::file_size(ImagePath("img_003.png")), 3u);
}

TEST_F(PicamAcquisitionTest, AFullDiskStopsSavingAndTellsTheOperator) {
  struct Case {
    uint64_t free;
    bool written;
    bool lowLine;
  };
  // The values sit on both sides of two limits. Below 10485760 bytes (10 MiB) nothing is written;
  // from there up to 1073741823 the frame is saved with a warning; from 1073741824 (1 GiB) it is
  // saved silently. A full disk has its own log line, so lowLine is false there.
  const Case cases[] = {{10485759, false, false},
                        {10485760, true, true},
                        {1073741823, true, true},
                        {1073741824, true, false}};
  auto cam = Ready();
  for (const Case& c : cases) {
    // Without this, Saved(0) would find the file of an earlier round.
    fs::remove_all(ImagePath());
    // The log grows over the rounds, so only a rise in the count says something about this one.
    const size_t lowBefore = CountLogged("Hard drive space is getting low.");
    // Replaces the real measurement, so the result does not depend on the machine's disk.
    cam->SetFreeSpaceQuery([free = c.free](const std::string&) { return free; });
    StartSeries(*cam, 1);
    ASSERT_TRUE(WaitSet(done));
    EXPECT_EQ(Saved(0), c.written) << c.free;
    EXPECT_EQ(CountLogged("CReadoutImageThread::SaveThread() Hard drive space is getting low.") >
                  lowBefore,
              c.lowLine)
        << c.free;
    auto messages = window.Take();
    size_t status = 0, images = 0;
    for (auto& m : messages) {
      if (m.id == platform::WM_STATUS_TEXT) {
        ++status;
        auto* text = platform::PayloadAs<std::string>(m.payload.get());
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, "Error saving images. Hard drive full.");
      }
      images += m.id == platform::WM_NEW_IMAGE;
    }
    EXPECT_EQ(status, c.written ? 0u : 1u) << c.free;
    EXPECT_EQ(images, 1u) << "the frame is shown either way";
  }
  EXPECT_TRUE(LogHas("CReadoutImageThread::SaveThread() Hard drive space is full."));
  // Free space that cannot be measured does not lose the frame.
  fs::remove_all(ImagePath());
  cam->SetFreeSpaceQuery([](const std::string&) { return std::optional<uint64_t>(); });
  StartSeries(*cam, 1);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(Saved(0));
  EXPECT_TRUE(LogHas("CPicamBase::SaveThread() Free disk space unknown"));
}

TEST_F(PicamAcquisitionTest, FreeSpaceIsMeasuredOnTheOutputFoldersDisk) {
  // A folder that does not exist yet is measured at its nearest parent.
  auto free = CPicamBase::QueryFreeSpace(ImagePath("a/b/c/img_000"));
  ASSERT_TRUE(free.has_value());
  // A positive number is all that can be expected on any machine.
  EXPECT_GT(*free, 0u);
}

TEST_F(PicamAcquisitionTest, TooLongANameIsReportedAndShownButNotSaved) {
  auto cam = Ready();
  const std::string base = ImagePath();
  // Makes the full path 261 characters long without its extension, one more than the limit. The
  // subtraction is unsigned, so base must be shorter than 261. The name has no frame placeholder
  // and is used as it stands.
  const std::string name = std::string(261 - base.size(), 'n');  // base ends in "/"
  ASSERT_EQ(ImagePath(name).size(), 261u);
  StartSeries(*cam, 1, name);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(LogHas("CPicamBase::SaveThread() Current image path greater than 260 characters"));
  EXPECT_EQ(window.Count(platform::WM_NEW_IMAGE), 1u);
  EXPECT_TRUE(prompt->Questions().empty());
  EXPECT_FALSE(fs::exists(ImagePath(name + ".png")));
}

TEST_F(PicamAcquisitionTest, WithoutFrameTrackingFramesAreNumberedAsTheyCome) {
  SimPicamCamera plain;
  plain.serial = "NOTRACK";
  // With these depths the driver is expected to fall back on its own count, so the files still
  // start at 0.
  plain.trackingBitDepth = 32;
  plain.timeStampBitDepth = 32;
  sim->AddCamera(plain);
  auto cam = Ready("Sim PIXIS 64 (s/n: NOTRACK)");
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(Saved(f)) << f;
}

TEST_F(PicamAcquisitionTest, ARestartKeepsTheFramesAlreadyTakenAndTheirNumbers) {
  auto cam = Ready();
  // Two readouts, then an error; the restarted camera fills the buffer from
  // its start again and counts its frames from 1 again.
  sim->FailNextUpdates(1, 0x1, 2);
  // Saving is slow until the camera restarted (or a second has passed): the
  // frames still queued must not be overwritten by the restarted camera.
  cam->SetFreeSpaceQuery([this](const std::string&) {
    WaitUntil([&] { return sim->Starts("SIM0001") >= 2; }, 1000ms);
    // 2^40 bytes lies far above both disk limits, so neither the warning nor the full disk plays a
    // part.
    return std::optional<uint64_t>(uint64_t(1) << 40);
  });
  StartSeries(*cam, 4);
  ASSERT_TRUE(WaitSet(done)) << "the series never ended";
  EXPECT_FALSE(abort.IsSet()) << LogText();
  EXPECT_EQ(sim->Starts("SIM0001"), 2);
  for (int f = 0; f < 4; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%03d.png", f);
    BitmapPtr image = driver_test::LoadImage(ImagePath(name));
    ASSERT_TRUE(image) << name;
    // Frame f's own pixels (the pattern's frame number), mirrored.
    EXPECT_EQ(driver_test::Pixel16(image.get(), 1, 63), simulated::Pixel16(f, 1, 0)) << name;
  }
}

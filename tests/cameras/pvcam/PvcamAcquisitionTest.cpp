// The PVCAM driver's exposure set-ups, series, live view, synchronous
// sequence and saving, on the simulated library.
#include <gtest/gtest.h>

#include <filesystem>

#include "../HeldSaveKit.h"
#include "PvcamTestKit.h"
#include "cameras/simulated/SimPattern.h"

using namespace pvcam;
using namespace pvcam_test;
using namespace driver_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the PVCAM driver's acquisitions on the simulated library and judges them by saved files,
// window messages, log lines and the simulator's state. A series is set up, given an output name
// and started; the driver then works on its own threads and sets `done` at the end. `abort` goes
// both ways: a test sets it to end a run, and the driver sets it when a run fails, so it must be
// reset before the next one. The simulator's pattern depends on frame, row and column, which lets
// a saved pixel prove where it came from. Expose(), in contrast, runs in the caller's thread and
// reports by its return value.
class PvcamAcquisitionTest : public PvcamFixture {
 protected:
  PvcamAcquisitionTest() { AddDefaultCameras(); }

  // A series of `count` frames of 10 ms saved as PNG under `name`.
  void StartSeries(CPvcam64Base& cam, int count, const std::string& name = "img_%03f",
                   platform::MessageTarget* target = nullptr) {
    // A failed assertion leaves only this helper, not the calling test, which then fails at its
    // wait for `done`.
    ASSERT_TRUE(cam.SetupExposureCont(10, 1, "Low", 0, count, nullptr)) << LogText();
    cam.SetOutputFile(ImagePath(name), TRUE, FALSE, FALSE, TRUE);
    // The driver goes on using both events and the target after this returns, so they must live
    // until `done` is set.
    ASSERT_TRUE(cam.StartAcquisition(&abort, &done, IMAGE_INFO{}, target ? target : &window));
  }
  // The saved frame `i` holds the simulator's frame `i`, row for row.
  ::testing::AssertionResult SavedFrameMatches(const std::string& file, int frame, bool flipped) {
    BitmapPtr image = LoadImage(ImagePath(file));
    if (!image) return ::testing::AssertionFailure() << file << " not readable";
    const int h = static_cast<int>(FreeImage_GetHeight(image.get()));
    const int w = static_cast<int>(FreeImage_GetWidth(image.get()));
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // With flipping, row 0 of the frame is looked up in line h - 1, which is 47 for 48 rows.
        const int line = flipped ? h - 1 - r : r;
        if (Pixel16(image.get(), line, c) != simulated::Pixel16(frame, r, c))
          return ::testing::AssertionFailure()
                 << file << " row " << r << " col " << c << " is not frame " << frame;
      }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(PvcamAcquisitionTest, ASeriesSavesEveryFrameWithItsProgress) {
  // An even and an odd count. The percentages are cut to whole numbers: for three frames 33, 66
  // and 100.
  for (auto [count, percents] : {std::pair{4, std::vector<intptr_t>{0, 25, 50, 75, 100}},
                                 std::pair{3, std::vector<intptr_t>{0, 33, 66, 100}}}) {
    auto cam = Ready();
    // Drops the messages that came before the series, so only its own progress is counted.
    window.Take();
    StartSeries(*cam, count, "s" + std::to_string(count) + "_%03f");
    ASSERT_TRUE(WaitSet(done)) << "the series never ended";
    EXPECT_FALSE(abort.IsSet()) << LogText();
    auto messages = window.Take();
    std::vector<intptr_t> series;
    size_t frameDone = 0;
    // Series progress and frame progress come through the same message and differ in its first
    // value.
    for (auto [w, l] : Progress(messages)) {
      if (w == kSeriesProgress) series.push_back(l);
      if (w == 0 && l == 100) ++frameDone;
    }
    EXPECT_EQ(series, percents);
    EXPECT_EQ(frameDone, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%d_%03d.png", count, i);
      // FlipVertical is set by default.
      EXPECT_TRUE(SavedFrameMatches(name, i, true));
    }
    // Room for the whole series (one more for an odd count), all of it
    // announced; the no-overwrite mode.
    const uint32_t frame = 64u * 48u * 2u;
    // A frame has 6144 bytes. Four frames need 24576, and three are rounded up to four and need
    // the same.
    EXPECT_EQ(sim->AnnouncedBytes(kCamera), frame * static_cast<uint32_t>(count + count % 2));
    EXPECT_EQ(sim->BufferMode(kCamera), CIRC_NO_OVERWRITE);
    EXPECT_FALSE(sim->IsCallbackRegistered(kCamera));
    EXPECT_FALSE(sim->IsRunning(kCamera));
    EXPECT_TRUE(cam->IsCameraIdle());
  }
}

TEST_F(PvcamAcquisitionTest, FramesWaitingForASlowSaveKeepTheirOwnPixels) {
  // The window holds the first frame's display copy, so the save thread
  // falls behind while the camera goes on; every later frame must still be
  // saved with its own pixels.
  camera_test::GatedWindow slow;
  auto cam = Ready();
  // Without the flip, a saved row can be compared with the frame row of the same number.
  Edit(*cam, [](_PVCAM64_SETTINGS& s) { s.FlipVertical = FALSE; });
  StartSeries(*cam, 4, "slow_%03f", &slow);
  // From here on the first frame is held in the window, and with it the save thread, until the
  // gate opens.
  ASSERT_TRUE(WaitSet(slow.entered)) << "no frame reached the window";
  ASSERT_TRUE(WaitUntil([&] { return sim->FramesProduced(kCamera) >= 4; }));
  // The camera finishes while saving is still held up, so the acquisition must not depend on the
  // saver keeping pace.
  ASSERT_TRUE(WaitUntil([&] { return !sim->IsRunning(kCamera); })) << "the series did not end";
  // Opened only after the last frame was produced. By then a frame still waiting on reused memory
  // would show a later frame's pixels.
  slow.gate.Set();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet()) << LogText();
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(SavedFrameMatches("slow_00" + std::to_string(i) + ".png", i, false));
}

TEST_F(PvcamAcquisitionTest, ALongSeriesKeepsItsCount) {
  auto cam = Ready();
  // More than 16 bits can hold: cut to 16 bits, 70000 would become 4464.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 70000, nullptr));
  EXPECT_EQ(cam->SetupCount(), 70000);
}

TEST_F(PvcamAcquisitionTest, TheRegionComesFromTheImageAreaOrTheSettings) {
  SimPvcamCamera big;
  big.name = "PMBig";
  big.width = 1024;
  big.height = 512;
  sim->AddCamera(big);
  auto cam = Ready("PMBig");
  // Binning first, then the first and last column and the first and last row, ends included: 1024
  // x 512 pixels binned by 2 give 512 x 256.
  IMAGE_AREA area{2, 0, 1023, 0, 511};
  ASSERT_TRUE(cam->SetupExposureCont(1, 1, "Low", 0, 1, &area));
  FIBITMAP* bitmap = nullptr;
  std::vector<uint16_t> pixels(512 * 256, 7);
  ASSERT_TRUE(cam->ExtractImage(pixels.data(), bitmap));
  // The caller owns the extracted bitmap. It is wrapped before the assertions so that a failing
  // one doesn't leak it.
  BitmapPtr owned(bitmap);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(FreeImage_GetWidth(bitmap), 512u);
  EXPECT_EQ(FreeImage_GetHeight(bitmap), 256u);
  IMAGE_AREA four{4, 0, 63, 0, 31};
  ASSERT_TRUE(cam->SetupExposureCont(1, 1, "Low", 0, 1, &four));
  EXPECT_EQ(cam->Region().sbin, 4);
  EXPECT_EQ(cam->Region().pbin, 4);
  // 64 x 32 pixels binned by 4 are 16 x 8 = 128. The frame size counts pixels, not bytes.
  EXPECT_EQ(cam->FrameSize(), 16u * 8u);
  Edit(*cam, [](_PVCAM64_SETTINGS& s) {
    s.X = 8;
    s.Y = 4;
    s.W = 16;
    s.H = 8;
  });
  // Without an image area the region comes from the settings, and the binning from the second
  // argument.
  ASSERT_TRUE(cam->SetupExposureCont(1, 2, "Low", 0, 1, nullptr));
  EXPECT_EQ(cam->Region().s1, 8);
  // The ends are inclusive: 8 + 16 - 1 = 23 here, and 4 + 8 - 1 = 11 for the rows.
  EXPECT_EQ(cam->Region().s2, 23);
  EXPECT_EQ(cam->Region().p2, 11);
  EXPECT_EQ(cam->Region().sbin, 2);
}

TEST_F(PvcamAcquisitionTest, TimeStampsCountTenthsOfAMillisecondFromTheStart) {
  SYSTEMTIME start{};
  start.wYear = 2026;
  start.wMonth = 3;
  start.wDay = 1;
  start.wHour = 12;
  // 12345 tenths are 1234.5 ms after the start; less the exposure of 1000 ms that leaves 234.5,
  // cut to 234.
  const SYSTEMTIME exposure = PvcamExposureStart(start, 12345, 1000);
  EXPECT_EQ(exposure.wSecond, 0);
  EXPECT_EQ(exposure.wMilliseconds, 234);
  // 1234.9 ms is cut and not rounded: one second and 234 ms, not 235.
  const SYSTEMTIME end = PvcamFrameEnd(start, 12349);
  EXPECT_EQ(end.wSecond, 1);
  EXPECT_EQ(end.wMilliseconds, 234);
  // A stamp before the exposure time lies before the start.
  const SYSTEMTIME early = PvcamExposureStart(start, 5000, 1000);
  // 500 - 1000 = -500 ms, which borrows through second, minute and hour: 11:59:59.500.
  EXPECT_EQ(early.wHour, 11);
  EXPECT_EQ(early.wMinute, 59);
  EXPECT_EQ(early.wSecond, 59);
  EXPECT_EQ(early.wMilliseconds, 500);
}

TEST_F(PvcamAcquisitionTest, AStopEndsTheSeriesAsFailedAndTheNextRunsNormally) {
  auto cam = Ready();
  // After two frames the camera delivers no more, so the series of five is surely unfinished when
  // the stop comes.
  sim->WithholdFramesAfter(2);
  StartSeries(*cam, 5, "stop_%03f");
  ASSERT_TRUE(WaitUntil([&] { return sim->FramesProduced(kCamera) == 2; }));
  EXPECT_FALSE(cam->IsCameraIdle());
  EXPECT_EQ(cam->StopAcquisition(), 0);
  ASSERT_TRUE(WaitSet(done)) << "a stopped series must end with done";
  EXPECT_TRUE(abort.IsSet()) << "a series that ends short is no success";
  EXPECT_FALSE(sim->IsRunning(kCamera));
  EXPECT_FALSE(sim->IsCallbackRegistered(kCamera));
  // -1 lifts the limit again.
  sim->WithholdFramesAfter(-1);
  // The stopped series left the event set, and a set abort ends a series.
  abort.ResetEvent();
  StartSeries(*cam, 3, "again_%03f");
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet()) << LogText();
  EXPECT_TRUE(fs::exists(ImagePath("again_002.png")));
}

TEST_F(PvcamAcquisitionTest, AnAbortEndsAWaitingSeries) {
  auto cam = Ready();
  // No frame comes at all, so the series can only sit in its wait until the abort.
  sim->WithholdFramesAfter(0);
  StartSeries(*cam, 3);
  // Waits for the start, so that the abort meets a running series and not one still being
  // prepared.
  ASSERT_TRUE(WaitUntil([&] { return sim->IsRunning(kCamera); }));
  abort.Set();
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(sim->IsRunning(kCamera));
  EXPECT_FALSE(fs::exists(ImagePath("img_000.png")));
}

TEST_F(PvcamAcquisitionTest, FailuresBeforeAndDuringTheSeriesEndWithAbortAndDone) {
  auto cam = Ready();
  struct Case {
    PvcamFn fn;
    const char* line;
  };
  // The cases follow the course of a series: register, start, fetch a frame, unlock it. Each one
  // fails a step later, with more to undo.
  for (const Case& c :
       {Case{PvcamFn::RegisterCallback,
             "CPvcam64Base::AcquireThread() Error registering callback."},
        Case{PvcamFn::ExpStartCont, "CPvcam64Base::AcquireThread() Error starting exposure."},
        Case{PvcamFn::ExpGetOldestFrame,
             "CPvcam64Base::AcquireThread() Error getting oldest frame."},
        Case{PvcamFn::ExpUnlockOldestFrame,
             "CPvcam64Base::AcquireThread() Error unlocking oldest frame."}}) {
    abort.ResetEvent();
    // Only the next call of this function fails, so no failure carries over into the following
    // case.
    sim->FailNthCall(c.fn, 1);
    StartSeries(*cam, 3, "fail_%03f");
    ASSERT_TRUE(WaitSet(done)) << c.line;
    EXPECT_TRUE(abort.IsSet()) << c.line;
    EXPECT_TRUE(LogHas(c.line)) << c.line;
    // Never left registered after a failed start: the next run registers.
    EXPECT_FALSE(sim->IsCallbackRegistered(kCamera)) << c.line;
    EXPECT_FALSE(sim->IsRunning(kCamera)) << c.line;
  }
  abort.ResetEvent();
  // A normal run on the same camera shows that the four failures left nothing behind that blocks a
  // start.
  StartSeries(*cam, 2, "fine_%03f");
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet()) << LogText();
}

TEST_F(PvcamAcquisitionTest, TheOverwriteQuestionComesOnceBeforeAnythingIsAcquired) {
  auto cam = Ready();
  CAMERA_ACQUIRE_SETTINGS manual;
  manual.RootPath = ImagePath();
  manual.FilenameTemplate = "img_%03f";
  manual.OverwritePrompt = FALSE;
  context->SetAcquireSettings(manual);
  context->SetAcquireMode(TRUE);
  fs::create_directories(ImagePath());
  // The existing file belongs to the second frame, so a check of the first name alone would miss
  // it.
  testing_support::WriteFile(ImagePath("img_001.png"), "old");
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(prompt->Questions().empty()) << "OverwritePrompt clear asks nothing";
  manual.OverwritePrompt = TRUE;
  context->SetAcquireSettings(manual);
  // Written anew because the series above replaced it.
  testing_support::WriteFile(ImagePath("img_001.png"), "old");
  // Removed so that its absence after the refusal shows that no frame was saved.
  fs::remove(ImagePath("img_000.png"));
  prompt->QueueAnswer(platform::IDNO);
  // Compared after the refusal: the same count means that the camera was never started.
  const int starts = sim->Calls(PvcamFn::ExpStartCont);
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(abort.IsSet());
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, "File already exists! Overwrite all files?");
  EXPECT_EQ(sim->Calls(PvcamFn::ExpStartCont), starts);
  EXPECT_FALSE(fs::exists(ImagePath("img_000.png")));
  abort.ResetEvent();
  prompt->QueueAnswer(platform::IDYES);
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_EQ(prompt->Questions().size(), 2u);
  // "old" has 3 bytes, so a larger file must be the new image.
  EXPECT_GT(fs::file_size(ImagePath("img_001.png")), 3u);
  // The schedule asks nothing.
  context->SetAcquireMode(FALSE);
  StartSeries(*cam, 3);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(prompt->Questions().size(), 2u);
}

TEST_F(PvcamAcquisitionTest, PngAndTiffAreWrittenBetweenTheSavingMessages) {
  auto cam = Ready();
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 1, nullptr));
  cam->SetFilterIndex(2);
  // The first two flags choose PNG and TIFF.
  cam->SetOutputFile(ImagePath("both_%03f"), TRUE, TRUE, FALSE, FALSE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(fs::exists(ImagePath("both_000.png")));
  EXPECT_TRUE(fs::exists(ImagePath("both_000.tif")));
  std::vector<intptr_t> saving;
  for (auto& m : window.Take())
    if (m.id == platform::WM_IMAGE_SAVING) {
      // The message carries the filter index set above.
      EXPECT_EQ(m.wParam, 2u);
      saving.push_back(m.lParam);
    }
  // One frame written to two files gives a single pair: 1 before the saving and 0 after it.
  EXPECT_EQ(saving, (std::vector<intptr_t>{1, 0}));
}

TEST_F(PvcamAcquisitionTest, TooLongANameIsReportedButTheSeriesGoesOn) {
  auto cam = Ready();
  const std::string base = ImagePath();
  // Padded so that folder and name together exceed 260 characters however long the test's folder
  // is. The subtraction is unsigned, so the folder must be shorter than 300 characters.
  const std::string name = std::string(300 - base.size(), 'n') + "%03f";
  StartSeries(*cam, 2, name);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_FALSE(abort.IsSet());
  // Reported for each of the two frames, yet abort stays clear, since the acquisition itself did
  // not fail.
  EXPECT_EQ(
      CountLogged("CPvcam64Base::SaveThread() Current image path greater than 260 characters"), 2u);
  EXPECT_EQ(prompt->Questions().size(), 2u) << "attended: one box per frame";
  EXPECT_FALSE(fs::exists(ImagePath())) << "nothing written";
}

TEST_F(PvcamAcquisitionTest, ALongSeriesHoldsFewDescriptors) {
  auto cam = Ready();
  // An exposure of 0 keeps the sixty frames short. A descriptor held per frame would add up over
  // the run.
  ASSERT_TRUE(cam->SetupExposureCont(0, 1, "Low", 0, 60, nullptr));
  EXPECT_TRUE(SeriesRunsUnderADescriptorLimit(*cam, 60, IMAGE_INFO{}));
}

TEST_F(PvcamAcquisitionTest, TheLiveViewShowsFramesUntilAborted) {
  auto cam = Ready();
  // A count of -1 asks for the live view, which has no last frame and is given no output name
  // here.
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, -1, nullptr));
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 3, 20s)) << "no live frames";
  // Unlike a series, the live view may overwrite old frames, so a ring of two frames, 12288 bytes,
  // is enough for any length.
  EXPECT_EQ(sim->BufferMode(kCamera), CIRC_OVERWRITE);
  EXPECT_EQ(sim->AnnouncedBytes(kCamera), 2u * 64u * 48u * 2u);
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << "the live view never ended";
  EXPECT_FALSE(sim->IsRunning(kCamera));
  EXPECT_FALSE(sim->IsCallbackRegistered(kCamera));
  // Starts at -1 so that the first frame must have number 0; each later one must follow without a
  // gap.
  int number = -1;
  for (auto& m : window.Take())
    if (m.id == platform::WM_NEW_IMAGE) {
      auto* image = platform::PayloadAs<CAMERA_IMAGE>(m.payload.get());
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->ImageInfo.FrameNumber, number + 1);
      number = image->ImageInfo.FrameNumber;
    }
  EXPECT_FALSE(fs::exists(ImagePath())) << "live frames are not saved";
}

TEST_F(PvcamAcquisitionTest, ASequenceAnswersTrueOnlyWithAllItsFrames) {
  auto cam = Ready();
  Edit(*cam, [](_PVCAM64_SETTINGS& s) { s.FlipVertical = FALSE; });
  ASSERT_TRUE(cam->SetupExposure(10, 1, "Low", 0, 3, nullptr)) << LogText();
  // The synchronous set-up counts the whole sequence as one block: 3 x 3072 = 9216 pixels.
  EXPECT_EQ(cam->FrameSize(), 3u * 64u * 48u);
  ASSERT_TRUE(cam->Expose(&abort, &window));
  // Cuts the block filled by Expose() into one image per frame, so it has to come after it.
  ASSERT_TRUE(cam->BuildImageList(IMAGE_INFO{}));
  ASSERT_EQ(cam->GetImageCount(), 3);
  FIBITMAP* second = cam->GetImageList()[1].Bitmap();
  ASSERT_NE(second, nullptr);
  // Image 1 must hold the pattern of frame 1, which shows that the block was cut at the right
  // places.
  EXPECT_EQ(Pixel16(second, 5, 7), simulated::Pixel16(1, 5, 7));
  EXPECT_EQ(cam->GetImageList()[2].ImageInfo.FrameNumber, 2);

  // A frame that never comes: a time-out, and only the frames that came.
  sim->WithholdFramesAfter(1);
  ASSERT_TRUE(cam->SetupExposure(10, 1, "Low", 0, 3, nullptr));
  EXPECT_FALSE(cam->Expose(&abort, &window));
  EXPECT_TRUE(LogHas("CPvcam64Base::Expose() Camera timed out waiting for a frame."));
  // The list can be built even after a time-out and then holds only the frame that arrived.
  ASSERT_TRUE(cam->BuildImageList(IMAGE_INFO{}));
  EXPECT_EQ(cam->GetImageCount(), 1);
  sim->WithholdFramesAfter(-1);
  // The time-out path must also remove the callback.
  EXPECT_FALSE(sim->IsCallbackRegistered(kCamera));
}

TEST_F(PvcamAcquisitionTest, TheGainOfTheSetUpIsLookedUpInTheConfiguredSpeed) {
  auto cam = Ready();
  Edit(*cam, [](_PVCAM64_SETTINGS& s) {
    s.ReadoutPort = 0;
    s.ReadoutSpeed = 2;
  });
  // Needed before the set-up: the gain names are looked up in the speed configured here, not in
  // the edited record alone.
  ASSERT_TRUE(cam->ConfigureCamera());
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "High", 0, 1, nullptr));
  // The last write to the camera is the gain: "High" is index 2 at this speed.
  EXPECT_EQ(sim->Writes(kCamera).back(), (std::pair<uint32_t, int64_t>{PARAM_GAIN_INDEX, 2}));
  // A name this speed lacks gives index -1, and the set-up fails instead of keeping the former
  // gain.
  EXPECT_FALSE(cam->SetupExposureCont(10, 1, "Medium", 0, 1, nullptr)) << "not a gain of 500 kHz";
  EXPECT_TRUE(
      LogHas("CPvcam64Base::SetupExposureCont() Error setting PARAM_GAIN_INDEX to index -1."));
}

}  // namespace

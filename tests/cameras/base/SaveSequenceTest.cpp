#include "cameras/base/SaveSequence.h"

#include <gtest/gtest.h>

#include <future>

#include "CameraTestKit.h"
#include "FakeCamera.h"
#include "cameras/HeldSaveKit.h"
#include "cameras/TestWaits.h"
#include "cameras/base/OutputNames.h"

namespace fs = std::filesystem;
using namespace camera_test;
using namespace std::chrono_literals;

namespace {

class SaveSequenceTest : public CameraFixture {
 protected:
  IMAGE_SAVE_JOB Job(const std::string& outputTemplate, BOOL png = TRUE, BOOL tiff = FALSE) {
    IMAGE_SAVE_JOB job;
    job.strOutputTemplate = outputTemplate;
    job.bSavePNG = png;
    job.bSaveTIFF = tiff;
    job.nFilterIndex = 3;
    job.pTargetWnd = &target;
    job.pLog = log;
    job.strPrefix = "CTest::SaveThread() ";
    job.strVersion = "1.4.23.1";
    job.pContext = context;
    return job;
  }
  IMAGE_SAVE_RESULT Save(const IMAGE_SAVE_JOB& job, int frame = 0) {
    IMAGE_INFO info = SampleInfo();
    info.FrameNumber = frame;
    return RunSaveSequence(job, MakeFrame(8, 4), info);
  }
  std::vector<unsigned> Ids() {
    std::vector<unsigned> ids;
    for (auto& m : target.Take()) ids.push_back(m.id);
    return ids;
  }
  // A path of exactly `length` characters under the image folder.
  std::string PathOfLength(size_t length) {
    std::string base = Images("long_");
    return base + std::string(length - base.size(), 'x');
  }
  size_t Boxes() {
    size_t n = 0;
    for (const auto& q : prompt->Questions())
      if ((q.flags & platform::MB_TYPEMASK) == platform::MB_OK) ++n;
    return n;
  }

  testing_support::RecordingMessageTarget target;
};

}  // namespace

TEST_F(SaveSequenceTest, FrameIsShownThenSavedBetweenSavingMessages) {
  auto result = Save(Job(Images("night/img"), TRUE, TRUE));
  EXPECT_TRUE(result.bPosted && result.bPathOk && result.bFolderOk);
  EXPECT_TRUE(result.bPngSaved && result.bTiffSaved);
  EXPECT_TRUE(fs::exists(Images("night/img.png")));
  EXPECT_TRUE(fs::exists(Images("night/img.tif")));

  auto messages = target.Take();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].id, platform::WM_NEW_IMAGE);
  auto* image = platform::PayloadAs<CAMERA_IMAGE>(messages[0].payload.get());
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->Bitmap(), nullptr);
  EXPECT_EQ(FreeImage_GetWidth(image->Bitmap()), 8u);
  EXPECT_EQ(image->ImageInfo.SiteID, "KPNO");
  // The display's copy carries no tags: they went onto the saved bitmap.
  EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, image->Bitmap()), 0u);
  EXPECT_EQ(messages[1].id, platform::WM_IMAGE_SAVING);
  EXPECT_EQ(messages[1].wParam, 3u);
  EXPECT_EQ(messages[1].lParam, 1);
  EXPECT_EQ(messages[2].id, platform::WM_IMAGE_SAVING);
  EXPECT_EQ(messages[2].lParam, 0);

  // A second frame into the existing folder is no error.
  EXPECT_TRUE(Save(Job(Images("night/img2"))).bPngSaved);
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

TEST_F(SaveSequenceTest, TemplateNumbersFramesAndAcquisitions) {
  CAMERA_ACQUIRE_SETTINGS acquire;
  acquire.AcquisitionNumber = 12;
  context->SetAcquireSettings(acquire);
  CFakeCamera camera(log);
  camera.SetOutputFile(Images("run%a/img_%03f"), TRUE, FALSE, FALSE, TRUE);
  IMAGE_SAVE_JOB job = camera.MakeSaveJob("");
  EXPECT_EQ(job.nAcquisitionNumber, 12);
  for (int f = 0; f < 3; ++f)
    RunSaveSequence(job, MakeFrame(4, 4), [&] {
      IMAGE_INFO info = SampleInfo();
      info.FrameNumber = f;
      return info;
    }());
  for (const char* name : {"run12/img_000.png", "run12/img_001.png", "run12/img_002.png"})
    EXPECT_TRUE(fs::exists(Images(name))) << name;
  EXPECT_EQ(ExpandOutputPath("x_%3f", -1, 7), "x_  7");
  EXPECT_EQ(ExpandOutputPath("a%a", -1, 0), "a-1");
}

TEST_F(SaveSequenceTest, PathOfMoreThan260CharactersIsShownButNotSaved) {
  std::string ok = PathOfLength(260), tooLong = PathOfLength(261);
  EXPECT_TRUE(Save(Job(ok)).bPngSaved);
  EXPECT_TRUE(fs::exists(ok + ".png"));
  target.Take();

  auto result = Save(Job(tooLong));
  EXPECT_TRUE(result.bPosted);
  EXPECT_FALSE(result.bPathOk);
  EXPECT_FALSE(fs::exists(tooLong + ".png"));
  EXPECT_EQ(Ids(), std::vector<unsigned>{platform::WM_NEW_IMAGE}) << "no saving messages";
  std::string text =
      "CTest::SaveThread() Current image path greater than 260 characters - \"" + tooLong + "\"";
  EXPECT_NE(LogText().find("ERROR"), std::string::npos);
  EXPECT_NE(LogText().find(text), std::string::npos);
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, text);

  // Characters, not bytes: a path of 260 characters, many of two bytes,
  // passes the limit (the file system then refuses so long a name, which
  // is logged as a failed write).
  std::string base = Images("w_");
  std::string wide = base;
  for (size_t i = base.size(); i < 260; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(Save(Job(wide)).bPathOk);
  EXPECT_EQ(prompt->Questions().size(), 1u);
  // A driver that reports the long path by the error line alone.
  IMAGE_SAVE_JOB quiet = Job(tooLong);
  quiet.bPathLengthBox = FALSE;
  Save(quiet);
  EXPECT_EQ(prompt->Questions().size(), 1u);
}

TEST_F(SaveSequenceTest, FolderThatCannotBeCreatedIsReportedAndNothingWritten) {
  testing_support::WriteFile(Images("blocked"), "a file where a folder should be");
  auto result = Save(Job(Images("blocked/sub/img"), TRUE, TRUE));
  EXPECT_FALSE(result.bFolderOk);
  EXPECT_FALSE(result.bPngSaved || result.bTiffSaved);
  EXPECT_EQ(Ids(), (std::vector<unsigned>{platform::WM_NEW_IMAGE, platform::WM_IMAGE_SAVING,
                                          platform::WM_IMAGE_SAVING}));
  // The box and the line say why.
  std::string text = "CTest::SaveThread() Error creating directory: \"" + Images("blocked/sub") +
                     "\" (Not a directory)";
  EXPECT_NE(LogText().find(text), std::string::npos);
  ASSERT_EQ(prompt->Questions().size(), 1u);
  EXPECT_EQ(prompt->Questions()[0].text, text);
}

// A frame that is not on disk is counted with its reason, whatever kept it
// off: a file where its folder should be, a full disk (the file-size limit
// stands in for one), a path refused, a driver's own check. Each line
// names the reason too.
TEST_F(SaveSequenceTest, AFrameNotSavedIsCountedWithItsReason) {
  testing_support::WriteFile(Images("blocked"), "a file where a folder should be");
  fs::create_directories(Images("full"));
  struct Case {
    const char* name;
    std::string path;
    bool sizeLimit;
    bool refuse;
    const char* reason;
    std::string line;  // "" : none expected
  } cases[] = {
      {"blocked folder", Images("blocked/sub/img"), false, false, "Not a directory",
       "Error creating directory: \"" + Images("blocked/sub") + "\" (Not a directory)"},
      {"full disk", Images("full/img"), true, false, "File too large",
       "Error saving PNG image - \"" + Images("full/img.png") + "\" (File too large)"},
      {"long path", PathOfLength(300), false, false, "path longer than 260 characters", ""},
      {"driver check", Images("checked/img"), false, true, "hard drive full", ""},
      {"saved", Images("fine/img"), false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IMAGE_SAVE_JOB job = Job(c.path);
    job.bUnattended = TRUE;
    job.pUnsaved = std::make_shared<CUnsavedFrames>();
    if (c.refuse)
      job.fnBeforeWrite = [](const std::string&, std::string& reason) {
        reason = "hard drive full";
        return false;
      };
    IMAGE_INFO info = SampleInfo();
    {
      std::unique_ptr<testing_support::ScopedFileSizeLimit> limit;
      if (c.sizeLimit) limit = std::make_unique<testing_support::ScopedFileSizeLimit>(2048);
      RunSaveSequence(job, NoiseFrame(64, 48), info);
    }
    const bool saved = std::string(c.reason).empty();
    EXPECT_EQ(job.pUnsaved->Count(), saved ? 0 : 1);
    EXPECT_EQ(job.pUnsaved->LastReason(), c.reason);
    std::error_code ec;
    EXPECT_EQ(fs::exists(c.path + ".png", ec), saved);
    if (!c.line.empty()) {
      EXPECT_NE(LogText().find(c.line), std::string::npos) << LogText();
    }
  }
  EXPECT_EQ(prompt->Questions().size(), 0u);
}

// Each acquisition counts its own frames: the camera hands every save of a
// series the record of that series, and a new acquisition starts afresh.
TEST_F(SaveSequenceTest, EachAcquisitionCountsItsOwnUnsavedFrames) {
  testing_support::FastClockScope fast(1000.0);
  testing_support::WriteFile(Images("blocked"), "file");
  context->SetUnattended(TRUE);
  CFakeCamera camera(log);
  platform::Event abort, done(platform::Event::Reset::Auto);
  camera.SetupExposure(100, 1, "", 0, 3, nullptr);
  camera.SetOutputFile(Images("blocked/f_%03f"), TRUE, FALSE, FALSE, TRUE);
  camera.StartAcquisition(&abort, &done, SampleInfo(), &target);
  ASSERT_TRUE(WaitSet(done));
  auto first = camera.GetUnsavedFrames();
  EXPECT_EQ(first->Count(), 3);
  EXPECT_EQ(first->LastReason(), "Not a directory");

  camera.SetOutputFile(Images("fine/f_%03f"), TRUE, FALSE, FALSE, TRUE);
  camera.StartAcquisition(&abort, &done, SampleInfo(), &target);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(camera.GetUnsavedFrames()->Count(), 0);
  EXPECT_EQ(first->Count(), 3) << "the earlier record is its own";
}

TEST_F(SaveSequenceTest, FailedPngStillWritesTheTiff) {
  fs::create_directories(Images("x.png"));  // the PNG cannot be opened
  auto result = Save(Job(Images("x"), TRUE, TRUE));
  EXPECT_FALSE(result.bPngSaved);
  EXPECT_TRUE(result.bTiffSaved);
  EXPECT_TRUE(fs::is_regular_file(Images("x.tif")));
  EXPECT_NE(LogText().find("CTest::SaveThread() Error saving PNG image - \"" + Images("x.png") +
                           "\" (Is a directory)"),
            std::string::npos);
  EXPECT_EQ(prompt->Questions().size(), 0u) << "write failures are only logged";

  fs::create_directories(Images("y.tif"));
  result = Save(Job(Images("y"), FALSE, TRUE));
  EXPECT_FALSE(result.bTiffSaved);
  EXPECT_FALSE(fs::exists(Images("y.png")));
  EXPECT_NE(LogText().find("Error saving TIFF image - \"" + Images("y.tif") + "\""),
            std::string::npos);
}

TEST_F(SaveSequenceTest, UnattendedProblemsAreLoggedNotAsked) {
  testing_support::WriteFile(Images("blocked"), "file");
  IMAGE_SAVE_JOB job = Job(Images("blocked/img"));
  job.bUnattended = TRUE;
  Save(job);
  job.strOutputTemplate = PathOfLength(300);
  Save(job);
  EXPECT_EQ(prompt->Questions().size(), 0u);
  std::string text = LogText();
  EXPECT_NE(text.find("Error creating directory"), std::string::npos);
  EXPECT_NE(text.find("Current image path greater than 260 characters"), std::string::npos);

  // The driver takes the mode from the context when it hands a frame over.
  context->SetUnattended(TRUE);
  CFakeCamera camera(log);
  EXPECT_TRUE(camera.MakeSaveJob("").bUnattended);
}

TEST_F(SaveSequenceTest, FrameWithoutBitmapGoesNowhere) {
  IMAGE_SAVE_JOB job = Job(Images("none"), TRUE, TRUE);
  IMAGE_INFO info = SampleInfo();
  info.FrameNumber = 6;
  auto result = RunSaveSequence(job, nullptr, info);
  EXPECT_FALSE(result.bPosted || result.bPngSaved || result.bTiffSaved);
  EXPECT_TRUE(target.Take().empty());
  EXPECT_FALSE(fs::exists(Images()));
  EXPECT_NE(LogText().find("CTest::SaveThread() No image for frame 6; nothing saved."),
            std::string::npos);

  // A driver's save thread still reports its end.
  CFakeCamera camera(log);
  camera.failExtract = true;
  testing_support::FastClockScope fast(1000.0);
  platform::Event abort, done(platform::Event::Reset::Auto);
  camera.SetOutputFile(Images("f_%03f"), TRUE, TRUE, FALSE, TRUE);
  camera.SetupExposure(100, 1, "", 0, 2, nullptr);
  context->SetSaveWait(ClockTimeOf());
  camera.StartAcquisition(&abort, &done, SampleInfo(), &target);
  ASSERT_TRUE(WaitSet(done));
  EXPECT_EQ(LogText().find("Timeout waiting for all save threads"), std::string::npos);
  EXPECT_EQ(target.Count(platform::WM_NEW_IMAGE), 0u);
  EXPECT_FALSE(fs::exists(Images()));
}

TEST_F(SaveSequenceTest, PathOutsideTheImageRootIsRefused) {
  IMAGE_SAVE_JOB job = Job(Images("../escaped"));
  job.strImageRoot = Images();
  auto result = Save(job);
  EXPECT_FALSE(result.bPathOk);
  EXPECT_FALSE(fs::exists(dir / "escaped.png"));
  EXPECT_NE(LogText().find("Image path outside the image folder"), std::string::npos);

  // A label that tries the same is cleaned before it becomes a name.
  SYSTEMTIME start = SampleInfo().StartTime;
  job.strOutputTemplate = BuildScheduleOutputTemplate(Images(), start, "site", "../../etc", 1);
  EXPECT_TRUE(Save(job).bPngSaved);
  EXPECT_TRUE(IsPathUnderRoot(job.strOutputTemplate, Images()));
}

TEST_F(SaveSequenceTest, SaveJobKeepsTheSettingsOfItsOwnAcquisition) {
  testing_support::FastClockScope fast(1000.0);
  GatedWindow gated;
  CFakeCamera camera(log);
  platform::Event abort, done(platform::Event::Reset::Auto);
  camera.SetFilterIndex(2);
  camera.SetOutputFile(Images("first"), TRUE, FALSE, FALSE, TRUE);
  camera.SetupExposure(100, 1, "", 0, 1, nullptr);
  EXPECT_EQ(camera.GetSaveWait(), 5000ms) << "a series waits 5 s for its saves";
  ASSERT_TRUE(camera.StartAcquisition(&abort, &done, SampleInfo(), &gated));
  ASSERT_TRUE(WaitSet(gated.entered));
  // The series ends (its save wait times out) while the frame's save is
  // still held; the next acquisition is set up meanwhile.
  ASSERT_TRUE(WaitSet(done));
  camera.SetFilterIndex(5);
  camera.SetOutputFile(Images("second"), FALSE, TRUE, FALSE, TRUE);
  camera.SetImageArea(1, 0, 999, 0, 999);
  gated.gate.Set();
  camera.CloseCamera();  // joins the save

  EXPECT_TRUE(fs::exists(Images("first.png")));
  EXPECT_FALSE(fs::exists(Images("first.tif")));
  EXPECT_FALSE(fs::exists(Images("second.tif")));
  for (auto& m : gated.Take())
    if (m.id == platform::WM_IMAGE_SAVING) {
      EXPECT_EQ(m.wParam, 2u);
    }
  EXPECT_NE(LogText().find("Timeout waiting for all save threads to complete."), std::string::npos);
}

TEST_F(SaveSequenceTest, DriverJoinsItsSavesBeforeClosing) {
  GatedWindow gated;
  CFakeCamera camera(log);
  camera.SetOutputFile(Images("held"), TRUE, FALSE, FALSE, FALSE);
  IMAGE_SAVE_JOB job = camera.MakeSaveJob("");
  job.pTargetWnd = &gated;
  CSaveThreads saves;
  auto series = CSeriesSaves::Create(log.get(), "CTest::Series()");
  ASSERT_TRUE(series);
  EXPECT_TRUE(saves.Start([&] { RunSaveSequence(job, MakeFrame(4, 4), SampleInfo()); }, series));
  ASSERT_TRUE(gated.entered.Wait(600s));
  EXPECT_EQ(saves.Running(), 1u);
  auto joined = std::async(std::launch::async, [&] { saves.JoinAll(); });
  EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout) << "the save is still held";
  gated.gate.Set();
  joined.wait();
  EXPECT_EQ(series->Running(), 0u);
  EXPECT_TRUE(fs::exists(Images("held.png")));
  EXPECT_EQ(saves.Running(), 0u);
}

// With as many saves running as are allowed, the next runs on the calling
// thread, so that a series that exposes faster than it saves slows down
// instead of piling up threads and open files.
TEST_F(SaveSequenceTest, SavesBeyondTheRunningLimitRunOnTheCallingThread) {
  GatedWindow gated;
  IMAGE_SAVE_JOB job = Job(Images("held_%03f"));
  job.pTargetWnd = &gated;
  CSaveThreads saves;
  auto series = CSeriesSaves::Create(log.get(), "CTest::Series()");
  ASSERT_TRUE(series);
  for (size_t i = 0; i < CSaveThreads::kMaxRunning; ++i)
    EXPECT_TRUE(saves.Start(
        [job, i] {
          RunSaveSequence(job, MakeFrame(4, 4), [i] {
            IMAGE_INFO info = SampleInfo();
            info.FrameNumber = static_cast<int>(i);
            return info;
          }());
        },
        series));
  EXPECT_TRUE(
      WaitUntil([&] { return gated.Count(platform::WM_NEW_IMAGE) == 0 && gated.entered.IsSet(); }));
  std::thread::id ranOn;
  EXPECT_FALSE(saves.Start([&] { ranOn = std::this_thread::get_id(); }, series));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(series->Running(), CSaveThreads::kMaxRunning);
  gated.gate.Set();
  EXPECT_TRUE(series->WaitAll(std::chrono::milliseconds(-1)));
  saves.JoinAll();
  EXPECT_TRUE(fs::exists(Images("held_015.png")));
}

// A series waits for the saves it has begun and not yet ended, on the
// program's clock.
TEST_F(SaveSequenceTest, SeriesWaitTimesOutOnTheProgramClock) {
  testing_support::FastClockScope fast(1000.0);
  auto series = CSeriesSaves::Create(log.get(), "CTest::Series()");
  ASSERT_TRUE(series);
  EXPECT_TRUE(series->WaitAll(0ms)) << "nothing begun";
  series->Begin();
  series->Begin();
  series->End();
  EXPECT_EQ(series->Running(), 1u);
  EXPECT_FALSE(series->WaitAll(5000ms));
  series->End();
  EXPECT_TRUE(series->WaitAll(5000ms));
  series->Begin();
  EXPECT_FALSE(series->WaitAll(0ms)) << "a save begun after the others ended";
  series->End();
  EXPECT_TRUE(series->WaitAll(0ms));
}

TEST_F(SaveSequenceTest, ExistingFilesCheckTestsOnlyPngNames) {
  fs::create_directories(Images());
  testing_support::WriteFile(Images("s_001.png"), "old");
  testing_support::WriteFile(Images("t_000.tif"), "old");

  struct Case {
    const char* name;
    std::string outputTemplate;
    int count;
    std::vector<int> answers;
    ExistingFilesCheck expected;
    size_t asked;
  } cases[] = {
      {"no file", Images("n_%03f"), 3, {}, ExistingFilesCheck::Proceed, 0},
      {"tif only is not asked about", Images("t_%03f"), 3, {}, ExistingFilesCheck::Proceed, 0},
      {"frame beyond the count", Images("s_%03f"), 1, {}, ExistingFilesCheck::Proceed, 0},
      {"yes", Images("s_%03f"), 3, {platform::IDYES}, ExistingFilesCheck::Proceed, 1},
      {"no", Images("s_%03f"), 3, {platform::IDNO}, ExistingFilesCheck::Refused, 1},
      {"too long", PathOfLength(261), 1, {}, ExistingFilesCheck::PathTooLong, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripted = std::make_shared<platform::ScriptedPrompt>();
    for (int a : c.answers) scripted->QueueAnswer(a);
    context->SetPrompt(scripted);
    IMAGE_SAVE_JOB job = Job(c.outputTemplate, FALSE, TRUE);  // only TIFF written
    EXPECT_EQ(CheckExistingFiles(job, c.count), c.expected);
    ASSERT_EQ(scripted->Questions().size(), c.asked);
    if (c.asked && c.expected != ExistingFilesCheck::PathTooLong) {
      EXPECT_EQ(scripted->Questions()[0].text, "File already exists! Overwrite all files?");
    }
  }

  // Yes ends the check: two existing files, one question.
  testing_support::WriteFile(Images("s_002.png"), "old");
  auto scripted = std::make_shared<platform::ScriptedPrompt>();
  scripted->QueueAnswer(platform::IDYES);
  context->SetPrompt(scripted);
  EXPECT_EQ(CheckExistingFiles(Job(Images("s_%03f")), 3), ExistingFilesCheck::Proceed);
  EXPECT_EQ(scripted->Questions().size(), 1u);

  // Unattended: nobody is asked; the series goes on.
  IMAGE_SAVE_JOB job = Job(Images("s_%03f"));
  job.bUnattended = TRUE;
  EXPECT_EQ(CheckExistingFiles(job, 3), ExistingFilesCheck::Proceed);
  EXPECT_EQ(scripted->Questions().size(), 1u);
}

// The acquisition forms of the Andor drivers: one exposure, a kinetic
// series saved oldest first, and the continuous display.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include "../HeldSaveKit.h"
#include "../TestWaits.h"
#include "AndorTestKit.h"

using namespace andor;
using namespace andor_test;
using platform::Message;

namespace fs = std::filesystem;

namespace {

constexpr auto kRealWait = std::chrono::seconds(30);

struct Progress {
  int wParam;
  int percent;
  bool operator==(const Progress&) const = default;
};

std::vector<Progress> SeriesProgress(const std::vector<Message>& messages) {
  std::vector<Progress> out;
  for (const auto& m : messages)
    if (m.id == platform::WM_PROGRESS && static_cast<intptr_t>(m.wParam) == -1)
      out.push_back({-1, static_cast<int>(m.lParam)});
  return out;
}

std::vector<const CAMERA_IMAGE*> ShownImages(const std::vector<Message>& messages) {
  std::vector<const CAMERA_IMAGE*> out;
  for (const auto& m : messages)
    if (m.id == platform::WM_NEW_IMAGE)
      if (auto* image = platform::PayloadAs<CAMERA_IMAGE>(m.payload.get())) out.push_back(image);
  return out;
}

uint16_t PixelAt(FIBITMAP* bitmap, int scanLine, int x) {
  return reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap, scanLine))[x];
}

// A window that keeps the shown signals of the images posted to it until
// it handles them (frees them).
class ImageWindow : public testing_support::RecordingMessageTarget {
 public:
  using RecordingMessageTarget::Post;
  bool Post(Message message) override {
    if (message.id != platform::WM_IMAGE_SHOWN)
      return RecordingMessageTarget::Post(std::move(message));
    std::lock_guard lock(m_lock);
    m_shown.push_back(std::move(message));
    m_changed.notify_all();
    return true;
  }

 protected:
  std::mutex m_lock;
  std::condition_variable_any m_changed;
  std::vector<Message> m_shown;
};

// A display that takes its time over every image: its own thread handles
// one image every 30 ms.
class SlowDisplay : public ImageWindow {
 private:
  void Handle(std::stop_token stop) {
    std::unique_lock lock(m_lock);
    while (m_changed.wait(lock, stop, [&] { return !m_shown.empty(); })) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      lock.lock();
      m_shown.erase(m_shown.begin());
    }
  }
  std::jthread m_window{[this](std::stop_token stop) { Handle(stop); }};
};

// A window whose thread is stuck (say in a settings page waiting for the
// camera): a Send would wait for ever, posts pile up unhandled.
class StuckWindow : public ImageWindow {
 public:
  using RecordingMessageTarget::Send;
  intptr_t Send(Message message) override {
    ++sends;
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    lock.unlock();
    return RecordingMessageTarget::Send(std::move(message));
  }
  void Release() {
    std::lock_guard lock(m_lock);
    released = true;
    m_changed.notify_all();
  }
  std::atomic<int> sends{0};

 private:
  bool released = false;
};

class AcquisitionTest : public AndorFixture {
 protected:
  // Waits in real time; the fast clock makes the simulated exposures short.
  static bool WaitReal(platform::Event& event) {
    const auto deadline = std::chrono::steady_clock::now() + kRealWait;
    while (!event.IsSet())
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  IMAGE_INFO Info() {
    IMAGE_INFO info = camera_test::SampleInfo();
    info.FrameNumber = 77;
    return info;
  }

  testing_support::FastClockScope fast{10.0};
  testing_support::RecordingMessageTarget target;
  platform::Event abort{platform::Event::Reset::Manual};
  platform::Event done{platform::Event::Reset::Manual};
};

TEST_F(AcquisitionTest, ASeriesOfThreeIsSavedOldestFirstWithItsProgress) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 3, nullptr));
  cam->SetOutputFile(Images("series_%03f"), TRUE, FALSE, FALSE, TRUE);
  cam->SetFilterIndex(2);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_TRUE(cam->IsCameraIdle());

  auto messages = target.Take();
  EXPECT_EQ(SeriesProgress(messages),
            (std::vector<Progress>{{-1, 0}, {-1, 33}, {-1, 67}, {-1, 100}, {-1, 100}}));
  auto images = ShownImages(messages);
  ASSERT_EQ(images.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(images[i]->ImageInfo.FrameNumber, i);
    EXPECT_EQ(images[i]->ImageInfo.SiteID, "KPNO");
    FIBITMAP* b = images[i]->Bitmap();
    ASSERT_TRUE(b);
    EXPECT_EQ(FreeImage_GetWidth(b), 40u);
    EXPECT_EQ(FreeImage_GetHeight(b), 20u);
    // The conventional amplifier's image is mirrored left-right.
    EXPECT_EQ(PixelAt(b, 5, 0), SimPixel(i, 5, 39));
    EXPECT_TRUE(fs::exists(Images("series_00" + std::to_string(i) + ".png")));
  }
  size_t saving = 0;
  for (const auto& m : messages)
    if (m.id == platform::WM_IMAGE_SAVING) {
      EXPECT_EQ(m.wParam, 2u);
      ++saving;
    }
  EXPECT_EQ(saving, 6u);
  EXPECT_FALSE(sdk->CallsNamed("AbortAcquisition").empty());
}

// The series takes its output settings when it starts: a new acquisition
// number set while its first frame's save is held (the display is busy)
// changes none of its frames.
TEST_F(AcquisitionTest, ASeriesKeepsTheAcquisitionNumberItStartedWith) {
  camera_test::HeldSaveCheck check(context, Images(), 0);
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 2, nullptr));
  check.SetUpFirst(*cam);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &check.window));
  ASSERT_TRUE(check.WaitForHeldSave());
  check.SetAcquisitionNumber(8);
  check.Release();
  ASSERT_TRUE(WaitReal(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_TRUE(check.SavedWithFirstSettings(2));
}

// When a run's events cannot be made (no descriptor left), a series and a
// continuous run each fail (abort, not done) with a line, before the camera
// starts.
TEST_F(AcquisitionTest, ARunWhoseEventsCannotBeMadeFails) {
  struct Case {
    int count;
    const char* line;
  } cases[] = {{3, "CIkonCam::AcquireThread() Error creating the acquisition events."},
               {-1,
                "CIkonCam::LatestContinuousExposureThread() Error creating the acquisition "
                "events."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto cam = MakeIkon();
    Ready(*cam);
    ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, c.count, nullptr));
    cam->SetOutputFile(Images("none_%03f"), TRUE, FALSE, FALSE, FALSE);
    abort.ResetEvent();
    EXPECT_TRUE(camera_test::FailsWhenNoEventCanBeMade(
        [&] { return cam->StartAcquisition(&abort, &done, Info(), &target) == TRUE; }, abort,
        done));
    EXPECT_TRUE(Logged(c.line)) << LogText();
    EXPECT_TRUE(sdk->CallsNamed("StartAcquisition").empty());
  }
}

TEST_F(AcquisitionTest, AbortDuringASeriesEndsItWithDone) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(2000, 1, "1.0x", 0, 10, nullptr));
  cam->SetOutputFile(Images("long_%03f"), TRUE, FALSE, FALSE, TRUE);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(target.WaitFor(platform::WM_NEW_IMAGE, 1, kRealWait));
  abort.Set();
  ASSERT_TRUE(WaitReal(done));
  EXPECT_LT(target.Count(platform::WM_NEW_IMAGE), 10u);
  int32_t status = 0;
  ASSERT_EQ(sdk->GetStatus(&status), DRV_SUCCESS);
  EXPECT_EQ(status, DRV_IDLE);  // the series was aborted, not left running
  EXPECT_TRUE(cam->IsCameraIdle());
}

TEST_F(AcquisitionTest, ASeriesWhoseImagesCannotBeFetchedStillEnds) {
  // Every fetch fails: each failure is reported and fetching goes on while
  // the camera takes images; once the series is over, a failing fetch ends
  // it instead of retrying the same image for ever.
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 2, nullptr));
  cam->SetOutputFile(Images("lost_%03f"), TRUE, FALSE, FALSE, TRUE);
  sdk->FailCall("GetOldestImage16", DRV_ERROR_ACK, -1);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(done));
  EXPECT_FALSE(abort.IsSet());
  EXPECT_TRUE(Logged("Error getting last frame (GetOldestImage16()): DRV_ERROR_ACK"));
  EXPECT_EQ(target.Count(platform::WM_NEW_IMAGE), 0u);
  EXPECT_FALSE(fs::exists(Images("lost_000.png")));
  EXPECT_TRUE(cam->IsCameraIdle());
}

TEST_F(AcquisitionTest, ASeriesWhoseCameraStopsAnsweringEndsAsAFailure) {
  // The camera takes its images but no longer answers the status query:
  // the series must not poll for ever.
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 2, nullptr));
  cam->SetOutputFile(Images("mute_%03f"), TRUE, FALSE, FALSE, TRUE);
  sdk->FailCall("GetStatus", DRV_ERROR_ACK, -1);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(done));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_TRUE(Logged("CIkonCam::AcquireThread(): GetStatus(): DRV_ERROR_ACK"));
  EXPECT_TRUE(cam->IsCameraIdle());
  int32_t status = 0;
  sdk->ClearFaults();
  ASSERT_EQ(sdk->GetStatus(&status), DRV_SUCCESS);
  EXPECT_EQ(status, DRV_IDLE);
}

TEST_F(AcquisitionTest, ASeriesThatCannotStartSetsAbortAndNotDone) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 3, nullptr));
  sdk->FailCall("StartAcquisition", DRV_ERROR_ACK);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(abort));
  cam.reset();  // joins the thread
  EXPECT_FALSE(done.IsSet());
  EXPECT_TRUE(
      Logged("CIkonCam::LatestContinuousExposureThread(): StartAcquisition(): DRV_ERROR_ACK"));
}

TEST_F(AcquisitionTest, TheOverwriteCheckCanRefuseTheSeries) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(100, 1, "1.0x", 0, 2, nullptr));
  fs::create_directories(Images());
  testing_support::WriteFile(Images("taken_001.png"), "old");
  cam->SetOutputFile(Images("taken_%03f"), FALSE, TRUE, TRUE, TRUE);
  prompt->QueueAnswer(platform::IDNO);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(done));
  EXPECT_TRUE(abort.IsSet());
  EXPECT_TRUE(sdk->CallsNamed("StartAcquisition").empty());
  EXPECT_EQ(prompt->Questions().size(), 1u);
}

TEST_F(AcquisitionTest, ContinuousModeShowsOnlyTheNewestImage) {
  SlowDisplay display;
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(50, 1, "1.0x", 0, -1, nullptr));
  cam->SetOutputFile(Images("live_%03f"), TRUE, TRUE, FALSE, TRUE);
  const IMAGE_INFO info = Info();
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, info, &display));
  ASSERT_TRUE(display.WaitFor(platform::WM_NEW_IMAGE, 4, kRealWait));
  abort.Set();
  ASSERT_TRUE(WaitReal(done));
  auto messages = display.Take();
  auto images = ShownImages(messages);
  ASSERT_GE(images.size(), 4u);
  EXPECT_LT(images.size(), static_cast<size_t>(sdk->ImagesTaken(0)));
  bool skipped = false;
  int previous = -1;
  for (const auto* image : images) {
    EXPECT_EQ(image->ImageInfo.FrameNumber, 77);  // nothing stamped
    EXPECT_TRUE(SystemTimeEquals(image->ImageInfo.StartTime, info.StartTime));
    const int frame = PixelAt(image->Bitmap(), 0, 39) >> 12;
    if (previous >= 0 && ((frame - previous) & 0xF) > 1) skipped = true;
    previous = frame;
  }
  EXPECT_TRUE(skipped);                // images that came while one was shown were left out
  EXPECT_FALSE(fs::exists(Images()));  // nothing saved
  EXPECT_TRUE(cam->IsCameraIdle());
}

TEST_F(AcquisitionTest, RunsEndWhileTheWindowCannotHandleAnything) {
  for (const int count : {3, -1}) {  // a series, a continuous run
    SCOPED_TRACE(count);
    StuckWindow window;
    abort.ResetEvent();
    done.ResetEvent();
    auto cam = MakeIkon();
    Ready(*cam);
    ASSERT_TRUE(cam->SetupExposureCont(50, 1, "1.0x", 0, count, nullptr));
    cam->SetOutputFile(Images("stuck_%03f"), TRUE, FALSE, FALSE, TRUE);
    ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &window));
    ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 1, kRealWait));
    if (count < 0) abort.Set();
    EXPECT_TRUE(WaitReal(done));
    EXPECT_EQ(window.sends.load(), 0);
    window.Release();
    // Left unhandled, the live display posted no second image.
    if (count < 0) {
      EXPECT_EQ(window.Count(platform::WM_NEW_IMAGE), 1u);
    }
  }
}

TEST_F(AcquisitionTest, AContinuousRunThatCannotStartSetsAbort) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposureCont(50, 1, "1.0x", 0, -1, nullptr));
  sdk->FailCall("StartAcquisition", DRV_ERROR_ACK);
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, Info(), &target));
  ASSERT_TRUE(WaitReal(abort));  // the caller does not wait for ever
  cam.reset();
  EXPECT_FALSE(done.IsSet());
}

TEST_F(AcquisitionTest, ASingleExposureAndItsData) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposure(200, 2, "2.0x", 0, 1, nullptr));
  cam->SetFilterIndex(1);
  ASSERT_TRUE(cam->Expose(&abort, &target));
  auto messages = target.Take();
  ASSERT_FALSE(messages.empty());
  for (const auto& m : messages) EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(messages.back().lParam, 100);
  ASSERT_TRUE(cam->CleanupExposure());
  ASSERT_TRUE(cam->BuildImageList(Info()));
  ASSERT_EQ(cam->GetImageCount(), 1);
  FIBITMAP* b = cam->GetImageList()[0].Bitmap();
  ASSERT_TRUE(b);
  EXPECT_EQ(FreeImage_GetWidth(b), 20u);  // binned 2
  EXPECT_EQ(FreeImage_GetHeight(b), 10u);
  EXPECT_EQ(PixelAt(b, 3, 19), SimPixel(0, 3, 0));

  // Nothing acquired since: no data, and TRUE.
  ASSERT_TRUE(cam->SetupExposure(200, 2, "2.0x", 0, 1, nullptr));
  sdk->FailCall("GetAcquiredData16", DRV_NO_NEW_DATA);
  EXPECT_TRUE(cam->CleanupExposure());
  EXPECT_FALSE(cam->BuildImageList(Info()));
  sdk->FailCall("GetAcquiredData16", DRV_ACQUISITION_ERRORS);
  EXPECT_FALSE(cam->CleanupExposure());
  EXPECT_TRUE(Logged("CIkonCam::CleanupExposure(): GetAcquiredData16(): DRV_ACQUISITION_ERRORS"));
}

TEST_F(AcquisitionTest, AFailedStatusQueryFailsTheExposure) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposure(5000, 1, "1.0x", 0, 1, nullptr));
  sdk->FailCall("GetStatus", DRV_USBERROR);
  EXPECT_FALSE(cam->Expose(&abort, &target));
  EXPECT_TRUE(Logged("CIkonCam::Expose(): GetStatus(): DRV_USBERROR"));
  EXPECT_TRUE(cam->IsCameraIdle());
  sdk->FailCall("StartAcquisition", DRV_ERROR_ACK);
  EXPECT_FALSE(cam->Expose(&abort, nullptr));
  EXPECT_TRUE(Logged("CIkonCam::Expose(): StartAcquisition(): DRV_ERROR_ACK"));
}

TEST_F(AcquisitionTest, AnAbortedExposureEndsWithoutItsLastProgress) {
  auto cam = MakeIkon();
  Ready(*cam);
  ASSERT_TRUE(cam->SetupExposure(1000000, 1, "1.0x", 0, 1, nullptr));
  abort.Set();
  EXPECT_TRUE(cam->Expose(&abort, &target));
  auto messages = target.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_LT(messages[0].lParam, 100);
  int32_t status = 0;
  sdk->GetStatus(&status);
  EXPECT_EQ(status, DRV_IDLE);
}

struct FlipCase {
  bool ixon;
  int amplifier;
  BOOL flipH, flipV;
  bool mirrored;
};

class FlipTest : public AndorFixture, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlipTest, ImageOrientation) {
  const auto& c = GetParam();
  std::unique_ptr<CCameraBase> cam;
  if (c.ixon) {
    auto s = IxonSettings();
    s.OutputAmplifier = c.amplifier;
    s.FlipHorizontal = c.flipH;
    s.FlipVertical = c.flipV;
    cam = MakeIxon(s);
  } else {
    auto s = IkonSettings();
    s.OutputAmplifier = c.amplifier;
    s.FlipHorizontal = c.flipH;
    s.FlipVertical = c.flipV;
    cam = MakeIkon(s);
  }
  // A non-square area of 200 by 100 pixels.
  cam->SetImageArea(1, 0, 199, 0, 99);
  std::vector<uint16_t> frame(200 * 100);
  for (int r = 0; r < 100; ++r)
    for (int col = 0; col < 200; ++col) frame[r * 200 + col] = static_cast<uint16_t>(r * 200 + col);
  FIBITMAP* raw = nullptr;
  ASSERT_TRUE(cam->ExtractImage(frame.data(), raw));
  BitmapPtr b(raw);
  ASSERT_EQ(FreeImage_GetWidth(b.get()), 200u);
  ASSERT_EQ(FreeImage_GetHeight(b.get()), 100u);
  ASSERT_EQ(FreeImage_GetImageType(b.get()), FIT_UINT16);
  for (int line : {0, 37, 99}) {
    const int row = c.flipV ? 99 - line : line;
    for (int x : {0, 5, 199}) {
      const int col = c.mirrored ? 199 - x : x;
      EXPECT_EQ(PixelAt(b.get(), line, x), row * 200 + col) << line << "," << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Andor, FlipTest,
                         ::testing::Values(FlipCase{false, 0, FALSE, FALSE, true},
                                           FlipCase{false, 0, TRUE, FALSE, false},
                                           FlipCase{false, 0, TRUE, TRUE, false},
                                           FlipCase{true, 1, FALSE, FALSE, true},
                                           FlipCase{true, 0, FALSE, FALSE, false},
                                           FlipCase{true, 0, TRUE, TRUE, true}));

}  // namespace

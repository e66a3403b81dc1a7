#pragma once
// Fixtures for the Atik and ZWO driver tests: a fast clock, a log in a
// temporary folder, a private camera context with a scripted prompt, a
// recording window and helpers to wait for events and read images back.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/TestWaits.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraContext.h"
#include "cameras/base/CameraTypes.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"

namespace driver_test {

using namespace std::chrono_literals;

class DriverFixture : public ::testing::Test {
 protected:
  explicit DriverFixture(double clockFactor = 100.0)
      : fast(clockFactor),
        log(std::make_shared<CLogFile>((dir / "logs").string(), "camera", 4)),
        prompt(std::make_shared<platform::ScriptedPrompt>()),
        context(std::make_shared<CDefaultCameraContext>()),
        scope(context) {
    context->SetPrompt(prompt);
    context->SetLog(log);
    context->SetProgramVersion("1.4.0.0");
    // A series waits for its saves a minute of real time, not the 5 s of
    // the fast clock, so that slow saves on a loaded machine are not cut off.
    context->SetSaveWait(camera_test::ClockTimeOf());
  }

  std::string LogText() {
    log->Flush();
    std::string text;
    for (const auto& path : log->GetLogFilePaths()) text += testing_support::ReadFile(path);
    return text;
  }
  bool LogHas(const std::string& text) { return LogText().find(text) != std::string::npos; }
  // A status line posted for the window that holds `text`.
  bool StatusHas(const std::string& text) const {
    for (const auto& line : context->StatusLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::string ImagePath(const std::string& rel = "") const {
    return (dir / "images" / rel).string();
  }

  // Real-time waits for what should happen soon (see TestWaits.h).
  static bool WaitSet(platform::Event& e, std::chrono::milliseconds real = 20s) {
    return camera_test::WaitSet(e, real);
  }
  template <typename Pred>
  static bool WaitUntil(Pred pred, std::chrono::milliseconds real = 20s) {
    return camera_test::WaitUntil(pred, real);
  }

  // Runs the set-up series of `frames` frames, each saved as PNG under
  // "long/", under a limit of 256 open descriptors: a series holds a
  // bounded number of them however long it runs.
  ::testing::AssertionResult SeriesRunsUnderADescriptorLimit(CCameraBase& cam, int frames,
                                                             const IMAGE_INFO& info) {
    cam.SetOutputFile(ImagePath("long/f_%05f"), TRUE, FALSE, FALSE, FALSE);
    if (testing_support::OpenDescriptorCount() > 128)
      return ::testing::AssertionFailure() << "too many descriptors open before the series";
    bool ended = false;
    {
      testing_support::ScopedDescriptorLimit limit(256);
      if (!cam.StartAcquisition(&abort, &done, info, nullptr))
        return ::testing::AssertionFailure() << "the series did not start";
      ended = WaitSet(done, std::chrono::minutes(3));
    }
    if (!ended) return ::testing::AssertionFailure() << "the series did not end";
    if (abort.IsSet()) return ::testing::AssertionFailure() << "the series failed:\n" << LogText();
    cam.CloseCamera();  // joins the last saves
    size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ImagePath("long")))
      saved += entry.path().extension() == ".png";
    if (saved != static_cast<size_t>(frames))
      return ::testing::AssertionFailure() << saved << " of " << frames << " frames saved";
    return ::testing::AssertionSuccess();
  }

  // Starts the set-up series while no event can be made (no descriptor
  // left): the series fails (abort, not done) before its first exposure,
  // with a log line.
  ::testing::AssertionResult SeriesFailsWithoutAnEvent(CCameraBase& cam, const IMAGE_INFO& info,
                                                       const std::string& prefix) {
    cam.SetOutputFile(ImagePath("none_%03f"), TRUE, FALSE, FALSE, FALSE);
    auto result = camera_test::FailsWhenNoEventCanBeMade(
        [&] { return cam.StartAcquisition(&abort, &done, info, &window) == TRUE; }, abort, done);
    if (!result) return result;
    if (!LogHas(prefix + " Error creating the save event."))
      return ::testing::AssertionFailure() << "no log line:\n" << LogText();
    return ::testing::AssertionSuccess();
  }

  // The progress messages recorded so far, as (wParam, lParam).
  std::vector<std::pair<intptr_t, intptr_t>> Progress(std::vector<platform::Message>& messages) {
    std::vector<std::pair<intptr_t, intptr_t>> out;
    for (auto& m : messages)
      if (m.id == platform::WM_PROGRESS)
        out.emplace_back(static_cast<intptr_t>(m.wParam), m.lParam);
    return out;
  }

  testing_support::TempDir dir;
  testing_support::FastClockScope fast;
  std::shared_ptr<CLogFile> log;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<CDefaultCameraContext> context;
  ScopedCameraContext scope;
  testing_support::RecordingMessageTarget window;
  platform::Event abort{platform::Event::Reset::Manual};
  platform::Event done{platform::Event::Reset::Auto};
  // The lock watch's events; members, so they outlive the driver that a
  // test creates, whose destructor ends the watch.
  platform::Event locked{platform::Event::Reset::Manual};
  platform::Event failed{platform::Event::Reset::Manual};
};

// Pixel (row, col) of a 16-bit bitmap, rows counted as scan lines.
inline uint16_t Pixel16(FIBITMAP* bitmap, int scanLine, int col) {
  return reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(bitmap, scanLine))[col];
}

inline BitmapPtr LoadImage(const std::string& path) {
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  return BitmapPtr(fif == FIF_UNKNOWN ? nullptr : FreeImage_Load(fif, path.c_str(), 0));
}

// The text of child `key` of the element; empty when there is none.
inline std::string Child(XmlNode& node, const std::string& key) {
  auto child = node.GetChild(key, FALSE);
  std::string text;
  if (child && !child->IsNull()) child->GetText(text);
  return text;
}

// Whether the element's XML holds an element of every key, in the keys'
// order; the failure names the first key missing.
template <size_t N>
::testing::AssertionResult KeysInOrder(const std::string& xml, const char* const (&keys)[N]) {
  size_t at = 0;
  for (const char* key : keys) {
    size_t found = xml.find(std::string("<") + key + ">", at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << key;
    at = found;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace driver_test

#pragma once
// The check that a frame's save keeps the settings of its own acquisition
// while it is held past the point where the next one is set up: a window
// that holds every frame sent to it, and a camera context that holds a late
// request for the acquisition number until the next settings are in place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cameras/TestWaits.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraContext.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "support/TestSupport.h"

namespace camera_test {

// How long a gate holds at most: a test that fails before it opens the
// gates still ends soon.
inline constexpr std::chrono::milliseconds kHeldWait = std::chrono::seconds(10);

// Holds every WM_NEW_IMAGE until the gate opens, as a busy window would.
class GatedWindow : public testing_support::RecordingMessageTarget {
 public:
  using RecordingMessageTarget::Post;
  bool Post(platform::Message message) override {
    if (message.id == platform::WM_NEW_IMAGE) {
      entered.Set();
      WaitSet(gate, kHeldWait);
    }
    return RecordingMessageTarget::Post(std::move(message));
  }
  platform::Event gate{platform::Event::Reset::Manual};
  platform::Event entered{platform::Event::Reset::Manual};
};

// The test's context, except that the acquisition number asked for on a
// thread other than the test's, beyond the first `freeCalls` of them, is
// held until the gate opens: a save that reads its settings late reads
// those of the next acquisition. Never in the manual acquisition mode, so
// that no overwrite check asks as well.
class GatedContext : public CameraContext {
 public:
  GatedContext(std::shared_ptr<CDefaultCameraContext> inner, int freeCalls,
               std::chrono::milliseconds saveWait)
      : m_inner(std::move(inner)),
        m_free(freeCalls),
        m_saveWait(saveWait),
        m_owner(std::this_thread::get_id()) {}

  BOOL IsAcquireMode() override { return FALSE; }
  BOOL IsUnattended() override { return m_inner->IsUnattended(); }
  CAMERA_ACQUIRE_SETTINGS GetAcquireSettings() override {
    if (std::this_thread::get_id() != m_owner && m_free.fetch_sub(1) <= 0) {
      held.Set();
      WaitSet(gate, kHeldWait);
    }
    return m_inner->GetAcquireSettings();
  }
  BOOL HasTempController() override { return m_inner->HasTempController(); }
  double GetLastTemperature() override { return m_inner->GetLastTemperature(); }
  std::string GetProgramVersion() override { return m_inner->GetProgramVersion(); }
  std::shared_ptr<CLogFile> GetLog() override { return m_inner->GetLog(); }
  platform::Prompt& GetPrompt() override { return m_inner->GetPrompt(); }
  std::chrono::milliseconds GetSaveWait() override { return m_saveWait; }

  platform::Event gate{platform::Event::Reset::Manual};
  platform::Event held{platform::Event::Reset::Manual};

 private:
  std::shared_ptr<CDefaultCameraContext> m_inner;
  std::atomic<int> m_free;
  std::chrono::milliseconds m_saveWait;
  std::thread::id m_owner;
};

// One acquisition set up as acquisition 7 of filter 2 saving PNG only
// under "first_%02a_%03f", and the next one as acquisition 8 of filter 5
// saving TIFF only under "second_%02a_%03f".
class HeldSaveCheck {
 public:
  // `freeCalls`: requests for the acquisition number that the driver's own
  // threads make legitimately, once per series, before any frame.
  HeldSaveCheck(std::shared_ptr<CDefaultCameraContext> inner, std::string imageFolder,
                int freeCalls)
      : context(std::make_shared<GatedContext>(inner, freeCalls, std::chrono::milliseconds(200))),
        m_inner(inner),
        m_folder(std::move(imageFolder)) {}

  GatedWindow window;
  std::shared_ptr<GatedContext> context;

  void SetUpFirst(CCameraBase& camera) {
    camera.SetContext(context);
    SetAcquisitionNumber(7);
    camera.SetFilterIndex(2);
    camera.SetOutputFile((m_folder / "first_%02a_%03f").string(), TRUE, FALSE, FALSE, FALSE);
  }
  // What the mode thread does before the next acquisition.
  void SetUpNext(CCameraBase& camera) {
    SetAcquisitionNumber(8);
    camera.SetFilterIndex(5);
    camera.SetOutputFile((m_folder / "second_%02a_%03f").string(), FALSE, TRUE, FALSE, FALSE);
  }
  void SetAcquisitionNumber(int number) {
    CAMERA_ACQUIRE_SETTINGS settings = m_inner->GetAcquireSettings();
    settings.AcquisitionNumber = number;
    m_inner->SetAcquireSettings(settings);
  }
  // Waits until a frame's save has reached the window, or a late request
  // for the settings is held; the failure says which.
  ::testing::AssertionResult WaitForHeldSave() {
    if (!WaitUntil([&] { return window.entered.IsSet() || context->held.IsSet(); }))
      return ::testing::AssertionFailure() << "no frame reached the window";
    if (context->held.IsSet())
      return ::testing::AssertionFailure()
             << "a save asked for its settings after the series began";
    return ::testing::AssertionSuccess();
  }
  void Release() {
    context->gate.Set();
    window.gate.Set();
  }

  // A one-frame series that ends (its save wait runs out) while its frame's
  // save is held; the next acquisition is set up meanwhile, then the save is
  // let go and joined. The frame must be saved as its own series asked.
  ::testing::AssertionResult RunPastTheSaveWait(CCameraBase& camera, platform::Event& abort,
                                                platform::Event& done, const IMAGE_INFO& info) {
    SetUpFirst(camera);
    if (!camera.StartAcquisition(&abort, &done, info, &window)) {
      Release();
      return ::testing::AssertionFailure() << "the series did not start";
    }
    const bool ended = WaitSet(done);
    // Read when the series is reported: its held frame is not on disk yet.
    const auto unsaved = camera.GetUnsavedFrames();
    const int unsavedAtDone = unsaved ? unsaved->Count() : -1;
    SetUpNext(camera);
    Release();
    camera.CloseCamera();  // joins the save
    if (!ended) return ::testing::AssertionFailure() << "the series waited for its held save";
    if (unsavedAtDone != 1)
      return ::testing::AssertionFailure()
             << "the held frame counts as not saved when the series ends: " << unsavedAtDone;
    return SavedWithFirstSettings(1);
  }

  // Every one of `frames` frames saved as the first acquisition set them
  // up: its PNG, its filter in the saving messages, nothing of the next.
  ::testing::AssertionResult SavedWithFirstSettings(int frames) {
    namespace fs = std::filesystem;
    for (int i = 0; i < frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "first_07_%03d.png", i);
      if (!fs::exists(m_folder / name))
        return ::testing::AssertionFailure() << name << " missing; written:" << Written();
    }
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("first_07_", 0) != 0 || entry.path().extension() != ".png")
        return ::testing::AssertionFailure() << "written with the next settings: " << name;
    }
    int saving = 0;
    for (const auto& m : window.Take()) {
      if (m.id != platform::WM_IMAGE_SAVING) continue;
      ++saving;
      if (m.wParam != 2u)
        return ::testing::AssertionFailure() << "saving message of filter " << m.wParam;
    }
    if (saving != 2 * frames)
      return ::testing::AssertionFailure()
             << saving << " saving messages for " << frames << " frames";
    return ::testing::AssertionSuccess();
  }

 private:
  std::string Written() {
    std::string names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec))
      names += " " + entry.path().filename().string();
    return names;
  }

  std::shared_ptr<CDefaultCameraContext> m_inner;
  std::filesystem::path m_folder;
};

}  // namespace camera_test

#pragma once
// Shared by the tests of the hand-started and calibration modes: a camera
// holding Atik records that a test tells apart by name, and a window that
// acts when a given progress value arrives (to stop a run at an exact point).
#include <functional>

#include "../SchedulerFakes.h"
#include "cameras/CameraVendorsKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "photometry/calibration/CalibrationStruct.h"

namespace scheduler_test {

class RecordCamera : public TracingCamera {
 public:
  RecordCamera(Trace& trace, std::shared_ptr<CLogFile> log)
      : TracingCamera(trace, std::move(log)), m_trace(trace) {
    auto own = std::make_shared<_ATIK_SETTINGS>();
    own->CameraName = "own";
    m_record = own;
  }
  int GetCameraType() override { return cameraType.load(); }
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override {
    std::lock_guard guard(m_lock);
    return m_record;
  }
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) override {
    m_trace.Add("camera.SetSettings(" + NameOf(settings.get()) + ")");
    std::lock_guard guard(m_lock);
    m_record = std::move(settings);
  }
  BOOL ConfigureCamera() override {
    m_trace.Add("camera.ConfigureCamera(" + RecordName() + ")");
    return configureResult.load();
  }
  int GetNumberPixels() override { return 1000; }
  // Saves may outlast a series whose wait for them timed out (on the fast
  // clock); they post to the window, so they end before it goes.
  void JoinSaves() { JoinSaveThreads(); }
  std::string RecordName() {
    std::lock_guard guard(m_lock);
    return NameOf(m_record.get());
  }
  double TargetTemp() {
    std::lock_guard guard(m_lock);
    auto* atik = dynamic_cast<const _ATIK_SETTINGS*>(m_record.get());
    return atik ? atik->TargetTemp : -1000.0;
  }
  static std::string NameOf(const _CAMERA_SETTINGS* record) {
    auto* atik = dynamic_cast<const _ATIK_SETTINGS*>(record);
    return atik ? atik->CameraName : "?";
  }

  std::atomic<int> cameraType{CAMERA_ATIK};
  std::atomic<bool> configureResult{true};

 private:
  Trace& m_trace;
  std::mutex m_lock;
  std::shared_ptr<_CAMERA_SETTINGS> m_record;
};

// Runs `action` on the poster's thread when WM_PROGRESS with `percent`
// arrives.
class ProgressHookWindow : public testing_support::RecordingMessageTarget {
 public:
  bool Post(platform::Message message) override {
    const bool hit = message.id == platform::WM_PROGRESS && message.lParam == percent;
    const bool result = RecordingMessageTarget::Post(std::move(message));
    if (hit && action) action();
    return result;
  }
  intptr_t percent = -100;
  std::function<void()> action;
};

// A calibration configuration with every field of the image name set.
inline _CRVCAL_HALDEN_STRUCT FullRecord() {
  _CRVCAL_HALDEN_STRUCT r;
  r.InstrumentType = 1;
  r.FilterLabel = "F1";
  r.Name = "run1";
  r.OutputSubdir = "sub";
  r.SerialNumber = "SN7";
  r.ShutterPos = 1;
  r.AsiLocIdentifier = "_P";
  r.Pos = 3;
  r.PosFormat = 2;
  r.FrameIdentifier = "_F";
  r.FrameFormat = 3;
  r.ExpTime = 5;
  r.ExposureFormat = 4;
  r.ExposureIdentifier = "s";
  r.GainIdentifier = "_G";
  r.GainSetting = 2;
  r.LbsIdentifier = "L";
  r.LbsSetting = 1200;
  r.AddFilenameDescriptor = "_desc";
  r.FovIdentifier = "_fov";
  r.Fov = "90";
  r.StrIdentifier = "_abs";
  r.BinningFactor = 1;
  r.ExposureMs = 100;
  r.NumExp = 2;
  r.ReadoutSpeed = 1000;
  r.CcdTemperature = -30.0;
  r.LampPower = TRUE;
  return r;
}

// The fixture's camera driver of RecordCamera, installed on a Halden.
class RecordCameraFixture : public SchedulerFixture {
 protected:
  static constexpr int kRecordCameraDriver = 72;
  RecordCameraFixture() {
    RegisterCameraDriver(kRecordCameraDriver, [this](std::shared_ptr<CLogFile>) {
      auto cam = std::make_shared<RecordCamera>(trace, log.log);
      lastCamera = cam;
      m_made = cam;
      return cam;
    });
    instrument = Install(MODEL_HALDEN);
    instrument->SetCameraType(kRecordCameraDriver);
    camera = m_made.lock();
    camera->MarkOpen();  // kept by the connect, which then does not wait for the cooling
    scheduler.SetOwnerWnd(&hookWindow);
  }
  ~RecordCameraFixture() override {
    StopAndWaitIdle();
    camera->JoinSaves();
    camera.reset();
    theInstrument.Reset();
    UnregisterCameraDriver(kRecordCameraDriver);
  }
  std::vector<std::pair<std::string, intptr_t>> Overlays() {
    std::vector<std::pair<std::string, intptr_t>> out;
    for (const auto& m : messages)
      if (m.id == platform::WM_VIEW_OVERLAY_TEXT)
        if (auto* text = platform::PayloadAs<std::string>(m.payload.get()))
          out.emplace_back(*text, m.lParam);
    return out;
  }
  bool HasOverlay(const std::string& text) {
    for (const auto& o : Overlays())
      if (o.first == text && o.second == kOverlayShow) return true;
    return false;
  }
  bool HasStatus(const std::string& text, intptr_t lParam) {
    for (const auto& s : Statuses(messages))
      if (s.first == text && s.second == lParam) return true;
    return false;
  }
  std::vector<intptr_t> Progress() {
    std::vector<intptr_t> out;
    for (const auto& m : messages)
      if (m.id == platform::WM_PROGRESS) out.push_back(m.lParam);
    return out;
  }
  // Runs a mode to its end (stopping it once `stopWhen` holds, when given).
  void RunMode(int mode, BOOL calibration, BOOL disconnectAll,
               std::function<bool()> stopWhen = nullptr) {
    ASSERT_TRUE(scheduler.Start(mode, calibration, disconnectAll));
    if (stopWhen) {
      ASSERT_TRUE(WaitUntil(stopWhen, "the run did not reach the point of the stop"));
      scheduler.Stop(nullptr);
    }
    ASSERT_TRUE(WaitIdle());
    camera->JoinSaves();
    messages = hookWindow.Take();
  }

  ProgressHookWindow hookWindow;
  std::shared_ptr<FakeInstrument> instrument;
  std::shared_ptr<RecordCamera> camera;
  std::vector<platform::Message> messages;

 private:
  std::weak_ptr<RecordCamera> m_made;
};

}  // namespace scheduler_test

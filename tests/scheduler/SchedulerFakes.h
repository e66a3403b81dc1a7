#pragma once
// Fakes of every piece of hardware the scheduler drives, each writing the
// calls it gets into one shared trace, a host with a scripted sky, and a
// fixture that installs them (instrument, camera, fast clock, window).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SchedulerTestSupport.h"
#include "cameras/base/CameraContext.h"
#include "cameras/base/FakeCamera.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerHost.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"

namespace scheduler_test {

using namespace std::chrono_literals;

class Trace {
 public:
  void Add(const std::string& call) {
    std::lock_guard guard(m_lock);
    m_calls.push_back(call);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard guard(m_lock);
    return m_calls;
  }
  // The calls that start with `prefix`, in order.
  std::vector<std::string> Of(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  bool Has(const std::string& call) const {
    for (const auto& c : Calls())
      if (c == call) return true;
    return false;
  }
  void Clear() {
    std::lock_guard guard(m_lock);
    m_calls.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// How a driver answers a notification: set done, set failed, or never.
enum class Outcome { Done, Fail, Never };

class FakeInstrument : public CInstrumentBase {
 public:
  FakeInstrument(Trace& trace, int model, bool filterWheel)
      : CInstrumentBase(nullptr), m_trace(trace) {
    _INSTRUMENT_SETTINGS s;
    s.Model = model;
    s.Type = filterWheel ? TYPE_MULTI : TYPE_SINGLE;
    s.FilterWheelVersion = filterWheel ? 1 : 0;
    s.ShutterControllerVersion = filterWheel ? 0 : 1;
    s.NumberOfFilters = 6;
    SetInstrumentSettings(s);
  }
  bool TestInstrumentCOMSettings(_COM_SETTINGS) override { return true; }
  bool TestTempControllerCOMSettings(_COM_SETTINGS) override { return true; }
  void SetInstrumentCOMSettings(_COM_SETTINGS) override {}
  void SetTempControllerCOMSettings(_COM_SETTINGS) override {}
  bool Reset(bool wait, bool async, platform::Event* done, platform::Event* failed) override {
    m_trace.Add(wait ? "instrument.Reset(wait)" : "instrument.Reset(notify)");
    if (wait) return resetResult.load();
    if (resetOutcome == Outcome::Done && done) done->Set();
    if (resetOutcome == Outcome::Fail && failed) failed->Set();
    return true;
  }
  bool GetInstrumentReport(_INSTRUMENT_INFO&) override { return false; }
  bool SetInstrumentReport(_INSTRUMENT_INFO) override { return false; }
  bool GetShutterState(int* state) override {
    m_trace.Add("instrument.GetShutterState");
    if (state) *state = shutterState;
    return getShutterResult;
  }
  bool SetShutterState(int state) override {
    m_trace.Add("instrument.SetShutterState(" + std::to_string(state) + ")");
    shutterState = state;
    return true;
  }
  bool ChangeFilter(int position) override {
    m_trace.Add("instrument.ChangeFilter(" + std::to_string(position) + ")");
    return changeFilterResult.load();
  }
  bool GetCurrentFilter(int* position) override {
    if (position) *position = currentFilter.load();
    return getFilterResult.load();
  }
  bool GetCurrentTemperature(double*) override { return true; }
  double GetLastTemperature() override { return -9999.0; }
  bool GetTemperatureSetpoint(double*) override { return true; }
  bool SetTemperatureSetpoint(double) override { return true; }
  bool GetLightSensorState(int*) override { return false; }
  bool Connect() override {
    m_trace.Add("instrument.Connect");
    if (connectResult) SetConnected(true);
    return connectResult;
  }
  bool ConfigureTemperatureControl() override {
    m_trace.Add("instrument.ConfigureTemperatureControl");
    return true;
  }
  bool Disconnect() override {
    m_trace.Add("instrument.Disconnect");
    // A refused disconnect leaves the port open.
    if (!disconnectResult) return false;
    SetConnected(false);
    return true;
  }
  void MarkConnected() { SetConnected(true); }

  std::atomic<bool> connectResult{true};
  std::atomic<bool> disconnectResult{true};
  std::atomic<bool> resetResult{true};
  std::atomic<bool> changeFilterResult{true};
  std::atomic<int> currentFilter{1};
  std::atomic<bool> getFilterResult{true};
  std::atomic<Outcome> resetOutcome{Outcome::Done};
  std::atomic<int> shutterState{0};
  std::atomic<bool> getShutterResult{true};

 private:
  Trace& m_trace;
};

// A camera whose calls go into the trace; acquisitions are the fake
// driver's series (frames saved), or never end when told so.
class TracingCamera : public CFakeCamera {
 public:
  TracingCamera(Trace& trace, std::shared_ptr<CLogFile> log)
      : CFakeCamera(std::move(log)), m_trace(trace) {}
  ~TracingCamera() override { ReleaseHung(); }

  BOOL OpenCamera() override {
    m_trace.Add("camera.OpenCamera");
    if (!openResult) return FALSE;
    return CFakeCamera::OpenCamera();
  }
  BOOL CloseCamera() override {
    m_trace.Add("camera.CloseCamera");
    ReleaseHung();
    return CFakeCamera::CloseCamera();
  }
  BOOL ConfigureCamera() override {
    m_trace.Add("camera.ConfigureCamera");
    return TRUE;
  }
  BOOL EnableCooler() override {
    m_trace.Add("camera.EnableCooler");
    return TRUE;
  }
  BOOL DisableCooler() override {
    m_trace.Add("camera.DisableCooler");
    return TRUE;
  }
  BOOL IsCoolerEnabled() override { return coolerEnabled.load(); }
  // As a vendor driver's: read from the camera, so only while it is open.
  int GetSetting_Binning() override {
    if (settingsNeedOpen && !IsCameraOpen()) return 0;
    return CFakeCamera::GetSetting_Binning();
  }
  BOOL GetAllowCoolerDisabling() override { return allowCoolerDisabling.load(); }
  BOOL NotifyWhenTempLocked(platform::Event* locked, platform::Event* failed,
                            platform::Event*) override {
    m_trace.Add("camera.NotifyWhenTempLocked");
    if (lockOutcome == Outcome::Done) locked->Set();
    if (lockOutcome == Outcome::Fail) failed->Set();
    return TRUE;
  }
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& gain, int emGain,
                         int count, IMAGE_AREA* area) override {
    m_trace.Add("camera.SetupExposureCont(" + std::to_string(exposureMs) + "," +
                std::to_string(count) + ")");
    if (!setupResult) return FALSE;
    return CFakeCamera::SetupExposureCont(exposureMs, binning, gain, emGain, count, area);
  }
  BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent, IMAGE_INFO info,
                        platform::MessageTarget* target) override {
    {
      std::lock_guard guard(m_lock);
      m_templates.push_back(GetOutputTemplate());
      m_infos.push_back(info);
    }
    m_trace.Add("camera.StartAcquisition");
    ++acquisitions;
    if (hangAcquisitions) {
      // A driver that never reports: holds its acquisition lock until closed.
      m_hung = std::thread([this] {
        CSingleLock lock(m_csAcquisition);
        m_release.Wait();
      });
      return TRUE;
    }
    return CFakeCamera::StartAcquisition(abortEvent, doneEvent, info, target);
  }
  BOOL CloseExternalShutter() override { return Shutter("CloseExternalShutter"); }
  BOOL RestoreExternalShutter() override { return Shutter("RestoreExternalShutter"); }
  BOOL RestoreInternalShutter() override { return Shutter("RestoreInternalShutter"); }
  BOOL CloseInternalShutter() override { return Shutter("CloseInternalShutter"); }
  BOOL OpenInternalShutter() override { return Shutter("OpenInternalShutter"); }
  BOOL UseExternalShutter() override { return externalShutter.load(); }
  BOOL UseInternalShutter() override { return internalShutter.load(); }

  std::vector<std::string> Templates() {
    std::lock_guard guard(m_lock);
    return m_templates;
  }
  std::vector<IMAGE_INFO> Infos() {
    std::lock_guard guard(m_lock);
    return m_infos;
  }
  void ReleaseHung() {
    m_release.Set();
    if (m_hung.joinable()) m_hung.join();
    m_release.ResetEvent();
  }
  void MarkOpen() { m_bCameraOpen = TRUE; }

  std::atomic<bool> openResult{true};
  std::atomic<bool> settingsNeedOpen{false};
  std::atomic<bool> setupResult{true};
  std::atomic<bool> coolerEnabled{true};
  std::atomic<bool> allowCoolerDisabling{true};
  std::atomic<bool> externalShutter{false};
  std::atomic<bool> internalShutter{false};
  std::atomic<Outcome> lockOutcome{Outcome::Done};
  std::atomic<bool> hangAcquisitions{false};
  std::atomic<int> acquisitions{0};

 private:
  BOOL Shutter(const char* name) {
    m_trace.Add(std::string("camera.") + name);
    return TRUE;
  }
  Trace& m_trace;
  std::mutex m_lock;
  std::vector<std::string> m_templates;
  std::vector<IMAGE_INFO> m_infos;
  std::thread m_hung;
  platform::Event m_release{platform::Event::Reset::Manual};
};

class FakePhotometer : public ISchedulerPhotometer {
 public:
  explicit FakePhotometer(Trace& trace) : m_trace(trace) {}
  BOOL IsConnected() override { return connected.load(); }
  void SetHasZoomLens(BOOL force) override {
    m_trace.Add(std::string("photometer.SetHasZoomLens(") + (force ? "TRUE" : "FALSE") + ")");
  }
  BOOL Connect() override {
    m_trace.Add("photometer.Connect");
    connected = connectResult.load();
    return connectResult;
  }
  BOOL Disconnect() override {
    m_trace.Add("photometer.Disconnect");
    if (!disconnectResult) return FALSE;
    connected = false;
    return TRUE;
  }
  BOOL EnablePmtCooler(BOOL on) override {
    m_trace.Add(std::string("photometer.EnablePmtCooler(") + (on ? "TRUE" : "FALSE") + ")");
    return TRUE;
  }
  BOOL EnablePmt(BOOL on) override {
    m_trace.Add(std::string("photometer.EnablePmt(") + (on ? "TRUE" : "FALSE") + ")");
    return on && !pmtOnResult ? FALSE : TRUE;
  }
  BOOL WaitForPmtCooling(SchedulerEventPtr done, SchedulerEventPtr, SchedulerEventPtr) override {
    m_trace.Add("photometer.WaitForPmtCooling");
    done->Set();
    return TRUE;
  }
  BOOL WaitForPmtStabilize(SchedulerEventPtr done, SchedulerEventPtr, SchedulerEventPtr) override {
    m_trace.Add("photometer.WaitForPmtStabilize");
    done->Set();
    return TRUE;
  }
  // Runs end at once, done, unless told otherwise; files are only
  // recorded.
  int GetGateTimeUs(int) override { return 1000; }
  double GetFov() override { return fov.load(); }
  BOOL SetFov(double degrees) override {
    m_trace.Add("photometer.SetFov");
    {
      std::lock_guard guard(m_lock);
      m_fovs.push_back(degrees);
    }
    if (onSetFov) onSetFov();
    if (!setFovResult) return FALSE;
    fov = degrees;
    return TRUE;
  }
  BOOL SetupAcquisition(int gateIndex, int numGates, int displayIndex, int dataFileIndex) override {
    m_trace.Add("photometer.SetupAcquisition(" + std::to_string(gateIndex) + "," +
                std::to_string(numGates) + "," + std::to_string(displayIndex) + "," +
                std::to_string(dataFileIndex) + ")");
    return setupResult.load();
  }
  BOOL SetupContinuousAcquisition(int gateIndex, int displayIndex) override {
    m_trace.Add("photometer.SetupContinuousAcquisition(" + std::to_string(gateIndex) + "," +
                std::to_string(displayIndex) + ")");
    return setupResult.load();
  }
  BOOL OpenDataFile(const std::string& path, const PHOTOMETER_FILE_HEADER& header) override {
    m_trace.Add("photometer.OpenDataFile(" + path + ")");
    Record({path}, {header});
    return openResult.load();
  }
  BOOL OpenDataFiles(int count, const std::vector<std::string>& paths,
                     const std::vector<PHOTOMETER_FILE_HEADER>& headers) override {
    m_trace.Add("photometer.OpenDataFiles(" + std::to_string(count) + ")");
    Record(paths, headers);
    return openResult.load();
  }
  BOOL CloseDataFiles() override {
    m_trace.Add("photometer.CloseDataFiles");
    return closeResult.load();
  }
  // The run ends as `runOutcome` says; Never leaves it to the abort.
  BOOL StartAcquisition(SchedulerEventPtr, SchedulerEventPtr done, SchedulerEventPtr error,
                        platform::MessageTarget*) override {
    m_trace.Add("photometer.StartAcquisition");
    if (!startResult) return FALSE;
    if (runOutcome == Outcome::Done && done) done->Set();
    if (runOutcome == Outcome::Fail && error) error->Set();
    return TRUE;
  }
  BOOL WaitForAcquisition() override {
    ++acquisitionWaits;
    return TRUE;
  }
  // A continuous run never ends by itself; Fail sets its error at once.
  BOOL StartContinuousAcquisition(SchedulerEventPtr, SchedulerEventPtr error,
                                  platform::MessageTarget*) override {
    m_trace.Add("photometer.StartContinuousAcquisition");
    if (!startResult) return FALSE;
    if (runOutcome == Outcome::Fail && error) error->Set();
    return TRUE;
  }
  BOOL WaitForContinuousAcquisition() override {
    ++continuousWaits;
    return TRUE;
  }
  // What the runs were given: fields of view, data-file paths and headers.
  std::vector<double> Fovs() {
    std::lock_guard guard(m_lock);
    return m_fovs;
  }
  std::vector<std::string> Paths() {
    std::lock_guard guard(m_lock);
    return m_paths;
  }
  std::vector<PHOTOMETER_FILE_HEADER> Headers() {
    std::lock_guard guard(m_lock);
    return m_headers;
  }

  std::atomic<double> fov{-1.0};
  std::atomic<bool> connected{false};
  std::atomic<bool> connectResult{true};
  std::atomic<bool> disconnectResult{true};
  std::atomic<bool> pmtOnResult{true};
  std::atomic<bool> setFovResult{true};
  std::atomic<bool> setupResult{true};
  std::atomic<bool> openResult{true};
  // False: the files' last values could not be written.
  std::atomic<bool> closeResult{true};
  std::atomic<bool> startResult{true};
  std::atomic<Outcome> runOutcome{Outcome::Done};
  std::atomic<int> acquisitionWaits{0};
  std::atomic<int> continuousWaits{0};
  // Runs inside SetFov (set while no run goes).
  std::function<void()> onSetFov;

 private:
  void Record(const std::vector<std::string>& paths,
              const std::vector<PHOTOMETER_FILE_HEADER>& headers) {
    std::lock_guard guard(m_lock);
    m_paths.insert(m_paths.end(), paths.begin(), paths.end());
    m_headers.insert(m_headers.end(), headers.begin(), headers.end());
  }
  std::mutex m_lock;
  std::vector<double> m_fovs;
  std::vector<std::string> m_paths;
  std::vector<PHOTOMETER_FILE_HEADER> m_headers;

  Trace& m_trace;
};

class FakeAttenuator : public ISchedulerAttenuator {
 public:
  explicit FakeAttenuator(Trace& trace) : m_trace(trace) {}
  BOOL IsInitialized() override { return initialized.load(); }
  BOOL SetCOMSettings(const _COM_SETTINGS&) override {
    m_trace.Add("attenuator.SetCOMSettings");
    return TRUE;
  }
  BOOL Initialize() override {
    m_trace.Add("attenuator.Initialize");
    initialized = true;
    return TRUE;
  }
  BOOL UnInitialize() override {
    m_trace.Add("attenuator.UnInitialize");
    initialized = false;
    return TRUE;
  }
  BOOL MoveToMaxAsync(SchedulerEventPtr done, SchedulerEventPtr, SchedulerEventPtr) override {
    m_trace.Add("attenuator.MoveToMaxAsync");
    done->Set();
    return TRUE;
  }
  BOOL MoveToAsync(int target, SchedulerEventPtr done, SchedulerEventPtr failed,
                   SchedulerEventPtr) override {
    m_trace.Add("attenuator.MoveToAsync(" + std::to_string(target) + ")");
    if (!moveResult) return FALSE;
    if (asyncOutcome == Outcome::Done) done->Set();
    if (asyncOutcome == Outcome::Fail) failed->Set();
    return TRUE;
  }
  BOOL MoveTo(int target) override {
    m_trace.Add("attenuator.MoveTo(" + std::to_string(target) + ")");
    return moveResult.load();
  }
  BOOL MoveToZero() override {
    m_trace.Add("attenuator.MoveToZero");
    return moveResult && zeroResult;
  }
  BOOL MoveToMax() override {
    m_trace.Add("attenuator.MoveToMax");
    return moveResult && maxResult;
  }
  std::atomic<bool> initialized{false};
  std::atomic<bool> moveResult{true};
  std::atomic<bool> zeroResult{true};
  std::atomic<bool> maxResult{true};
  std::atomic<Outcome> asyncOutcome{Outcome::Done};

 private:
  Trace& m_trace;
};

class FakeDevices : public ISchedulerDevices {
 public:
  explicit FakeDevices(Trace& trace) : m_trace(trace) {}
  bool OpenAll() override {
    m_trace.Add("devices.OpenAll");
    return openResult;
  }
  bool CloseAll() override {
    m_trace.Add("devices.CloseAll");
    return true;
  }
  bool NotifyOutOfRange() override {
    m_trace.Add("devices.NotifyOutOfRange");
    return true;
  }
  bool NotifyInRange() override {
    m_trace.Add("devices.NotifyInRange");
    return true;
  }
  std::atomic<bool> openResult{true};

 private:
  Trace& m_trace;
};

// The host: a project, the calibration flag and settings, and a sky that a
// test scripts (elevations by call, or the real ephemeris).
class FakeHost : public ISchedulerHost {
 public:
  explicit FakeHost(Trace& trace, std::shared_ptr<CLogFile> log)
      : photometer(std::make_shared<FakePhotometer>(trace)),
        attenuator(std::make_shared<FakeAttenuator>(trace)),
        sphere(std::make_shared<testing_support::FakeIntegratingSphere>()),
        devices(std::make_shared<FakeDevices>(trace)),
        m_log(std::move(log)) {}

  std::shared_ptr<const SCHEDULER_PROJECT> GetProject() override {
    std::lock_guard guard(m_lock);
    return project;
  }
  bool IsCalibrationMode() override { return calibrationMode.load(); }
  SCHEDULER_CALIBRATION GetCalibrationSettings() override {
    std::lock_guard guard(m_lock);
    return calibration;
  }
  std::shared_ptr<CLogFile> GetLog() override { return m_log; }
  SCHEDULER_SKY GetSky(const CSiteParameters& site) override {
    std::function<SCHEDULER_SKY()> f;
    {
      std::lock_guard guard(m_lock);
      f = sky;
    }
    ++skyReads;
    return f ? f() : ISchedulerHost::GetSky(site);
  }
  std::shared_ptr<ISchedulerPhotometer> GetPhotometer() override {
    std::lock_guard guard(m_lock);
    if (otherPhotometer) return otherPhotometer;
    return photometer;
  }
  std::shared_ptr<ISchedulerAttenuator> GetAttenuator() override { return attenuator; }
  std::shared_ptr<IIntegratingSphere> GetSphere() override { return sphere; }
  std::shared_ptr<ISchedulerDevices> GetDevices() override { return devices; }
  void AdvanceAcquisitionNumber() override { ++acquisitionNumberAdvances; }

  void SetProject(std::shared_ptr<SCHEDULER_PROJECT> p) {
    std::lock_guard guard(m_lock);
    project = std::move(p);
  }
  // A photometer in place of the fake (the real one on a fake counter).
  void SetPhotometer(std::shared_ptr<ISchedulerPhotometer> p) {
    std::lock_guard guard(m_lock);
    otherPhotometer = std::move(p);
  }
  void SetSky(std::function<SCHEDULER_SKY()> f) {
    std::lock_guard guard(m_lock);
    sky = std::move(f);
  }

  std::shared_ptr<FakePhotometer> photometer;
  std::shared_ptr<FakeAttenuator> attenuator;
  std::shared_ptr<testing_support::FakeIntegratingSphere> sphere;
  std::shared_ptr<FakeDevices> devices;
  std::atomic<bool> calibrationMode{false};
  std::atomic<int> skyReads{0};
  std::atomic<int> acquisitionNumberAdvances{0};
  SCHEDULER_CALIBRATION calibration;  // under m_lock once a run goes

 private:
  std::mutex m_lock;
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<ISchedulerPhotometer> otherPhotometer;
  std::function<SCHEDULER_SKY()> sky;
  std::shared_ptr<CLogFile> m_log;
};

// A site whose limits a sky of (0, 0, 0) meets, with one filter and one
// acquisition "A" (filter "F1") in the main queue.
inline std::shared_ptr<SCHEDULER_PROJECT> SmallProject(const std::string& imageRoot) {
  auto p = std::make_shared<SCHEDULER_PROJECT>();
  p->site.SetParameters("SITE", "IMG", 52.0, 5.0, 10.0, 1010.0, 10.0, -12.0, 5.0, 50.0, FALSE,
                        TRUE);
  p->filters.AddFilter(630.0, "F1", "red line");
  p->filters.AddFilter(557.7, "F2", "green line");
  p->acquisitions.AddImagerAcquisition("A", "F1", 0, 100, 1, 1, "", -1);
  p->schedule.AddItem("A", -1);
  p->imageRootPath = imageRoot;
  p->png = TRUE;
  return p;
}

inline SCHEDULER_SKY Sky(double sun, double moon = -30.0, double phase = 10.0) {
  return SCHEDULER_SKY{sun, moon, phase};
}

// The WM_SYSTEM_STATE values among the messages.
inline std::vector<int> States(const std::vector<platform::Message>& messages) {
  std::vector<int> out;
  for (const auto& m : messages)
    if (m.id == platform::WM_SYSTEM_STATE) out.push_back(static_cast<int>(m.wParam));
  return out;
}

// The last of them; none (-1) when there are none.
inline int LastState(const std::vector<platform::Message>& messages) {
  const std::vector<int> states = States(messages);
  return states.empty() ? -1 : states.back();
}

// A fatal failure in a helper (a run that never reached its point) ends
// the test instead of letting it go on with what the helper left undone.
inline const bool kFatalFailureEndsTheTest = (testing_support::EndTheTestAtAFatalFailure(), true);

// Scheduler, host, window and installed instrument with its camera.
class SchedulerFixture : public ::testing::Test {
 protected:
  static constexpr int kTracingCameraType = 71;

  explicit SchedulerFixture(double clockFactor = 200.0)
      : fast(clockFactor),
        context(std::make_shared<CDefaultCameraContext>()),
        contextScope(context) {
    // Saving is real work, which the fast clock does not speed up.
    context->SetSaveWait(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::minutes(1) * clockFactor));
    context->SetLog(log.log);
    host.SetProject(SmallProject((dir / "images").string()));
    RegisterCameraDriver(kTracingCameraType, [this](std::shared_ptr<CLogFile>) {
      auto cam = std::make_shared<TracingCamera>(trace, log.log);
      lastCamera = cam;
      return cam;
    });
    scheduler.SetOwnerWnd(&window);
  }
  ~SchedulerFixture() override {
    // The scheduler ends its run before the instrument goes.
    StopAndWaitIdle();
    theInstrument.Reset();
    UnregisterCameraDriver(kTracingCameraType);
    for (int mode : m_registered) UnregisterModeThread(mode);
  }

  // Installs an instrument of the model (with a camera for the imagers).
  std::shared_ptr<FakeInstrument> Install(int model, bool filterWheel = true) {
    auto instrument = std::make_shared<FakeInstrument>(trace, model, filterWheel);
    if (IsImagerModel(model)) instrument->SetCameraType(kTracingCameraType);
    theInstrument.Set(instrument);
    return instrument;
  }
  // The camera the instrument made last. A test that asks before there is
  // one fails (the exception) instead of using a null pointer.
  std::shared_ptr<TracingCamera> Camera() {
    std::shared_ptr<TracingCamera> camera = lastCamera.lock();
    if (!camera) throw std::logic_error("the instrument has made no camera");
    return camera;
  }

  void Register(int mode, ModeThreadFactory factory) {
    RegisterModeThread(mode, std::move(factory));
    m_registered.push_back(mode);
  }

  // Waits (real time, bounded) for the scheduler to be idle again.
  ::testing::AssertionResult WaitIdle(std::chrono::milliseconds real = 30s) {
    const auto until = std::chrono::steady_clock::now() + real;
    while (std::chrono::steady_clock::now() < until) {
      if (scheduler.IsIdle()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(1ms);
    }
    return ::testing::AssertionFailure() << "the scheduler did not return to idle";
  }
  // Ends the run before the fixture's objects go (each fixture's destructor
  // calls it first). A run that does not end after its stop is given what
  // a failed test left held and waited for once more; if it still runs, the
  // test program ends with the failure, since freeing what the run uses
  // would crash it and waiting on would hang until the runner's time-out.
  void StopAndWaitIdle() {
    scheduler.Stop(nullptr);
    if (WaitIdle()) return;
    ReleaseHeld();
    if (WaitIdle()) {
      ADD_FAILURE() << "the run ended only once what the test held was let go";
      return;
    }
    ADD_FAILURE() << "the run did not end after its stop; the test program ends here";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  // Lets go of what a test holds the run in (a camera that never reports).
  virtual void ReleaseHeld() {
    if (auto camera = lastCamera.lock()) camera->ReleaseHung();
  }
  template <typename Pred>
  static ::testing::AssertionResult WaitUntil(Pred pred, const char* what,
                                              std::chrono::milliseconds real = 30s) {
    const auto until = std::chrono::steady_clock::now() + real;
    while (std::chrono::steady_clock::now() < until) {
      if (pred()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(1ms);
    }
    return pred() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << what;
  }

  // The status texts so far as one string, each closing text followed by
  // "|" so that the line structure shows.
  std::vector<std::pair<std::string, intptr_t>> Statuses(
      const std::vector<platform::Message>& messages) {
    std::vector<std::pair<std::string, intptr_t>> out;
    for (const auto& m : messages)
      if (m.id == platform::WM_STATUS_TEXT)
        if (auto* text = platform::PayloadAs<std::string>(m.payload.get()))
          out.emplace_back(*text, m.lParam);
    return out;
  }
  static std::vector<int> States(const std::vector<platform::Message>& messages) {
    return scheduler_test::States(messages);
  }

  testing_support::TempDir dir;
  testing_support::FastClockScope fast;
  TestLog log;
  std::shared_ptr<CDefaultCameraContext> context;
  ScopedCameraContext contextScope;
  Trace trace;
  FakeHost host{trace, log.log};
  testing_support::RecordingMessageTarget window;
  // Windows that receive close notifications; they outlive the scheduler,
  // whose last worker may still be returning from a post to one.
  testing_support::RecordingMessageTarget closeWindow;
  std::deque<testing_support::RecordingMessageTarget> closeWindows;
  std::weak_ptr<TracingCamera> lastCamera;
  CScheduler scheduler{host};

 private:
  std::vector<int> m_registered;
};

}  // namespace scheduler_test

#include "scheduler/Scheduler.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scheduler/threads/ScheduleThreadBase.h"

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::map<int, ModeThreadFactory>& Registry() {
  static std::map<int, ModeThreadFactory> registry;
  return registry;
}
ModeThreadFactory FindFactory(int mode) {
  std::lock_guard guard(RegistryLock());
  auto it = Registry().find(mode);
  return it == Registry().end() ? ModeThreadFactory() : it->second;
}

bool IsCameraModel(int model) {
  return model == 1 || model == 4 || model == 5;
}
bool IsPhotometerType(int model) {
  return model == 2 || model == 3;
}

SchedulerEventPtr NewAutoEvent() {
  return std::make_shared<platform::Event>(platform::Event::Reset::Auto);
}

// How long a driver's worker may still hold an event after its waiter left:
// the lock watch ends within a poll of the abort, homing within its own
// time-outs.
constexpr auto kDriverEventGrace = std::chrono::minutes(30);

}  // namespace

void RegisterModeThread(int mode, ModeThreadFactory factory) {
  std::lock_guard guard(RegistryLock());
  if (factory)
    Registry()[mode] = std::move(factory);
  else
    Registry().erase(mode);
}

void UnregisterModeThread(int mode) {
  std::lock_guard guard(RegistryLock());
  Registry().erase(mode);
}

bool IsModeThreadRegistered(int mode) {
  return static_cast<bool>(FindFactory(mode));
}

CScheduler::CScheduler(ISchedulerHost& host) : m_host(host) {}

CScheduler::~CScheduler() {
  std::unique_ptr<CScheduleThreadBase> thread;
  std::thread idle;
  {
    std::lock_guard guard(m_lock);
    m_hCloseNotifyWnd = nullptr;
    if (m_hAbortEvent) m_hAbortEvent->Set();
    thread = std::move(m_pThread);
    idle = std::move(m_idleThread);
  }
  // Outside the lock: the workers take it for their clean-up.
  thread.reset();
  if (idle.joinable()) idle.join();
}

std::shared_ptr<CLogFile> CScheduler::Log() const {
  auto log = m_host.GetLog();
  return log ? log : CLogFile::GetMainLog();
}

std::shared_ptr<const SCHEDULER_PROJECT> CScheduler::GetProject() const {
  std::lock_guard guard(m_dataLock);
  return m_pProject;
}

std::shared_ptr<CCameraBase> CScheduler::GetCamera() const {
  std::lock_guard guard(m_dataLock);
  return m_pCamera;
}

std::shared_ptr<CInstrumentBase> CScheduler::GetInstrument() const {
  return theInstrument.Get();
}

std::shared_ptr<CLogFile> CScheduler::GetCalErrorLog() const {
  std::lock_guard guard(m_dataLock);
  return m_pCalErrorLog;
}

SchedulerEventPtr CScheduler::GetAbortEvent() const {
  std::lock_guard guard(m_lock);
  return m_hAbortEvent;
}

SchedulerEventPtr CScheduler::GetOutOfRangeEvent() const {
  std::lock_guard guard(m_lock);
  return m_hOutOfRangeEvent;
}

BOOL CScheduler::IsAcquireMode() const {
  const int mode = m_nMode.load();
  return mode == kModeImagerAcquire || mode == kModePhotometerAcquire;
}

bool CScheduler::IsIdle() const {
  std::lock_guard guard(m_lock);
  return m_nMode.load() == kModeIdle && !m_bIdleRunning;
}

void CScheduler::CalibrationLine(const std::string& text) {
  if (!m_bCalibrationMode) return;
  if (auto calLog = GetCalErrorLog()) calLog->LogInfo("%s", text.c_str());
}

void CScheduler::KeepEventsAlive(std::initializer_list<SchedulerEventPtr> events,
                                 std::function<bool()> released) {
  KeptEvents kept;
  for (const auto& e : events)
    if (e) kept.events.push_back(e);
  kept.released = std::move(released);
  std::lock_guard guard(m_keptLock);
  if (!kept.events.empty()) m_keptEvents.push_back(std::move(kept));
  for (auto it = m_keptEvents.begin(); it != m_keptEvents.end();)
    it = (it->released && it->released()) ? m_keptEvents.erase(it) : std::next(it);
}

void CScheduler::PruneKeptEvents() {
  KeepEventsAlive({}, nullptr);
}

size_t CScheduler::KeptEventCount() {
  std::lock_guard guard(m_keptLock);
  size_t n = 0;
  for (const auto& k : m_keptEvents) n += k.events.size();
  return n;
}

// ---------------------------------------------------------------- run control

bool CScheduler::Start(int mode, BOOL calibration, BOOL disconnectAll) {
  auto log = Log();
  if (!m_messages.GetOwner()) {
    if (log) log->LogError("CScheduler::Start() m_pOwnerWnd NULL pointer!");
    return false;
  }
  std::unique_ptr<CScheduleThreadBase> finished;
  std::thread idle;
  {
    std::lock_guard guard(m_lock);
    if (m_nMode.load() != kModeIdle || m_bIdleRunning) {
      // Outside what the window offers (it enables the run commands only
      // while stopped); refused rather than replacing a live run.
      if (log)
        log->LogError("CScheduler::Start() The scheduler is busy; mode %d not started.", mode);
      return false;
    }
    // The previous run's worker has returned to idle: only its return is left.
    finished = std::move(m_pThread);
    idle = std::move(m_idleThread);
  }
  finished.reset();
  if (idle.joinable()) idle.join();
  PruneKeptEvents();

  std::lock_guard guard(m_lock);
  if (m_nMode.load() != kModeIdle || m_bIdleRunning || m_pThread) {
    if (log) log->LogError("CScheduler::Start() The scheduler is busy; mode %d not started.", mode);
    return false;
  }
  m_nMode = mode;
  m_bSphereInUse = calibration;
  m_bDisconnectAll = disconnectAll;
  m_bStopAsked = false;
  return Initialize(mode);
}

// Under m_lock.
bool CScheduler::Initialize(int mode) {
  auto log = Log();
  if (log) log->LogInfo("CScheduler::Initialize() Initializing scheduler");
  m_hAbortEvent = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
  m_hOutOfRangeEvent = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
  {
    std::lock_guard data(m_dataLock);
    m_pProject.reset();
    m_pCamera.reset();
  }
  ModeThreadFactory factory = (mode >= 0 && mode <= 8) ? FindFactory(mode) : ModeThreadFactory();
  std::unique_ptr<CScheduleThreadBase> thread = factory ? factory(*this, m_hAbortEvent) : nullptr;
  if (!thread) {
    if (log) log->LogError("CScheduler::Initialize() No thread defined for scheduler mode");
  } else {
    m_pThread = std::move(thread);
    if (m_pThread->StartThread()) return true;
  }
  // Nothing runs: back to idle at once, so a later Stop or Start finds the
  // scheduler as it was.
  m_pThread.reset();
  m_hAbortEvent.reset();
  m_hOutOfRangeEvent.reset();
  m_nMode = kModeIdle;
  return false;
}

void CScheduler::Stop(platform::MessageTarget* closeNotifyWnd) {
  platform::MessageTarget* notifyNow = nullptr;
  {
    std::lock_guard guard(m_lock);
    m_hCloseNotifyWnd = closeNotifyWnd;
    if (m_nMode.load() != kModeIdle) {
      m_bStopAsked = true;
      if (m_hAbortEvent) m_hAbortEvent->Set();
    } else if (m_bIdleRunning) {
      // The idle connect or disconnect ends on the abort and answers the
      // close request when it has.
      if (m_hAbortEvent) m_hAbortEvent->Set();
    } else {
      notifyNow = std::exchange(m_hCloseNotifyWnd, nullptr);
    }
  }
  if (notifyNow) NotifyClosed(notifyNow);
}

void CScheduler::Abort(BOOL userAbort) {
  if (auto log = Log()) {
    if (userAbort)
      log->LogInfo("CScheduler::Abort() Aborting scheduler operation.");
    else
      log->LogInfo("CScheduler::Abort() Calibration session finished.");
  }
  std::lock_guard guard(m_lock);
  m_bStopAsked = true;
  if (m_hAbortEvent) m_hAbortEvent->Set();
}

void CScheduler::UnInitialize() {
  platform::MessageTarget* window = nullptr;
  {
    std::lock_guard guard(m_lock);
    m_hAbortEvent.reset();
    m_hOutOfRangeEvent.reset();
    m_nMode = kModeIdle;
    window = std::exchange(m_hCloseNotifyWnd, nullptr);
  }
  if (auto log = Log())
    log->LogInfo("CScheduler::UnInitialize() Scheduler has been uninitialized.");
  if (window) m_messages.PostTo(window, platform::WM_SCHEDULER_UNINITIALIZED);
}

void CScheduler::NotifyClosed(platform::MessageTarget* window) {
  if (auto log = Log())
    log->LogInfo("CScheduler::UnInitialize() Scheduler has been uninitialized.");
  m_messages.PostTo(window, platform::WM_SCHEDULER_UNINITIALIZED);
}

bool CScheduler::StartConnectThread() {
  return StartIdleThread(IdleJob::Connect, nullptr);
}

bool CScheduler::StartDisconnectThread() {
  return StartIdleThread(IdleJob::Disconnect, nullptr);
}

bool CScheduler::StartCloseDisconnectThread(std::function<void()> done) {
  return StartIdleThread(IdleJob::CloseDisconnect, std::move(done));
}

bool CScheduler::StartIdleThread(IdleJob job, std::function<void()> done) {
  const bool connect = job == IdleJob::Connect;
  auto stateAllows = [&](int state) {
    if (job == IdleJob::CloseDisconnect) return state == kConnected || state == kDisconnected;
    if (connect) return CanConnect();
    return state == kConnected;
  };
  std::thread previous;
  {
    std::lock_guard guard(m_lock);
    if (m_nMode.load() != kModeIdle || m_bIdleRunning || !stateAllows(m_nConnectionState.load()))
      return false;
    previous = std::move(m_idleThread);
  }
  if (previous.joinable()) previous.join();  // it has ended already
  std::lock_guard guard(m_lock);
  if (m_nMode.load() != kModeIdle || m_bIdleRunning) return false;
  m_bIdleRunning = true;
  if (connect) {
    m_hAbortEvent = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    m_bIdleAbortMade = true;
  }
  try {
    m_idleThread = std::thread([this, job, done = std::move(done)] { IdleThread(job, done); });
  } catch (const std::system_error&) {
    m_bIdleRunning = false;
    m_bIdleAbortMade = false;
    if (auto log = Log()) log->LogError("CScheduler::StartIdleThread() Error starting the thread.");
    return false;
  }
  return true;
}

std::vector<std::string> CScheduler::LeftConnected() {
  std::vector<std::string> left;
  {
    std::lock_guard data(m_dataLock);
    left = m_disconnectFailures;
  }
  auto add = [&left](const char* device) {
    if (std::find(left.begin(), left.end(), device) == left.end()) left.emplace_back(device);
  };
  auto instrument = theInstrument.Get();
  if (instrument && instrument->IsConnected()) add("the instrument");
  std::shared_ptr<CCameraBase> camera = GetCamera();
  if (!camera && instrument && IsCameraModel(instrument->GetModel()))
    camera = instrument->GetCamera();
  if (camera && camera->IsCameraOpen()) add("the camera");
  const int type = instrument ? instrument->GetModel() : m_nInstrumentType.load();
  if (IsPhotometerType(type))
    if (auto photometer = m_host.GetPhotometer(); photometer && photometer->IsConnected())
      add("the photometer");
  return left;
}

void CScheduler::IdleThread(IdleJob job, const std::function<void()>& done) {
  if (job == IdleJob::Connect) {
    const BOOL connected = Connect();
    if (!connected && m_nConnectionState.load() == kConnecting) {
      // Aborted: nothing is left half connected for the next Connect.
      Disconnect(FALSE);
    }
    if (!connected) ++m_nFailedConnects;
    Status(connected ? "Successfully connected.\n" : "Error connecting!\n", kStatusOpen);
  } else {
    Disconnect(TRUE);
    // Told from what is left, not from Disconnect's answer, which is
    // always TRUE.
    const std::vector<std::string> left = LeftConnected();
    if (left.empty()) {
      Status("Successfully disconnected.\n", kStatusOpen);
    } else {
      std::string devices;
      for (const auto& d : left) devices += (devices.empty() ? "" : ", ") + d;
      Status("Error disconnecting! Still connected: " + devices + ".\n", kStatusOpen);
    }
  }
  platform::MessageTarget* window = nullptr;
  {
    std::lock_guard guard(m_lock);
    m_bIdleRunning = false;
    window = std::exchange(m_hCloseNotifyWnd, nullptr);
  }
  if (window) NotifyClosed(window);
  if (done) done();
}

// ---------------------------------------------------------------- connect

void CScheduler::Fail(const char* text, const char* calibrationText) {
  if (auto log = Log()) log->LogError("%s", text);
  if (calibrationText) CalibrationLine(calibrationText);
}

void CScheduler::ConnectFailed() {
  Disconnect(FALSE);
  Status("Errors encountered. See System Log for details.\n", kStatusOpen);
}

BOOL CScheduler::ConnectAborted(bool post) {
  if (post) Status("Aborting.\n", kStatusClose);
  return FALSE;
}

bool CScheduler::StatusStep(const char* open, const std::function<bool()>& step,
                            const char* failure) {
  Status(open, kStatusOpen);
  if (!step()) {
    Status("Error.\n", kStatusClose);
    Fail(failure);
    return false;
  }
  Status("Done.\n", kStatusClose);
  return true;
}

int CScheduler::WaitStage(const SchedulerEventPtr& abort, const SchedulerEventPtr& done,
                          const SchedulerEventPtr& failed, const char* doneInfo,
                          const char* failedStatus, const char* failure,
                          const char* calibrationText) {
  switch (platform::WaitAny({abort.get(), done.get(), failed.get()}, platform::Event::kInfinite)) {
    case 0:
      return kWaitAborted;
    case 1:
      Status("Done.\n", kStatusClose);
      if (auto log = Log()) log->LogInfo("%s", doneInfo);
      return TRUE;
    case 2:
      Status(failedStatus, kStatusClose);
      Fail(failure, calibrationText);
      return FALSE;
    default:
      return TRUE;  // a failed wait goes on to the next step
  }
}

BOOL CScheduler::Connect() {
  auto log = Log();
  const int mode = m_nMode.load();
  m_nConnectionState = kConnecting;
  {
    std::lock_guard data(m_dataLock);
    m_runFailure.reset();
  }
  SchedulerEventPtr abort;
  {
    std::lock_guard guard(m_lock);
    if (mode == kModeIdle && !m_bIdleAbortMade)
      m_hAbortEvent = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    m_bIdleAbortMade = false;
    abort = m_hAbortEvent;
  }
  if (!abort) abort = std::make_shared<platform::Event>(platform::Event::Reset::Manual);

  m_bCalibrationMode = m_host.IsCalibrationMode();
  m_calibration = m_host.GetCalibrationSettings();
  m_bSphereInUse = m_bCalibrationMode && m_calibration.LightSource == kSchedulerLightSourceSphere;
  const bool sphereInUse = m_bSphereInUse.load();

  if (!m_messages.GetOwner()) {
    Fail("CScheduler::Connect() m_pMainFrame NULL pointer!");
    ConnectFailed();
    return FALSE;
  }
  auto project = m_host.GetProject();
  if (!project) {
    Fail("CScheduler::Connect() m_pDoc NULL pointer!");
    ConnectFailed();
    return FALSE;
  }
  {
    std::lock_guard data(m_dataLock);
    m_pProject = project;
  }
  m_ScheduleQueue = project->schedule;
  m_PreScheduleQueue = project->preSchedule;
  m_PostScheduleQueue = project->postSchedule;

  auto instrument = theInstrument.Get();
  if (!instrument) {
    Fail("CScheduler::Connect() theInstrument NULL pointer!");
    ConnectFailed();
    return FALSE;
  }
  const int type = instrument->GetModel();
  m_nInstrumentType = type;
  std::shared_ptr<CCameraBase> camera;
  if (IsCameraModel(type)) {
    camera = instrument->GetCamera();
    if (!camera) {
      Fail("CScheduler::Connect() m_pCamera NULL pointer!");
      ConnectFailed();
      return FALSE;
    }
  }
  {
    std::lock_guard data(m_dataLock);
    m_pCamera = camera;
  }
  if ((mode == kModeImagerCalibrate || mode == kModePhotometerCalibrate) &&
      !project->calibrationInfo) {
    Fail("CScheduler::Connect() m_pCalInfo NULL pointer!");
    ConnectFailed();
    return FALSE;
  }
  if (mode != kModeIdle) m_messages.SystemState(kStateRunning);

  // Instrument.
  if (instrument->IsConfigured()) {
    m_bKeepInstrument = instrument->IsConnected() ? TRUE : FALSE;
    if (!m_bKeepInstrument) {
      if (log) log->LogDebug("CScheduler::Connect() Connecting to instrument.");
      if (!StatusStep(
              "Connecting to the instrument ... ", [&] { return instrument->Connect(); },
              "Scheduler::Connect() Error connecting to the instrument.")) {
        ConnectFailed();
        return FALSE;
      }
      if (!StatusStep(
              "Configuring the instrument ... ",
              [&] { return instrument->ConfigureTemperatureControl(); },
              "CScheduler::Connect() Error configuring the instrument.")) {
        ConnectFailed();
        return FALSE;
      }
    }
  }

  // Camera.
  m_bKeepCamera = camera && camera->IsCameraOpen() ? TRUE : FALSE;
  if (camera && !m_bKeepCamera) {
    if (log) log->LogDebug("CScheduler::Connect() Connecting to the camera.");
    if (!StatusStep(
            "Connecting to the camera ... ", [&] { return camera->OpenCamera(); },
            "CScheduler::Connect() Error opening camera.")) {
      ConnectFailed();
      return FALSE;
    }
    if (!StatusStep(
            "Configuring the camera ... ", [&] { return camera->ConfigureCamera(); },
            "CScheduler::Connect() Error configuring camera.")) {
      ConnectFailed();
      return FALSE;
    }
  }
  SchedulerEventPtr ccdLocked, ccdFailed;
  bool ccdNotified = false;
  if (camera) {
    if (mode != kModeImagerSchedule) {
      camera->EnableCooler();
    } else if (camera->IsCoolerEnabled()) {
      camera->EnableCooler();
      ccdLocked = NewAutoEvent();
      ccdFailed = NewAutoEvent();
      camera->NotifyWhenTempLocked(ccdLocked.get(), ccdFailed.get(), abort.get());
      ccdNotified = true;
      // The watch may outlive this connect (abort, or a kept camera).
      std::weak_ptr<CCameraBase> weak = camera;
      const auto since = platform::GetClock().SteadyNow();
      KeepEventsAlive({ccdLocked, ccdFailed, abort}, [weak, since] {
        return weak.expired() || platform::GetClock().SteadyNow() - since > kDriverEventGrace;
      });
    }
  }

  // Photometer.
  auto photometer = IsPhotometerType(type) ? m_host.GetPhotometer() : nullptr;
  SchedulerEventPtr pmtCooled, pmtCoolFailed, pmtStable, pmtStableFailed;
  if (IsPhotometerType(type)) {
    m_bKeepPhotometer = photometer && photometer->IsConnected() ? TRUE : FALSE;
    if (!m_bKeepPhotometer) {
      Status("Connecting to the photometer ... ", kStatusOpen);
      if (photometer) photometer->SetHasZoomLens(m_bCalibrationMode && type == 2 ? TRUE : FALSE);
      if (!photometer || !photometer->Connect()) {
        Status("Error.\n", kStatusClose);
        Fail("CScheduler::Connect() Failed connecting to photometer.");
        ConnectFailed();
        return FALSE;
      }
      Status("Done.\n", kStatusClose);
    }
    if (mode != kModePhotometerSchedule) {
      Status("Powering up PMT cooler ... Done.", kStatusOpen);
      photometer->EnablePmtCooler(TRUE);
      if (mode == kModePhotometerCalibrate) {
        pmtCooled = NewAutoEvent();
        pmtCoolFailed = NewAutoEvent();
        photometer->WaitForPmtCooling(pmtCooled, pmtCoolFailed, abort);
      }
      if (mode == kModePhotometerCalibrate) {
        photometer->EnablePmt(TRUE);
        pmtStable = NewAutoEvent();
        pmtStableFailed = NewAutoEvent();
        photometer->WaitForPmtStabilize(pmtStable, pmtStableFailed, abort);
      } else {
        photometer->EnablePmt(FALSE);
      }
    }
  }

  if (mode == kModeImagerCalibrate || mode == kModePhotometerCalibrate) {
    std::shared_ptr<CLogFile> calLog;
    if (!m_calibration.ErrorLogPath.empty())
      calLog = std::make_shared<CLogFile>(m_calibration.ErrorLogPath, "Calibration_Error_Log", 2);
    std::lock_guard data(m_dataLock);
    m_pCalErrorLog = calLog;
  }

  // Variable attenuator and integrating sphere.
  auto attenuator = m_host.GetAttenuator();
  auto sphere = m_host.GetSphere();
  m_bKeepAttenuator = attenuator && attenuator->IsInitialized() ? TRUE : FALSE;
  const bool rigNeeded = !m_bKeepAttenuator && sphereInUse;
  SchedulerEventPtr attDone, attFailed;
  if (rigNeeded) {
    Status("Connecting to the variable attenuator ... ", kStatusOpen);
    if (!attenuator || !(attenuator->SetCOMSettings(m_calibration.VASettings), true) ||
        !attenuator->Initialize()) {
      Status("Error.\n ", kStatusClose);
      Fail("CScheduler::Connect() Error connecting to variable attentuator.",
           "Error connecting to variable attenuator.");
      ConnectFailed();
      return FALSE;
    }
    Status("Done.\n", kStatusClose);
    if (abort->IsSet()) return ConnectAborted(false);
    Status("Sending variable attenuator to the fully closed position.\n", kStatusOpen);
    attDone = NewAutoEvent();
    attFailed = NewAutoEvent();
    if (!attenuator->MoveToMaxAsync(attDone, attFailed, abort)) {
      Fail("CScheduler::Connect() Error sending variable attenuator to the full closed position.",
           "Error sending variable attenuator to the full closed position.");
      ConnectFailed();
      return FALSE;
    }
    Status("Configuring the integrating sphere ... ", kStatusOpen);
    const char* sphereFailure = nullptr;
    const char* sphereLine = nullptr;
    if (!sphere) {
      sphereFailure = "CScheduler::Connect() Error initializing GPIB interface.";
      sphereLine = "Error initializing GPIB interface.";
    } else {
      sphere->SetPowerSupplyAddress(m_calibration.PSAddr);
      sphere->SetAmmeterAddress(m_calibration.AmmeterAddr);
      if (!sphere->LoadCalibrationFile(m_calibration.CalFilePath)) {
        sphereFailure = "CScheduler::Connect() Error opening IS calibration file.";
        sphereLine = "Error opening IS calibration file.";
      } else if (!sphere->InitGPIB()) {
        sphereFailure = "CScheduler::Connect() Error initializing GPIB interface.";
        sphereLine = "Error initializing GPIB interface.";
      } else if (sphere->InitPS() != sphere::kPowerSupplyReady) {
        sphereFailure = "CScheduler::Connect() Error initializing power supply.";
        sphereLine = "Error initializing power supply.";
      } else if (sphere->InitAmmeter() != sphere::kAmmeterReady) {
        sphereFailure = "CScheduler::Connect() Error initializing ammeter.";
        sphereLine = "Error initializing ammeter.";
      } else if (sphere->SetAmmeterDisplay(FALSE) != sphere::kAmmeterReady) {
        sphereFailure = "CScheduler::Connect() Error turning off ammeter display.";
        sphereLine = "Error turning off ammeter display.";
      }
    }
    if (sphereFailure) {
      Fail(sphereFailure, sphereLine);
      ConnectFailed();
      return FALSE;
    }
    Status("Done.\n", kStatusClose);
  }
  if (abort->IsSet()) return ConnectAborted(false);

  // Homing.
  const bool homing = instrument->HasFilterWheel() && !m_bKeepInstrument;
  SchedulerEventPtr resetDone, resetFailed;
  if (homing) {
    Status("The instrument has been reset.\n", kStatusOpen);
    if (log) log->LogInfo("CScheduler::Connect() Instrument has been reset.");
    resetDone = NewAutoEvent();
    resetFailed = NewAutoEvent();
    const auto since = platform::GetClock().SteadyNow();
    KeepEventsAlive({resetDone, resetFailed}, [since] {
      return platform::GetClock().SteadyNow() - since > kDriverEventGrace;
    });
    instrument->Reset(false, true, resetDone.get(), resetFailed.get());
  }
  if (rigNeeded) {
    Status("Ramping up the power supply ... ", kStatusOpen);
    if (!sphere ||
        sphere->RampUp(m_calibration.PSRamp, m_calibration.PSStabilize, m_calibration.PSVoltage,
                       m_calibration.PSCurrent, nullptr) != sphere::kPowerSupplyReady) {
      Status("Error.\n", kStatusClose);
      Fail("CScheduler::Connect() Error ramping up the power supply.",
           "Error ramping up the power supply.");
      ConnectFailed();
      return FALSE;
    }
    Status("Done.\n", kStatusClose);
  }
  if (homing) {
    Status("Waiting for instrument to be at HOME position ... ", kStatusOpen);
    if (BOOL r = WaitStage(
            abort, resetDone, resetFailed,
            "CScheduler::Connect() Intrument has reached the HOME position.", "Error!\n",

            "CScheduler::Connect() Error finding the HOME position of the instrument. Operation "
            "has been aborted.",
            "Error finding the HOME position of the instrument. Operation has been aborted.");
        r != TRUE)
      return r == kWaitAborted ? ConnectAborted(true) : (ConnectFailed(), FALSE);
  }
  if (rigNeeded) {
    Status("Waiting for the variable attenuator to be fully closed ... ", kStatusOpen);
    if (BOOL r = WaitStage(
            abort, attDone, attFailed, "CScheduler::Connect() Variable attenuator is fully closed.",
            "ERROR!\n",

            "CScheduler::Connect() Error sending the variable attenuator to the fully closed "
            "position.",
            "Error sending the variable attenuator to the fully closed position.");
        r != TRUE)
      return r == kWaitAborted ? ConnectAborted(true) : (ConnectFailed(), FALSE);
  }
  if (mode == kModeImagerSchedule && ccdNotified && !m_bKeepCamera) {
    Status("Waiting for CCD to reach operating temperature ... ", kStatusOpen);
    if (log) log->LogInfo("CScheduler::Connect() Waiting for CCD to reach operating temperature.");
    if (BOOL r = WaitStage(abort, ccdLocked, ccdFailed,
                           "CScheduler::Connect() CCD has reached its operating temperature.",
                           "Error.\n",
                           "CScheduler::Connect() Error cooling CCD to its operating temperature.",
                           "Error cooling CCD to its operating temperature.");
        r != TRUE)
      return r == kWaitAborted ? ConnectAborted(true) : (ConnectFailed(), FALSE);
  }
  if (mode == kModePhotometerCalibrate && photometer) {
    Status("Waiting for PMT to cool to operating temperature ... ", kStatusOpen);
    if (log)
      log->LogInfo("CScheduler::Connect() Waiting for PMT to cool to operating temperature.");
    if (BOOL r = WaitStage(abort, pmtCooled, pmtCoolFailed,
                           "CScheduler::Connect() PMT has reached its operating temperature.",
                           "Error.\n",
                           "CScheduler::Connect() Error cooling PMT to its operating temperature.",
                           "Error cooling PMT to its operating temperature.");
        r != TRUE)
      return r == kWaitAborted ? ConnectAborted(true) : (ConnectFailed(), FALSE);
    Status("Waiting for PMT to stabilize ... ", kStatusOpen);
    if (log) log->LogInfo("CScheduler::Connect() Waiting for PMT to cool to stabilize.");
    if (BOOL r = WaitStage(
            abort, pmtStable, pmtStableFailed, "CScheduler::Connect() PMT has stabilized.",
            "Error.\n", "CScheduler::Connect() Error stabilizing PMT.", "Error stabilizing PMT.");
        r != TRUE)
      return r == kWaitAborted ? ConnectAborted(true) : (ConnectFailed(), FALSE);
  }

  auto devices = m_host.GetDevices();
  if (devices && !devices->OpenAll()) {
    ConnectFailed();
    return FALSE;
  }
  m_ScheduleQueue.Reset();
  {
    std::lock_guard data(m_dataLock);
    m_notConnected.clear();
  }
  m_nConnectionState = kConnected;
  return TRUE;
}

// ---------------------------------------------------------------- disconnect

BOOL CScheduler::Disconnect(BOOL all) {
  auto log = Log();
  const int mode = m_nMode.load();
  m_nConnectionState = kDisconnecting;
  std::optional<DeviceFailure> failure;
  {
    std::lock_guard data(m_dataLock);
    failure = std::exchange(m_runFailure, std::nullopt);
    if (all) {
      failure.reset();
      m_notConnected.clear();
    }
  }
  if (all) {
    m_bKeepAttenuator = FALSE;
    m_bKeepInstrument = FALSE;
    m_bKeepPhotometer = FALSE;
    m_bKeepCamera = FALSE;
  }
  if (failure) KeepAllBut(failure->device);
  std::vector<std::string> failures;
  const bool calibrationMode = m_host.IsCalibrationMode();
  const SCHEDULER_CALIBRATION calibration = m_host.GetCalibrationSettings();
  if ((all || !m_bKeepAttenuator) && calibrationMode &&
      calibration.LightSource == kSchedulerLightSourceSphere) {
    Status("Ramping down the power supply ... ", kStatusOpen);
    auto sphere = m_host.GetSphere();
    if (sphere && sphere->IsLampOn()) sphere->RampDown(calibration.PSRamp, nullptr);
    Status("Done.\n", kStatusClose);
    if (sphere) {
      sphere->SetAmmeterDisplay(TRUE);
      sphere->SetPSDisplay(TRUE);
    }
    if (auto attenuator = m_host.GetAttenuator()) attenuator->UnInitialize();
  }

  auto instrument = theInstrument.Get();
  if (instrument && instrument->IsConfigured()) {
    // After a failed connect only what was connected is closed or powered
    // down: a shutter of an instrument that never answered gives only
    // unrelated error lines.
    if (instrument->IsConnected()) SetupShutter(SHUTTER_DISABLED_CLOSED);
    if (!m_bKeepInstrument) {
      Status("Disconnecting from the instrument ... ", kStatusOpen);
      const bool disconnected = instrument->Disconnect();
      Status(disconnected ? "Done.\n" : "Error.\n", kStatusClose);
      if (!disconnected) failures.emplace_back("the instrument");
    }
  }

  std::shared_ptr<CCameraBase> camera = GetCamera();
  if (!camera && instrument && IsCameraModel(instrument->GetModel()))
    camera = instrument->GetCamera();
  if (!m_bKeepCamera && camera && camera->IsCameraOpen()) {
    if (camera->GetAllowCoolerDisabling()) {
      if (log) log->LogDebug("CScheduler::Disconnect() Disabling camera cooler.");
      Status("Camera cooler disabled.", kStatusOpen);
      camera->DisableCooler();
    }
    if (log) log->LogDebug("CScheduler::Disconnect() Disconnecting from camera.");
    Status("Disconnecting from camera ... ", kStatusOpen);
    if (camera->CloseCamera()) {
      Status("Done.\n", kStatusClose);
    } else {
      Status("Error.\n", kStatusClose);
      if (log) log->LogError("CScheduler::Disconnect() Error closing the camera");
      failures.emplace_back("the camera");
    }
  }

  const int type = instrument ? instrument->GetModel() : m_nInstrumentType.load();
  auto photometer = IsPhotometerType(type) ? m_host.GetPhotometer() : nullptr;
  const bool photometerUp = photometer && photometer->IsConnected();
  if (photometerUp && mode >= kModePhotometerSchedule && mode <= kModePhotometerAcquire) {
    Status("Powering down PMT ... ", kStatusOpen);
    if (photometer->EnablePmt(FALSE)) {
      Status("Done.\n", kStatusClose);
    } else {
      Status("Error.\n", kStatusClose);
      if (log) log->LogError("CScheduler::Disconnect() Error powering down the PMT.");
    }
  }
  if (photometer && !m_bKeepPhotometer) {
    if (photometerUp) {
      Status("Powering down PMT cooler ... ", kStatusOpen);
      if (photometer->EnablePmtCooler(FALSE)) {
        Status("Done.\n", kStatusClose);
      } else {
        Status("Error.\n", kStatusClose);
        if (log) log->LogError("CScheduler::Disconnect() Error powering down the PMT cooler.");
      }
    }
    Status("Disconnecting from photometer ... ", kStatusOpen);
    if (photometer->Disconnect()) {
      Status("Done.\n", kStatusClose);
    } else {
      Status("Error.\n", kStatusClose);
      if (log) log->LogError("CScheduler::Disconnect() Error disconnecting from photometer.");
      failures.emplace_back("the photometer");
    }
  }

  if (auto devices = m_host.GetDevices()) devices->CloseAll();
  {
    std::lock_guard data(m_dataLock);
    m_disconnectFailures = std::move(failures);
    if (failure) {
      std::erase_if(m_notConnected,
                    [&](const DeviceFailure& f) { return f.device == failure->device; });
      m_notConnected.push_back(*failure);
    }
  }
  if (failure) {
    std::string device = DeviceName(failure->device);
    device[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(device[0])));
    if (log)
      log->LogWarning("CScheduler::Disconnect() %s failed (%s); it alone has been disconnected.",
                      device.c_str(), failure->reason.c_str());
    Status(
        device + " is not connected (" + failure->reason + "). Run or Connect connects it again.\n",
        kStatusOpen);
  }
  const bool kept = m_bKeepAttenuator || m_bKeepInstrument || m_bKeepPhotometer || m_bKeepCamera;
  m_nConnectionState = kept ? kConnected : kDisconnected;
  return TRUE;
}

const char* CScheduler::DeviceName(FailedDevice device) {
  return device == FailedDevice::Camera ? "the camera" : "the instrument";
}

void CScheduler::NoteDeviceFailure(FailedDevice device, std::string reason) {
  std::lock_guard data(m_dataLock);
  m_runFailure = DeviceFailure{device, std::move(reason)};
}

std::vector<std::string> CScheduler::NotConnectedAfterFailure() const {
  std::lock_guard data(m_dataLock);
  std::vector<std::string> devices;
  for (const auto& f : m_notConnected)
    devices.push_back(std::string(DeviceName(f.device)) + " (" + f.reason + ")");
  return devices;
}

bool CScheduler::CanConnect() const {
  const int state = m_nConnectionState.load();
  if (state == kDisconnected) return true;
  std::lock_guard data(m_dataLock);
  return state == kConnected && !m_notConnected.empty();
}

void CScheduler::KeepAllBut(FailedDevice failed) {
  // What the run connected itself stays connected as well: the next run
  // then connects the failed device alone.
  auto instrument = theInstrument.Get();
  m_bKeepInstrument = failed != FailedDevice::Instrument && instrument &&
                      instrument->IsConfigured() && instrument->IsConnected();
  std::shared_ptr<CCameraBase> camera = GetCamera();
  if (!camera && instrument && IsCameraModel(instrument->GetModel()))
    camera = instrument->GetCamera();
  m_bKeepCamera = failed != FailedDevice::Camera && camera && camera->IsCameraOpen();
  const int type = instrument ? instrument->GetModel() : m_nInstrumentType.load();
  if (IsPhotometerType(type))
    if (auto photometer = m_host.GetPhotometer(); photometer && photometer->IsConnected())
      m_bKeepPhotometer = TRUE;
}

// ---------------------------------------------------------------- shutter

void CScheduler::SetupShutter(int shutterMode) {
  auto instrument = theInstrument.Get();
  if (!instrument || !instrument->HasShutter(true)) return;
  auto log = Log();
  const char* names[] = {"SHUTTER_NORMAL", "SHUTTER_DISABLED_OPEN", "SHUTTER_DISABLED_CLOSED"};
  const bool known = shutterMode >= 0 && shutterMode <= 2;
  if (log && log->GetLogLevel() >= 3)
    log->LogDebug("CScheduler::SetupShutter() Configuring shutter to be %s.",
                  known ? names[shutterMode] : "UNKNOWN");
  const int type = m_nInstrumentType.load() ? m_nInstrumentType.load() : instrument->GetModel();
  if (IsCameraModel(type)) {
    auto camera = GetCamera();
    if (!camera) camera = instrument->GetCamera();
    if (!camera) return;
    const BOOL external = camera->UseExternalShutter();
    const BOOL internal = camera->UseInternalShutter();
    if (log) {
      if (external)
        log->LogInfo("CScheduler::SetupShutter() Using CCD to control external shutter.");
      if (internal) log->LogInfo("CScheduler::SetupShutter() Using CCD internal shutter.");
      if (!external && !internal)
        log->LogInfo("CScheduler::SetupShutter() Using shutter controller to control shutter.");
    }
    if (!known) return;
    if (log) log->LogInfo("CScheduler::SetupShutter() ShutterMode = %s", names[shutterMode]);
    switch (shutterMode) {
      case SHUTTER_NORMAL:
        if (external)
          camera->RestoreExternalShutter();
        else
          instrument->SetShutterState(1);
        if (internal)
          camera->RestoreInternalShutter();
        else
          camera->OpenInternalShutter();
        break;
      case SHUTTER_DISABLED_OPEN:
        camera->OpenInternalShutter();
        instrument->SetShutterState(1);
        break;
      case SHUTTER_DISABLED_CLOSED:
        camera->CloseExternalShutter();
        if (internal) camera->CloseInternalShutter();
        instrument->SetShutterState(0);
        break;
    }
    return;
  }
  if (IsPhotometerType(type)) {
    if (!known) return;
    if (shutterMode == SHUTTER_NORMAL) {
      if (log) log->LogInfo("CScheduler::SetupShutter() ShutterMode = SHUTTER_NORMAL");
      shutterMode = SHUTTER_DISABLED_OPEN;
    }
    const bool open = shutterMode == SHUTTER_DISABLED_OPEN;
    if (log) log->LogInfo("CScheduler::SetupShutter() ShutterMode = %s", names[shutterMode]);
    int state = -1;
    if (!instrument->GetShutterState(&state)) {
      CalibrationLine("CScheduler::SetupShutter() Error getting shutter state.");
      if (log) log->LogError("CScheduler::SetupShutter() Error getting shutter state.");
      return;
    }
    if (state == (open ? 1 : 0)) return;
    if (instrument->SetShutterState(open ? 1 : 0)) {
      if (log)
        log->LogInfo(open ? "CScheduler::SetupShutter() Shutter has been opened."
                          : "CScheduler::SetupShutter() Shutter has been closed.");
    } else {
      const char* text = open ? "CScheduler::SetupShutter() Error opening shutter."
                              : "CScheduler::SetupShutter() Error closing shutter.";
      if (log) log->LogError("%s", text);
      CalibrationLine(text);
    }
    return;
  }
  if (log) log->LogError("CScheduler::SetupShutter() No case for current instrument type.");
}

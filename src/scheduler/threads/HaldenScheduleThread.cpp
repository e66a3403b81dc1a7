#include "scheduler/threads/HaldenScheduleThread.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/OutputNames.h"
#include "hardware/instrument/InstrumentBase.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"

namespace {

constexpr const char* kProc = "ScheduleThread";

// Why the run cannot take an item (an empty queue's, a label or filter that
// the project lacks, a binning no camera takes, a start second no editor
// makes); empty when it can.
std::string ItemRefusal(const SCHEDULER_PROJECT& project, const SCHEDULE_ITEM& item) {
  const ACQUISITION* found = project.acquisitions.FindAcquisition(item.acquisition);
  if (!found) return text_format::Format("Acquisition \"%s\" not found", item.acquisition.c_str());
  if (project.filters.FindFilter(found->Filter) < 0)
    return text_format::Format("Filter \"%s\" of acquisition \"%s\" not found",
                               found->Filter.c_str(), item.acquisition.c_str());
  if (!IsValidBinningFactor(found->Binning))
    return text_format::Format("Binning %s of acquisition \"%s\" is not valid",
                               BinningFactorToText(found->Binning).c_str(),
                               item.acquisition.c_str());
  if (!item.HasValidStartTime())
    return text_format::Format("Start time %d of acquisition \"%s\" is not valid", item.StartTime,
                               item.acquisition.c_str());
  return {};
}

}  // namespace

int SynchronizedStartDelayMs(const SYSTEMTIME& now, int startTime) {
  SYSTEMTIME target = now;
  target.wSecond = static_cast<WORD>(startTime);
  target.wMilliseconds = 0;
  if (startTime <= now.wSecond) target = AddSeconds(target, 60);
  return DiffSystemTimeMs(target, now);
}

// The run state of the procedure.
struct CHaldenScheduleThread::Run {
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<CCameraBase> camera;
  bool firstPass = true;
  bool startNeeded = true;
  bool inPreSchedule = false;
  bool postStarted = false;
  CScheduleQueue* current = nullptr;
};

CHaldenScheduleThread::CHaldenScheduleThread(CScheduler& owner, SchedulerEventPtr abort)
    : CScheduleThreadBase(owner, std::move(abort), kClassName) {}

CHaldenScheduleThread::~CHaldenScheduleThread() {
  LogDebug("EndThread", "Ending HaldenScheduleThread.");
  CScheduleThreadBase::EndThread();
}

BOOL CHaldenScheduleThread::EndThread() {
  LogDebug("EndThread", "Ending HaldenScheduleThread.");
  return CScheduleThreadBase::EndThread();
}

BOOL CHaldenScheduleThread::StartThread() {
  if (IsRunning()) {
    LogError("StartThread", "ScheduleThread already running.");
    return FALSE;
  }
  LogDebug("StartThread", "Starting ScheduleThread.");
  if (!BeginWorker([this] { ScheduleThread(); })) {
    LogError("StartThread", "Error starting ScheduleThread.");
    CScheduleThreadBase::EndThread();
    return FALSE;
  }
  return TRUE;
}

bool CHaldenScheduleThread::Evaluate(const SCHEDULER_PROJECT& project, bool verbose,
                                     std::string& condition) {
  return EvaluateEphemeris(project.site, verbose, condition);
}

void CHaldenScheduleThread::ScheduleThread() {
  LogDebug(kProc, "Thread has started.");
  SetRunning(true);
  if (!m_pOwner.Connect()) {
    LogDebug(kProc, "Error connecting to instrument.");
    m_pOwner.Disconnect(FALSE);
    PostSystemState(kStateStopped);
    SetRunning(false);
    m_pOwner.StartUnInitializeThread();
    return;
  }
  Run run;
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.camera = m_pOwner.GetCamera();
  m_pOwner.m_ScheduleQueue.Reset();
  SendStatusText(kStatusOpen, "Starting a schedule mode acquisition.\n");
  SendOverlayText("", kOverlayFadeOut);
  if (run.project) DumpSettings(*run.project, run.instrument.get());

  const auto runnable = [&](const SCHEDULE_ITEM& item) {
    return ItemRefusal(*run.project, item).empty();
  };
  const std::vector<SCHEDULE_ITEM>& items = m_pOwner.m_ScheduleQueue.Items();
  if (run.project && std::none_of(items.begin(), items.end(), runnable)) {
    // A queue that cannot run says first why each of its items cannot.
    std::set<std::string> told;
    for (const SCHEDULE_ITEM& item : items) {
      const std::string refusal = ItemRefusal(*run.project, item);
      if (told.insert(refusal).second) LogError(kProc, "%s.", refusal.c_str());
    }
  }
  if (run.camera && run.project && run.instrument && MainQueueCanRun(runnable)) {
    for (;;) {
      if (IsAborted()) break;
      std::string condition;
      const bool inRange = Evaluate(*run.project, true, condition);
      if (!inRange) {
        LogDebug(kProc, "Ephemeris out of range: [FALSE == (%s)]", condition.c_str());
        const bool standby = OutOfRangeGoesToStandby(run.firstPass, run.postStarted, run.current);
        if (standby && !Standby(run)) break;
      } else if (run.startNeeded) {
        StartSequence(run);
      }
      if (!RunItem(run)) break;
      run.firstPass = false;
    }
  }
  m_pOwner.Disconnect(FALSE);
  FinishRun();
}

bool CHaldenScheduleThread::RunItem(Run& run) {
  if (!run.current) {
    // Reached only through the out-of-range path before any start; the
    // start sequence always chooses a queue.
    StartSequence(run);
  }
  const SCHEDULER_PROJECT& project = *run.project;
  CCameraBase& camera = *run.camera;
  CInstrumentBase& instrument = *run.instrument;
  const SCHEDULE_ITEM item = run.current->GetNextItem();
  const std::string refusal = ItemRefusal(project, item);
  if (!refusal.empty()) {
    // An item the run cannot take is refused and skipped; the pause keeps
    // a queue of such items from spinning.
    LogError(kProc, "%s; the item is skipped.", refusal.c_str());
    // A skipped item still takes its place in the queue: a pre-schedule
    // ending in one must hand over to the main queue all the same.
    LeavePreScheduleAtItsEnd(run.inPreSchedule, run.postStarted, run.current);
    return WaitWithAbort({}, std::chrono::milliseconds(1000)) != 0;
  }
  const ACQUISITION acquisition = *project.acquisitions.FindAcquisition(item.acquisition);
  const int filterIndex = project.filters.FindFilter(acquisition.Filter);

  if (instrument.HasFilterWheel()) {
    SendStatusText(kStatusOpen, "Changing to filter #%d (%s) ... ", filterIndex + 1,
                   acquisition.Filter.c_str());
    if (!instrument.ChangeFilter(filterIndex + 1)) {
      LogError(kProc, "Filter change failed.");
      SendStatusText(kStatusClose, "ERROR!\n");
      m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter change failed");
      return false;
    }
    SendStatusText(kStatusClose, " Done.\n");
  }
  if (instrument.HasShutter(true)) m_pOwner.SetDark(acquisition.DarkFrame ? TRUE : FALSE);
  if (!camera.SetupExposureCont(acquisition.Exposure, acquisition.Binning, acquisition.CCDGain,
                                acquisition.EMGain, acquisition.NumExposures, nullptr)) {
    LogError(kProc, "Error setting up exposure for acquisition %s.", acquisition.Label.c_str());
    m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Camera, "exposure set-up failed");
    return false;
  }
  int readoutMs = 0;
  if (!camera.GetReadoutTime(readoutMs)) {
    LogError(kProc, "Error getting readout time for exposure.");
    m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Camera, "read-out time not read");
    return false;
  }
  if (item.StartTime != -1) {
    const int delay = SynchronizedStartDelayMs(GetUtcSystemTime(), item.StartTime);
    SendStatusText(kStatusOpen, "Waiting for %d ms before acquiring data for acquisition %s ... ",
                   delay, acquisition.Label.c_str());
    if (WaitWithAbort({}, std::chrono::milliseconds(delay)) == 0) {
      SendStatusText(kStatusClose, "Aborting.\n");
      return false;
    }
    SendStatusText(kStatusClose, "Done.\n");
  }
  SYSTEMTIME t = GetUtcSystemTime();
  t.wMilliseconds = 0;
  const std::string path =
      BuildScheduleOutputTemplate(project.imageRootPath, t, project.site.GetSiteID(),
                                  acquisition.Label, acquisition.NumExposures);
  camera.SetOutputFile(path, project.png, project.tiff, FALSE, TRUE, project.imageRootPath);
  SendStatusText(kStatusOpen, "Acquiring data for acquisition %s ... ", acquisition.Label.c_str());
  camera.SetFilterIndex(filterIndex);

  IMAGE_INFO info;
  RECORD_SOURCES sources;
  sources.site = &project.site;
  sources.filters = &project.filters;
  sources.instrument = &instrument;
  auto log = m_pOwner.Log();
  sources.log = log.get();
  const SYSTEMTIME start = GetUtcSystemTime();
  FillImageInfo(&info, acquisition, acquisition.DarkFrame ? TRUE : FALSE, &start, sources);
  camera.GetTemp(info.CCDTemperature);

  auto done = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
  if (!camera.StartAcquisition(m_hAbort.get(), done.get(), info, m_pOwner.Messages().GetOwner())) {
    // Without a started acquisition no done would ever come.
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "Error starting the acquisition %s.", acquisition.Label.c_str());
    m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Camera, "acquisition did not start");
    return false;
  }
  if (WaitWithAbort({done.get()}, platform::Event::kInfinite) == 0) {
    SendStatusText(kStatusClose, "Aborting.");
    // Nobody asked for this abort: the camera's driver set it, its
    // acquisition failed.
    if (!m_pOwner.WasStopAsked())
      m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Camera, "acquisition failed");
    if (!WaitForDoneAfterAbort(*done, kProc)) {
      // The driver may still end later and set its events.
      std::weak_ptr<CCameraBase> weak = run.camera;
      m_pOwner.KeepEventsAlive({done, m_hAbort}, [weak] {
        auto camera = weak.lock();
        return !camera || camera->IsCameraIdle();
      });
    }
    return false;
  }
  CloseAcquisitionStatus(kProc, camera);

  LeavePreScheduleAtItsEnd(run.inPreSchedule, run.postStarted, run.current);
  return true;
}

void CHaldenScheduleThread::StartSequence(Run& run) {
  CCameraBase& camera = *run.camera;
  if (camera.IsCoolerEnabled() && camera.EnableCooler())
    SendStatusText(kStatusOpen, "Camera cooling has been enabled.\n");
  if (auto devices = m_pOwner.Host().GetDevices()) devices->NotifyInRange();
  if (camera.IsCoolerEnabled()) {
    SendStatusText(kStatusOpen, "Waiting for camera to cool to operating temperature ... ");
    auto locked = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    auto failed = std::make_shared<platform::Event>(platform::Event::Reset::Auto);
    const auto since = platform::GetClock().SteadyNow();
    std::weak_ptr<CCameraBase> weak = run.camera;
    m_pOwner.KeepEventsAlive({locked, failed, m_hAbort}, [weak, since] {
      return weak.expired() || platform::GetClock().SteadyNow() - since > std::chrono::hours(1);
    });
    camera.NotifyWhenTempLocked(locked.get(), failed.get(), m_hAbort.get());
    switch (WaitWithAbort({locked.get(), failed.get()}, platform::Event::kInfinite)) {
      case 1:
        SendStatusText(kStatusClose, "Done.\n");
        break;
      case 2:
        SendStatusText(kStatusClose, "Warning!\n");
        LogWarning(kProc, "Camera did not cool to operating temperature, continuing anyways.");
        break;
      default:
        SendStatusText(kStatusClose, "Aborting.\n");
        break;
    }
  }
  run.startNeeded = false;
  if (m_pOwner.m_PreScheduleQueue.GetCount() > 0) {
    run.current = &m_pOwner.m_PreScheduleQueue;
    run.inPreSchedule = true;
    LogDebug(kProc, "Starting pre-schedule queue.");
  } else {
    run.current = &m_pOwner.m_ScheduleQueue;
    run.inPreSchedule = false;
    LogDebug(kProc, "Starting schedule queue.");
  }
  run.current->Reset();
  run.postStarted = false;
}

bool CHaldenScheduleThread::Standby(Run& run) {
  PostSystemState(kStateStandby);
  SendStatusText(kStatusOpen, "Ephemeris have gone out of range.\n");
  if (auto outOfRange = m_pOwner.GetOutOfRangeEvent()) outOfRange->Set();
  m_pOwner.SetupShutter(SHUTTER_DISABLED_CLOSED);
  if (auto devices = m_pOwner.Host().GetDevices()) devices->NotifyOutOfRange();
  if (!run.camera) return false;
  CCameraBase& camera = *run.camera;

  SendStatusText(kStatusOpen, "Resetting the CCD connection ... ");
  const char* failure = nullptr;
  if (!camera.CloseCamera())
    failure = "Error closing the camera";
  else if (!camera.OpenCamera())
    failure = "Error opening the camera";
  else if (!camera.ConfigureCamera())
    failure = "Error configuring the camera";
  if (failure) {
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "%s", failure);
    m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Camera, "camera reset failed");
    return false;
  }
  SendStatusText(kStatusClose, "Done.\n");
  if (camera.GetAllowCoolerDisabling() && camera.DisableCooler())
    SendStatusText(kStatusOpen, "Camera cooling has been disabled.\n");
  if (run.instrument->HasFilterWheel()) {
    LogInfo(kProc, "Resetting filterwheel.");
    SendStatusText(kStatusOpen, "Resetting filterwheel ... ");
    if (!run.instrument->Reset(true, false, nullptr, nullptr)) {
      SendStatusText(kStatusClose, "ERROR!\n");
      LogError(kProc, "Error resetting filterwheel.");
      m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter wheel reset failed");
      return false;
    }
    SendStatusText(kStatusClose, "Done.\n");
  }
  std::string condition;
  for (int counter = 0;; counter = (counter + 1) % 60) {
    if (WaitWithAbort({}, std::chrono::milliseconds(1000)) == 0) return false;
    if (Evaluate(*run.project, counter == 59, condition)) break;
  }
  LogInfo(kProc, "Ephemeris back in range: [TRUE == (%s)]", condition.c_str());
  PostSystemState(kStateRunning);
  SendStatusText(kStatusOpen, "Ephemeris have gone back into range.\n");
  StartSequence(run);
  return true;
}

void RegisterHaldenScheduleThread() {
  RegisterModeThread(kModeImagerSchedule, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CHaldenScheduleThread>(owner, std::move(abort));
  });
}

/*
 * Runs a photometer schedule, one queue item after another, until it is stopped or a step fails.
 * Each pass of the main loop tests the ephemeris, goes through Standby or PowerUp when needed, and
 * then lets RunItem set up and count one item. The steps share a Run, which holds the current
 * queue, the end of the current file period and the index tying each acquisition name to its open
 * data file. That index is built once, before the loop, and RenewFiles and RunItem both depend on
 * its order. A step that returns false ends the loop, and EndSteps then closes everything down.
 */
#include "scheduler/threads/PellorVFScheduleThread.h"

#include <cmath>
#include <map>
#include <vector>

#include "appbase/log/LogFile.h"
#include "cameras/base/OutputNames.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"
#include "scheduler/threads/HaldenScheduleThread.h"
#include "scheduler/threads/PhotometerModeSupport.h"

namespace {

constexpr const char* kProc = "ScheduleThread";

}  // namespace

// The run state of the procedure.
struct CPellorVFScheduleThread::Run {
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<ISchedulerPhotometer> photometer;
  // Name to data-file index, in the names' order; names are those of the
  // items the run can count.
  std::map<std::string, int, Utf16OrdinalOrder> fileIndex;
  // True at the start, so the first pass in range powers up; PowerUp clears it.
  bool needsPowerUp = true;
  // Never cleared once set. Some steps set it and carry on, so that their remaining work still
  // gets done, and a later test ends the run.
  bool error = false;
  bool firstFiles = true;
  bool firstPass = true;
  bool preRunning = false;
  bool postRunning = false;
  // Points at one of the scheduler's queues and does not own it. Null until PowerUp chooses the
  // queue, so RunItem needs a power-up before it.
  CScheduleQueue* current = nullptr;
  SYSTEMTIME periodEnd{};  // all zero: no files yet
};

CPellorVFScheduleThread::CPellorVFScheduleThread(CScheduler& owner, SchedulerEventPtr abort)
    : CScheduleThreadBase(owner, std::move(abort), kClassName) {}

CPellorVFScheduleThread::~CPellorVFScheduleThread() {
  // The worker ends before the engineering thread it may start goes.
  CPellorVFScheduleThread::EndThread();
}

BOOL CPellorVFScheduleThread::EndThread() {
  return CScheduleThreadBase::EndThread();
}

BOOL CPellorVFScheduleThread::StartThread() {
  return StartProcedure([this] { ScheduleThread(); }, "Error starting ScheduleThread.");
}

void CPellorVFScheduleThread::ScheduleThread() {
  LogInfo(kProc, "Thread has started.");
  SetRunning(true);
  // Nothing has been opened yet, so a failed connection has its own short ending in place of
  // EndSteps.
  if (!m_pOwner.Connect()) {
    m_pOwner.Disconnect(FALSE);
    SendSystemState(kStateStopped);
    SetRunning(false);
    m_pOwner.StartUnInitializeThread();
    return;
  }
  Run run;
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.photometer = m_pOwner.Host().GetPhotometer();
  m_pOwner.m_ScheduleQueue.Reset();
  SendStatusText(kStatusOpen, "Starting a schedule mode acquisition.\n");
  SendOverlayText("", kOverlayFadeOut);
  if (!run.project || !run.instrument || !run.photometer) {
    LogError(kProc, "The run has no project, instrument or photometer.");
    return EndSteps(run);
  }

  // One data file per name that the run can count; an item it cannot (a
  // label or filter the project lacks) is refused here once and skipped.
  const SCHEDULER_PROJECT& project = *run.project;
  for (const CScheduleQueue* queue :
       {&m_pOwner.m_ScheduleQueue, &m_pOwner.m_PreScheduleQueue, &m_pOwner.m_PostScheduleQueue}) {
    for (const SCHEDULE_ITEM& item : queue->Items()) {
      // A name already in the map was accepted from an earlier item or queue; items that share an
      // acquisition share its data file.
      if (run.fileIndex.count(item.acquisition)) continue;
      const ACQUISITION* a = project.acquisitions.FindAcquisition(item.acquisition);
      if (!a)
        LogError(kProc, "Acquisition \"%s\" not found; its items are skipped.",
                 item.acquisition.c_str());
      else if (project.filters.FindFilter(a->Filter) < 0)
        LogError(kProc, "Filter \"%s\" of acquisition \"%s\" not found; its items are skipped.",
                 a->Filter.c_str(), item.acquisition.c_str());
      else
        run.fileIndex.emplace(item.acquisition, 0);
    }
  }
  int index = 0;
  // The numbers follow the map's own order: three names get 0, 1 and 2. RenewFiles walks the same
  // map to build its lists, so entry 1 there is the file of index 1 here. Adding or removing names
  // after this point would break the match.
  for (auto& entry : run.fileIndex) entry.second = index++;

  DumpSettings(project, run.instrument.get());
  m_pOwner.Messages().Post(platform::WM_RESET_DATA_DISPLAY);
  // The refused names were logged above; a start second no editor makes
  // is refused when the item comes up.
  if (!MainQueueCanRun([&run](const SCHEDULE_ITEM& item) {
        return run.fileIndex.count(item.acquisition) > 0 && item.HasValidStartTime();
      }))
    return EndSteps(run);

  while (!IsAborted()) {
    std::string condition;
    if (!EvaluateEphemeris(project.site, true, condition)) {
      LogDebug(kProc, "Ephemeris out of range: [FALSE == (%s)]", condition.c_str());
      // Being out of range does not always mean standby. When the answer is no, the loop goes on
      // to RunItem and takes the next item without a power-up.
      const bool standby = OutOfRangeGoesToStandby(run.firstPass, run.postRunning, run.current);
      // Standby returns true only after its own PowerUp has succeeded, so the pass can go straight
      // on to an item.
      if (standby && !Standby(run)) break;
    } else if (run.needsPowerUp && !PowerUp(run)) {
      break;
    }
    if (!RunItem(run)) break;
    run.firstPass = false;
  }
  EndSteps(run);
}

// A failed step is logged and shown, but nothing is returned and run.error is not touched. One
// device that fails to switch therefore does not keep the next from being switched.
void CPellorVFScheduleThread::PowerStep(const char* info, const char* status,
                                        const std::function<BOOL()>& step, const char* error) {
  LogInfo(kProc, "%s", info);
  SendStatusText(kStatusOpen, "%s", status);
  if (step()) {
    SendStatusText(kStatusClose, "Done.\n");
  } else {
    SendStatusText(kStatusClose, "ERROR.\n");
    LogError(kProc, "%s", error);
  }
}

// Raises the out-of-range event before stopping the thread; PowerUp clears it again ahead of the
// next start. EndSteps calls this too, even when no engineering thread was ever started.
void CPellorVFScheduleThread::StopEngineeringThread() {
  if (auto outOfRange = m_pOwner.GetOutOfRangeEvent()) outOfRange->Set();
  m_engineering.Stop();
}

// Shuts down for the time out of range, then polls until the ephemeris allows work again. The PMT
// goes off before its cooler, the reverse of PowerUp. Returns false on a stop or an error,
// otherwise the result of PowerUp.
bool CPellorVFScheduleThread::Standby(Run& run) {
  ISchedulerPhotometer& photometer = *run.photometer;
  CInstrumentBase& instrument = *run.instrument;
  run.preRunning = false;
  run.postRunning = false;
  PostSystemState(kStateStandby);
  SendStatusText(kStatusOpen, "Ephemeris have gone out of range.\n");
  StopEngineeringThread();
  if (!photometer.CloseDataFiles()) {
    SendStatusText(kStatusOpen, "Error closing data files.\n");
    LogError(kProc, "Error closing data files.");
    // Does not return yet: the shutter must still be closed and the PMT powered down. The test
    // after the filter wheel reset ends the run.
    run.error = true;
  }
  // The data files are closed now, so their period is ended at this moment. The next item starts
  // later than this, which makes RunItem open new files even within the same hour.
  run.periodEnd = GetUtcSystemTime();
  if (instrument.SetShutterState(0))
    LogInfo(kProc, "Shutter has been closed.");
  else
    LogError(kProc, "Error closing shutter.");
  if (auto devices = m_pOwner.Host().GetDevices()) devices->NotifyOutOfRange();

  PowerStep(
      "Powering down PMT.", "Powering down PMT ... ", [&] { return photometer.EnablePmt(FALSE); },
      "Error powering down PMT.");
  PowerStep(
      "Powering down PMT cooler.", "Powering down PMT cooler ... ",
      [&] { return photometer.EnablePmtCooler(FALSE); }, "Error powering down PMT cooler.");
  if (instrument.HasFilterWheel()) {
    LogInfo(kProc, "Resetting filterwheel.");
    SendStatusText(kStatusOpen, "Resetting filterwheel ... ");
    if (instrument.Reset(true, false, nullptr, nullptr)) {
      SendStatusText(kStatusClose, "Done.\n");
    } else {
      SendStatusText(kStatusClose, "ERROR!\n");
      LogError(kProc, "Error resetting filterwheel.");
    }
  }
  if (run.error) return false;

  std::string condition;
  // One pass takes about a second and k wraps from 59 to 0, so the second argument is true on the
  // 60th pass, the 120th and so on, about once a minute. The main loop passes true on each of its
  // passes.
  for (int k = 0;; k = (k + 1) % 60) {
    if (WaitWithAbort({}, std::chrono::milliseconds(1000)) == 0) return false;
    if (EvaluateEphemeris(run.project->site, k == 59, condition)) break;
  }
  LogInfo(kProc, "Ephemeris back in range: [TRUE == (%s)]", condition.c_str());
  PostSystemState(kStateRunning);
  SendStatusText(kStatusOpen, "Ephemeris have gone back into range.\n");
  run.needsPowerUp = true;
  return PowerUp(run);
}

// Besides the power, this starts the engineering thread and picks the queue, so each return from
// standby begins the schedule again from its first item. A PMT that does not stabilize makes the
// result false, but the remaining steps still run, and EndSteps stops the thread started here.
bool CPellorVFScheduleThread::PowerUp(Run& run) {
  ISchedulerPhotometer& photometer = *run.photometer;
  PowerStep(
      "Powering up PMT cooler.", "Powering up PMT cooler ... ",
      [&] { return photometer.EnablePmtCooler(TRUE); }, "Error powering up PMT cooler.");
  if (auto devices = m_pOwner.Host().GetDevices()) devices->NotifyInRange();
  PowerStep(
      "Powering up PMT.", "Powering up PMT ... ", [&] { return photometer.EnablePmt(TRUE); },
      "Error powering up PMT.");

  LogInfo(kProc, "Waiting for PMT to stabilize.");
  SendStatusText(kStatusOpen, "Waiting for PMT to stabilize ... ");
  auto done = NewPhotometerEvent();
  auto failed = NewPhotometerEvent();
  // A wait that could not start would never report.
  const int outcome = photometer.WaitForPmtStabilize(done, failed, m_hAbort)
                          ? WaitWithAbort({done.get(), failed.get()}, platform::Event::kInfinite)
                          : 2;
  if (outcome == 0) {
    // A stop during the wait is recorded as an error so that PowerUp returns false and the main
    // loop ends; no error message is given for it.
    run.error = true;
  } else if (outcome == 1) {
    LogInfo(kProc, "PMT has been stabilized.");
    SendStatusText(kStatusClose, "Done.\n");
  } else {
    LogError(kProc, "Error waiting for PMT to stabilize.");
    SendStatusText(kStatusClose, "ERROR.\n");
    run.error = true;
  }

  // One engineering thread at a time: Start joins the one before.
  if (auto outOfRange = m_pOwner.GetOutOfRangeEvent()) outOfRange->ResetEvent();
  ENGINEERING_THREAD_SETUP setup;
  setup.rootPath = run.project->imageRootPath;
  setup.instrument = run.instrument;
  setup.log = m_pOwner.Log();
  // The function keeps its own share of the project but uses this object directly, so the
  // engineering thread must have ended before this object is destroyed.
  setup.sky = [this, project = run.project] { return m_pOwner.Host().GetSky(project->site); };
  if (!m_engineering.Start(std::move(setup)))
    LogError(kProc, "Error starting engineering data thread.");

  run.needsPowerUp = false;
  const char* message;
  // A pre-schedule with items runs first, and RunItem hands over to the main queue at its end. An
  // empty one is passed over.
  if (m_pOwner.m_PreScheduleQueue.GetCount() > 0) {
    run.current = &m_pOwner.m_PreScheduleQueue;
    run.preRunning = true;
    message = "Starting pre-schedule queue.";
  } else {
    run.current = &m_pOwner.m_ScheduleQueue;
    run.preRunning = false;
    message = "Starting schedule queue.";
  }
  run.current->Reset();
  LogDebug(kProc, "%s", message);
  run.postRunning = false;
  return !run.error;
}

// Opens a fresh set of data files, one for each name in fileIndex, and sets the time at which the
// next set is due. Any failure is left in run.error, which RunItem tests right after the call.
void CPellorVFScheduleThread::RenewFiles(Run& run, const SYSTEMTIME& start) {
  const SCHEDULER_PROJECT& project = *run.project;
  const std::string& period = project.dataSavePeriod;
  SYSTEMTIME stamp;
  if (period == "Minute") {
    // Adding one period and then truncating gives the next boundary: a start at 22:14:40 becomes
    // 22:15:40 and then 22:15:00.
    run.periodEnd = TruncateToMinute(AddSeconds(start, 60));
    stamp = TruncateToMinute(start);
  } else if (period == "Day") {
    run.periodEnd = TruncateToDay(AddSeconds(start, 86400));
    stamp = TruncateToDay(start);
  } else {
    if (period != "Hour")
      LogWarning(kProc, "Data Save Period is not a valid option (%s), using hourly instead",
                 period.c_str());
    // A start at 22:14:40 gives a period end of 23:00:00 and a stamp of 22:00:00. An unknown
    // period setting comes here too, after its warning.
    run.periodEnd = TruncateToHour(AddSeconds(start, 3600));
    stamp = TruncateToHour(start);
  }
  // The first files of a run carry the exact start, 22:14:40 in that example, not the start of the
  // period. This happens once per run; files opened after a standby use the truncated stamp again.
  if (run.firstFiles) {
    stamp = start;
    run.firstFiles = false;
  }

  const double defaultFoV = run.instrument->GetInstrumentSettings().ZLCSettings.DefaultFoV;
  auto log = m_pOwner.Log();
  RECORD_SOURCES sources;
  sources.site = &project.site;
  sources.filters = &project.filters;
  sources.instrument = run.instrument.get();
  sources.log = log.get();
  std::vector<PHOTOMETER_FILE_HEADER> headers;
  std::vector<std::string> paths;
  for (const auto& entry : run.fileIndex) {
    // The lookup cannot fail: fileIndex holds only names that were found in this same project when
    // the run began.
    ACQUISITION a = *project.acquisitions.FindAcquisition(entry.first);
    // A negative value stands for the instrument's default. It is replaced in this copy, so the
    // header records the field of view in use and the project stays unchanged.
    if (a.FoV < 0) a.FoV = defaultFoV;
    PHOTOMETER_FILE_HEADER header;
    const SYSTEMTIME now = GetUtcSystemTime();
    FillPhotometerFileHeader(&header, a, a.DarkFrame ? TRUE : FALSE, &now, sources);
    headers.push_back(header);
    paths.push_back(FreePhotometerDataFilePath(project.imageRootPath, project.site.GetSiteID(),
                                               stamp, start, a.Label, log.get()));
    // All paths are checked before any file is opened, so a single bad one refuses the whole set.
    if (!IsPathUnderRoot(paths.back(), project.imageRootPath)) {
      LogError(kProc, "Data file path outside the data folder - \"%s\"", paths.back().c_str());
      SendStatusText(kStatusOpen, "Error creating data files.\n");
      run.error = true;
      return;
    }
  }
  if (!run.photometer->OpenDataFiles(static_cast<int>(paths.size()), paths, headers)) {
    SendStatusText(kStatusOpen, "Error creating data files.\n");
    LogError(kProc, "Error creating data files.");
    run.error = true;
  }
}

// Takes the next item from the current queue and sees it through: filter, field of view, dark
// setting, counter setup, data files, start time and counting. Returns true when the run should go
// on, which includes a skipped item, and false when it should end.
bool CPellorVFScheduleThread::RunItem(Run& run) {
  const SCHEDULER_PROJECT& project = *run.project;
  CInstrumentBase& instrument = *run.instrument;
  ISchedulerPhotometer& photometer = *run.photometer;
  const SCHEDULE_ITEM item = run.current->GetNextItem();
  const auto entry = run.fileIndex.find(item.acquisition);
  const bool validStart = item.HasValidStartTime();
  if (entry == run.fileIndex.end() || !validStart) {
    // Refused at the start (or an empty queue), or a start second no
    // editor makes; the pause keeps a queue of such items from spinning.
    if (entry != run.fileIndex.end())
      LogError(kProc, "Start time %d of acquisition \"%s\" is not valid; the item is skipped.",
               item.StartTime, item.acquisition.c_str());
    // A skipped item still takes its place in the queue: a pre-schedule
    // ending in one must hand over to the main queue all the same.
    LeavePreScheduleAtItsEnd(run.preRunning, run.postRunning, run.current);
    return WaitWithAbort({}, std::chrono::milliseconds(1000)) != 0;
  }
  const ACQUISITION a = *project.acquisitions.FindAcquisition(item.acquisition);
  const int filterIndex = project.filters.FindFilter(a.Filter);

  if (instrument.HasFilterWheel()) {
    SendStatusText(kStatusOpen, "Changing to filter #%d ... ", filterIndex + 1);
    if (!instrument.ChangeFilter(filterIndex + 1)) {
      LogError(kProc, "Filter change failed.");
      SendStatusText(kStatusClose, "ERROR!\n");
      m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter change failed");
      return false;
    }
    SendStatusText(kStatusClose, "Done.\n");
  }
  if (run.error) return false;
  const _INSTRUMENT_SETTINGS settings = instrument.GetInstrumentSettings();
  if (settings.Model == MODEL_PELLOR_VF) {
    const double fov = a.FoV < 0 ? settings.ZLCSettings.DefaultFoV : a.FoV;
    // A lens within 0.001 degrees of the wanted value is not moved, so consecutive items with the
    // same field of view cost no lens movement.
    if (std::fabs(photometer.GetFov() - fov) > 0.001) {
      SendStatusText(kStatusOpen, "Changing FoV to %.1f\u00b0 ...", fov);
      if (photometer.SetFov(fov)) {
        SendStatusText(kStatusClose, " Done.\n");
      } else {
        LogError(kProc, "Error setting FoV.");
        SendStatusText(kStatusClose, " ERROR!\n");
        // The item is still set up below, but the test after the file renewal ends the run before
        // any counting.
        run.error = true;
      }
    }
  }
  if (instrument.HasShutter(true)) m_pOwner.SetDark(a.DarkFrame ? TRUE : FALSE);
  // Done before the clock is read, so the time this takes does not eat into the wait worked out
  // below. The last argument selects the item's data file by its fileIndex number.
  if (!photometer.SetupAcquisition(a.GateTime, static_cast<int>(a.NumGates), filterIndex,
                                   entry->second)) {
    SendStatusText(kStatusOpen, "Error configuring data acquisition.\n");
    LogError(kProc, "Error setting up C8855 acquisition.");
    return false;
  }

  // Counting begins one gate before the chosen second of the minute.
  const SYSTEMTIME now = GetUtcSystemTime();
  SYSTEMTIME start = now;
  // A StartTime of -1 means no fixed second, and the item starts at once. Otherwise, with a delay
  // of 20000 ms and a gate of 500000 microseconds, start lies 19.5 s after now. With a delay of
  // 200 ms and the same gate it lies 300 ms in the past, and the item is reported below as missed.
  if (item.StartTime != -1)
    start = SubtractMicroseconds(
        AddMilliseconds(now, static_cast<uint32_t>(SynchronizedStartDelayMs(now, item.StartTime))),
        static_cast<uint32_t>(photometer.GetGateTimeUs(a.GateTime)));
  // The planned start decides, not the present time: an item set up at 22:59:50 to start at
  // 23:00:10 already goes into the files of the new hour. A start exactly at the period end also
  // belongs to the new files. Otherwise the open files are used again.
  if (IsZeroSystemTime(run.periodEnd) || !IsSystemTimeBefore(start, run.periodEnd))
    RenewFiles(run, start);
  if (run.error) return false;

  if (item.StartTime != -1) {
    // The clock is read again because opening files may have taken time since now was set.
    const SYSTEMTIME t = GetUtcSystemTime();
    if (IsSystemTimeBefore(t, start)) {
      const int ms = DiffSystemTimeMs(start, t);
      SendStatusText(kStatusOpen, "Waiting for %d ms before acquiring data for acquisition %s ...",
                     ms, a.Label.c_str());
      WaitWithAbort({}, std::chrono::milliseconds(ms));
      SendStatusText(kStatusClose, " Done.\n");
    } else {
      // A late item is not dropped: the delay is reported and the counting starts immediately.
      const int ms = DiffSystemTimeMs(t, start);
      SendStatusText(kStatusOpen, "Missed starting time for acquisition %s by %d ms.",
                     a.Label.c_str(), ms);
      LogWarning(kProc, "Missed starting time for acquisition %s by %d ms.", a.Label.c_str(), ms);
    }
  }

  SendStatusText(kStatusOpen, "Acquiring data for acquisition %s ... ", a.Label.c_str());
  auto done = NewPhotometerEvent();
  auto failed = NewPhotometerEvent();
  // A run that could not start is an acquisition error: nothing would end it.
  const int outcome =
      photometer.StartAcquisition(m_hAbort, done, failed, m_pOwner.Messages().GetOwner())
          ? WaitWithAbort({done.get(), failed.get()}, platform::Event::kInfinite)
          : 2;
  if (outcome == 0) {
    SendStatusText(kStatusClose, " Aborting.\n");
    // The photometer must be done with the stopped acquisition before EndSteps closes the data
    // files.
    photometer.WaitForAcquisition();
    return false;
  }
  if (outcome == 2) {
    LogError(kProc, "Error during acquisition.");
    SendStatusText(kStatusClose, " ERROR.\n");
    // EndSteps closes the files once more after this, so the call has to stand being repeated.
    photometer.CloseDataFiles();
    return false;
  }
  SendStatusText(kStatusClose, " Done.\n");

  LeavePreScheduleAtItsEnd(run.preRunning, run.postRunning, run.current);
  return true;
}

// The engineering thread was given the instrument, so it is stopped before the disconnect, and the
// data files are closed in between. The photometer may be null here, when the run ended for lack
// of one.
void CPellorVFScheduleThread::EndSteps(Run& run) {
  StopEngineeringThread();
  if (run.photometer) run.photometer->CloseDataFiles();
  m_pOwner.Disconnect(FALSE);
  FinishRun();
}

void RegisterPellorVFScheduleThread() {
  RegisterModeThread(kModePhotometerSchedule, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CPellorVFScheduleThread>(owner, std::move(abort));
  });
}

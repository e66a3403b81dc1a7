/*
 * Carries out one photometer run started by hand, either a single gated acquisition into a file or
 * continuous counting. ScheduleThread copies the settings and connects, Prepare readies the
 * hardware, and m_bFocus then sends the run to Count or to Acquire. These steps share one Run on
 * the worker's stack: each sets its outcome flags there and returns. The ending reads the flags to
 * choose its messages, then disconnects and finishes the run whichever step it came from. The same
 * abort event is handed to the photometer and watched by the waits, so one stop reaches both.
 */
#include "scheduler/threads/PellorVFManualThread.h"

#include <filesystem>
#include <map>

#include "appbase/util/PathUtil.h"
#include "appbase/util/SystemTime.h"
#include "cameras/base/OutputNames.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Event.h"
#include "platform/KnownFolders.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"

namespace {
constexpr const char* kProc = "ScheduleThread";
}  // namespace

size_t PathCharacterCount(const std::string& path) {
  size_t n = 0;
  // For the bytes C3 A9, one accented letter, C3 & C0 is C0 and counts, while A9 & C0 is 80 and
  // does not, so the result is 1. An empty path gives 0.
  for (unsigned char c : path)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The shared pointers hold the project, instrument and photometer until the run is over. They stay
// null when the connection fails, so the ending tests the photometer before using it.
struct CPellorVFManualThread::Run {
  CManualSettings settings;
  SCHEDULER_CALIBRATION calibration;
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<ISchedulerPhotometer> photometer;
  // Zero-based place in the project's filter list, -1 until Prepare has found the filter. The
  // counter takes this value, the filter wheel takes it plus one.
  int filterIndex = -1;
  bool error = false;
  bool aborted = false;
  // Mode 7: the stop came before the counting started.
  bool stoppedBeforeCounting = false;
  // Mode 8: the acquisition finished.
  bool completed = false;
};

CPellorVFManualThread::CPellorVFManualThread(CScheduler& owner, SchedulerEventPtr abort,
                                             const char* className, bool focus)
    : CImagerModeThread(owner, std::move(abort), className), m_bFocus(focus) {}

BOOL CPellorVFManualThread::StartThread() {
  return StartProcedure([this] { ScheduleThread(); }, "Error starting ScheduleThread.");
}

void CPellorVFManualThread::ScheduleThread() {
  LogInfo(kProc, "Thread has started.");
  SetRunning(true);
  Run run;
  // The whole run reads this one copy, so the hardware setup, the file name and the file header
  // agree with each other.
  run.settings = CopyManualSettings(m_bFocus);

  // A failed connection does not return early: it goes through the same ending below, so the
  // acquire mode still advances its number and both modes still finish the run.
  if (!m_pOwner.Connect()) {
    LogError(kProc, "Error connecting to instrument.");
    run.error = true;
  } else {
    run.calibration = m_pOwner.GetCalibrationSettings();
    if (Prepare(run)) {
      if (m_bFocus)
        Count(run);
      else
        Acquire(run);
    }
  }

  if (m_bFocus) {
    // A stop before the counting leaves out only this log line; the closing overlay and status
    // below are still sent.
    if (!run.stoppedBeforeCounting) LogInfo(kProc, "Exiting continuous acquisition mode.");
    if (run.error) {
      SendStatusText(kStatusOpen, "Errors occurred. See System Log for details.\n");
    } else {
      // Counting ends only on a stop, which is this mode's normal end.
      SendOverlayText("CONTINUOUS\nACQUISITION\nCOMPLETE", kOverlayShow);
      SendStatusText(kStatusOpen, "Finished continuous data acquisition.\n");
      m_pOwner.Abort(FALSE);
    }
  } else {
    // A completed acquisition has already sent its messages in Acquire. A stopped one gets only
    // the log line here, since error stays false.
    if (!run.completed) {
      LogInfo(kProc, "Exiting acquire acquisition mode.");
      if (run.error) SendStatusText(kStatusOpen, "Errors occurred. See System Log for details.\n");
    }
    if (run.photometer) run.photometer->CloseDataFiles();
    // Every run uses up its number, so the next file never reuses it.
    m_pOwner.Host().AdvanceAcquisitionNumber();
  }
  // Comes after the data file is closed, and runs after a failed Connect as well.
  m_pOwner.Disconnect(FALSE);
  FinishRun();
}

// Returns false for a failure and for a stop alike; run.error or run.aborted tells the ending
// which it was. The slow attenuator move is started early and waited for late, so that it overlaps
// the filter change and the lamp.
bool CPellorVFManualThread::Prepare(Run& run) {
  const CManualSettings& settings = run.settings;
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.photometer = m_pOwner.Host().GetPhotometer();
  // Lets a failing step mark the run and leave in one statement. The stop further down does not
  // use it, because a stop must not be reported as an error.
  auto fail = [&run] {
    run.error = true;
    return false;
  };
  if (!run.project || !run.instrument || !run.photometer) {
    LogError(kProc, "No photometer to acquire with.");
    return fail();
  }
  ISchedulerPhotometer& photometer = *run.photometer;
  CInstrumentBase& instrument = *run.instrument;

  SendStatusText(kStatusOpen, "Powering up PMT ... ");
  if (!photometer.EnablePmt(TRUE)) {
    SendStatusText(kStatusClose, "Error.\n");
    return fail();
  }
  SendStatusText(kStatusClose, "Done.\n");

  SendStatusText(kStatusOpen, "Starting a manual acquisition.\n");
  SendOverlayText("", kOverlayFadeOut);

  const bool sphere = m_pOwner.IsSphereInUse() != FALSE;
  auto attenuatorDone = AutoEvent();
  auto attenuatorFailed = AutoEvent();
  // Only starts the move. Its two events are declared outside this block because the wait for them
  // comes after the filter and the lamp.
  if (sphere) {
    SendStatusText(kStatusClose, "Sending the variable attenuator to %d.\n", settings.LBSPosition);
    auto attenuator = m_pOwner.Host().GetAttenuator();
    if (!attenuator || !attenuator->MoveToAsync(settings.LBSPosition, attenuatorDone,
                                                attenuatorFailed, m_hAbort)) {
      LogError(kProc, "Error setting the variable attenuator position.");
      return fail();
    }
  }

  // The counter and the wheel need a real position of the list.
  run.filterIndex = run.project->filters.FindFilter(settings.Acquisition.Filter);
  if (run.filterIndex < 0) {
    LogError(kProc, "Filter \"%s\" is not in the filter list.",
             settings.Acquisition.Filter.c_str());
    return fail();
  }
  int position = 0;
  // Wheel positions count from 1 and the list from 0, so list index 2 is position 3. A wheel
  // already at that position is left alone.
  if (instrument.HasFilterWheel() && instrument.GetCurrentFilter(&position) &&
      position != run.filterIndex + 1) {
    SendStatusText(kStatusClose, "Changing to filter #%d ... ", run.filterIndex + 1);
    if (!instrument.ChangeFilter(run.filterIndex + 1)) {
      LogError(kProc, "Error changing to filter #%d.", run.filterIndex + 1);
      SendStatusText(kStatusClose, "ERROR!\n");
      m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter change failed");
      return fail();
    }
    SendStatusText(kStatusClose, "Done.\n");
  }

  if (sphere) {
    // Only a failed lamp step ends the run here; without a sphere object the lamp is skipped, and
    // the attenuator is waited for in either case.
    if (auto rig = m_pOwner.Host().GetSphere())
      if (SetLamp(*rig, run.calibration, settings.ISLampOn) == Step::Failed) return fail();
    switch (WaitForAttenuator(*attenuatorDone, *attenuatorFailed)) {
      case Step::Done:
        break;
      case Step::Failed:
        return fail();
      case Step::Aborted:
        run.aborted = true;
        return false;
    }
  }

  // Only this model has its field of view set; the other photometer goes straight on to the
  // shutter and the counting.
  if (instrument.GetModel() == MODEL_PELLOR_VF) {
    // The stored value itself: the lens knows its fields of view only to
    // within a thousandth of a degree.
    const double fov = settings.Acquisition.FoV;
    SendStatusText(kStatusOpen, "Changing FoV to %.1f\xC2\xB0 ... ", fov);
    if (!photometer.SetFov(fov)) {
      LogError(kProc, "Error changing the FoV to %.1f\xC2\xB0.", fov);
      SendStatusText(kStatusClose, "ERROR!\n");
      return fail();
    }
    SendStatusText(kStatusClose, "Done.\n");
  }
  return true;
}

// Puts the acquisition number into the template, then adds the root folder and the extension. The
// length and the location are checked before a folder is created, so a refused path leaves nothing
// behind on the disk. Callers need only test for an empty result, as each failure is logged and
// shown here.
std::string CPellorVFManualThread::MakeDataFilePath(const Run& run) {
  const CManualSettings& settings = run.settings;
  const std::string name =
      ExpandPathTemplate(settings.FilenameTemplate, {{'a', settings.AcquisitionNumber}});
  const std::string path = AddPathExtension(CombinePath(settings.RootPath, name), ".crvdat");
  // The limit itself is allowed: 260 characters pass and 261 are refused. Characters are counted,
  // so a two-byte letter uses up one place, not two.
  if (PathCharacterCount(path) > kMaxDataFilePath) {
    LogError(kProc, "Path greater than %d characters - \"%s\"", static_cast<int>(kMaxDataFilePath),
             path.c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return std::string();
  }
  // As for images: the name may hold folders, but none outside the root.
  if (!IsPathUnderRoot(path, settings.RootPath)) {
    LogError(kProc, "Data file path outside the data folder - \"%s\"", path.c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return std::string();
  }
  // A path without a folder part has an empty parent, and then there is nothing to create.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !platform::CreateFolderWithParents(folder)) {
    LogError(kProc, "Error creating directory: \"%s\"", folder.string().c_str());
    SendStatusText(kStatusOpen, "Error generating file path.\n");
    return std::string();
  }
  return path;
}

// Every way out sets exactly one of error, aborted and completed, and the ending relies on that.
// The file is left open on all of them, for ScheduleThread to close.
void CPellorVFManualThread::Acquire(Run& run) {
  const CManualSettings& settings = run.settings;
  ISchedulerPhotometer& photometer = *run.photometer;

  PHOTOMETER_FILE_HEADER header;
  RECORD_SOURCES sources;
  sources.site = &run.project->site;
  sources.filters = &run.project->filters;
  sources.instrument = run.instrument.get();
  // RECORD_SOURCES is given plain pointers, so this owner of the log has to stay in scope until
  // the header has been filled.
  auto log = m_pOwner.Log();
  sources.log = log.get();
  const SYSTEMTIME now = GetUtcSystemTime();
  // With no schedule item to say whether this is a dark frame, the flag is taken from the shutter
  // mode: true only when the shutter is held closed.
  FillPhotometerFileHeader(&header, settings.Acquisition,
                           settings.ShutterMode == SHUTTER_DISABLED_CLOSED ? TRUE : FALSE, &now,
                           sources);

  const std::string path = MakeDataFilePath(run);
  if (path.empty()) {
    run.error = true;
    return;
  }
  if (!photometer.OpenDataFile(path, header)) {
    SendStatusText(kStatusOpen, "Error setting up data file.\n");
    run.error = true;
    return;
  }

  // Comes after the path and file checks, so a run that cannot write its file never touches the
  // shutter.
  m_pOwner.SetupShutter(settings.ShutterMode);
  SendStatusText(kStatusOpen, "Starting data acquisition.\n");
  // The last argument is the index of the data file; a manual run opens just one, so it is 0.
  if (!photometer.SetupAcquisition(settings.Acquisition.GateTime,
                                   static_cast<int>(settings.Acquisition.NumGates), run.filterIndex,
                                   0)) {
    SendStatusText(kStatusOpen, "Error configuring data acquisition.\n");
    LogError(kProc, "Error setting up C8855 acquisition.");
    run.error = true;
    return;
  }

  // WaitWithAbort returns the 1-based place of the event that fired, here 1 for done and 2 for
  // failed, and 0 when the run is stopped.
  auto done = AutoEvent();
  auto failed = AutoEvent();
  if (!photometer.StartAcquisition(m_hAbort, done, failed, m_pOwner.Messages().GetOwner())) {
    // Nothing would ever end the wait.
    SendStatusText(kStatusOpen, "Error during data acquisition.");
    run.error = true;
    return;
  }
  switch (WaitWithAbort({done.get(), failed.get()}, platform::Event::kInfinite)) {
    case 1:
      break;
    case 2:
      SendStatusText(kStatusOpen, "Error during data acquisition.");
      run.error = true;
      return;
    default:
      SendStatusText(kStatusOpen, "Aborting data acquisition.");
      // Lets the photometer finish with the stopped acquisition before ScheduleThread closes the
      // data file.
      photometer.WaitForAcquisition();
      run.aborted = true;
      return;
  }

  run.completed = true;
  SendOverlayText("MANUAL\nACQUISITION\nCOMPLETE", kOverlayShow);
  SendStatusText(kStatusOpen, "Finished data acquisition.\n");
  m_pOwner.Abort(FALSE);
}

// Opens no data file and has no event for success, because continuous counting does not end by
// itself. It returns after a stop, or after a failure with run.error set.
void CPellorVFManualThread::Count(Run& run) {
  const CManualSettings& settings = run.settings;
  ISchedulerPhotometer& photometer = *run.photometer;

  m_pOwner.SetupShutter(settings.ShutterMode);
  SendStatusText(kStatusOpen, "Starting data acquisition.\n");
  // Checked before the counter is set up, while there is no counting yet that would have to be
  // waited for.
  if (IsAborted()) {
    run.stoppedBeforeCounting = true;
    return;
  }
  if (!photometer.SetupContinuousAcquisition(settings.Acquisition.GateTime, run.filterIndex)) {
    SendStatusText(kStatusOpen, "Error configuring data acquisition.\n");
    LogError(kProc, "Error setting up C8855 acquisition.");
    run.error = true;
    return;
  }

  auto failed = AutoEvent();
  if (!photometer.StartContinuousAcquisition(m_hAbort, failed, m_pOwner.Messages().GetOwner())) {
    SendStatusText(kStatusOpen, "Error during data acquisition.");
    run.error = true;
    return;
  }
  if (WaitWithAbort({failed.get()}, platform::Event::kInfinite) == 1) {
    SendStatusText(kStatusOpen, "Error during data acquisition.");
    run.error = true;
    // The counting goes on after a failed read; it must not outlive the
    // mode (a photometer kept connected would count on into the view).
    m_hAbort->Set();
    // Must follow the Set above: the counting ends on the abort event, so waiting first could
    // block forever.
    photometer.WaitForContinuousAcquisition();
    return;
  }
  SendStatusText(kStatusOpen, "Aborting data acquisition.");
  photometer.WaitForContinuousAcquisition();
}

// The mode number picks the class, and the class fixes m_bFocus for the life of the thread object.
void RegisterPellorVFManualThreads() {
  RegisterModeThread(kModePhotometerFocus, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CPellorVFFocusThread>(owner, std::move(abort));
  });
  RegisterModeThread(kModePhotometerAcquire, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CPellorVFAcquireThread>(owner, std::move(abort));
  });
}

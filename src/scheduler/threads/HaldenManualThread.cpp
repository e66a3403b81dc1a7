#include "scheduler/threads/HaldenManualThread.h"

#include <filesystem>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"
#include "scheduler/acquisitions/AcquisitionRecords.h"
#include "scheduler/acquisitions/ManualDialogRules.h"

namespace {

constexpr const char* kProc = "ScheduleThread";

}  // namespace

struct CHaldenManualThread::Run {
  CManualSettings settings;
  std::shared_ptr<const SCHEDULER_PROJECT> project;
  std::shared_ptr<CInstrumentBase> instrument;
  std::shared_ptr<CCameraBase> camera;
  bool exited = false;           // the work was left before its end
  bool stopped = false;          // a failed connect or an abort during the exposures
  bool failed = false;           // an error ended the work
  bool beforeExposures = false;  // aborted before a frame was taken
};

CHaldenManualThread::CHaldenManualThread(CScheduler& owner, SchedulerEventPtr abort,
                                         const char* className, bool focus)
    : CImagerModeThread(owner, std::move(abort), className), m_bFocus(focus) {}

BOOL CHaldenManualThread::StartThread() {
  if (m_bFocus)
    return StartProcedure([this] { ScheduleThread(); }, "Error starting HaldenScheduleThread.",
                          "HaldenFocusThread already running.");
  return StartProcedure([this] { ScheduleThread(); }, "Error starting ScheduleThread.");
}

void CHaldenManualThread::ScheduleThread() {
  LogInfo(kProc, "Thread has started.");
  SetRunning(true);
  Run run;
  run.settings = CopyManualSettings(m_bFocus);

  if (!m_pOwner.Connect()) {
    if (m_bFocus) {
      m_pOwner.Disconnect(FALSE);
      PostSystemState(kStateStopped);
      SetRunning(false);
      m_pOwner.StartUnInitializeThread();
      return;
    }
    LogError(kProc, "Error connecting to instrument.");
    run.stopped = true;
    run.exited = true;
  } else {
    Work(run);
  }

  if (run.exited)
    LogInfo(kProc, m_bFocus ? "Exiting continuous acquisition mode."
                            : "Exiting acquire acquisition mode.");
  if (run.failed) {
    // A run that did not finish its series is never reported as finished.
    SendStatusText(kStatusOpen, "Errors encountered. See logfile for details.");
  } else if (m_bFocus) {
    SendStatusText(kStatusOpen, "Finished continuous image acquisition.\n");
  } else if (!run.stopped) {
    // Also after an abort before the exposures began.
    SendOverlayText("MANUAL\nACQUISITION\nCOMPLETE", kOverlayShow);
    // Named, so that a person finds the files (an empty root path is the
    // working folder); an abort before the exposures wrote none.
    if ((run.settings.SavePNG || run.settings.SaveTIFF) && !run.beforeExposures)
      SendStatusText(kStatusOpen, "Finished image acquisition. Images written to %s\n",
                     ManualOutputFolder(run.settings.RootPath).c_str());
    else
      SendStatusText(kStatusOpen, "Finished image acquisition.\n");
  }
  m_pOwner.Disconnect(FALSE);
  FinishRun();
}

void CHaldenManualThread::Work(Run& run) {
  const bool focus = m_bFocus;
  CManualSettings& settings = run.settings;
  run.project = m_pOwner.GetProject();
  run.instrument = m_pOwner.GetInstrument();
  run.camera = m_pOwner.GetCamera();
  const SCHEDULER_CALIBRATION& calibration = m_pOwner.GetCalibrationSettings();
  auto fail = [&run] {
    run.failed = true;
    run.exited = true;
  };
  auto abortBeforeExposures = [&run] {
    run.exited = true;
    run.beforeExposures = true;
  };
  if (!run.camera || !run.instrument || !run.project) {
    LogError(kProc, "No camera to acquire with.");
    fail();
    return;
  }
  CCameraBase& camera = *run.camera;
  CInstrumentBase& instrument = *run.instrument;

  if (focus) {
    SendStatusText(kStatusOpen, "Starting continuous acquisition.\n");
    SendOverlayText("", kOverlayHideProgressAndFadeOut);
  } else {
    SendStatusText(kStatusOpen, "Starting a manual acquisition.\n");
    LogInfo(kProc, "Starting manual acquisition image capture.");
    SendOverlayText("", kOverlayFadeOut);
  }

  const bool rig = m_pOwner.IsSphereInUse() != FALSE;
  auto attenuatorDone = AutoEvent();
  auto attenuatorFailed = AutoEvent();
  if (rig) {
    SendStatusText(focus ? kStatusOpen : kStatusClose, "Sending the variable attenuator to %d.\n",
                   settings.LBSPosition);
    auto attenuator = m_pOwner.Host().GetAttenuator();
    if (!attenuator || !attenuator->MoveToAsync(settings.LBSPosition, attenuatorDone,
                                                attenuatorFailed, m_hAbort)) {
      LogError(kProc, "Error setting the variable attenuator position.");
      fail();
      return;
    }
  }

  // The camera's own record comes back on every way out of here.
  std::shared_ptr<_CAMERA_SETTINGS> own = camera.GetSettings();
  struct Restore {
    CCameraBase& camera;
    std::shared_ptr<_CAMERA_SETTINGS> record;
    ~Restore() {
      if (record) camera.SetSettings(record);
    }
  } restore{camera, own};
  const int cameraType = camera.GetCameraType();
  if (const _CAMERA_SETTINGS* manual = settings.GetRecord(cameraType))
    camera.SetSettings(std::shared_ptr<_CAMERA_SETTINGS>(CopyCameraRecord(*manual)));
  else
    LogError(kProc, "Camera not supported.");

  if (!camera.ConfigureCamera()) {
    LogError(kProc, "Error configuring camera.");
    fail();
    return;
  }

  auto locked = AutoEvent();
  auto lockFailed = AutoEvent();
  const bool cooling = !settings.IgnoreTempSetpoint && camera.IsCoolerEnabled();
  if (cooling) WatchCooling(run.camera, locked, lockFailed);

  const int filterIndex = run.project->filters.FindFilter(settings.Acquisition.Filter);
  if (instrument.HasFilterWheel()) {
    int position = 0;
    if (filterIndex < 0) {
      // No wheel position stands for a filter the project lacks.
      LogError(kProc, "Filter \"%s\" is not in the filter list.",
               settings.Acquisition.Filter.c_str());
      if (!focus) {
        fail();
        return;
      }
    } else if (instrument.GetCurrentFilter(&position) && position != filterIndex + 1) {
      SendStatusText(kStatusOpen, "Changing to filter #%d ... ", filterIndex + 1);
      if (instrument.ChangeFilter(filterIndex + 1)) {
        SendStatusText(kStatusClose, "Done.\n");
      } else {
        LogError(kProc, "Error changing to filter #%d.", filterIndex + 1);
        SendStatusText(kStatusClose, "ERROR!\n");
        if (!focus) {
          m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter change failed");
          fail();
          return;
        }
      }
    }
  }

  if (rig) {
    auto sphere = m_pOwner.Host().GetSphere();
    if (sphere && SetLamp(*sphere, calibration, settings.ISLampOn) == Step::Failed) {
      fail();
      return;
    }
    switch (WaitForAttenuator(*attenuatorDone, *attenuatorFailed)) {
      case Step::Done:
        break;
      case Step::Failed:
        fail();
        return;
      case Step::Aborted:
        abortBeforeExposures();
        return;
    }
  }

  if (cooling) {
    switch (WaitForCooling(*locked, *lockFailed)) {
      case Step::Done:
        break;
      case Step::Failed:
        if (!focus) {
          fail();
          return;
        }
        break;
      case Step::Aborted:
        abortBeforeExposures();
        return;
    }
  }

  if (focus) {
    SendStatusText(kStatusOpen, "Acquiring images ... ");
    m_pOwner.SetupShutter(settings.ShutterMode);
  } else {
    m_pOwner.SetupShutter(settings.ShutterMode);
    SendStatusText(kStatusOpen, "Acquiring images ... ");
  }

  const std::string ccdGain = camera.GetSetting_CCDGain();
  const std::vector<int> emRange = camera.GetSetting_EMGainRange();
  const int emGain = emRange.empty() ? -1 : emRange.front();
  if (!focus) {
    settings.Acquisition.CCDGain = ccdGain;
    settings.Acquisition.EMGain = emGain;
  }
  const char* setupError = focus ? "ERROR." : "Error.";
  if (settings.Acquisition.Binning < 1) {
    SendStatusText(kStatusClose, "%s", setupError);
    LogError(kProc, "A binning of %d is not valid.", settings.Acquisition.Binning);
    fail();
    return;
  }
  if (!camera.SetupExposureCont(settings.Acquisition.Exposure, settings.Acquisition.Binning,
                                ccdGain, emGain, focus ? -1 : settings.Acquisition.NumExposures,
                                nullptr)) {
    SendStatusText(kStatusClose, "%s", setupError);
    LogError(kProc, "Error setting up the exposure.");
    fail();
    return;
  }
  camera.SetFilterIndex(filterIndex);
  if (!focus) {
    const std::string path =
        (std::filesystem::path(settings.RootPath) / settings.FilenameTemplate).string();
    camera.SetOutputFile(path, settings.SavePNG, settings.SaveTIFF, settings.OverwritePrompt, TRUE,
                         settings.RootPath);
  }

  IMAGE_INFO info;
  RECORD_SOURCES sources;
  sources.site = &run.project->site;
  sources.filters = &run.project->filters;
  sources.instrument = &instrument;
  auto log = m_pOwner.Log();
  sources.log = log.get();
  const SYSTEMTIME now = GetUtcSystemTime();
  FillImageInfo(&info, settings.Acquisition,
                settings.ShutterMode == SHUTTER_DISABLED_CLOSED ? TRUE : FALSE, &now, sources);
  if (focus)
    info.CCDTemperature = 0.0;
  else
    camera.GetTemp(info.CCDTemperature);

  auto done = AutoEvent();
  if (!camera.StartAcquisition(m_hAbort.get(), done.get(), info, m_pOwner.Messages().GetOwner())) {
    // Without a started acquisition no done would ever come.
    SendStatusText(kStatusClose, "Error.\n");
    LogError(kProc, "Error starting the acquisition.");
    fail();
    return;
  }
  if (WaitWithAbort({done.get()}, platform::Event::kInfinite) != 0) {
    // A series with frames not saved is no finished acquisition; the frames
    // it did save keep its number.
    if (!CloseAcquisitionStatus(kProc, camera)) run.failed = true;
  } else {
    SendStatusText(kStatusClose, focus ? "Done.\n" : "Aborting.");
    // The camera's own record goes back only once the driver has stopped.
    if (!EndAfterAbort(run.camera, done,
                       focus ? "Error waiting for continuous thread to end."
                             : "Error waiting for acquire threads to end."))
      WaitForCameraIdle(camera);
    run.stopped = true;
    run.exited = true;
    return;
  }
  if (!focus) m_pOwner.Host().AdvanceAcquisitionNumber();
}

void RegisterHaldenManualThreads() {
  RegisterModeThread(kModeImagerFocus, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CHaldenFocusThread>(owner, std::move(abort));
  });
  RegisterModeThread(kModeImagerAcquire, [](CScheduler& owner, SchedulerEventPtr abort) {
    return std::make_unique<CHaldenAcquireThread>(owner, std::move(abort));
  });
}

#include "scheduler/threads/ImagerModeThread.h"

#include <cstdio>

#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "scheduler/Scheduler.h"

namespace {
constexpr const char* kProc = "ScheduleThread";
}  // namespace

BOOL CImagerModeThread::StartThread() {
  return StartProcedure([this] { ScheduleThread(); }, "Error creating ScheduleThread.");
}

SchedulerEventPtr CImagerModeThread::AutoEvent() {
  return std::make_shared<platform::Event>(platform::Event::Reset::Auto);
}

bool CImagerModeThread::BeginCalibrationRun(std::string& date) {
  LogInfo(kProc, "Thread has started.");
  SetRunning(true);
  const SYSTEMTIME t = GetUtcSystemTime();
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.wYear % 10000, t.wMonth % 100, t.wDay % 100);
  date = text;
  if (m_pOwner.Connect()) return true;
  m_pOwner.Disconnect(FALSE);
  SendSystemState(kStateStopped);
  SetRunning(false);
  m_pOwner.StartUnInitializeThread();
  return false;
}

CImagerModeThread::Step CImagerModeThread::ChangeToFilter(CInstrumentBase& instrument,
                                                          int filterIndex) {
  int position = 0;
  if (!instrument.HasFilterWheel() || !instrument.GetCurrentFilter(&position) ||
      position == filterIndex + 1)
    return Step::Done;
  SendStatusText(kStatusOpen, "Changing to filter #%d ... ", filterIndex + 1);
  if (!instrument.ChangeFilter(filterIndex + 1)) {
    LogError(kProc, "Error changing to filter #%d.", filterIndex + 1);
    SendStatusText(kStatusClose, "ERROR!\n");
    m_pOwner.NoteDeviceFailure(CScheduler::FailedDevice::Instrument, "filter change failed");
    return Step::Failed;
  }
  SendStatusText(kStatusClose, "Done.\n");
  return Step::Done;
}

CManualSettings CImagerModeThread::CopyManualSettings(bool continuous) {
  if (auto project = m_pOwner.Host().GetProject())
    return continuous ? project->continuousSettings : project->acquireSettings;
  return CManualSettings(continuous ? 1 : 0);
}

CImagerModeThread::Step CImagerModeThread::SetLamp(IIntegratingSphere& sphere,
                                                   const SCHEDULER_CALIBRATION& calibration,
                                                   BOOL on) {
  if ((sphere.IsLampOn() != FALSE) == (on != FALSE)) return Step::Done;
  if (on) {
    SendStatusText(kStatusOpen, "Ramping up the power supply ... ");
    if (sphere.RampUp(calibration.PSRamp, calibration.PSStabilize, calibration.PSVoltage,
                      calibration.PSCurrent, nullptr) != sphere::kPowerSupplyReady) {
      SendStatusText(kStatusClose, "Error.\n");
      LogError(kProc, "Error ramping up the power supply.");
      return Step::Failed;
    }
  } else {
    SendStatusText(kStatusOpen, "Ramping down the power supply ... ");
    sphere.RampDown(calibration.PSRamp, nullptr);
  }
  SendStatusText(kStatusClose, "Done.\n");
  return Step::Done;
}

CImagerModeThread::Step CImagerModeThread::WaitForAttenuator(platform::Event& done,
                                                             platform::Event& failed) {
  SendStatusText(kStatusOpen, "Waiting for variable attenuator to be in position ... ");
  switch (WaitWithAbort({&done, &failed}, platform::Event::kInfinite)) {
    case 1:
      SendStatusText(kStatusClose, "Done.\n");
      return Step::Done;
    case 2:
      SendStatusText(kStatusClose, "ERROR!\n");
      LogError(kProc, "Error setting the variable attenuator position.");
      return Step::Failed;
    default:
      SendStatusText(kStatusClose, "Aborting.\n");
      return Step::Aborted;
  }
}

CImagerModeThread::Step CImagerModeThread::WaitForCooling(platform::Event& locked,
                                                          platform::Event& failed) {
  SendStatusText(kStatusOpen, "Waiting for CCD to reach operating temperature ... ");
  switch (WaitWithAbort({&locked, &failed}, platform::Event::kInfinite)) {
    case 1:
      SendStatusText(kStatusClose, "Done.\n");
      return Step::Done;
    case 2:
      SendStatusText(kStatusClose, "ERROR!\n");
      LogError(kProc, "Error cooling CCD to its operating temperature.");
      return Step::Failed;
    default:
      SendStatusText(kStatusClose, "Aborting.\n");
      return Step::Aborted;
  }
}

void CImagerModeThread::WatchCooling(const std::shared_ptr<CCameraBase>& camera,
                                     const SchedulerEventPtr& locked,
                                     const SchedulerEventPtr& failed) {
  std::weak_ptr<CCameraBase> weak = camera;
  const auto since = platform::GetClock().SteadyNow();
  m_pOwner.KeepEventsAlive({locked, failed, m_hAbort}, [weak, since] {
    return weak.expired() || platform::GetClock().SteadyNow() - since > std::chrono::hours(1);
  });
  camera->NotifyWhenTempLocked(locked.get(), failed.get(), m_hAbort.get());
}

bool CImagerModeThread::WaitForCameraIdle(CCameraBase& camera) {
  if (camera.IsCameraIdle()) return true;
  LogWarning(kProc, "Waiting for the camera to become idle before its settings are restored.");
  auto& clock = platform::GetClock();
  const auto until = clock.SteadyNow() + kCameraIdleWait;
  while (clock.SteadyNow() < until) {
    clock.Sleep(std::chrono::milliseconds(100));
    if (camera.IsCameraIdle()) {
      LogInfo(kProc, "The camera is idle.");
      return true;
    }
  }
  LogError(kProc, "The camera did not become idle within %d minutes.",
           static_cast<int>(kCameraIdleWait.count()));
  return false;
}

bool CImagerModeThread::EndAfterAbort(const std::shared_ptr<CCameraBase>& camera,
                                      const SchedulerEventPtr& done, const char* error) {
  if (done->Wait(kDoneAfterAbortWait)) return true;
  LogError(kProc, "%s", error);
  std::weak_ptr<CCameraBase> weak = camera;
  m_pOwner.KeepEventsAlive({done, m_hAbort}, [weak] {
    auto c = weak.lock();
    return !c || c->IsCameraIdle();
  });
  return false;
}

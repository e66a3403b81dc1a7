#pragma once
// The steps the hand-started and calibration modes of the camera
// instruments share: the start of the worker, the sphere lamp, the waits
// for the attenuator and the cooling, and the driver events kept for
// drivers that may set them after their wait has gone.
#include <chrono>
#include <memory>
#include <string>

#include "scheduler/threads/ScheduleThreadBase.h"

class CCameraBase;
class CInstrumentBase;
class IIntegratingSphere;
struct SCHEDULER_CALIBRATION;

class CImagerModeThread : public CScheduleThreadBase {
 public:
  BOOL StartThread() override;

 protected:
  using CScheduleThreadBase::CScheduleThreadBase;
  enum class Step { Done, Failed, Aborted };

  // The worker's procedure.
  virtual void ScheduleThread() = 0;
  static SchedulerEventPtr AutoEvent();
  // The start of a calibrate mode: "Thread has started.", the run's date
  // ("%Y%m%d", UTC) into `date`, and the connect. False after a failed
  // connect, whose ending (disconnect, "STATE_STOPPED", back to idle) has
  // then been taken.
  bool BeginCalibrationRun(std::string& date);
  // Moves the wheel to the filter at `filterIndex` (from 0) unless it is
  // there; Failed (reported) when the change fails.
  Step ChangeToFilter(CInstrumentBase& instrument, int filterIndex);
  // A copy of the application's hand-started settings: the continuous
  // ones, or those of the acquire modes.
  CManualSettings CopyManualSettings(bool continuous);
  // Ramps the lamp to `on` when it is not so; Failed (reported) when the
  // supply does not come up.
  Step SetLamp(IIntegratingSphere& sphere, const SCHEDULER_CALIBRATION& calibration, BOOL on);
  // The waits without limit for the attenuator's and the cooling's outcome,
  // each with its status line and error.
  Step WaitForAttenuator(platform::Event& done, platform::Event& failed);
  Step WaitForCooling(platform::Event& locked, platform::Event& failed);
  // Asks the camera for its lock on the events, kept while it may set them.
  void WatchCooling(const std::shared_ptr<CCameraBase>& camera, const SchedulerEventPtr& locked,
                    const SchedulerEventPtr& failed);
  // After an abort: waits for the camera's done at most kDoneAfterAbortWait,
  // logging `error` and keeping the events when it does not come; false
  // then.
  bool EndAfterAbort(const std::shared_ptr<CCameraBase>& camera, const SchedulerEventPtr& done,
                     const char* error);
  // After a done that did not come: waits, at most kCameraIdleWait, for the
  // driver to be idle, so that what follows does not change its settings
  // under a running acquisition. False (logged) when it stays busy.
  static constexpr std::chrono::minutes kCameraIdleWait{5};
  bool WaitForCameraIdle(CCameraBase& camera);
};

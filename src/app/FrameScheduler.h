#pragma once
// The main window's scheduler: the scheduler with the application's side of
// it (the project copied for each run, the calibration settings, the
// photometer, the variable attenuator, the integrating sphere and the
// device manager). Plain C++: the window holds one and calls it on its own
// thread; the scheduler reports to the window's message target.
#include <functional>
#include <memory>
#include <mutex>

#include "scheduler/Scheduler.h"
#include "scheduler/SchedulerHost.h"

class CCorvaneAppCore;
class CCorvaneDoc;
class CPhotometer;
class CVariableAttenuator;
class CIntegratingSphere;

// The project data of a run, copied from the document.
std::shared_ptr<SCHEDULER_PROJECT> CopySchedulerProject(const CCorvaneDoc& doc);

class CAppSchedulerHost : public ISchedulerHost {
 public:
  explicit CAppSchedulerHost(CCorvaneAppCore& app);
  ~CAppSchedulerHost() override;

  // Copies the document's data for the next connect; called on the window's
  // thread, where the document is edited.
  void PrepareProject();

  std::shared_ptr<const SCHEDULER_PROJECT> GetProject() override;
  bool IsCalibrationMode() override;
  SCHEDULER_CALIBRATION GetCalibrationSettings() override;
  std::shared_ptr<CLogFile> GetLog() override;
  bool IsEphemerisOverridden() override;
  int GetEphemerisOverrideState() override;
  std::shared_ptr<ISchedulerPhotometer> GetPhotometer() override;
  std::shared_ptr<ISchedulerAttenuator> GetAttenuator() override;
  std::shared_ptr<IIntegratingSphere> GetSphere() override;
  std::shared_ptr<ISchedulerDevices> GetDevices() override;
  void AdvanceAcquisitionNumber() override;
  // The attenuator device the scheduler's attenuator drives; the calibration
  // hardware dialog works on the same one.
  std::shared_ptr<CVariableAttenuator> GetAttenuatorDevice();
  // The program's photometer, whose counter the Pellor-VF page reads.
  std::shared_ptr<CPhotometer> GetPhotometerDevice();
  // Uses `photometer` in place of one made on first use (before that use).
  void UsePhotometer(std::shared_ptr<CPhotometer> photometer);
  // The rig of the calibration bench, in place of the one made on first use.
  void SetSphere(std::shared_ptr<IIntegratingSphere> sphere);

 private:
  CCorvaneAppCore& m_app;
  std::mutex m_lock;
  std::shared_ptr<const SCHEDULER_PROJECT> m_project;  // under m_lock
  std::shared_ptr<CPhotometer> m_photometerDevice;     // made on first use, under m_lock
  std::shared_ptr<ISchedulerPhotometer> m_photometer;  // made on first use, under m_lock
  std::shared_ptr<CVariableAttenuator> m_attenuatorDevice;
  std::shared_ptr<ISchedulerAttenuator> m_attenuator;
  std::shared_ptr<IIntegratingSphere> m_sphere;
  std::shared_ptr<ISchedulerDevices> m_devices;
};

class CFrameScheduler {
 public:
  CFrameScheduler(CCorvaneAppCore& app, platform::MessageTarget& owner);
  ~CFrameScheduler();

  // The "Connect" command: connects everything on the scheduler's thread
  // when disconnected, or what a device failure left disconnected.
  void OnHomeConnect();
  bool CanConnect() const { return m_scheduler.CanConnect(); }
  // A device a failure left disconnected while the others stay connected.
  bool HasDeviceNotConnected() const { return !m_scheduler.NotConnectedAfterFailure().empty(); }
  void OnHomeDisconnect();
  int GetConnectionState() const { return m_scheduler.GetConnectionState(); }
  unsigned GetFailedConnectCount() const { return m_scheduler.GetFailedConnectCount(); }
  bool StartSchedule(int mode, bool calibration, bool disconnectAll);
  bool IsIdle() const { return m_scheduler.IsIdle(); }
  // Closing: stops the scheduler, which posts WM_SCHEDULER_UNINITIALIZED to
  // `window` once it is idle. Until CloseAnswered, the "Stop" command keeps
  // that answer instead of dropping the close.
  void StopForClose(platform::MessageTarget* window);
  void CloseAnswered() { m_closeWindow = nullptr; }
  // The close's disconnect of everything; `done` runs on its thread once
  // the scheduler is idle again.
  bool StartCloseDisconnect(std::function<void()> done);
  // The "Stop" command.
  void Stop() { m_scheduler.Stop(m_closeWindow); }
  CScheduler& Scheduler() { return m_scheduler; }
  CAppSchedulerHost& Host() { return m_host; }

 private:
  CAppSchedulerHost m_host;
  CScheduler m_scheduler;
  platform::MessageTarget& m_owner;
  platform::MessageTarget* m_closeWindow = nullptr;  // the window's thread only
};

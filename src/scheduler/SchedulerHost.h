#pragma once
// What the scheduler needs from the program around it: the project's data
// for a run, the calibration-hardware settings, the application's flags,
// the sky, and the hardware beside the instrument (photometer, variable
// attenuator, integrating sphere, device manager). Each piece of hardware is
// reached through a small interface, so tests run the scheduler with fakes
// and the real drivers plug in through the adapters in SchedulerAdapters.h.
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "hardware/filters/FilterList.h"
#include "hardware/serial/ComSettings.h"
#include "photometry/counter/PhotometerData.h"
#include "scheduler/acquisitions/AcquisitionList.h"
#include "scheduler/acquisitions/ManualSettings.h"
#include "scheduler/schedule/ScheduleQueue.h"
#include "scheduler/schedule/SiteParameters.h"

class CLogFile;
class IIntegratingSphere;
struct _CRVCAL_BASE_STRUCT;
namespace platform {
class Event;
class MessageTarget;
}  // namespace platform

using SchedulerEventPtr = std::shared_ptr<platform::Event>;

// The calibration light source of the integrating sphere.
inline constexpr int kSchedulerLightSourceSphere = 1189;

// The project's data a run works from, copied when the run connects, so the
// run never reads the document while the user interface edits it.
struct SCHEDULER_PROJECT {
  CSiteParameters site;
  CFilterList filters;
  CAcquisitionList acquisitions;
  CScheduleQueue schedule{kScheduleName};
  CScheduleQueue preSchedule{kPreScheduleName};
  CScheduleQueue postSchedule{kPostScheduleName};
  // Queue modes: 0 synchronized, 1 free run.
  int scheduleMode = 1, preScheduleMode = 1, postScheduleMode = 1;
  // Data output.
  std::string imageRootPath;
  BOOL png = FALSE, tiff = FALSE, fits = FALSE;
  std::string dataSavePeriod = "Hour";
  // The document's parsed calibration configurations (calibrate modes);
  // the document owns them and keeps them while a run is going.
  const std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>* calibrationInfo = nullptr;
  // The hand-started modes' settings ("AcquireSettings", "ContinuousSettings").
  CManualSettings acquireSettings{0};
  CManualSettings continuousSettings{1};
  // The project file last opened or saved (the characterization's tables go
  // beside it); empty when there was none.
  std::string lastProjectPath;
};

// The calibration-hardware settings the connect sequence reads.
struct SCHEDULER_CALIBRATION {
  int LightSource = 1222;
  _COM_SETTINGS VASettings;
  int16_t PSAddr = -1;
  int16_t AmmeterAddr = -1;
  std::string CalFilePath;
  int PSRamp = 35;
  int PSStabilize = 0;
  double PSVoltage = 0.0;
  double PSCurrent = 0.0;
  std::string ErrorLogPath;
  std::string OutputRootPath;
  std::string AbsOutSubdirPath;
};

// The photometer as the scheduler drives it (CPhotometer).
class ISchedulerPhotometer {
 public:
  virtual ~ISchedulerPhotometer() = default;
  virtual BOOL IsConnected() = 0;
  virtual void SetHasZoomLens(BOOL force) = 0;
  // Waits for the outcome.
  virtual BOOL Connect() = 0;
  virtual BOOL Disconnect() = 0;
  virtual BOOL EnablePmtCooler(BOOL on) = 0;
  virtual BOOL EnablePmt(BOOL on) = 0;
  virtual BOOL WaitForPmtCooling(SchedulerEventPtr done, SchedulerEventPtr failed,
                                 SchedulerEventPtr abort) = 0;
  virtual BOOL WaitForPmtStabilize(SchedulerEventPtr done, SchedulerEventPtr failed,
                                   SchedulerEventPtr abort) = 0;

  // The counting runs of the photometer modes.
  virtual int GetGateTimeUs(int gateIndex) = 0;
  virtual double GetFov() = 0;
  virtual BOOL SetFov(double degrees) = 0;
  virtual BOOL SetupAcquisition(int gateIndex, int numGates, int displayIndex,
                                int dataFileIndex) = 0;
  virtual BOOL SetupContinuousAcquisition(int gateIndex, int displayIndex) = 0;
  virtual BOOL OpenDataFile(const std::string& path, const PHOTOMETER_FILE_HEADER& header) = 0;
  // The files of data-file indices 0..count-1; the previous files are
  // closed first.
  virtual BOOL OpenDataFiles(int count, const std::vector<std::string>& paths,
                             const std::vector<PHOTOMETER_FILE_HEADER>& headers) = 0;
  virtual BOOL CloseDataFiles() = 0;
  // The owner receives the run's data messages; it must outlive the run.
  virtual BOOL StartAcquisition(SchedulerEventPtr abort, SchedulerEventPtr done,
                                SchedulerEventPtr error, platform::MessageTarget* owner) = 0;
  virtual BOOL WaitForAcquisition() = 0;
  virtual BOOL StartContinuousAcquisition(SchedulerEventPtr abort, SchedulerEventPtr error,
                                          platform::MessageTarget* owner) = 0;
  virtual BOOL WaitForContinuousAcquisition() = 0;
};

// The calibration bench's variable attenuator (CVariableAttenuator).
class ISchedulerAttenuator {
 public:
  virtual ~ISchedulerAttenuator() = default;
  virtual BOOL IsInitialized() = 0;
  virtual BOOL SetCOMSettings(const _COM_SETTINGS& settings) = 0;
  virtual BOOL Initialize() = 0;
  virtual BOOL UnInitialize() = 0;
  virtual BOOL MoveToMaxAsync(SchedulerEventPtr done, SchedulerEventPtr failed,
                              SchedulerEventPtr abort) = 0;
  virtual BOOL MoveToAsync(int target, SchedulerEventPtr done, SchedulerEventPtr failed,
                           SchedulerEventPtr abort) = 0;
  // Synchronous moves: they return when the attenuator is there.
  virtual BOOL MoveTo(int target) = 0;
  virtual BOOL MoveToZero() = 0;  // fully open
  virtual BOOL MoveToMax() = 0;   // fully closed
};

// The device manager's group operations.
class ISchedulerDevices {
 public:
  virtual ~ISchedulerDevices() = default;
  virtual bool OpenAll() = 0;
  virtual bool CloseAll() = 0;
  virtual bool NotifyOutOfRange() = 0;
  virtual bool NotifyInRange() = 0;
};

// The sun and the moon at the site now.
struct SCHEDULER_SKY {
  double sunElevation = 0.0;
  double moonElevation = 0.0;
  double moonPhase = 0.0;
};

class ISchedulerHost {
 public:
  virtual ~ISchedulerHost() = default;
  // A copy of the project's data; null when there is no project.
  virtual std::shared_ptr<const SCHEDULER_PROJECT> GetProject() = 0;
  virtual bool IsCalibrationMode() = 0;
  virtual SCHEDULER_CALIBRATION GetCalibrationSettings() = 0;
  // The application log; may be null.
  virtual std::shared_ptr<CLogFile> GetLog() = 0;
  // The debugging override of the ephemeris (never on in this program).
  virtual bool IsEphemerisOverridden() { return false; }
  virtual int GetEphemerisOverrideState() { return 0; }
  // The sky at the site for the program's clock; the ephemeris by default.
  virtual SCHEDULER_SKY GetSky(const CSiteParameters& site);

  // Hardware beside the instrument; any may be null when the program has
  // none (a photometer mode then fails its connect).
  virtual std::shared_ptr<ISchedulerPhotometer> GetPhotometer() = 0;
  virtual std::shared_ptr<ISchedulerAttenuator> GetAttenuator() = 0;
  virtual std::shared_ptr<IIntegratingSphere> GetSphere() = 0;
  virtual std::shared_ptr<ISchedulerDevices> GetDevices() = 0;

  // Adds 1 to the series number of the application's acquire settings
  // (after a completed manual series).
  virtual void AdvanceAcquisitionNumber() = 0;
};

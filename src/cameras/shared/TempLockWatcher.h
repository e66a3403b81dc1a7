#pragma once
// The temperature-lock watch of the Atik and ZWO drivers, on a thread of
// its own: every 250 ms it reads the sensor temperature and sets the locked
// event once the sensor is within 2.0 degrees of the setpoint, or the
// failed event when that has not happened within 30 minutes (the minute
// component of the elapsed time, as the drivers always counted it) or a
// reading fails. The caller's abort event ends the watch without setting
// either event. The owner's Stop (and destructor) ends it as well, so the
// thread never outlives its driver.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "appbase/util/Types.h"
#include "platform/Event.h"

class CCameraBase;
class CLogFile;

class CTempLockWatcher {
 public:
  struct Job {
    std::function<BOOL(double&)> getSetpoint;
    std::function<BOOL(double&)> getTemp;
    platform::Event* lockedEvent = nullptr;
    platform::Event* failedEvent = nullptr;
    platform::Event* abortEvent = nullptr;
    std::shared_ptr<CLogFile> log;
    // "CArtemisCam::NotifyTempLockedThread()": starts every line.
    std::string prefix;
    // A failed reading logs "Error waiting for temperature lock." instead
    // of the time-out text.
    bool distinctReadError = false;
    // Shown in the failure line when nothing could be read.
    double setpoint = 0.0;
    double temperature = 0.0;
  };

  static constexpr double kLockBand = 2.0;
  static constexpr int kTimeoutMinutes = 30;
  static constexpr int kPollMs = 250;

  CTempLockWatcher() = default;
  ~CTempLockWatcher();
  CTempLockWatcher(const CTempLockWatcher&) = delete;
  CTempLockWatcher& operator=(const CTempLockWatcher&) = delete;

  // Ends a watch still running, then starts this one.
  void Start(Job job);
  // Starts a watch on the camera's own GetTempSetpoint and GetTemp, with
  // its last readings for the failure line.
  void WatchCamera(CCameraBase& camera, std::shared_ptr<CLogFile> log, platform::Event* lockedEvent,
                   platform::Event* failedEvent, platform::Event* abortEvent, std::string prefix,
                   bool distinctReadError = false);
  // Ends the watch (neither event is set) and joins its thread.
  void Stop();

 private:
  static void Run(Job job, platform::Event* stop);

  platform::Event m_stop{platform::Event::Reset::Manual};
  std::thread m_thread;
};

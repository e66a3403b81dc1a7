#include "cameras/shared/TempLockWatcher.h"

#include <chrono>
#include <cmath>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "platform/Clock.h"

CTempLockWatcher::~CTempLockWatcher() {
  Stop();
}

void CTempLockWatcher::Start(Job job) {
  Stop();
  m_stop.ResetEvent();
  m_thread = std::thread(&CTempLockWatcher::Run, std::move(job), &m_stop);
}

void CTempLockWatcher::WatchCamera(CCameraBase& camera, std::shared_ptr<CLogFile> log,
                                   platform::Event* lockedEvent, platform::Event* failedEvent,
                                   platform::Event* abortEvent, std::string prefix,
                                   bool distinctReadError) {
  Job job;
  job.getSetpoint = [&camera](double& v) { return camera.GetTempSetpoint(v); };
  job.getTemp = [&camera](double& v) { return camera.GetTemp(v); };
  job.lockedEvent = lockedEvent;
  job.failedEvent = failedEvent;
  job.abortEvent = abortEvent;
  job.log = std::move(log);
  job.prefix = std::move(prefix);
  job.distinctReadError = distinctReadError;
  job.setpoint = camera.GetLastTempSetpoint();
  job.temperature = camera.GetLastTemp();
  Start(std::move(job));
}

void CTempLockWatcher::Stop() {
  m_stop.Set();
  if (m_thread.joinable()) m_thread.join();
}

void CTempLockWatcher::Run(Job job, platform::Event* stop) {
  using namespace std::chrono;
  auto nowSeconds = [] {
    return duration_cast<seconds>(platform::GetClock().UtcNow().time_since_epoch()).count();
  };
  const auto startSeconds = nowSeconds();
  double setpoint = job.setpoint;
  double temperature = job.temperature;
  auto fail = [&](bool readError) {
    if (job.log) {
      if (readError && job.distinctReadError)
        job.log->LogError("%s Error waiting for temperature lock. Setpoint = %.1f, Current = %.1f",
                          job.prefix.c_str(), setpoint, temperature);
      else
        job.log->LogError(
            "%s Timed out waiting for temperature lock. Setpoint = %.1f, Current = %.1f",
            job.prefix.c_str(), setpoint, temperature);
    }
    if (job.failedEvent) job.failedEvent->Set();
  };

  if (!job.getSetpoint(setpoint)) return fail(true);
  for (;;) {
    std::vector<platform::Event*> waited;
    if (job.abortEvent) waited.push_back(job.abortEvent);
    waited.push_back(stop);
    if (platform::WaitAny(waited, milliseconds(kPollMs)) != platform::WAIT_TIMEOUT) return;
    if (!job.getTemp(temperature)) return fail(true);
    const auto elapsed = nowSeconds() - startSeconds;
    const auto minutes = elapsed / 60 - (elapsed / 3600) * 60;
    if (std::fabs(temperature - setpoint) > kLockBand && minutes < kTimeoutMinutes) continue;
    if (minutes >= kTimeoutMinutes) return fail(false);
    if (job.lockedEvent) job.lockedEvent->Set();
    return;
  }
}

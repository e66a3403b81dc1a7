#pragma once
// Mode 0, the unattended observing schedule of the camera instruments:
// images from the pre-, main and post-schedule queues while the sun and the
// moon stand below the site's limits; otherwise standby (shutter closed,
// camera reset with its cooler released, wheel homed), checking the sky
// once a second.
#include <string>

#include "appbase/util/SystemTime.h"
#include "scheduler/threads/ScheduleThreadBase.h"

class CCameraBase;
class CInstrumentBase;
class CScheduleQueue;
struct SCHEDULER_PROJECT;

// The delay in milliseconds before an item that starts at second
// `startTime` of a minute, at the UTC time `now`: the next such second
// strictly after the current one.
int SynchronizedStartDelayMs(const SYSTEMTIME& now, int startTime);

class CHaldenScheduleThread : public CScheduleThreadBase {
 public:
  static constexpr const char* kClassName = "CHaldenScheduleThread";
  CHaldenScheduleThread(CScheduler& owner, SchedulerEventPtr abort);
  ~CHaldenScheduleThread() override;

  BOOL StartThread() override;
  BOOL EndThread() override;

 private:
  struct Run;
  void ScheduleThread();
  // The sky now and whether it is within the site's limits; `condition`
  // receives the condition's text. `verbose` writes the two debug lines.
  bool Evaluate(const SCHEDULER_PROJECT& project, bool verbose, std::string& condition);
  // False ends the pass loop.
  bool RunItem(Run& run);
  void StartSequence(Run& run);
  bool Standby(Run& run);
};

// Registers mode 0.
void RegisterHaldenScheduleThread();

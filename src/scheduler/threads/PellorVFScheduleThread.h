#pragma once
// Mode 5, the unattended schedule of the photometers (Pellor-VF and
// Pellor): while the sun and the moon stand below the site's limits the PMT
// and its cooler are on, the pre-, main and post-schedule queues are
// counted into one ".crvdat" file per acquisition name, renewed every
// data-save period, and the engineering data thread logs housekeeping
// values; otherwise standby (files closed, shutter closed, PMT and cooler
// off, wheel homed), checking the sky once a second.
//
// Threads: the schedule's worker; the engineering data thread, which the
// worker starts at every power-up and stops and joins at every standby and
// at the end, before the instrument is disconnected.
#include <functional>
#include <string>

#include "appbase/util/SystemTime.h"
#include "scheduler/threads/EngineeringDataThread.h"
#include "scheduler/threads/ScheduleThreadBase.h"

struct ACQUISITION;

class CPellorVFScheduleThread : public CScheduleThreadBase {
 public:
  static constexpr const char* kClassName = "CPellorVFScheduleThread";
  CPellorVFScheduleThread(CScheduler& owner, SchedulerEventPtr abort);
  ~CPellorVFScheduleThread() override;

  BOOL StartThread() override;
  BOOL EndThread() override;

  // Tests: the engineering thread of the runs.
  CEngineeringDataThread& EngineeringThreadForTesting() { return m_engineering; }

 private:
  struct Run;
  void ScheduleThread();
  // Each false ends the mode.
  bool Standby(Run& run);
  bool PowerUp(Run& run);
  bool RunItem(Run& run);
  // The next set of data files for an item that starts at `start`.
  void RenewFiles(Run& run, const SYSTEMTIME& start);
  // An info line, a status line completed by "Done.\n" or "ERROR.\n" (then
  // the error line); a failed step does not end the mode.
  void PowerStep(const char* info, const char* status, const std::function<BOOL()>& step,
                 const char* error);
  void StopEngineeringThread();
  void EndSteps(Run& run);

  CEngineeringDataThread m_engineering;
};

// Registers mode 5.
void RegisterPellorVFScheduleThread();

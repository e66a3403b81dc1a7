#pragma once
// The two hand-started modes of the camera instruments: mode 3 takes one
// numbered series of exposures into files with the Manual Acquisition
// settings; mode 2 runs the camera continuously, for focusing, until the
// operator stops it. For the run the camera gets the manual settings'
// camera record; on every way out it gets its own record back.
#include "scheduler/threads/ImagerModeThread.h"

class CHaldenManualThread : public CImagerModeThread {
 public:
  BOOL StartThread() override;

 protected:
  CHaldenManualThread(CScheduler& owner, SchedulerEventPtr abort, const char* className,
                      bool focus);

 private:
  struct Run;
  void ScheduleThread() override;
  // The steps between the connect and the last step; returns at an exit.
  void Work(Run& run);
  bool m_bFocus;
};

class CHaldenAcquireThread : public CHaldenManualThread {
 public:
  static constexpr const char* kClassName = "CHaldenAcquireThread";
  CHaldenAcquireThread(CScheduler& owner, SchedulerEventPtr abort)
      : CHaldenManualThread(owner, std::move(abort), kClassName, false) {}
  ~CHaldenAcquireThread() override { CScheduleThreadBase::EndThread(); }
};

class CHaldenFocusThread : public CHaldenManualThread {
 public:
  static constexpr const char* kClassName = "CHaldenFocusThread";
  CHaldenFocusThread(CScheduler& owner, SchedulerEventPtr abort)
      : CHaldenManualThread(owner, std::move(abort), kClassName, true) {}
  ~CHaldenFocusThread() override { CScheduleThreadBase::EndThread(); }
};

// Registers modes 2 and 3.
void RegisterHaldenManualThreads();

#pragma once
// The base of every scheduler mode: one worker thread with the same life
// for each mode (started, connect, the mode's work, disconnect,
// "STATE_STOPPED", exiting, back to idle), and the means to report: status
// texts, the system state and the overlay through the scheduler's message
// queue, and log lines "<class>::<function>() <text>".
//
// A mode derives from this class, gives its class name, implements
// StartThread (usually BeginWorker with its procedure) and registers a
// factory with RegisterModeThread (Scheduler.h).
//
// Threads: the worker runs the procedure; EndThread (any other thread) sets
// the abort event and joins the worker. The running flag is atomic.
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "appbase/util/Types.h"
#include "scheduler/SchedulerHost.h"

class CCameraBase;
class CInstrumentBase;
class CScheduleQueue;
class CScheduler;
struct SCHEDULE_ITEM;

class CScheduleThreadBase {
 public:
  CScheduleThreadBase(CScheduler& owner, SchedulerEventPtr abort, std::string className);
  virtual ~CScheduleThreadBase();
  CScheduleThreadBase(const CScheduleThreadBase&) = delete;
  CScheduleThreadBase& operator=(const CScheduleThreadBase&) = delete;

  virtual BOOL StartThread() = 0;
  // Sets the abort event and waits for the worker to end; TRUE.
  virtual BOOL EndThread();

  bool IsRunning() const { return m_bRunning.load(); }
  const std::string& ClassName() const { return m_strClassName; }

  void SendStatusText(int lParam, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void PostSystemState(int state);
  // The final state. It goes through the same queue as the posted ones, so
  // it never overtakes a state posted before it.
  void SendSystemState(int state) { PostSystemState(state); }
  void SendOverlayText(const char* text, int command);

  void LogInfo(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogDebug(const char* function, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // A calibrate mode's failure also goes to the calibration error log.
  void CalibrateModeFailure(const std::string& text);
  void LogError(const char* function, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  void LogWarning(const char* function, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

 protected:
  // Starts the worker on `procedure`; false when no thread could be made
  // (also when one is running already).
  bool BeginWorker(std::function<void()> procedure);
  // StartThread of most modes: refuses a second start (`runningError`) and
  // logs `startError` when no worker could be made.
  BOOL StartProcedure(std::function<void()> procedure, const char* startError,
                      const char* runningError = "ScheduleThread already running.");
  // The common life around `work`: "Thread has started.", Connect (on
  // failure Disconnect(FALSE), "STATE_STOPPED", back to idle), the work,
  // Disconnect(`disconnectAll`), "STATE_STOPPED", "Thread is exiting.",
  // back to idle.
  void RunModeLife(const std::function<void()>& work, BOOL disconnectAll = FALSE);
  // The end of every run: the final state, the exiting line, the running
  // flag cleared and the scheduler back to idle. The worker only returns
  // afterwards.
  void FinishRun(bool postStopped = true);
  void SetRunning(bool running) { m_bRunning = running; }

  // The sky now (the host's) against the site's limits, for the schedule
  // modes: true in range; `condition` receives the condition's text.
  // `verbose` writes the two ephemeris debug lines.
  bool EvaluateEphemeris(const CSiteParameters& site, bool verbose, std::string& condition);
  // Out of range after items have run: true for standby; false when the
  // pass goes on with the post-schedule queue, which is started here once
  // (it becomes `current`) and runs to its last item.
  bool OutOfRangeGoesToStandby(bool firstPass, bool& postRunning, CScheduleQueue*& current);
  // After an item: at the pre-schedule queue's last item the main queue
  // takes over.
  void LeavePreScheduleAtItsEnd(bool& preRunning, bool& postRunning, CScheduleQueue*& current);
  // A schedule whose main queue has no item that `runnable` accepts would
  // idle for good: false then, after the error line and the status text
  // that say why the run ends.
  bool MainQueueCanRun(const std::function<bool(const SCHEDULE_ITEM&)>& runnable);
  // The project's settings and the run's queue copies into the log.
  void DumpSettings(const SCHEDULER_PROJECT& project, CInstrumentBase* instrument);

  // A zero-time test of the abort event.
  bool IsAborted() const;
  // WaitAny over the abort event and `others` (abort is index 0).
  int WaitWithAbort(std::initializer_list<platform::Event*> others,
                    std::chrono::milliseconds timeout);
  // Waits for the camera's done after an abort, at most kDoneAfterAbortWait;
  // false (logged) when it did not come.
  bool WaitForDoneAfterAbort(platform::Event& done, const char* function);
  // Closes the status line of an acquisition whose done came: `doneText`
  // when every frame is on disk; otherwise how many were not saved and
  // why, logged as an error too. A frame that was not saved is never
  // reported as acquired. True when all were saved.
  bool CloseAcquisitionStatus(const char* function, const CCameraBase& camera,
                              const char* doneText = "Done.\n");

  CScheduler& m_pOwner;
  SchedulerEventPtr m_hAbort;
  std::string m_strClassName;

 private:
  void Log(int level, const char* function, const char* format, va_list args);

  std::atomic<bool> m_bRunning{false};
  std::jthread m_worker;
};

#pragma once
// The acquisition controller: runs at most one mode at a time on a worker
// thread owned by a mode-thread object, connects and disconnects the
// instrument for it, drives the shutter, keeps the connection state and
// reports everything to its owner window through one message queue.
//
// Threads: the user interface calls Start, Stop, SetOwnerWnd, the idle
// connect and disconnect and the getters; the mode's worker calls Connect,
// Disconnect, SetupShutter and, as its last act, StartUnInitializeThread,
// which returns the scheduler to idle. One lock guards the mode, the thread
// object, the events and the close window, so a Stop that races the
// clean-up is never lost. The user-interface thread never waits for a worker
// that may still be working: workers only post, and the only join on the
// caller's thread is of a worker that has already returned to idle.
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appbase/util/Types.h"
#include "scheduler/SchedulerHost.h"
#include "scheduler/SchedulerMessages.h"
#include "scheduler/acquisitions/ManualSettings.h"
#include "scheduler/schedule/ScheduleQueue.h"

class CCameraBase;
class CInstrumentBase;
class CLogFile;
class CScheduleThreadBase;
class CScheduler;

// Scheduler modes.
inline constexpr int kModeImagerSchedule = 0;
inline constexpr int kModeImagerCalibrate = 1;
inline constexpr int kModeImagerFocus = 2;
inline constexpr int kModeImagerAcquire = 3;
inline constexpr int kModeSphereCharacterization = 4;
inline constexpr int kModePhotometerSchedule = 5;
inline constexpr int kModePhotometerCalibrate = 6;
inline constexpr int kModePhotometerFocus = 7;
inline constexpr int kModePhotometerAcquire = 8;
inline constexpr int kModeIdle = 9;

// Connection states.
inline constexpr int kDisconnected = 0;
inline constexpr int kDisconnecting = 1;
inline constexpr int kConnected = 2;
inline constexpr int kConnecting = 3;

// Shutter modes: SHUTTER_NORMAL, SHUTTER_DISABLED_OPEN, SHUTTER_DISABLED_CLOSED.

// How long a mode waits for the camera's done after an abort.
inline constexpr std::chrono::milliseconds kDoneAfterAbortWait{10000};

// The mode threads. Each mode registers the factory of its thread object
// once at start-up (the program lists them in app/SchedulerModes.cpp; tests
// register what they need), so a new mode plugs in without a change here.
using ModeThreadFactory =
    std::function<std::unique_ptr<CScheduleThreadBase>(CScheduler&, SchedulerEventPtr abort)>;
void RegisterModeThread(int mode, ModeThreadFactory factory);
void UnregisterModeThread(int mode);
bool IsModeThreadRegistered(int mode);

class CScheduler {
 public:
  explicit CScheduler(ISchedulerHost& host);
  virtual ~CScheduler();
  CScheduler(const CScheduler&) = delete;
  CScheduler& operator=(const CScheduler&) = delete;

  void SetOwnerWnd(platform::MessageTarget* owner) { m_messages.SetOwner(owner); }

  // Starts a mode; false when nothing started (the reason is logged).
  bool Start(int mode, BOOL calibration, BOOL disconnectAll);
  // Ends the run (or the idle connect); the window, when given, receives
  // WM_SCHEDULER_UNINITIALIZED once the scheduler is idle again.
  void Stop(platform::MessageTarget* closeNotifyWnd);
  void Abort(BOOL userAbort);

  // The frame's "Connect" (state 0, or 2 beside a device a failure left
  // disconnected: CanConnect) and "Disconnect" (state 2 only)
  // on a thread of the scheduler's; false when not started. Each ends with
  // its status text: "Successfully connected." or "Error connecting!",
  // "Successfully disconnected." or "Error disconnecting!" with what is
  // still connected.
  bool StartConnectThread();
  bool StartDisconnectThread();
  // How many of those connects have ended without a connection (the
  // auto-run stops waiting for its connect when this grows).
  unsigned GetFailedConnectCount() const { return m_nFailedConnects.load(); }
  // The close's disconnect: everything, whatever the connection state, as
  // long as nothing runs. `done` runs on that thread once the scheduler is
  // idle again; it must only post.
  bool StartCloseDisconnectThread(std::function<void()> done);

  BOOL Connect();
  BOOL Disconnect(BOOL all);
  // The device whose failure ended a run.
  enum class FailedDevice { Instrument, Camera };
  // A mode thread whose run a device failure ended says which device and
  // why before its Disconnect. That Disconnect disconnects this device
  // alone, whether kept or not (a dead port may still look open), leaves
  // every other device that is connected connected (the camera cooled, the
  // wheel homed) and says so; the next Run or Connect connects it again.
  void NoteDeviceFailure(FailedDevice device, std::string reason);
  // Stop or Abort was asked for since the run started: an abort seen
  // without it was set by a driver whose work failed.
  bool WasStopAsked() const { return m_bStopAsked.load(); }
  // What a failure left disconnected while the rest stays connected, each
  // as "the instrument (filter change failed)"; empty once connected again
  // or after a disconnect of everything.
  std::vector<std::string> NotConnectedAfterFailure() const;
  // The frame's "Connect" may start: nothing is connected, or a failure
  // left a device disconnected beside the others.
  bool CanConnect() const;
  void SetupShutter(int shutterMode);
  void SetDark(BOOL dark) { SetupShutter(dark ? SHUTTER_DISABLED_CLOSED : SHUTTER_NORMAL); }

  int GetConnectionState() const { return m_nConnectionState.load(); }
  int GetMode() const { return m_nMode.load(); }
  BOOL IsAcquireMode() const;
  // No run, no clean-up pending and no idle connect or disconnect.
  bool IsIdle() const;

  // Called by every mode thread as its last act: the clean-up runs at once
  // on the worker, which then only returns.
  void StartUnInitializeThread() { UnInitialize(); }

  // What the mode threads use (the contract with the modes).
  ISchedulerHost& Host() { return m_host; }
  CSchedulerMessages& Messages() { return m_messages; }
  std::shared_ptr<CLogFile> Log() const;
  std::shared_ptr<const SCHEDULER_PROJECT> GetProject() const;
  std::shared_ptr<CCameraBase> GetCamera() const;
  std::shared_ptr<CInstrumentBase> GetInstrument() const;
  int GetInstrumentType() const { return m_nInstrumentType.load(); }
  SchedulerEventPtr GetAbortEvent() const;
  SchedulerEventPtr GetOutOfRangeEvent() const;
  BOOL GetDisconnectAll() const { return m_bDisconnectAll.load(); }
  BOOL IsSphereInUse() const { return m_bSphereInUse.load(); }
  const SCHEDULER_CALIBRATION& GetCalibrationSettings() const { return m_calibration; }
  std::shared_ptr<CLogFile> GetCalErrorLog() const;
  // A calibration line (calibration mode with the log made).
  void CalibrationLine(const std::string& text);
  // The run's queue copies, taken by Connect; used by the mode's worker only.
  CScheduleQueue m_ScheduleQueue{kScheduleName};
  CScheduleQueue m_PreScheduleQueue{kPreScheduleName};
  CScheduleQueue m_PostScheduleQueue{kPostScheduleName};

  // Kept flags, read by tests and the frame's enable rules.
  BOOL KeepInstrument() const { return m_bKeepInstrument.load(); }
  BOOL KeepCamera() const { return m_bKeepCamera.load(); }
  BOOL KeepPhotometer() const { return m_bKeepPhotometer.load(); }
  BOOL KeepAttenuator() const { return m_bKeepAttenuator.load(); }

  // Events handed to a driver that may still set them after their waiter
  // has gone: each is kept until `released` answers true (asked whenever
  // events are kept or a run starts) or the scheduler goes.
  void KeepEventsAlive(std::initializer_list<SchedulerEventPtr> events,
                       std::function<bool()> released);
  size_t KeptEventCount();

 private:
  bool Initialize(int mode);
  // Back to idle: the events go, the mode is 9 and a close request is
  // answered. The finished thread object is kept until the next Start or
  // the scheduler's end joins its worker.
  void UnInitialize();
  static const char* DeviceName(FailedDevice device);
  // After a device failure: every device that is connected is kept, except
  // the one that failed.
  void KeepAllBut(FailedDevice failed);
  // What a disconnect left connected ("the instrument", "the camera", ...):
  // the steps that failed and the devices that still answer connected.
  std::vector<std::string> LeftConnected();
  enum class IdleJob { Connect, Disconnect, CloseDisconnect };
  void IdleThread(IdleJob job, const std::function<void()>& done);
  bool StartIdleThread(IdleJob job, std::function<void()> done);
  void NotifyClosed(platform::MessageTarget* window);
  void Status(const std::string& text, int lParam) { m_messages.StatusText(text, lParam); }
  // Logs the error and, with a second text, writes the calibration line.
  void Fail(const char* text, const char* calibrationText = nullptr);
  void ConnectFailed();
  BOOL ConnectAborted(bool post);
  // The open text, the step, then "Done.\n" or "Error.\n" and the failure.
  bool StatusStep(const char* open, const std::function<bool()>& step, const char* failure);
  // {abort, done, failed}: TRUE done (or a failed wait), FALSE failed
  // (reported), kWaitAborted on the abort.
  static constexpr int kWaitAborted = 2;
  int WaitStage(const SchedulerEventPtr& abort, const SchedulerEventPtr& done,
                const SchedulerEventPtr& failed, const char* doneInfo, const char* failedStatus,
                const char* failure, const char* calibrationText);

  ISchedulerHost& m_host;
  CSchedulerMessages m_messages;

  mutable std::mutex m_lock;
  std::atomic<int> m_nMode{kModeIdle};
  std::unique_ptr<CScheduleThreadBase> m_pThread;        // under m_lock
  SchedulerEventPtr m_hAbortEvent;                       // under m_lock
  SchedulerEventPtr m_hOutOfRangeEvent;                  // under m_lock
  platform::MessageTarget* m_hCloseNotifyWnd = nullptr;  // under m_lock
  std::thread m_idleThread;                              // under m_lock
  bool m_bIdleRunning = false;                           // under m_lock
  bool m_bIdleAbortMade = false;                         // under m_lock

  std::atomic<int> m_nConnectionState{kDisconnected};
  std::atomic<unsigned> m_nFailedConnects{0};
  std::atomic<int> m_nInstrumentType{0};
  std::atomic<BOOL> m_bKeepAttenuator{FALSE}, m_bKeepInstrument{FALSE}, m_bKeepPhotometer{FALSE},
      m_bKeepCamera{FALSE};
  std::atomic<BOOL> m_bSphereInUse{FALSE};
  std::atomic<BOOL> m_bDisconnectAll{FALSE};
  std::atomic<bool> m_bStopAsked{false};

  // Collected by Connect on the connecting thread; read by the mode thread
  // and by Disconnect on the same thread.
  mutable std::mutex m_dataLock;
  std::shared_ptr<const SCHEDULER_PROJECT> m_pProject;  // under m_dataLock
  std::shared_ptr<CCameraBase> m_pCamera;               // under m_dataLock
  std::shared_ptr<CLogFile> m_pCalErrorLog;             // under m_dataLock
  std::vector<std::string> m_disconnectFailures;        // under m_dataLock
  struct DeviceFailure {
    FailedDevice device;
    std::string reason;
  };
  std::optional<DeviceFailure> m_runFailure;  // noted by the run, under m_dataLock
  std::vector<DeviceFailure> m_notConnected;  // left by a failure, under m_dataLock
  SCHEDULER_CALIBRATION m_calibration;
  bool m_bCalibrationMode = false;

  struct KeptEvents {
    std::vector<SchedulerEventPtr> events;
    std::function<bool()> released;
  };
  void PruneKeptEvents();
  std::mutex m_keptLock;
  std::list<KeptEvents> m_keptEvents;  // under m_keptLock
};

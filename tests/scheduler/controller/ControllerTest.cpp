// The controller's life: Start, Stop and the close request, the modes
// table, the message queue's order, the shutter, and Stop, Start and close
// racing each other.
#include <gtest/gtest.h>

#include <random>

#include "../SchedulerFakes.h"
#include "scheduler/threads/ScheduleThreadBase.h"

using namespace scheduler_test;

namespace {

// A mode that connects, waits for the abort (or `workMs` of the clock) and
// disconnects.
class WaitingThread : public CScheduleThreadBase {
 public:
  WaitingThread(CScheduler& owner, SchedulerEventPtr abort, int workMs, bool failStart = false)
      : CScheduleThreadBase(owner, std::move(abort), "CWaitingThread"),
        m_workMs(workMs),
        m_failStart(failStart) {}
  ~WaitingThread() override { CScheduleThreadBase::EndThread(); }
  BOOL StartThread() override {
    if (m_failStart) return FALSE;
    return BeginWorker([this] {
      RunModeLife([this] {
        SendStatusText(kStatusOpen, "Working ... ");
        if (WaitWithAbort({}, std::chrono::milliseconds(m_workMs)) == 0)
          SendStatusText(kStatusClose, "Aborting.\n");
        else
          SendStatusText(kStatusClose, "Done.\n");
      });
    });
  }

 private:
  int m_workMs;
  bool m_failStart;
};

class ControllerTest : public SchedulerFixture {
 protected:
  ControllerTest() {
    Install(MODEL_HALDEN);
    UseMode(0, 60 * 60 * 1000);
  }
  void UseMode(int mode, int workMs, bool failStart = false) {
    Register(mode, [workMs, failStart](CScheduler& s, SchedulerEventPtr abort) {
      return std::make_unique<WaitingThread>(s, std::move(abort), workMs, failStart);
    });
  }
};

}  // namespace

TEST_F(ControllerTest, StopWhileIdleAnswersTheCloseRequestAtOnce) {
  scheduler.Stop(&closeWindow);
  EXPECT_EQ(closeWindow.Count(platform::WM_SCHEDULER_UNINITIALIZED), 1u);
  EXPECT_EQ(scheduler.GetMode(), kModeIdle);
  EXPECT_TRUE(log.Contains("CScheduler::UnInitialize() Scheduler has been uninitialized."));
}

TEST_F(ControllerTest, StopDuringARunEndsItAndNotifiesOnlyWhenAsked) {
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  EXPECT_EQ(scheduler.GetMode(), 0);
  ASSERT_TRUE(window.WaitFor(platform::WM_STATUS_TEXT, 1, 10s));
  ASSERT_TRUE(WaitUntil([&] { return scheduler.GetConnectionState() == kConnected; }, "connect"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(closeWindow.Count(platform::WM_SCHEDULER_UNINITIALIZED), 0u);
  EXPECT_EQ(window.Count(platform::WM_SCHEDULER_UNINITIALIZED), 0u);
  EXPECT_EQ(States(window.Take()), (std::vector<int>{kStateRunning, kStateStopped}));

  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return scheduler.GetConnectionState() == kConnected; }, "connect"));
  scheduler.Stop(&closeWindow);
  EXPECT_TRUE(closeWindow.WaitFor(platform::WM_SCHEDULER_UNINITIALIZED, 1, 10s));
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(closeWindow.Count(platform::WM_SCHEDULER_UNINITIALIZED), 1u);
}

TEST_F(ControllerTest, StartRefusals) {
  // A mode with no thread class, and one whose thread does not start: the
  // scheduler stays idle and a close request is still answered.
  ASSERT_FALSE(scheduler.Start(9, FALSE, FALSE));
  EXPECT_TRUE(
      log.Contains("[ERROR] CScheduler::Initialize() No thread defined for scheduler mode"));
  UseMode(3, 10, true);
  EXPECT_FALSE(scheduler.Start(3, FALSE, FALSE));
  EXPECT_EQ(scheduler.GetMode(), kModeIdle);
  scheduler.Stop(&closeWindow);
  EXPECT_EQ(closeWindow.Count(platform::WM_SCHEDULER_UNINITIALIZED), 1u);

  // A second Start while a run goes does not replace it.
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  EXPECT_FALSE(scheduler.Start(0, FALSE, FALSE));
  EXPECT_TRUE(log.Contains("CScheduler::Start() The scheduler is busy; mode 0 not started."));
  EXPECT_EQ(scheduler.GetMode(), 0);
  StopAndWaitIdle();

  // Without an owner window nothing starts.
  scheduler.SetOwnerWnd(nullptr);
  EXPECT_FALSE(scheduler.Start(0, FALSE, FALSE));
  EXPECT_TRUE(log.Contains("[ERROR] CScheduler::Start() m_pOwnerWnd NULL pointer!"));
}

TEST_F(ControllerTest, IsAcquireModeOnlyInTheManualAcquisitionModes) {
  for (int mode = 0; mode <= 8; ++mode) {
    UseMode(mode, 60 * 60 * 1000);
    ASSERT_TRUE(scheduler.Start(mode, FALSE, FALSE));
    EXPECT_EQ(scheduler.IsAcquireMode(), mode == 3 || mode == 8 ? TRUE : FALSE) << mode;
    StopAndWaitIdle();
  }
  EXPECT_EQ(scheduler.IsAcquireMode(), FALSE);
}

TEST_F(ControllerTest, AbortLogsWhoEndedTheRun) {
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  scheduler.Abort(FALSE);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(log.Contains("[INFO] CScheduler::Abort() Calibration session finished."));
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  scheduler.Abort(TRUE);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(log.Contains("[INFO] CScheduler::Abort() Aborting scheduler operation."));
}

// Every status text arrives in the order it was written: each closing text
// completes the line opened just before it, "Aborting." included.
TEST_F(ControllerTest, StatusTextsArriveInTheOrderTheyWereWritten) {
  ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& s : Statuses(window.Take()))
          if (s.first == "Working ... ") return true;
        return false;
      },
      "no work"));
  scheduler.Stop(nullptr);
  ASSERT_TRUE(WaitIdle());
  auto statuses = Statuses(window.Take());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), std::make_pair(std::string("Aborting.\n"), intptr_t{kStatusClose}));
  // The disconnect's lines follow, each opened before it is closed.
  for (size_t i = 1; i < statuses.size(); ++i)
    if (statuses[i].second == kStatusClose) {
      EXPECT_EQ(statuses[i - 1].second, kStatusOpen) << statuses[i].first;
    }
}

// Stop and a finishing run race: whichever comes first, the close request
// is answered exactly once.
TEST_F(ControllerTest, StopRacingTheEndOfARunIsNeverLost) {
  UseMode(0, 0);
  const int rounds = testing_support::kUnderThreadSanitizer ? 40 : 200;
  std::mt19937 random(7);
  for (int i = 0; i < rounds; ++i) {
    auto& close = closeWindows.emplace_back();
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE)) << i;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    scheduler.Stop(&close);
    ASSERT_TRUE(close.WaitFor(platform::WM_SCHEDULER_UNINITIALIZED, 1, 10s)) << "round " << i;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(close.Count(platform::WM_SCHEDULER_UNINITIALIZED), 1u);
  }
}

// A Start that follows the end of a run at once (the window enables "Run"
// on STATE_STOPPED) joins the finished worker; Stop and Start from two
// threads never leave the scheduler stuck.
TEST_F(ControllerTest, StartRightAfterStoppedAndStopStartRaces) {
  UseMode(0, 0);
  const int rounds = testing_support::kUnderThreadSanitizer ? 40 : 200;
  int started = 0;
  for (int i = 0; i < rounds; ++i) {
    ASSERT_TRUE(WaitIdle());
    const size_t states = window.Count(platform::WM_SYSTEM_STATE);
    ASSERT_TRUE(scheduler.Start(0, FALSE, FALSE)) << i;
    ++started;
    // At this run's STATE_STOPPED, start again at once: either the run has
    // returned to idle and the new one starts, or the Start is refused.
    ASSERT_TRUE(window.WaitFor(platform::WM_SYSTEM_STATE, states + 2, 10s)) << i;
    if (scheduler.Start(0, FALSE, FALSE)) {
      ++started;
      ASSERT_TRUE(window.WaitFor(platform::WM_SYSTEM_STATE, states + 4, 10s)) << i;
    }
  }
  EXPECT_GE(started, rounds);
  ASSERT_TRUE(WaitIdle());

  UseMode(0, 60 * 60 * 1000);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) {
      scheduler.Stop(nullptr);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    scheduler.Start(0, FALSE, FALSE);
    std::this_thread::yield();
  }
  done = true;
  stopper.join();
  StopAndWaitIdle();
  auto& close = closeWindows.emplace_back();
  scheduler.Stop(&close);
  EXPECT_TRUE(close.WaitFor(platform::WM_SCHEDULER_UNINITIALIZED, 1, 10s));
}

// Stop during the frame's connect ends it, instead of leaving it waiting
// for a wheel that never homes; the close request waits for it.
TEST_F(ControllerTest, StopAbortsTheIdleConnectAndTheCloseWaitsForIt) {
  auto instrument = Install(MODEL_HALDEN);
  instrument->resetOutcome = Outcome::Never;
  ASSERT_TRUE(scheduler.StartConnectThread());
  ASSERT_TRUE(WaitUntil([&] { return trace.Has("instrument.Reset(notify)"); }, "no homing"));
  EXPECT_FALSE(scheduler.IsIdle());
  EXPECT_FALSE(scheduler.Start(0, FALSE, FALSE));
  scheduler.Stop(&closeWindow);
  ASSERT_TRUE(closeWindow.WaitFor(platform::WM_SCHEDULER_UNINITIALIZED, 1, 10s));
  ASSERT_TRUE(WaitIdle());
  // Nothing is left half connected.
  EXPECT_EQ(scheduler.GetConnectionState(), kDisconnected);
  EXPECT_TRUE(trace.Has("instrument.Disconnect"));
  EXPECT_FALSE(trace.Has("devices.OpenAll"));
}

// Destroying the scheduler during a run ends the run first.
TEST_F(ControllerTest, DestructionEndsARunningMode) {
  auto own = std::make_unique<CScheduler>(host);
  own->SetOwnerWnd(&window);
  ASSERT_TRUE(own->Start(0, FALSE, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return own->GetConnectionState() == kConnected; }, "connect"));
  own.reset();
  EXPECT_TRUE(trace.Has("instrument.Disconnect"));
}

// The shutter calls of each mode by the camera's shutters, the photometer's
// read-then-change, and the cases that do nothing.
TEST_F(ControllerTest, SetupShutter) {
  struct Case {
    bool external, internal;
    int mode;
    std::vector<std::string> calls;
  } cases[] = {
      {true,
       true,
       SHUTTER_NORMAL,
       {"camera.RestoreExternalShutter", "camera.RestoreInternalShutter"}},
      {true,
       false,
       SHUTTER_NORMAL,
       {"camera.RestoreExternalShutter", "camera.OpenInternalShutter"}},
      {false,
       true,
       SHUTTER_NORMAL,
       {"instrument.SetShutterState(1)", "camera.RestoreInternalShutter"}},
      {false,
       false,
       SHUTTER_NORMAL,
       {"instrument.SetShutterState(1)", "camera.OpenInternalShutter"}},
      {true,
       true,
       SHUTTER_DISABLED_OPEN,
       {"camera.OpenInternalShutter", "instrument.SetShutterState(1)"}},
      {false,
       false,
       SHUTTER_DISABLED_CLOSED,
       {"camera.CloseExternalShutter", "instrument.SetShutterState(0)"}},
      {true,
       true,
       SHUTTER_DISABLED_CLOSED,
       {"camera.CloseExternalShutter", "camera.CloseInternalShutter",
        "instrument.SetShutterState(0)"}},
      {true, true, 5, {}},
  };
  const std::shared_ptr<TracingCamera> camera = Camera();
  ASSERT_NE(camera, nullptr);
  for (const auto& c : cases) {
    camera->externalShutter = c.external;
    camera->internalShutter = c.internal;
    trace.Clear();
    scheduler.SetupShutter(c.mode);
    EXPECT_EQ(trace.Calls(), c.calls) << c.external << c.internal << c.mode;
  }
  EXPECT_TRUE(log.Contains("CScheduler::SetupShutter() Configuring shutter to be UNKNOWN."));
  EXPECT_TRUE(log.Contains("CScheduler::SetupShutter() Using CCD to control external shutter."));

  // A photometer: NORMAL opens a closed shutter, and leaves an open one.
  auto photometer = Install(MODEL_PELLOR);
  photometer->shutterState = 0;
  trace.Clear();
  scheduler.SetupShutter(SHUTTER_NORMAL);
  EXPECT_EQ(trace.Calls(), (std::vector<std::string>{"instrument.GetShutterState",
                                                     "instrument.SetShutterState(1)"}));
  EXPECT_TRUE(log.Contains("CScheduler::SetupShutter() Shutter has been opened."));
  trace.Clear();
  scheduler.SetupShutter(SHUTTER_NORMAL);
  EXPECT_EQ(trace.Calls(), (std::vector<std::string>{"instrument.GetShutterState"}));
  photometer->getShutterResult = false;
  scheduler.SetupShutter(SHUTTER_DISABLED_CLOSED);
  EXPECT_TRUE(log.Contains("[ERROR] CScheduler::SetupShutter() Error getting shutter state."));

  // No shutter at all (a single instrument without a shutter controller
  // and a camera without one of its own): nothing, not even the debug line.
  auto bare = std::make_shared<FakeInstrument>(trace, MODEL_HALDEN, false);
  _INSTRUMENT_SETTINGS s = bare->GetInstrumentSettings();
  s.ShutterControllerVersion = 0;
  bare->SetInstrumentSettings(s);
  theInstrument.Set(bare);
  const std::string before = log.Text();
  trace.Clear();
  scheduler.SetupShutter(SHUTTER_DISABLED_CLOSED);
  EXPECT_TRUE(trace.Calls().empty());
  EXPECT_EQ(log.Text(), before);
}

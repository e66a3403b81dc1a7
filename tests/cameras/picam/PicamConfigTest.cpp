// Configuration, the trigger-output shutter, temperature and the lock watch
// of the PICam driver against the simulated library.
#include <gtest/gtest.h>

#include <cfloat>
#include <future>
#include <thread>

#include "PicamTestKit.h"

using namespace picam;
using namespace picam_test;
using namespace std::chrono_literals;

namespace {

// Runs the driver against a simulated library and judges it by its answers, its log lines and the
// calls and writes the simulation recorded. A test shapes the simulated camera or edits the
// settings, calls the driver, then compares counts or write history with a mark taken just before.
// Calls that must not wait for a busy library are made while WhileHeld keeps another thread inside
// a library call. The lock watch tests further down use a sped-up clock, since the watch runs on
// its own thread and reports through events.
class PicamConfigTest : public PicamFixture {
 protected:
  PicamConfigTest() { sim->AddCamera(SimPicamCamera{}); }
};

// Runs `work` on a thread of its own while the simulated library holds
// `fn`, then `check` on the test thread, then lets the call go on.
template <class Work, class Check>
void WhileHeld(SimPicam& sim, PicamFn fn, Work work, Check check) {
  // The hold is armed before the thread starts, otherwise the call could pass through the library
  // before there was anything to stop it.
  sim.HoldNextCall(fn);
  auto running = std::async(std::launch::async, work);
  // A fatal assertion here leaves only this helper, not the calling test, and the future's
  // destructor then still waits for the work to end.
  ASSERT_TRUE(sim.WaitUntilHeld(20000)) << "the call never reached the library";
  // The check runs while the other thread is stuck in the library, so anything in it that waited
  // for that thread's lock would hang. A fatal assertion inside the check leaves just the lambda,
  // so the release below is still reached.
  check();
  sim.ReleaseHeld();
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "the held call never ended";
}

}  // namespace

TEST_F(PicamConfigTest, ConfigurationWritesTheSettingsInOrderAndCommits) {
  auto cam = Ready();
  Edit(*cam, [](_PICAM_SETTINGS& s) {
    s.TempSetpoint = -30.0;
    s.AdcQuality = 1;
    // The speed is an index into the camera's table, not a rate: index 1 is expected below as a
    // write of 2.0.
    s.AdcSpeed = 1;
    s.ShutterTimingMode = 3;
    s.ShutterOpeningDelay = 15;
    s.ShutterClosingDelay = 20;
    s.TriggerOutputMode = 1;
    s.InvertTriggerOutput = TRUE;
    s.EnablePixelBiasCorrection = FALSE;
  });
  // Writes made while the camera was being readied are already in the history; the count marks
  // where this configuration's own begin.
  const size_t before = sim->WriteHistory("SIM0001").size();
  ASSERT_TRUE(cam->ConfigureCamera()) << LogText();
  // Comparing whole vectors checks the order and also that nothing extra is written. TimeStamps
  // and TrackFrames appear although the edit above sets neither.
  const std::vector<std::pair<int, double>> expected{
      {PicamParameter_SensorTemperatureSetPoint, -30.0},
      {PicamParameter_AdcQuality, 1},
      {PicamParameter_AdcSpeed, 2.0},
      {PicamParameter_ShutterTimingMode, 3},
      {PicamParameter_ShutterOpeningDelay, 15},
      {PicamParameter_ShutterClosingDelay, 20},
      {PicamParameter_OutputSignal, 1},
      {PicamParameter_InvertOutputSignal, 1},
      {PicamParameter_TimeStamps, 3},
      {PicamParameter_TrackFrames, 1},
      {PicamParameter_CorrectPixelBias, 0}};
  EXPECT_EQ(WritesSince("SIM0001", before), expected);
  // A write alone leaves the committed value as it was, so these two lines show that the commit
  // took place.
  EXPECT_EQ(sim->CommittedValue("SIM0001", PicamParameter_SensorTemperatureSetPoint), -30.0);
  EXPECT_EQ(sim->CommittedValue("SIM0001", PicamParameter_AdcSpeed), 2.0);
}

TEST_F(PicamConfigTest, ASpeedMissingFromTheTableFailsTheConfiguration) {
  auto cam = Ready();
  Edit(*cam, [](_PICAM_SETTINGS& s) { s.AdcSpeed = 5; });
  // Going by the order in the previous test, the two writes expected at the end are the setpoint
  // and the ADC quality. The refused speed does not count as a write.
  const size_t before = sim->WriteHistory("SIM0001").size();
  EXPECT_FALSE(cam->ConfigureCamera());
  // An index outside the table is turned into -1.0 and still sent, so the refusal comes from the
  // library, with its code 2.
  EXPECT_TRUE(
      LogHas("CPicamBase::SetFloatingPointParameter() Error setting parameter AdcSpeed to "
             "value -1.000000. (Error code: 2, Error message: Invalid Parameter Value)"));
  EXPECT_TRUE(LogHas("CPicamBase::ConfigureCamera() Error setting ADC speed."));
  // Nothing after the failed step.
  EXPECT_EQ(WritesSince("SIM0001", before).size(), 2u);
}

TEST_F(PicamConfigTest, EveryRejectedParameterIsNamedInOneLine) {
  auto cam = Ready();
  // Both values are accepted when written and refused only at the commit. Two are used so that the
  // count and the comma-separated list are both exercised.
  Edit(*cam, [](_PICAM_SETTINGS& s) {
    s.TempSetpoint = -150.0;
    s.ShutterOpeningDelay = 500;
  });
  EXPECT_FALSE(cam->ConfigureCamera());
  EXPECT_TRUE(
      LogHas("CPicamBase::CommitParameters() Error committing 2 parameters to camera: "
             "SensorTemperatureSetPoint, ShutterOpeningDelay"));
  // PICam allocates the list of rejected parameters and the caller must destroy it, on this
  // failing path too.
  EXPECT_EQ(sim->Outstanding(), 0);
}

TEST_F(PicamConfigTest, AnEnumerationWriteThatFailsIsReportedWithTheValuesText) {
  auto cam = Ready();
  sim->FailNthCall(PicamFn::SetParameterIntegerValue, 1, PicamError_DeviceCommunicationFailed);
  // OutputSignal is an enumeration, so the log gives the text for 5, Always High. TrackFrames
  // below is not, and its value is logged as a plain number.
  EXPECT_FALSE(cam->SetIntegerParameter(PicamParameter_OutputSignal, 5));
  EXPECT_TRUE(
      LogHas("CPicamBase::SetIntegerParameter() Error setting parameter OutputSignal to "
             "value Always High. (Error code: 15"));
  // The count starts again with each arming, so 1 means the next call from here.
  sim->FailNthCall(PicamFn::SetParameterIntegerValue, 1, PicamError_DeviceCommunicationFailed);
  EXPECT_FALSE(cam->SetIntegerParameter(PicamParameter_TrackFrames, 1));
  EXPECT_TRUE(
      LogHas("CPicamBase::SetIntegerParameter() Error setting parameter TrackFrames to "
             "value 1."));
  // Read-only or missing parameters are skipped: no write reaches the camera.
  const int writes = sim->Calls(PicamFn::SetParameterIntegerValue);
  // Skipping counts as success: a camera without the parameter must not make the caller fail.
  EXPECT_TRUE(cam->SetIntegerParameter(PicamParameter_FrameSize, 4));
  EXPECT_TRUE(cam->SetIntegerParameter(PicamParameter_AdcEMGain, 4));
  EXPECT_EQ(sim->Calls(PicamFn::SetParameterIntegerValue), writes);
}

TEST_F(PicamConfigTest, TheConfigurationCommitsUnderTheSdkLock) {
  auto cam = Ready();
  int statusReads = 0;
  WhileHeld(
      *sim, PicamFn::CommitParameters, [&] { return cam->ConfigureCamera(); },
      [&] {
        // Read inside the hold, so the configuration's own integer reads are already counted and
        // only a read by the poll could change the number.
        statusReads = sim->Calls(PicamFn::GetParameterIntegerValue);
        // The poll answers from its cache: the lock is held by the commit.
        cam->IsTempLocked();
        EXPECT_EQ(sim->Calls(PicamFn::GetParameterIntegerValue), statusReads);
      });
}

TEST_F(PicamConfigTest, TheExternalShutterUsesTheTriggerOutput) {
  struct Case {
    int mode;
    BOOL invert;
    BOOL external;
  };
  // The shutter is not external just when the output stays low: mode 4 is always low, and mode 5,
  // always high, becomes low once inverted. Mode 5 without inversion, mode 1 and even -1 count as
  // external.
  const Case cases[] = {
      {4, FALSE, FALSE}, {5, TRUE, FALSE}, {5, FALSE, TRUE}, {1, TRUE, TRUE}, {-1, FALSE, TRUE}};
  auto cam = Ready();
  for (const Case& c : cases) {
    Edit(*cam, [&](_PICAM_SETTINGS& s) {
      s.TriggerOutputMode = c.mode;
      s.InvertTriggerOutput = c.invert;
    });
    EXPECT_EQ(cam->UseExternalShutter(), c.external) << c.mode << " " << c.invert;
  }
  // Both 4 and 5 offered: always low, the inversion left alone.
  size_t before = sim->WriteHistory("SIM0001").size();
  EXPECT_TRUE(cam->CloseExternalShutter());
  EXPECT_EQ(WritesSince("SIM0001", before),
            (std::vector<std::pair<int, double>>{{PicamParameter_OutputSignal, 4}}));
  // New settings show that restoring writes what the settings hold now, the signal first and then
  // the inversion, and not what was in place before the close.
  Edit(*cam, [](_PICAM_SETTINGS& s) {
    s.TriggerOutputMode = 2;
    s.InvertTriggerOutput = FALSE;
  });
  before = sim->WriteHistory("SIM0001").size();
  EXPECT_TRUE(cam->RestoreExternalShutter());
  EXPECT_EQ(WritesSince("SIM0001", before),
            (std::vector<std::pair<int, double>>{{PicamParameter_OutputSignal, 2},
                                                 {PicamParameter_InvertOutputSignal, 0}}));
  EXPECT_TRUE(
      LogHas("CPicamBase::RestoreExternalShutter() Setting output signal to Shutter Open."));
}

TEST_F(PicamConfigTest, AShutterCannotBeClosedWithoutAlwaysLowOrInversion) {
  SimPicamCamera c;
  c.serial = "HIGH";
  // Without 4 there is no always-low signal, and without an inversion parameter 5 cannot be turned
  // into one, so both ways of closing are gone.
  c.outputSignals = {1, 5};
  c.defaultOutputSignal = 1;
  c.hasInvertOutput = false;
  sim->AddCamera(c);
  // The constructor has already added a default camera, so this one has to be chosen by its name
  // and serial.
  auto cam = Ready("Sim PIXIS 64 (s/n: HIGH)");
  EXPECT_FALSE(cam->CloseExternalShutter());
  EXPECT_TRUE(
      LogHas("CPicamBase::CloseExternalShutter() There is no way for the camera to close "
             "the shutter."));
  EXPECT_FALSE(cam->RestoreExternalShutter());
  EXPECT_TRUE(
      LogHas("CPicamBase::RestoreExternalShutter() This camera does not have a "
             "configurable invert output signal."));
}

TEST_F(PicamConfigTest, TemperaturesComeFromTheCacheWhileTheLibraryIsBusy) {
  auto cam = MakeDriver();
  // A start value other than 0 proves that GetTemp wrote the cached value and did not merely
  // return true.
  double t = 99.0;
  // No camera open: the cache (0 at construction) and status 3.
  EXPECT_TRUE(cam->GetTemp(t));
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(cam->GetSensorTemperatureStatus(), PicamSensorTemperatureStatus_Faulted);
  ASSERT_TRUE(cam->OpenCamera());
  ASSERT_TRUE(cam->GetTemp(t));
  const double first = t;
  EXPECT_NEAR(first, 20.0, 5.0);
  sim->ForceTemperatureStatus(PicamSensorTemperatureStatus_Locked);
  EXPECT_TRUE(cam->IsTempLocked());
  // Closing keeps the cached temperature and status; the checks during the reopening below rely on
  // that.
  ASSERT_TRUE(cam->CloseCamera());
  // A long open holds the lock: the poll answers the last values at once.
  WhileHeld(
      *sim, PicamFn::GetFirmwareDetails, [&] { return cam->OpenCamera(); },
      [&] {
        double busy = 0.0;
        const int reads = sim->Calls(PicamFn::GetParameterFloatingPointValue);
        EXPECT_TRUE(cam->GetTemp(busy));
        // Exact equality is right here because the value is the cached one and not a new reading.
        EXPECT_EQ(busy, first);
        EXPECT_TRUE(cam->IsTempLocked());  // the cached 2
        EXPECT_EQ(sim->Calls(PicamFn::GetParameterFloatingPointValue), reads);
      });
}

TEST_F(PicamConfigTest, TheMaximumDoubleIsNoTemperature) {
  auto cam = Ready();
  double t = 0.0, setpoint = 0.0;
  // These good readings fill both caches, which the failed readings below must leave untouched.
  ASSERT_TRUE(cam->GetTemp(t));
  ASSERT_TRUE(cam->GetTempSetpoint(setpoint));
  sim->SetReadingAtMaximum(true);
  // A failed reading must not touch the caller's variable, so 5.0 has to survive.
  double bad = 5.0;
  EXPECT_FALSE(cam->GetTemp(bad));
  EXPECT_EQ(bad, 5.0);
  EXPECT_EQ(cam->GetLastTemp(), t);
  EXPECT_TRUE(LogHas("CPicamBase::GetTemp() Error getting sensor temperature."));
  EXPECT_FALSE(cam->GetTempSetpoint(bad));
  EXPECT_EQ(cam->GetLastTempSetpoint(), setpoint);
  sim->SetReadingAtMaximum(false);
  // Here the library call itself fails, so the log line carries an error code; with the maximum
  // value the call succeeds and the driver rejects the number.
  sim->FailNthCall(PicamFn::GetParameterFloatingPointValue, 1,
                   PicamError_DeviceCommunicationFailed);
  EXPECT_FALSE(cam->GetTemp(bad));
  EXPECT_TRUE(LogHas("CPicamBase::GetTemp() Error getting sensor temperature. (Error code: 15"));
}

TEST_F(PicamConfigTest, TheStatusIsReadUnderTheLockThePollTook) {
  auto cam = Ready();
  WhileHeld(
      *sim, PicamFn::GetParameterIntegerValue, [&] { return cam->IsTempLocked(); },
      [&] {
        // Still inside the status read: the lock is held, so another poll
        // answers from its cache.
        double t = 0.0;
        // GetTemp reads a floating-point value, a different function from the one being held, so
        // an unchanged count means it never went to the library.
        const int reads = sim->Calls(PicamFn::GetParameterFloatingPointValue);
        EXPECT_TRUE(cam->GetTemp(t));
        EXPECT_EQ(sim->Calls(PicamFn::GetParameterFloatingPointValue), reads);
      });
}

TEST_F(PicamConfigTest, IdleUnlessAnAcquisitionHoldsTheCamera) {
  auto cam = Ready();
  EXPECT_TRUE(cam->IsCameraIdle());
  // A stalled acquisition cannot finish by itself, so the camera stays busy until the abort and
  // the busy state cannot be missed.
  sim->StallAcquisition(true);
  ASSERT_TRUE(cam->SetupExposureCont(10, 1, "Low", 0, 2, nullptr));
  ASSERT_TRUE(cam->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  EXPECT_TRUE(WaitUntil([&] { return !cam->IsCameraIdle(); })) << "the series never started";
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << "the series did not end after the abort";
  // Idle is polled for because the done event is not taken to mean that the driver is idle
  // already.
  EXPECT_TRUE(WaitUntil([&] { return cam->IsCameraIdle(); }));
}

namespace {
class PicamLockWatchTest : public PicamFixture {
 protected:
  // At 1000 times real time, the watch's thirty minutes pass in 1.8 seconds.
  PicamLockWatchTest() : PicamFixture(1000.0) { sim->AddCamera(SimPicamCamera{}); }
};
}  // namespace

TEST_F(PicamLockWatchTest, LockedAtTheFirstPollThatReadsLocked) {
  auto cam = Ready();
  // Forced before the watch starts, so that its first polls cannot find the sensor locked.
  sim->ForceTemperatureStatus(PicamSensorTemperatureStatus_Unlocked);
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  EXPECT_FALSE(locked.Wait(0ms));
  sim->ForceTemperatureStatus(0);  // the sensor's own status: it settles on the clock
  ASSERT_TRUE(WaitSet(locked)) << "never locked";
  EXPECT_FALSE(failed.IsSet());
  EXPECT_TRUE(LogHas("CPicamBase::NotifyTempLockedThread() Camera is now locked at setpoint."));
}

TEST_F(PicamLockWatchTest, ThirtyMinutesUnlockedFail) {
  // Slow enough that the minute left after 29 is seconds of real time, so
  // a loaded machine does not move the boundary.
  testing_support::FastClockScope slower(10.0);
  auto cam = Ready();
  sim->ForceTemperatureStatus(PicamSensorTemperatureStatus_Unlocked);
  const int reads = sim->Calls(PicamFn::GetParameterIntegerValue);
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  // The watch has taken its start once it reads the status.
  ASSERT_TRUE(WaitUntil([&] { return sim->Calls(PicamFn::GetParameterIntegerValue) > reads; }));
  // The first read after the jump may belong to a round that had looked at the clock before it.
  // With a count of 7 here, the wait below ends at 9.
  const int before = sim->Calls(PicamFn::GetParameterIntegerValue);
  slower.clock().Advance(std::chrono::minutes(29));
  // Two more reads: the watch has gone round at least once at the new time.
  ASSERT_TRUE(
      WaitUntil([&] { return sim->Calls(PicamFn::GetParameterIntegerValue) > before + 1; }));
  EXPECT_FALSE(failed.IsSet());
  // 29 and 1 make the thirty minutes at which the watch gives up.
  slower.clock().Advance(std::chrono::minutes(1));
  ASSERT_TRUE(WaitSet(failed)) << "the watch did not time out";
  EXPECT_FALSE(locked.IsSet());
  EXPECT_TRUE(
      LogHas("CPicamBase::NotifyTempLockedThread() Timed out waiting for temperature lock. "
             "Setpoint = -60.0, Current = "));
}

TEST_F(PicamLockWatchTest, AFaultedSensorOrAClosedCameraFailsAtOnce) {
  // With no camera open the status is Faulted, as the temperature test above shows, so the watch
  // ends with the cooling message.
  auto closed = MakeDriver();
  ASSERT_TRUE(closed->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(failed)) << "a closed camera was not reported";
  EXPECT_TRUE(LogHas("CPicamBase::NotifyTempLockedThread() Sensor cooling has malfunctioned."));
  // Both watches report through the same event; left set, it would satisfy the second wait before
  // that watch had done anything.
  failed.ResetEvent();
  auto cam = Ready();
  sim->SetTemperatureFaulted(true);
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(failed));
  EXPECT_FALSE(locked.IsSet());
}

// A watch that has ended is joined when the next one starts: one per
// connect does not pile up until the driver goes.
TEST_F(PicamLockWatchTest, AnEndedWatchIsJoinedByTheNext) {
  auto cam = Ready();
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
    ASSERT_TRUE(WaitSet(locked)) << i;
    locked.ResetEvent();
    // The event is set before the thread has finished, so the test waits for the thread's end;
    // only then does the next start find an ended watch to join.
    ASSERT_TRUE(WaitUntil([&] { return cam->GetRunningWatcherCount() == 0; })) << i;
  }
  // Four watches were started, yet one thread is left to join; without the joining there would be
  // four.
  EXPECT_EQ(cam->GetWatcherThreadCount(), 1u);  // the last, ended
}

TEST_F(PicamLockWatchTest, TheAbortEndsTheWatchWithoutAResult) {
  auto cam = Ready();
  sim->ForceTemperatureStatus(PicamSensorTemperatureStatus_Unlocked);
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  abort.Set();
  // Even after the time-out would have passed, nothing is set.
  fast.clock().Advance(std::chrono::minutes(40));
  // A watch that had missed the abort would now find the sensor locked and set the event.
  sim->ForceTemperatureStatus(PicamSensorTemperatureStatus_Locked);
  // After the join no thread is left that could set an event, so the two checks below are final.
  cam.reset();  // joins the watch
  EXPECT_FALSE(locked.IsSet());
  EXPECT_FALSE(failed.IsSet());
}

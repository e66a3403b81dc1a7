// The temperature lock watch of the Andor drivers, on the fast clock.
#include <gtest/gtest.h>

#include "AndorTestKit.h"

using namespace andor;
using namespace andor_test;
using namespace std::chrono_literals;

namespace {

constexpr auto kRealWait = std::chrono::seconds(30);

class LockWatchTest : public AndorFixture {
 protected:
  // A camera whose sensor stays where the test puts it.
  void UseStillCamera(double coolingFloor = -1000.0) {
    auto model = SimCameraModel::Ikon(kIkonWidth, kIkonHeight);
    model.coolingRatePerMinute = 0.0;
    model.coolingFloor = coolingFloor;
    sdk = std::make_shared<SimAndorSdk>(std::vector<SimCameraModel>{model});
  }
  double ClockSeconds(platform::SteadyTime since) {
    return std::chrono::duration<double>(platform::GetClock().SteadyNow() - since).count();
  }
  // Starts a watch and waits (real time, generously) for its end; true
  // when it locked.
  bool Watch(CIkonCam& cam, double* seconds = nullptr) {
    platform::Event locked, failed, abort;
    const auto start = platform::GetClock().SteadyNow();
    EXPECT_TRUE(cam.NotifyWhenTempLocked(&locked, &failed, &abort));
    const int w = platform::WaitAny({&locked, &failed}, std::chrono::milliseconds(0));
    if (w == platform::WAIT_TIMEOUT) {
      // Real time: the fast clock's minutes are milliseconds here.
      const auto deadline = std::chrono::steady_clock::now() + kRealWait;
      while (!locked.IsSet() && !failed.IsSet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    }
    if (seconds) *seconds = ClockSeconds(start);
    EXPECT_TRUE(locked.IsSet() || failed.IsSet()) << "the watch did not end";
    return locked.IsSet();
  }

  testing_support::FastClockScope fast{100.0};
};

TEST_F(LockWatchTest, ASteadyMinuteAtTheSetpointLocks) {
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.3);
  double seconds = 0;
  EXPECT_TRUE(Watch(*cam, &seconds));
  EXPECT_GE(seconds, 60.0);
  EXPECT_TRUE(cam->IsTempLockedFlag());
  // Locked already: the next watch answers at once.
  platform::Event locked, failed;
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, nullptr));
  EXPECT_TRUE(locked.IsSet());
}

TEST_F(LockWatchTest, AJumpStartsTheMinuteAgainASmallChangeDoesNot) {
  struct Case {
    double after30s;
    bool restarts;
  } cases[] = {{-79.2, true}, {-79.4, false}};  // 0.8 and 0.6 degrees
  for (const auto& c : cases) {
    UseStillCamera();
    auto cam = MakeIkon();
    Ready(*cam);
    sdk->SetSensorTemperature(0, -80.0);
    platform::Event locked, failed, abort;
    const auto start = platform::GetClock().SteadyNow();
    ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
    platform::GetClock().Sleep(30s);
    ASSERT_FALSE(locked.IsSet());
    sdk->SetSensorTemperature(0, c.after30s);
    const double changedAt = ClockSeconds(start);
    ASSERT_EQ(platform::WaitAny({&locked, &failed}, std::chrono::minutes(14)), 0);
    if (c.restarts)
      EXPECT_GE(ClockSeconds(start) - changedAt, 59.0);
    else
      EXPECT_LT(ClockSeconds(start), 89.0);  // a restart would lock after 90 s
  }
}

TEST_F(LockWatchTest, APlateauAboveTheSetpointTimesOut) {
  testing_support::FastClockScope faster{3000.0};
  UseStillCamera(-70.0);
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -70.0);  // steady, but ten degrees off
  double seconds = 0;
  EXPECT_FALSE(Watch(*cam, &seconds));
  EXPECT_GE(seconds, 15 * 60.0);
  EXPECT_FALSE(cam->IsTempLockedFlag());
}

TEST_F(LockWatchTest, ACameraThatStopsAnsweringFails) {
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  sdk->FailCall("GetTemperatureF", DRV_ERROR_ACK, -1);
  double seconds = 0;
  EXPECT_FALSE(Watch(*cam, &seconds));
  EXPECT_LT(seconds, 60.0);
  EXPECT_FALSE(cam->IsTempLockedFlag());
  EXPECT_TRUE(Logged("CIkonCam::NotifyTempLockedThread(): GetTemperature(): DRV_ERROR_ACK"));
}

// The watch gives up on the eighth failed read in a row, not before: seven
// failures are followed by readings that still lock.
TEST_F(LockWatchTest, TheEighthFailedReadInARowEndsTheWatch) {
  struct Case {
    int failures;
    bool locks;
  } cases[] = {{7, true}, {8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    UseStillCamera();
    auto cam = MakeIkon();
    Ready(*cam);
    sdk->SetSensorTemperature(0, -80.0);
    sdk->FailCall("GetTemperatureF", DRV_ERROR_ACK, c.failures);
    EXPECT_EQ(Watch(*cam), c.locks);
    EXPECT_EQ(Logged("CIkonCam::NotifyTempLockedThread(): GetTemperature(): DRV_ERROR_ACK"),
              !c.locks);
    if (!c.locks) {
      EXPECT_EQ(sdk->CallsNamed("GetTemperatureF").size(), 8u);
    }
  }
}

// Failures only count in a row: a good reading after every seventh failure
// starts the count again, so the watch runs to its time-out (the readings
// never make a steady minute) without reporting the camera.
TEST_F(LockWatchTest, AGoodReadingStartsTheFailureCountAgain) {
  testing_support::FastClockScope faster{3000.0};
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  sdk->FailCallInRuns("GetTemperatureF", DRV_ERROR_ACK, 7);
  double seconds = 0;
  EXPECT_FALSE(Watch(*cam, &seconds));
  EXPECT_GE(seconds, 15 * 60.0);
  EXPECT_FALSE(Logged("NotifyTempLockedThread(): GetTemperature()"));
}

TEST_F(LockWatchTest, ReadingsWithoutATemperatureNeverMakeASteadyMinute) {
  // While the camera acquires it answers with no temperature at all; a
  // minute of such answers is no steady minute, and they are no failures.
  testing_support::FastClockScope faster{3000.0};
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  sdk->FailCall("GetTemperatureF", DRV_ACQUIRING, -1);
  double seconds = 0;
  EXPECT_FALSE(Watch(*cam, &seconds));
  EXPECT_GE(seconds, 15 * 60.0);
  EXPECT_FALSE(cam->IsTempLockedFlag());
  EXPECT_FALSE(Logged("NotifyTempLockedThread(): GetTemperature()"));
}

TEST_F(LockWatchTest, AbortEndsTheWatchAsFailed) {
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  platform::Event locked, failed, abort;
  const auto start = platform::GetClock().SteadyNow();
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  platform::GetClock().Sleep(2s);
  abort.Set();
  ASSERT_EQ(platform::WaitAny({&locked, &failed}, std::chrono::minutes(20)), 1);
  EXPECT_LT(ClockSeconds(start), 60.0);
  EXPECT_FALSE(locked.IsSet());
}

TEST_F(LockWatchTest, CoolerOffNeedsNoWaitAndClearsTheLock) {
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  ASSERT_TRUE(Watch(*cam));
  ASSERT_TRUE(cam->DisableCooler());
  EXPECT_FALSE(cam->IsTempLockedFlag());
  platform::Event locked, failed;
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, nullptr));
  EXPECT_TRUE(locked.IsSet());  // nothing to wait for with the cooler off
}

TEST_F(LockWatchTest, CloseShutdownAndANewSetpointClearTheLock) {
  UseStillCamera();
  auto cam = MakeIkon();
  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  ASSERT_TRUE(Watch(*cam));
  ASSERT_TRUE(cam->ConfigureCamera());  // the same set-point again
  EXPECT_TRUE(cam->IsTempLockedFlag());
  ASSERT_TRUE(cam->CloseCamera());
  EXPECT_FALSE(cam->IsTempLockedFlag());

  Ready(*cam);
  ASSERT_TRUE(Watch(*cam));
  ASSERT_TRUE(cam->UnInitializeLibrary());
  EXPECT_FALSE(cam->IsTempLockedFlag());

  Ready(*cam);
  sdk->SetSensorTemperature(0, -80.0);
  ASSERT_TRUE(Watch(*cam));
  auto s = IkonSettings();
  s.TempSetpoint = -70.0;
  cam->SetSettings(std::make_shared<_IKON_SETTINGS>(s));
  ASSERT_TRUE(cam->ConfigureCamera());
  EXPECT_FALSE(cam->IsTempLockedFlag());
}

TEST_F(LockWatchTest, TheIxonWatchesWhateverItsCooler) {
  auto cam = MakeIxon();
  Ready(*cam);
  platform::Event locked, failed, abort;
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  EXPECT_FALSE(locked.IsSet());
  abort.Set();
  EXPECT_EQ(platform::WaitAny({&locked, &failed}, std::chrono::minutes(20)), 1);
}

TEST_F(LockWatchTest, ADriverThatGoesEndsItsWatch) {
  UseStillCamera(-70.0);
  auto cam = MakeIkon();
  Ready(*cam);
  platform::Event locked, failed, abort;
  ASSERT_TRUE(cam->NotifyWhenTempLocked(&locked, &failed, &abort));
  cam.reset();  // joins the watcher instead of leaving it on a deleted driver
  EXPECT_FALSE(locked.IsSet());
}

}  // namespace

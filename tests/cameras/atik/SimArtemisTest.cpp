// The simulated Atik camera, where the driver depends on its behaviour.
#include <gtest/gtest.h>

#include <chrono>

#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/simulated/SimPattern.h"
#include "support/TestSupport.h"

using namespace atik;
using namespace std::chrono_literals;

namespace {

SimArtemisDevice SmallCamera() {
  SimArtemisDevice d;
  d.name = "Small";
  d.width = 16;
  d.height = 8;
  d.maxBinX = 4;
  d.maxBinY = 2;
  return d;
}

// Polls the camera until the frame is ready (fast clock).
bool WaitReady(SimArtemis& sim, ArtemisHandle h) {
  for (int i = 0; i < 10000; ++i) {
    if (sim.ArtemisImageReady(h)) return true;
    platform::GetClock().Sleep(10ms);
  }
  return false;
}

}  // namespace

TEST(SimArtemis, ExposureRunsThroughItsStatesAndEncodesPixels) {
  testing_support::FastClockScope fast(100.0);
  SimArtemis sim;
  sim.SetDevice(3, SmallCamera());
  ArtemisHandle h = sim.ArtemisConnect(3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(sim.ArtemisBin(h, 2, 2), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisSubframe(h, 4, 2, 8, 6), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisCameraState(h), CAMERA_IDLE);
  ASSERT_EQ(sim.ArtemisStartExposureMS(h, 1000), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisCameraState(h), CAMERA_EXPOSING);
  EXPECT_FALSE(sim.ArtemisImageReady(h));
  // A second start while busy is refused.
  EXPECT_EQ(sim.ArtemisStartExposureMS(h, 10), ARTEMIS_OPERATION_FAILED);
  ASSERT_TRUE(WaitReady(sim, h));
  EXPECT_EQ(sim.ArtemisCameraState(h), CAMERA_IDLE);
  int x, y, w, hh, bx, by;
  EXPECT_EQ(sim.ArtemisGetImageData(h, &x, &y, &w, &hh, &bx, &by), ARTEMIS_OK);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(hh, 3);
  const uint16_t* px = sim.ArtemisImageBuffer(h);
  ASSERT_NE(px, nullptr);
  // Row 1, column 2 of the binned frame is sensor row 2+2, column 4+4.
  EXPECT_EQ(px[1 * 4 + 2], simulated::Pixel16(0, 4, 8));
  // The second frame carries frame number 1.
  ASSERT_EQ(sim.ArtemisStartExposureMS(h, 0), ARTEMIS_OK);
  ASSERT_TRUE(WaitReady(sim, h));
  EXPECT_EQ(sim.ArtemisImageBuffer(h)[0], simulated::Pixel16(1, 2, 4));
  EXPECT_EQ(sim.FramesTaken(3), 2);
}

TEST(SimArtemis, BinningAndSubframeAreCheckedAgainstTheSensor) {
  SimArtemis sim;
  sim.SetDevice(0, SmallCamera());
  ArtemisHandle h = sim.ArtemisConnect(0);
  struct Case {
    int x, y, w, h, expected;
  } cases[] = {{0, 0, 16, 8, ARTEMIS_OK},
               {1, 0, 16, 8, ARTEMIS_INVALID_PARAMETER},
               {0, 0, 16, 9, ARTEMIS_INVALID_PARAMETER},
               {-1, 0, 4, 4, ARTEMIS_INVALID_PARAMETER},
               {15, 7, 1, 1, ARTEMIS_OK},
               {0, 0, 0, 4, ARTEMIS_INVALID_PARAMETER}};
  for (const auto& c : cases)
    EXPECT_EQ(sim.ArtemisSubframe(h, c.x, c.y, c.w, c.h), c.expected) << c.x << "," << c.w;
  EXPECT_EQ(sim.ArtemisBin(h, 4, 2), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisBin(h, 4, 4), ARTEMIS_INVALID_PARAMETER);
  EXPECT_EQ(sim.ArtemisBin(h, 0, 1), ARTEMIS_INVALID_PARAMETER);
  EXPECT_TRUE(sim.ArtemisDisconnect(h));
  EXPECT_EQ(sim.ArtemisBin(h, 1, 1), ARTEMIS_NOT_CONNECTED);
  EXPECT_FALSE(sim.ArtemisIsConnected(h));
}

TEST(SimArtemis, StopEndsTheExposureWithoutAFrame) {
  testing_support::FastClockScope fast(100.0);
  SimArtemis sim;
  sim.SetDevice(0, SmallCamera());
  ArtemisHandle h = sim.ArtemisConnect(0);
  ASSERT_EQ(sim.ArtemisStartExposureMS(h, 60000), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisStopExposure(h), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisCameraState(h), CAMERA_IDLE);
  EXPECT_FALSE(sim.ArtemisImageReady(h));
  EXPECT_EQ(sim.ArtemisImageBuffer(h), nullptr);
  EXPECT_EQ(sim.ExposuresStopped(0), 1);
}

TEST(SimArtemis, CoolingSettlesTowardsTheSetpointAndBack) {
  testing_support::FastClockScope fast(1000.0);
  SimArtemis sim;
  sim.SetDevice(0, SmallCamera());
  ArtemisHandle h = sim.ArtemisConnect(0);
  int count = 0, temp = 0;
  EXPECT_EQ(sim.ArtemisTemperatureSensorInfo(h, 0, &count), ARTEMIS_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sim.ArtemisSetCooling(h, -1500), ARTEMIS_OK);
  int f, l, mn, mx, sp;
  EXPECT_EQ(sim.ArtemisCoolingInfo(h, &f, &l, &mn, &mx, &sp), ARTEMIS_OK);
  EXPECT_EQ(sp, -1500);
  fast.clock().Advance(20min);
  EXPECT_EQ(sim.ArtemisTemperatureSensorInfo(h, 1, &temp), ARTEMIS_OK);
  EXPECT_NEAR(temp, -1500, 5);
  sim.SetLowestReachable(0, -10.0);
  fast.clock().Advance(20min);
  sim.ArtemisTemperatureSensorInfo(h, 1, &temp);
  EXPECT_NEAR(temp, -1000, 5);
  EXPECT_EQ(sim.ArtemisCoolerWarmUp(h), ARTEMIS_OK);
  fast.clock().Advance(30min);
  sim.ArtemisTemperatureSensorInfo(h, 1, &temp);
  EXPECT_NEAR(temp, 2000, 5);
}

TEST(SimArtemis, FaultsHitTheChosenCallOrFrame) {
  testing_support::FastClockScope fast(100.0);
  SimArtemis sim;
  sim.SetDevice(0, SmallCamera());
  sim.FailNthCall(ArtemisFn::Connect, 1);
  EXPECT_EQ(sim.ArtemisConnect(0), nullptr);
  ArtemisHandle h = sim.ArtemisConnect(0);
  ASSERT_NE(h, nullptr);
  sim.FailNthCall(ArtemisFn::Bin, 2, ARTEMIS_NO_RESPONSE);
  EXPECT_EQ(sim.ArtemisBin(h, 1, 1), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisBin(h, 1, 1), ARTEMIS_NO_RESPONSE);
  EXPECT_EQ(sim.ArtemisBin(h, 1, 1), ARTEMIS_OK);

  sim.SetFaultAtFrame(0, 1);
  ASSERT_EQ(sim.ArtemisStartExposureMS(h, 0), ARTEMIS_OK);
  ASSERT_TRUE(WaitReady(sim, h));
  sim.FailNthCall(ArtemisFn::ImageBuffer, 1);
  EXPECT_EQ(sim.ArtemisImageBuffer(h), nullptr);
  EXPECT_NE(sim.ArtemisImageBuffer(h), nullptr);
  ASSERT_EQ(sim.ArtemisStartExposureMS(h, 0), ARTEMIS_OK);
  EXPECT_EQ(sim.ArtemisCameraState(h), CAMERA_ERROR);
}

TEST(ArtemisLibrary, MissingFunctionsAndMissingLibraryAnswerZero) {
  auto sim = std::make_shared<SimArtemis>();
  sim->SetDevice(0, SmallCamera());
  sim->RemoveFunction("ArtemisBin");
  sim->RemoveFunction("ArtemisDLLVersion");
  {
    ScopedArtemisLibrary scope(sim);
    ArtemisLibrary lib;
    EXPECT_EQ(lib.ArtemisAPIVersion(), -1);  // not loaded yet
    EXPECT_EQ(lib.ArtemisConnect(0), nullptr);
    ASSERT_TRUE(lib.Load());
    EXPECT_EQ(lib.ArtemisAPIVersion(), 20);
    EXPECT_EQ(lib.ArtemisDLLVersion(), -1);
    ArtemisHandle h = lib.ArtemisConnect(0);
    ASSERT_NE(h, nullptr);
    // A missing error-code function reads as success and does nothing.
    EXPECT_EQ(lib.ArtemisBin(h, 99, 99), 0);
    EXPECT_EQ(sim->Calls(ArtemisFn::Bin), 0);
    EXPECT_TRUE(lib.ArtemisDisconnect(h));
    lib.Release();
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_FALSE(lib.ArtemisDeviceIsPresent(0));
  }
  {
    ScopedArtemisLibrary none(nullptr);
    ArtemisLibrary lib;
    EXPECT_FALSE(lib.Load());
  }
}

TEST(ArtemisLibrary, ALibraryLoadedAgainIsAskedAgainForItsFunctions) {
  auto without = std::make_shared<SimArtemis>();
  without->SetDevice(0, SmallCamera());
  without->RemoveFunction("ArtemisBin");
  auto with = std::make_shared<SimArtemis>();
  with->SetDevice(0, SmallCamera());
  ArtemisLibrary lib;
  {
    ScopedArtemisLibrary scope(without);
    ASSERT_TRUE(lib.Load());
    ArtemisHandle h = lib.ArtemisConnect(0);
    EXPECT_EQ(lib.ArtemisBin(h, 99, 99), 0);
    lib.Release();
  }
  // An SDK installed since: its function is found, not the old answer kept.
  ScopedArtemisLibrary scope(with);
  ASSERT_TRUE(lib.Load());
  EXPECT_TRUE(lib.IsLoaded());
  ArtemisHandle h = lib.ArtemisConnect(0);
  EXPECT_EQ(lib.ArtemisBin(h, 99, 99), ARTEMIS_INVALID_PARAMETER);
  EXPECT_EQ(with->Calls(ArtemisFn::Bin), 1);
  EXPECT_EQ(without->Calls(ArtemisFn::Bin), 0);
}

// The simulated Andor library: what the drivers rely on it to do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/SimAndorSdk.h"
#include "support/TestSupport.h"

using namespace andor;

namespace {

// Checks the simulated Andor library through the calls a camera driver makes: selecting cameras,
// setting parameters, cooling, acquiring, reading the image ring and getting the library from the
// loader. The fixture owns one library with two cameras, and its Open selects and initializes one
// of them before the other calls can answer. Time comes from a clock that the cases push on with
// Advance, so the expected temperatures and image counts follow from arithmetic on it. Image
// numbers start at 1, while the first argument of SimPixel starts at 0.
SimCameraModel Small(int w, int h) {
  auto m = SimCameraModel::Ikon(w, h);
  m.readoutBaseMs = 5.0;
  return m;
}

// The clock scope is declared before the library, so it is in place when the library is
// constructed and still there when it is destroyed. Keep that order.
class SimAndorTest : public ::testing::Test {
 protected:
  // Initialize acts on the camera that SetCurrentCamera chose, so the order matters. An ASSERT
  // that fails here returns from Open only; the calling case goes on.
  void Open(int index = 0) {
    int32_t handle = 0;
    ASSERT_EQ(sdk.GetCameraHandle(index, &handle), DRV_SUCCESS);
    ASSERT_EQ(sdk.SetCurrentCamera(handle), DRV_SUCCESS);
    ASSERT_EQ(sdk.Initialize(nullptr), DRV_SUCCESS);
  }
  // Real pace: the tests move time on with Advance, so that nothing
  // arrives between two calls.
  testing_support::FastClockScope fast{1.0};
  // Index 0 is an iKon without EM gain or baseline offset, index 1 an iXon with both. The cases
  // rely on these indexes.
  SimAndorSdk sdk{{Small(40, 20), SimCameraModel::Ixon(32, 32)}};
};

TEST_F(SimAndorTest, CamerasAreFoundBeforeInitializeButOtherwiseNeedIt) {
  int32_t count = 0;
  EXPECT_EQ(sdk.GetAvailableCameras(&count), DRV_SUCCESS);
  EXPECT_EQ(count, 2);
  int32_t x = 0, y = 0, status = 0;
  EXPECT_EQ(sdk.GetDetector(&x, &y), DRV_NOT_INITIALIZED);
  EXPECT_EQ(sdk.GetStatus(&status), DRV_NOT_INITIALIZED);
  int32_t handle = 0;
  EXPECT_EQ(sdk.GetCameraHandle(2, &handle), DRV_P1INVALID);
  EXPECT_EQ(sdk.SetCurrentCamera(12345), DRV_P1INVALID);
}

TEST_F(SimAndorTest, EachCameraAnswersThroughItsHandle) {
  Open(1);
  int32_t x = 0, y = 0;
  ASSERT_EQ(sdk.GetDetector(&x, &y), DRV_SUCCESS);
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 32);
  Open(0);
  ASSERT_EQ(sdk.GetDetector(&x, &y), DRV_SUCCESS);
  EXPECT_EQ(x, 40);  // not square
  EXPECT_EQ(y, 20);
  EXPECT_EQ(sdk.CurrentCameraIndex(), 0);
}

TEST_F(SimAndorTest, RepeatedInitializeKeepsTheCamerasState) {
  Open();
  ASSERT_EQ(sdk.SetTemperature(-60), DRV_SUCCESS);
  ASSERT_EQ(sdk.CoolerON(), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetFanMode(2), DRV_SUCCESS);
  // A second Initialize must leave set-point, cooler and fan as they were. ShutDown does turn the
  // cooler off, and State can still be read after it.
  ASSERT_EQ(sdk.Initialize(nullptr), DRV_SUCCESS);
  auto s = sdk.State(0);
  EXPECT_EQ(s.setpoint, -60);
  EXPECT_TRUE(s.coolerOn);
  EXPECT_EQ(s.fanMode, 2);
  ASSERT_EQ(sdk.ShutDown(), DRV_SUCCESS);
  EXPECT_FALSE(sdk.State(0).initialized);
  EXPECT_FALSE(sdk.State(0).coolerOn);
}

TEST_F(SimAndorTest, CapabilitiesNeedTheirSize) {
  Open(1);
  Capabilities caps;
  // The caller fills in size before the call; a default Capabilities is refused.
  EXPECT_EQ(sdk.GetCapabilities(&caps), DRV_P1INVALID);
  caps.size = kCapabilitiesSize;
  ASSERT_EQ(sdk.GetCapabilities(&caps), DRV_SUCCESS);
  EXPECT_EQ(caps.pixelModes, kPixelMode14Bit | kPixelMode16Bit);
  EXPECT_TRUE(caps.setFunctions & kSetFunctionBaselineOffset);
}

TEST_F(SimAndorTest, ChannelsSpeedsAndGainsPerAmplifier) {
  Open(1);
  int32_t n = 0, bits = 0;
  ASSERT_EQ(sdk.GetNumberADChannels(&n), DRV_SUCCESS);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(sdk.GetBitDepth(0, &bits), DRV_SUCCESS);
  EXPECT_EQ(bits, 14);
  ASSERT_EQ(sdk.GetNumberHSSpeeds(0, 1, &n), DRV_SUCCESS);
  EXPECT_EQ(n, 3);
  float mhz = 0;
  ASSERT_EQ(sdk.GetHSSpeed(0, 1, 2, &mhz), DRV_SUCCESS);
  EXPECT_FLOAT_EQ(mhz, 0.08f);
  int32_t status = -1;
  // The arguments are channel, amplifier, speed index and gain index. Both calls succeed and the
  // answer is in status, which starts at -1 so that an untouched value cannot pass for an answer.
  ASSERT_EQ(sdk.IsPreAmpGainAvailable(0, 0, 0, 2, &status), DRV_SUCCESS);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(sdk.IsPreAmpGainAvailable(0, 1, 0, 2, &status), DRV_SUCCESS);
  EXPECT_EQ(status, 0);  // a gap
  int32_t low = 0, high = 0;
  ASSERT_EQ(sdk.GetEMGainRange(&low, &high), DRV_SUCCESS);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 300);
  Open(0);
  EXPECT_EQ(sdk.GetEMGainRange(&low, &high), DRV_NOT_AVAILABLE);
}

TEST_F(SimAndorTest, ParametersAreChecked) {
  Open(1);
  // The calls run while the array is built, top to bottom; the loop below only compares codes. A
  // row that succeeds, such as offset 400, therefore changes the camera for the rows after it. The
  // digit in the code is the position of the refused argument: a vertical binning of 33 is the
  // second argument of SetImage and gives DRV_P2INVALID.
  struct Case {
    const char* what;
    int got;
    int expected;
  } cases[] = {
      {"mode 2", sdk.SetAcquisitionMode(2), DRV_P1INVALID},
      {"read mode 0", sdk.SetReadMode(0), DRV_P1INVALID},
      {"kinetics 0", sdk.SetNumberKinetics(0), DRV_P1INVALID},
      {"hbin 0", sdk.SetImage(0, 1, 1, 32, 1, 32), DRV_P1INVALID},
      {"vbin 33", sdk.SetImage(1, 33, 1, 32, 1, 32), DRV_P2INVALID},
      {"hstart 0", sdk.SetImage(1, 1, 0, 32, 1, 32), DRV_P3INVALID},
      {"hend 33", sdk.SetImage(1, 1, 1, 33, 1, 32), DRV_P4INVALID},
      {"vstart 40", sdk.SetImage(1, 1, 1, 32, 40, 32), DRV_P5INVALID},
      {"vend 33", sdk.SetImage(1, 1, 1, 32, 1, 33), DRV_P6INVALID},
      {"shutter ext 3", sdk.SetShutterEx(1, 0, 60, 45, 3), DRV_P5INVALID},
      {"channel 2", sdk.SetADChannel(2), DRV_P1INVALID},
      {"amplifier 2", sdk.SetHSSpeed(2, 0), DRV_P1INVALID},
      {"speed 9", sdk.SetHSSpeed(0, 9), DRV_P2INVALID},
      {"temperature -81", sdk.SetTemperature(-81), DRV_P1INVALID},
      {"em gain -1", sdk.SetEMCCDGain(-1), DRV_P1INVALID},
      {"em gain 0", sdk.SetEMCCDGain(0), DRV_SUCCESS},
      {"em gain 301", sdk.SetEMCCDGain(301), DRV_P1INVALID},
      {"offset 150", sdk.SetBaselineOffset(150), DRV_P1INVALID},
      {"offset 400", sdk.SetBaselineOffset(400), DRV_SUCCESS},
      {"fan 3", sdk.SetFanMode(3), DRV_P1INVALID},
      {"gain 3", sdk.SetPreAmpGain(3), DRV_P1INVALID},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // A gain that the amplifier in use lacks is refused.
  ASSERT_EQ(sdk.SetHSSpeed(1, 0), DRV_SUCCESS);
  // Gain 2 exists on amplifier 0 but not on amplifier 1, so whether an index is valid depends on
  // the amplifier that SetHSSpeed selected.
  EXPECT_EQ(sdk.SetPreAmpGain(2), DRV_P1INVALID);
  EXPECT_EQ(sdk.SetPreAmpGain(1), DRV_SUCCESS);
  Open(0);
  EXPECT_EQ(sdk.SetBaselineOffset(400), DRV_NOT_SUPPORTED);
}

TEST_F(SimAndorTest, CoolingReachesTheSetpointAndStabilises) {
  Open();
  float t = 0;
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_OFF);
  EXPECT_FLOAT_EQ(t, 20.0f);
  ASSERT_EQ(sdk.SetTemperature(-40), DRV_SUCCESS);
  ASSERT_EQ(sdk.CoolerON(), DRV_SUCCESS);
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_NOT_REACHED);
  // From 20 to -40 is 60 degrees, or 3 minutes at this rate. After 2 minutes the sensor has fallen
  // 40 degrees to -20 and is still on its way.
  fast.clock().Advance(std::chrono::minutes(2));
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_NOT_REACHED);  // not yet held long enough
  EXPECT_NEAR(t, -20.0, 1.0);                                // 20 degrees per minute
  fast.clock().Advance(std::chrono::minutes(2));
  sdk.GetTemperatureF(&t);
  fast.clock().Advance(std::chrono::seconds(20));
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_STABILIZED);
  EXPECT_FLOAT_EQ(t, -40.0f);
}

// GetTemperature's states as the vendor documents them, each with a
// reading: not reached, reached but not stabilised, stabilised, drifted
// after stabilising (a wander now and then, or a sensor pushed away), and
// a new set-point starting again from not reached.
TEST(SimAndorCooling, CoolingPassesThroughEveryDocumentedState) {
  testing_support::FastClockScope fast{1.0};
  auto model = Small(8, 8);
  // The band begins half a degree from the set-point: 29.5 degrees at 20 a minute take 88.5 s, and
  // 10 s of settling give 98.5 s. The drift ends at 163.5 s, so the steps at 160 and 170 fall
  // inside and after it.
  model.driftEverySeconds = 60.0;  // stabilised from 98.5 s: drifts at 158.5 s for 5 s
  SimAndorSdk sdk{{model}};
  ASSERT_EQ(sdk.Initialize(nullptr), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetTemperature(-10), DRV_SUCCESS);
  ASSERT_EQ(sdk.CoolerON(), DRV_SUCCESS);  // 20 degrees a minute: in the band at 88.5 s
  struct Step {
    double at;  // seconds since the cooler went on
    int code;
    float reading;
  };
  const Step steps[] = {
      {30, DRV_TEMP_NOT_REACHED, 10.0f},  {95, DRV_TEMP_NOT_STABILIZED, -10.0f},
      {100, DRV_TEMP_STABILIZED, -10.0f}, {160, DRV_TEMP_DRIFT, -9.6f},
      {170, DRV_TEMP_STABILIZED, -10.0f},
  };
  double now = 0;
  for (const Step& step : steps) {
    // Steps hold absolute times, so the clock moves by the difference from the previous one: from
    // 95 to 100 it advances 5 s.
    fast.clock().Advance(std::chrono::duration_cast<platform::Duration>(
        std::chrono::duration<double>(step.at - now)));
    now = step.at;
    float t = 0;
    EXPECT_EQ(sdk.GetTemperatureF(&t), step.code) << "at " << step.at << " s";
    EXPECT_NEAR(t, step.reading, 0.05) << "at " << step.at << " s";
  }
  // Pushed off the set-point after stabilising: drifted, then back through
  // reached but not stabilised (15 s to come back, 10 s to settle).
  sdk.SetSensorTemperature(0, -5.0);
  float t = 0;
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_DRIFT);
  EXPECT_NEAR(t, -5.0, 0.05);  // real time passes between the calls
  // The sensor is back in the band after 4.5 degrees, or 13.5 s. At 20 s it has settled for 6.5 s,
  // short of the 10 s needed; at 30 s it has settled for 16.5 s.
  fast.clock().Advance(std::chrono::seconds(20));
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_NOT_STABILIZED);
  fast.clock().Advance(std::chrono::seconds(10));
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_STABILIZED);
  // A new set-point has not been reached, whatever the old one did.
  ASSERT_EQ(sdk.SetTemperature(-20), DRV_SUCCESS);
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_NOT_REACHED);
  // GetTemperatureF can also answer a plain error, such as DRV_ACQUIRING during a run.
  // IsTemperatureCode tells the codes that describe the sensor from those.
  for (int code : {DRV_TEMP_OFF, DRV_TEMP_NOT_REACHED, DRV_TEMP_NOT_STABILIZED, DRV_TEMP_STABILIZED,
                   DRV_TEMP_DRIFT})
    EXPECT_TRUE(IsTemperatureCode(code)) << code;
  for (int code : {DRV_ACQUIRING, DRV_ERROR_ACK, DRV_NOT_INITIALIZED})
    EXPECT_FALSE(IsTemperatureCode(code)) << code;
}

TEST(SimAndorPlateau, ACoolerAtItsLimitStaysAboveTheSetpoint) {
  testing_support::FastClockScope fast{1000.0};
  auto model = Small(8, 8);
  // The fall from 20 to -50 takes 3.5 minutes, so after 30 the reading no longer changes. It stays
  // 30 degrees above the set-point, and the code stays at not reached however long a caller waits.
  model.coolingFloor = -50.0;
  SimAndorSdk sdk{{model}};
  ASSERT_EQ(sdk.Initialize(nullptr), DRV_SUCCESS);
  sdk.SetTemperature(-80);
  sdk.CoolerON();
  fast.clock().Advance(std::chrono::minutes(30));
  float t = 0;
  EXPECT_EQ(sdk.GetTemperatureF(&t), DRV_TEMP_NOT_REACHED);
  EXPECT_FLOAT_EQ(t, -50.0f);
}

TEST_F(SimAndorTest, KineticSeriesDeliversImagesOldestFirst) {
  Open();
  ASSERT_EQ(sdk.SetAcquisitionMode(kAcquireKineticSeries), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetNumberKinetics(3), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetImage(2, 2, 1, 40, 1, 20), DRV_SUCCESS);  // 20 x 10
  ASSERT_EQ(sdk.SetExposureTime(0.1f), DRV_SUCCESS);
  ASSERT_EQ(sdk.StartAcquisition(), DRV_SUCCESS);
  int32_t status = 0, first = 0, last = 0;
  ASSERT_EQ(sdk.GetStatus(&status), DRV_SUCCESS);
  EXPECT_EQ(status, DRV_ACQUIRING);
  EXPECT_EQ(sdk.SetExposureTime(1.0f), DRV_ACQUIRING);
  EXPECT_EQ(sdk.StartAcquisition(), DRV_ACQUIRING);
  float temperature = 0;
  EXPECT_EQ(sdk.GetTemperatureF(&temperature), DRV_ACQUIRING);
  EXPECT_EQ(sdk.QueryImageRange(&first, &last), DRV_NO_NEW_DATA);
  fast.clock().Advance(std::chrono::milliseconds(250));  // two images of about 105 ms
  ASSERT_EQ(sdk.QueryImageRange(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  std::vector<uint16_t> image(200);
  // One value too few is refused without using up the image: the next call still gets image 1.
  // Pixels lie row by row, so 3 * 20 + 7 is row 3, column 7.
  EXPECT_EQ(sdk.GetOldestImage16(image.data(), 199), DRV_P2INVALID);
  ASSERT_EQ(sdk.GetOldestImage16(image.data(), 200), DRV_SUCCESS);
  EXPECT_EQ(image[3 * 20 + 7], SimPixel(0, 3, 7));
  // QueryNewImages starts at the first image not yet fetched, here 2 after one read.
  // QueryImageRange reports the images held, fetched or not.
  ASSERT_EQ(sdk.QueryNewImages(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 2);
  ASSERT_EQ(sdk.GetOldestImage16(image.data(), 200), DRV_SUCCESS);
  EXPECT_EQ(image[0], SimPixel(1, 0, 0));
  EXPECT_EQ(sdk.QueryNewImages(&first, &last), DRV_NO_NEW_DATA);
  // The 450 ms now passed exceed the 315 ms that three images take, so the series ends by itself.
  fast.clock().Advance(std::chrono::milliseconds(200));
  ASSERT_EQ(sdk.GetStatus(&status), DRV_SUCCESS);
  EXPECT_EQ(status, DRV_IDLE);
  EXPECT_EQ(sdk.ImagesTaken(0), 3);
  std::vector<uint16_t> all(600);
  // The buffer must hold the whole series, 3 x 200 values, including images already fetched
  // singly. Image 3 starts at 400, so 400 + 9 * 20 + 19 = 599 is the last value.
  EXPECT_EQ(sdk.GetAcquiredData16(all.data(), 200), DRV_P2INVALID);
  ASSERT_EQ(sdk.GetAcquiredData16(all.data(), 600), DRV_SUCCESS);
  EXPECT_EQ(all[400 + 9 * 20 + 19], SimPixel(2, 9, 19));
  EXPECT_EQ(sdk.AbortAcquisition(), DRV_IDLE);
}

// The ring holds the newest images only: the ones it overwrote are gone
// for every reader, GetNumberNewImages counts them as fetched (its first
// index jumps), and the images that are left keep their numbers.
TEST(SimAndorRing, ASeriesFasterThanItsReaderOverrunsTheRing) {
  testing_support::FastClockScope fast{1.0};
  auto model = Small(8, 4);
  model.ringSize = 4;
  SimAndorSdk sdk{{model}};
  ASSERT_EQ(sdk.Initialize(nullptr), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetAcquisitionMode(kAcquireKineticSeries), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetNumberKinetics(10), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetImage(1, 1, 1, 8, 1, 4), DRV_SUCCESS);
  ASSERT_EQ(sdk.SetExposureTime(0.1f), DRV_SUCCESS);
  ASSERT_EQ(sdk.StartAcquisition(), DRV_SUCCESS);
  fast.clock().Advance(std::chrono::milliseconds(130));  // image 1
  std::vector<uint16_t> image(32), two(64);
  ASSERT_EQ(sdk.GetOldestImage16(image.data(), 32), DRV_SUCCESS);
  EXPECT_EQ(image[0], SimPixel(0, 0, 0));
  fast.clock().Advance(std::chrono::seconds(5));  // images 2 to 10: 2 to 6 overwritten
  int32_t first = 0, last = 0, images = 0;
  ASSERT_EQ(sdk.GetSizeOfCircularBuffer(&images), DRV_SUCCESS);
  EXPECT_EQ(images, 4);
  ASSERT_EQ(sdk.GetTotalNumberImagesAcquired(&images), DRV_SUCCESS);
  EXPECT_EQ(images, 10);
  ASSERT_EQ(sdk.QueryImageRange(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 10);
  ASSERT_EQ(sdk.QueryNewImages(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 10);
  ASSERT_EQ(sdk.GetOldestImage16(image.data(), 32), DRV_SUCCESS);
  EXPECT_EQ(image[0], SimPixel(6, 0, 0));  // image 7
  int32_t validFirst = 0, validLast = 0;
  // Images 5 and 6 have left the ring, so the range is refused. The next call fails for room: two
  // images of 32 values need 64.
  EXPECT_EQ(sdk.GetImages16(5, 6, two.data(), 64, &validFirst, &validLast), DRV_GENERAL_ERRORS);
  EXPECT_EQ(sdk.GetImages16(8, 9, two.data(), 32, &validFirst, &validLast), DRV_P4INVALID);
  ASSERT_EQ(sdk.GetImages16(8, 9, two.data(), 64, &validFirst, &validLast), DRV_SUCCESS);
  EXPECT_EQ(validFirst, 8);
  EXPECT_EQ(validLast, 9);
  EXPECT_EQ(two[32], SimPixel(8, 0, 0));  // image 9
  // Image 7 was fetched singly and 8 and 9 as a range. Both ways move the same read position,
  // which leaves 10.
  ASSERT_EQ(sdk.QueryNewImages(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 10);
}

TEST_F(SimAndorTest, RunTillAbortKeepsTheNewestImage) {
  Open();
  sdk.SetAcquisitionMode(kAcquireRunTillAbort);
  sdk.SetExposureTime(10.0f);
  ASSERT_EQ(sdk.StartAcquisition(), DRV_SUCCESS);
  std::vector<uint16_t> image(800);
  EXPECT_EQ(sdk.GetMostRecentImage16(image.data(), 800), DRV_NO_NEW_DATA);
  EXPECT_EQ(sdk.WaitForImage(10), DRV_NO_NEW_DATA);
  // An image takes 10.005 s, so 15 s give one. The first wait uses it up and the second runs into
  // its 10 ms timeout.
  fast.clock().Advance(std::chrono::seconds(15));
  EXPECT_EQ(sdk.WaitForImage(10), DRV_SUCCESS);
  EXPECT_EQ(sdk.WaitForImage(10), DRV_NO_NEW_DATA);
  // In 215 s there is time for 21 complete images. The range 6 to 21 below shows a ring of 16.
  fast.clock().Advance(std::chrono::seconds(200));  // more images than the ring holds
  ASSERT_EQ(sdk.GetMostRecentImage16(image.data(), 800), DRV_SUCCESS);
  EXPECT_EQ(sdk.ImagesTaken(0), 21);
  EXPECT_EQ(image[0], SimPixel(20, 0, 0));
  EXPECT_EQ(sdk.GetMostRecentImage16(image.data(), 800), DRV_NO_NEW_DATA);
  int32_t first = 0, last = 0;
  ASSERT_EQ(sdk.QueryImageRange(&first, &last), DRV_SUCCESS);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(last, 21);
  int32_t status = 0;
  sdk.GetStatus(&status);
  EXPECT_EQ(status, DRV_ACQUIRING);
  // Waiting keeps its own account: image 21 was already fetched, yet this wait succeeds because
  // none was made since those images arrived.
  EXPECT_EQ(sdk.WaitForImage(10), DRV_SUCCESS);  // the images taken meanwhile
  EXPECT_EQ(sdk.AbortAcquisition(), DRV_SUCCESS);
  sdk.GetStatus(&status);
  EXPECT_EQ(status, DRV_IDLE);
  EXPECT_EQ(sdk.WaitForImage(10), DRV_NO_NEW_DATA);
}

TEST_F(SimAndorTest, AbortWakesAWaitingThread) {
  Open();
  sdk.SetAcquisitionMode(kAcquireRunTillAbort);
  sdk.SetExposureTime(10000.0f);  // hours on the fast clock's scale
  ASSERT_EQ(sdk.StartAcquisition(), DRV_SUCCESS);
  std::atomic<int> result{0};
  // The timeout is about 28 hours, so join returns soon only if the abort wakes the waiter. The
  // sleep gives the thread time to start waiting first.
  std::thread waiter([&] { result = sdk.WaitForImage(100000000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sdk.AbortAcquisition();
  waiter.join();
  EXPECT_EQ(result.load(), DRV_NO_NEW_DATA);
}

TEST_F(SimAndorTest, InjectedFaultsAnswerTheirCodeOnly) {
  // The last two arguments are how many calls fail and how many pass first: one success, two
  // failures, then success again. The -1 used below keeps the fault on until ClearFaults.
  sdk.FailCall("GetAvailableCameras", 12345, 2, 1);
  int32_t count = 0;
  EXPECT_EQ(sdk.GetAvailableCameras(&count), DRV_SUCCESS);
  EXPECT_EQ(sdk.GetAvailableCameras(&count), 12345);
  EXPECT_EQ(sdk.GetAvailableCameras(&count), 12345);
  EXPECT_EQ(sdk.GetAvailableCameras(&count), DRV_SUCCESS);
  Open();
  sdk.FailCall("SetTemperature", DRV_ERROR_ACK, -1);
  EXPECT_EQ(sdk.SetTemperature(-10), DRV_ERROR_ACK);
  EXPECT_EQ(sdk.SetTemperature(-10), DRV_ERROR_ACK);
  // A call that answers an injected code has no effect, so the set-point is still the initial 20.
  // It is recorded all the same, hence three entries below.
  EXPECT_EQ(sdk.State(0).setpoint, 20);
  sdk.ClearFaults();
  EXPECT_EQ(sdk.SetTemperature(-10), DRV_SUCCESS);
  EXPECT_EQ(sdk.CallsNamed("SetTemperature"),
            (std::vector<std::string>{"SetTemperature(-10)", "SetTemperature(-10)",
                                      "SetTemperature(-10)"}));
}

TEST_F(SimAndorTest, SafeFromSeveralThreads) {
  Open();
  sdk.SetAcquisitionMode(kAcquireRunTillAbort);
  sdk.SetExposureTime(0.001f);
  sdk.StartAcquisition();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread has its own buffer and shares only the library. The codes are not checked,
      // because which thread gets an image depends on timing.
      std::vector<uint16_t> image(800);
      float temp;
      int32_t first, last;
      for (int i = 0; i < 200; ++i) {
        sdk.GetTemperatureF(&temp);
        sdk.QueryNewImages(&first, &last);
        sdk.GetOldestImage16(image.data(), 800);
        sdk.WaitForImage(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sdk.AbortAcquisition(), DRV_SUCCESS);
}

TEST(AndorLibraryLoader, CreatesOneObjectOnFirstUseAndCanBeMissing) {
  // The loader's state belongs to the whole process, so the case sets it before relying on it.
  // With a null factory, Load still gives a library.
  AndorLoader::SetFactory(nullptr);
  const auto first = AndorLoader::Load();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, AndorLoader::Load());
  int32_t count = 0;
  EXPECT_EQ(AndorLibrary().GetAvailableCameras(&count), DRV_SUCCESS);
  EXPECT_EQ(count, 2);
  // A library that cannot be loaded: Initialize says so, the rest answer
  // the code of a library not initialised.
  ScopedAndorLibrary none(nullptr);
  // With no library behind it, an AndorLibrary can still be made and called, so its callers meet
  // an error code and not a null pointer.
  AndorLibrary missing;
  EXPECT_EQ(missing.Initialize(nullptr), DRV_ERROR_FILELOAD);
  EXPECT_EQ(missing.GetAvailableCameras(&count), DRV_NOT_INITIALIZED);
  float t = 0;
  EXPECT_EQ(missing.GetTemperatureF(&t), DRV_NOT_INITIALIZED);
  EXPECT_FALSE(missing.HasFunction("GetTemperatureF"));
}

// A library object given to one driver takes its calls, whatever the
// process's library is, and names no file of the loader's.
TEST(AndorLibraryLoader, AGivenLibraryTakesTheCallsAndNamesNoFile) {
  AndorLoader::SetFactory(nullptr);
  ASSERT_TRUE(AndorLoader::Load());  // the simulated library's file
  // The loader must have a path here, or the empty LoadedPath of the given library below would
  // prove nothing.
  ASSERT_NE(AndorLoader::LoadedPath(), "");
  auto sim = std::make_shared<SimAndorSdk>();
  {
    AndorLibrary given(sim);
    EXPECT_EQ(given.Initialize(nullptr), DRV_SUCCESS);
    EXPECT_EQ(sim->CallsNamed("Initialize").size(), 1u);
    EXPECT_EQ(given.LoadedPath(), "");
    EXPECT_EQ(given.LoadError(), "");
    EXPECT_EQ(given.ShutDown(), DRV_SUCCESS);
  }
  AndorLoader::SetFactory(nullptr);
}

// The simulated library has the functions of the vendor's the drivers
// call and those of the ring, and no other.
TEST(AndorLibraryLoader, TheSimulatedLibraryHasTheVendorsFunctions) {
  SimAndorSdk sim;
  for (const char* name : {"Initialize", "SetOutputAmplifier", "WaitForAcquisitionTimeOut",
                           "GetMostRecentImage16", "GetImages16", "GetTotalNumberImagesAcquired"})
    EXPECT_TRUE(sim.HasFunction(name)) << name;
  // The names are those of the vendor's library and not of the C++ methods: SimAndorSdk has a
  // WaitForImage method, yet that name is not found.
  for (const char* name : {"", "SelectOutputAmplifier", "WaitForImage", "GetTemperature"})
    EXPECT_FALSE(sim.HasFunction(name)) << name;
}

}  // namespace

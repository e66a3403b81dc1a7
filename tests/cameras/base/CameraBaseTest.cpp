#include "cameras/base/CameraBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "CameraTestKit.h"
#include "FakeCamera.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/TestWaits.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentBase.h"

using namespace camera_test;
using namespace std::chrono_literals;

namespace {

class CameraBaseTest : public CameraFixture {
 protected:
  CFakeCamera camera{log};
};

}  // namespace

TEST_F(CameraBaseTest, TempLockedStrictlyWithinOneDegree) {
  struct Case {
    double temp, setpoint;
    BOOL locked;
  } cases[] = {
      {-19.0, -20.0, FALSE}, {-19.01, -20.0, TRUE}, {-21.0, -20.0, FALSE}, {-20.99, -20.0, TRUE},
      {-20.0, -20.0, TRUE},  {25.0, -20.0, FALSE},  {0.0, 0.0, TRUE},
  };
  for (const auto& c : cases) {
    camera.m_dLastTemp = c.temp;
    camera.m_dLastTempSetpoint = c.setpoint;
    EXPECT_EQ(camera.IsTempLocked(), c.locked) << c.temp << " vs " << c.setpoint;
  }
  // The lock and the last values answer from the last good reads without
  // reading the camera again (the view asks while a series may hold the
  // SDK): neither a camera that now reports 25 degrees nor a failed read
  // changes them.
  camera.tempToReport = -59.5;
  camera.setpointToReport = -60.0;
  double value = 0;
  ASSERT_TRUE(camera.GetTemp(value));
  ASSERT_TRUE(camera.GetTempSetpoint(value));
  camera.tempToReport = 25.0;
  camera.failTemperatureReads = true;
  EXPECT_FALSE(camera.GetTemp(value));
  const int reads = camera.temperatureReads;
  EXPECT_TRUE(camera.IsTempLocked());
  EXPECT_EQ(camera.GetLastTemp(), -59.5);
  EXPECT_EQ(camera.GetLastTempSetpoint(), -60.0);
  EXPECT_EQ(camera.temperatureReads, reads) << "the lock or the last values read the camera";
  // The next good read is what the lock answers from.
  camera.failTemperatureReads = false;
  ASSERT_TRUE(camera.GetTemp(value));
  EXPECT_FALSE(camera.IsTempLocked());
  EXPECT_EQ(camera.GetLastTemp(), 25.0);
}

TEST_F(CameraBaseTest, ImageListIsBuiltOnceFromFetchedData) {
  IMAGE_INFO info = SampleInfo();
  EXPECT_FALSE(camera.BuildImageList(info)) << "no raw data yet";
  EXPECT_TRUE(camera.GetImageList().empty());

  IMAGE_AREA area{1, 0, 9, 0, 5};
  camera.SetupExposure(10, 1, "", 0, 3, &area);
  ASSERT_TRUE(camera.CleanupExposure());
  EXPECT_EQ(camera.GetRawBuffer().size(), 3u * 10 * 6);
  ASSERT_TRUE(camera.BuildImageList(info));
  EXPECT_FALSE(camera.BuildImageList(info)) << "second call";
  EXPECT_TRUE(camera.GetRawBuffer().empty());

  const auto& list = camera.GetImageList();
  ASSERT_EQ(list.size(), 3u);
  for (int f = 0; f < 3; ++f) {
    ASSERT_NE(list[f].Bitmap(), nullptr);
    EXPECT_EQ(list[f].ImageInfo.SiteID, "KPNO");
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(list[f].Bitmap(), 5));
    EXPECT_EQ(line[9], FakePixel(f, 5, 9)) << "frame " << f << " starts at its own offset";
  }
  // An entry is saved with its own info; the version comes from the context.
  auto file = dir / "entry1.png";
  ASSERT_TRUE(camera.SaveImage(file.string(), 1, IMAGE_FORMAT_PNG));
  auto texts = ReadPngTexts(file);
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), std::pair<std::string, std::string>("Site ID", "KPNO")),
      texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      std::pair<std::string, std::string>("Version", "1.4.23.1")),
            texts.end());
  EXPECT_TRUE(camera.SaveImage((dir / "entry1.tif").string(), 1, IMAGE_FORMAT_TIFF));
  EXPECT_FALSE(camera.SaveImage((dir / "entry1.x").string(), 1, 2));

  EXPECT_TRUE(camera.FreeImageList());
  EXPECT_FALSE(camera.FreeImageList());
  EXPECT_EQ(camera.GetImageCount(), 0);
}

TEST_F(CameraBaseTest, OneFrameSizeFormulaAtEveryBinning) {
  // 1024 columns and rows at binning 3: 341 x 341, not 1024*1024/9.
  IMAGE_AREA area{3, 0, 1023, 0, 1023};
  EXPECT_EQ(FrameWidth(area), 341);
  EXPECT_EQ(FrameHeight(area), 341);
  EXPECT_EQ(FramePixels(area), 341u * 341u);
  EXPECT_EQ(FramePixels(IMAGE_AREA{2, 10, 19, 0, 4}), 5u * 2u);
  EXPECT_EQ(FramePixels(IMAGE_AREA{0, 0, 9, 0, 9}), 0u);
  EXPECT_EQ(FramePixels(IMAGE_AREA{1, 5, 4, 0, 9}), 0u);

  // The list steps through the buffer with that same size, so frame 1
  // starts where the fetch put it.
  camera.SetupExposure(0, 3, "", 0, 2, &area);
  ASSERT_TRUE(camera.CleanupExposure());
  ASSERT_EQ(camera.GetRawBuffer().size(), 2u * 341 * 341);
  ASSERT_TRUE(camera.BuildImageList(SampleInfo()));
  const auto& list = camera.GetImageList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(FreeImage_GetWidth(list[1].Bitmap()), 341u);
  auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(list[1].Bitmap(), 0));
  EXPECT_EQ(line[0], FakePixel(1, 0, 0));
}

TEST_F(CameraBaseTest, FailedFramesLeaveEmptyEntries) {
  IMAGE_AREA area{1, 0, 3, 0, 3};
  camera.SetupExposure(0, 1, "", 0, 2, &area);
  ASSERT_TRUE(camera.CleanupExposure());
  camera.failExtract = true;
  ASSERT_TRUE(camera.BuildImageList(SampleInfo()));
  ASSERT_EQ(camera.GetImageCount(), 2);
  EXPECT_EQ(camera.GetImageList()[0].Bitmap(), nullptr);
  EXPECT_FALSE(camera.SaveImage((dir / "none.png").string(), 0, IMAGE_FORMAT_PNG));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
  EXPECT_FALSE(camera.SaveImage((dir / "none.png").string(), 5, IMAGE_FORMAT_PNG)) << "no entry 5";
}

TEST_F(CameraBaseTest, ListOfZeroFramesIsStillBuilt) {
  IMAGE_AREA area{1, 0, 3, 0, 3};
  camera.SetupExposure(0, 1, "", 0, 0, &area);
  ASSERT_TRUE(camera.CleanupExposure());
  EXPECT_TRUE(camera.BuildImageList(SampleInfo()));
  EXPECT_EQ(camera.GetImageCount(), 0);
}

TEST_F(CameraBaseTest, RawBufferIsZeroedAndReleased) {
  ASSERT_TRUE(camera.AllocateImageMemory(1000, 1));
  EXPECT_EQ(camera.GetRawBuffer().size(), 1000u);
  camera.GetRawBuffer()[10] = 7;
  ASSERT_TRUE(camera.AllocateImageMemory(500, 1));
  EXPECT_EQ(camera.GetRawBuffer()[10], 0);
  camera.FreeRawBuffer();
  EXPECT_EQ(camera.GetRawBuffer().capacity(), 0u);
}

TEST_F(CameraBaseTest, SettingsOfAnotherTypeAreIgnored) {
  auto mine = std::make_shared<_FAKE_SETTINGS>();
  mine->SensorWidth = 100;
  camera.SetSettings(mine);
  EXPECT_EQ(camera.m_Settings.SensorWidth, 100);
  auto other = std::make_shared<_CAMERA_SETTINGS>(9);
  camera.SetSettings(other);
  EXPECT_EQ(camera.m_Settings.SensorWidth, 100);
  EXPECT_EQ(camera.GetBaseSettings().CameraType, kFakeCameraType);
  auto copy = camera.GetSettings();
  EXPECT_NE(copy.get(), &camera.m_Settings);
}

TEST_F(CameraBaseTest, IdleAndAcquiringFollowTheAcquisitionLock) {
  EXPECT_TRUE(camera.IsCameraIdle());
  EXPECT_FALSE(camera.IsAcquiring());
  std::promise<void> locked, release;
  std::thread holder([&] {
    CSingleLock lock(camera.m_csAcquisition);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_FALSE(camera.IsCameraIdle());
  EXPECT_TRUE(camera.IsAcquiring());
  EXPECT_TRUE(camera.IsSdkIdle());
  release.set_value();
  holder.join();
  EXPECT_TRUE(camera.IsCameraIdle());
}

TEST_F(CameraBaseTest, StartAcquisitionReturnsAtOnceAndPicksTheThread) {
  testing_support::FastClockScope fast(1000.0);
  testing_support::RecordingMessageTarget target;
  platform::Event abort(platform::Event::Reset::Manual);
  platform::Event done(platform::Event::Reset::Auto);
  camera.SetOutputFile(Images("live_%03f"), TRUE, FALSE, FALSE, TRUE);
  context->SetSaveWait(ClockTimeOf());

  // Continuous: runs (and shows frames) until stopped; nothing is saved.
  camera.SetupExposureCont(1000, 1, "", 0, -1, nullptr);
  ASSERT_TRUE(camera.StartAcquisition(&abort, &done, SampleInfo(), &target));
  ASSERT_TRUE(target.WaitFor(platform::WM_NEW_IMAGE, 2, 20s));
  EXPECT_TRUE(camera.ranContinuous);
  EXPECT_FALSE(camera.ranSeries);
  camera.StopAcquisition();
  EXPECT_TRUE(WaitSet(done));
  EXPECT_FALSE(std::filesystem::exists(Images()));

  // A series of 2: both frames saved, done set once. A stop asked for
  // while nothing runs does not cut it short.
  camera.StopAcquisition();
  camera.SetupExposure(1000, 2, "", 0, 2, nullptr);
  ASSERT_TRUE(camera.StartAcquisition(&abort, &done, SampleInfo(), &target));
  ASSERT_TRUE(WaitSet(done));
  EXPECT_TRUE(camera.ranSeries);
  EXPECT_FALSE(done.Wait(0ms)) << "done is set once";
  EXPECT_TRUE(std::filesystem::exists(Images("live_000.png")));
  EXPECT_TRUE(std::filesystem::exists(Images("live_001.png")));
  EXPECT_EQ(camera.framesExposed, 2);
  EXPECT_FALSE(abort.IsSet());
}

TEST(ExposureProgress, HeldWithinRangeAndDoneForZeroExpected) {
  struct Case {
    int64_t elapsed, expected;
    int percent;
  } cases[] = {
      {0, 0, 100},       {500, 0, 100},     {-5, 0, 100},    {0, 1000, 0},    {-10, 1000, 0},
      {4, 1000, 0},      {5, 1000, 1},      {500, 1000, 50}, {994, 1000, 99}, {995, 1000, 100},
      {1000, 1000, 100}, {5000, 1000, 100}, {1, -1000, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExposureProgressPercent(c.elapsed, c.expected), c.percent)
        << c.elapsed << "/" << c.expected;
}

TEST_F(CameraBaseTest, InstrumentReachesTheDriversProjectSettings) {
  // The instrument sits below the cameras; the first driver made gives it
  // the way to a driver's SerializeXML.
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Project"));
  auto root = doc.GetDocumentElement();
  ASSERT_TRUE(root);
  EXPECT_TRUE(SerializeCameraSettings(camera, doc, *root, true));
  EXPECT_TRUE(SerializeCameraSettings(camera, doc, *root, false));
  EXPECT_EQ(camera.serializeCalls, 2);
  EXPECT_EQ(camera.lastSerializeSave, FALSE);
  EXPECT_EQ(camera.lastSerializeRecord, nullptr) << "the driver's own record";
}

TEST_F(CameraBaseTest, FrameInfoTakesTheInstrumentsFilterTemperature) {
  IMAGE_INFO info = SampleInfo();
  info.FilterWheelTemperature = kFilterWheelTemperatureNone;
  SYSTEMTIME start = info.StartTime;
  start.wSecond = 42;

  struct Stamping : CFakeCamera {
    using CCameraBase::StampFrameInfo;
    using CFakeCamera::CFakeCamera;
  } driver(log);
  IMAGE_INFO stamped = driver.StampFrameInfo(info, 7, start);
  EXPECT_EQ(stamped.FrameNumber, 7);
  EXPECT_EQ(stamped.StartTime.wSecond, 42);
  EXPECT_EQ(stamped.FilterWheelTemperature, kFilterWheelTemperatureNone);

  context->SetTempController(TRUE, 21.5);
  EXPECT_EQ(driver.StampFrameInfo(info, 0, start).FilterWheelTemperature, 21.5);

  // Without values of its own the default context asks theInstrument.
  auto plain = std::make_shared<CDefaultCameraContext>();
  driver.SetContext(plain);
  EXPECT_FALSE(plain->HasTempController());
  EXPECT_EQ(plain->GetLastTemperature(), kFilterWheelTemperatureNone);
  EXPECT_EQ(driver.StampFrameInfo(info, 0, start).FilterWheelTemperature,
            kFilterWheelTemperatureNone);
  struct WarmWheel : CDevicelessInstrument {
    using CDevicelessInstrument::CDevicelessInstrument;
    double GetLastTemperature() override { return 18.25; }
  };
  auto instrument = std::make_shared<WarmWheel>(log);
  _INSTRUMENT_SETTINGS settings = instrument->GetInstrumentSettings();
  settings.TempController = 1;
  instrument->SetInstrumentSettings(settings);
  theInstrument.Set(instrument);
  EXPECT_EQ(driver.StampFrameInfo(info, 0, start).FilterWheelTemperature, 18.25);
  theInstrument.Reset();
  EXPECT_EQ(driver.GetContext(), plain);
  driver.SetContext(nullptr);
  EXPECT_EQ(driver.GetContext(), GetCameraContext());
}

// A project with a Princeton Instruments camera, driven as the program's
// scheduler drives it, on the default simulated library.
#include <gtest/gtest.h>

#include <filesystem>

#include "../DriverTestKit.h"
#include "PicamLoadedKit.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/simulated/SimPattern.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"

using namespace driver_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PicamProjectTest : public DriverFixture {
 protected:
  PicamProjectTest() : DriverFixture(1000.0) { RegisterPicamCameraDriver(); }
  ~PicamProjectTest() override { UnregisterCameraDriver(CAMERA_PICAM); }

  // The default library object, as the program makes it: the library the
  // environment names (here the simulated cameras').
  picam_test::ScopedLoadedPicam loaded{picam_test::SimPicamLibraryPath(), 1000.0};
};

constexpr const char* kProject =
    "<Settings><InstrumentSettings><CameraSettings>"
    "<CameraType>princeton</CameraType>"
    "<CameraName>Sim ProEM 64 (s/n: SIM0002)</CameraName>"
    "<ReadoutControlMode>1</ReadoutControlMode><AdcQuality>4</AdcQuality>"
    "<AdcSpeed>1</AdcSpeed><AdcAnalogGain>2</AdcAnalogGain><AdcEmGain>20</AdcEmGain>"
    "<AdcEmGainExtendedRange>FALSE</AdcEmGainExtendedRange>"
    "<TempSetpoint>-1.000000e+01</TempSetpoint><CustomRoi>TRUE</CustomRoi>"
    "<ROI><X>0</X><Y>0</Y><W>32</W><H>16</H></ROI>"
    "<FlipHorizontal>TRUE</FlipHorizontal><FlipVertical>FALSE</FlipVertical>"
    "<AllowCoolerDisabling>TRUE</AllowCoolerDisabling><ShutterTimingMode>1</ShutterTimingMode>"
    "<ShutterOpeningDelay>0</ShutterOpeningDelay><ShutterClosingDelay>5</ShutterClosingDelay>"
    "<TriggerOutputMode>2</TriggerOutputMode><InvertTriggerOutput>FALSE</InvertTriggerOutput>"
    "<EnablePixelBiasCorrection>TRUE</EnablePixelBiasCorrection>"
    "</CameraSettings></InstrumentSettings></Settings>";

}  // namespace

TEST_F(PicamProjectTest, AProjectCoolsAcquiresAndKeepsItsSettings) {
  CDevicelessInstrument instrument(log);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(kProject));
  instrument.SerializeXML(doc, false);
  auto camera = instrument.GetCamera();
  ASSERT_TRUE(camera);
  auto* pi = dynamic_cast<CPicamBase*>(camera.get());
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->Settings().AdcEmGain, 20);

  // Connect: open, configure, cool until locked.
  ASSERT_TRUE(camera->OpenCamera());
  EXPECT_EQ(pi->Settings().W, 32);  // the same camera: the project's values stay
  ASSERT_TRUE(camera->ConfigureCamera()) << LogText();
  ASSERT_TRUE(camera->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(locked)) << "the camera never reached its setpoint";
  double t = 0.0;
  ASSERT_TRUE(camera->GetTemp(t));
  EXPECT_NEAR(t, -10.0, 0.5);

  // A series of two frames, saved.
  camera->SetFilterIndex(1);
  ASSERT_TRUE(camera->SetupExposureCont(10, 1, "Medium", 20, 2, nullptr)) << LogText();
  camera->SetOutputFile(ImagePath("pi_%03f"), TRUE, TRUE, FALSE, TRUE);
  ASSERT_TRUE(camera->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitSet(done)) << "the series never ended";
  EXPECT_FALSE(abort.IsSet());
  for (const char* f : {"pi_000.png", "pi_001.png", "pi_000.tif", "pi_001.tif"})
    EXPECT_TRUE(fs::exists(ImagePath(f))) << f;
  // The EM quality reads out flipped horizontally and FlipHorizontal is on:
  // equal, so the bitmap is flipped left to right.
  BitmapPtr image = LoadImage(ImagePath("pi_001.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(FreeImage_GetWidth(image.get()), 32u);
  ASSERT_EQ(FreeImage_GetHeight(image.get()), 16u);
  EXPECT_EQ(Pixel16(image.get(), 3, 5), simulated::Pixel16(1, 3, 26));

  // Live view until aborted.
  window.Take();
  ASSERT_TRUE(camera->SetupExposureCont(10, 1, "Medium", 20, -1, nullptr));
  ASSERT_TRUE(camera->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(window.WaitFor(platform::WM_NEW_IMAGE, 2, 20s)) << "no live frames";
  abort.Set();
  ASSERT_TRUE(WaitSet(done)) << "the live view never ended";
  EXPECT_TRUE(camera->CloseCamera());

  // Saved back as it was read.
  XmlDocument out;
  ASSERT_TRUE(out.Create("Settings"));
  instrument.SerializeXML(out, true);
  auto saved = out.SelectSingleNode("/Settings/InstrumentSettings/CameraSettings");
  ASSERT_TRUE(saved);
  EXPECT_EQ(Child(*saved, "CameraType"), "princeton");
  EXPECT_EQ(Child(*saved, "AdcEmGain"), "20");
  EXPECT_EQ(Child(*saved, "ShutterClosingDelay"), "5");
  EXPECT_EQ(Child(*saved, "FlipHorizontal"), "TRUE");
}

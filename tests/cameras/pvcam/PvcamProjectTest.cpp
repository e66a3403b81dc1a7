// A project with a PVCAM camera, driven as the program's scheduler drives
// it, on the default simulated library.
#include <gtest/gtest.h>

#include <filesystem>

#include "../DriverTestKit.h"
#include "PvcamLoadedKit.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/simulated/SimPattern.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"

using namespace driver_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PvcamProjectTest : public DriverFixture {
 protected:
  PvcamProjectTest() : DriverFixture(1000.0) { RegisterPvcamCameraDriver(); }
  ~PvcamProjectTest() override { UnregisterCameraDriver(CAMERA_QIMAGING); }

  // The default library object, as the program makes it: the library the
  // environment names (here the simulated cameras').
  pvcam_test::ScopedLoadedPvcam loaded{pvcam_test::SimPvcamLibraryPath(), 1000.0};
};

constexpr const char* kProject =
    "<Settings><InstrumentSettings><CameraSettings>"
    "<CameraType>qimaging</CameraType>"
    "<CameraName>PMSim0</CameraName>"
    "<ReadoutPort>1</ReadoutPort><ReadoutSpeed>0</ReadoutSpeed><CCDGain>2</CCDGain>"
    "<TempSetpoint>-1.000000e+01</TempSetpoint>"
    "<ROI><X>8</X><Y>4</Y><W>32</W><H>16</H></ROI>"
    "<FlipHorizontal>TRUE</FlipHorizontal><FlipVertical>FALSE</FlipVertical>"
    "<AllowCoolerDisabling>FALSE</AllowCoolerDisabling>"
    "</CameraSettings></InstrumentSettings></Settings>";

}  // namespace

TEST_F(PvcamProjectTest, AProjectConnectsCoolsAcquiresAndSavesExactFiles) {
  CDevicelessInstrument instrument(log);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(kProject));
  instrument.SerializeXML(doc, false);
  auto camera = instrument.GetCamera();
  ASSERT_TRUE(camera);
  auto* pv = dynamic_cast<CPvcam64Base*>(camera.get());
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(camera->GetCameraType(), CAMERA_QIMAGING);

  // Connect: open, configure, cool until locked.
  ASSERT_TRUE(camera->OpenCamera()) << LogText();
  EXPECT_EQ(pv->Settings().W, 32) << "the project's values stay";
  EXPECT_EQ(pv->Settings().CCDGain, 2);
  ASSERT_TRUE(camera->ConfigureCamera()) << LogText();
  EXPECT_TRUE(camera->IsCoolerEnabled());
  ASSERT_TRUE(camera->NotifyWhenTempLocked(&locked, &failed, &abort));
  ASSERT_TRUE(WaitSet(locked)) << "the camera never reached its setpoint";
  double t = 0.0;
  ASSERT_TRUE(camera->GetTemp(t));
  EXPECT_NEAR(t, -10.0, 2.0);
  std::string port, speed;
  int value = -1;
  ASSERT_TRUE(camera->GetReadoutPort(port, value));
  EXPECT_EQ(port, "Low Noise");
  ASSERT_TRUE(camera->GetReadoutSpeed(speed, value));
  EXPECT_EQ(speed, "10 MHz");
  EXPECT_EQ(camera->GetSetting_CCDGain(), "2x");

  // A series of two frames, saved.
  camera->SetFilterIndex(1);
  ASSERT_TRUE(camera->SetupExposureCont(10, 1, "2x", 0, 2, nullptr)) << LogText();
  camera->SetOutputFile(ImagePath("pv_%03f"), TRUE, TRUE, FALSE, TRUE);
  ASSERT_TRUE(camera->StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
  ASSERT_TRUE(WaitSet(done)) << "the series never ended";
  EXPECT_FALSE(abort.IsSet()) << LogText();
  for (const char* f : {"pv_000.png", "pv_001.png", "pv_000.tif", "pv_001.tif"})
    EXPECT_TRUE(fs::exists(ImagePath(f))) << f;
  // The region starts at (8, 4); mirrored left to right, not top to bottom.
  BitmapPtr image = LoadImage(ImagePath("pv_001.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(FreeImage_GetWidth(image.get()), 32u);
  ASSERT_EQ(FreeImage_GetHeight(image.get()), 16u);
  for (int r : {0, 7, 15})
    for (int c : {0, 5, 31})
      EXPECT_EQ(Pixel16(image.get(), r, c), simulated::Pixel16(1, 4 + r, 8 + 31 - c)) << r << c;

  // Live view until aborted.
  window.Take();
  ASSERT_TRUE(camera->SetupExposureCont(10, 1, "2x", 0, -1, nullptr));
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
  EXPECT_EQ(Child(*saved, "CameraType"), "qimaging");
  EXPECT_EQ(Child(*saved, "CameraName"), "PMSim0");
  EXPECT_EQ(Child(*saved, "ReadoutPort"), "1");
  EXPECT_EQ(Child(*saved, "CCDGain"), "2");
  EXPECT_EQ(Child(*saved, "FlipHorizontal"), "TRUE");
}

// A project chooses the Atik or ZWO camera by its "CameraType" key; with no
// vendor library on this platform the instrument then drives the simulated
// cameras of the default library.
#include <gtest/gtest.h>

#include <filesystem>

#include "DriverTestKit.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/ZWOCam.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"

using namespace driver_test;
namespace fs = std::filesystem;

namespace {

class ProjectCameraTest : public DriverFixture {
 protected:
  ProjectCameraTest() {
    // The default library objects, not a test's own.
    atik::ArtemisLoader::SetFactory(nullptr);
    zwo::AsiLoader::SetFactory(nullptr);
    RegisterArtemisCameraDriver();
    RegisterZWOCameraDriver();
  }
  ~ProjectCameraTest() override {
    UnregisterCameraDriver(CAMERA_ATIK);
    UnregisterCameraDriver(CAMERA_ZWO);
  }

  std::shared_ptr<CCameraBase> Load(CInstrumentBase& instrument, const std::string& camera) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml("<Settings><InstrumentSettings><CameraSettings>" + camera +
                            "</CameraSettings></InstrumentSettings></Settings>"));
    instrument.SerializeXML(doc, false);
    return instrument.GetCamera();
  }

  // One saved frame from the camera as a project's mode thread drives it.
  void ExposeOneFrame(CCameraBase& camera, const std::string& name) {
    ASSERT_TRUE(camera.OpenCamera());
    ASSERT_TRUE(camera.ConfigureCamera());
    ASSERT_TRUE(camera.SetupExposureCont(10, 1, "0", 0, 1, nullptr));
    camera.SetOutputFile(ImagePath(name), TRUE, FALSE, FALSE, TRUE);
    ASSERT_TRUE(camera.StartAcquisition(&abort, &done, IMAGE_INFO{}, &window));
    ASSERT_TRUE(WaitSet(done));
    EXPECT_FALSE(abort.IsSet());
    EXPECT_TRUE(fs::exists(ImagePath(name + ".png")));
    EXPECT_TRUE(camera.CloseCamera());
  }
};

}  // namespace

TEST_F(ProjectCameraTest, AtikProjectDrivesTheSimulatedCamera) {
  CDevicelessInstrument instrument(log);
  auto camera = Load(instrument,
                     "<CameraType>atik</CameraType><CameraName>Atik Sim 414</CameraName>"
                     "<CameraId>0</CameraId><TargetTemp>-5.0</TargetTemp>");
  ASSERT_TRUE(camera);
  auto* atik = dynamic_cast<CArtemisCam*>(camera.get());
  ASSERT_NE(atik, nullptr);
  EXPECT_DOUBLE_EQ(atik->Settings().TargetTemp, -5.0);
  ExposeOneFrame(*camera, "atik");
  // Saved back with its own key.
  XmlDocument out;
  ASSERT_TRUE(out.Create("Settings"));
  instrument.SerializeXML(out, true);
  auto saved = out.SelectSingleNode("/Settings/InstrumentSettings/CameraSettings/CameraType");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetValue(std::string()), "atik");
}

TEST_F(ProjectCameraTest, ZwoProjectDrivesTheSimulatedCamera) {
  CDevicelessInstrument instrument(log);
  auto camera = Load(instrument,
                     "<CameraType>zwo</CameraType><CameraName>ASI Sim 1600MM Cool</CameraName>"
                     "<CameraId>0</CameraId><ImageFormat>16-bit RAW</ImageFormat>");
  ASSERT_TRUE(camera);
  auto* zwoCam = dynamic_cast<CZWOCam*>(camera.get());
  ASSERT_NE(zwoCam, nullptr);
  EXPECT_EQ(zwoCam->Settings().ImageFormat, 2);
  ExposeOneFrame(*camera, "zwo");
}

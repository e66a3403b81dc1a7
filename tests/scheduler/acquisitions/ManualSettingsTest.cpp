#include "scheduler/acquisitions/ManualSettings.h"

#include <gtest/gtest.h>

#include <functional>

#include "cameras/CameraVendorsKit.h"
#include "cameras/andor/AndorSettings.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/base/CameraVendor.h"
#include "cameras/base/FakeCamera.h"
#include "cameras/picam/PicamSettings.h"
#include "cameras/pvcam/PvcamSettings.h"
#include "cameras/zwo/ZWOCam.h"
#include "hardware/instrument/InstrumentNames.h"
#include "scheduler/SchedulerTestSupport.h"

namespace {

using scheduler_test::DocumentOf;
using scheduler_test::EmptyDocument;
using scheduler_test::RootXml;
using scheduler_test::TestLog;

constexpr int kHalden = 1, kPellor = 3, kUnknown = 0;

TEST(ManualSettings, Defaults) {
  CManualSettings s(1);
  EXPECT_EQ(s.Kind, 1);
  EXPECT_STREQ(s.GetSectionName(), "ContinuousSettings");
  EXPECT_STREQ(CManualSettings(0).GetSectionName(), "AcquireSettings");
  EXPECT_EQ(s.AcquisitionNumber, -1);
  EXPECT_EQ(s.Acquisition.GateTime, 12);
  EXPECT_EQ(s.Acquisition.FoV, -1.0);
  EXPECT_TRUE(s.ISLampOn);
  EXPECT_TRUE(s.OverwritePrompt);
  EXPECT_TRUE(s.SavePNG);
  EXPECT_FALSE(s.SaveTIFF);
  // Each kind holds the record of its own driver, not a bare base record.
  const std::pair<int, std::function<bool(const _CAMERA_SETTINGS*)>> kinds[] = {
      {CAMERA_ATIK, [](auto* r) { return dynamic_cast<const _ATIK_SETTINGS*>(r) != nullptr; }},
      {CAMERA_IKON, [](auto* r) { return dynamic_cast<const _IKON_SETTINGS*>(r) != nullptr; }},
      {CAMERA_IXON, [](auto* r) { return dynamic_cast<const _IXON_SETTINGS*>(r) != nullptr; }},
      {CAMERA_PICAM, [](auto* r) { return dynamic_cast<const _PICAM_SETTINGS*>(r) != nullptr; }},
      {CAMERA_QIMAGING,
       [](auto* r) { return dynamic_cast<const _PVCAM64_SETTINGS*>(r) != nullptr; }},
      {CAMERA_ZWO, [](auto* r) { return dynamic_cast<const _ZWO_SETTINGS*>(r) != nullptr; }}};
  for (const auto& [type, isOwnKind] : kinds) {
    ASSERT_NE(s.GetRecord(type), nullptr) << type;
    EXPECT_EQ(s.GetRecord(type)->CameraType, type);
    EXPECT_TRUE(isOwnKind(s.GetRecord(type))) << type;
    EXPECT_TRUE(isOwnKind(CManualSettings(s).GetRecord(type))) << type << " copied";
  }
  EXPECT_EQ(s.GetRecord(5), nullptr);
  // A bare record of a kind does not replace the held one.
  s.SetCameraSettings(_CAMERA_SETTINGS(CAMERA_PICAM));
  EXPECT_NE(dynamic_cast<const _PICAM_SETTINGS*>(s.GetRecord(CAMERA_PICAM)), nullptr);
}

TEST(ManualSettings, CopiesAreDeep) {
  CManualSettings a(0);
  auto* ikon = dynamic_cast<_IKON_SETTINGS*>(a.GetRecord(CAMERA_IKON));
  ASSERT_NE(ikon, nullptr);
  ikon->PreAmpGains[1] = "x2";
  ikon->TempSetpoint = -70.0;
  CManualSettings b = a;
  CManualSettings c(1);
  c = a;
  ikon->TempSetpoint = -10.0;
  for (CManualSettings* copy : {&b, &c}) {
    auto* r = dynamic_cast<_IKON_SETTINGS*>(copy->GetRecord(CAMERA_IKON));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->TempSetpoint, -70.0);
    EXPECT_EQ(r->PreAmpGains.at(1), "x2");
  }
  EXPECT_EQ(c.Kind, 0);
}

TEST(ManualSettings, CameraSettingsOfTheCurrentType) {
  TestLog log;
  CManualSettings s(0);
  EXPECT_EQ(s.GetCameraSettings(log.get()), nullptr);
  EXPECT_TRUE(log.Contains("CManualSettings::GetCameraSettings() Camera case does not exist."));
  _ZWO_SETTINGS zwo;
  zwo.Gain = 150;
  s.SetCameraSettings(zwo);
  s.CameraType = CAMERA_ZWO;
  auto got = std::dynamic_pointer_cast<_ZWO_SETTINGS>(s.GetCameraSettings());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Gain, 150);
  got->Gain = 1;  // a copy
  EXPECT_EQ(dynamic_cast<_ZWO_SETTINGS*>(s.GetRecord(CAMERA_ZWO))->Gain, 150);
}

// A kind the settings were not written for: its record makes and copies
// the kind's own settings record.
TEST(ManualSettings, ARegisteredKindGetsItsOwnRecord) {
  CAMERA_VENDOR fake;
  fake.type = kFakeCameraType;
  fake.key = "fake";
  fake.driver = [](std::shared_ptr<CLogFile> log) {
    return std::make_shared<CFakeCamera>(std::move(log));
  };
  fake.makeSettings = [] { return std::make_unique<_FAKE_SETTINGS>(); };
  fake.copySettings = CopySettingsAs<_FAKE_SETTINGS>;
  ASSERT_TRUE(RegisterCameraVendor(fake));
  struct Unregister {
    ~Unregister() { UnregisterCameraVendor(kFakeCameraType); }
  } unregister;

  CManualSettings a(0);
  auto* own = dynamic_cast<_FAKE_SETTINGS*>(a.GetRecord(kFakeCameraType));
  ASSERT_NE(own, nullptr);
  own->SensorWidth = 321;
  CManualSettings b = a;
  auto* copied = dynamic_cast<_FAKE_SETTINGS*>(b.GetRecord(kFakeCameraType));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, own);
  EXPECT_EQ(copied->SensorWidth, 321);
  a.CameraType = kFakeCameraType;
  auto settings = std::dynamic_pointer_cast<_FAKE_SETTINGS>(a.GetCameraSettings());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->SensorWidth, 321);
  // The program's kinds keep theirs beside it.
  EXPECT_NE(dynamic_cast<_ZWO_SETTINGS*>(a.GetRecord(CAMERA_ZWO)), nullptr);
}

TEST(ManualSettingsXml, SectionsByKindAndModel) {
  CManualSettings acquire(0), cont(1);
  for (CManualSettings* s : {&acquire, &cont}) {
    s->Acquisition.Filter = "V";
    s->Acquisition.Exposure = 1500;
    s->Acquisition.Binning = 2;
    s->Acquisition.NumExposures = 3;
    s->Acquisition.GateTime = 14;
    s->Acquisition.NumGates = 20;
    s->ShutterMode = SHUTTER_DISABLED_CLOSED;
    s->RootPath = "/data/";
    s->FilenameTemplate = "img_%03f";
    s->AcquisitionNumber = 7;
  }
  auto doc = EmptyDocument();
  acquire.SerializeXML(*doc, TRUE, kHalden, nullptr, false);
  cont.SerializeXML(*doc, TRUE, kPellor, nullptr, true);
  EXPECT_EQ(RootXml(*doc),
            "<AcquireSettings><CameraType>0</CameraType><ShutterMode>2</ShutterMode>"
            "<Filter>V</Filter><Exposure>1500</Exposure><Binning>2</Binning>"
            "<NumExposures>3</NumExposures><IgnoreTempSetpoint>FALSE</IgnoreTempSetpoint>"
            "<RootPath>/data/</RootPath><FilenameTemplate>img_%03f</FilenameTemplate>"
            "<AcquisitionNumber>7</AcquisitionNumber><OverwritePrompt>TRUE</OverwritePrompt>"
            "<CameraSettings/></AcquireSettings>"
            "<ContinuousSettings><CameraType>0</CameraType><ShutterMode>2</ShutterMode>"
            "<Filter>V</Filter><GateTime>14</GateTime><NumGates>20</NumGates>"
            "<FoV>-1.000000e+00</FoV><LBSPosition>0</LBSPosition><ISLampOn>TRUE</ISLampOn>"
            "<CameraSettings/></ContinuousSettings>");

  CManualSettings back(0);
  back.SerializeXML(*doc, FALSE, kHalden, nullptr, false);
  EXPECT_EQ(back.Acquisition.Exposure, 1500);
  EXPECT_EQ(back.Acquisition.Binning, 2);
  EXPECT_EQ(back.ShutterMode, 2);
  EXPECT_EQ(back.RootPath, "/data/");
  EXPECT_EQ(back.AcquisitionNumber, 7);
  CManualSettings backCont(1);
  backCont.LBSPosition = 99;
  backCont.SerializeXML(*doc, FALSE, kPellor, nullptr, false);
  EXPECT_EQ(backCont.Acquisition.GateTime, 14);
  EXPECT_EQ(backCont.Acquisition.NumGates, 20u);
  EXPECT_EQ(backCont.LBSPosition, 99) << "without the switch the file's value is not read";
}

TEST(ManualSettingsXml, TheCamerasOwnTypeAndRecord) {
  TestLog log;
  CZWOCam camera(log.log);
  auto doc = DocumentOf(
      "<AcquireSettings><CameraType>3</CameraType><CameraSettings><CameraType>zwo</CameraType>"
      "<Gain>210</Gain><TargetTemp>-15</TargetTemp></CameraSettings></AcquireSettings>");
  CManualSettings s(0);
  s.SerializeXML(*doc, FALSE, kHalden, &camera, false);
  EXPECT_EQ(s.CameraType, CAMERA_ZWO);
  auto* zwo = dynamic_cast<_ZWO_SETTINGS*>(s.GetRecord(CAMERA_ZWO));
  ASSERT_NE(zwo, nullptr);
  EXPECT_EQ(zwo->Gain, 210);
  EXPECT_EQ(zwo->TargetTemp, -15);

  auto saved = EmptyDocument();
  s.SerializeXML(*saved, TRUE, kHalden, &camera, false);
  std::string xml = RootXml(*saved);
  EXPECT_NE(xml.find("<CameraType>9</CameraType>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<CameraSettings><CameraType>zwo</CameraType>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Gain>210</Gain>"), std::string::npos) << xml;
}

TEST(ManualSettingsXml, AnInvalidBinningIsRefusedAndAnUnknownModelReadsNoGroup) {
  TestLog log;
  auto doc = DocumentOf(
      "<AcquireSettings><Binning>0</Binning><Exposure>10</Exposure>"
      "<GateTime>3</GateTime></AcquireSettings>");
  CManualSettings s(0);
  s.Acquisition.Binning = 4;
  s.SerializeXML(*doc, FALSE, kHalden, nullptr, false, log.get());
  EXPECT_EQ(s.Acquisition.Binning, 4);
  EXPECT_EQ(s.Acquisition.Exposure, 10);
  EXPECT_TRUE(log.Contains("The binning factor 0 is not valid; 4 is kept."));
  CManualSettings u(0);
  u.SerializeXML(*doc, FALSE, kUnknown, nullptr, false, log.get());
  EXPECT_EQ(u.Acquisition.Exposure, 0);
  EXPECT_EQ(u.Acquisition.GateTime, 12);
  CManualSettings odd(0);
  odd.SerializeXML(*doc, FALSE, 9, nullptr, false, log.get());
  EXPECT_TRUE(log.Contains("CManualSettings::SerializeXML() No case for current instrument type."));
}

}  // namespace

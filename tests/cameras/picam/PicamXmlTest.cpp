// The PICam settings record in the project file.
#include <gtest/gtest.h>

#include "PicamTestKit.h"
#include "appbase/xml/XmlDocument.h"

using namespace picam;
using namespace picam_test;
using driver_test::Child;

namespace {

class PicamXmlTest : public PicamFixture {
 protected:
  // The "CameraSettings" element of a new document.
  std::unique_ptr<XmlNode> Element(XmlDocument& doc, const std::string& inner = "") {
    EXPECT_TRUE(doc.LoadXml("<CameraSettings>" + inner + "</CameraSettings>"));
    return doc.SelectSingleNode("/CameraSettings");
  }
  std::string Xml(XmlDocument& doc) { return doc.GetDocumentElement()->GetXml(); }
};

bool Has(XmlNode& node, const std::string& key) {
  auto child = node.GetChild(key, FALSE);
  return child && !child->IsNull();
}

_PICAM_SETTINGS EveryField() {
  _PICAM_SETTINGS s;
  s.CameraName = "Sim PIXIS 64 (s/n: SIM0001)";
  s.ReadoutControlMode = 2;
  s.AdcQuality = 4;
  s.AdcSpeed = 1;
  s.AdcAnalogGain = 3;
  s.AdcEmGain = 250;
  s.AdcEmGainExtendedRange = TRUE;
  s.TempSetpoint = -42.5;
  s.CustomRoi = TRUE;
  s.X = 4;
  s.Y = 8;
  s.W = 32;
  s.H = 16;
  s.FlipHorizontal = TRUE;
  s.FlipVertical = TRUE;
  s.AllowCoolerDisabling = FALSE;
  s.ShutterTimingMode = 3;
  s.ShutterOpeningDelay = 15;
  s.ShutterClosingDelay = 25;
  s.TriggerOutputMode = 5;
  s.InvertTriggerOutput = TRUE;
  s.EnablePixelBiasCorrection = TRUE;
  return s;
}

}  // namespace

TEST_F(PicamXmlTest, EveryFieldIsSavedAndReadBackWithoutAnOpenedCamera) {
  CPicamBase cam(log);  // never opened a camera
  _PICAM_SETTINGS saved = EveryField();
  XmlDocument doc;
  auto node = Element(doc);
  cam.SerializeXML(doc, *node, TRUE, &saved);
  const char* const keys[] = {"CameraType",
                              "CameraName",
                              "ReadoutControlMode",
                              "AdcQuality",
                              "AdcSpeed",
                              "AdcAnalogGain",
                              "AdcEmGain",
                              "AdcEmGainExtendedRange",
                              "TempSetpoint",
                              "CustomRoi",
                              "ROI",
                              "FlipHorizontal",
                              "FlipVertical",
                              "AllowCoolerDisabling",
                              "ShutterTimingMode",
                              "ShutterOpeningDelay",
                              "ShutterClosingDelay",
                              "TriggerOutputMode",
                              "InvertTriggerOutput",
                              "EnablePixelBiasCorrection"};
  const std::string xml = Xml(doc);
  EXPECT_TRUE(driver_test::KeysInOrder(xml, keys)) << xml;
  EXPECT_EQ(Child(*node, "CameraType"), "princeton");
  EXPECT_EQ(Child(*node, "FlipVertical"), "TRUE");
  EXPECT_EQ(Child(*node, "AllowCoolerDisabling"), "FALSE");

  XmlDocument again;
  auto in = Element(again);
  ASSERT_TRUE(again.LoadXml(xml));
  in = again.SelectSingleNode("/CameraSettings");
  _PICAM_SETTINGS loaded;
  loaded.XBinning = 7;  // not in the file: kept
  cam.SerializeXML(again, *in, FALSE, &loaded);
  const _PICAM_SETTINGS& e = saved;
  EXPECT_EQ(loaded.CameraName, e.CameraName);
  EXPECT_EQ(loaded.ReadoutControlMode, e.ReadoutControlMode);
  EXPECT_EQ(loaded.AdcQuality, e.AdcQuality);
  EXPECT_EQ(loaded.AdcSpeed, e.AdcSpeed);
  EXPECT_EQ(loaded.AdcAnalogGain, e.AdcAnalogGain);
  EXPECT_EQ(loaded.AdcEmGain, e.AdcEmGain);
  EXPECT_EQ(loaded.AdcEmGainExtendedRange, e.AdcEmGainExtendedRange);
  EXPECT_DOUBLE_EQ(loaded.TempSetpoint, e.TempSetpoint);
  EXPECT_EQ(loaded.CustomRoi, e.CustomRoi);
  EXPECT_EQ(loaded.X, e.X);
  EXPECT_EQ(loaded.Y, e.Y);
  EXPECT_EQ(loaded.W, e.W);
  EXPECT_EQ(loaded.H, e.H);
  EXPECT_EQ(loaded.FlipHorizontal, e.FlipHorizontal);
  EXPECT_EQ(loaded.FlipVertical, e.FlipVertical);
  EXPECT_EQ(loaded.AllowCoolerDisabling, e.AllowCoolerDisabling);
  EXPECT_EQ(loaded.ShutterTimingMode, e.ShutterTimingMode);
  EXPECT_EQ(loaded.ShutterOpeningDelay, e.ShutterOpeningDelay);
  EXPECT_EQ(loaded.ShutterClosingDelay, e.ShutterClosingDelay);
  EXPECT_EQ(loaded.TriggerOutputMode, e.TriggerOutputMode);
  EXPECT_EQ(loaded.InvertTriggerOutput, e.InvertTriggerOutput);
  EXPECT_EQ(loaded.EnablePixelBiasCorrection, e.EnablePixelBiasCorrection);
  EXPECT_EQ(loaded.XBinning, 7);
  // Named after its camera: opening that camera keeps these values.
  EXPECT_TRUE(loaded.DefaultsTaken);
}

TEST_F(PicamXmlTest, AFileWithoutTheOptionalKeysLoadsTheirDefaults) {
  CPicamBase cam(log);
  XmlDocument doc;
  auto node = Element(doc,
                      "<CameraName>Cam</CameraName><CustomRoi>true</CustomRoi>"
                      "<FlipHorizontal>True</FlipHorizontal>");
  _PICAM_SETTINGS s;
  s.InvertTriggerOutput = TRUE;
  cam.SerializeXML(doc, *node, FALSE, &s);
  EXPECT_EQ(s.CameraName, "Cam");
  EXPECT_TRUE(s.CustomRoi);
  EXPECT_TRUE(s.FlipHorizontal);
  EXPECT_FALSE(s.InvertTriggerOutput);
  EXPECT_EQ(s.AdcEmGain, -1);
  EXPECT_DOUBLE_EQ(s.TempSetpoint, -999.9);
  EXPECT_TRUE(s.AllowCoolerDisabling);
  EXPECT_EQ(s.X, -1);
  // Missing values are written back: booleans in lower case.
  EXPECT_EQ(Child(*node, "EnablePixelBiasCorrection"), "false");
  EXPECT_EQ(Child(*node, "AllowCoolerDisabling"), "true");
  EXPECT_EQ(Child(*node, "ShutterOpeningDelay"), "-1");
  ASSERT_TRUE(Has(*node, "ROI"));
  auto roi = node->GetChild("ROI", FALSE);
  EXPECT_EQ(Child(*roi, "W"), "-1");
}

TEST_F(PicamXmlTest, WithoutACustomRegionThereIsNoRegionElement) {
  CPicamBase cam(log);
  _PICAM_SETTINGS saved = EveryField();
  saved.CustomRoi = FALSE;
  XmlDocument doc;
  auto node = Element(doc);
  cam.SerializeXML(doc, *node, TRUE, &saved);
  EXPECT_FALSE(Has(*node, "ROI"));
  _PICAM_SETTINGS loaded;
  cam.SerializeXML(doc, *node, FALSE, &loaded);
  EXPECT_EQ(loaded.X, -1);
  EXPECT_EQ(loaded.W, -1);
}

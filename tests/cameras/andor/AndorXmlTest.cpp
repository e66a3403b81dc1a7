// The Andor records in the project file.
#include <gtest/gtest.h>

#include "AndorTestKit.h"
#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlNodeList.h"

using namespace andor_test;

namespace {

// Checks how the iKon and iXon drivers write their settings to XML and read them back. A test gets
// a CameraSettings element, either new from NewElement or parsed from literal text, and hands it
// to SerializeXML, whose third argument picks writing (TRUE) or reading (FALSE). Reading is done
// by a second driver that was given no settings, so what GetSettings returns afterwards comes from
// the element or from defaults. The order of keys counts as part of the format, which is why Keys
// returns a vector and not a set.
class AndorXmlTest : public AndorFixture {
 protected:
  std::unique_ptr<XmlNode> NewElement() {
    // EXPECT and not ASSERT: a failing ASSERT does a bare return, which does not compile in a
    // function that returns a value.
    EXPECT_TRUE(doc.Create("Settings"));
    // The new document has no child under its root yet, so TRUE asks for the element to be made.
    // Look-ups of children that should already be there pass FALSE.
    return doc.GetDocumentElement()->GetChild("CameraSettings", TRUE);
  }
  // The names of the element's children, in order.
  static std::vector<std::string> Keys(XmlNode& node) {
    std::vector<std::string> keys;
    auto children = node.GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i)
      keys.push_back(children->GetItem(i)->GetNodeName());
    return keys;
  }
  // The child is used without a check, so the key must exist in the node.
  static std::string ValueOf(XmlNode& node, const std::string& key) {
    return node.GetChild(key, FALSE)->GetValue();
  }
  XmlDocument doc;
};

TEST_F(AndorXmlTest, IkonKeysInOrderAndBack) {
  auto s = IkonSettings();
  s.TempSetpoint = -72.5;
  s.FlipHorizontal = 2;  // only exactly 1 is written TRUE
  s.UseExternalShutter = TRUE;
  s.DisableBaselineClamp = TRUE;
  auto cam = MakeIkon(s);
  auto node = NewElement();
  cam->SerializeXML(doc, *node, TRUE, nullptr);
  // Comparing whole vectors makes a missing, extra or moved key fail the test. A new setting has
  // to be added here at the place where the driver writes it.
  EXPECT_EQ(Keys(*node), (std::vector<std::string>{"CameraType",
                                                   "CameraName",
                                                   "ReadoutSpeed",
                                                   "TempSetpoint",
                                                   "TempSetpointMax",
                                                   "TempSetpointMin",
                                                   "FlipHorizontal",
                                                   "FlipVertical",
                                                   "BitDepth",
                                                   "ValidBinning",
                                                   "ParallelSize",
                                                   "SerialSize",
                                                   "PreAmpGainDefault",
                                                   "FanSpeed",
                                                   "EnableCooler",
                                                   "VerticalShiftSpeed",
                                                   "VerticalShiftSpeedIndex",
                                                   "VoltageAmplitude",
                                                   "PreAmpGains",
                                                   "ADChannel",
                                                   "OutputAmplifier",
                                                   "UseInternalShutter",
                                                   "UseExternalShutter",
                                                   "ShutterOpenTime",
                                                   "ShutterCloseTime",
                                                   "DisableBaselineClamp"}));
  EXPECT_EQ(ValueOf(*node, "CameraType"), "ikon");
  EXPECT_EQ(ValueOf(*node, "FlipHorizontal"), "FALSE");
  EXPECT_EQ(ValueOf(*node, "UseExternalShutter"), "TRUE");
  // Doubles are written in exponent form with six decimals: -72.5 is -7.25 times 10, hence e+01.
  EXPECT_EQ(ValueOf(*node, "TempSetpoint"), "-7.250000e+01");
  auto gains = node->GetChild("PreAmpGains", FALSE);
  // Element names count from 1 while the map's keys count from 0, so key 2 with "4.0x" is found
  // under PreAmpGain3.
  EXPECT_EQ(Keys(*gains), (std::vector<std::string>{"PreAmpGain1", "PreAmpGain2", "PreAmpGain3"}));
  EXPECT_EQ(ValueOf(*gains->GetChild("PreAmpGain3", FALSE), "Value"), "4.0x");

  auto loaded = std::make_unique<CIkonCam>(log, sdk);
  loaded->SerializeXML(doc, *node, FALSE, nullptr);
  auto back = std::dynamic_pointer_cast<_IKON_SETTINGS>(loaded->GetSettings());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CameraName, "Cam0");
  EXPECT_DOUBLE_EQ(back->TempSetpoint, -72.5);
  // The 2 does not survive the round trip: it was written as FALSE and comes back as FALSE.
  EXPECT_EQ(back->FlipHorizontal, FALSE);
  EXPECT_EQ(back->UseExternalShutter, TRUE);
  EXPECT_EQ(back->DisableBaselineClamp, TRUE);
  // Equal maps show that the keys 0, 1 and 2 are restored as well as the texts, although the
  // element names end in 1, 2 and 3.
  EXPECT_EQ(back->PreAmpGains, s.PreAmpGains);
  // The two sizes differ, so a mix-up of ParallelSize and SerialSize would show here.
  EXPECT_EQ(back->ParallelSize, 40);
  EXPECT_EQ(back->SerialSize, 20);
}

TEST_F(AndorXmlTest, MissingValuesReadAsDefaultsAndTheFirstGainOfAnIndexWins) {
  // TempSetpoint is present but empty, ShutterCloseTime is absent, and the gains have arbitrary
  // element names. Gain C has no Index at all.
  ASSERT_TRUE(doc.LoadXml(
      "<Settings><CameraSettings><CameraName>Cam3</CameraName><TempSetpoint></TempSetpoint>"
      "<PreAmpGains><A><Index>0</Index><Value>first</Value></A>"
      "<B><Index>0</Index><Value>second</Value></B><C><Value>also zero</Value></C>"
      "<D><Index>2</Index><Value>4x</Value></D></PreAmpGains>"
      "<EnableCooler>FALSE</EnableCooler></CameraSettings></Settings>"));
  auto node = doc.GetDocumentElement()->GetChild("CameraSettings", FALSE);
  auto cam = std::make_unique<CIkonCam>(log, sdk);
  cam->SerializeXML(doc, *node, FALSE, nullptr);
  auto s = std::dynamic_pointer_cast<_IKON_SETTINGS>(cam->GetSettings());
  EXPECT_EQ(s->CameraName, "Cam3");
  // An empty element gives the record's default, not 0.
  EXPECT_DOUBLE_EQ(s->TempSetpoint, -80.0);
  EXPECT_EQ(s->EnableCooler, FALSE);
  EXPECT_EQ(s->ShutterCloseTime, 60);
  // A takes index 0 first. B repeats index 0 and is dropped. C has no index, which reads as 0, so
  // it is dropped too. D adds index 2, and the gap at 1 stays.
  EXPECT_EQ(s->PreAmpGains, (std::map<int, std::string>{{0, "first"}, {2, "4x"}}));
}

TEST_F(AndorXmlTest, IxonKeysWithoutFrameTransfer) {
  auto s = IxonSettings();
  // A value other than the default, so that the 0 read back below proves that the mode was not
  // stored.
  s.FrameTransferMode = 1;
  s.EnableHighEMGain = TRUE;
  // With an empty map no PreAmpGains element is written at all, so the expected list goes from
  // VoltageAmplitude straight to OutputAmplifier.
  s.PreAmpGains.clear();
  auto cam = MakeIxon(s);
  auto node = NewElement();
  cam->SerializeXML(doc, *node, TRUE, nullptr);
  EXPECT_EQ(Keys(*node), (std::vector<std::string>{"CameraType",         "CameraName",
                                                   "EMGainDefault",      "EMGainMax",
                                                   "EMGainMin",          "ReadoutSpeed",
                                                   "TempSetpoint",       "TempSetpointMax",
                                                   "TempSetpointMin",    "FlipHorizontal",
                                                   "FlipVertical",       "BitDepth",
                                                   "ValidBinning",       "ParallelSize",
                                                   "SerialSize",         "EnableEMGain",
                                                   "PreAmpGainDefault",  "FanSpeed",
                                                   "EnableHighEMGain",   "EnableCooler",
                                                   "VerticalShiftSpeed", "VerticalShiftSpeedIndex",
                                                   "VoltageAmplitude",   "OutputAmplifier",
                                                   "ADChannel",          "UseInternalShutter",
                                                   "UseExternalShutter", "ShutterOpenTime",
                                                   "ShutterCloseTime",   "DisableBaselineClamp",
                                                   "BaselineOffset"}));
  EXPECT_EQ(ValueOf(*node, "CameraType"), "ixon");

  auto loaded = std::make_unique<CIXonCam>(log, sdk);
  loaded->SerializeXML(doc, *node, FALSE, nullptr);
  auto back = std::dynamic_pointer_cast<_IXON_SETTINGS>(loaded->GetSettings());
  EXPECT_EQ(back->EMGainDefault, 100);
  EXPECT_EQ(back->EMGainMax, 300);
  EXPECT_EQ(back->EnableHighEMGain, TRUE);
  // IxonSettings leaves this field alone, so 400 is the record's own default after a trip through
  // the file.
  EXPECT_EQ(back->BaselineOffset, 400);
  EXPECT_EQ(back->DisableBaselineClamp, TRUE);
  EXPECT_EQ(back->FrameTransferMode, 0);  // not in the file
  // A loaded driver sends frame transfer 0.
  ASSERT_TRUE(loaded->OpenCamera());
  // The driver gets a copy, which keeps the record checked above apart from the one it configures
  // with.
  loaded->SetSettings(std::make_shared<_IXON_SETTINGS>(*back));
  ASSERT_TRUE(loaded->ConfigureCamera());
  EXPECT_TRUE(Called("SetFrameTransferMode(0)"));
}

}  // namespace

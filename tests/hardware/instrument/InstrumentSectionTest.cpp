/*
 * Checks how an instrument's settings record is written to the "InstrumentSettings" XML section
 * and read back from it. Most cases go through two helpers: one saves an instrument into a fresh
 * document and returns just that section, the other wraps a section in a root element and loads
 * it. The text one returns can therefore be handed straight to the other, which the round trip
 * relies on. The camera case also installs a fake driver and a serializer outside the instrument,
 * and has to remove both when it ends.
 */
#include <gtest/gtest.h>

#include "FakeCamera.h"
#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

// Uses EXPECT rather than ASSERT because the fatal gtest macros cannot be used in a function that
// returns a value.
std::string Saved(CInstrumentBase& instrument) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Create("Settings"));
  instrument.SerializeXML(doc, true);
  return doc.GetDocumentElement()->GetChild("InstrumentSettings", false)->GetXml();
}

// A failed ASSERT leaves only this helper, so the calling test would go on with an instrument that
// loaded nothing. An empty section string still makes a valid document: a root without the
// section.
void Load(CInstrumentBase& instrument, const std::string& section) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<Settings>" + section + "</Settings>"));
  instrument.SerializeXML(doc, false);
}

TEST(InstrumentSection, SinglePositionInstrumentSaves) {
  CDevicelessInstrument instrument(nullptr);
  _INSTRUMENT_SETTINGS s;
  s.Model = MODEL_ORRIN;
  s.Type = TYPE_SINGLE;
  s.ShutterControllerVersion = SC_SHUTTERBOX30;
  s.SupportsReport = 2;  // only exactly 1 saves as TRUE
  s.InstrumentCOMSettings.port = 7;
  s.InstrumentCOMSettings.stopBits = 5;  // outside the table: not written
  instrument.SetInstrumentSettings(s);
  // The whole section is compared, so the order and spelling of the elements are fixed too. Empty
  // strings still get an element, as with FirmwareVersion and FilterSize, while the stop bits
  // index 5 leaves no StopBits element between Parity and FlowControl.
  EXPECT_EQ(Saved(instrument),
            "<InstrumentSettings><Model>orrin</Model><Type>single</Type>"
            "<Version>shutterbox30</Version><SupportsIR>FALSE</SupportsIR><FirmwareVersion/>"
            "<Motor>none</Motor><ProcessingIntelligence>none</ProcessingIntelligence>"
            "<Shutter>none</Shutter><Filters>0</Filters><FilterSize/><COMSettings><Port>7</Port>"
            "<Baud>9600</Baud><DataBits>8</DataBits><Parity>None</Parity>"
            "<FlowControl>None</FlowControl></COMSettings><CameraSettings/>"
            "<ValidSettings>FALSE</ValidSettings></InstrumentSettings>");

  // A temperature controller in the record still saves its port settings.
  s.TempController = TC_ATHENA16;
  s.TempControllerCOMSettings.port = 9;
  instrument.SetInstrumentSettings(s);
  std::string xml = Saved(instrument);
  // The controller's name and setpoints are left out for a single position, but its port block
  // depends on the controller alone: the save above, with no controller set, had no such block.
  EXPECT_EQ(xml.find("<TempController>"), std::string::npos);
  EXPECT_EQ(xml.find("TempSetpoint"), std::string::npos);
  EXPECT_NE(xml.find("<TempControllerCOMSettings><Port>9</Port>"), std::string::npos);
}

TEST(InstrumentSection, MultiPositionRoundTrip) {
  CDevicelessInstrument instrument(nullptr);
  _INSTRUMENT_SETTINGS s;
  s.Model = MODEL_PELLOR_VF;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_LEGACY;
  s.Motor = 3;
  s.SupportsReport = 1;
  s.TempController = TC_CNI32;
  s.TemperatureMode = TEMPMODE_HEAT_COOL;
  s.TempSetpoint1 = 12.5;
  s.TempSetpoint2 = 14.25;
  s.NumberOfFilters = 8;
  s.FilterSize = "1 inch";
  s.FirmwareVersion = "SMv4.95";
  // Order is port, baud, data bits, parity, stop bits, flow control. The last three are table
  // indices, not counts: parity 2 is saved as "Even", stop bits 2 as "2" and flow control 1 as
  // "Xon/Xoff".
  s.InstrumentCOMSettings = {2, 19200, 7, 2, 2, 1};
  s.TempControllerCOMSettings = {3, 9600, 8, 1, 1, 2};
  s.ZLCSettings.MaxSpeed = 128;
  s.ZLCSettings.ZLCFile = "/etc/corvane/zoom.zlc";
  // Has more digits than the file keeps. Six decimals in exponent form make it 1.234568e+01, so
  // 12.34568 is what comes back.
  s.ZLCSettings.DefaultFoV = 12.3456789;
  s.ZLCSettings.COMSettings.port = 6;
  s.ValidSettings = 1;
  instrument.SetInstrumentSettings(s);
  std::string xml = Saved(instrument);
  EXPECT_NE(xml.find("<Motor>2315D</Motor>"), std::string::npos);
  EXPECT_NE(xml.find("<TemperatureMode>heat+cool</TemperatureMode><TempSetpoint1>1.250000e+01"
                     "</TempSetpoint1><TempSetpoint2>1.425000e+01</TempSetpoint2>"),
            std::string::npos);
  // The same InstrumentCOMSettings field is saved as "FilterWheelCOMSettings" for a multi-position
  // instrument and as "COMSettings" for a single one.
  EXPECT_NE(xml.find("<FilterWheelCOMSettings><Port>2</Port><Baud>19200</Baud><DataBits>7"
                     "</DataBits><Parity>Even</Parity><StopBits>2</StopBits><FlowControl>"
                     "Xon/Xoff</FlowControl></FilterWheelCOMSettings>"),
            std::string::npos);
  EXPECT_NE(xml.find("<ZoomLensController><MaxSpeed>128</MaxSpeed>"), std::string::npos);

  CDevicelessInstrument loaded(nullptr);
  Load(loaded, xml);
  auto l = loaded.GetInstrumentSettings();
  EXPECT_EQ(l.Model, MODEL_PELLOR_VF);
  EXPECT_EQ(l.FilterWheelVersion, FW_LEGACY);
  EXPECT_EQ(l.Motor, 3);
  EXPECT_EQ(l.SupportsReport, 1);
  EXPECT_EQ(l.TempController, TC_CNI32);
  EXPECT_EQ(l.TemperatureMode, TEMPMODE_HEAT_COOL);
  EXPECT_DOUBLE_EQ(l.TempSetpoint2, 14.25);
  EXPECT_EQ(l.NumberOfFilters, 8);
  EXPECT_EQ(l.FilterSize, "1 inch");
  EXPECT_EQ(l.FirmwareVersion, "SMv4.95");
  EXPECT_EQ(l.InstrumentCOMSettings, s.InstrumentCOMSettings);
  EXPECT_EQ(l.TempControllerCOMSettings, s.TempControllerCOMSettings);
  EXPECT_EQ(l.ZLCSettings.MaxSpeed, 128);
  EXPECT_EQ(l.ZLCSettings.ZLCFile, "/etc/corvane/zoom.zlc");
  EXPECT_NEAR(l.ZLCSettings.DefaultFoV, 12.34568, 1e-9);  // seven significant digits
  EXPECT_EQ(l.ZLCSettings.COMSettings.port, 6);
  EXPECT_EQ(l.ValidSettings, 1);
  // Saving again must give identical text. This covers the fields not compared above, such as Type
  // and TempSetpoint1, and shows that a rounded number does not drift on a second pass.
  EXPECT_EQ(Saved(loaded), xml);
}

TEST(InstrumentSection, LoadEdgeCases) {
  {
    // Keys in any case; heat+cool without a second setpoint takes the first.
    CDevicelessInstrument i(nullptr);
    Load(i,
         "<InstrumentSettings><Model>PELLOR-VF</Model><Type>Multi</Type>"
         "<Version>STANDARD</Version><TempController>cni32</TempController>"
         "<TemperatureMode>HEAT+COOL</TemperatureMode><TempSetpoint1>3.0</TempSetpoint1>"
         "<ZoomLensController><MaxSpeed>99</MaxSpeed></ZoomLensController>"
         "<SupportsIR>TRUE</SupportsIR><Filters>6</Filters></InstrumentSettings>");
    auto s = i.GetInstrumentSettings();
    EXPECT_EQ(s.Model, MODEL_PELLOR_VF);
    EXPECT_EQ(s.FilterWheelVersion, FW_STANDARD);
    EXPECT_DOUBLE_EQ(s.TempSetpoint1, 3.0);
    EXPECT_DOUBLE_EQ(s.TempSetpoint2, 3.0);
    EXPECT_EQ(s.ZLCSettings.MaxSpeed, 99);
    // The zoom block holds only MaxSpeed; an element missing from it leaves its field at the value
    // a fresh instrument has.
    EXPECT_EQ(s.ZLCSettings.FocusPosition, 1000);
    EXPECT_EQ(s.SupportsReport, 1);
    EXPECT_EQ(s.NumberOfFilters, 6);
  }
  {
    // Unknown keys keep the current values; unknown serial names give index 0;
    // "FALSE" loads as 0; the zoom block is read only for the Pellor-VF.
    CDevicelessInstrument i(nullptr);
    // Model and Motor get values of their own first, so that keeping them on "telescope" and
    // "warp" can be told from resetting them.
    _INSTRUMENT_SETTINGS before;
    before.Model = MODEL_KESTLE;
    before.Motor = 2;
    i.SetInstrumentSettings(before);
    Load(i,
         "<InstrumentSettings><Model>telescope</Model><Type>single</Type>"
         "<Version>shutterbox99</Version><Motor>warp</Motor><SupportsIR>FALSE</SupportsIR>"
         "<COMSettings><Port>4</Port><Parity>Mark</Parity><StopBits>1.5</StopBits>"
         "</COMSettings><TempController>CNI32</TempController>"
         "<ZoomLensController><MaxSpeed>1</MaxSpeed></ZoomLensController>"
         "</InstrumentSettings>");
    auto s = i.GetInstrumentSettings();
    EXPECT_EQ(s.Model, MODEL_KESTLE);
    EXPECT_EQ(s.Type, TYPE_SINGLE);
    EXPECT_EQ(s.ShutterControllerVersion, SC_NONE);
    EXPECT_EQ(s.Motor, 2);
    EXPECT_EQ(s.SupportsReport, 0);
    EXPECT_EQ(s.InstrumentCOMSettings.port, 4);
    EXPECT_EQ(s.InstrumentCOMSettings.parity, 0);
    // An index again: "1.5" is entry 1 of the stop bits table, while the unknown parity "Mark"
    // fell back to entry 0 above.
    EXPECT_EQ(s.InstrumentCOMSettings.stopBits, 1);
    EXPECT_EQ(s.TempController, TC_NONE);  // read for "multi" only
    // The block in the section says 1, but the model stayed MODEL_KESTLE, so it was not read.
    EXPECT_EQ(s.ZLCSettings.MaxSpeed, 255);
  }
  {
    // A missing section gives the defaults.
    CDevicelessInstrument i(nullptr);
    Load(i, "");
    auto s = i.GetInstrumentSettings();
    EXPECT_EQ(s.Type, TYPE_UNKNOWN);
    EXPECT_EQ(s.InstrumentCOMSettings.port, 1);
    EXPECT_EQ(i.GetCamera(), nullptr);
  }
}

TEST(InstrumentSection, CameraSettingsGoThroughTheDriver) {
  std::vector<std::string> calls;
  RegisterCameraDriver(CAMERA_ZWO,
                       [](std::shared_ptr<CLogFile>) { return MakeFakeDriver(CAMERA_ZWO); });
  // Notes the direction, the element handed over and the fake's type number, which is the 9 in the
  // expected calls. It writes only when saving, so a load leaves the element as it was.
  SetCameraSerializer([&](CCameraBase& camera, XmlDocument&, XmlNode& element, bool save) {
    calls.push_back(std::string(save ? "save " : "load ") + element.GetNodeName() + " " +
                    std::to_string(AsFake(camera).type));
    if (save) element.GetChild("CameraType")->SetValue("zwo");
  });

  CDevicelessInstrument i(nullptr);
  Load(i,
       "<InstrumentSettings><CameraSettings><CameraType>ZWO</CameraType><Gain>5</Gain>"
       "</CameraSettings></InstrumentSettings>");
  ASSERT_NE(i.GetCamera(), nullptr);
  EXPECT_EQ(i.GetCameraType(), CAMERA_ZWO);
  // The Gain that was loaded is gone: saving starts from a new document, and the serializer above
  // writes nothing but CameraType.
  EXPECT_NE(Saved(i).find("<CameraSettings><CameraType>zwo</CameraType></CameraSettings>"),
            std::string::npos);
  EXPECT_EQ(calls, (std::vector<std::string>{"load CameraSettings 9", "save CameraSettings 9"}));

  // Without "CameraType" the instrument has no camera, and "none" is
  // written into the element it was read from.
  XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadXml("<Settings><InstrumentSettings><CameraSettings/></InstrumentSettings>"
                  "</Settings>"));
  // Taken before the load so that the same tree can be inspected afterwards; a load can change the
  // document it reads. The instrument still holds the ZWO camera here, so the null below shows
  // that this load removed it.
  auto section = doc.GetDocumentElement()->GetChild("InstrumentSettings", false);
  i.SerializeXML(doc, false);
  EXPECT_EQ(i.GetCamera(), nullptr);
  EXPECT_NE(
      section->GetXml().find("<CameraSettings><CameraType>none</CameraType></CameraSettings>"),
      std::string::npos);
  // The serializer holds a reference to the local list of calls, so it must not stay installed
  // after this test returns.
  SetCameraSerializer(nullptr);
  UnregisterCameraDriver(CAMERA_ZWO);
}

}  // namespace

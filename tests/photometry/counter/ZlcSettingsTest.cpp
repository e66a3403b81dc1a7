// The zoom-lens block of the instrument settings: its defaults, and its
// project-file form, every field under its own key.
#include <gtest/gtest.h>

#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

TEST(ZlcSettingsTest, DefaultRecord) {
  const _ZLC_SETTINGS z;
  EXPECT_EQ(z.MaxSpeed, 255);
  EXPECT_EQ(z.ZoomInchingSpeed, 50);
  EXPECT_EQ(z.FocusInchingSpeed, 50);
  EXPECT_EQ(z.IrisInchingSpeed, 50);
  EXPECT_EQ(z.InitializationTimeout, 10000);
  EXPECT_EQ(z.MoveTimeout, 10000);
  EXPECT_EQ(z.FlyingMovement, 200);
  EXPECT_EQ(z.FocusPosition, 1000);
  EXPECT_EQ(z.ZLCFile, "");
  EXPECT_DOUBLE_EQ(z.DefaultFoV, -1.0);
  _COM_SETTINGS com;
  InitCOMSettings(com);
  EXPECT_EQ(z.COMSettings, com);
  EXPECT_EQ(com, (_COM_SETTINGS{1, 9600, 8, 0, 0, 0}));
}

std::string Saved(const _INSTRUMENT_SETTINGS& s) {
  CDevicelessInstrument instrument(nullptr);
  instrument.SetInstrumentSettings(s);
  XmlDocument doc;
  EXPECT_TRUE(doc.Create("Settings"));
  instrument.SerializeXML(doc, true);
  return doc.GetDocumentElement()->GetChild("InstrumentSettings", false)->GetXml();
}

TEST(ZlcSettingsTest, EveryFieldTravelsUnderItsOwnKey) {
  _INSTRUMENT_SETTINGS s;
  s.Model = MODEL_PELLOR_VF;
  s.Type = TYPE_SINGLE;
  _ZLC_SETTINGS& z = s.ZLCSettings;
  z = {11, 12, 13, 14, 1500, 2500, 17, 18, {4, 19200, 7, 1, 2, 2}, "/data/lens.cal", 8.5};
  const std::string xml = Saved(s);
  EXPECT_NE(xml.find("<ZoomLensController><MaxSpeed>11</MaxSpeed><ZoomInchingSpeed>12"
                     "</ZoomInchingSpeed><FocusInchingSpeed>13</FocusInchingSpeed>"
                     "<IrisInchingSpeed>14</IrisInchingSpeed><InitializationTimeout>1500"
                     "</InitializationTimeout><MoveTimeout>2500</MoveTimeout><FlyingMovement>17"
                     "</FlyingMovement><FocusPosition>18</FocusPosition><ZLCFile>/data/lens.cal"
                     "</ZLCFile>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<ZoomLensControllerCOMSettings><Port>4</Port><Baud>19200</Baud>"
                     "<DataBits>7</DataBits><Parity>Odd</Parity><StopBits>2</StopBits>"
                     "<FlowControl>RTS/CTS</FlowControl></ZoomLensControllerCOMSettings>"),
            std::string::npos)
      << xml;

  CDevicelessInstrument loaded(nullptr);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<Settings>" + xml + "</Settings>"));
  loaded.SerializeXML(doc, false);
  const _ZLC_SETTINGS l = loaded.GetInstrumentSettings().ZLCSettings;
  EXPECT_EQ(l.MaxSpeed, 11);
  EXPECT_EQ(l.ZoomInchingSpeed, 12);
  EXPECT_EQ(l.FocusInchingSpeed, 13);
  EXPECT_EQ(l.IrisInchingSpeed, 14);
  EXPECT_EQ(l.InitializationTimeout, 1500);
  EXPECT_EQ(l.MoveTimeout, 2500);
  EXPECT_EQ(l.FlyingMovement, 17);
  EXPECT_EQ(l.FocusPosition, 18);
  EXPECT_EQ(l.COMSettings, z.COMSettings);
  EXPECT_EQ(l.ZLCFile, "/data/lens.cal");
  EXPECT_DOUBLE_EQ(l.DefaultFoV, 8.5);

  // Only the Pellor-VF has a zoom lens.
  s.Model = MODEL_PELLOR;
  EXPECT_EQ(Saved(s).find("ZoomLensController"), std::string::npos);
}

}  // namespace

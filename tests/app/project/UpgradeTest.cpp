#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

const char kAttention[] =
    "Due to new filter/acquisition configuration method, previously configured schedules have "
    "been cleared. See release notes for details.";

class Upgrade : public ::testing::Test {
 protected:
  void TearDown() override { theInstrument.Reset(); }
  // Runs the version check and upgrades on the file's text; the document
  // as the sections would see it.
  void Run(const std::string& body) {
    ASSERT_TRUE(xml.LoadXml(ProjectXml(body)));
    ASSERT_TRUE(doc.CheckVersionAndUpgrade(xml));
  }
  std::string Xml(const std::string& section) {
    return xml.GetDocumentElement()->GetChild(section, false)->GetXml();
  }
  int Attentions() {
    int n = 0;
    for (const auto& q : env.prompt().Questions())
      if (q.caption == "ATTENTION" && q.text == kAttention) ++n;
    return n;
  }
  testing_support::ScopedEnvironment env;
  FakeHost host;
  CCorvaneDoc doc{host};
  XmlDocument xml;
};

TEST_F(Upgrade, From_1_2_0_ModelTypeVersionAndDataOutput) {
  Run("<Version>1.2.0</Version><InstrumentSettings><DeviceType>Pellor-VF Photometer"
      "</DeviceType><Type>FilterWheel</Type><Version>Standard</Version></InstrumentSettings>"
      "<ProjectSettings><EnablePNG>TRUE</EnablePNG><EnableTIFF>0</EnableTIFF>"
      "<ImageRootPath>C:\\Images</ImageRootPath><ValidSettings>TRUE</ValidSettings>"
      "</ProjectSettings><Other/>");
  EXPECT_EQ(Xml("InstrumentSettings"),
            "<InstrumentSettings><Type>multi</Type><Version>standard</Version>"
            "<Model>pellor-vf</Model><SupportsIR>TRUE</SupportsIR></InstrumentSettings>");
  EXPECT_TRUE(xml.GetDocumentElement()->GetChild("ProjectSettings", false)->IsNull());
  EXPECT_EQ(Xml("DataOutputSettings"),
            "<DataOutputSettings><EnablePNG>1</EnablePNG><EnableTIFF>0</EnableTIFF>"
            "<EnableFITS>0</EnableFITS><ImageRootPath>C:\\Images</ImageRootPath>"
            "<ValidSettings>1</ValidSettings></DataOutputSettings>");
  // The new element is the root's last child.
  auto children = xml.GetDocumentElement()->GetChildElements();
  EXPECT_EQ(children->GetItem(children->GetLength() - 1)->GetNodeName(), "DataOutputSettings");
  EXPECT_EQ(Attentions(), 1);  // older than 1.4.0 too
}

TEST_F(Upgrade, From_1_2_0_VersionTable) {
  struct Case {
    const char* type;
    const char* version;
    const char* expected;  // the section's children after the step
  };
  const Case cases[] = {
      {"shutterbox", "legacy",
       "<Type>single</Type><Version>shutterbox</Version><Model>halden</Model>"
       "<SupportsIR>FALSE</SupportsIR>"},
      {"SHUTTERBOX", "standard",
       "<Type>single</Type><Version>shutterbox26</Version><Model>halden</Model>"
       "<SupportsIR>TRUE</SupportsIR>"},
      {"shutterbox", "other",
       "<Type>single</Type><Version>none</Version><Model>halden</Model>"
       "<SupportsIR>FALSE</SupportsIR>"},
      {"filterwheel", "LEGACY",
       "<Type>multi</Type><Version>legacy</Version><Model>halden</Model>"
       "<SupportsIR>FALSE</SupportsIR>"},
      // Neither kind: the type is emptied and the version left as it was.
      {"kestle", "standard", "<Type/><Version>standard</Version><Model>halden</Model>"},
  };
  for (const auto& c : cases) {
    XmlDocument fresh;
    ASSERT_TRUE(fresh.LoadXml(ProjectXml(std::string("<InstrumentSettings><Type>") + c.type +
                                         "</Type><Version>" + c.version +
                                         "</Version></InstrumentSettings>")));
    CCorvaneDoc::Upgrade_1_2_0_to_1_2_1(fresh, nullptr);
    EXPECT_EQ(fresh.GetDocumentElement()->GetChild("InstrumentSettings", false)->GetXml(),
              std::string("<InstrumentSettings>") + c.expected + "</InstrumentSettings>")
        << c.type << "/" << c.version;
  }
}

TEST_F(Upgrade, From_1_3_5_TemperatureControllerKey) {
  Run("<Version>1.3.5</Version><InstrumentSettings><TempController>CNI32 Omega Series"
      "</TempController></InstrumentSettings>");
  EXPECT_EQ(Xml("InstrumentSettings"),
            "<InstrumentSettings><TempController>CNI32</TempController></InstrumentSettings>");

  XmlDocument lower;
  ASSERT_TRUE(lower.LoadXml(ProjectXml(
      "<InstrumentSettings><TempController>cni32 omega</TempController></InstrumentSettings>")));
  CCorvaneDoc::Upgrade_1_3_5_to_1_3_6(lower, nullptr);
  EXPECT_EQ(lower.GetDocumentElement()->GetChild("InstrumentSettings", false)->GetXml(),
            "<InstrumentSettings><TempController>cni32 omega</TempController>"
            "</InstrumentSettings>");
}

TEST_F(Upgrade, From_1_3_13_FiltersBecomeLightAndDarkAcquisitions) {
  Run("<Version>1.3.13</Version><Filters><Filter1><Label>Red</Label><Description>d</Description>"
      "<Wavelength>6.300000e+02</Wavelength><Exposure>1000</Exposure><Binning><X>2</X><Y>2</Y>"
      "</Binning></Filter1><ValidSettings>TRUE</ValidSettings><Filter2><Label>Blue</Label>"
      "</Filter2></Filters>");
  EXPECT_EQ(Xml("Filters"),
            "<Filters><Filter1><Label>Red</Label><Description>d</Description>"
            "<Wavelength>6.300000e+02</Wavelength></Filter1><ValidSettings>TRUE</ValidSettings>"
            "<Filter2><Label>Blue</Label></Filter2></Filters>");
  EXPECT_EQ(Xml("Acquisitions"),
            "<Acquisitions>"
            "<Acquisition1><Label>Red</Label><Filter>Red</Filter><DarkFrame>0</DarkFrame>"
            "<Exposure>1000</Exposure><Binning><X>2</X><Y>2</Y></Binning></Acquisition1>"
            "<Acquisition2><Label>Red_DARK</Label><Filter>Red</Filter><DarkFrame>TRUE</DarkFrame>"
            "<Exposure>1000</Exposure><Binning><X>2</X><Y>2</Y></Binning></Acquisition2>"
            "<Acquisition3><Label>Blue</Label><Filter>Blue</Filter><DarkFrame>0</DarkFrame>"
            "</Acquisition3>"
            "<Acquisition4><Label>Blue_DARK</Label><Filter>Blue</Filter><DarkFrame>TRUE"
            "</DarkFrame></Acquisition4></Acquisitions>");
  EXPECT_EQ(Attentions(), 1);
}

TEST_F(Upgrade, From_1_3_13_DarkCopyKeepsRepeatedValues) {
  Run("<Version>1.3.13</Version><Filters><Filter1><Label>OI</Label><GateTime><Gate>5</Gate>"
      "<Gate>9</Gate></GateTime></Filter1></Filters>");
  EXPECT_EQ(Xml("Acquisitions"),
            "<Acquisitions>"
            "<Acquisition1><Label>OI</Label><Filter>OI</Filter><DarkFrame>0</DarkFrame>"
            "<GateTime><Gate>5</Gate><Gate>9</Gate></GateTime></Acquisition1>"
            "<Acquisition2><Label>OI_DARK</Label><Filter>OI</Filter><DarkFrame>TRUE</DarkFrame>"
            "<GateTime><Gate>5</Gate><Gate>9</Gate></GateTime></Acquisition2></Acquisitions>");
}

TEST_F(Upgrade, NoVersionRunsEveryStepCurrentRunsNone) {
  Run("<InstrumentSettings><Type>filterwheel</Type></InstrumentSettings>");
  EXPECT_EQ(Xml("InstrumentSettings"),
            "<InstrumentSettings><Type>multi</Type><Model>halden</Model></InstrumentSettings>");
  EXPECT_EQ(Attentions(), 1);

  XmlDocument current;
  ASSERT_TRUE(
      current.LoadXml(ProjectXml("<Version>1.4.0.2</Version><InstrumentSettings>"
                                 "<Type>filterwheel</Type></InstrumentSettings>")));
  ASSERT_TRUE(doc.CheckVersionAndUpgrade(current));
  EXPECT_EQ(current.GetDocumentElement()->GetChild("InstrumentSettings", false)->GetXml(),
            "<InstrumentSettings><Type>filterwheel</Type></InstrumentSettings>");
  EXPECT_EQ(Attentions(), 1);
}

TEST_F(Upgrade, EachStepIsGivenTheFileVersion) {
  // 1.3.0 is below 1.3.6 and 1.4.0 but not below 1.2.1.
  Run("<Version>1.3.0</Version><InstrumentSettings><Type>filterwheel</Type>"
      "<TempController>CNI32x</TempController></InstrumentSettings>");
  EXPECT_EQ(Xml("InstrumentSettings"),
            "<InstrumentSettings><Type>filterwheel</Type><TempController>CNI32</TempController>"
            "</InstrumentSettings>");
  EXPECT_EQ(Attentions(), 1);
}

TEST_F(Upgrade, UpgradedFileLoadsIntoTheDocument) {
  auto file = env.root() / "old.crv";
  testing_support::WriteFile(
      file, ProjectXml("<Version>1.2.0</Version><InstrumentSettings><DeviceType>Halden Imager"
                       "</DeviceType><Type>filterwheel</Type><Version>legacy</Version>"
                       "<Motor>2315D</Motor></InstrumentSettings><ProjectSettings><EnablePNG>"
                       "FALSE</EnablePNG><EnableTIFF>TRUE</EnableTIFF></ProjectSettings>"
                       "<Filters><Filter1><Label>A</Label><Exposure>5</Exposure></Filter1>"
                       "</Filters>"));
  ASSERT_TRUE(doc.OnOpenDocument(file.string()));
  EXPECT_EQ(host.created.back(), std::make_pair(int(TYPE_MULTI), int(FW_LEGACY)));
  auto s = theInstrument.Get()->GetInstrumentSettings();
  EXPECT_EQ(s.Model, MODEL_HALDEN);
  EXPECT_EQ(s.FilterWheelVersion, FW_LEGACY);
  EXPECT_EQ(s.Motor, 3);
  EXPECT_EQ(doc.m_dataOutputSettings.EnablePNG, 0);
  EXPECT_EQ(doc.m_dataOutputSettings.EnableTIFF, 1);
  ASSERT_EQ(doc.m_acquisitionList.GetCount(), 2);
  EXPECT_EQ(doc.m_acquisitionList.GetLabel(1), "A_DARK");
  EXPECT_EQ(doc.m_acquisitionList.GetAt(0).Exposure, 5);
  EXPECT_EQ(doc.m_filterList.GetFilterLabels(), std::vector<std::string>{"A"});

  // Saved in the program's own form: flags as TRUE or FALSE, the
  // acquisitions' valid flag, and every section of the scheduler with its
  // defaults, which the old file did not have.
  auto out = env.root() / "upgraded.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  XmlDocument saved;
  ASSERT_TRUE(saved.Load(out.string()));
  auto root = saved.GetDocumentElement();
  EXPECT_EQ(root->GetChild("Acquisitions", false)->GetXml(),
            "<Acquisitions><Acquisition1><Label>A</Label><Filter>A</Filter>"
            "<DarkFrame>FALSE</DarkFrame><Exposure>5</Exposure><NumExposures>1</NumExposures>"
            "<Binning>1</Binning><CCDGain/></Acquisition1><Acquisition2><Label>A_DARK</Label>"
            "<Filter>A</Filter><DarkFrame>TRUE</DarkFrame><Exposure>5</Exposure>"
            "<NumExposures>1</NumExposures><Binning>1</Binning><CCDGain/></Acquisition2>"
            "<ValidSettings>FALSE</ValidSettings></Acquisitions>");
  for (const char* section : {"SiteParameters", "Schedule", "SchedulePre", "SchedulePost",
                              "AcquireSettings", "ContinuousSettings"})
    EXPECT_FALSE(root->GetChild(section, false)->IsNull()) << section;
  EXPECT_EQ(root->GetChild("SiteParameters", false)->GetChild("IgnoreLunar", false)->GetXml(),
            "<IgnoreLunar>TRUE</IgnoreLunar>");
}

}  // namespace

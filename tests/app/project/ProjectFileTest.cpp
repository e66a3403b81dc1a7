/*
 * Runs the project document against real files: project text written by the test goes in through
 * an open, and the values in memory, the saved sections and in places the raw bytes are checked on
 * the way out. Fakes stand around the document: the host records the instruments made, the last
 * project and the recent files, the dialogs supply paths, and the prompt gives answers that must
 * be queued before the command that asks. Opening or starting a project also replaces the global
 * instrument, which the fixture clears after each test. Many tests first load a full project, so
 * that a failed or cancelled command has something to damage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ProjectTestSupport.h"
#include "app/CameraDrivers.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/GlobalFunctions.h"
#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"
#include "platform/KnownFolders.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Every section an older program or a later subsystem may have written.
const char kFullBody[] =
    "<Version>1.4.23.1</Version>"
    "<InstrumentSettings><Model>halden</Model><Type>multi</Type><Version>standard</Version>"
    "<SupportsIR>TRUE</SupportsIR><FirmwareVersion>5.0.4.42</FirmwareVersion>"
    "<Motor>2316D</Motor><TempController>CNI32</TempController>"
    "<TemperatureMode>heat+cool</TemperatureMode><TempSetpoint1>2.100000e+01</TempSetpoint1>"
    "<TempSetpoint2>2.250000e+01</TempSetpoint2><ProcessingIntelligence>SMv5.0.4.42"
    "</ProcessingIntelligence><Shutter>standard</Shutter><Filters>6</Filters>"
    "<FilterSize>2 inch</FilterSize><FilterWheelCOMSettings><Port>3</Port><Baud>9600</Baud>"
    "<DataBits>8</DataBits><Parity>None</Parity><StopBits>1</StopBits>"
    "<FlowControl>None</FlowControl></FilterWheelCOMSettings><TempControllerCOMSettings>"
    "<Port>4</Port><Baud>9600</Baud><DataBits>7</DataBits><Parity>Odd</Parity>"
    "<StopBits>2</StopBits><FlowControl>RTS/CTS</FlowControl></TempControllerCOMSettings>"
    "<CameraSettings/><ValidSettings>TRUE</ValidSettings></InstrumentSettings>"
    "<SiteParameters><SiteID>auroral \xC3\xA6 site</SiteID><ImagerID>IMG</ImagerID>"
    "<Latitude>6.512345e+01</Latitude><Longitude>-1.475000e+02</Longitude>"
    "<Elevation>2.100000e+02</Elevation><Pressure>9.900000e+02</Pressure>"
    "<Temperature>-2.000000e+01</Temperature><MaxSolarElevation>-1.200000e+01"
    "</MaxSolarElevation><MaxLunarElevation>5.000000e+00</MaxLunarElevation>"
    "<MaxLunarPhase>3.000000e+01</MaxLunarPhase><IgnoreLunar>FALSE</IgnoreLunar>"
    "<ValidSettings>TRUE</ValidSettings></SiteParameters>"
    "<DataOutputSettings><EnablePNG>TRUE</EnablePNG><EnableTIFF>TRUE</EnableTIFF>"
    "<ImageRootPath>/data/images</ImageRootPath><DataSavePeriod>Minute</DataSavePeriod>"
    "<ValidSettings>TRUE</ValidSettings></DataOutputSettings>"
    "<ScheduleSettings><ScheduleMode>SYNCHRONIZED</ScheduleMode>"
    "<ValidSettings>TRUE</ValidSettings></ScheduleSettings>"
    "<ScheduleSettingsPre><ScheduleMode>FREERUN</ScheduleMode></ScheduleSettingsPre>"
    "<ScheduleSettingsPost><ScheduleMode>SYNCHRONIZED</ScheduleMode></ScheduleSettingsPost>"
    "<Filters><Filter1><Label>RED</Label><Description>630 nm</Description>"
    "<Wavelength>6.300000e+02</Wavelength></Filter1><Filter2><Label>GREEN</Label>"
    "<Description></Description><Wavelength>5.577000e+02</Wavelength></Filter2>"
    "<ValidSettings>TRUE</ValidSettings></Filters>"
    "<Acquisitions><Acquisition1><Label>RED</Label><Filter>RED</Filter>"
    "<DarkFrame>FALSE</DarkFrame><Exposure>1000</Exposure><NumExposures>2</NumExposures>"
    "<Binning>2</Binning><CCDGain>High</CCDGain></Acquisition1><Acquisition2><Label>DARK"
    "</Label><Filter>RED</Filter><DarkFrame>TRUE</DarkFrame><Exposure>1000</Exposure>"
    "<NumExposures>1</NumExposures><Binning>1</Binning><CCDGain/><EMGain>0</EMGain>"
    "</Acquisition2><ValidSettings>TRUE</ValidSettings></Acquisitions>"
    "<Schedule><ScheduleItem1><Acquisition>RED</Acquisition><StartTime>0</StartTime>"
    "</ScheduleItem1><ScheduleItem2><Acquisition>DARK</Acquisition><StartTime>30</StartTime>"
    "</ScheduleItem2></Schedule>"
    "<SchedulePre/><SchedulePost><ScheduleItem1><Acquisition>DARK</Acquisition>"
    "<StartTime>-1</StartTime></ScheduleItem1></SchedulePost>"
    "<AcquireSettings><CameraType>0</CameraType><ShutterMode>1</ShutterMode>"
    "<Filter>RED</Filter><Exposure>500</Exposure><Binning>4</Binning>"
    "<NumExposures>3</NumExposures><IgnoreTempSetpoint>TRUE</IgnoreTempSetpoint>"
    "<RootPath>/data/manual/</RootPath><FilenameTemplate>m_%03a_%03f</FilenameTemplate>"
    "<AcquisitionNumber>7</AcquisitionNumber><OverwritePrompt>FALSE</OverwritePrompt>"
    "<CameraSettings/></AcquireSettings>"
    "<ContinuousSettings><CameraType>0</CameraType><ShutterMode>0</ShutterMode>"
    "<Filter>RED</Filter><Exposure>100</Exposure><Binning>1</Binning>"
    "<NumExposures>1</NumExposures><IgnoreTempSetpoint>FALSE</IgnoreTempSetpoint>"
    "<CameraSettings/></ContinuousSettings>"
    "<deviceManager><device><name>Sun shield</name><port>5</port></device></deviceManager>";

// The order in which a save writes the sections. It is compared as a whole list, so a missing,
// extra or misplaced section fails. Version stands at index 0 because the content comparison
// starts at 1: a save writes the program's own version there.
const std::vector<std::string> kSectionOrder = {"Version",
                                                "InstrumentSettings",
                                                "SiteParameters",
                                                "DataOutputSettings",
                                                "ScheduleSettings",
                                                "ScheduleSettingsPre",
                                                "ScheduleSettingsPost",
                                                "Filters",
                                                "Acquisitions",
                                                "Schedule",
                                                "SchedulePre",
                                                "SchedulePost",
                                                "AcquireSettings",
                                                "ContinuousSettings",
                                                "deviceManager"};

// Names of the sections in file order. The file is loaded by a separate XML document, so the
// result does not depend on what the project document holds in memory.
std::vector<std::string> RootChildren(const std::string& path) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Load(path));
  std::vector<std::string> names;
  auto children = doc.GetDocumentElement()->GetChildElements();
  for (int i = 0; i < children->GetLength(); ++i)
    names.push_back(children->GetItem(i)->GetNodeName());
  return names;
}

// One section as text. Input and output both pass through the same parser and writer before they
// are compared, so the UTF-8 input and the UTF-16 output can be matched as strings.
std::string SectionXml(const std::string& path, const std::string& name) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Load(path));
  return doc.GetDocumentElement()->GetChild(name, false)->GetXml();
}

// Nothing is opened in advance: each test writes its own file, and the document starts without a
// call to OnNewDocument. The host is declared before the document that is built with it.
class ProjectFile : public ::testing::Test {
 protected:
  void TearDown() override { theInstrument.Reset(); }
  testing_support::ScopedEnvironment env;
  FakeHost host;
  CCorvaneDoc doc{host};
};

// Three stages that build on each other: the values read into memory, the file written from them,
// and a second open and save that must reproduce that file byte for byte.
TEST_F(ProjectFile, RoundTripKeepsEverySectionInOrder) {
  auto in = env.root() / "in.crv";
  WriteFile(in, ProjectXml(kFullBody));
  ASSERT_TRUE(doc.OnOpenDocument(in.string()));

  ASSERT_EQ(host.created.size(), 1u);
  // Type and version reach the host as a pair in this order; "multi" and "standard" are the words
  // in the input.
  EXPECT_EQ(host.created[0], std::make_pair(int(TYPE_MULTI), int(FW_STANDARD)));
  auto s = theInstrument.Get()->GetInstrumentSettings();
  EXPECT_EQ(s.Model, MODEL_HALDEN);
  EXPECT_EQ(s.TempController, TC_CNI32);
  // The input says "Odd" for the temperature controller and "None" for the filter wheel; the
  // number 1 stands for odd.
  EXPECT_EQ(s.TempControllerCOMSettings.parity, 1);
  EXPECT_DOUBLE_EQ(s.TempSetpoint2, 22.5);
  EXPECT_EQ(doc.m_filterList.GetCount(), 2);
  EXPECT_EQ(doc.m_bFiltersValid, 1);
  EXPECT_EQ(doc.m_dataOutputSettings.DataSavePeriod, "Minute");
  EXPECT_EQ(doc.m_scheduleSettings.ScheduleMode, SCHEDULE_SYNCHRONIZED);
  EXPECT_EQ(doc.m_scheduleSettings.PreScheduleMode, SCHEDULE_FREERUN);
  EXPECT_EQ(doc.m_scheduleSettings.PostScheduleMode, SCHEDULE_SYNCHRONIZED);
  // Only the main schedule section of the input has a ValidSettings element; the pre and post
  // sections carry just a mode.
  EXPECT_EQ(doc.m_bScheduleSettingsValid, 1);
  EXPECT_EQ(doc.m_siteParameters.GetImagerID(), "IMG");
  EXPECT_EQ(doc.m_siteParameters.GetTemperature(), -20.0);
  EXPECT_EQ(doc.m_bSiteParametersValid, 1);
  ASSERT_EQ(doc.m_acquisitionList.GetCount(), 2);
  // Zero is a value here, not an absence. Acquisition1 has no EMGain element and Acquisition2 has
  // one with 0, and the section comparison below needs that difference kept.
  EXPECT_EQ(doc.m_acquisitionList.GetAt(1).EMGain, 0);
  EXPECT_EQ(doc.m_schedule.GetItem(1), (SCHEDULE_ITEM{"DARK", 30}));
  EXPECT_EQ(doc.m_postSchedule.GetItem(0), (SCHEDULE_ITEM{"DARK", -1}));
  EXPECT_EQ(doc.GetAcquireSettings().ShutterMode, SHUTTER_DISABLED_OPEN);
  EXPECT_EQ(doc.GetAcquireFields().FilenameTemplate, "m_%03a_%03f");
  EXPECT_EQ(doc.GetAcquireFields().OverwritePrompt, 0);
  EXPECT_EQ(doc.GetContinuousSettings().Acquisition.Exposure, 100);

  auto out = env.root() / "out.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  EXPECT_EQ(RootChildren(out.string()), kSectionOrder);

  // The file is UTF-16 LE with a byte-order mark and says so.
  std::string bytes = ReadFile(out);
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the text contains a zero byte, at which a plain literal would end.
  // FF FE is the little-endian mark, followed by "<" with its low byte first.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  std::string ascii;
  // Starts after the two-byte mark and takes the low byte of each unit. The declaration has 39
  // characters, so stopping at 60 is enough to hold it.
  for (size_t i = 2; i + 1 < bytes.size() && ascii.size() < 60; i += 2) ascii += bytes[i];
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(ascii.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0), 0u) << ascii;

  // Every section comes back exactly as it was (the input is written in the
  // order and form the program writes): the ones this build reads as well as
  // the ones it only keeps.
  for (size_t i = 1; i < kSectionOrder.size(); ++i)
    EXPECT_EQ(SectionXml(out.string(), kSectionOrder[i]), SectionXml(in.string(), kSectionOrder[i]))
        << kSectionOrder[i];
  // Text outside ASCII is stored as UTF-16 code units ("\xE6" is U+00E6).
  EXPECT_NE(bytes.find(std::string("\xE6\0 \0s\0i\0t\0e\0", 12)), std::string::npos);
  // Nothing but UTF-16: no byte-order mark inside, no UTF-8 sequence.
  EXPECT_EQ(bytes.find("\xC3\xA6"), std::string::npos);
  EXPECT_EQ(bytes.size() % 2, 0u);
  EXPECT_EQ(SectionXml(out.string(), "Version"),
            "<Version>" + CGlobalFunctions::GetFileVersion() + "</Version>");

  // A second pass changes nothing.
  CCorvaneDoc again(host);
  // Starts from the saved file, not the first input, so the version is already the current one and
  // whole files can be compared.
  ASSERT_TRUE(again.OnOpenDocument(out.string()));
  auto out2 = env.root() / "out2.crv";
  ASSERT_TRUE(again.OnSaveDocument(out2.string()));
  EXPECT_EQ(ReadFile(out2), bytes);
}

// Calibration mode must not cost the project the parts it is not concerned with: site, schedule
// modes and queues come through a save unchanged.
TEST_F(ProjectFile, CalibrationModeSaveKeepsSiteSchedulesAndQueues) {
  auto in = env.root() / "in.crv";
  WriteFile(in, ProjectXml(kFullBody));
  // Set before the open, so that both the reading and the writing run in this mode.
  host.calibrationMode = true;
  ASSERT_TRUE(doc.OnOpenDocument(in.string()));
  auto out = env.root() / "calib.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  EXPECT_EQ(RootChildren(out.string()), kSectionOrder);
  for (const char* kept :
       {"SiteParameters", "ScheduleSettings", "ScheduleSettingsPost", "Schedule", "SchedulePost"})
    EXPECT_EQ(SectionXml(out.string(), kept), SectionXml(in.string(), kept)) << kept;
}

TEST_F(ProjectFile, UnparsableVersionFailsAndLeavesTheProject) {
  auto good = env.root() / "good.crv";
  WriteFile(good, ProjectXml(kFullBody));
  FakeDialogs dialogs;
  dialogs.openPath = good.string();
  ASSERT_TRUE(doc.OnFileOpen(dialogs));
  // Held for the whole test, so the comparison below shows that the very same instrument object is
  // still in place and not an equal new one.
  auto instrument = theInstrument.Get();

  // The empty version has to come last: it opens, so bad.crv becomes the current project, and the
  // checks against good.crv would fail for a case after it.
  for (const char* version : {"1.4", "abc", ""}) {
    // The successful open before the loop set this path. With it cleared, a failed open that
    // records its file would show.
    host.lastProjectPath.reset();
    auto bad = env.root() / "bad.crv";
    // An empty version reads as 1.2.0; the others do not parse.
    WriteFile(bad, ProjectXml(std::string("<Version>") + version +
                              "</Version><Filters><Filter1><Label>X</Label></Filter1></Filters>"));
    dialogs.openPath = bad.string();
    bool opened = doc.OnFileOpen(dialogs);
    if (*version == 0) {
      EXPECT_TRUE(opened);
      continue;
    }
    SCOPED_TRACE(version);
    EXPECT_FALSE(opened);
    EXPECT_EQ(doc.GetPathName(), good.string());
    EXPECT_FALSE(host.lastProjectPath.has_value());
    // The bad file has a single filter X. Finding RED and GREEN proves that nothing of it was
    // loaded before the version was refused.
    EXPECT_EQ(doc.m_filterList.GetFilterLabels(), (std::vector<std::string>{"RED", "GREEN"}));
    EXPECT_EQ(theInstrument.Get(), instrument);
    auto asked = env.prompt().Questions();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, "FATAL ERROR.\nSee System Log for details.");
    // The message is only shown: the open does not wait for an answer to it.
    EXPECT_FALSE(asked.back().waited);
  }
}

// Two ways to fail before there is any content: a file that does not parse and a path with no
// file. Neither makes an instrument, sets a path or records a last project.
TEST_F(ProjectFile, FileThatIsNotXmlLeavesEverything) {
  auto junk = env.root() / "junk.crv";
  WriteFile(junk, "this is not a project");
  FakeDialogs dialogs;
  dialogs.openPath = junk.string();
  EXPECT_FALSE(doc.OnFileOpen(dialogs));
  EXPECT_TRUE(host.created.empty());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_FALSE(host.lastProjectPath.has_value());
  dialogs.openPath = (env.root() / "missing.crv").string();
  EXPECT_FALSE(doc.OnFileOpen(dialogs));
}

// Goes through the three answers on an untitled, modified project: Cancel keeps it, No drops it,
// and Yes saves it before the command continues.
TEST_F(ProjectFile, OpenAsksToSaveAModifiedProjectFirst) {
  auto file = env.root() / "p.crv";
  WriteFile(file, ProjectXml(kFullBody));
  FakeDialogs dialogs;
  dialogs.openPath = file.string();
  // A new project starts unmodified, so the flag has to be set by hand before an open will ask.
  doc.OnNewDocument();
  doc.SetModifiedFlag();

  env.prompt().QueueAnswer(platform::IDCANCEL);
  EXPECT_FALSE(doc.OnFileOpen(dialogs));
  EXPECT_EQ(doc.m_filterList.GetCount(), 0);
  // Cancel must also leave the flag, or the next open would discard the changes without asking.
  EXPECT_TRUE(doc.IsModified());

  env.prompt().QueueAnswer(platform::IDNO);
  EXPECT_TRUE(doc.OnFileOpen(dialogs));
  EXPECT_EQ(doc.m_filterList.GetCount(), 2);
  EXPECT_FALSE(doc.IsModified());
  auto asked = env.prompt().Questions();
  // One question for each of the two opens; opening the file itself asks nothing.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Save changes to Untitled?");
  EXPECT_TRUE(asked[0].waited);

  // Yes saves through the save dialog first.
  doc.OnNewDocument();
  doc.SetModifiedFlag();
  auto saved = env.root() / "saved.crv";
  // Without a path of its own the project needs the save dialog, so the answer of that dialog is
  // set before the command runs.
  dialogs.savePath = saved.string();
  env.prompt().QueueAnswer(platform::IDYES);
  EXPECT_TRUE(doc.OnFileNew(&dialogs));
  EXPECT_TRUE(std::filesystem::exists(saved));

  // From the recent-file list an untitled project is saved through the
  // save dialog too, before the recent file replaces it.
  doc.OnNewDocument();
  doc.SetModifiedFlag();
  auto untitled = env.root() / "untitled.crv";
  dialogs.savePath = untitled.string();
  env.prompt().QueueAnswer(platform::IDYES);
  // Saves and opens both add to the recent list, so the place of the file is looked up instead of
  // assumed.
  int index = -1;
  for (int i = 0; i < static_cast<int>(host.recent.Paths().size()); ++i)
    if (host.recent.Paths()[i] == file.string()) index = i;
  ASSERT_GE(index, 0);
  // The dialogs are handed over because the untitled project has to be saved first and needs a
  // path for that.
  EXPECT_TRUE(doc.OpenRecentFile(index, &dialogs));
  EXPECT_TRUE(std::filesystem::exists(untitled));
  EXPECT_EQ(doc.GetPathName(), file.string());
}

// Follows the last project through each way of changing it, and checks that a new project and a
// failed open leave it alone.
TEST_F(ProjectFile, EverySuccessfulOpenAndSaveSetsTheLastProject) {
  auto a = env.root() / "a.crv", b = env.root() / "b.crv";
  WriteFile(a, ProjectXml(kFullBody));
  WriteFile(b, ProjectXml(kFullBody));
  FakeDialogs dialogs;
  dialogs.openPath = a.string();
  ASSERT_TRUE(doc.OnFileOpen(dialogs));
  EXPECT_EQ(host.lastProjectPath, a.string());
  dialogs.openPath = b.string();
  ASSERT_TRUE(doc.OnFileOpen(dialogs));
  // Newest first: b was opened after a, so a is at index 1, which the next open uses.
  EXPECT_EQ(host.recent.Paths(), (std::vector<std::string>{b.string(), a.string()}));

  // From the recent-file list too.
  ASSERT_TRUE(doc.OpenRecentFile(1));
  EXPECT_EQ(host.lastProjectPath, a.string());
  EXPECT_EQ(doc.GetPathName(), a.string());

  // A new project does not change it; a save does.
  doc.OnNewDocument();
  EXPECT_EQ(host.lastProjectPath, a.string());
  auto c = env.root() / "c.crv";
  dialogs.savePath = c.string();
  // The new project has no path, so a plain save takes the one from the save dialog and adopts it
  // as the project's path.
  ASSERT_TRUE(doc.OnFileSave(dialogs));
  EXPECT_EQ(host.lastProjectPath, c.string());
  EXPECT_EQ(doc.GetPathName(), c.string());

  // A recent file that has gone is dropped from the list.
  std::filesystem::remove(b);
  int index = -1;
  for (int i = 0; i < static_cast<int>(host.recent.Paths().size()); ++i)
    if (host.recent.Paths()[i] == b.string()) index = i;
  // The deleted file must still be listed at this point: an entry is dropped when opening it
  // fails, not when the file disappears.
  ASSERT_GE(index, 0);
  EXPECT_FALSE(doc.OpenRecentFile(index));
  EXPECT_EQ(host.lastProjectPath, c.string());
  for (const auto& p : host.recent.Paths()) EXPECT_NE(p, b.string());
}

// A project name as long as the file system takes (255 bytes with ".crv")
// is saved and opens again: the temporary file of the save must not make
// the name longer.
TEST_F(ProjectFile, ProjectWithTheLongestFileNameSavesAndOpens) {
  doc.OnNewDocument();
  const auto path = env.root() / (std::string(251, 'p') + ".crv");
  // 251 letters and the four characters of ".crv" make 255. Checked so that the test does not
  // quietly turn into one with a shorter name.
  ASSERT_EQ(path.filename().string().size(), 255u);
  ASSERT_TRUE(doc.OnSaveDocument(path.string()));
  CCorvaneDoc again{host};
  EXPECT_TRUE(again.OnOpenDocument(path.string()));
}

// The folder of the chosen path does not exist, so the file cannot be written. The flag, the path
// and the last project may change only after a successful write, otherwise the user could close
// the project believing it was saved.
TEST_F(ProjectFile, FailedSaveChangesNothing) {
  doc.OnNewDocument();
  doc.SetModifiedFlag();
  FakeDialogs dialogs;
  dialogs.savePath = (env.root() / "no-such-folder" / "x.crv").string();
  EXPECT_FALSE(doc.OnFileSaveAs(dialogs));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_FALSE(host.lastProjectPath.has_value());
}

// A file nested far deeper than any project (a kept section 17,000
// elements deep, a version 44,000 deep) is refused with its reason in the
// log, never copied or read into a stack overflow; the open project stays.
TEST_F(ProjectFile, FilesNestedTooDeeplyAreRefused) {
  // The log has to be in place before the first open, since the reason for the refusal is looked
  // for in its files.
  host.log = std::make_shared<CLogFile>((env.root() / "logs").string(), "project", 4);
  auto good = env.root() / "good.crv";
  WriteFile(good, ProjectXml(kFullBody));
  ASSERT_TRUE(doc.OnOpenDocument(good.string()));
  // Wraps the inner text in the same element many times over: nested("a", 2, "x") gives
  // <a><a>x</a></a>.
  auto nested = [](const std::string& name, int depth, const std::string& inner) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<" + name + ">";
      close += "</" + name + ">";
    }
    return open + inner + close;
  };
  // The depth sits once in a section and once in the version, so both the section data and the
  // value that decides how a file is read are covered. Both are far above the limit of 256 named
  // in the log message.
  const std::string bodies[] = {"<Version>1.4.0</Version><Acquisitions>" +
                                    nested("Acquisition1", 17000, "x") + "</Acquisitions>",
                                "<Version>" + nested("v", 44000, "1.4.0") + "</Version>"};
  for (const auto& body : bodies) {
    auto file = env.root() / "deep.crv";
    WriteFile(file, ProjectXml(body));
    EXPECT_FALSE(doc.OnOpenDocument(file.string()));
  }
  // The two filters are those of good.crv, still there after both refusals.
  EXPECT_EQ(doc.m_filterList.GetCount(), 2);
  // Lines still waiting in the log are written out before its files are read.
  host.log->Flush();
  std::string text;
  // The log may be spread over several files, so all of them are joined before the search.
  for (const auto& path : host.log->GetLogFilePaths()) text += ReadFile(path);
  EXPECT_NE(
      text.find("CCorvaneDoc::OnOpenDocument() Error reading \"" +
                (env.root() / "deep.crv").string() + "\": Elements nested more than 256 deep."),
      std::string::npos)
      << text;
}

// How forgiving the reader is with text typed by hand: truth values may be 1 or lower case, but a
// schedule mode in lower case is not recognised and falls back to free run.
TEST_F(ProjectFile, SectionValuesAsWrittenByHand) {
  auto file = env.root() / "p.crv";
  WriteFile(file, ProjectXml("<Version>1.4.0</Version>"
                             "<DataOutputSettings><EnablePNG>1</EnablePNG><EnableTIFF>false"
                             "</EnableTIFF></DataOutputSettings>"
                             "<ScheduleSettings><ScheduleMode>synchronized</ScheduleMode>"
                             "</ScheduleSettings>"));
  ASSERT_TRUE(doc.OnOpenDocument(file.string()));
  EXPECT_EQ(doc.m_dataOutputSettings.EnablePNG, 1);
  EXPECT_EQ(doc.m_dataOutputSettings.EnableTIFF, 0);
  // The input has no DataSavePeriod, so this is the default.
  EXPECT_EQ(doc.m_dataOutputSettings.DataSavePeriod, "Hour");
  EXPECT_EQ(doc.m_scheduleSettings.ScheduleMode, SCHEDULE_FREERUN);
  // No "InstrumentSettings": a shutter-box instrument.
  EXPECT_EQ(host.created.back(), std::make_pair(0, 0));
  EXPECT_TRUE(env.prompt().Questions().empty());  // 1.4.0 runs no upgrade

  auto out = env.root() / "out.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  // The save normalises: 1 becomes TRUE and false becomes FALSE, while missing elements are
  // written with their defaults. ValidSettings was not in the input, so it is FALSE.
  EXPECT_EQ(SectionXml(out.string(), "DataOutputSettings"),
            "<DataOutputSettings><EnablePNG>TRUE</EnablePNG><EnableTIFF>FALSE</EnableTIFF>"
            "<ImageRootPath/><DataSavePeriod>Hour</DataSavePeriod><ValidSettings>FALSE"
            "</ValidSettings></DataOutputSettings>");
  // The input has no such section at all, and it is still written.
  EXPECT_EQ(SectionXml(out.string(), "ScheduleSettingsPre"),
            "<ScheduleSettingsPre><ScheduleMode>FREERUN</ScheduleMode></ScheduleSettingsPre>");
}

// The host receives two numbers, type first and version second. Type words are matched without
// regard to case, and a word that is not a type gives 0: "filterwheel" becomes 0 while its version
// "standard" still becomes 2.
TEST_F(ProjectFile, InstrumentKindFromTypeAndVersion) {
  struct Case {
    const char* type;
    const char* version;
    std::pair<int, int> created;
  };
  const Case cases[] = {{"multi", "kestle", {2, 3}},
                        {"MULTI", "legacy", {2, 1}},
                        {"single", "shutterbox26", {1, 0}},
                        {"unknown", "", {0, 0}},
                        {"filterwheel", "standard", {0, 2}}};
  for (const auto& c : cases) {
    auto file = env.root() / "k.crv";
    WriteFile(file, ProjectXml(std::string("<Version>1.4.0</Version><InstrumentSettings><Type>") +
                               c.type + "</Type><Version>" + c.version +
                               "</Version></InstrumentSettings>"));
    ASSERT_TRUE(doc.OnOpenDocument(file.string()));
    // Every open makes another instrument and the list keeps growing, so the last entry belongs to
    // this case.
    EXPECT_EQ(host.created.back(), c.created) << c.type << "/" << c.version;
  }
  // The same pair as the first case, now mapped to the kind of instrument it stands for.
  EXPECT_EQ(InstrumentKindFor(2, 3), InstrumentKind::KestleFilterwheel);
}

TEST_F(ProjectFile, NewProjectResetsWhatItOwns) {
  auto file = env.root() / "p.crv";
  WriteFile(file, ProjectXml(kFullBody));
  ASSERT_TRUE(doc.OnOpenDocument(file.string()));
  // Gives the project a path by hand, so that the check for an empty one below has something to
  // clear.
  doc.SetPathName(file.string(), false);
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(doc.m_filterList.GetCount(), 0);
  EXPECT_EQ(doc.m_bFiltersValid, 0);
  EXPECT_EQ(doc.m_dataOutputSettings.EnablePNG, 1);
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.m_siteParameters.GetSiteID(), "");
  EXPECT_EQ(doc.m_siteParameters.GetLatitude(), 0.0);
  EXPECT_FALSE(doc.m_siteParameters.GetValidSettings());
  EXPECT_EQ(doc.m_bSiteParametersValid, 0);
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 0);
  EXPECT_EQ(doc.m_bAcquisitionsValid, 0);
  // No schedule item names an acquisition of the old project.
  for (const CScheduleQueue* q : {&doc.m_schedule, &doc.m_preSchedule, &doc.m_postSchedule})
    EXPECT_EQ(q->GetCount(), 0) << q->GetName();
  // The queues are emptied but keep their names.
  EXPECT_EQ(doc.m_preSchedule.GetName(), "PreSchedule");
  EXPECT_EQ(doc.m_scheduleSettings.ScheduleMode, SCHEDULE_FREERUN);
  // The manual settings belong to the program, not the project: kept.
  CManualSettings acquire = doc.GetAcquireSettings();
  EXPECT_EQ(acquire.RootPath, "/data/manual/");
  EXPECT_EQ(acquire.AcquisitionNumber, 7);
  EXPECT_EQ(acquire.Acquisition.Exposure, 500);
  EXPECT_EQ(doc.GetContinuousSettings().Acquisition.Filter, "RED");
  EXPECT_EQ(doc.GetContinuousSettings().Acquisition.Exposure, 100);
  EXPECT_EQ(doc.GetAcquireFields().RootPath, "/data/manual/");
  EXPECT_EQ(doc.GetAcquireFields().OverwritePrompt, 0);
  EXPECT_EQ(host.created.back(), std::make_pair(0, 0));
  ASSERT_TRUE(theInstrument);
  // A new project does have an instrument, but connecting to it fails.
  EXPECT_FALSE(theInstrument.Get()->Connect());
}

// A file of the earlier build, which carried these sections through as
// they stood: sparse, with values missing. Its values load into the
// classes, and the save writes every field with its default.
TEST_F(ProjectFile, SparseSectionsOfAnEarlierBuildLoadAndSaveWhole) {
  auto in = env.root() / "old.crv";
  WriteFile(in, ProjectXml("<Version>1.4.23.1</Version><InstrumentSettings><Model>halden</Model>"
                           "<Type>multi</Type><Version>standard</Version></InstrumentSettings>"
                           "<SiteParameters><SiteID>ABC</SiteID><Latitude>6.512345e+01</Latitude>"
                           "</SiteParameters>"
                           "<Acquisitions><Acquisition1><Label>RED</Label><Filter>RED</Filter>"
                           "<DarkFrame>0</DarkFrame><Exposure>1000</Exposure></Acquisition1>"
                           "</Acquisitions>"
                           "<Schedule><ScheduleItem1><Acquisition>RED</Acquisition></ScheduleItem1>"
                           "</Schedule>"
                           "<AcquireSettings><RootPath>/data/manual</RootPath><AcquisitionNumber>7"
                           "</AcquisitionNumber></AcquireSettings>"));
  ASSERT_TRUE(doc.OnOpenDocument(in.string()));
  EXPECT_EQ(doc.m_siteParameters.GetSiteID(), "ABC");
  // The file holds 6.512345e+01, which is 65.12345.
  EXPECT_DOUBLE_EQ(doc.m_siteParameters.GetLatitude(), 65.12345);
  // A site section without IgnoreLunar reads as TRUE, whereas a new project starts with FALSE. The
  // two defaults differ and must not be merged.
  EXPECT_TRUE(doc.m_siteParameters.GetIgnoreLunar());
  ASSERT_EQ(doc.m_acquisitionList.GetCount(), 1);
  EXPECT_EQ(doc.m_acquisitionList.GetAt(0).Exposure, 1000);
  // An item without a StartTime gets -1, the same value free-run items have.
  EXPECT_EQ(doc.m_schedule.GetItem(0), (SCHEDULE_ITEM{"RED", -1}));
  EXPECT_EQ(doc.GetAcquireFields().RootPath, "/data/manual");
  EXPECT_EQ(doc.GetAcquireFields().AcquisitionNumber, 7);

  auto out = env.root() / "new.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  EXPECT_EQ(RootChildren(out.string()), kSectionOrder);  // the device section too, empty
  EXPECT_EQ(SectionXml(out.string(), "SiteParameters"),
            "<SiteParameters><SiteID>ABC</SiteID><ImagerID/><Latitude>6.512345e+01</Latitude>"
            "<Longitude>0.000000e+00</Longitude><Elevation>0.000000e+00</Elevation>"
            "<Pressure>0.000000e+00</Pressure><Temperature>0.000000e+00</Temperature>"
            "<MaxSolarElevation>0.000000e+00</MaxSolarElevation><MaxLunarElevation>"
            "0.000000e+00</MaxLunarElevation><MaxLunarPhase>0.000000e+00</MaxLunarPhase>"
            "<IgnoreLunar>TRUE</IgnoreLunar><ValidSettings>FALSE</ValidSettings>"
            "</SiteParameters>");
  // The input wrote DarkFrame as 0 and it comes back as FALSE. NumExposures and Binning default to
  // 1 and CCDGain to an empty element, while no EMGain is written because none was read.
  EXPECT_EQ(SectionXml(out.string(), "Acquisitions"),
            "<Acquisitions><Acquisition1><Label>RED</Label><Filter>RED</Filter>"
            "<DarkFrame>FALSE</DarkFrame><Exposure>1000</Exposure><NumExposures>1</NumExposures>"
            "<Binning>1</Binning><CCDGain/></Acquisition1><ValidSettings>FALSE</ValidSettings>"
            "</Acquisitions>");
  EXPECT_EQ(SectionXml(out.string(), "Schedule"),
            "<Schedule><ScheduleItem1><Acquisition>RED</Acquisition><StartTime>-1</StartTime>"
            "</ScheduleItem1></Schedule>");
  EXPECT_EQ(SectionXml(out.string(), "SchedulePre"), "<SchedulePre/>");
  // Only two values were in the input. Note the defaults that are not zero or empty: Binning and
  // NumExposures are 1, and OverwritePrompt is TRUE.
  EXPECT_EQ(SectionXml(out.string(), "AcquireSettings"),
            "<AcquireSettings><CameraType>0</CameraType><ShutterMode>0</ShutterMode><Filter/>"
            "<Exposure>0</Exposure><Binning>1</Binning><NumExposures>1</NumExposures>"
            "<IgnoreTempSetpoint>FALSE</IgnoreTempSetpoint><RootPath>/data/manual</RootPath>"
            "<FilenameTemplate/><AcquisitionNumber>7</AcquisitionNumber>"
            "<OverwritePrompt>TRUE</OverwritePrompt><CameraSettings/></AcquireSettings>");
  // This section was missing from the input. It has no root path, template, number or prompt,
  // which belong to the acquire settings alone.
  EXPECT_EQ(SectionXml(out.string(), "ContinuousSettings"),
            "<ContinuousSettings><CameraType>0</CameraType><ShutterMode>0</ShutterMode>"
            "<Filter/><Exposure>0</Exposure><Binning>1</Binning><NumExposures>1</NumExposures>"
            "<IgnoreTempSetpoint>FALSE</IgnoreTempSetpoint><CameraSettings/>"
            "</ContinuousSettings>");
}

TEST_F(ProjectFile, ANewProjectSavesEverySectionWithItsDefaults) {
  // First a project with values in every section, then File > New.
  auto in = env.root() / "in.crv";
  // Filled first, so that a value left over from the old project would appear in the saved
  // sections.
  WriteFile(in, ProjectXml(kFullBody));
  ASSERT_TRUE(doc.OnOpenDocument(in.string()));
  ASSERT_TRUE(doc.OnFileNew());
  auto out = env.root() / "new.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  auto children = RootChildren(out.string());
  for (const char* section : {"SiteParameters", "Acquisitions", "Schedule", "SchedulePre",
                              "SchedulePost", "AcquireSettings", "ContinuousSettings"})
    EXPECT_NE(std::find(children.begin(), children.end(), section), children.end()) << section;
  // Without acquisitions the section still carries its ValidSettings, while an empty schedule has
  // no such element and shrinks to a bare tag.
  EXPECT_EQ(SectionXml(out.string(), "Acquisitions"),
            "<Acquisitions><ValidSettings>FALSE</ValidSettings></Acquisitions>");
  EXPECT_EQ(SectionXml(out.string(), "Schedule"), "<Schedule/>");
  EXPECT_EQ(SectionXml(out.string(), "SchedulePost"), "<SchedulePost/>");
  // A new project's instrument has no model: no exposure fields, and the
  // site starts with the moon counted. The manual settings are the
  // program's, kept from the project before.
  EXPECT_EQ(SectionXml(out.string(), "AcquireSettings"),
            "<AcquireSettings><CameraType>0</CameraType><ShutterMode>1</ShutterMode>"
            "<Filter>RED</Filter><RootPath>/data/manual/</RootPath>"
            "<FilenameTemplate>m_%03a_%03f</FilenameTemplate><AcquisitionNumber>7"
            "</AcquisitionNumber><OverwritePrompt>FALSE</OverwritePrompt><CameraSettings/>"
            "</AcquireSettings>");
  XmlDocument saved;
  ASSERT_TRUE(saved.Load(out.string()));
  auto site = saved.GetDocumentElement()->GetChild("SiteParameters", false);
  EXPECT_EQ(site->GetChild("IgnoreLunar", false)->GetXml(), "<IgnoreLunar>FALSE</IgnoreLunar>");
  // An empty text is written as an empty element, not left out.
  EXPECT_EQ(site->GetChild("SiteID", false)->GetXml(), "<SiteID/>");
}

// With a model that reads as unknown nothing can say which fields count:
// every acquisition and every schedule item is kept.
TEST_F(ProjectFile, AnUnknownModelKeepsAcquisitionsAndScheduleItems) {
  auto in = env.root() / "in.crv";
  std::string body = kFullBody;
  // 21 is the length of the replaced text: 7 for the opening tag, 6 for "halden" and 8 for the
  // closing tag. The same sum with "prototype" gives the 24 used further down.
  body.replace(body.find("<Model>halden</Model>"), 21, "<Model>prototype</Model>");
  WriteFile(in, ProjectXml(body));
  ASSERT_TRUE(doc.OnOpenDocument(in.string()));
  EXPECT_EQ(theInstrument.Get()->GetModel(), MODEL_UNKNOWN);
  ASSERT_EQ(doc.m_acquisitionList.GetCount(), 2);
  EXPECT_EQ(doc.m_acquisitionList.GetAt(0).Binning, 2);
  EXPECT_EQ(doc.m_schedule.GetCount(), 2);
  auto out = env.root() / "out.crv";
  ASSERT_TRUE(doc.OnSaveDocument(out.string()));
  // Read back as the imager it was, nothing is lost.
  std::string saved;
  {
    XmlDocument x;
    ASSERT_TRUE(x.Load(out.string()));
    // Taken through the parser because the file is UTF-16, where a search for plain one-byte text
    // would find nothing.
    saved = x.GetDocumentElement()->GetXml();
  }
  // Gives the original text its known model back, so that the next open can interpret the
  // acquisition fields again.
  body.replace(body.find("<Model>prototype</Model>"), 24, "<Model>halden</Model>");
  size_t at = saved.find("<Acquisitions>");
  ASSERT_NE(at, std::string::npos);
  auto again = env.root() / "again.crv";
  // Joins two sources: the original text up to the acquisitions, with the known model, and the
  // saved text from there to the end of the post-schedule. The 15 is the length of the closing
  // tag, which the search result alone would cut off. What is read next therefore tests the saved
  // acquisitions and queues.
  WriteFile(again, ProjectXml(body.substr(0, body.find("<Acquisitions>")) +
                              saved.substr(at, saved.find("</SchedulePost>") + 15 - at)));
  CCorvaneDoc reread(host);
  ASSERT_TRUE(reread.OnOpenDocument(again.string()));
  ASSERT_EQ(reread.m_acquisitionList.GetCount(), 2);
  EXPECT_EQ(reread.m_acquisitionList.GetAt(0).Exposure, 1000);
  EXPECT_EQ(reread.m_acquisitionList.GetAt(0).NumExposures, 2);
  EXPECT_EQ(reread.m_acquisitionList.GetAt(0).Binning, 2);
  EXPECT_EQ(reread.m_acquisitionList.GetAt(0).CCDGain, "High");
  EXPECT_EQ(reread.m_acquisitionList.GetAt(1).EMGain, 0);
  EXPECT_EQ(reread.m_schedule.GetItem(1), (SCHEDULE_ITEM{"DARK", 30}));
  EXPECT_EQ(reread.m_bAcquisitionsValid, 1);
}

// The first match wins, so a class derived from another one in this list has to be tested before
// it. A null pointer fails every cast and gives "none".
std::string KindOf(CInstrumentBase* instrument) {
  if (dynamic_cast<CKestleFilterwheel*>(instrument)) return "CKestleFilterwheel";
  if (dynamic_cast<CFilterWheel*>(instrument)) return "CFilterWheel";
  if (dynamic_cast<CShutterBox*>(instrument)) return "CShutterBox";
  return instrument ? "other" : "none";
}

// The kinds the program registers: a new project is a shutter box, and a
// project names the kind it loads as, also after it was saved again.
TEST_F(ProjectFile, RegisteredKindsAreTheOnesMade) {
  // The registration is shared by the whole test program. Undoing it in a destructor also works
  // when an ASSERT leaves the test early, so other tests do not meet the registered kinds.
  struct Registered {
    Registered() { RegisterInstrumentKinds(); }
    ~Registered() {
      for (auto kind : {InstrumentKind::ShutterBox, InstrumentKind::FilterWheel,
                        InstrumentKind::KestleFilterwheel})
        UnregisterInstrumentKind(kind);
    }
  } registered;
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(KindOf(theInstrument.Get().get()), "CShutterBox");

  struct Case {
    const char* section;  // the "InstrumentSettings" children
    const char* kind;
  };
  // Missing or unknown types end as a shutter box, and both the standard and the legacy version
  // give the plain filter wheel. The last case mixes upper and lower case on purpose.
  const Case cases[] = {
      {"<Type>single</Type><Version>shutterbox30</Version>", "CShutterBox"},
      {"<Type>unknown</Type>", "CShutterBox"},
      {"", "CShutterBox"},
      {"<Type>multi</Type><Version>standard</Version>", "CFilterWheel"},
      {"<Type>multi</Type><Version>legacy</Version>", "CFilterWheel"},
      {"<Type>Multi</Type><Version>KESTLE</Version>", "CKestleFilterwheel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    auto file = env.root() / "kind.crv";
    WriteFile(file, ProjectXml(std::string("<Version>1.4.0</Version><InstrumentSettings>") +
                               c.section + "</InstrumentSettings>"));
    ASSERT_TRUE(doc.OnOpenDocument(file.string()));
    EXPECT_EQ(KindOf(theInstrument.Get().get()), c.kind);
    auto out = env.root() / "kind-out.crv";
    ASSERT_TRUE(doc.OnSaveDocument(out.string()));
    CCorvaneDoc again(host);
    // This open replaces the global instrument, so the check after it looks at the one made from
    // the saved file and not at the one before.
    ASSERT_TRUE(again.OnOpenDocument(out.string()));
    EXPECT_EQ(KindOf(theInstrument.Get().get()), c.kind);
  }
}

}  // namespace

// File > Open starts where the projects are: beside the open project, else
// beside the last one, else in Corvane's own data folder; never in the
// program's working folder.
TEST_F(ProjectFile, OpenStartsInTheFolderOfTheProjects) {
  // The fallback folder is created here, as a folder has to exist to be chosen.
  const auto own = platform::CommonAppDataFolder() / "Velmar Verizireda" / "Corvane";
  std::filesystem::create_directories(own);
  const auto projects = env.root() / "projects";
  std::filesystem::create_directories(projects / "night");
  // Current project, last project and the folder expected. The files a.crv and b.crv are never
  // written: what counts is whether their folder exists. In the third case the folder "gone" is
  // missing, so the choice moves on to the last project, and in the fourth, where that is missing
  // too, to the data folder.
  struct Case {
    std::string current, last, folder;
  } cases[] = {
      {(projects / "night" / "a.crv").string(), (projects / "b.crv").string(),
       (projects / "night").string()},
      {"", (projects / "b.crv").string(), projects.string()},
      {(env.root() / "gone" / "a.crv").string(), (projects / "b.crv").string(), projects.string()},
      {"", (env.root() / "gone" / "b.crv").string(), own.string()},
      {"", "", own.string()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectOpenFolder(c.current, c.last), c.folder) << c.current << " | " << c.last;

  // The command asks the dialog with that folder.
  const auto project = projects / "night" / "sky.crv";
  WriteFile(project, ProjectXml(kFullBody));
  FakeDialogs dialogs;
  dialogs.openPath = project.string();
  // With neither a current nor a last project, the first open has to start in the data folder.
  host.lastProjectPath.reset();
  ASSERT_TRUE(doc.OnFileOpen(dialogs));
  // Clears the current path but keeps the last project, so the second open finds the folder
  // "night" through sky.crv, recorded by the first.
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_TRUE(doc.OnFileOpen(dialogs));
  EXPECT_EQ(dialogs.openFolders,
            (std::vector<std::string>{own.string(), (projects / "night").string()}));
}

// What the setup commands change in the project, and schedules built in
// the editor kept through a save and an open of the project file.
#include "app/project/ProjectEdits.h"

#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "scheduler/schedule/ScheduleEditor.h"

namespace {

using testing_support::WriteFile;

// One filter, RED, and neither acquisitions nor schedules, so what a test finds in those lists
// comes from SetUp or from the test itself.
const char kBody[] =
    "<Version>1.4.23.1</Version>"
    "<InstrumentSettings><Model>halden</Model><Type>multi</Type><Version>standard</Version>"
    "<Filters>2</Filters><ValidSettings>TRUE</ValidSettings></InstrumentSettings>"
    "<Filters><Filter1><Label>RED</Label><Description/><Wavelength>6.300000e+02</Wavelength>"
    "</Filter1><ValidSettings>TRUE</ValidSettings></Filters>";

class ProjectEdits : public ::testing::Test {
 protected:
  // ASSERT stops the setup at the first failure, so the acquisitions are added only to a project
  // that has opened with the expected model.
  void SetUp() override {
    auto in = env.root() / "in.crv";
    WriteFile(in, ProjectXml(kBody));
    ASSERT_TRUE(doc.OnOpenDocument(in.string()));
    ASSERT_EQ(theInstrument.Get()->GetModel(), 1);
    // SKY gets index 0 and DARK index 1. The tests drag and remove by these indexes, so the order
    // of the two calls matters.
    doc.m_acquisitionList.AddImagerAcquisition("SKY", "RED", 0, 3200, 2, 1, "", -1);
    doc.m_acquisitionList.AddImagerAcquisition("DARK", "RED", 1, 1000, 1, 1, "", -1);
  }
  // Opening a project fills the global instrument, which outlives the fixture; without the reset
  // it would carry over into the next test.
  void TearDown() override { theInstrument.Reset(); }
  // Saves and opens the project in a new document.
  std::unique_ptr<CCorvaneDoc> Reopened() {
    // EXPECT is used because ASSERT returns without a value, which a function with a return type
    // does not allow. The second document shares the host and, on opening, replaces the global
    // instrument.
    auto path = (env.root() / "out.crv").string();
    EXPECT_TRUE(doc.OnSaveDocument(path));
    auto again = std::make_unique<CCorvaneDoc>(host);
    EXPECT_TRUE(again->OnOpenDocument(path));
    return again;
  }
  // Declaration order counts: the document is built with the host and destroyed before it, and the
  // environment goes last.
  testing_support::ScopedEnvironment env;
  FakeHost host;
  CCorvaneDoc doc{host};
};

// Follows a queue through the whole circle: editor, project, file, second document and editor
// again. The two kinds use different modes, so a mix-up between main and post would show.
TEST_F(ProjectEdits, SchedulesBuiltInTheEditorSurviveTheProjectFile) {
  // Synchronized: SKY every 20 s from second 5.
  CScheduleEditor sync;
  sync.SetScheduleQueue(ProjectQueue(doc, ScheduleKind::Main), SCHEDULE_SYNCHRONIZED);
  sync.Init(doc.m_acquisitionList, 1);
  sync.ChooseCadence(0, 20);
  ASSERT_TRUE(sync.BeginDrag(0));
  ASSERT_TRUE(sync.DropOnCell(5));
  ApplyScheduleEdit(doc, ScheduleKind::Main, sync.GetScheduleQueue(), sync.GetScheduleMode());
  // Free run in the post-schedule: DARK, SKY.
  CScheduleEditor free;
  free.SetScheduleQueue(ProjectQueue(doc, ScheduleKind::Post), SCHEDULE_FREERUN);
  free.Init(doc.m_acquisitionList, 1);
  // The drag index names the acquisition and the cell its place: DARK (1) goes to cell 0, then SKY
  // (0) to cell 1.
  ASSERT_TRUE(free.BeginDrag(1));
  ASSERT_TRUE(free.DropOnCell(0));
  ASSERT_TRUE(free.BeginDrag(0));
  ASSERT_TRUE(free.DropOnCell(1));
  ApplyScheduleEdit(doc, ScheduleKind::Post, free.GetScheduleQueue(), free.GetScheduleMode());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.m_postSchedule.GetName(), kPostScheduleName);

  auto again = Reopened();
  EXPECT_EQ(again->m_scheduleSettings.ScheduleMode, SCHEDULE_SYNCHRONIZED);
  EXPECT_EQ(again->m_scheduleSettings.PostScheduleMode, SCHEDULE_FREERUN);
  // Second 5 with a cadence of 20 gives 5, 25 and 45; there is no item at 65.
  EXPECT_EQ(again->m_schedule.Items(),
            (std::vector<SCHEDULE_ITEM>{{"SKY", 5}, {"SKY", 25}, {"SKY", 45}}));
  // Free-run items carry no start second, so -1 has to survive the file as well as their order.
  EXPECT_EQ(again->m_postSchedule.Items(), (std::vector<SCHEDULE_ITEM>{{"DARK", -1}, {"SKY", -1}}));
  // Opened in the editor again, OK gives the same queues.
  CScheduleEditor reopened;
  reopened.SetScheduleQueue(again->m_schedule, again->m_scheduleSettings.ScheduleMode);
  reopened.Init(again->m_acquisitionList, 1);
  EXPECT_EQ(reopened.GetScheduleQueue().Items(), again->m_schedule.Items());
  // Second 25 is the first repeat, so the editor has rebuilt the repeated starts from the stored
  // items and not just the first one.
  EXPECT_TRUE(reopened.TimeLine().Cell(25).Start);
}

// The edit works on a copy of the list. DARK is used in two queues, and both must lose it while
// SKY stays.
TEST_F(ProjectEdits, RemovedAcquisitionsTakeTheirScheduleItems) {
  doc.m_schedule.AddItem("SKY", 0);
  doc.m_schedule.AddItem("DARK", 30);
  doc.m_preSchedule.AddItem("DARK", -1);
  CAcquisitionList edited = doc.m_acquisitionList;
  edited.RemoveAcquisition(1);
  edited.AddImagerAcquisition("DARK2", "RED", 1, 1000, 1, 1, "", -1);
  // Compared before the edit is applied, while the project still holds the old list. DARK2 is new,
  // so it does not count as removed.
  EXPECT_EQ(RemovedLabels(doc.m_acquisitionList, edited), (std::vector<std::string>{"DARK"}));
  ApplyAcquisitionEdit(doc, edited);
  EXPECT_EQ(doc.m_schedule.Items(), (std::vector<SCHEDULE_ITEM>{{"SKY", 0}}));
  EXPECT_EQ(doc.m_preSchedule.GetCount(), 0);
  EXPECT_EQ(doc.m_bAcquisitionsValid, 1);
  auto again = Reopened();
  ASSERT_EQ(again->m_acquisitionList.GetCount(), 2);
  EXPECT_EQ(again->m_acquisitionList.GetLabel(1), "DARK2");
}

// The removal runs down a chain: the filter GREEN takes the acquisition LEAF, and LEAF takes its
// items in all three queues. SKY and DARK use RED and stay.
TEST_F(ProjectEdits, RemovedFiltersTakeTheirAcquisitionsAndScheduleItems) {
  doc.m_filterList.AddFilter(500.0, "GREEN", "");
  doc.m_acquisitionList.AddImagerAcquisition("LEAF", "GREEN", 0, 500, 1, 1, "", -1);
  doc.m_schedule.AddItem("SKY", 0);
  doc.m_schedule.AddItem("LEAF", 30);
  doc.m_preSchedule.AddItem("LEAF", -1);
  doc.m_postSchedule.AddItem("LEAF", -1);
  doc.m_postSchedule.AddItem("DARK", -1);
  // "GREEN" renamed "Green": labels compare exactly, so the old one went.
  CFilterList edited;
  edited.AddFilter(630.0, "RED", "");
  edited.AddFilter(500.0, "Green", "");
  EXPECT_EQ(RemovedFilterLabels(doc.m_filterList, edited), (std::vector<std::string>{"GREEN"}));
  EXPECT_TRUE(RemovedFilterLabels(doc.m_filterList, doc.m_filterList).empty());
  // Cleared so that the last check can tell whether the edit itself marks the project.
  doc.SetModifiedFlag(false);
  ApplyFilterEdit(doc, edited);
  EXPECT_EQ(doc.m_filterList.GetFilterLabels(), (std::vector<std::string>{"RED", "Green"}));
  EXPECT_EQ(doc.m_bFiltersValid, 1);
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 2);
  EXPECT_LT(doc.m_acquisitionList.FindLabelIndex("LEAF"), 0);
  EXPECT_EQ(doc.m_schedule.Items(), (std::vector<SCHEDULE_ITEM>{{"SKY", 0}}));
  EXPECT_EQ(doc.m_preSchedule.GetCount(), 0);
  EXPECT_EQ(doc.m_postSchedule.Items(), (std::vector<SCHEDULE_ITEM>{{"DARK", -1}}));
  // The caller marks the project once it has rebuilt the displays.
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(ProjectEdits, OnlyTheMainScheduleMarksTheScheduleValid) {
  doc.m_bScheduleSettingsValid = 0;
  // Deliberately named as a pre-schedule: applied as the main one, it must still end up under the
  // main schedule's name.
  CScheduleQueue queue(kPreScheduleName);
  queue.AddItem("SKY", -1);
  ApplyScheduleEdit(doc, ScheduleKind::Pre, queue, SCHEDULE_FREERUN);
  ApplyScheduleEdit(doc, ScheduleKind::Post, queue, SCHEDULE_FREERUN);
  EXPECT_EQ(doc.m_bScheduleSettingsValid, 0);
  ApplyScheduleEdit(doc, ScheduleKind::Main, queue, SCHEDULE_FREERUN);
  EXPECT_EQ(doc.m_bScheduleSettingsValid, 1);
  EXPECT_EQ(doc.m_schedule.GetName(), kScheduleName);
}

TEST_F(ProjectEdits, SiteAndManualSettings) {
  CSiteParameters site;
  site.SetParameters("S", "I", 52.5, -1.25, 30, 1013, 5, -12, 5, 50, FALSE, TRUE);
  ApplySiteEdit(doc, site);
  EXPECT_EQ(doc.m_bSiteParametersValid, 1);
  // Set before the manual edit, because the acquire settings are expected to report SaveTIFF
  // although the edited copy never sets it.
  doc.m_dataOutputSettings.EnableTIFF = 1;
  // The constructor argument decides where the edit lands: 0 goes to the acquire settings, 1 to
  // the continuous settings.
  CManualSettings manual(0);
  manual.RootPath = "/data/m/";
  manual.AcquisitionNumber = 4;
  ApplyManualSettingsEdit(doc, manual);
  EXPECT_EQ(doc.GetAcquireSettings().SaveTIFF, TRUE);
  EXPECT_EQ(doc.GetAcquireFields().RootPath, "/data/m/");
  CManualSettings focus(1);
  focus.Acquisition.Exposure = 77;
  ApplyManualSettingsEdit(doc, focus);
  EXPECT_EQ(doc.GetContinuousSettings().Acquisition.Exposure, 77);
  auto again = Reopened();
  EXPECT_DOUBLE_EQ(again->m_siteParameters.GetLatitude(), 52.5);
  EXPECT_EQ(again->m_siteParameters.GetValidSettings(), TRUE);
  EXPECT_EQ(again->GetAcquireSettings().AcquisitionNumber, 4);
  EXPECT_EQ(again->GetContinuousSettings().Acquisition.Exposure, 77);
}

}  // namespace

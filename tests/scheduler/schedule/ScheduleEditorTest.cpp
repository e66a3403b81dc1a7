// The schedule editor's decisions: tiles, enabling, dragging over cells,
// drops and refusals, removal, mode switches and the queue OK produces.
#include "scheduler/schedule/ScheduleEditor.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerTestSupport.h"

namespace {

using scheduler_test::TestLog;

constexpr int kCamera = 1, kPellorVF = 2;

CAcquisitionList Imagers() {
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F", 0, 3200, 2, 1, "", -1);  // 7400 ms
  list.AddImagerAcquisition("B", "F", 0, 1000, 1, 1, "", -1);  // 2000 ms
  list.AddImagerAcquisition("C", "F", 0, 500, 1, 1, "", -1);   // 1500 ms
  return list;
}

std::vector<SCHEDULE_ITEM> Items(const CScheduleQueue& q) {
  return q.Items();
}

TEST(ScheduleEditor, TilesOfCamerasAndPhotometers) {
  TestLog log;
  CScheduleEditor editor;
  editor.Init(Imagers(), kCamera, 0, log.get());
  ASSERT_EQ(editor.Tiles().size(), 3u);
  EXPECT_EQ(editor.Tiles()[0].Text, "A\n2x 3200 ms");
  EXPECT_EQ(editor.Tiles()[0].DurationMs, 7400);
  EXPECT_EQ(editor.Tiles()[0].Cadences, (std::vector<int>{10, 12, 15, 20, 30, 60}));
  EXPECT_EQ(TileColour(0), 0xFFF44336u);
  EXPECT_EQ(TileColour(13), 0xFFE91E63u);

  CAcquisitionList photometers;
  photometers.AddPhotometerAcquisition("P", "F", 0, 12, 10, -1.0);  // 100 ms x 10
  editor.Init(photometers, kPellorVF, 0, log.get());
  EXPECT_EQ(editor.Tiles()[0].Text, "P\n10x 100 ms");
  EXPECT_EQ(editor.Tiles()[0].DurationMs, 3100);
  EXPECT_EQ(editor.Tiles()[0].Cadences, (std::vector<int>{3, 4, 5, 6, 10, 12, 15, 20, 30, 60}));

  editor.Init(Imagers(), 0, 3, log.get());
  EXPECT_EQ(editor.Tiles()[0].Text, "");
  EXPECT_TRUE(log.Contains("CScheduleAcquisition::OnPaint() No case for current instrument type."));
  EXPECT_TRUE(log.Contains(
      "CScheduleDlg::GetAcquisitionBeingPlacedExposure() No case for current instrument type."));
  EXPECT_TRUE(log.Contains(
      "CScheduleDlg::GetAcquisitionBeingPlacedExposure() No case for current instrument model."));
}

TEST(ScheduleEditor, SynchronizedDragNeedsACadenceAndPlacesRepetitions) {
  CScheduleEditor editor;
  editor.SetScheduleQueue(CScheduleQueue(), 0);
  editor.Init(Imagers(), kCamera);
  ASSERT_EQ(editor.GetCellCount(), 60);
  EXPECT_TRUE(editor.IsCadenceEnabled(0));
  EXPECT_FALSE(editor.CanDrag(0));
  EXPECT_FALSE(editor.BeginDrag(0));
  editor.ChooseCadence(0, 7);  // not offered for 7.4 s
  EXPECT_FALSE(editor.CanDrag(0));
  editor.ChooseCadence(0, 20);
  ASSERT_TRUE(editor.BeginDrag(0));
  EXPECT_EQ(editor.GetAcquisitionBeingPlacedExposure(), 7400);

  // Hovering shows the fit on every covered cell, wrapping past 59.
  EXPECT_FALSE(editor.EnterCell(55));
  for (int c : {55, 59, 0, 1, 15, 21, 35, 41})
    EXPECT_EQ(editor.TimeLine().Cell(c).Display, CELL_DROP_FITS) << c;
  EXPECT_EQ(editor.TimeLine().Cell(2).Display, CELL_NORMAL);
  editor.LeaveCell(55);
  EXPECT_EQ(editor.TimeLine().Cell(55).Display, CELL_NORMAL);
  ASSERT_TRUE(editor.EnterCell(55) == false);
  EXPECT_TRUE(editor.DropOnCell(55));
  EXPECT_FALSE(editor.IsDragging());
  EXPECT_TRUE(editor.Tiles()[0].Placed);
  EXPECT_FALSE(editor.IsCadenceEnabled(0));
  EXPECT_EQ(Items(editor.GetScheduleQueue()),
            (std::vector<SCHEDULE_ITEM>{{"A", 15}, {"A", 35}, {"A", 55}}));

  // A second acquisition touching a covered cell shows red and is refused.
  editor.ChooseCadence(1, 60);
  ASSERT_TRUE(editor.BeginDrag(1));
  EXPECT_TRUE(editor.EnterCell(14));  // 14 and 15
  EXPECT_EQ(editor.TimeLine().Cell(14).Display, CELL_DROP_FITS);
  EXPECT_EQ(editor.TimeLine().Cell(15).Display, CELL_COLLISION);
  EXPECT_FALSE(editor.DropOnCell(14));
  EXPECT_FALSE(editor.Tiles()[1].Placed);
  EXPECT_EQ(editor.TimeLine().Cell(15).Display, CELL_NORMAL);
  EXPECT_EQ(editor.TimeLine().Cell(14).Occupancy, CELL_EMPTY);
  EXPECT_EQ(editor.GetScheduleQueue().GetCount(), 3);

  // Removing the tile empties every repetition.
  editor.RemoveTile(0);
  EXPECT_FALSE(editor.Tiles()[0].Placed);
  EXPECT_TRUE(editor.IsCadenceEnabled(0));
  EXPECT_EQ(editor.GetScheduleQueue().GetCount(), 0);
}

TEST(ScheduleEditor, FreeRunDropsOneAcquisitionPerPosition) {
  CScheduleEditor editor;
  editor.Init(Imagers(), kCamera);
  ASSERT_EQ(editor.GetScheduleMode(), 1);
  ASSERT_EQ(editor.GetCellCount(), 3);
  EXPECT_FALSE(editor.IsCadenceEnabled(0));
  ASSERT_TRUE(editor.CanDrag(0));
  ASSERT_TRUE(editor.BeginDrag(2));
  EXPECT_FALSE(editor.EnterCell(0));
  EXPECT_EQ(editor.TimeLine().Cell(0).Display, CELL_DROP_FITS);
  editor.LeaveCell(0);
  EXPECT_TRUE(editor.DropOnCell(0));
  // The same acquisition again, leaving position 2 empty.
  ASSERT_TRUE(editor.BeginDrag(2));
  EXPECT_TRUE(editor.DropOnCell(2));
  ASSERT_TRUE(editor.BeginDrag(1));
  EXPECT_TRUE(editor.EnterCell(2));  // occupied
  EXPECT_EQ(editor.TimeLine().Cell(2).Display, CELL_COLLISION);
  EXPECT_FALSE(editor.DropOnCell(2));
  EXPECT_EQ(editor.TimeLine().Cell(2).Display, CELL_NORMAL);
  EXPECT_EQ(Items(editor.GetScheduleQueue()), (std::vector<SCHEDULE_ITEM>{{"C", -1}, {"C", -1}}));
  editor.RemoveTile(2);
  EXPECT_EQ(editor.GetScheduleQueue().GetCount(), 0);
}

TEST(ScheduleEditor, LoadingAndSwitchingModes) {
  CScheduleQueue q;
  q.AddItem("A", 0);
  q.AddItem("B", 20);
  q.AddItem("GONE", 30);
  q.AddItem("C", 40);
  CScheduleEditor editor;
  editor.SetScheduleQueue(q, 0);
  editor.Init(Imagers(), kCamera);
  EXPECT_TRUE(editor.Tiles()[0].Placed && editor.Tiles()[1].Placed && editor.Tiles()[2].Placed);
  EXPECT_TRUE(editor.TimeLine().Cell(20).Start);
  // OK without changes: the same items, the missing acquisition left out.
  EXPECT_EQ(Items(editor.GetScheduleQueue()),
            (std::vector<SCHEDULE_ITEM>{{"A", 0}, {"B", 20}, {"C", 40}}));

  // Choosing the mode it has keeps everything.
  editor.SelectMode(0);
  EXPECT_TRUE(editor.Tiles()[0].Placed);
  EXPECT_EQ(editor.GetScheduleQueue().GetCount(), 3);
  // There and back empties the time line.
  editor.SelectMode(1);
  EXPECT_EQ(editor.GetCellCount(), 3);
  EXPECT_FALSE(editor.Tiles()[0].Placed);
  editor.SelectMode(0);
  EXPECT_EQ(editor.GetScheduleMode(), 0);
  EXPECT_EQ(editor.GetScheduleQueue().GetCount(), 0);

  // A free-run queue longer than the list gets a cell per item.
  CScheduleQueue f;
  for (const char* l : {"B", "GONE", "A", "A"}) f.AddItem(l, -1);
  editor.SetScheduleQueue(f, 1);
  editor.Init(Imagers(), kCamera);
  EXPECT_EQ(editor.GetCellCount(), 4);
  EXPECT_EQ(editor.TimeLine().Cell(1).Occupancy, CELL_EMPTY);
  EXPECT_EQ(Items(editor.GetScheduleQueue()),
            (std::vector<SCHEDULE_ITEM>{{"B", -1}, {"A", -1}, {"A", -1}}));
  EXPECT_FALSE(editor.Tiles()[2].Placed);
}

TEST(ScheduleTimeLineGeometry, LayoutAndHitTest) {
  // 630 wide: 30-pixel steps, 29-pixel cells, centred.
  auto sync = TimeLineLayout(0, 60, 630, 170);
  ASSERT_EQ(sync.size(), 60u);
  EXPECT_EQ(sync[0].x, 15);
  EXPECT_EQ(sync[0].w, 29);
  EXPECT_EQ(sync[1].x, 45);
  EXPECT_EQ(sync[20].y, 30 + sync[0].h + 30);
  EXPECT_EQ(sync[0].h, (170 - 40 - 60) / 3);
  EXPECT_EQ(CellAt(sync, 16, 31), 0);
  EXPECT_EQ(CellAt(sync, 44, 31), -1);  // the gap between cells
  EXPECT_EQ(CellAt(sync, 46, sync[20].y + 1), 21);
  auto free = TimeLineLayout(1, 16, 630, 160);
  EXPECT_EQ(free[14].x, 10 + 41 * 14);
  EXPECT_EQ(free[15].x, 10);
  EXPECT_EQ(free[15].y, 100);
  EXPECT_EQ(TimeLineHeight(0, 60, 3), 170);
  EXPECT_EQ(TimeLineHeight(1, 3, 16), 160);
}

}  // namespace

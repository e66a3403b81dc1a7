#include "scheduler/schedule/ScheduleTimeLine.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerTestSupport.h"
#include "scheduler/acquisitions/AcquisitionList.h"

namespace {

using scheduler_test::TestLog;

constexpr int kSync = 0, kFreeRun = 1;

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<int> Occupied(const CScheduleTimeLine& t, int acquisition) {
  std::vector<int> v;
  for (int i = 0; i < t.GetCellCount(); ++i)
    if (t.Cell(i).Occupancy == CELL_OCCUPIED && t.Cell(i).Acquisition == acquisition)
      v.push_back(i);
  return v;
}

CAcquisitionList List() {
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F", 0, 3200, 2, 1, "", -1);  // 7400 ms
  list.AddImagerAcquisition("B", "F", 0, 1000, 1, 1, "", -1);  // 2000 ms
  list.AddImagerAcquisition("C", "F", 0, 500, 1, 1, "", -1);
  return list;
}

TEST(ScheduleDurations, ByModel) {
  TestLog log;
  ACQUISITION imager;
  imager.Exposure = 3200;
  imager.NumExposures = 2;
  EXPECT_EQ(AcquisitionDurationMs(imager, 1), 7400);
  EXPECT_EQ(AcquisitionDurationMs(imager, 5), 7400);
  struct Case {
    int gate;
    unsigned gates;
    int duration;
  } cases[] = {
      {12, 10, 11 * 100 + 1000 + 1000},  // 100 ms: max(1000, 500)
      {14, 4, 5 * 500 + 2500 + 1000},    // 500 ms: 5 g wins
      {15, 1, 2 * 1000 + 5000 + 1000},   // 1 s
      {5, 100, 101 * 0 + 1000 + 1000},   // 500 us is 0 whole ms
      {1, 3, 4 * 0 + 1000 + 1000},       // no such gate time
  };
  for (const auto& c : cases) {
    ACQUISITION p;
    p.GateTime = c.gate;
    p.NumGates = c.gates;
    EXPECT_EQ(AcquisitionDurationMs(p, 2), c.duration) << c.gate;
    EXPECT_EQ(AcquisitionDurationMs(p, 3), c.duration) << c.gate;
  }
  EXPECT_EQ(AcquisitionDurationMs(imager, 0, log.get()), 0);
  EXPECT_TRUE(log.Contains("No case for current instrument model."));
}

TEST(ScheduleDurations, Cadences) {
  EXPECT_EQ(CadencesForDuration(7400), (std::vector<int>{10, 12, 15, 20, 30, 60}));
  EXPECT_EQ(CadencesForDuration(3100), (std::vector<int>{3, 4, 5, 6, 10, 12, 15, 20, 30, 60}));
  EXPECT_EQ(CadencesForDuration(999), (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60}));
  EXPECT_EQ(CadencesForDuration(60000), (std::vector<int>{60}));
  EXPECT_EQ(CadencesForDuration(61000), (std::vector<int>{}));
}

TEST(ScheduleTimeLine, CoveredCellsWrapAroundThePeriod) {
  std::vector<int> expected = Range(55, 59);
  for (int c : {0, 1}) expected.push_back(c);
  for (int c : Range(15, 21)) expected.push_back(c);
  for (int c : Range(35, 41)) expected.push_back(c);
  EXPECT_EQ(CoveredCells(55, 7400, 20, 60), expected);
  EXPECT_EQ(CoveredCells(0, 7499, 60, 60).size(), 7u);
  EXPECT_EQ(CoveredCells(0, 7500, 60, 60).size(), 8u);
  EXPECT_EQ(CoveredCells(10, 1000, 15, 60), (std::vector<int>{10, 25, 40, 55}));
}

TEST(ScheduleTimeLine, PlacementCoversRepeatsAndBuildsTheQueueInSecondOrder) {
  auto list = List();
  CScheduleTimeLine t;
  EXPECT_EQ(t.GetMode(), kFreeRun);
  EXPECT_TRUE(t.SetModeAndCells(kSync, 60));
  EXPECT_FALSE(t.SetModeAndCells(kSync, 60));
  ASSERT_TRUE(t.Drop(55, 7400, 20, 0));
  auto covered = CoveredCells(55, 7400, 20, 60);
  std::sort(covered.begin(), covered.end());
  EXPECT_EQ(Occupied(t, 0), covered);
  for (int c : {15, 35, 55}) EXPECT_TRUE(t.Cell(c).Start) << c;
  EXPECT_FALSE(t.Cell(0).Start);
  EXPECT_EQ(t.Cell(1).DurationMs, 7400);
  EXPECT_FALSE(t.Drop(5, 2000, 30, 1)) << "its repeat at 35 meets A";
  ASSERT_TRUE(t.Drop(3, 2000, 30, 1));
  auto q = t.BuildQueue(list);
  EXPECT_EQ(q.Items(),
            (std::vector<SCHEDULE_ITEM>{{"B", 3}, {"A", 15}, {"B", 33}, {"A", 35}, {"A", 55}}));
  EXPECT_EQ(q.GetName(), "");
  EXPECT_EQ(q.GetCurrentIndex(), -1);
}

TEST(ScheduleTimeLine, PreviewShowsFitAndCollisionAndClears) {
  CScheduleTimeLine t;
  t.SetModeAndCells(kSync, 60);
  ASSERT_TRUE(t.Drop(10, 3000, 60, 0));  // cells 10-12
  EXPECT_FALSE(t.Preview(0, 3000, 60));
  EXPECT_EQ(t.Cell(0).Display, CELL_DROP_FITS);
  EXPECT_FALSE(t.IsPreviewCleared());
  // The next cell's preview comes before the first one's leave.
  EXPECT_TRUE(t.Preview(9, 3000, 60));
  EXPECT_EQ(t.Cell(0).Display, CELL_NORMAL) << "no stale colour from the earlier preview";
  EXPECT_EQ(t.Cell(9).Display, CELL_DROP_FITS);
  EXPECT_EQ(t.Cell(10).Display, CELL_COLLISION);
  EXPECT_FALSE(t.IsPlacementFree(9, 3000, 60));
  EXPECT_FALSE(t.Drop(9, 3000, 60, 1));
  for (int c = 0; c < 60; ++c) EXPECT_EQ(t.Cell(c).Display, CELL_NORMAL) << c;
  EXPECT_TRUE(t.IsPreviewCleared());
  EXPECT_EQ(Occupied(t, 1), std::vector<int>{});
  EXPECT_TRUE(t.Drop(13, 3000, 60, 1));  // touching is fine
  t.Preview(30, 5000, 20);
  t.ResetDisplay();
  for (int c = 0; c < 60; ++c) EXPECT_EQ(t.Cell(c).Display, CELL_NORMAL) << c;
  EXPECT_TRUE(t.IsPreviewCleared());
}

TEST(ScheduleTimeLine, RemovalAndModeChangeEmptyTheCells) {
  auto list = List();
  CScheduleTimeLine t;
  t.SetModeAndCells(kSync, 60);
  ASSERT_TRUE(t.Drop(0, 2000, 15, 1));
  ASSERT_TRUE(t.Drop(5, 1500, 30, 2));
  t.RemoveAcquisition(1);
  EXPECT_EQ(Occupied(t, 1), std::vector<int>{});
  for (int c : {0, 15, 30, 45}) EXPECT_FALSE(t.Cell(c).Start);
  EXPECT_EQ(t.BuildQueue(list).Items(), (std::vector<SCHEDULE_ITEM>{{"C", 5}, {"C", 35}}));
  EXPECT_TRUE(t.SetModeAndCells(kFreeRun, 60));
  EXPECT_EQ(t.BuildQueue(list).GetCount(), 0);
}

TEST(ScheduleTimeLine, FreeRunPositions) {
  auto list = List();
  CScheduleTimeLine t;
  t.SetModeAndCells(kFreeRun, 4);
  EXPECT_TRUE(t.DropFreeRun(0, 2, 1500));
  EXPECT_TRUE(t.DropFreeRun(2, 0, 7400));
  EXPECT_FALSE(t.DropFreeRun(2, 1, 2000));  // occupied: ignored
  EXPECT_FALSE(t.DropFreeRun(4, 1, 2000));
  EXPECT_EQ(t.BuildQueue(list).Items(), (std::vector<SCHEDULE_ITEM>{{"C", -1}, {"A", -1}}));
}

TEST(ScheduleTimeLine, LoadingAQueueOfTheProject) {
  TestLog log;
  auto list = List();
  CScheduleQueue sync;
  sync.AddItem("A", 15);
  sync.AddItem("Gone", 30);
  sync.AddItem("B", 50);
  sync.AddItem("C", -1);
  CScheduleTimeLine t;
  auto placed = t.LoadQueue(sync, kSync, list, 1, log.get());
  EXPECT_EQ(placed, (std::vector<int>{0, 1}));
  EXPECT_EQ(Occupied(t, 0), Range(15, 21));  // one repetition: cadence 60
  EXPECT_EQ(t.BuildQueue(list).Items(), (std::vector<SCHEDULE_ITEM>{{"A", 15}, {"B", 50}}));
  EXPECT_TRUE(log.Contains("Acquisition \"Gone\" is not in the acquisition list"));

  CScheduleQueue free;
  for (const char* l : {"B", "Gone", "A", "C", "A"}) free.AddItem(l, -1);
  placed = t.LoadQueue(free, kFreeRun, list, 1, log.get());
  EXPECT_EQ(t.GetCellCount(), 5);
  EXPECT_EQ(placed, (std::vector<int>{1, 0, 2, 0}));
  EXPECT_EQ(t.Cell(1).Occupancy, CELL_EMPTY);
  EXPECT_EQ(t.BuildQueue(list).Items(),
            (std::vector<SCHEDULE_ITEM>{{"B", -1}, {"A", -1}, {"C", -1}, {"A", -1}}));
}

}  // namespace

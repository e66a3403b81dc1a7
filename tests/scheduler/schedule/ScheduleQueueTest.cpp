#include "scheduler/schedule/ScheduleQueue.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerTestSupport.h"
#include "scheduler/acquisitions/AcquisitionList.h"

namespace {

using scheduler_test::DocumentOf;
using scheduler_test::EmptyDocument;
using scheduler_test::RootXml;

CScheduleQueue Queue(std::initializer_list<SCHEDULE_ITEM> items) {
  CScheduleQueue q;
  for (const auto& i : items) q.AddItem(i);
  return q;
}

std::string Labels(const CScheduleQueue& q) {
  std::string s;
  for (int i = 0; i < q.GetCount(); ++i) s += q.GetAcquisition(i);
  return s;
}

TEST(ScheduleQueue, RoundRobin) {
  auto q = Queue({{"A", 0}, {"B", 20}, {"C", 40}});
  q.Reset();
  std::string order, lastFlags;
  for (int i = 0; i < 7; ++i) {
    order += q.GetNextItem().acquisition;
    lastFlags += q.IsAtLastItem() ? '1' : '0';
  }
  EXPECT_EQ(order, "ABCABCA");
  EXPECT_EQ(lastFlags, "0010010");
  q.Reset();
  EXPECT_EQ(q.GetCurrentIndex(), -1);
  EXPECT_EQ(q.GetNextItem().StartTime, 0);

  auto one = Queue({{"X", -1}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(one.GetNextItem().acquisition, "X");
    EXPECT_TRUE(one.IsAtLastItem());
  }
}

TEST(ScheduleQueue, EmptyQueue) {
  CScheduleQueue q;
  EXPECT_TRUE(q.IsAtLastItem());
  SCHEDULE_ITEM item = q.GetNextItem();
  EXPECT_EQ(item.acquisition, "");
  EXPECT_EQ(item.StartTime, -1);
  EXPECT_EQ(q.GetCurrentIndex(), -1);
  EXPECT_TRUE(q.IsAtLastItem());
}

TEST(ScheduleQueue, CopyCarriesNameIndexAndItems) {
  auto q = Queue({{"A", 0}, {"B", 1}});
  q.SetName(kScheduleName);
  q.GetNextItem();
  CScheduleQueue copy;
  copy = q;
  EXPECT_EQ(copy.GetName(), "Schedule");
  EXPECT_EQ(copy.GetCurrentIndex(), 0);
  EXPECT_EQ(copy.GetNextItem().acquisition, "B");
  EXPECT_EQ(q.GetCurrentIndex(), 0);  // the copy is its own
}

TEST(ScheduleQueue, Removals) {
  CAcquisitionList list;
  list.AddImagerAcquisition("A", "F1", 0, 1, 1, 1, "", -1);
  list.AddImagerAcquisition("B", "F2", 0, 1, 1, 1, "", -1);
  auto q = Queue({{"A", 0}, {"B", 5}, {"A", 10}, {"Gone", 15}, {"B", 20}});
  q.GetNextItem();
  q.GetNextItem();
  EXPECT_FALSE(q.RemoveAcquisition(list, "a"));  // exact, with case
  EXPECT_EQ(Labels(q), "ABAGoneB");
  EXPECT_TRUE(q.RemoveAcquisition(list, "A"));
  EXPECT_EQ(Labels(q), "BGoneB");
  EXPECT_EQ(q.GetCurrentIndex(), 1);  // left as it was

  auto r = Queue({{"A", 0}, {"B", 5}, {"Gone", 15}, {"A", 20}});
  EXPECT_TRUE(r.RemoveFilter(list, "F1"));  // A uses F1, Gone is not in the list
  EXPECT_EQ(Labels(r), "B");
  EXPECT_FALSE(r.RemoveFilter(list, "F3"));
  EXPECT_EQ(Labels(r), "B");
}

TEST(ScheduleQueueXml, SectionWrittenAndRead) {
  auto q = Queue({{"Dark & \"light\"", 0}, {"B", -1}});
  q.SetName(kPreScheduleName);
  auto doc = EmptyDocument();
  q.SerializeXML(kPreScheduleElement, *doc, TRUE);
  EXPECT_EQ(RootXml(*doc),
            "<SchedulePre><ScheduleItem1><Acquisition>Dark &amp; \"light\"</Acquisition>"
            "<StartTime>0</StartTime></ScheduleItem1><ScheduleItem2><Acquisition>B</Acquisition>"
            "<StartTime>-1</StartTime></ScheduleItem2></SchedulePre>");
  CScheduleQueue back(kPreScheduleName);
  back.AddItem("stale", 3);
  back.GetNextItem();
  back.SerializeXML(kPreScheduleElement, *doc, FALSE);
  EXPECT_EQ(back.Items(), q.Items());
  EXPECT_EQ(back.GetName(), "PreSchedule");
  EXPECT_EQ(back.GetCurrentIndex(), 0);  // the load leaves the index
}

TEST(ScheduleQueueXml, EveryChildIsAnItemWithDefaults) {
  auto doc = DocumentOf(
      "<Schedule><ScheduleItem1><Acquisition>A</Acquisition></ScheduleItem1>"
      "<Whatever><StartTime>TRUE</StartTime></Whatever><ScheduleItem9>"
      "<Acquisition>C</Acquisition><StartTime></StartTime></ScheduleItem9></Schedule>");
  CScheduleQueue q;
  q.SerializeXML(kScheduleElement, *doc, FALSE);
  ASSERT_EQ(q.GetCount(), 3);
  EXPECT_EQ(q.GetItem(0), (SCHEDULE_ITEM{"A", -1}));
  EXPECT_EQ(q.GetItem(1), (SCHEDULE_ITEM{"", 1}));
  EXPECT_EQ(q.GetItem(2), (SCHEDULE_ITEM{"C", -1}));
  CScheduleQueue missing;
  missing.AddItem("x", 1);
  missing.SerializeXML(kPostScheduleElement, *doc, FALSE);
  EXPECT_EQ(missing.GetCount(), 0);
}

}  // namespace

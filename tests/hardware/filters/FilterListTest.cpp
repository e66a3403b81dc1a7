/*
 * Checks the ordered, zero-based filter list: what an edit does to the order and which index it
 * answers for the caller's selection. The tests each start from their own list of three filters,
 * so the indexes can be traced by hand.
 */
#include <gtest/gtest.h>

#include "hardware/filters/FilterList.h"

namespace {

// Uses both overloads, number and text. Text that does not parse gives wavelength 0.0, and the
// filter is still added.
CFilterList ThreeFilters() {
  CFilterList list;
  list.AddFilter(630.0, "RED", "red line");
  list.AddFilter("557.7", "GREEN", "");
  list.AddFilter("not a number", "DARK", "");
  return list;
}

TEST(FilterList, AddInsertAndTexts) {
  auto list = ThreeFilters();
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_DOUBLE_EQ(list.GetFilterWavelength(1), 557.7);
  EXPECT_DOUBLE_EQ(list.GetFilterWavelength(2), 0.0);
  EXPECT_EQ(list.GetFilterWavelengthText(0), "630.0");
  EXPECT_EQ(list.InsertFilter(1, "427.8", "BLUE", "n2+"), 1);
  EXPECT_EQ(list.GetFilterLabels(), (std::vector<std::string>{"RED", "BLUE", "GREEN", "DARK"}));
  EXPECT_EQ(list.GetFilterDescription(1), "n2+");
  // An index equal to the count, here 4, appends.
  EXPECT_EQ(list.InsertFilter(4, 777.4, "OI", ""), 4);
  EXPECT_EQ(list.GetFilterLabel(4), "OI");
}

TEST(FilterList, FindIsExact) {
  auto list = ThreeFilters();
  EXPECT_EQ(list.FindFilter("GREEN"), 1);
  EXPECT_EQ(list.FindFilter("green"), -1);
  EXPECT_EQ(list.FindFilter(""), -1);
}

TEST(FilterList, MovesKeepTheEnds) {
  auto list = ThreeFilters();
  EXPECT_EQ(list.MoveFilterUp(0), 0);
  EXPECT_EQ(list.MoveFilterDown(2), 2);
  EXPECT_EQ(list.GetFilterLabels(), (std::vector<std::string>{"RED", "GREEN", "DARK"}));
  // RED steps behind GREEN, then DARK goes from 2 to 1. The answer is the moved filter's new
  // index.
  EXPECT_EQ(list.MoveFilterDown(0), 1);
  EXPECT_EQ(list.MoveFilterUp(2), 1);
  EXPECT_EQ(list.GetFilterLabels(), (std::vector<std::string>{"GREEN", "DARK", "RED"}));
}

TEST(FilterList, RemoveAnswersTheIndexToSelect) {
  auto list = ThreeFilters();
  EXPECT_EQ(list.RemoveFilter(0), 0);   // still inside
  EXPECT_EQ(list.RemoveFilter(1), 0);   // was the last: the new last
  EXPECT_EQ(list.RemoveFilter(0), -1);  // empty list: no selection
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(FilterList, CopyIsIndependent) {
  auto list = ThreeFilters();
  CFilterList copy(list);
  copy.RemoveAllFilters();
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(copy.GetCount(), 0);
}

}  // namespace

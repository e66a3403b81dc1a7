// The histogram control's plot arithmetic, without a display.
#include "ui/controls/HistogramMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using namespace histogram;

TEST(HistogramPlot, SizeAndRotationChecks) {
  EXPECT_FALSE(IsBigEnough(20, 100, 10));  // 20 wide with margin 10
  EXPECT_FALSE(IsBigEnough(22, 100, 10));
  EXPECT_TRUE(IsBigEnough(23, 22, 10));
  EXPECT_FALSE(IsBigEnough(23, 21, 10));
  EXPECT_TRUE(IsValidRotation(270));
  EXPECT_FALSE(IsValidRotation(45));
  EXPECT_EQ(PlotLength(480, 200, 10, 0), 460);
  EXPECT_EQ(PlotLength(480, 200, 10, 90), 180);
}

TEST(HistogramPlot, ResamplingSplitsEachBinBetweenTwoSlots) {
  // 65536 bins in a 480-pixel overlay: 459 slots.
  std::vector<uint32_t> bins(65536, 0);
  const int slots = PlotLength(480, 200, 10, 0) - 1;
  EXPECT_EQ(slots, 459);
  std::vector<double> r = Resample(bins, slots);
  EXPECT_EQ(r.size(), 459u);

  std::vector<uint32_t> small(36, 0);  // ratio 36 / 4 = 9
  small[20] = 100;                     // e = 20 / 9 = 2.22..
  small[9] = 8;                        // e = 1 exactly
  r = Resample(small, 4);
  EXPECT_NEAR(r[2], 100 * (1 - (20.0 / 9 - 2)), 1e-9);
  EXPECT_NEAR(r[3], 100 * (20.0 / 9 - 2), 1e-9);
  EXPECT_DOUBLE_EQ(r[1], 8);
  // A bin at e = 2.25 gives 75 % to slot 2 and 25 % to slot 3.
  std::vector<uint32_t> bins4(4 * 4, 0);  // ratio 4 for 4 slots
  bins4[9] = 40;                          // e = 2.25
  r = Resample(bins4, 4);
  EXPECT_DOUBLE_EQ(r[2], 30);
  EXPECT_DOUBLE_EQ(r[3], 10);
  // Nothing is lost, the last bins held at the last slot.
  std::vector<uint32_t> ones(1000, 1);
  r = Resample(ones, 99);
  EXPECT_NEAR(std::accumulate(r.begin(), r.end(), 0.0), 1000, 1e-6);
}

TEST(HistogramPlot, PointsRunAlongTheBarsAndCloseOnTheBase) {
  std::vector<double> v = {1, 5, 3};
  auto p = BuildPoints(v, 0);
  EXPECT_EQ(p, (std::vector<Point>{{0.5, -1}, {1.5, -5}, {2.5, -3}, {3.0, 0}, {0, 0}}));
  p = BuildPoints(v, 90);
  EXPECT_EQ(p, (std::vector<Point>{{0.5, -3}, {1.5, -5}, {2.5, -1}, {3.0, 0}, {0, 0}}));
  EXPECT_EQ(BuildPoints(v, 270)[0], (Point{0.5, -1}));
  EXPECT_EQ(BuildPoints(v, 180)[0], (Point{0.5, -3}));
}

TEST(HistogramPlot, WindowScaleAndMaximum) {
  // Range low 100, high 199 over a 400-pixel plot: x scale 4.
  Window w = IndexWindow(true, 100, 199, 1002, 400);
  EXPECT_EQ(w.first, 100);
  EXPECT_EQ(w.count, 200);
  EXPECT_DOUBLE_EQ(w.xScale, 4);
  w = IndexWindow(false, 0, 0, 102, 400);
  EXPECT_EQ(w.count, 102);
  EXPECT_DOUBLE_EQ(w.xScale, 4);
  w = IndexWindow(true, 0, 5000, 102, 400);  // high beyond the points
  EXPECT_EQ(w.count, 102);

  auto points = BuildPoints({3, 9, 9, 2}, 0);
  Maximum m = FindMaximum(points, 0, static_cast<int>(points.size()));
  EXPECT_DOUBLE_EQ(m.value, 9);
  EXPECT_EQ(m.index, 1);  // the first on ties
  m = FindMaximum(points, 3, static_cast<int>(points.size()));
  EXPECT_DOUBLE_EQ(m.value, 2);
}

TEST(HistogramPlot, AllZeroSeriesHasAFiniteScale) {
  EXPECT_DOUBLE_EQ(ValueScale(100, 40), 2);  // the tallest bar at 80 %
  const double flat = ValueScale(100, 0);
  EXPECT_TRUE(std::isfinite(flat));
  EXPECT_DOUBLE_EQ(flat, 80);
}

TEST(HistogramPlot, IndexUnderTheMouse) {
  // 420 x 220 with margin 10: L' = 399 along the width, 199 along the height.
  EXPECT_EQ(HighlightedIndex(10, 50, 420, 220, 10, 0, 0, 399), 0);
  EXPECT_EQ(HighlightedIndex(409, 50, 420, 220, 10, 0, 0, 399), 399);
  EXPECT_EQ(HighlightedIndex(210, 50, 420, 220, 10, 0, 100, 199), 150);
  EXPECT_EQ(HighlightedIndex(50, 10, 420, 220, 10, 270, 0, 199), 0);
  // Standing (90) and upside down (180) the index runs from the far end of
  // the plot: the bottom and the right edge.
  EXPECT_EQ(HighlightedIndex(50, 209, 420, 220, 10, 90, 0, 199), 0);
  EXPECT_EQ(HighlightedIndex(50, 10, 420, 220, 10, 90, 0, 199), 199);
  EXPECT_EQ(HighlightedIndex(409, 50, 420, 220, 10, 180, 0, 399), 0);
  EXPECT_EQ(HighlightedIndex(10, 50, 420, 220, 10, 180, 0, 399), 399);
  EXPECT_EQ(HighlightedIndex(50, 219, 420, 220, 0, 90, 0, 219), 0);
  // Never given a range: always index 0.
  EXPECT_EQ(HighlightedIndex(300, 50, 420, 220, 10, 0, 0, 0), 0);
}

}  // namespace

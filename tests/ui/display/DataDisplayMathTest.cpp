// The data display's scales, window and running mean, without a display.
#include "ui/display/DataDisplayMath.h"

#include <gtest/gtest.h>

namespace {

using namespace datadisplay;

std::vector<DATA_POINT> Counts(std::initializer_list<uint32_t> counts) {
  std::vector<DATA_POINT> out;
  for (uint32_t c : counts) out.push_back(DATA_POINT{{}, c});
  return out;
}

TEST(DataScales, CountStepTable) {
  struct Row {
    double raw;
    int step;
  };
  for (const Row& r : {Row{0.3, 1}, Row{2, 3}, Row{3, 5}, Row{7, 8}, Row{12, 15}, Row{26, 50},
                       Row{1234, 1500}, Row{0, 1}, Row{100, 100}, Row{101, 150}}) {
    EXPECT_EQ(CountStep(r.raw), r.step) << "raw " << r.raw;
  }
}

TEST(DataScales, TimeStepTable) {
  struct Row {
    double raw;
    int step;
  };
  for (const Row& r : {Row{0, 1}, Row{0.5, 1}, Row{1.9, 1}, Row{2, 2}, Row{3, 5}, Row{6, 10},
                       Row{11, 20}, Row{21, 50}, Row{51, 100}, Row{101, 200}}) {
    EXPECT_EQ(TimeStep(r.raw), r.step) << "raw " << r.raw;
  }
}

TEST(DataScales, WindowOfTheSampleLimit) {
  Window limited = WindowOf(100, true, 64);
  EXPECT_FLOAT_EQ(limited.start, 35);
  EXPECT_FLOAT_EQ(limited.end, 99);
  Window all = WindowOf(100, false, 64);
  EXPECT_FLOAT_EQ(all.start, 0);
  Window one = WindowOf(1, false, 0);
  EXPECT_FLOAT_EQ(one.end, 1);
  Window few = WindowOf(10, true, 64);
  EXPECT_FLOAT_EQ(few.start, 0);
}

TEST(DataScales, LimitedWindowTicksFromTheStepBelowItsStart) {
  // 65 points over a plot of 400 pixels: raw 64 / 8 = 8, a time step of 10.
  TimeScale t = ScaleTime(35, 99, 99, 400);
  EXPECT_EQ(t.step, 10);
  EXPECT_DOUBLE_EQ(t.left, 30);
  EXPECT_DOUBLE_EQ(t.right, 100);
  EXPECT_EQ(t.ticks, 7);  // 30, 40, ... 90
  const Plot p{110, 10, 400, 300};
  EXPECT_GT(t.X(p, 30), p.x);
  EXPECT_LT(t.X(p, 99), p.x + p.w);
}

TEST(DataScales, OnePointSitsInTheMiddle) {
  const Plot p{110, 10, 400, 300};
  CountScale c = ScaleCounts(1000, 1000, true, p.h);
  EXPECT_EQ(c.step, 1);
  EXPECT_NEAR(c.Y(p, 1000), p.y + p.h / 2.0, 1e-6);
  TimeScale t = ScaleTime(0, 0, 0, p.w);
  EXPECT_EQ(t.ticks, 1) << "one time label";
  EXPECT_NEAR(t.X(p, 0), p.x + p.w / 2.0, 1e-6);
}

TEST(DataScales, AutoScaleOrFromZero) {
  const Plot p{110, 10, 400, 300};
  // Equal counts with auto scale lie along the middle; from zero near the top.
  CountScale autoScale = ScaleCounts(1000, 1000, true, p.h);
  CountScale fromZero = ScaleCounts(1000, 1000, false, p.h);
  EXPECT_NEAR(autoScale.Y(p, 1000), p.y + p.h / 2.0, 1e-6);
  EXPECT_DOUBLE_EQ(fromZero.low, 0);
  EXPECT_LT(fromZero.Y(p, 1000), p.y + 0.1 * p.h);
  EXPECT_NEAR(fromZero.Y(p, 0), p.y + p.h, 1e-6);
  // Raw step 12 over a plot 250 high (q = 5, a range of 60): step 15.
  EXPECT_EQ(ScaleCounts(100, 160, true, 250).step, 15);
  // Every count of the range lies inside the plot.
  CountScale spread = ScaleCounts(37, 912, true, p.h);
  for (double v : {37.0, 500.0, 912.0}) {
    EXPECT_GT(spread.Y(p, v), p.y);
    EXPECT_LT(spread.Y(p, v), p.y + p.h);
  }
  // A plot lower than 50 pixels still gets a usable scale.
  CountScale low = ScaleCounts(0, 100, true, 30);
  EXPECT_GT(low.perCount, 0);
}

TEST(DataMean, ExactAndRounded) {
  EXPECT_EQ(RunningMean(Counts({1, 2, 4})), 2u);
  EXPECT_EQ(RunningMean({}), 0u);
  // A step-wise truncating mean would stay at 3 here for good.
  std::vector<DATA_POINT> packet = Counts({3});
  for (int i = 0; i < 99; ++i) packet.push_back(DATA_POINT{{}, 4});
  EXPECT_EQ(RunningMean(packet), 4u);
  // Low count rates: 1000 gates alternating 5 and 6 average 5.5, rounded to 6.
  std::vector<DATA_POINT> low;
  for (int i = 0; i < 1000; ++i) low.push_back(DATA_POINT{{}, uint32_t(5 + i % 2)});
  EXPECT_EQ(RunningMean(low), 6u);
  // Counts near the top of the range do not overflow.
  EXPECT_EQ(RunningMean(Counts({4000000000u, 4000000000u, 4000000000u})), 4000000000u);
}

TEST(DataSeries, BoundedToItsCapacityOldestFirst) {
  Series s;
  std::vector<DATA_POINT> block;
  for (uint32_t i = 0; i < 1000; ++i) block.push_back(DATA_POINT{{}, i});
  for (int k = 0; k < 30; ++k) {
    for (auto& p : block) p.Count += 1000;
    Append(s, block);
  }
  ASSERT_EQ(s.size(), kSeriesCapacity);
  EXPECT_EQ(s.back().Count, 30999u);
  EXPECT_EQ(s.front().Count, 31000u - kSeriesCapacity);
  // A packet larger than the capacity keeps its newest points.
  std::vector<DATA_POINT> huge(kSeriesCapacity + 5);
  for (size_t i = 0; i < huge.size(); ++i) huge[i].Count = uint32_t(i);
  Replace(s, huge);
  EXPECT_EQ(s.size(), kSeriesCapacity);
  EXPECT_EQ(s.front().Count, 5u);
}

TEST(DataHover, NearestPointInsideThePlot) {
  const Plot p{10, 10, 100, 100};
  const std::vector<float> xs{20, 40, 60};
  EXPECT_EQ(HoveredIndex(xs, 44, 50, p, -1), 1);
  EXPECT_EQ(HoveredIndex(xs, 50, 50, p, -1), 1) << "the first of equal distances";
  EXPECT_EQ(HoveredIndex(xs, 10, 10, p, -1), 0) << "left and top are inside";
  EXPECT_EQ(HoveredIndex(xs, 110, 50, p, 2), -1) << "right is outside";
  EXPECT_EQ(HoveredIndex({}, 50, 50, p, 2), 2);
}

TEST(DataHover, TooltipFlipsAtTheLeftEdge) {
  Tooltip left = PlaceTooltip(300, 200, 0, 0, 120, 30);
  EXPECT_DOUBLE_EQ(left.boxX, 170);
  EXPECT_DOUBLE_EQ(left.textX, 175);
  EXPECT_DOUBLE_EQ(left.boxY, 160);
  Tooltip right = PlaceTooltip(100, 200, 0, 0, 120, 30);
  EXPECT_DOUBLE_EQ(right.boxX, 100);
  EXPECT_DOUBLE_EQ(right.textX, 105);
  SYSTEMTIME t{};
  t.wHour = 3;
  t.wMinute = 4;
  t.wSecond = 5;
  t.wMilliseconds = 67;
  EXPECT_EQ(TooltipText(DATA_POINT{t, 1234}), "Counts: 1234\nTimestamp: 03:04:05.067");
}

TEST(DataParentLayout, SquareFollowsTheWidth) {
  Square s = LayoutDataParent(216, 400, true);
  EXPECT_EQ(s.x, 8);
  EXPECT_EQ(s.y, 8);
  EXPECT_EQ(s.w, 200);
  EXPECT_EQ(s.h, 200);
  EXPECT_EQ(LayoutDataParent(216, 400, false).w, 0);
  EXPECT_EQ(LayoutDataParent(0, 400, true).h, 0);
}

}  // namespace

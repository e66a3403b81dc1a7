// The data display and its frame on the offscreen platform.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "KitTestSupport.h"
#include "support/TestSupport.h"
#include "ui/display/DataDisplayCtrl.h"

namespace {

// Registered during static initialisation, so the environment is set up before the first test
// builds a widget. GoogleTest takes ownership of it; it must not be deleted here.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using kit_test::Render;
const auto Mouse = kit_test::SendMouse;

// Makes n points one second apart, counted from 01:00:00.250. The count comes from a plain
// function pointer, so the lambdas passed in cannot capture anything. firstSecond lets one block
// go on where the last one ended.
std::vector<DATA_POINT> Series(int n, uint32_t (*count)(int), int firstSecond = 0) {
  std::vector<DATA_POINT> out;
  for (int i = 0; i < n; ++i) {
    DATA_POINT p;
    p.Time.wYear = 2026;
    p.Time.wMonth = 12;
    p.Time.wDay = 27;
    p.Time.wHour = 1;
    // Minutes wrap at 60 while the hour stays 1, so times repeat after 3600 seconds: second 4000
    // becomes 01:06:40.
    p.Time.wMinute = static_cast<WORD>((firstSecond + i) / 60 % 60);
    p.Time.wSecond = static_cast<WORD>((firstSecond + i) % 60);
    p.Time.wMilliseconds = 250;
    p.Count = count(i);
    out.push_back(p);
  }
  return out;
}

// The main display, index -1. The frame keeps 16 pixels of the width and 40 of the height for
// itself, so 616 by 640 leaves a display of 600 by 600.
struct MainData {
  MainData() : frame(-1) {
    frame.resize(616, 640);
    frame.EnsureInitialized();
    frame.SetAxes(TRUE, TRUE);
    frame.SetHideProgressOnData(FALSE);
    frame.show();
  }
  CDataDisplayCtrl& d() { return frame.Display(); }
  CDataDisplayParentCtrl frame;
};

TEST(DataDisplay, NoDataPictureWithoutAxes) {
  MainData m;
  QImage empty = Render(m.d());
  kit_test::SaveScreenshot(empty, "data-display-empty");
  EXPECT_FALSE(m.frame.HasData());
  EXPECT_TRUE(m.d().ScreenPoints().empty());
  EXPECT_NE(empty.pixelColor(300, 5), QColor(0x3c, 0x3c, 0x3c)) << "no plot without points";
  // An empty packet must not count as data.
  m.frame.AddData({});
  EXPECT_FALSE(m.frame.HasData());
}

// A single point has no span of time or count to scale by, so it is centred both ways: x is 110 +
// 480 / 2 = 350.
TEST(DataDisplay, OnePointLiesInTheMiddleOfThePlot) {
  MainData m;
  m.frame.AddData(Series(1, [](int) { return 1000u; }));
  Render(m.d());
  const datadisplay::Plot p = m.d().PlotRect();
  EXPECT_EQ(p.x, 110);
  // The 120 is the left margin of 110 plus 10 on the right.
  EXPECT_EQ(p.w, 600 - 120);
  EXPECT_EQ(p.h, 600 - 120);
  ASSERT_EQ(m.d().ScreenPoints().size(), 1u);
  EXPECT_NEAR(m.d().ScreenPoints()[0].x(), p.x + p.w / 2.0, 0.5);
  EXPECT_NEAR(m.d().ScreenPoints()[0].y(), p.y + p.h / 2.0, 0.5);
  EXPECT_EQ(m.d().PaintedTimeScale().ticks, 1);
}

TEST(DataDisplay, SampleLimitDrawsTheNewestWindow) {
  MainData m;
  m.frame.resize(520, 640);  // a plot 400 wide: a time step of 10
  // The high counts end at index 34, just before the window starts at 35. Points 30 to 34 are
  // still drawn, so a count range taken over the drawn points instead of the window would let
  // 100000 in.
  m.frame.AddData(Series(100, [](int i) { return uint32_t(i < 35 ? 100000 : 500 + i); }));
  m.frame.SetSampleLimit(TRUE, 64);
  EXPECT_TRUE(m.frame.IsSampleLimited());
  Render(m.d());
  // The window reaches back 64 from the last index: 99 - 64 = 35.
  EXPECT_FLOAT_EQ(m.d().PaintedWindow().start, 35);
  EXPECT_FLOAT_EQ(m.d().PaintedWindow().end, 99);
  EXPECT_EQ(m.d().PaintedTimeScale().step, 10);
  // Drawing starts at a multiple of the time step: 35 goes down to 30, which leaves the 70 points
  // from 30 to 99.
  EXPECT_EQ(m.d().FirstDrawnIndex(), 30);
  EXPECT_EQ(m.d().ScreenPoints().size(), 70u);
  // The count range is taken over the window only: the old peak is off scale.
  EXPECT_LT(m.d().PaintedCountScale().top, 1000);
  kit_test::SaveScreenshot(Render(m.d()), "data-display-limited");
  // Lifting the limit brings all 100 points back, so the limit affects drawing only and drops no
  // data.
  m.frame.SetSampleLimit(FALSE, 0);
  Render(m.d());
  EXPECT_EQ(m.d().ScreenPoints().size(), 100u);
}

TEST(DataDisplay, HoverMarksThePointAndShowsItsTooltip) {
  MainData m;
  m.frame.AddData(Series(20, [](int i) { return uint32_t(200 + 30 * (i % 5)); }));
  Render(m.d());
  const QPointF seventh = m.d().ScreenPoints()[7];
  // One pixel beside the point's x is still close enough to pick it.
  Mouse(m.d(), QEvent::MouseMove, QPoint(int(seventh.x()) + 1, 300), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(m.d().HoveredIndex(), 7);
  QImage shot = Render(m.d());
  kit_test::SaveScreenshot(shot, "data-display-tooltip");
  EXPECT_TRUE(kit_test::Near(shot.pixelColor(seventh.toPoint()), QColor(0x90, 0xee, 0x90), 20))
      << "the hovered marker";
  // x = 5 lies left of the plot, which begins at 110, so the hover is cleared.
  Mouse(m.d(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(m.d().HoveredIndex(), -1) << "outside the plot";
}

TEST(DataDisplay, ThumbnailAveragesEachPacketAndReportsClicks) {
  testing_support::RecordingMessageTarget view;
  CDataDisplayParentCtrl thumb(2);
  thumb.resize(216, 240);
  thumb.EnsureInitialized();
  thumb.SetThumbnail(TRUE);
  thumb.SetAxes(FALSE, FALSE);
  thumb.SetAveragePerPacket(TRUE);
  thumb.Display().SetViewTarget(&view);
  thumb.SetFilterLabelSource([](int i) { return "Filter " + std::to_string(i); });
  thumb.show();
  EXPECT_EQ(thumb.Display().geometry(), QRect(8, 8, 200, 200));
  // With averaging on, SetData adds one point per packet instead of replacing the series. Here (1
  // + 2 + 4) / 3 = 2.33 gives 2, stamped with the time of the packet's first point.
  thumb.SetData(Series(3, [](int i) { return uint32_t(i == 0 ? 1 : i == 1 ? 2 : 4); }));
  thumb.SetData({});  // an empty packet adds nothing
  std::vector<DATA_POINT> one = thumb.GetData();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Count, 2u);
  EXPECT_EQ(one[0].Time.wSecond, 0);
  // 1 then 99 fours: the exact mean is 3.97.
  std::vector<DATA_POINT> packet = Series(100, [](int i) { return uint32_t(i == 0 ? 1 : 4); });
  thumb.SetData(packet);
  // The mean is rounded, not cut off: truncating 3.97 would give 3.
  EXPECT_EQ(thumb.GetData().back().Count, 4u);
  // The caption counts from 1, while the label source is asked with the index itself, 2.
  EXPECT_EQ(thumb.CaptionText(), "Filter #3: Filter 2");

  Render(thumb.Display());
  // A chord posts nothing; the next plain click does.
  Mouse(thumb.Display(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
  Mouse(thumb.Display(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton,
        Qt::LeftButton | Qt::RightButton);
  Mouse(thumb.Display(), QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton,
        Qt::RightButton);
  Mouse(thumb.Display(), QEvent::MouseButtonRelease, QPoint(50, 50), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(view.Count(platform::WM_DISPLAY_CLICKED), 0u);
  // Also shows that the chord left no button state behind that would swallow this click.
  Mouse(thumb.Display(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
  Mouse(thumb.Display(), QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
  std::vector<platform::Message> got = view.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, 2u);
  auto* copy = platform::PayloadAs<std::vector<DATA_POINT>>(got[0].payload.get());
  ASSERT_TRUE(copy);
  // The message carries a copy of the whole series: one averaged point for each of the two packets
  // that held data.
  EXPECT_EQ(copy->size(), 2u);
  EXPECT_TRUE(thumb.Display().IsSelected());
  kit_test::SaveScreenshot(Render(thumb, QColor(40, 40, 40)), "data-thumbnail");
}

TEST(DataDisplay, ReplaceClearAndAutoScale) {
  MainData m;
  m.frame.SetData(Series(10, [](int) { return 1000u; }));
  m.frame.SetData(Series(4, [](int) { return 1000u; }));
  EXPECT_EQ(m.frame.GetData().size(), 4u) << "a packet replaces the series";
  Render(m.d());
  const datadisplay::Plot p = m.d().PlotRect();
  // Equal counts leave the automatic scale no range, so the points sit at mid-height. Without it
  // the scale starts at zero, and the same 1000 lands in the top tenth of the plot.
  EXPECT_NEAR(m.d().ScreenPoints()[0].y(), p.y + p.h / 2.0, 0.5);
  m.frame.SetAutoScale(FALSE);
  EXPECT_FALSE(m.frame.GetAutoScale());
  Render(m.d());
  EXPECT_LT(m.d().ScreenPoints()[0].y(), p.y + 0.1 * p.h) << "from zero, near the top";
  m.frame.ClearData();
  EXPECT_FALSE(m.frame.HasData());
}

// Offers 100 blocks of 500, or 50000 points, and expects exactly the capacity to remain. The test
// therefore holds only while kSeriesCapacity is no larger than 50000.
TEST(DataDisplay, LongContinuousRunStaysBounded) {
  MainData m;
  for (int block = 0; block < 100; ++block)
    m.frame.AddData(Series(
        500, [](int i) { return uint32_t(1000 + i); }, block * 500));
  EXPECT_EQ(m.d().PointCount(), datadisplay::kSeriesCapacity);
  Render(m.d());
  EXPECT_EQ(m.d().ScreenPoints().size(), datadisplay::kSeriesCapacity);
  kit_test::SaveScreenshot(Render(m.d()), "data-display-long-run");
}

}  // namespace

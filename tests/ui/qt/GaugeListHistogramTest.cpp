// The thermometer, the status list and the histogram control drawn on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QMouseEvent>
#include <QScrollBar>
#include <chrono>

#include "KitTestSupport.h"
#include "appbase/util/SystemTime.h"
#include "ui/controls/CustomListBox.h"
#include "ui/controls/HistogramCtrl.h"
#include "ui/controls/TempCtrl.h"
#include "ui/controls/TempGaugeGeometry.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using kit_test::Render;

bool IsRed(QColor c) {
  return c.red() > 120 && c.green() < 90 && c.blue() < 90;
}
bool IsGreen(QColor c) {
  return c.green() > 110 && c.red() < 150 && c.blue() < 90;
}
bool IsGrey(QColor c) {
  return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
}

// Whether any pixel of the area is nearly white (drawn text).
bool HasWhite(const QImage& image, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200) return true;
    }
  return false;
}

QImage Gauge(CTempCtrl& g, BOOL valid, BOOL cached, BOOL locked, double t, double s) {
  g.SetValid(valid);
  g.SetCached(cached);
  g.SetLocked(locked);
  g.SetTemperature(t);
  g.SetSetpoint(s);
  return Render(g, QColor(40, 44, 52));
}

TEST(TempGauge, ColumnRisesToTheTemperatureInTheLockColour) {
  CTempCtrl g;
  EXPECT_EQ(g.size(), QSize(90, 140));
  QImage red = Gauge(g, TRUE, FALSE, FALSE, 23.0, -20.0);
  kit_test::SaveScreenshot(red, "gauge-23-unlocked");
  const int top = gauge::LayoutFor(23.0, -20.0).columnTop;  // 46
  EXPECT_TRUE(IsRed(red.pixelColor(40, top + 3)));
  EXPECT_TRUE(IsRed(red.pixelColor(40, 90)));
  EXPECT_FALSE(IsRed(red.pixelColor(40, top - 9))) << "above the cap";
  // The setpoint number and the temperature.
  EXPECT_TRUE(HasWhite(red, QRect(65, 56, 24, 10)));
  EXPECT_TRUE(HasWhite(red, QRect(25, 110, 35, 14)));

  QImage green = Gauge(g, TRUE, FALSE, TRUE, -60.0, -60.0);
  kit_test::SaveScreenshot(green, "gauge-minus60-locked");
  const int low = gauge::LayoutFor(-60.0, -60.0).columnTop;  // 83
  EXPECT_TRUE(IsGreen(green.pixelColor(40, low + 3)));
  EXPECT_FALSE(IsGreen(green.pixelColor(40, 50)));

  // 80 degrees: the column stops where 72 does.
  QImage hot = Gauge(g, TRUE, FALSE, FALSE, 80.0, 0.0);
  EXPECT_TRUE(IsRed(hot.pixelColor(40, 28)));
  EXPECT_FALSE(IsRed(hot.pixelColor(40, 12)));
  EXPECT_EQ(g.GetTemperature(), 80.0);
}

// The temperature is written on the bulb, never over the glass beside it,
// however many characters it has; the setpoint stays inside the gauge.
TEST(TempGauge, NumbersFitTheBulbAndTheGauge) {
  CTempCtrl g;
  for (double t : {-60.0, -100.0, 23.0}) {
    SCOPED_TRACE(t);
    QImage image = Gauge(g, TRUE, FALSE, TRUE, t, 20.0);
    if (t == -100.0) kit_test::SaveScreenshot(image, "gauge-minus100");
    const int centre = t < 0 ? 39 : 41;
    const int left = centre - kTempBulbWidth / 2 - 1, right = centre + kTempBulbWidth / 2 + 1;
    EXPECT_TRUE(HasWhite(image, QRect(left, 109, right - left, 20)));
    EXPECT_FALSE(HasWhite(image, QRect(0, 109, left, 20))) << "left of the bulb";
    EXPECT_FALSE(HasWhite(image, QRect(right, 109, gauge::kWidth - right, 20)))
        << "right of the bulb";
  }
  QFont font("sans-serif");
  font.setBold(true);
  EXPECT_LE(QFontMetrics(FitFont(font, "-100,0", kTempBulbWidth, 16)).horizontalAdvance("-100,0"),
            kTempBulbWidth);
  EXPECT_EQ(FitFont(font, "1", kTempBulbWidth, 16).pixelSize(), 16);
}

TEST(TempGauge, GreyWithoutAValidOrWithACachedReading) {
  CTempCtrl g;
  QImage invalid = Gauge(g, FALSE, FALSE, FALSE, 23.0, -20.0);
  kit_test::SaveScreenshot(invalid, "gauge-invalid");
  EXPECT_TRUE(IsGrey(invalid.pixelColor(40, 70)));
  EXPECT_FALSE(HasWhite(invalid, QRect(65, 40, 25, 40))) << "no setpoint number";
  EXPECT_FALSE(HasWhite(invalid, QRect(25, 110, 35, 14))) << "no temperature";

  QImage cached = Gauge(g, TRUE, TRUE, FALSE, 23.0, -20.0);
  kit_test::SaveScreenshot(cached, "gauge-cached");
  EXPECT_TRUE(IsGrey(cached.pixelColor(40, 70))) << "the column is covered";
  EXPECT_TRUE(HasWhite(cached, QRect(25, 110, 35, 14))) << "numbers on top";
}

TEST(StatusList, LinesInOrderWithTimeStampsAndTheEndFollowed) {
  using namespace std::chrono;
  auto clock = std::make_shared<platform::FastClock>(
      1e-9, sys_days(year(2026) / 12 / 27) + hours(1) + minutes(2) + seconds(3));
  platform::ScopedClock scope(clock);
  CCustomListBox list;
  list.resize(400, 120);
  list.show();
  list.AddLine("Connecting to the instrument ... ", TRUE);
  clock->Advance(seconds(5));
  list.AddLine(" Done.\n", FALSE);
  list.AddLine("Schedule started", TRUE);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.item(0)->text(),
            "[2026-12-27 01:02:03 UTC] Connecting to the instrument ...  Done.");
  EXPECT_EQ(list.item(1)->text(), "[2026-12-27 01:02:08 UTC] Schedule started");
  EXPECT_EQ(list.item(0)->flags() & Qt::ItemIsSelectable, Qt::ItemIsSelectable);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::NoSelection);

  for (int i = 0; i < 130; ++i) list.AddLine(QString("line %1").arg(i), TRUE);
  EXPECT_EQ(list.count(), 100);
  EXPECT_TRUE(list.item(0)->text().endsWith("line 30"));
  EXPECT_TRUE(list.item(99)->text().endsWith("line 129"));
  QScrollBar* bar = list.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "the list follows its end";

  // Scrolled back: new lines do not move it, and the same line stays on top.
  list.SetTopIndex(20);
  const QString topText = list.item(20)->text();
  list.AddLine("late", TRUE);
  EXPECT_EQ(list.TopIndex(), 19);
  EXPECT_EQ(list.item(list.TopIndex())->text(), topText);
  // Back at the end, it follows again.
  list.SetTopIndex(bar->maximum());
  list.AddLine("later", TRUE);
  EXPECT_EQ(bar->value(), bar->maximum());

  list.SetBackgroundColor(0x0000FF00 | 0x20);  // COLORREF: red 0x20, green 0xff
  EXPECT_EQ(list.palette().color(QPalette::Base), QColor(0x20, 0xff, 0x00));
  kit_test::SaveScreenshot(Render(list), "status-list");
}

// A reason longer than the list can be read whole: the tooltip of its line
// holds all of it, also after the line was completed.
TEST(StatusList, ALongLineIsReadWholeInItsTooltip) {
  CCustomListBox list;
  list.resize(300, 120);
  list.show();
  const QString reason =
      "Error: 1 frame not saved (Not a directory: /data/sky/blocked/manual/series_001.png)";
  list.AddLine(reason, TRUE);
  ASSERT_EQ(list.count(), 1);
  EXPECT_GT(list.fontMetrics().horizontalAdvance(list.item(0)->text()), list.viewport()->width());
  EXPECT_EQ(list.item(0)->toolTip(), list.item(0)->text());
  EXPECT_TRUE(list.item(0)->toolTip().endsWith(reason));
  list.AddLine(" See the log.", FALSE);
  EXPECT_TRUE(list.item(0)->toolTip().endsWith(reason + " See the log."));
}

std::vector<uint32_t> Ramp(int n) {
  std::vector<uint32_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i % 50 + 10);
  return v;
}

void MoveMouse(QWidget& w, QPoint at) {
  kit_test::SendMouse(w, QEvent::MouseMove, at);
}

TEST(HistogramControl, CurveOverTheResampledBins) {
  CHistogramCtrl h;
  h.resize(480, 200);
  h.SetResample(TRUE);
  h.show();
  std::vector<uint32_t> bins(65536, 0);
  // A plateau five times as high as the rest in the middle.
  for (int i = 0; i < 65536; ++i) bins[i] = i >= 30000 && i < 36000 ? 5000 : 1000;
  h.SetData(bins, bins);
  EXPECT_EQ(h.Resampled().size(), 459u);
  EXPECT_EQ(h.Points().size(), 461u);
  QImage image = Render(h, QColor(90, 90, 90));
  kit_test::SaveScreenshot(image, "histogram-overlay");
  // The curve's outline (0xc8c8c8): the plateau at 80 % of the plot
  // height, the rest at a fifth of that.
  const int plotTop = 10, plotHeight = 200 - 21;
  int curveTop = 1000, leftTop = 1000;
  for (int x = 11; x < 469; ++x)
    for (int y = plotTop; y < 190; ++y)
      if (image.pixelColor(x, y).red() > 0x80) {  // the light outline over dark hatching
        curveTop = std::min(curveTop, y);
        if (x > 40 && x < 150) leftTop = std::min(leftTop, y);
        break;
      }
  EXPECT_NEAR(curveTop, plotTop + plotHeight * 0.2, 3);
  EXPECT_NEAR(leftTop, plotTop + plotHeight * (1 - 0.8 / 5), 3);
}

TEST(HistogramControl, HighlightedIndexAndText) {
  CHistogramCtrl h;
  h.resize(420, 220);
  h.SetMargin(0);
  h.SetShowText(TRUE);
  h.SetShowMaxLine(TRUE);
  h.SetShowGridLines(TRUE);
  h.show();
  std::vector<uint32_t> bins = Ramp(400), values(400);
  for (int i = 0; i < 400; ++i) values[i] = static_cast<uint32_t>(1000 + i);
  h.SetData(bins, values);
  h.SetRange(TRUE, 0, 399);
  EXPECT_EQ(h.RangeHigh(), 399.0f);
  EXPECT_EQ(h.Text(), "Max Value: 1049");  // the first maximum, index 49

  QPoint seen;
  QObject::connect(&h, &CHistogramCtrl::MouseMoved, [&](QPoint p, Qt::MouseButtons) { seen = p; });
  MoveMouse(h, QPoint(210, 100));
  EXPECT_EQ(seen, QPoint(210, 100));
  EXPECT_TRUE(h.IsHovered());
  const int expected = static_cast<int>(210.0 / 419 * 399 + 0.5);
  EXPECT_EQ(h.HighlightedIndex(), expected);
  EXPECT_EQ(h.Text(), QString("Max Value: 1049  --  Highlighted Value: %1").arg(1000 + expected));
  QImage image = Render(h, QColor(90, 90, 90));
  kit_test::SaveScreenshot(image, "histogram-pane-hovered");
  // The highlighted point's light green marker.
  bool marker = false;
  for (int y = 0; y < 220 && !marker; ++y)
    for (int x = 200; x < 222 && !marker; ++x)
      marker = kit_test::Near(image.pixelColor(x, y), QColor(0x90, 0xee, 0x90), 20);
  EXPECT_TRUE(marker) << "light green marker at the highlighted index";

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&h, &leave);
  EXPECT_FALSE(h.IsHovered());
  EXPECT_EQ(h.Text(), "Max Value: 1049");

  // Data handed over with fewer values cuts the range to them.
  h.OnNewData(Ramp(100), Ramp(100));
  EXPECT_EQ(h.RangeHigh(), 99.0f);
}

// Standing, the column profile runs backwards along the points; the text
// names the raw value of the bin that is tallest, not of its mirror.
TEST(HistogramControl, StandingPaneNamesTheValueOfTheTallestBin) {
  CHistogramCtrl h;
  h.resize(120, 300);
  h.SetMargin(0);
  h.SetRotation(90);
  h.SetShowText(TRUE);
  h.show();
  std::vector<uint32_t> bins(200, 10), values(200);
  bins[30] = 500;
  for (int i = 0; i < 200; ++i) values[i] = static_cast<uint32_t>(7000 + i);
  h.SetData(bins, values);
  h.SetRange(TRUE, 0, 199);
  EXPECT_EQ(h.Text(), "Max Value: 7030");
  kit_test::SaveScreenshot(Render(h, QColor(90, 90, 90)), "histogram-standing");
  // Near the top of the pane lie the first bins: the mouse there
  // highlights the high end of the range, which the points hold first.
  kit_test::SendMouse(h, QEvent::MouseMove, QPoint(60, 2));
  EXPECT_EQ(h.HighlightedIndex(), 198);
  EXPECT_EQ(h.Text(), "Max Value: 7030  --  Highlighted Value: 7001");
}

// An all-zero profile (a row through a black corner) lies flat on the base
// line rather than scaling by infinity.
TEST(HistogramControl, AllZeroSeriesDrawsFlat) {
  CHistogramCtrl h;
  h.resize(300, 120);
  h.SetMargin(0);
  h.show();
  h.SetData(std::vector<uint32_t>(300, 0), std::vector<uint32_t>(300, 0));
  QImage image = Render(h, QColor(90, 90, 90));
  kit_test::SaveScreenshot(image, "histogram-all-zero");
  // Nothing of the curve above the last rows of the plot.
  for (int y = 2; y < 110; ++y)
    ASSERT_FALSE(kit_test::Near(image.pixelColor(150, y), QColor(0xc8, 0xc8, 0xc8), 20)) << y;
}

TEST(HistogramControl, PlaceholderRotationAndSmallSizes) {
  CHistogramCtrl h;
  h.resize(200, 120);
  h.SetRotation(450);
  EXPECT_EQ(h.GetRotation(), 90);
  h.show();
  EXPECT_TRUE(h.ShowsPlaceholder());
  QImage empty = Render(h, QColor(90, 90, 90));
  kit_test::SaveScreenshot(empty, "histogram-no-data");
  // The no-data symbol's ring in the middle.
  bool ring = false;
  for (int x = 60; x < 140 && !ring; ++x)
    ring = kit_test::Near(empty.pixelColor(x, 60), QColor(170, 170, 170), 25);
  EXPECT_TRUE(ring);

  // Too narrow for its margin: the old curve is kept.
  h.SetRotation(0);
  h.SetData(Ramp(50), Ramp(50));
  const auto points = h.Points();
  ASSERT_EQ(points.size(), 52u);
  h.resize(20, 120);
  h.CalculateHistogram();
  EXPECT_EQ(h.Points(), points);
  // An invalid rotation keeps it too.
  h.resize(200, 120);
  h.SetRotation(45);
  h.SetData(Ramp(10), Ramp(10));
  EXPECT_EQ(h.Points(), points);
  h.Clear();
  EXPECT_TRUE(h.Points().empty());
  EXPECT_TRUE(h.ShowsPlaceholder());
}

}  // namespace

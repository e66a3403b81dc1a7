// The thermometer's geometry and the status list's rules, without a display.
#include <gtest/gtest.h>

#include "ui/controls/StatusLines.h"
#include "ui/controls/TempGaugeGeometry.h"

namespace {

TEST(TempGauge, ColumnMarkerAndNumbers) {
  struct Row {
    double t, s;
    int c, top, marker, text, centre;
  };
  for (const Row& r : {
           Row{23.0, -20.0, 23, 46, 59, 55, 41},  // -20.0 rounds to -20
           Row{72.0, 0.0, 72, 26, 50, 46, 41},
           Row{80.0, 50.0, 72, 26, 29, 25, 41},  // the column stops at the top of the scale
           Row{0.0, 0.0, 0, 56, 50, 46, 41}, Row{-95.0, -100.0, -95, 97, 94, 90, 39},
           Row{-150.0, 60.0, -95, 97, 25, 21, 39},  // the marker is not limited
           Row{-3.7, -3.7, -4, 58, 52, 48, 39},     // real rounding below zero
           Row{3.7, 3.7, 4, 54, 48, 44, 41},
           Row{-0.4, -0.5, 0, 56, 51, 47, 39},  // -0.4 rounds to 0 but reads below 0
       }) {
    gauge::Layout l = gauge::LayoutFor(r.t, r.s);
    EXPECT_EQ(l.c, r.c) << r.t;
    EXPECT_EQ(l.columnTop, r.top) << r.t;
    EXPECT_EQ(l.capTop, r.top - 6) << r.t;
    EXPECT_EQ(l.markerTop, r.marker) << r.s;
    EXPECT_EQ(l.setpointTextTop, r.text) << r.s;
    EXPECT_EQ(l.temperatureCentreX, r.centre) << r.t;
  }
}

TEST(TempGauge, RoundingIsSymmetric) {
  for (double v : {0.5, 1.5, 2.4, 19.5, 3.7})
    EXPECT_EQ(gauge::RoundDegrees(-v), -gauge::RoundDegrees(v)) << v;
  EXPECT_EQ(gauge::RoundDegrees(-19.5), -20);
  EXPECT_EQ(gauge::RoundDegrees(1e300), 1000000);
}

// A temperature and its setpoint meet at one height, within a pixel.
TEST(TempGauge, CapAndMarkerMeet) {
  for (int t = -95; t <= 50; t += 5) {
    gauge::Layout l = gauge::LayoutFor(t, t);
    EXPECT_LE(std::abs(l.capTop - l.markerTop), 1) << t;
  }
}

SYSTEMTIME At(int h, int m, int s) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = WORD(h);
  t.wMinute = WORD(m);
  t.wSecond = WORD(s);
  return t;
}

TEST(StatusLines, NewLinesAreStampedAndCompletionsJoin) {
  CStatusLines lines;
  lines.AddLine("Connecting to the instrument ... ", true, At(23, 5, 9), 0);
  auto change = lines.AddLine(" Done.\n", false, At(23, 5, 40), 0);
  ASSERT_EQ(lines.Lines().size(), 1u);
  EXPECT_EQ(lines.Lines()[0], "[2026-03-07 23:05:09 UTC] Connecting to the instrument ...  Done.");
  EXPECT_TRUE(change.replacedLast);
  EXPECT_FALSE(change.appended);
  lines.AddLine("two\r\nparts", true, At(0, 0, 0), 0);
  EXPECT_EQ(lines.Lines()[1], "[2026-03-07 00:00:00 UTC] twoparts");
  // Completing a line of an empty list starts one.
  CStatusLines empty;
  empty.AddLine("tail", false, At(1, 2, 3), 0);
  EXPECT_EQ(empty.Lines().at(0), "[2026-03-07 01:02:03 UTC] tail");
}

TEST(StatusLines, KeepsTheNewestHundredAndFollowsTheEnd) {
  // A list of six rows: at its end its top line is the sixth from last.
  constexpr int kRows = 6;
  CStatusLines lines;
  int top = 0;
  for (int i = 0; i < 101; ++i) {
    auto change = lines.AddLine("line " + std::to_string(i), true, At(1, 0, 0), top, kRows);
    EXPECT_TRUE(change.followEnd) << i;
    top = std::max(0, static_cast<int>(lines.Lines().size()) - kRows);
  }
  ASSERT_EQ(lines.Lines().size(), 100u);
  EXPECT_EQ(lines.Lines().front(), "[2026-03-07 01:00:00 UTC] line 1");

  // The operator scrolled back to line 10: new lines leave the list there,
  // one up for each dropped line so the same text stays in view.
  auto change = lines.AddLine("more", true, At(1, 0, 0), 10, kRows);
  EXPECT_FALSE(change.followEnd);
  EXPECT_EQ(change.removedFront, 1u);
  EXPECT_EQ(change.topIndex, 9);
  // While the last line is in view the list follows the end.
  change = lines.AddLine("more", true, At(1, 0, 0), 94, kRows);
  EXPECT_TRUE(change.followEnd);
  EXPECT_EQ(change.topIndex, 99);
  change = lines.AddLine("more", true, At(1, 0, 0), 93, kRows);
  EXPECT_FALSE(change.followEnd);
  // A short list follows within four lines of the end.
  change = lines.AddLine("more", true, At(1, 0, 0), 96, 2);
  EXPECT_TRUE(change.followEnd);
  change = lines.AddLine("more", true, At(1, 0, 0), 95, 2);
  EXPECT_FALSE(change.followEnd);
}

}  // namespace

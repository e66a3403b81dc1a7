// The decisions of the display bases, without a display.
#include "ui/display/DisplayMath.h"

#include <gtest/gtest.h>

namespace {

using namespace display;

TEST(DisplayMessages, RequestTable) {
  struct Row {
    int type;
    bool hide, show, fade, message;
  };
  for (const Row& r : {Row{0, false, false, true, false}, Row{1, true, false, false, false},
                       Row{2, true, false, true, false}, Row{3, false, false, false, true},
                       Row{4, false, true, false, false}, Row{5, false, true, false, true},
                       Row{6, false, false, false, false}, Row{-1, false, false, false, false}}) {
    MessageRequest m = MessageRequestFor(r.type);
    EXPECT_EQ(m.hideStrip, r.hide) << r.type;
    EXPECT_EQ(m.showStrip, r.show) << r.type;
    EXPECT_EQ(m.startFade, r.fade) << r.type;
    EXPECT_EQ(m.showMessage, r.message) << r.type;
  }
}

TEST(DisplayMessages, FadeFrom225TakesTwelveTicks) {
  int alpha = kMessageAlpha, ticks = 0;
  while (alpha > 0) {
    alpha = NextFadeAlpha(alpha);
    ++ticks;
  }
  EXPECT_EQ(ticks, 12);
  EXPECT_EQ(NextFadeAlpha(5), 0);
}

SYSTEMTIME At(int hour, int minute, int second, int ms = 0) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 26;
  t.wHour = WORD(hour);
  t.wMinute = WORD(minute);
  t.wSecond = WORD(second);
  t.wMilliseconds = WORD(ms);
  return t;
}

TEST(TimedProgress, PercentOfTheWayToTheEnd) {
  const SYSTEMTIME start = At(1, 0, 0);
  struct Row {
    SYSTEMTIME end, now;
    int percent;
    bool finished;
  };
  for (const Row& r : {
           Row{At(1, 1, 0), At(1, 0, 30), 50, false}, Row{At(1, 1, 0), At(1, 0, 0, 599), 0, false},
           Row{At(1, 1, 0), At(1, 0, 0, 600), 1, false},
           Row{At(1, 1, 0), At(1, 1, 0), 100, false},    // at the end, not past it
           Row{At(1, 1, 0), At(1, 1, 0, 1), 100, true},  // past: stop at 100
           Row{SYSTEMTIME{}, At(1, 0, 10), 100, true},   // no end time
           Row{At(1, 0, 0), At(1, 0, 0), 100, false},    // nothing to wait for
           Row{At(9, 0, 0), At(8, 0, 0), 87, false},     // eight hours: no overflow
       }) {
    TimedProgressStep s = TimedProgressAt(start, r.end, r.now);
    EXPECT_EQ(s.percent, r.percent) << SystemTimeToIsoString(r.now);
    EXPECT_EQ(s.finished, r.finished) << SystemTimeToIsoString(r.now);
  }
}

TEST(DisplayBorder, SelectedBeforeHoverBeforeFrame) {
  EXPECT_EQ(BorderFor(true, true, true), Border::Selected);
  EXPECT_EQ(BorderFor(false, true, true), Border::Hover);
  EXPECT_EQ(BorderFor(false, true, false), Border::Frame);  // hover colours thumbnails only
  EXPECT_EQ(BorderFor(false, false, true), Border::Frame);
}

TEST(DisplayCaption, OneOrTwoLines) {
  EXPECT_EQ(FilterCaption(0, "OI 557.7", false), "Filter #1: OI 557.7");
  EXPECT_EQ(FilterCaption(7, "Na", true), "Filter #8\nNa");
  EXPECT_FALSE(NeedsTwoLineCaption(90, 100));
  EXPECT_TRUE(NeedsTwoLineCaption(90.5, 100));
  Box b = MessageBox(200, 50, 700, 700);
  EXPECT_DOUBLE_EQ(b.x, 235);
  EXPECT_DOUBLE_EQ(b.y, 310);
  EXPECT_DOUBLE_EQ(b.w, 230);
  EXPECT_DOUBLE_EQ(b.h, 80);
  EXPECT_EQ(MessageFill(225), 0xe1343434u);
  EXPECT_EQ(MessageInk(0), 0x00ffffffu);
}

}  // namespace

// The display bases and the progress strip on the offscreen platform.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "KitTestSupport.h"
#include "support/TestSupport.h"
#include "ui/display/DisplayCtrlBase.h"
#include "ui/display/DisplayMath.h"

namespace {

// GoogleTest owns the environment and sets it up ahead of the tests, which construct widgets
// directly and so need Qt running by then.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using kit_test::Render;

// A display that counts its layouts and hands out a number as its content.
class SampleDisplay : public CDisplayCtrlBase {
 public:
  // The fixed size of 300 by 200 is what the pixel positions in the tests rely on; column 299, for
  // instance, is the right border.
  explicit SampleDisplay(int index) : CDisplayCtrlBase(index) { resize(300, 200); }
  bool HasData() const override { return hasData; }
  bool hasData = false;
  int layouts = 0;

 protected:
  void RepositionControls() override {
    // Counts the layout requests, so that tests can show which calls cause one and which must not.
    ++layouts;
    m_progress.setGeometry(10, height() - 22, width() - 20, 12);
  }
  // The 42 stands in for real content and is looked for again in the message that a click posts.
  std::unique_ptr<platform::MessagePayload> CopyContent() const override {
    return platform::MakePayload<int>(42);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Paints on plain black, so that blended colours can be worked out by hand and untouched
    // pixels are easy to recognise.
    p.fillRect(rect(), Qt::black);
    PaintBorder(p);
    PaintMessage(p);
  }
};

// A parent with or without a display inside. Without one m_pDisplay stays unset, which lets a test
// call the forwarding methods with nothing to forward to.
class SampleParent : public CDisplayParentCtrlBase {
 public:
  explicit SampleParent(bool withDisplay) {
    resize(220, 240);
    if (withDisplay) {
      display = new SampleDisplay(0);
      // Hands the display to Qt's parent ownership: it is deleted with this widget, and the
      // pointers kept here only refer to it.
      display->setParent(this);
      display->setGeometry(10, 10, 200, 200);
      m_pDisplay = display;
    }
  }
  bool HasData() const override { return m_pDisplay && m_pDisplay->HasData(); }
  SampleDisplay* display = nullptr;

 protected:
  void InitializeControl() override {}
};

// Sends the release alone, which is enough for the base display to treat it as a click.
void Click(QWidget& w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  kit_test::SendMouse(w, QEvent::MouseButtonRelease, at, button);
}

TEST(ProgressStrip, BarUpToThePercentWithTransparentCorners) {
  QWidget host;
  CProgressBar bar;
  bar.Create(&host, QRect(0, 0, 200, 12), 1);
  // Half of 200 pixels puts the end of the bar at x = 100, so the sample at 60 lies in the bar and
  // the one at 150 in the empty track.
  bar.SetPos(50);
  QImage image = Render(bar);
  kit_test::SaveScreenshot(image, "progress-strip-50");
  EXPECT_TRUE(kit_test::Near(image.pixelColor(60, 9), QColor(0x66, 0x8f, 0x25)));
  EXPECT_TRUE(kit_test::Near(image.pixelColor(150, 9), QColor(0xe0, 0xe4, 0xed)));
  EXPECT_LT(image.pixelColor(0, 0).alpha(), 64) << "the corner outside the rounding";
  // Above 100 the bar runs past the strip, clipped by it.
  bar.SetPos(150);
  image = Render(bar);
  EXPECT_TRUE(kit_test::Near(image.pixelColor(180, 9), QColor(0x66, 0x8f, 0x25), 30));
  EXPECT_LT(image.pixelColor(199, 0).alpha(), 64);
}

TEST(DisplayBase, InitialisedOnceWithAHiddenStrip) {
  QWidget host;
  SampleDisplay d(-1);
  d.Create(&host, QRect(0, 0, 300, 200), 600);
  // However much Create has already set up, this call must not add a second strip.
  d.EnsureInitialized();
  EXPECT_EQ(d.findChildren<CProgressBar*>().size(), 1);
  EXPECT_TRUE(d.ProgressStrip().isHidden());
  EXPECT_EQ(d.ProgressStrip().ControlId(), 1);
  EXPECT_EQ(d.DisplayIndex(), -1);
}

// A message with a long word is written smaller so that its panel, and
// every letter, stays inside the display.
TEST(DisplayBase, ALongMessageStaysInsideTheDisplay) {
  SampleDisplay d(0);
  d.show();
  d.ShowMessage(3, "INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE");
  QImage shown = Render(d);
  kit_test::SaveScreenshot(shown, "display-message-long");
  const int middle = shown.height() / 2;
  // Samples rows 70 to 130 near both edges. They have to show the black background, since a panel
  // that was too wide would cover them.
  for (int y = middle - 30; y <= middle + 30; y += 10) {
    EXPECT_EQ(shown.pixelColor(3, y), QColor(Qt::black)) << "panel cut at the left, row " << y;
    EXPECT_EQ(shown.pixelColor(shown.width() - 4, y), QColor(Qt::black))
        << "panel cut at the right, row " << y;
  }
  // Without this check a display that painted no message at all would pass the rows above.
  EXPECT_NE(shown.pixelColor(25, middle), QColor(Qt::black)) << "no panel";
}

// Walks through a whole fade by calling the timer handler directly. The alpha falls by 20 a tick:
// 225 - 11 * 20 = 5 is still visible, and the twelfth tick would take it below zero, so the
// message is hidden and the fade ends.
TEST(DisplayBase, MessageShowsAndFadesInTwelveTicks) {
  SampleDisplay d(0);
  d.show();
  d.ShowMessage(3, "Exposing");
  EXPECT_TRUE(d.IsMessageVisible());
  EXPECT_EQ(d.MessageAlpha(), 225);
  EXPECT_EQ(d.MessageText(), "Exposing");
  QImage shown = Render(d);
  kit_test::SaveScreenshot(shown, "display-message");
  // The panel left of the text: 0x343434 at alpha 225 over black.
  QFont font("sans-serif");
  font.setBold(true);
  font.setPixelSize(48);
  // Measures the text in the same bold 48 pixel font to find where the panel must lie; a change of
  // the message font has to be made here too.
  QRectF text = QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignCenter, "Exposing");
  display::Box box = display::MessageBox(text.width(), text.height(), 300, 200);
  QColor panel = shown.pixelColor(int(box.x) + 6, int(box.y + box.h / 2));
  // 0x34 is 52, and 52 * 225 / 255 is about 45.9, close to 0x2d. The tolerance of 3 takes up the
  // rounding.
  EXPECT_TRUE(kit_test::Near(panel, QColor(0x2d, 0x2d, 0x2d), 3)) << panel.name().toStdString();

  // An empty text of type 0 starts the fade; the message itself stays up until the ticks have run
  // out.
  d.ShowMessage(0, QString());
  EXPECT_TRUE(d.IsFading());
  d.ShowMessage(0, QString());  // no second fade
  // No events are processed inside this loop, so the real timer cannot add ticks of its own and
  // the count stays exact.
  for (int i = 0; i < 11; ++i) d.OnFadeTimer();
  EXPECT_TRUE(d.IsMessageVisible());
  EXPECT_EQ(d.MessageAlpha(), 5);
  d.OnFadeTimer();
  EXPECT_FALSE(d.IsMessageVisible());
  EXPECT_FALSE(d.IsFading());

  // A new text during a fade stops it and shows at full alpha.
  d.ShowMessage(3, "One");
  d.ShowMessage(2, QString());
  d.OnFadeTimer();
  d.ShowMessage(5, "Two");
  EXPECT_FALSE(d.IsFading());
  EXPECT_EQ(d.MessageAlpha(), 225);
  EXPECT_EQ(d.MessageText(), "Two");
  EXPECT_FALSE(d.ProgressStrip().isHidden());  // type 5 shows the strip

  // Unknown types change nothing.
  d.ShowMessage(6, "Nope");
  d.ShowMessage(-1, "Nope");
  EXPECT_EQ(d.MessageText(), "Two");
  EXPECT_FALSE(d.IsFading());
}

// Lets the event loop deliver the ticks. The test that calls OnFadeTimer by hand would not notice
// a timer that was never started or connected.
TEST(DisplayBase, TheRealFadeTimerEndsTheMessage) {
  SampleDisplay d(0);
  d.show();
  d.ShowMessage(3, "Done");
  d.ShowMessage(0, QString());
  ASSERT_TRUE(kit_test::WaitUntil([&] { return !d.IsMessageVisible(); }))
      << "the message did not fade";
  EXPECT_FALSE(d.IsFading());
}

// A display never shown still keeps its strip inside itself: showing the
// progress must not open a window of its own.
TEST(DisplayBase, StripBelongsToTheDisplayBeforeItShows) {
  SampleDisplay d(0);
  // Called before the display is shown or explicitly initialised. A strip without a parent at this
  // point would become a top-level window as soon as it was made visible.
  d.SetProgress(30, TRUE, FALSE);
  EXPECT_EQ(d.ProgressStrip().parentWidget(), &d);
  EXPECT_FALSE(d.ProgressStrip().isWindow());
}

// Types 4 and 1 show and hide the strip directly. The progress flag and the layout count stay as
// they were, unlike with SetProgress.
TEST(DisplayBase, StripTypesLeaveTheProgressFlag) {
  SampleDisplay d(0);
  d.show();
  d.ShowMessage(4, QString());
  EXPECT_FALSE(d.ProgressStrip().isHidden());
  EXPECT_FALSE(d.IsProgressVisible());
  d.ShowMessage(1, QString());
  EXPECT_TRUE(d.ProgressStrip().isHidden());
  EXPECT_EQ(d.layouts, 0);
}

TEST(DisplayBase, ProgressLaysOutOnlyWhenItsVisibilityChanges) {
  SampleDisplay d(0);
  d.show();
  d.SetProgress(50, TRUE, FALSE);
  EXPECT_EQ(d.layouts, 1);
  EXPECT_FALSE(d.ProgressStrip().isHidden());
  EXPECT_EQ(d.ProgressStrip().GetPos(), 50);
  // The strip is already visible, so only its value changes and no second layout is asked for.
  d.SetProgress(60, TRUE, FALSE);
  EXPECT_EQ(d.layouts, 1);
  d.SetProgress(0, FALSE, FALSE);
  EXPECT_EQ(d.layouts, 2);
  EXPECT_TRUE(d.ProgressStrip().isHidden());
  kit_test::SaveScreenshot(Render(d), "display-progress-hidden");
}

TEST(DisplayBase, TimedProgressRunsOnTheProgramClock) {
  // The test keeps its own reference to the clock so that it can advance it while the scope has it
  // installed.
  auto clock = std::make_shared<platform::FastClock>(1e-9);  // stands still unless advanced
  platform::ScopedClock scope(clock);
  SampleDisplay d(0);
  d.show();
  SYSTEMTIME end = AddSeconds(GetUtcSystemTime(), 60);
  d.StartTimedProgress(end);
  EXPECT_TRUE(d.IsTimedProgressRunning());
  clock->Advance(std::chrono::seconds(30));
  d.OnTimedProgressTimer();
  // 30 of the 60 seconds have passed, hence 50; 15 more make 45 of 60, hence 75.
  EXPECT_EQ(d.ProgressPercent(), 50);
  EXPECT_TRUE(d.IsProgressVisible());
  EXPECT_EQ(d.layouts, 1);
  clock->Advance(std::chrono::seconds(15));
  d.OnTimedProgressTimer();
  EXPECT_EQ(d.ProgressPercent(), 75);
  EXPECT_EQ(d.layouts, 1);
  kit_test::SaveScreenshot(Render(d), "display-timed-progress-75");
  // Goes to 61 seconds, one past the end, so the 100 below shows that the percentage is capped and
  // the timer stops itself.
  clock->Advance(std::chrono::seconds(16));
  d.OnTimedProgressTimer();
  EXPECT_EQ(d.ProgressPercent(), 100);
  EXPECT_FALSE(d.IsTimedProgressRunning());

  // An unset end shows 100 at once (through the real timer) and stops.
  d.StartTimedProgress(SYSTEMTIME{});
  // The Qt timer runs on real time even though the program clock stands still, so waiting for it
  // works.
  ASSERT_TRUE(kit_test::WaitUntil([&] { return !d.IsTimedProgressRunning(); }))
      << "the timed progress did not stop";
  EXPECT_EQ(d.ProgressPercent(), 100);

  // SetProgress with stopTimed stops a running one.
  d.StartTimedProgress(AddSeconds(GetUtcSystemTime(), 600));
  d.SetProgress(10, TRUE, TRUE);
  EXPECT_FALSE(d.IsTimedProgressRunning());
}

// Adds the conditions for a selecting click one at a time: data, then the thumbnail flag, then the
// left button. Nothing is posted to the view until all three are met.
TEST(DisplayBase, ThumbnailClickSelectsAndReportsACopy) {
  testing_support::RecordingMessageTarget view;
  SampleDisplay d(3);
  d.SetViewTarget(&view);
  d.show();
  d.ShowMessage(3, "Saved");
  Click(d, QPoint(50, 50));
  EXPECT_TRUE(d.IsFading()) << "a click starts the fade";
  EXPECT_FALSE(d.IsSelected()) << "no data, not a thumbnail";
  d.hasData = true;
  Click(d, QPoint(50, 50));
  EXPECT_FALSE(d.IsSelected()) << "not a thumbnail";
  d.SetThumbnail(TRUE);
  Click(d, QPoint(50, 50), Qt::RightButton);
  EXPECT_FALSE(d.IsSelected());
  EXPECT_EQ(view.Count(platform::WM_DISPLAY_CLICKED), 0u);
  Click(d, QPoint(50, 50));
  EXPECT_TRUE(d.IsSelected());
  auto messages = view.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, platform::WM_DISPLAY_CLICKED);
  // wParam carries the index the display was built with.
  EXPECT_EQ(messages[0].wParam, 3u);
  ASSERT_NE(platform::PayloadAs<int>(messages[0].payload.get()), nullptr);
  // The payload comes from CopyContent, so the view gets a value of its own and not a reference
  // into the display.
  EXPECT_EQ(*platform::PayloadAs<int>(messages[0].payload.get()), 42);
}

// A click on a thumbnail whose frame is still being taken keeps its
// progress; only a shown message takes the strip away with it.
TEST(DisplayBase, ClickHidesTheStripOnlyWithAMessage) {
  testing_support::RecordingMessageTarget view;
  SampleDisplay d(1);
  d.SetViewTarget(&view);
  d.SetThumbnail(TRUE);
  d.hasData = true;
  d.show();
  d.EnsureInitialized();
  d.SetProgress(40, TRUE, TRUE);
  // isVisible is true only while the display itself is shown, so the show call above is needed.
  // isHidden, used in other tests, reads the strip's own state alone.
  ASSERT_TRUE(d.ProgressStrip().isVisible());
  Click(d, QPoint(50, 50));
  EXPECT_TRUE(d.IsSelected());
  EXPECT_TRUE(d.ProgressStrip().isVisible()) << "no message: the progress stays";
  d.ShowMessage(3, "Saved");
  // Progress is set again after the message, so that the click below has a strip to take away.
  d.SetProgress(60, TRUE, TRUE);
  Click(d, QPoint(50, 50));
  EXPECT_TRUE(d.IsFading());
  EXPECT_FALSE(d.ProgressStrip().isVisible()) << "the message goes with its strip";
}

TEST(DisplayBase, BorderColourFollowsSelectionAndHover) {
  SampleDisplay d(0);
  d.show();
  // Samples the left edge halfway down, clear of the corners.
  auto border = [&] { return Render(d).pixelColor(0, 100); };
  EXPECT_EQ(border(), QColor(0x14, 0x14, 0x14));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // sendEvent delivers the event at once. No leave event follows, so the display stays hovered for
  // the rest of the test, and setting the thumbnail flag is enough to change the colour.
  QCoreApplication::sendEvent(&d, &enter);
  EXPECT_EQ(border(), QColor(0x14, 0x14, 0x14)) << "hover colours thumbnails only";
  d.SetThumbnail(TRUE);
  EXPECT_EQ(border(), QColor(0xeb, 0x89, 0x09));
  d.SetSelected(TRUE);
  // Selection wins over hover, which is still on here.
  EXPECT_EQ(border(), QColor(0x00, 0x8b, 0xed));
  // The right and bottom edges sit on the last pixel.
  EXPECT_EQ(Render(d).pixelColor(299, 100), QColor(0x00, 0x8b, 0xed));
}

TEST(DisplayParent, CaptionAndForwarding) {
  SampleParent parent(true);
  parent.SetFilterLabelSource([](int i) { return i == 0 ? std::string("OI 557.7 nm") : "Na"; });
  EXPECT_EQ(parent.CaptionText(), "") << "the main display shows no caption";
  parent.show();
  parent.SetFilterIndex(0);
  // The index is zero-based and the caption counts from 1.
  EXPECT_EQ(parent.CaptionText(), "Filter #1: OI 557.7 nm");
  QImage image = Render(parent, QColor(60, 60, 70));
  kit_test::SaveScreenshot(image, "display-parent-caption");
  // The drop shadow darkens the background just outside the display.
  EXPECT_LT(image.pixelColor(212, 100).red(), 60);
  EXPECT_EQ(image.pixelColor(219, 100), QColor(60, 60, 70));

  // At 60 pixels wide the caption breaks into two lines, and the line break takes the place of the
  // colon.
  parent.display->setGeometry(10, 10, 60, 60);
  EXPECT_EQ(parent.CaptionText(), "Filter #1\nOI 557.7 nm");

  parent.SetSelected(TRUE);
  EXPECT_TRUE(parent.display->IsSelected());
  parent.SetThumbnail(TRUE);
  EXPECT_TRUE(parent.display->IsThumbnail());
  parent.SetHideProgressOnData(FALSE);
  EXPECT_FALSE(parent.display->HideProgressOnData());
  parent.SetSaving(TRUE);
  EXPECT_TRUE(parent.display->IsSaving());
  parent.ShowMessage(3, "Hello");
  EXPECT_EQ(parent.display->MessageText(), "Hello");
  parent.StartTimedProgress(AddSeconds(GetUtcSystemTime(), 100));
  EXPECT_TRUE(parent.display->IsTimedProgressRunning());
  parent.SetProgress(20, TRUE);  // stops the timed progress
  EXPECT_FALSE(parent.display->IsTimedProgressRunning());
  EXPECT_EQ(parent.display->ProgressPercent(), 20);

  // With no display to forward to, these calls must simply do nothing; the test passes if none of
  // them follows the null pointer.
  SampleParent empty(false);
  empty.SetSelected(TRUE);
  empty.ShowMessage(3, "x");
  empty.SetProgress(5, TRUE);
  empty.SetFilterIndex(1);
  EXPECT_FALSE(empty.HasData());
}

}  // namespace

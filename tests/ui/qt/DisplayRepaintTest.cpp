// The main image display as it runs live: a repaint is one picture, however
// many overlays are on, and every zoom ends on its target whatever the
// frame's shape.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTimer>

#include "KitTestSupport.h"
#include "support/TestSupport.h"
#include "ui/display/ImageDisplayParentCtrl.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using imagedisplay::RectF;
const auto Mouse = kit_test::SendMouse;

BitmapPtr GreyFrame(int w, int h) {
  BitmapPtr b(FreeImage_Allocate(w, h, 8));
  for (int y = 0; y < h; ++y) {
    BYTE* line = FreeImage_GetScanLine(b.get(), y);
    for (int x = 0; x < w; ++x) line[x] = static_cast<BYTE>((x + 2 * y) & 0xff);
  }
  return b;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& w) { w.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

struct LiveDisplay {
  explicit LiveDisplay(bool crossSection) : frame(-1) {
    frame.resize(416, crossSection ? 500 : 416);
    frame.EnsureInitialized();
    frame.ShowCrossSection(crossSection);
    frame.SetSelectionEnabled(TRUE);
    frame.SetPanEnabled(TRUE);
    frame.SetZoomEnabled(TRUE);
    frame.SetHistogramEnabled(TRUE);
    frame.show();
  }
  CImageDisplayCtrl& d() { return frame.Display(); }
  void Show(FIBITMAP* bitmap) {
    const int before = d().ShownCount();
    frame.SetImage(bitmap, 8);
    ASSERT_TRUE(WaitUntil([&] { return d().ShownCount() > before && !d().IsProcessing(); }));
  }
  CImageDisplayParentCtrl frame;
};

TEST(DisplayRepaint, OverlaysOnDoNotRepaintForever) {
  LiveDisplay m(true);
  BitmapPtr f = GreyFrame(400, 400);
  m.Show(f.get());
  m.frame.ShowHistogram(TRUE);
  ASSERT_TRUE(WaitUntil([&] { return !m.d().HistogramOverlay().ShowsPlaceholder(); }));
  const QPoint at(200, 180);
  Mouse(m.d(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(m.d(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(m.d().IsPointSelected());
  // Let the click's own paints and the profiles settle.
  ASSERT_TRUE(WaitUntil([&] { return m.frame.HasData(); }));
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 20);

  PaintCounter display(m.d());
  PaintCounter overlay(m.d().HistogramOverlay());
  int ticks = 0;
  QTimer clock;
  clock.setInterval(250);
  QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
  clock.start();
  QElapsedTimer run;
  run.start();
  while (run.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Nothing changed in these 500 ms: a handful of paints at most, not one
  // per pass of the event loop.
  EXPECT_LE(display.count, 4) << "the display keeps repainting itself";
  EXPECT_LE(overlay.count, 4) << "the overlay keeps repainting";
  // The clock of the view is not starved.
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 2; }, 5000)) << "a 250 ms timer did not fire";
  clock.stop();

  // A change still reaches the screen and the panes: one key step repaints.
  const int before = display.count;
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(&m.d(), &right);
  EXPECT_GT(display.count, before);
}

// Zoom In, Zoom Out, To Fit and To Selection on square, landscape and
// portrait frames: the last step of each animation is its target.
TEST(DisplayRepaint, EveryZoomEndsOnItsTarget) {
  struct Shape {
    int w, h;
  };
  enum Command { In, Out, Fit, Selection };
  for (Shape shape : {Shape{800, 800}, Shape{1392, 1040}, Shape{1040, 1392}}) {
    for (Command command : {In, Out, Fit, Selection}) {
      SCOPED_TRACE(testing::Message() << shape.w << " x " << shape.h << ", command " << command);
      LiveDisplay m(false);
      BitmapPtr f = GreyFrame(shape.w, shape.h);
      m.Show(f.get());
      auto finish = [&] {
        for (int i = 0; i < 100 && m.d().IsAnimating(); ++i) m.d().OnAnimationTimer();
        ASSERT_FALSE(m.d().IsAnimating());
        kit_test::Render(m.d());  // the paint commits the rectangle
      };
      if (command == Out) {
        m.d().ZoomBy(2.0);
        finish();
        m.d().ZoomBy(2.0);
        finish();
      }
      if (command == Fit) {
        m.d().ZoomBy(2.0);
        finish();
      }
      switch (command) {
        case In:
          m.d().ZoomBy(2.0);
          break;
        case Out:
          m.d().ZoomBy(0.5);
          break;
        case Fit:
          m.d().ZoomToFit();
          break;
        case Selection: {
          Mouse(m.d(), QEvent::MouseButtonPress, QPoint(150, 120), Qt::LeftButton, Qt::LeftButton);
          Mouse(m.d(), QEvent::MouseMove, QPoint(260, 300), Qt::NoButton, Qt::LeftButton);
          Mouse(m.d(), QEvent::MouseButtonRelease, QPoint(260, 300), Qt::LeftButton, Qt::NoButton);
          ASSERT_TRUE(m.d().IsSelectionValid());
          m.d().ZoomToSelection();
          break;
        }
      }
      ASSERT_TRUE(m.d().IsAnimating());
      const RectF target = m.d().AnimationTarget();
      finish();
      EXPECT_EQ(m.d().CommittedRect(), target)
          << "ended at (" << m.d().CommittedRect().x << "," << m.d().CommittedRect().y << ","
          << m.d().CommittedRect().w << "," << m.d().CommittedRect().h << "), target (" << target.x
          << "," << target.y << "," << target.w << "," << target.h << ")";
      // The target is centred where the zoom was aimed: inside the frame.
      EXPECT_GE(target.x, 0);
      EXPECT_LE(target.x + target.w, shape.w);
      EXPECT_LE(target.y + target.h, shape.h);
    }
  }
}

}  // namespace

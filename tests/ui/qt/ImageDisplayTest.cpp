// The image display and its frame on the offscreen platform: frames shown
// through the worker, the mouse and keys, zoom and pan, the value box, the
// cross-section panes, and a burst of frames.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "KitTestSupport.h"
#include "support/TestSupport.h"
#include "ui/display/ImageDisplayParentCtrl.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using imagedisplay::PointI;
using kit_test::Render;
const auto Mouse = kit_test::SendMouse;

// A grey frame whose pixel at (x, y), y from the top, is value(x, y).
BitmapPtr Frame(int w, int h, int bpp, const std::function<int(int, int)>& value) {
  BitmapPtr b(bpp == 16 ? FreeImage_AllocateT(FIT_UINT16, w, h, 16)
                        : FreeImage_Allocate(w, h, bpp));
  for (int y = 0; y < h; ++y) {
    BYTE* line = FreeImage_GetScanLine(b.get(), h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const int v = value(x, y);
      if (bpp == 16) {
        reinterpret_cast<uint16_t*>(line)[x] = static_cast<uint16_t>(v);
      } else if (bpp == 8) {
        line[x] = static_cast<BYTE>(v);
      } else {
        line[3 * x] = static_cast<BYTE>(v);            // blue
        line[3 * x + 1] = static_cast<BYTE>(v >> 8);   // green
        line[3 * x + 2] = static_cast<BYTE>(v >> 16);  // red
      }
    }
  }
  return b;
}

void Click(QWidget& w, QPoint at) {
  Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A main display of 400 x 400 inside its frame, shown and initialised.
struct MainDisplay {
  explicit MainDisplay(bool crossSection = false) : frame(-1) {
    frame.resize(416, crossSection ? 500 : 416);
    frame.EnsureInitialized();
    frame.ShowCrossSection(crossSection);
    frame.SetSelectionEnabled(TRUE);
    frame.SetPanEnabled(TRUE);
    frame.SetZoomEnabled(TRUE);
    frame.show();
  }
  CImageDisplayCtrl& d() { return frame.Display(); }
  // Sets the frame and waits until the worker's result is painted.
  void Show(FIBITMAP* bitmap, int depth) {
    const int before = d().ShownCount();
    frame.SetImage(bitmap, depth);
    ASSERT_TRUE(WaitUntil([&] { return d().ShownCount() > before && !d().IsProcessing(); }))
        << "the frame was never processed";
    Render(d());
  }
  void FinishAnimation() {
    for (int i = 0; i < 100 && d().IsAnimating(); ++i) d().OnAnimationTimer();
    ASSERT_FALSE(d().IsAnimating()) << "the animation did not end";
    Render(d());
  }
  CImageDisplayParentCtrl frame;
};

TEST(ImageDisplay, PlaceholderUntilAFrameIsProcessed) {
  MainDisplay m;
  QImage empty = Render(m.d());
  kit_test::SaveScreenshot(empty, "image-display-empty");
  EXPECT_FALSE(m.d().HasImage());
  EXPECT_NE(empty.pixelColor(5, 5), QColor(Qt::black)) << "the hatch fills an empty display";

  BitmapPtr f = Frame(200, 200, 8, [](int x, int) { return x; });
  m.Show(f.get(), 8);
  QImage shown = Render(m.d());
  kit_test::SaveScreenshot(shown, "image-display-gradient");
  // 200 pixels over 400: column 150 is image column 75.
  EXPECT_TRUE(kit_test::Near(shown.pixelColor(301, 200), QColor(150, 150, 150), 3));
  EXPECT_TRUE(kit_test::Near(shown.pixelColor(41, 200), QColor(20, 20, 20), 3));
  // The caller keeps and frees its own bitmap: the display holds a copy.
  f.reset();
  BitmapPtr copy = m.d().CloneImage();
  ASSERT_TRUE(copy);
  EXPECT_EQ(FreeImage_GetWidth(copy.get()), 200u);
}

TEST(ImageDisplay, ValueBoxShowsThePixelUnderTheClick) {
  MainDisplay m;
  // 101 columns: scan lines are padded, the value must still be the pixel's.
  BitmapPtr f = Frame(101, 101, 8, [](int x, int y) { return (x * 3 + y) % 256; });
  m.Show(f.get(), 8);
  const imagedisplay::RectF d = m.d().DestinationRect();
  const double s = d.w / 101;
  Click(m.d(), QPoint(int(d.x + 37 * s + s / 2), int(d.y + 50 * s + s / 2)));
  EXPECT_TRUE(m.d().IsPointSelected());
  EXPECT_EQ(m.d().Point(), (PointI{37, 50}));
  EXPECT_EQ(m.d().ValueBoxText(), "Value: 161 / 255\nPoint: (37,50)");
  kit_test::SaveScreenshot(Render(m.d()), "image-display-value-box");

  // A 16-bit frame: the raw value over 65535, whatever the picture shows.
  BitmapPtr wide = Frame(101, 101, 16, [](int x, int y) { return x * 40 + y; });
  m.Show(wide.get(), 12);
  EXPECT_EQ(m.d().ValueBoxText(), "Value: 1530 / 65535\nPoint: (37,50)");
  EXPECT_EQ(m.d().GetBitDepth(), 12);
  // A colour frame: red, green and blue with three digits.
  BitmapPtr colour = Frame(101, 101, 24, [](int, int) { return 0x10203; });
  m.Show(colour.get(), 24);
  EXPECT_EQ(m.d().ValueBoxText(), "Value: (001,002,003)\nPoint: (37,50)");
}

TEST(ImageDisplay, ClickInTheLetterboxClearsThePoint) {
  MainDisplay m;
  BitmapPtr f = Frame(200, 100, 8, [](int, int) { return 90; });
  m.Show(f.get(), 8);
  Click(m.d(), QPoint(200, 200));
  ASSERT_TRUE(m.d().IsPointSelected());
  Click(m.d(), QPoint(200, 20));  // above the picture
  EXPECT_FALSE(m.d().IsPointSelected());
}

TEST(ImageDisplay, ZoomInMapsClicksThroughTheNewRectangle) {
  MainDisplay m;
  BitmapPtr f = Frame(2048, 2048, 8, [](int x, int y) { return (x + y) & 0xff; });
  m.Show(f.get(), 8);
  m.d().ZoomBy(2.0);
  EXPECT_TRUE(m.d().IsAnimating());
  m.FinishAnimation();
  const imagedisplay::RectF c = m.d().CommittedRect();
  EXPECT_FLOAT_EQ(c.w, 1024);
  EXPECT_FLOAT_EQ(c.x, 512);
  // The centre of the client is now the centre of the zoomed rectangle.
  Click(m.d(), QPoint(200, 200));
  EXPECT_EQ(m.d().Point(), (PointI{1024, 1024}));
  // Zoom to fit brings the whole frame back.
  m.d().ZoomToFit();
  m.FinishAnimation();
  EXPECT_FLOAT_EQ(m.d().CommittedRect().w, 2048);
}

TEST(ImageDisplay, RightDragPansAndStopsAtTheBorder) {
  MainDisplay m;
  BitmapPtr f = Frame(1000, 1000, 8, [](int x, int) { return x & 0xff; });
  m.Show(f.get(), 8);
  m.d().ZoomBy(4.0);
  m.FinishAnimation();
  const imagedisplay::RectF before = m.d().CommittedRect();
  ASSERT_FLOAT_EQ(before.w, 250);
  Mouse(m.d(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::RightButton, Qt::RightButton);
  Mouse(m.d(), QEvent::MouseMove, QPoint(160, 220), Qt::NoButton, Qt::RightButton);
  Render(m.d());
  // 250 image pixels over 400 client pixels: 40 to the left is 25 to the right.
  EXPECT_FLOAT_EQ(m.d().CommittedRect().x, before.x + 25);
  EXPECT_FLOAT_EQ(m.d().CommittedRect().y, before.y - 12.5);
  Mouse(m.d(), QEvent::MouseMove, QPoint(-5000, 200), Qt::NoButton, Qt::RightButton);
  Render(m.d());
  EXPECT_FLOAT_EQ(m.d().CommittedRect().x, 750) << "stops at the right border";
  Mouse(m.d(), QEvent::MouseButtonRelease, QPoint(0, 200), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(m.d().IsPointSelected()) << "a pan is no click";
}

TEST(ImageDisplay, BothButtonsZoomAndSelectNoPoint) {
  MainDisplay m;
  BitmapPtr f = Frame(512, 512, 8, [](int, int) { return 50; });
  m.Show(f.get(), 8);
  Mouse(m.d(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
  Mouse(m.d(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::RightButton,
        Qt::LeftButton | Qt::RightButton);
  EXPECT_EQ(m.d().CurrentCursor(), imagedisplay::Cursor::Zoom);
  // Moving right zooms in.
  Mouse(m.d(), QEvent::MouseMove, QPoint(250, 200), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
  Render(m.d());
  EXPECT_FLOAT_EQ(m.d().CommittedRect().w, 412);
  Mouse(m.d(), QEvent::MouseButtonRelease, QPoint(250, 200), Qt::LeftButton, Qt::RightButton);
  Mouse(m.d(), QEvent::MouseButtonRelease, QPoint(250, 200), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(m.d().IsPointSelected());
  // The next plain click selects again.
  Click(m.d(), QPoint(200, 200));
  EXPECT_TRUE(m.d().IsPointSelected());
}

TEST(ImageDisplay, RubberBandEitherWayZoomsToTheSameSquare) {
  auto zoomAfterDrag = [](QPoint from, QPoint to) {
    MainDisplay m;
    BitmapPtr f = Frame(800, 800, 8, [](int x, int y) { return (x ^ y) & 0xff; });
    m.Show(f.get(), 8);
    Mouse(m.d(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(m.d(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(m.d(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(m.d(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(m.d().IsSelectionValid());
    EXPECT_FALSE(m.d().IsPointSelected()) << "a drag is no click";
    kit_test::SaveScreenshot(Render(m.d()), "image-display-rubber-band");
    m.d().ZoomToSelection();
    EXPECT_FALSE(m.d().IsSelectionValid());
    return m.d().AnimationTarget();
  };
  imagedisplay::RectF forward = zoomAfterDrag(QPoint(100, 100), QPoint(300, 250));
  imagedisplay::RectF backward = zoomAfterDrag(QPoint(300, 250), QPoint(100, 100));
  EXPECT_EQ(forward, backward);
  EXPECT_FLOAT_EQ(forward.w, 401);
}

TEST(ImageDisplay, ArrowKeysMoveThePointAndThePanesFollow) {
  MainDisplay m(true);
  ASSERT_TRUE(m.frame.IsCrossSectionVisible());
  std::shared_ptr<CROSS_SECTION_DATA> last;
  QObject::connect(&m.d(), &CImageDisplayCtrl::CrossSectionReady,
                   [&](std::shared_ptr<CROSS_SECTION_DATA> data) { last = std::move(data); });
  // Pixel = column + 100 * (row is 1): the profiles name the point.
  BitmapPtr f = Frame(200, 200, 8, [](int x, int y) { return y == 1 ? 200 : x; });
  m.Show(f.get(), 8);
  const imagedisplay::RectF d = m.d().DestinationRect();
  const double s = d.w / 200;
  Click(m.d(), QPoint(int(d.x + 10 * s + 1), int(d.y + 1 * s + 1)));
  ASSERT_EQ(m.d().Point(), (PointI{10, 1}));
  ASSERT_TRUE(WaitUntil([&] { return last != nullptr; })) << "no profiles for the click";
  EXPECT_EQ(last->RawRow[5], 200) << "row 1";
  EXPECT_EQ(last->RawColumn[0], 10) << "column 10";
  EXPECT_EQ(last->RawColumn[1], 200);
  EXPECT_FALSE(m.frame.RowPane().ShowsPlaceholder());

  last.reset();
  QTest::keyClick(&m.d(), Qt::Key_Right);
  QTest::keyClick(&m.d(), Qt::Key_Down);
  EXPECT_EQ(m.d().Point(), (PointI{11, 2}));
  // Column 11 through row 2.
  ASSERT_TRUE(WaitUntil([&] { return last && last->RawColumn[0] == 11 && last->RawRow[5] == 5; }))
      << "the panes kept the old point's profiles";
  kit_test::SaveScreenshot(Render(m.frame, QColor(40, 40, 40)), "image-display-cross-section");

  // At the border the keys stop.
  for (int i = 0; i < 15; ++i) QTest::keyClick(&m.d(), Qt::Key_Left);
  EXPECT_EQ(m.d().Point().x, 0);
  m.frame.ClearPoint();
  EXPECT_FALSE(m.d().IsPointSelected());
  EXPECT_TRUE(m.frame.RowPane().ShowsPlaceholder()) << "clear selection clears the panes";
}

TEST(ImageDisplay, LatestFrameWinsUnderABurst) {
  MainDisplay m;
  BitmapPtr first = Frame(640, 480, 16, [](int, int) { return 0; });
  m.Show(first.get(), 16);
  // Each frame's pixels carry its number in the high byte.
  for (int k = 1; k <= 40; ++k) {
    BitmapPtr f = Frame(640, 480, 16, [k](int, int) { return k << 8; });
    m.frame.SetImage(f.get(), 16);
  }
  ASSERT_TRUE(WaitUntil([&] {
    QImage copy = m.d().DisplayCopy();
    return !m.d().IsProcessing() && !copy.isNull() && qGray(copy.pixel(3, 3)) == 40;
  })) << "the last frame of the burst was never shown";
  // Every run posts its result before it ends: deliver them all, then count.
  QCoreApplication::processEvents();
  EXPECT_LE(m.d().ShownCount(), 41) << "no frame is processed twice";
}

// A paint that finds the first frame not processed yet (the window was
// shown before it came) waits for the run going on instead of asking for
// a second run of the same frame.
TEST(ImageDisplay, APaintDuringTheFirstRunAsksForNoSecond) {
  MainDisplay m;
  BitmapPtr f = Frame(2048, 2048, 16, [](int x, int) { return x << 5; });
  m.frame.SetImage(f.get(), 16);
  int paintsWhileBusy = 0;
  for (; paintsWhileBusy < 5 && m.d().IsProcessing(); ++paintsWhileBusy) Render(m.d());
  ASSERT_TRUE(WaitUntil([&] { return m.d().ShownCount() > 0 && !m.d().IsProcessing(); }))
      << "the frame was never processed";
  QCoreApplication::processEvents();
  EXPECT_EQ(m.d().ShownCount(), 1) << "processed again after " << paintsWhileBusy << " paints";
  EXPECT_EQ(qGray(m.d().DisplayCopy().pixel(2047, 0)), (2047 << 5) >> 8);
}

TEST(ImageDisplay, SettingChangeDuringProcessingIsShown) {
  MainDisplay m;
  BitmapPtr f = Frame(1024, 1024, 16, [](int x, int) { return 1000 + x; });
  m.Show(f.get(), 16);
  EXPECT_EQ(qGray(m.d().DisplayCopy().pixel(1023, 0)), (1000 + 1023) >> 8);
  m.frame.SetImage(f.get(), 16);
  m.frame.SetStretch(TRUE);  // while the worker may still run on the old setting
  ASSERT_TRUE(WaitUntil([&] {
    return !m.d().IsProcessing() && qGray(m.d().DisplayCopy().pixel(1023, 0)) == 255;
  })) << "the stretch never reached the picture";
  EXPECT_EQ(qGray(m.d().DisplayCopy().pixel(0, 0)), 0);
  // Crop without stretch leaves the frame as it arrived.
  m.frame.SetStretch(FALSE);
  m.frame.SetCrop(TRUE, 5, 95);
  ASSERT_TRUE(WaitUntil([&] {
    return !m.d().IsProcessing() && qGray(m.d().DisplayCopy().pixel(1023, 0)) == (2023 >> 8);
  }));
}

TEST(ImageDisplay, FrameDuringAnAnimationIsShownWhenItEnds) {
  MainDisplay m;
  BitmapPtr a = Frame(300, 300, 8, [](int, int) { return 10; });
  m.Show(a.get(), 8);
  m.d().ZoomBy(2.0);
  BitmapPtr b = Frame(300, 300, 8, [](int, int) { return 220; });
  m.frame.SetImage(b.get(), 8);
  b.reset();
  EXPECT_EQ(qGray(m.d().DisplayCopy().pixel(0, 0)), 10) << "not during the animation";
  m.FinishAnimation();
  ASSERT_TRUE(WaitUntil([&] {
    return !m.d().IsProcessing() && qGray(m.d().DisplayCopy().pixel(0, 0)) == 220;
  })) << "the frame that came during the animation was lost";
  EXPECT_FLOAT_EQ(m.d().CommittedRect().w, 150) << "the zoom stays for a frame of the same size";
}

TEST(ImageDisplay, NewSizeResetsZoomAndMovesThePoint) {
  MainDisplay m;
  BitmapPtr a = Frame(800, 800, 8, [](int, int) { return 10; });
  m.Show(a.get(), 8);
  m.d().ZoomBy(2.0);
  m.FinishAnimation();
  Click(m.d(), QPoint(200, 200));
  const PointI p = m.d().Point();
  BitmapPtr b = Frame(400, 400, 8, [](int, int) { return 10; });
  m.Show(b.get(), 8);
  EXPECT_FLOAT_EQ(m.d().CommittedRect().w, 400);
  EXPECT_EQ(m.d().Point(), (PointI{p.x / 2, p.y / 2}));
}

TEST(ImageDisplay, ThumbnailClickReportsACopyToTheView) {
  testing_support::RecordingMessageTarget view;
  CImageDisplayParentCtrl thumb(3);
  thumb.resize(216, 240);
  thumb.EnsureInitialized();
  thumb.SetThumbnail(TRUE);
  thumb.Display().SetViewTarget(&view);
  thumb.SetFilterLabelSource(
      [](int i) { return i == 3 ? std::string("OI 630.0") : std::string(); });
  thumb.show();
  // Without a frame a click reports nothing.
  Click(thumb.Display(), QPoint(50, 50));
  EXPECT_EQ(view.Count(platform::WM_DISPLAY_CLICKED), 0u);
  BitmapPtr f = Frame(64, 64, 8, [](int x, int) { return x; });
  thumb.SetImage(f.get(), 8);
  thumb.SetImage(nullptr, 8);  // ignored
  ASSERT_TRUE(WaitUntil([&] { return thumb.Display().ShownCount() > 0; }));
  Render(thumb.Display());
  Click(thumb.Display(), QPoint(50, 50));
  std::vector<platform::Message> got = view.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, platform::WM_DISPLAY_CLICKED);
  EXPECT_EQ(got[0].wParam, 3u);
  BitmapPtr* copy = platform::PayloadAs<BitmapPtr>(got[0].payload.get());
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ(FreeImage_GetWidth(copy->get()), 64u);
  EXPECT_TRUE(thumb.Display().IsSelected());
  EXPECT_FALSE(thumb.Display().IsPointSelected()) << "a thumbnail selects no point";
  EXPECT_EQ(thumb.CaptionText(), "Filter #4: OI 630.0");
  kit_test::SaveScreenshot(Render(thumb, QColor(40, 40, 40)), "image-thumbnail-selected");
}

TEST(ImageDisplay, HistogramOverlayAvoidsTheCursor) {
  MainDisplay m;
  m.frame.SetHistogramEnabled(TRUE);
  m.frame.ShowHistogram(TRUE);
  BitmapPtr f = Frame(256, 256, 8, [](int x, int y) { return (x + y) / 2; });
  m.Show(f.get(), 8);
  ASSERT_TRUE(WaitUntil([&] { return !m.d().HistogramOverlay().ShowsPlaceholder(); }))
      << "the overlay never got the histogram";
  const QRect first = m.d().HistogramOverlay().geometry();
  EXPECT_LT(first.center().x(), 200);
  EXPECT_LT(first.center().y(), 200) << "starts top left";
  Mouse(m.d(), QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::NoButton);
  const QRect moved = m.d().HistogramOverlay().geometry();
  EXPECT_GT(moved.center().x(), 200);
  EXPECT_GT(moved.center().y(), 200) << "moved to the opposite corner";
  kit_test::SaveScreenshot(Render(m.d()), "image-display-histogram");
}

TEST(ImageParent, LayoutWithAndWithoutPanesAndImageInfo) {
  CImageDisplayParentCtrl frame(-1);
  frame.resize(516, 600);
  frame.EnsureInitialized();
  frame.show();
  EXPECT_EQ(frame.Display().geometry(), QRect(8, 8, 500, 500));
  frame.ShowCrossSection(TRUE);
  EXPECT_EQ(frame.Display().geometry(), QRect(58, 8, 450, 450));
  EXPECT_EQ(frame.RowPane().geometry(), QRect(58, 458, 450, 50));
  EXPECT_EQ(frame.ColumnPane().geometry(), QRect(8, 8, 50, 450));
  EXPECT_EQ(frame.GetExposure(), -1);
  EXPECT_EQ(frame.GetBinning(), "--");
  frame.SetImageInfo(1500, "2x2");
  EXPECT_EQ(frame.GetExposure(), 1500);
  EXPECT_EQ(frame.GetBinning(), "2x2");
  EXPECT_EQ(frame.CaptionText(), "") << "the main display has no caption";
}

}  // namespace

namespace {

// A frame handed over shared, whose release says on which thread it went.
struct Released {
  std::atomic<bool> done{false};
  std::thread::id by;
};
SharedBitmap Shared(BitmapPtr bitmap, std::shared_ptr<Released> released) {
  return SharedBitmap(bitmap.release(), [released](FIBITMAP* b) {
    released->by = std::this_thread::get_id();
    FreeImage_Unload(b);
    released->done = true;
  });
}

}  // namespace

// The view's frames are shown as they came, and a frame that is replaced
// goes on the processing worker, never on the window's thread.
TEST(ImageDisplay, AFrameHandedOverIsShownWithoutACopyAndReleasedOffTheWindowThread) {
  MainDisplay m;
  auto firstReleased = std::make_shared<Released>();
  SharedBitmap first =
      Shared(Frame(512, 256, 16, [](int x, int) { return x << 7; }), firstReleased);
  FIBITMAP* const shown = first.get();
  m.frame.SetImage(std::move(first), 16);
  ASSERT_TRUE(WaitUntil([&] { return m.d().ShownCount() > 0 && !m.d().IsProcessing(); }));
  EXPECT_EQ(m.d().Image().get(), shown) << "the display copied the frame";
  const QImage picture = m.d().DisplayCopy();
  EXPECT_EQ(picture.format(), QImage::Format_RGB32) << "painted without a conversion";
  EXPECT_EQ(qGray(picture.pixel(511, 0)), (511 << 7) >> 8);

  auto secondReleased = std::make_shared<Released>();
  m.frame.SetImage(Shared(Frame(512, 256, 16, [](int, int) { return 0; }), secondReleased), 16);
  ASSERT_TRUE(WaitUntil([&] { return firstReleased->done.load(); }))
      << "the replaced frame was kept";
  EXPECT_NE(firstReleased->by, std::this_thread::get_id());
  EXPECT_FALSE(secondReleased->done);
}

// With Equalize and the crop, the picture and the processed profiles are
// those of the frame processed in place, while the raw image stays as it
// came.
TEST(ImageDisplay, StretchedPictureAndProfilesAreThoseOfTheProcessedFrame) {
  for (BOOL crop : {FALSE, TRUE}) {
    SCOPED_TRACE(crop ? "crop" : "equalize");
    MainDisplay m(true);
    std::shared_ptr<CROSS_SECTION_DATA> last;
    QObject::connect(&m.d(), &CImageDisplayCtrl::CrossSectionReady,
                     [&](std::shared_ptr<CROSS_SECTION_DATA> data) { last = std::move(data); });
    m.frame.SetStretch(TRUE);
    m.frame.SetCrop(crop, 5, 95);
    auto value = [](int x, int y) { return 2000 + ((x * 37 + y * 11) % 900); };
    BitmapPtr f = Frame(300, 200, 16, value);
    BitmapPtr processed(FreeImage_Clone(f.get()));
    if (crop)
      ClipAndStretchHistogram(processed.get(), 5, 95);
    else
      StretchHistogram(processed.get());
    m.Show(f.get(), 16);
    auto at = [&](FIBITMAP* b, int x, int y) {
      return reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(b, 199 - y))[x];
    };
    const QImage picture = m.d().DisplayCopy();
    for (auto [x, y] : {std::pair{0, 0}, {17, 3}, {299, 199}, {150, 100}})
      EXPECT_EQ(qGray(picture.pixel(x, y)), at(processed.get(), x, y) >> 8) << x << "," << y;
    BitmapPtr raw = m.d().CloneImage();
    EXPECT_EQ(at(raw.get(), 17, 3), value(17, 3)) << "the raw image was changed";

    const imagedisplay::RectF d = m.d().DestinationRect();
    const double s = d.w / 300;
    Click(m.d(), QPoint(int(d.x + 40 * s + 1), int(d.y + 20 * s + 1)));
    ASSERT_TRUE(WaitUntil([&] { return last != nullptr; })) << "no profiles for the click";
    const PointI p = m.d().Point();
    EXPECT_EQ(last->ProcessedRow[123], at(processed.get(), 123, p.y));
    // The column of 200 is padded by 50 on each side to the row's 300.
    EXPECT_EQ(last->ProcessedColumn[50 + 57], at(processed.get(), p.x, 57));
    EXPECT_EQ(last->RawRow[123], value(123, p.y));
  }
}

// The frame shrunk to the display: each screen pixel is the mean of the
// pixels it covers, read through the stretch; only grey frames that are
// larger than the size asked for are shrunk.
TEST(FittedCopy, EachPixelIsTheMeanOfThePixelsItCovers) {
  // Every third column bright: a box of three columns holds one.
  BitmapPtr thirds = Frame(300, 90, 8, [](int x, int) { return x % 3 == 0 ? 255 : 0; });
  QImage a = MakeFittedCopy(thirds.get(), {}, 100, 30);
  ASSERT_EQ(a.size(), QSize(100, 30));
  EXPECT_EQ(a.format(), QImage::Format_RGB32);
  EXPECT_EQ(qGray(a.pixel(0, 0)), 85);
  EXPECT_EQ(qGray(a.pixel(99, 29)), 85);
  // 16-bit: the high byte, through the table where there is one.
  BitmapPtr wide = Frame(64, 64, 16, [](int x, int y) { return (x < 32 ? 100 : 200) << 8; });
  QImage b = MakeFittedCopy(wide.get(), {}, 2, 2);
  EXPECT_EQ(qGray(b.pixel(0, 1)), 100);
  EXPECT_EQ(qGray(b.pixel(1, 0)), 200);
  LookupTable inverted(65536);
  for (size_t v = 0; v < inverted.size(); ++v) inverted[v] = static_cast<uint32_t>(65535 - v);
  EXPECT_EQ(qGray(MakeFittedCopy(wide.get(), inverted, 2, 2).pixel(0, 0)), 255 - 100);
  // Nothing to shrink: as large or larger, or a colour frame.
  EXPECT_TRUE(MakeFittedCopy(wide.get(), {}, 64, 64).isNull());
  BitmapPtr colour = Frame(64, 64, 24, [](int, int) { return 0x102030; });
  EXPECT_TRUE(MakeFittedCopy(colour.get(), {}, 8, 8).isNull());
}

// Shown whole, a frame larger than the display is painted from that copy;
// zoomed in, from the copy at full size.
TEST(ImageDisplay, AFrameShownWholeIsPaintedFromItsFittedCopy) {
  MainDisplay m;
  BitmapPtr f = Frame(1200, 1200, 8, [](int x, int) { return x % 3 == 0 ? 255 : 0; });
  m.Show(f.get(), 8);
  const QImage whole = Render(m.d());
  const imagedisplay::RectF d = m.d().DestinationRect();
  EXPECT_EQ(qGray(whole.pixel(int(d.x + d.w / 2), int(d.y + d.h / 2))), 85)
      << "a third of each screen pixel is bright";
  m.d().ZoomOneToOne();
  m.FinishAnimation();
  const QImage zoomed = Render(m.d());
  int bright = 0;
  for (int x = 100; x < 103; ++x) bright += qGray(zoomed.pixel(x, 200)) > 200;
  EXPECT_EQ(bright, 1) << "one pixel in three at full size";
}

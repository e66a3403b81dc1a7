// The image display's navigation and placement rules, without a display.
#include "ui/display/ImageDisplayMath.h"

#include <gtest/gtest.h>

namespace {

using namespace imagedisplay;

void ExpectRect(RectF r, float x, float y, float w, float h, const char* what = "") {
  EXPECT_FLOAT_EQ(r.x, x) << what;
  EXPECT_FLOAT_EQ(r.y, y) << what;
  EXPECT_FLOAT_EQ(r.w, w) << what;
  EXPECT_FLOAT_EQ(r.h, h) << what;
}

TEST(ImageNavigation, ClampRectTable) {
  struct Row {
    RectF in, out;
  };
  for (const Row& r : {
           Row{{10, 10, 50, 50}, {10, 10, 50, 50}},    // inside
           Row{{60, 60, -50, -50}, {10, 10, 50, 50}},  // negative sizes
           Row{{-5, -7, 50, 50}, {0, 0, 50, 50}},      // before the origin
           Row{{80, 90, 50, 50}, {50, 50, 50, 50}},    // past the end
           Row{{-10, 20, 300, 40}, {0, 20, 100, 40}},  // wider than the bounds
       }) {
    RectF c = ClampRect(r.in, 0, 0, 100, 100);
    ExpectRect(c, r.out.x, r.out.y, r.out.w, r.out.h);
  }
}

TEST(ImageNavigation, ZoomInAndOutAroundTheCommittedRectangle) {
  // The +1 of truncation toward zero shows in both targets.
  ExpectRect(ZoomByTarget({512, 512, 512, 512}, std::nullopt, 2.0, 2048, 2048), 640, 640, 256, 256,
             "in");
  ExpectRect(ZoomByTarget({512, 512, 512, 512}, std::nullopt, 0.5, 2048, 2048), 257, 257, 1024,
             1024, "out");
  // Out past the image gives the whole image.
  ExpectRect(ZoomByTarget({256, 256, 512, 512}, std::nullopt, 0.5, 1024, 1024), 0, 0, 1024, 1024);
  ExpectRect(ZoomByTarget({100, 100, 800, 800}, std::nullopt, 0.5, 1024, 1024), 0, 0, 1024, 1024);
  // In from 40 x 40 would give 20: raised to 31 about the centre.
  RectF small = ZoomByTarget({100, 100, 40, 40}, std::nullopt, 2.0, 1024, 1024);
  EXPECT_FLOAT_EQ(small.w, 31);
  EXPECT_FLOAT_EQ(small.h, 31);
  EXPECT_NEAR(small.x + small.w / 2, 120, 1.0);
  // A selected point moves the zoom onto itself.
  RectF centred = ZoomByTarget({0, 0, 512, 512}, PointI{1500, 700}, 2.0, 2048, 2048);
  EXPECT_NEAR(centred.x + centred.w / 2, 1500, 1.5);
  EXPECT_NEAR(centred.y + centred.h / 2, 700, 1.5);
}

TEST(ImageNavigation, OtherZoomTargets) {
  ExpectRect(CenterOnPointTarget({0, 0, 512, 512}, PointI{1000, 1000}, 2048, 2048), 745, 745, 512,
             512);
  // Near the border the centred rectangle stays inside.
  ExpectRect(CenterOnPointTarget({0, 0, 512, 512}, PointI{2040, 10}, 2048, 2048), 1536, 0, 512,
             512);
  ExpectRect(ZoomOneToOneTarget(std::nullopt, 2048, 2048, 500, 500), 774, 774, 500, 500);
  RectF oneToOne = ZoomOneToOneTarget(PointI{300, 1800}, 2048, 2048, 500, 500);
  EXPECT_FLOAT_EQ(oneToOne.w, 500);
  EXPECT_NEAR(oneToOne.x + 250, 300, 2);
  EXPECT_FLOAT_EQ(oneToOne.y, 2048 - 500);
}

TEST(ImageNavigation, RubberBandZoomIsTheSameInEitherDirection) {
  RectF forward = ZoomToSelectionTarget({100, 200}, {400, 350}, 500, 500, 1024, 1024);
  RectF backward = ZoomToSelectionTarget({400, 350}, {100, 200}, 500, 500, 1024, 1024);
  EXPECT_EQ(forward, backward);
  // Wider than the client's aspect: the side is the selection's width.
  EXPECT_FLOAT_EQ(forward.w, 301);
  EXPECT_FLOAT_EQ(forward.h, 301);
  // A tiny band grows to the minimum.
  RectF tiny = ZoomToSelectionTarget({10, 10}, {12, 13}, 500, 500, 1024, 1024);
  EXPECT_FLOAT_EQ(tiny.w, 31);
  // A horizontal line (no height) does not divide by zero into nonsense.
  RectF flat = ZoomToSelectionTarget({10, 50}, {200, 50}, 500, 500, 1024, 1024);
  EXPECT_FLOAT_EQ(flat.w, flat.h);
  EXPECT_GE(flat.w, 31);
}

TEST(ImageNavigation, AnimationLandsOnTheTargetAndStaysSquare) {
  const RectF start{0, 0, 1024, 1024}, target{257, 257, 512, 512};
  int steps = 0;
  for (int t = 0; t <= kZoomMs; t += kAnimationStepMs, ++steps) {
    RectF r = AnimationStep(start, target, t, kZoomMs);
    EXPECT_FLOAT_EQ(r.w, r.h) << "t = " << t;
    if (t == 0) ExpectRect(r, 0, 0, 1024, 1024, "first");
    if (t == kZoomMs) ExpectRect(r, 257, 257, 512, 512, "last");
    if (t > 0 && t < kZoomMs) {
      EXPECT_LT(r.w, 1024);
      EXPECT_GT(r.w, 512);
    }
  }
  EXPECT_EQ(steps, 21);
  // Zooming out keeps it square too.
  for (int t = 0; t <= kZoomByMs; t += kAnimationStepMs) {
    RectF r = AnimationStep(target, start, t, kZoomByMs);
    EXPECT_FLOAT_EQ(r.w, r.h) << "out, t = " << t;
  }
}

// The zoom targets of every shape of frame: the animation's last step is the
// target, and no step leaves the frame.
TEST(ImageNavigation, AnimationLandsOnTheTargetForAnyAspect) {
  struct Row {
    int w, h;
    RectF start;
    const char* what;
  };
  for (const Row& r : {Row{1024, 1024, {0, 0, 1024, 1024}, "square"},
                       Row{1392, 1040, {0, 0, 1392, 1040}, "landscape"},
                       Row{1040, 1392, {0, 0, 1040, 1392}, "portrait"},
                       Row{1040, 1392, {172, 348, 696, 696}, "portrait, zoomed"}}) {
    const RectF targets[] = {
        ZoomByTarget(r.start, std::nullopt, 2.0, r.w, r.h),
        ZoomByTarget(r.start, std::nullopt, 0.5, r.w, r.h),
        RectF{0, 0, float(r.w), float(r.h)},
        ZoomToSelectionTarget({100, 120}, {300, 400}, 400, 400, r.w, r.h),
    };
    for (const RectF& target : targets) {
      SCOPED_TRACE(testing::Message() << r.what << " to (" << target.x << "," << target.y << ","
                                      << target.w << "," << target.h << ")");
      RectF last;
      for (int t = 0; t <= kZoomMs; t += kAnimationStepMs) {
        last = AnimationStep(r.start, target, t, kZoomMs);
        EXPECT_GE(last.x, -0.01f);
        EXPECT_GE(last.y, -0.01f);
        EXPECT_LE(last.x + last.w, r.w + 0.01f);
        EXPECT_LE(last.y + last.h, r.h + 0.01f);
      }
      EXPECT_EQ(last, target);
    }
  }
  // The portrait frame of the sample: Zoom In aims at the middle square.
  ExpectRect(ZoomByTarget({0, 0, 1040, 1392}, std::nullopt, 2.0, 1040, 1392), 172, 348, 696, 696,
             "portrait zoom in");
}

TEST(ImageNavigation, DragsZoomAndPanInsideTheImage) {
  // Moving right (d < 0) zooms in, moving left zooms out.
  RectF in = ZoomDrag({100, 100, 200, 200}, std::nullopt, -10, 1024, 1024);
  ExpectRect(in, 110, 110, 180, 180);
  RectF out = ZoomDrag({100, 100, 200, 200}, std::nullopt, 10, 1024, 1024);
  ExpectRect(out, 90, 90, 220, 220);
  RectF minimum = ZoomDrag({100, 100, 40, 40}, std::nullopt, -20, 1024, 1024);
  EXPECT_FLOAT_EQ(minimum.w, 31);
  // Pan: the image follows the mouse at the committed scale, and stops at the border.
  RectF pan = PanDrag({100, 100, 200, 200}, {100, 100, 200, 200}, 400, 20, -10, 1024, 1024);
  ExpectRect(pan, 110, 95, 200, 200);
  RectF edge = PanDrag({0, 0, 200, 200}, {0, 0, 200, 200}, 400, -100, -100, 1024, 1024);
  ExpectRect(edge, 0, 0, 200, 200);
}

TEST(ImageMapping, DestinationLetterboxAndPointMapping) {
  RectF wide{0, 0, 200, 100};
  RectF d = DestinationRect(wide, 400, 400);
  ExpectRect(d, 0, 100, 400, 200);
  RectF tall = DestinationRect({0, 0, 100, 200}, 400, 400);
  ExpectRect(tall, 100, 0, 200, 400);
  EXPECT_DOUBLE_EQ(DisplayScale(wide, 400, 400), 2.0);
  // A point maps to the pixel under it, and back onto that pixel's centre.
  PointI p = MapToImage(101, 151, wide, d, 200, 100);
  EXPECT_EQ(p, (PointI{50, 25}));
  PointF c = CrosshairAt(p, wide, d);
  EXPECT_DOUBLE_EQ(c.x, 101);
  EXPECT_DOUBLE_EQ(c.y, 151);
  // The right and bottom edges reach the last pixel, never one past it.
  EXPECT_EQ(MapToImage(400, 300, wide, d, 200, 100), (PointI{199, 99}));
  EXPECT_EQ(MapToImage(-20, -20, wide, d, 200, 100), (PointI{0, 0}));
  EXPECT_TRUE(IsInside(0, 100, d));
  EXPECT_FALSE(IsInside(399, 300, d)) << "the bottom edge is outside";
  EXPECT_FALSE(IsInside(200, 50, d)) << "the letterbox is outside";
  // Zoomed: the committed rectangle offsets the mapping.
  EXPECT_EQ(MapToImage(200, 200, {100, 100, 50, 50}, {0, 0, 400, 400}, 1024, 1024),
            (PointI{125, 125}));
}

TEST(ImageMapping, NewImageKeepsOrResetsTheZoom) {
  NewImageGeometry first = GeometryForNewImage(false, 0, 0, 800, 600, {}, {}, {0, 0});
  ExpectRect(first.committed, 0, 0, 800, 600);
  ExpectRect(first.current, 0, 0, 800, 600);
  NewImageGeometry same = GeometryForNewImage(true, 800, 600, 800, 600, {100, 50, 200, 200},
                                              {100, 50, 200, 200}, {150, 120});
  ExpectRect(same.current, 100, 50, 200, 200);
  EXPECT_EQ(same.point, (PointI{150, 120}));
  NewImageGeometry other = GeometryForNewImage(true, 800, 600, 400, 300, {100, 50, 200, 200},
                                               {100, 50, 200, 200}, {150, 120});
  ExpectRect(other.current, 0, 0, 400, 300);
  ExpectRect(other.committed, 0, 0, 400, 300);
  EXPECT_EQ(other.point, (PointI{75, 60}));
}

TEST(ValueBox, TextByDepth) {
  const uint8_t grey[] = {200};
  const uint8_t wide[] = {0xff, 0x0f};  // 4095, little-endian
  const uint8_t bgr[] = {3, 20, 255};
  EXPECT_EQ(ValueText(8, grey), "200 / 255");
  EXPECT_EQ(ValueText(16, wide), "4095 / 65535");
  EXPECT_EQ(ValueText(24, bgr), "(255,020,003)");
  EXPECT_EQ(ValueText(32, bgr), "");
  EXPECT_EQ(ValueBoxText("200 / 255", {12, 7}), "Value: 200 / 255\nPoint: (12,7)");
}

TEST(ValueBox, PlacedBesideTheCrosshair) {
  struct Row {
    double px, py;
    double x, y;
  };
  // A box of 100 x 40 in a client 500 wide.
  for (const Row& r : {Row{200, 200, 205, 155},  // right of and above the point
                       Row{450, 200, 345, 155},  // near the right edge: left of it
                       Row{200, 30, 205, 35},    // near the top: below it
                       Row{450, 30, 345, 35}}) {
    PointF o = ValueBoxOrigin(r.px, r.py, 100, 40, 500);
    EXPECT_DOUBLE_EQ(o.x, r.x) << r.px << "," << r.py;
    EXPECT_DOUBLE_EQ(o.y, r.y) << r.px << "," << r.py;
  }
  // No room on either side.
  PointF none = ValueBoxOrigin(60, 60, 100, 40, 150);
  EXPECT_DOUBLE_EQ(none.x, -5);
  EXPECT_DOUBLE_EQ(none.y, -5);
}

TEST(HistogramOverlay, CornersQuadrantsAndMoves) {
  const int cw = 500, ch = 500, m = MarginFor(500);
  EXPECT_EQ(m, 10);
  EXPECT_EQ(CornerRect(0, cw, ch, m, std::nullopt), (RectI{10, 10, 230, 100}));
  EXPECT_EQ(CornerRect(1, cw, ch, m, std::nullopt), (RectI{260, 10, 230, 100}));
  EXPECT_EQ(CornerRect(2, cw, ch, m, std::nullopt), (RectI{260, 390, 230, 100}));
  EXPECT_EQ(CornerRect(3, cw, ch, m, 465), (RectI{10, 355, 230, 100})) << "above the strip";
  EXPECT_EQ(Quadrant(10, 10, cw, ch), 0);
  EXPECT_EQ(Quadrant(400, 10, cw, ch), 1);
  EXPECT_EQ(Quadrant(400, 400, cw, ch), 2);
  EXPECT_EQ(Quadrant(10, 400, cw, ch), 3);
  EXPECT_FALSE(Quadrant(250, 10, cw, ch).has_value());
  const RectI topLeft = CornerRect(0, cw, ch, m, std::nullopt);
  // The cursor over the overlay sends it to the opposite corner.
  EXPECT_EQ(OverlayMove(topLeft, 50, 50, cw, ch, m, std::nullopt), 2);
  // Near the neighbouring corner it moves away from the cursor.
  EXPECT_EQ(OverlayMove(topLeft, 400, 50, cw, ch, m, std::nullopt), 3);
  // In the far corner, or away from every corner, it stays.
  EXPECT_FALSE(OverlayMove(topLeft, 400, 400, cw, ch, m, std::nullopt).has_value());
  EXPECT_FALSE(OverlayMove(topLeft, 150, 200, cw, ch, m, std::nullopt).has_value());
}

TEST(CrossSection, VisibleRangeAndPadding) {
  VisibleRange whole = VisibleRangeOf({0, 0, 1024, 1024}, 1024, 1024);
  EXPECT_FLOAT_EQ(whole.x0, 0);
  EXPECT_FLOAT_EQ(whole.x1, 1023);
  EXPECT_FLOAT_EQ(whole.y0, 0);
  EXPECT_FLOAT_EQ(whole.y1, 1023);
  // The column range runs bottom-up.
  VisibleRange zoomed = VisibleRangeOf({100, 200, 300, 300}, 1024, 1024);
  EXPECT_FLOAT_EQ(zoomed.y0, 1024 - 500);
  EXPECT_FLOAT_EQ(zoomed.y1, 1024 - 200 - 1);
  // A 1600 x 1200 frame: the column profile is padded by 200 at each end,
  // and the whole-image range covers it.
  VisibleRange wide = VisibleRangeOf({0, 0, 1600, 1200}, 1600, 1200);
  EXPECT_FLOAT_EQ(wide.y0, 0);
  EXPECT_FLOAT_EQ(wide.y1, 1599);
  std::vector<int32_t> row(1600, 7), column(1200, 9);
  PadProfiles(1600, 1200, row, column);
  ASSERT_EQ(column.size(), 1600u);
  EXPECT_EQ(row.size(), 1600u);
  EXPECT_EQ(column[199], 0);
  EXPECT_EQ(column[200], 9);
  EXPECT_EQ(column[1399], 9);
  EXPECT_EQ(column[1400], 0);
  std::vector<int32_t> tallRow(100, 1), tallColumn(140, 1);
  PadProfiles(100, 140, tallRow, tallColumn);
  EXPECT_EQ(tallRow.size(), 140u);
  EXPECT_EQ(tallColumn.size(), 140u);
}

TEST(ImageInteraction, CursorsKeysAndRubberBand) {
  EXPECT_EQ(CursorFor(true, true, true, true, true), Cursor::Zoom);
  EXPECT_EQ(CursorFor(false, true, true, true, true), Cursor::Select);
  EXPECT_EQ(CursorFor(true, true, true, false, true), Cursor::Pan);
  EXPECT_EQ(CursorFor(true, true, true, false, false), Cursor::Select);
  EXPECT_EQ(CursorFor(false, false, false, false, true), Cursor::Default);
  // The arrow keys stop at the border.
  EXPECT_EQ(MovePoint({0, 5}, -1, 0, 10, 10), (PointI{0, 5}));
  EXPECT_EQ(MovePoint({9, 9}, 1, 0, 10, 10), (PointI{9, 9}));
  EXPECT_EQ(MovePoint({9, 9}, 0, 1, 10, 10), (PointI{9, 9}));
  EXPECT_EQ(MovePoint({4, 5}, 0, -1, 10, 10), (PointI{4, 4}));
  RectI band = RubberBand({60, 40}, {20, 10}, {0, 0, 100, 100}, {0, 0, 400, 400});
  EXPECT_EQ(band, (RectI{80, 40, 160, 120}));
}

TEST(ImageParentLayout, DisplayAndPanes) {
  ParentLayout with = LayoutImageParent(516, 600, true);
  EXPECT_EQ(with.display, (RectI{58, 8, 450, 450}));
  EXPECT_EQ(with.rowPane, (RectI{58, 458, 450, 50}));
  EXPECT_EQ(with.columnPane, (RectI{8, 8, 50, 450}));
  ParentLayout without = LayoutImageParent(516, 600, false);
  EXPECT_EQ(without.display, (RectI{8, 8, 500, 500}));
  EXPECT_EQ(without.rowPane.h, 0);
  EXPECT_EQ(LayoutImageParent(0, 600, true).display, RectI{});
}

}  // namespace

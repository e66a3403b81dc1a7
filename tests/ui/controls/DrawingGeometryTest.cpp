// Path and shadow geometry of the drawing helpers, without a display.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <vector>

#include "ui/controls/DrawingHelpers.h"
#include "ui/controls/ShadowGeometry.h"

namespace {

// The corner points of a path: where each line and each arc ends.
std::vector<QPointF> Ends(const QPainterPath& path) {
  std::vector<QPointF> ends;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    bool last = i + 1 == path.elementCount() ||
                path.elementAt(i + 1).type != QPainterPath::CurveToDataElement;
    if (e.type == QPainterPath::CurveToElement) continue;
    if (last) ends.emplace_back(e.x, e.y);
  }
  return ends;
}

TEST(RoundedRectangle, LinesAndArcsRunClockwiseOnTheLastPixelInside) {
  const int x = 40, y = 20;
  QPainterPath path = CRoundedRectangle::CreatePath(QRect(x, y, 20, 10), 3);
  std::vector<QPointF> ends = Ends(path);
  const std::vector<QPointF> expected = {
      {x + 3.0, y + 0.0},   // start of the top line
      {x + 16.0, y + 0.0},  // its end: x + w - r - 1
      {x + 19.0, y + 3.0},  // first arc, box (x + 13, y, 6, 6), ends on the right line
      {x + 19.0, y + 6.0},  // right line: y + 3 .. y + h - r - 1
      {x + 16.0, y + 9.0},  // second arc ends on the bottom line
      {x + 3.0, y + 9.0},  {x + 0.0, y + 6.0}, {x + 0.0, y + 3.0}, {x + 3.0, y + 0.0}};
  ASSERT_EQ(ends.size(), expected.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    EXPECT_NEAR(ends[i].x(), expected[i].x(), 1e-6) << "point " << i;
    EXPECT_NEAR(ends[i].y(), expected[i].y(), 1e-6) << "point " << i;
  }
  // The arc's box: its extreme lies at the box's right edge, x + 13 + 6.
  EXPECT_NEAR(path.boundingRect().right(), x + 19.0, 1e-6);
  EXPECT_NEAR(path.boundingRect().bottom(), y + 9.0, 1e-6);

  // Float form, and square corners for radius 0.
  QPainterPath f = CRoundedRectangle::CreatePath(QRectF(0.5, 0.5, 100, 50), qreal(15));
  EXPECT_NEAR(f.elementAt(0).x, 15.5, 1e-9);
  QPainterPath square = CRoundedRectangle::CreatePath(QRect(0, 0, 30, 20), 0);
  std::vector<QPointF> corners = Ends(square);
  EXPECT_EQ(corners, (std::vector<QPointF>{{0, 0}, {29, 0}, {29, 19}, {0, 19}}));
}

TEST(Shadows, TilesAroundTheRectangle) {
  auto drop = DropShadowTiles(100, 50, 200, 150);
  // Top-left corner, right edge and bottom-right corner.
  EXPECT_EQ(drop[6].id, 333);
  EXPECT_EQ(std::make_pair(drop[6].x, drop[6].y), std::make_pair(93, 43));
  EXPECT_EQ(drop[1].id, 327);
  EXPECT_EQ(drop[1].x, 294);
  EXPECT_EQ(drop[1].y, 56);
  EXPECT_EQ(drop[1].h, 138);
  EXPECT_EQ(drop[1].w, 13);
  EXPECT_TRUE(drop[1].edge);
  EXPECT_EQ(std::make_pair(drop[2].x, drop[2].y), std::make_pair(294, 194));
  EXPECT_FALSE(drop[2].edge);
  EXPECT_EQ(drop[7].w, 188);  // top edge, w - 12

  auto inner = InnerShadowTiles(10, 20, 100, 60);
  EXPECT_EQ(inner[0].id, 343);
  EXPECT_EQ(std::make_pair(inner[0].x, inner[0].y), std::make_pair(104, 19));
  EXPECT_EQ(std::make_pair(inner[4].x, inner[4].y), std::make_pair(9, 74));
  EXPECT_EQ(inner[5].h, 48);
  EXPECT_EQ(inner[3].w, 88);
  for (const auto& t : inner)
    if (!t.edge) {
      EXPECT_EQ(t.w * t.h, 49) << t.id;
    }
}

}  // namespace

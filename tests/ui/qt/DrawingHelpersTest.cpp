// The program's pictures and the shadow painters.
#include "ui/controls/DrawingHelpers.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(Pictures, EveryPictureOfTheKitIsThereInItsSize) {
  struct Row {
    int id, w, h;
  };
  std::vector<Row> rows = {{349, 90, 140}, {350, 90, 140}, {351, 90, 140}, {352, 90, 140},
                           {353, 9, 6},    {354, 20, 1},   {355, 20, 1},   {356, 20, 6},
                           {357, 20, 6},   {362, 90, 140}, {390, 200, 40}, {400, 50, 50}};
  for (int id = 327; id <= 334; ++id) rows.push_back({id, 13, 13});
  for (int id = 336; id <= 343; ++id) rows.push_back({id, 7, 7});
  for (const Row& r : rows) {
    CGdiPlusBitmapResource picture;
    ASSERT_TRUE(picture.Load(r.id)) << r.id;
    EXPECT_EQ(picture.Get()->size(), QSize(r.w, r.h)) << r.id;
    EXPECT_TRUE(picture.Get()->hasAlphaChannel()) << r.id;
  }
}

TEST(Pictures, FailedLoadLeavesTheObjectEmpty) {
  CGdiPlusBitmapResource picture(400);
  ASSERT_FALSE(picture.IsEmpty());
  EXPECT_FALSE(picture.Load(9999));
  EXPECT_TRUE(picture.IsEmpty());
  EXPECT_FALSE(picture.Load("/etc/passwd")) << "only the program's own resources";
  EXPECT_TRUE(picture.Load(353));
  EXPECT_EQ(picture.Get()->size(), QSize(9, 6));  // the second picture replaces the first
  EXPECT_TRUE(picture.Load(400));
  EXPECT_EQ(picture.Get()->size(), QSize(50, 50));
  // An empty picture draws nothing.
  CGdiPlusBitmapResource none;
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  none.Draw(p, QRectF(0, 0, 10, 10));
  p.end();
  EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
}

TEST(Shadows, DropShadowOutsideAndInnerShadowInside) {
  QImage image(300, 200, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    CDropshadow::Draw(p, QRect(20, 20, 100, 80));
    CInnershadow::Draw(p, QRect(160, 20, 100, 80));
  }
  kit_test::SaveScreenshot(image, "shadows");
  // Drop shadow: darkest at the edge, gone 7 pixels out, nothing on the
  // far inside.
  EXPECT_LT(image.pixelColor(119, 60).red(), image.pixelColor(123, 60).red());
  EXPECT_LT(image.pixelColor(120, 60).red(), 255);
  EXPECT_EQ(image.pixelColor(128, 60).red(), 255);
  EXPECT_EQ(image.pixelColor(70, 60).red(), 255);
  EXPECT_LT(image.pixelColor(70, 17).red(), 255);  // the top edge tile
  // Inner shadow: inside along the edge, nothing outside or in the middle.
  EXPECT_LT(image.pixelColor(161, 60).red(), 255);
  EXPECT_LT(image.pixelColor(210, 21).red(), 255);
  EXPECT_EQ(image.pixelColor(157, 60).red(), 255);
  EXPECT_EQ(image.pixelColor(210, 60).red(), 255);
}

}  // namespace

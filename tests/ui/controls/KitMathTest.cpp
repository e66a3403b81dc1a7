// The further controls' decisions, without a display.
#include "ui/controls/KitMath.h"

#include <gtest/gtest.h>

namespace {

using namespace kit;

TEST(BusyWheel, SpokeAlphasGoRoundFromTheHead) {
  WheelLayout l = LayoutWheel(60, 90, 12, 15, false);
  EXPECT_EQ(l.alphaStep, 20);
  std::vector<int> start = SpokeAlphas(255, 12, l.alphaStep, 15);
  EXPECT_EQ(start, (std::vector<int>{255, 235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35}));
  int head = NextSpokeAlpha(255, 20, 15);
  EXPECT_EQ(SpokeAlphas(head, 12, 20, 15),
            (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15}));
  // Below the lowest alpha the head starts again one step below full.
  EXPECT_EQ(NextSpokeAlpha(15, 20, 15), 235);
  EXPECT_EQ(NextSpokeAlpha(35, 20, 15), 15);
}

TEST(BusyWheel, SpokesAroundTheUpperThird) {
  WheelLayout l = LayoutWheel(60, 90, 12, 15, false);
  EXPECT_FLOAT_EQ(l.centreX, 30);
  EXPECT_FLOAT_EQ(l.centreY, 30);
  EXPECT_FLOAT_EQ(l.penWidth, 3);
  EXPECT_EQ(l.innerRadius, 9);
  EXPECT_EQ(l.outerRadius, 15);
  ASSERT_EQ(l.spokes.size(), 12u);
  EXPECT_NEAR(l.spokes[0].x1, 39, 1e-4);  // pointing right
  EXPECT_NEAR(l.spokes[0].x2, 45, 1e-4);
  EXPECT_NEAR(l.spokes[3].y1, 21, 1e-4);  // -90 degrees: up
  EXPECT_NEAR(l.spokes[3].y2, 15, 1e-4);
  WheelLayout cw = LayoutWheel(60, 90, 12, 15, true);
  EXPECT_NEAR(cw.spokes[3].y2, 45, 1e-4);  // clockwise: down
  // Small wheels keep the least radii.
  WheelLayout small = LayoutWheel(20, 20, 12, 15, false);
  EXPECT_EQ(small.innerRadius, 4);
  EXPECT_EQ(small.outerRadius, 8);
  EXPECT_FLOAT_EQ(small.penWidth, 2);
}

TEST(ImageThumb, SettingsAreClamped) {
  EXPECT_EQ(ClampBrightness(250), 100);
  EXPECT_EQ(ClampBrightness(-300), -100);
  EXPECT_EQ(ClampBrightness(40), 40);
  EXPECT_DOUBLE_EQ(ClampGamma(0), 0.05);
  EXPECT_DOUBLE_EQ(ClampGamma(-1), 0.05);
  EXPECT_DOUBLE_EQ(ClampGamma(7), 5);
  EXPECT_DOUBLE_EQ(ClampGamma(1.8), 1.8);
}

TEST(ImageThumb, PointsMapInsideTheImage) {
  // 216 wide: a 200-pixel square for a 400 x 300 image, s = 0.5.
  EXPECT_TRUE(IsInsideImage(8, 8, 216));
  EXPECT_FALSE(IsInsideImage(208, 50, 216));
  EXPECT_FALSE(IsInsideImage(50, 7, 216));
  EXPECT_EQ(MapToImage(8, 8, 216, 400, 300), (ImagePoint{0, 0}));
  EXPECT_EQ(MapToImage(108, 58, 216, 400, 300), (ImagePoint{200, 100}));
  // The lower part of the square lies below a wide image, and a small
  // image's last pixel rounds to one past it: both are held at the last.
  EXPECT_EQ(MapToImage(207, 207, 216, 400, 300), (ImagePoint{398, 299}));
  EXPECT_EQ(MapToImage(207, 207, 216, 50, 40), (ImagePoint{49, 39}));
  EXPECT_EQ(MapToImage(50, 50, 216, 0, 0), std::nullopt);
}

TEST(ImageThumb, SaveFormatByExtension) {
  EXPECT_EQ(SaveFormatFor("/data/sky.png"), SaveFormat::Png);
  EXPECT_EQ(SaveFormatFor("sky.TIFF"), SaveFormat::Tiff);
  EXPECT_EQ(SaveFormatFor("sky.tif"), SaveFormat::Tiff);
  EXPECT_EQ(SaveFormatFor("sky.jpg"), std::nullopt);
  EXPECT_EQ(SaveFormatFor("sky"), std::nullopt);
  EXPECT_EQ(SaveFormatFor("archive.png.bak"), std::nullopt);
}

}  // namespace

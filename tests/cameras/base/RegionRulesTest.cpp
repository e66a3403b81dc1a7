// The region-of-interest arithmetic of the camera settings pages.
#include "cameras/base/RegionRules.h"

#include <gtest/gtest.h>

namespace {

TEST(RegionRulesTest, SizeChangesKeepTheRegionCentred) {
  // 1392-wide sensor: shrinking 1392 to 1000 moves X by half the change.
  EXPECT_EQ(CentredRegionOffset(0, 1392, 1000, 1, 0, 1391), 196);
  EXPECT_EQ(CentredRegionOffset(196, 1000, 1392, 1, 0, 1391), 0);
  // Steps of 8 pixels: 174 units to 125 moves by 49 * 8 / 2.
  EXPECT_EQ(CentredRegionOffset(0, 174, 125, 8, 0, 1392), 196);
  EXPECT_EQ(CentredRegionOffset(10, 100, 101, 1, 0, 50), 10);  // half a pixel truncates
  EXPECT_EQ(CentredRegionOffset(1300, 10, 0, 1, 0, 1304), 1304);
}

TEST(RegionRulesTest, OffsetsStayOnTheSensor) {
  EXPECT_EQ(ClampRegionOffset(500, 1000, 0, 1391), 391);
  EXPECT_EQ(ClampRegionOffset(-5, 1000, 0, 1391), 0);
  EXPECT_EQ(ClampRegionOffset(10, 1392, 0, 1391), 0);  // full width: no room
  int x = 0;
  EXPECT_TRUE(StepRegionOffset(390, 1, 1000, 0, 1391, x));
  EXPECT_EQ(x, 391);
  EXPECT_FALSE(StepRegionOffset(391, 1, 1000, 0, 1391, x));
  EXPECT_EQ(x, 391);
  EXPECT_FALSE(StepRegionOffset(0, -1, 1000, 0, 1391, x));
}

}  // namespace

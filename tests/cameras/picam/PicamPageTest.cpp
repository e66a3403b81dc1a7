// The decisions of the PICam settings page.
#include "cameras/picam/PicamPage.h"

#include <gtest/gtest.h>

TEST(PicamPage, ReadoutTimeInTheUnitThatFits) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "500.000 us"}, {1.0, "1000.000 us"}, {1.5, "1.500 ms"}, {999.9, "999.900 ms"},
      {1000.0, "1.000 s"}, {2500.0, "2.500 s"},  {0.0, "Unknown"},  {-1.0, "Unknown"}};
  for (auto [ms, text] : cases) EXPECT_EQ(FormatPicamReadoutTime(ms), text) << ms;
}

TEST(PicamPage, EmGainWithinTheRecommendedOrExtendedRange) {
  _PICAM_EM_GAIN_INFO info{TRUE, 2, 100, 1000, 1, 10};
  EXPECT_EQ(ClampPicamEmGain(-1, info, false), 2);  // nothing stored: the minimum
  EXPECT_EQ(ClampPicamEmGain(500, info, false), 100);
  EXPECT_EQ(ClampPicamEmGain(500, info, true), 500);
  EXPECT_EQ(ClampPicamEmGain(5000, info, true), 1000);
  EXPECT_EQ(ClampPicamEmGain(50, info, false), 50);
}

TEST(PicamPage, TheDelayStoredIsTheDelayShown) {
  // 0 .. 100 in steps of 5: 37 typed shows and stores 35.
  EXPECT_EQ(PicamDelaySteps(0, 100, 5), 20);
  PicamDelayStep s = SnapPicamDelay(37, 0, 100, 5);
  EXPECT_EQ(s.position, 7);
  EXPECT_EQ(s.value, 35);
  s = SnapPicamDelay(250, 0, 100, 5);
  EXPECT_EQ(s.value, 100);
  s = SnapPicamDelay(-4, 10, 100, 5);
  EXPECT_EQ(s.value, 10);
  EXPECT_EQ(PicamDelayAtPosition(3, 10, 100, 5), 25);
  EXPECT_EQ(PicamDelayAtPosition(99, 10, 100, 5), 100);
  // A camera's increment of 0 does not divide by zero.
  EXPECT_EQ(SnapPicamDelay(7, 0, 10, 0).value, 7);
}

TEST(PicamPage, RegionEditsSnapToTheConstraint) {
  // Width 16 .. 2048 in steps of 4, X at 8.
  EXPECT_EQ(SnapPicamRegionSize(2050, 4, 16, 2048, 8), 2040);
  EXPECT_EQ(SnapPicamRegionSize(0, 4, 16, 2048, 8), 16);
  EXPECT_EQ(SnapPicamRegionSize(101, 4, 16, 2048, 8), 100);
  EXPECT_EQ(SnapPicamRegionSize(102, 4, 16, 2048, 8), 104);
  int x = 0, w = 2048;
  SnapPicamRegionStart(9, 4, 0, 2047, 2048, x, w);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(w, 2040);  // the width makes room
  SnapPicamRegionStart(5000, 4, 0, 2047, 2048, x, w);
  EXPECT_EQ(x, 2047);
  EXPECT_EQ(w, 1);
  SnapPicamRegionStart(-3, 4, 0, 2047, 2048, x, w);
  EXPECT_EQ(x, 0);
}

TEST(PicamPage, RegionNormalisation) {
  _PICAM_CAPABILITIES c;
  c.xMax = 63;
  c.yMax = 47;
  c.widthMin = 1;
  c.widthMax = 64;
  c.heightMin = 1;
  c.heightMax = 48;
  _PICAM_SETTINGS s;
  NormalisePicamRegion(s, c);  // not custom: the full sensor
  EXPECT_EQ(s.W, 64);
  EXPECT_EQ(s.H, 48);
  s.CustomRoi = TRUE;
  s.X = 70;
  s.Y = 3;
  s.W = 100;
  s.H = 0;
  NormalisePicamRegion(s, c);
  EXPECT_EQ(s.X, 63);
  EXPECT_EQ(s.Y, 3);
  EXPECT_EQ(s.W, 64);
  EXPECT_EQ(s.H, 1);
  s.X = -1;
  NormalisePicamRegion(s, c);  // one value unset: the full sensor
  EXPECT_EQ(s.X, 0);
  EXPECT_EQ(s.H, 48);
}

TEST(PicamPage, ListSelectionTakesTheFirstCandidateTheListHolds) {
  const std::vector<std::string> list{"Low Noise", "High Capacity", "High Speed"};
  EXPECT_EQ(PicamListSelection(list, {"Nothing", "high speed"}), 2);
  EXPECT_EQ(PicamListSelection(list, {"", "High"}), 1);  // prefix, first entry that begins so
  EXPECT_EQ(PicamListSelection(list, {"Medium"}), -1);
  EXPECT_EQ(PicamListSelection({}, {"Low"}), -1);
}

TEST(PicamPage, CapabilitiesDecideTheControls) {
  _PICAM_CAPABILITIES c;
  _PICAM_EM_GAIN_INFO none;
  PicamPageVisibility v = PicamPageControls(1, none, c, FALSE);
  EXPECT_FALSE(v.quality);
  EXPECT_FALSE(v.emGain);
  EXPECT_FALSE(v.pixelBias);
  EXPECT_FALSE(v.readoutModes);
  EXPECT_FALSE(v.openingDelay);
  EXPECT_FALSE(v.invertOutput);
  EXPECT_FALSE(v.region);
  c.pixelBiasCorrectionSupported = TRUE;
  c.readoutControlModes = {{1, "Full Frame"}, {2, "Frame Transfer"}};
  c.hasOpeningDelay = TRUE;
  c.hasInvertOutput = TRUE;
  _PICAM_EM_GAIN_INFO em{TRUE, 1, 100, 1000, 1, 10};
  v = PicamPageControls(2, em, c, TRUE);
  EXPECT_TRUE(v.quality);
  EXPECT_TRUE(v.emGain);
  EXPECT_TRUE(v.pixelBias);
  EXPECT_TRUE(v.readoutModes);
  EXPECT_TRUE(v.openingDelay);
  EXPECT_FALSE(v.closingDelay);
  EXPECT_TRUE(v.invertOutput);
  EXPECT_TRUE(v.region);
}

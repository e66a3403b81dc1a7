#include "imaging/Equalization.h"

#include <gtest/gtest.h>

#include "Frames.h"

namespace {

using imaging::BuildEqualizationTable;

TEST(Equalization, TableIsTheRoundedCumulativeShare) {
  Histogram h(256, 0);
  h[10] = 1;
  h[20] = 2;
  h[30] = 1;
  LookupTable t = BuildEqualizationTable(h, false);
  EXPECT_EQ(t[0], 0u);     // below the first occupied bin
  EXPECT_EQ(t[10], 64u);   // 1/4 of 255 = 63.75
  EXPECT_EQ(t[15], 64u);   // empty bins inside keep the running share
  EXPECT_EQ(t[20], 191u);  // 3/4 of 255 = 191.25
  EXPECT_EQ(t[30], 255u);
  EXPECT_EQ(t[200], 255u);  // above the last
}

TEST(Equalization, TrimmedFormDropsFivePercentAtEachEnd) {
  // 100 pixels: 10 at 5, 80 spread over 50..129, 10 at 250.
  Histogram h(256, 0);
  h[5] = 10;
  for (int v = 50; v < 130; ++v) h[v] = 1;
  h[250] = 10;
  LookupTable t = BuildEqualizationTable(h, true);
  // cut = 5: the bins at 5 and 250 are passed and dropped; 80 remain.
  EXPECT_EQ(t[5], 0u);
  EXPECT_EQ(t[250], 255u);
  EXPECT_EQ(t[50], 3u);    // round(1/80 x 255)
  EXPECT_EQ(t[89], 128u);  // round(40/80 x 255) = 127.5 -> 128
  EXPECT_EQ(t[129], 255u);
}

TEST(Equalization, TrimmingEveryPixelLeavesTheFrameAlone) {
  // One value only: the trim takes all of it and leaves nothing to share.
  Frame f = MakeFrame(16, 20, 20, [](int, int) { return 700u; });
  EXPECT_FALSE(EqualizeHistogram(f.get(), true));
  EXPECT_EQ(Pixels(f.get()), std::vector<uint32_t>(400, 700));
  // Untrimmed, the one value holds the whole share.
  EXPECT_TRUE(EqualizeHistogram(f.get(), false));
  EXPECT_EQ(Pixel(f.get(), 3, 3), 65535u);

  Frame colour(FreeImage_Allocate(4, 4, 24));
  EXPECT_FALSE(EqualizeHistogram(colour.get(), false));
  EXPECT_FALSE(EqualizeHistogram(nullptr, false));
}

TEST(PixelValue, ReadFromTheDisplayRowByDepth) {
  Frame f = MakeFrame(16, 4, 3, [](int x, int y) { return static_cast<uint32_t>(1000 * y + x); });
  EXPECT_EQ(GetPixelValue(f.get(), 0, 0), 0u);  // top row, the last scan line
  EXPECT_EQ(GetPixelValue(f.get(), 3, 2), 2003u);
  EXPECT_EQ(GetPixelValue(f.get(), 4, 0), std::nullopt);
  EXPECT_EQ(GetPixelValue(f.get(), 0, 3), std::nullopt);
  EXPECT_EQ(GetPixelValue(f.get(), -1, 0), std::nullopt);

  Frame e = MakeFrame(8, 3, 2, [](int x, int y) { return static_cast<uint32_t>(10 * y + x); });
  EXPECT_EQ(GetPixelValue(e.get(), 2, 1), 12u);
  Frame colour(FreeImage_Allocate(2, 2, 24));
  EXPECT_EQ(GetPixelValue(colour.get(), 0, 0), std::nullopt);
}

}  // namespace

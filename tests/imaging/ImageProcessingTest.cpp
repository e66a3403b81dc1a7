#include "imaging/ImageProcessing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Frames.h"

namespace {

using imaging::BuildStretchTable;
using imaging::FindClipBounds;
using imaging::SplitPixelRanges;

Histogram Count(FIBITMAP* b) {
  Histogram h(size_t{1} << FreeImage_GetBPP(b), 0);
  for (uint32_t v : Pixels(b)) ++h[v];
  return h;
}

TEST(Stretch, EightBitSpanMapsOntoFullRange) {
  // 10 .. 200 with 105 in the middle.
  Frame f = MakeFrame(8, 3, 2, [](int x, int y) { return y ? 105u : (x == 0 ? 10u : 200u); });
  StretchHistogram(f.get());
  EXPECT_EQ(Pixel(f.get(), 0, 0), 0u);
  EXPECT_EQ(Pixel(f.get(), 1, 0), 255u);
  EXPECT_EQ(Pixel(f.get(), 0, 1), 127u);  // (95 x 255) / 190, truncated
}

TEST(Stretch, TableInIntegerArithmeticOverTheWholeSixteenBitRange) {
  Histogram h(65536, 0);
  h[0] = 1;
  h[65535] = 1;
  LookupTable t = BuildStretchTable(h);
  ASSERT_EQ(t.size(), 65536u);
  // 65535 x 65535 stays inside 32 bits: no wrap anywhere.
  for (uint32_t v : {0u, 1u, 32768u, 65534u, 65535u}) EXPECT_EQ(t[v], v);

  Histogram g(65536, 0);
  g[1000] = 5;
  g[4095] = 7;
  t = BuildStretchTable(g);
  EXPECT_EQ(t[1000], 0u);
  EXPECT_EQ(t[4095], 65535u);
  EXPECT_EQ(t[2000], (1000u * 65535u) / 3095u);
  EXPECT_EQ(t[999], 0u);
  EXPECT_EQ(t[4096], 0u);

  EXPECT_TRUE(BuildStretchTable(Histogram(256, 0)).empty());
}

struct FlatCase {
  int bpp, width, height;
  uint32_t value;
};

class FlatFrames : public ::testing::TestWithParam<FlatCase> {};

// A frame of one value (a one-pixel frame included) has nothing to stretch
// or clip and comes through every operation unchanged.
TEST_P(FlatFrames, PassUnchanged) {
  const FlatCase& c = GetParam();
  Frame f = MakeFrame(c.bpp, c.width, c.height, [&](int, int) { return c.value; });
  StretchHistogram(f.get());
  EXPECT_EQ(Pixels(f.get()), std::vector<uint32_t>(c.width * c.height, c.value));
  ClipAndStretchHistogram(f.get(), 5, 95);
  EXPECT_EQ(Pixels(f.get()), std::vector<uint32_t>(c.width * c.height, c.value));
  Histogram h;
  ComputeHistogram(f.get(), h);
  ClipPercentiles(f.get(), h, 5, 95);
  EXPECT_EQ(h, Count(f.get()));
  EXPECT_EQ(Pixels(f.get()), std::vector<uint32_t>(c.width * c.height, c.value));
}

INSTANTIATE_TEST_SUITE_P(Values, FlatFrames,
                         ::testing::Values(FlatCase{16, 40, 30, 700}, FlatCase{8, 17, 5, 0},
                                           FlatCase{8, 1, 1, 77}, FlatCase{16, 1, 1, 65535},
                                           FlatCase{16, 64, 64, 0}));

TEST(Clip, FirstBinHoldingMoreThanTheCountIsRaisedWhole) {
  // 1,000,000 pixels: 60,000 at 100, the rest spread over 200 .. 299.
  const int w = 1000, h = 1000;
  Frame f = MakeFrame(16, w, h, [](int x, int y) {
    int n = y * 1000 + x;
    return n < 60000 ? 100u : static_cast<uint32_t>(200 + n % 100);
  });
  Histogram hist;
  ComputeHistogram(f.get(), hist);
  auto [lo, hi] = FindClipBounds(hist, w * h, 5, 95);
  EXPECT_EQ(lo, 101);  // one bin above the bin that reaches 50,000
  // 9,400 pixels per value 200..299: 50,000 reached in the sixth bin from
  // the top (294), hi ends one below it.
  EXPECT_EQ(hi, 293);
  ClipPercentiles(f.get(), hist, 5, 95);
  EXPECT_EQ(Pixel(f.get(), 0, 0), 101u);
  EXPECT_EQ(Pixel(f.get(), 299, 999), 293u);
  EXPECT_EQ(hist, Count(f.get()));
  EXPECT_EQ(hist[101], 60000u);
}

TEST(Clip, PercentsAreClampedAndEmptyIntervalsDoNothing) {
  Frame base = RandomFrame(16, 97, 61, 300, 5000, 1);
  Frame stretched = Clone(base.get());
  StretchHistogram(stretched.get());

  Frame wide = Clone(base.get());
  ClipAndStretchHistogram(wide.get(), -3, 150);
  EXPECT_EQ(Pixels(wide.get()), Pixels(stretched.get()));

  for (auto [lo, hi] : {std::pair{95.0, 5.0}, std::pair{50.0, 50.0}}) {
    Frame f = Clone(base.get());
    ClipAndStretchHistogram(f.get(), lo, hi);
    EXPECT_EQ(Pixels(f.get()), Pixels(base.get())) << lo << " " << hi;
  }
  ClipAndStretchHistogram(nullptr, 5, 95);
  StretchHistogram(nullptr);
}

// Clip and stretch run as one table pass; the pixels must be those of the
// clamp pass followed by the stretch of the recounted histogram.
TEST(Clip, OnePassEqualsClampThenStretch) {
  for (int bpp : {8, 16}) {
    for (unsigned seed = 0; seed < 6; ++seed) {
      uint32_t top = bpp == 8 ? 255 : 65535;
      Frame a = RandomFrame(bpp, 123 + seed, 77, seed * 3, top - seed * 5, seed);
      // A skew so that the percentile bins differ from the ends.
      for (int x = 0; x < 40; ++x) SetPixel(a.get(), x, 0, seed * 3);
      Frame b = Clone(a.get());
      ClipAndStretchHistogram(a.get(), 5, 95);
      Histogram h;
      ComputeHistogram(b.get(), h);
      ClipPercentiles(b.get(), h, 5, 95);
      Histogram recounted;
      ComputeHistogram(b.get(), recounted);
      ASSERT_EQ(h, recounted);
      ApplyLinearStretch(b.get(), recounted);
      EXPECT_EQ(Pixels(a.get()), Pixels(b.get())) << bpp << " bits, seed " << seed;
    }
  }
}

TEST(Depths, ColourAndOtherDepthsPassThrough) {
  Frame colour(FreeImage_Allocate(9, 7, 24));
  for (unsigned y = 0; y < 7; ++y) {
    BYTE* line = FreeImage_GetScanLine(colour.get(), y);
    for (unsigned i = 0; i < 27; ++i) line[i] = static_cast<BYTE>(y * 27 + i);
  }
  Frame copy = Clone(colour.get());
  StretchHistogram(colour.get());
  ClipAndStretchHistogram(colour.get(), 5, 95);
  ApplyLookupTable(colour.get(), LookupTable(1 << 24, 0));
  for (unsigned y = 0; y < 7; ++y)
    EXPECT_EQ(std::memcmp(FreeImage_GetScanLine(colour.get(), y),
                          FreeImage_GetScanLine(copy.get(), y), 27),
              0);
  Histogram h;
  ComputeHistogram(colour.get(), h);
  EXPECT_TRUE(h.empty());
  Histogram kept{1, 2, 3};
  ComputeHistogram(colour.get(), kept);
  EXPECT_EQ(kept, (Histogram{1, 2, 3}));

  // Four bits per pixel: zero bins of its own size, nothing processed.
  Frame nibbles(FreeImage_Allocate(8, 2, 4));
  ComputeHistogram(nibbles.get(), h);
  EXPECT_EQ(h, Histogram(16, 0));
}

TEST(Depths, PaddedScanLinesKeepTheirAlignmentBytes) {
  // 1001 pixels wide: 3 alignment bytes after each 8-bit scan line.
  Frame f = RandomFrame(8, 1001, 9, 20, 180, 4);
  const unsigned pitch = FreeImage_GetPitch(f.get());
  ASSERT_GT(pitch, 1001u);
  for (unsigned y = 0; y < 9; ++y)
    std::memset(FreeImage_GetScanLine(f.get(), y) + 1001, 0xAB, pitch - 1001);
  Histogram h;
  ComputeHistogram(f.get(), h);
  uint64_t total = 0;
  for (uint32_t v : h) total += v;
  EXPECT_EQ(total, 1001u * 9u);
  EXPECT_EQ(h[0xAB], Count(f.get())[0xAB]);
  ClipAndStretchHistogram(f.get(), 5, 95);
  for (unsigned y = 0; y < 9; ++y)
    for (unsigned i = 1001; i < pitch; ++i)
      ASSERT_EQ(FreeImage_GetScanLine(f.get(), y)[i], 0xAB) << "scan line " << y;
}

TEST(LookupTable, RangesSplitByPixelNumber) {
  using R = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(SplitPixelRanges(10, 3), (R{{0, 4}, {4, 8}, {8, 10}}));
  EXPECT_EQ(SplitPixelRanges(10, 1), (R{{0, 10}}));
  // More workers than pixels: the surplus get empty ranges.
  EXPECT_EQ(SplitPixelRanges(2, 5), (R{{0, 1}, {1, 2}, {2, 2}, {2, 2}, {2, 2}}));
  EXPECT_EQ(SplitPixelRanges(0, 2), (R{{0, 0}, {0, 0}}));
}

// Every worker count gives the pixels a single pass would, including ranges
// that begin in the middle of a scan line.
TEST(LookupTable, AnyWorkerCountGivesThePlainResult) {
  for (int bpp : {8, 16}) {
    Frame base = RandomFrame(bpp, 37, 11, 0, bpp == 8 ? 255 : 65535, 9);
    LookupTable table(size_t{1} << bpp);
    for (size_t v = 0; v < table.size(); ++v)
      table[v] = static_cast<uint32_t>((v * 7 + 3) | 0x10000);  // bits above the pixel are cut
    std::vector<uint32_t> expected;
    for (uint32_t v : Pixels(base.get())) expected.push_back(table[v] & (bpp == 8 ? 0xff : 0xffff));
    for (unsigned workers : {1u, 2u, 3u, 7u, 15u, 37u * 11u + 5u}) {
      Frame f = Clone(base.get());
      ApplyLookupTable(f.get(), table, workers);
      EXPECT_EQ(Pixels(f.get()), expected) << bpp << " bits, " << workers << " workers";
    }
    // A table too short for the depth is refused rather than read past.
    Frame f = Clone(base.get());
    ApplyLookupTable(f.get(), LookupTable(16, 1));
    EXPECT_EQ(Pixels(f.get()), Pixels(base.get()));
  }
}

TEST(Histogram, CountedInPartsEqualsOneCount) {
  // Large enough to be counted in several parts.
  Frame f = RandomFrame(16, 1500, 1100, 0, 65535, 3);
  Histogram h;
  ComputeHistogram(f.get(), h);
  EXPECT_EQ(h, Count(f.get()));
  Frame g = RandomFrame(8, 1500, 1100, 0, 255, 5);
  ComputeHistogram(g.get(), h);
  EXPECT_EQ(h, Count(g.get()));
}

TEST(CrossSection, RowAndColumnFromTheTopLeft) {
  Frame f = MakeFrame(16, 5, 4, [](int x, int y) { return static_cast<uint32_t>(y * 100 + x); });
  Profile row, column;
  GetCrossSection(f.get(), 0, 0, row, column);
  EXPECT_EQ(row, (Profile{0, 1, 2, 3, 4}));
  EXPECT_EQ(column, (Profile{0, 100, 200, 300}));
  GetCrossSection(f.get(), 4, 3, row, column);
  EXPECT_EQ(row, (Profile{300, 301, 302, 303, 304}));
  EXPECT_EQ(column, (Profile{4, 104, 204, 304}));

  // Outside the frame: zeros, nothing read past the scan lines.
  GetCrossSection(f.get(), 5, 4, row, column);
  EXPECT_EQ(row, Profile(5, 0));
  EXPECT_EQ(column, Profile(4, 0));
  GetCrossSection(f.get(), -1, 2, row, column);
  EXPECT_EQ(row, (Profile{200, 201, 202, 203, 204}));
  EXPECT_EQ(column, Profile(4, 0));

  Frame eight = MakeFrame(8, 3, 2, [](int x, int y) { return static_cast<uint32_t>(250 + x + y); });
  GetCrossSection(eight.get(), 1, 1, row, column);
  EXPECT_EQ(row, (Profile{251, 252, 253}));
  EXPECT_EQ(column, (Profile{251, 252}));

  Frame colour(FreeImage_Allocate(3, 2, 24));
  GetCrossSection(colour.get(), 1, 1, row, column);
  EXPECT_EQ(row, Profile(3, 0));
  EXPECT_EQ(column, Profile(2, 0));
}

}  // namespace

namespace {

// A frame read through the table of a stretch or crop is the frame that the
// in-place operation makes, and its histogram follows from the frame's own.
struct TableCase {
  unsigned bpp;
  bool crop;
  uint32_t low, high;
};

class TablesMatchInPlace : public ::testing::TestWithParam<TableCase> {};

TEST_P(TablesMatchInPlace, PixelsAndHistogram) {
  const TableCase& c = GetParam();
  Frame base = RandomFrame(c.bpp, 211, 97, c.low, c.high, 7);
  Frame inPlace = Clone(base.get());
  if (c.crop)
    ClipAndStretchHistogram(inPlace.get(), 5, 95);
  else
    StretchHistogram(inPlace.get());

  Histogram h = Count(base.get());
  const size_t pixels = 211 * 97;
  LookupTable table = c.crop ? ClipAndStretchTable(h, pixels, 5, 95) : StretchTable(h);
  std::vector<uint32_t> read = Pixels(base.get());
  if (!table.empty())
    for (uint32_t& v : read) v = table[v];
  EXPECT_EQ(read, Pixels(inPlace.get()));
  EXPECT_EQ(MapHistogram(h, table), Count(inPlace.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TablesMatchInPlace,
    ::testing::Values(TableCase{16, false, 300, 5000}, TableCase{16, true, 300, 5000},
                      TableCase{8, false, 20, 200}, TableCase{8, true, 20, 200},
                      TableCase{16, true, 1234, 1234}, TableCase{8, false, 0, 255}));

}  // namespace

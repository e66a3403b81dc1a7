/*
 * Checks how numbers are read from and written to text. The scan functions move pos past the
 * number they read, so calls can be chained along a line, and they fail on an int that does not
 * fit. The leading-number functions never report failure: they give 0 without digits and clamp
 * large ints to INT_MAX or INT_MIN.
 */
#include "photometry/calibration/CalNumbers.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace cal_numbers;

TEST(CalNumbers, ScanReadsAsScanfDoes) {
  struct Case {
    const char* text;
    bool isInt;
    int value;
    size_t end;
  } ints[] = {
      {"380 1.5", true, 380, 3},
      {"  -12x", true, -12, 5},
      {"+7", true, 7, 2},
      {"x1", false, 0, 0},
      {"- 1", false, 0, 0},
      {"", false, 0, 0},
      {"2147483647", true, INT_MAX, 10},
      {"2147483648", false, 0, 0},
  };
  for (const auto& c : ints) {
    size_t pos = 0;
    int value = 0;
    EXPECT_EQ(ScanInt(c.text, pos, value), c.isInt) << c.text;
    if (c.isInt) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(pos, c.end) << c.text;
    }
  }
  // Starts where the scan of "380" ends. The number fills places 4 to 9, exponent included, so pos
  // must stop at 10.
  size_t pos = 3;
  double d = 0;
  ASSERT_TRUE(ScanDouble("380 1.5e-5 rest", pos, d));
  EXPECT_EQ(d, 1.5e-5);
  EXPECT_EQ(pos, 10u);
  pos = 0;
  ASSERT_TRUE(ScanDouble("\t+.25", pos, d));
  EXPECT_EQ(d, 0.25);
  pos = 0;
  EXPECT_FALSE(ScanDouble("abc", pos, d));
  EXPECT_FALSE(ScanDouble("+-1", pos, d));
}

TEST(CalNumbers, LeadingNumbersGiveZeroWithoutDigits) {
  EXPECT_EQ(LeadingInt("12 gates"), 12);
  EXPECT_EQ(LeadingInt("  -3"), -3);
  EXPECT_EQ(LeadingInt("gates"), 0);
  EXPECT_EQ(LeadingInt("99999999999"), INT_MAX);
  EXPECT_EQ(LeadingInt("-99999999999"), INT_MIN);
  EXPECT_EQ(LeadingDouble("-70.5C"), -70.5);
  EXPECT_EQ(LeadingDouble(".5"), 0.5);
  EXPECT_EQ(LeadingDouble("1e1x"), 10.0);
  EXPECT_EQ(LeadingDouble("inf"), 0.0);
  EXPECT_EQ(LeadingDouble("nan"), 0.0);
  EXPECT_EQ(LeadingDouble("deg"), 0.0);
}

TEST(CalNumbers, ScientificAsPrintfWritesIt) {
  EXPECT_EQ(FormatScientific(1.23e-4, 2, true), "1.23E-04");
  // At two decimals 9.99999 rounds to 10.00, so the carry has to raise the exponent from 3 to 4.
  EXPECT_EQ(FormatScientific(-9999.99, 2, true), "-1.00E+04");
  EXPECT_EQ(FormatScientific(0.0, 2, true), "0.00E+00");
  EXPECT_EQ(FormatScientific(1.23e-4, 6, false), "1.230000e-04");
  EXPECT_EQ(FormatScientific(1e300, 6, false), "1.000000e+300");
}

}  // namespace

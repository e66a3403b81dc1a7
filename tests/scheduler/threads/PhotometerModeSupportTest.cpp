// The names of the photometer schedule's data files and the order of the
// acquisition names.
#include <gtest/gtest.h>

#include <filesystem>

#include "PhotometerScheduleKit.h"
#include "scheduler/threads/PhotometerModeSupport.h"

using scheduler_test::Utc;

// Code-unit order of UTF-16: case matters, and a character beyond the
// basic plane (a surrogate pair) sorts before U+E000..U+FFFF, unlike the
// order of UTF-8 bytes.
TEST(PhotometerNameOrder, OrdinalUtf16) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"A", "B", true},
      {"B", "a", true},  // upper case first
      {"a", "B", false},
      {"OH", "OH2", true},
      {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", true},  // U+1F600 before U+FF21
      {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", false},
      {"x", "x", false},
      {"\xFF", "\xFE", false},  // bytes that are no UTF-8 keep an order
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16OrdinalLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

TEST(PhotometerDataFileNames, SiteStampLabelInDatedFolders) {
  EXPECT_EQ(PhotometerDataFileName("KIR", Utc(3, 4, 5), "OI 630"),
            "KIR_20260320_030405_OI 630.crvdat");
  EXPECT_EQ(PhotometerDataFolder("/data", Utc(23, 0, 0)), "/data/2026/03/20/");
}

// A name that is taken gives way to the exact start, then to numbers;
// each change is logged.
TEST(PhotometerDataFileNames, ATakenNameGivesWay) {
  testing_support::TempDir dir;
  scheduler_test::TestLog log;
  const std::string root = dir.path().string();
  const SYSTEMTIME period = Utc(3, 0, 0), exact = Utc(3, 13, 59);
  const std::string folder = root + "/2026/03/20/";
  auto free = [&] { return FreePhotometerDataFilePath(root, "S", period, exact, "A", log.get()); };
  EXPECT_EQ(free(), folder + "S_20260320_030000_A.crvdat");
  EXPECT_FALSE(log.Contains("already exists"));
  std::filesystem::create_directories(folder);
  const char* expected[] = {"S_20260320_031359_A.crvdat", "S_20260320_031359_A_2.crvdat",
                            "S_20260320_031359_A_3.crvdat"};
  testing_support::WriteFile(folder + "S_20260320_030000_A.crvdat", "x");
  for (const char* name : expected) {
    EXPECT_EQ(free(), folder + name);
    testing_support::WriteFile(folder + name, "x");
  }
  EXPECT_TRUE(log.Contains("Data file \"" + folder + "S_20260320_030000_A.crvdat" +
                           "\" already exists; the data go to \"" + folder +
                           "S_20260320_031359_A_3.crvdat\" instead."));
}

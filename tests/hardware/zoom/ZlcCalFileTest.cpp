/*
 * Checks that calibration text for a zoom lens becomes a map from field of view to zoom position,
 * and that lines of the controller's replies fill a struct of system values. Calibration text
 * reaches the map through Open and Parse on a file, or through ParseText directly, and the lookups
 * then work on what was read. The reply tests hand one line at a time to zlc::ParseMemChkLine,
 * passing the same counter and struct again on each call; it returns true on the line that ends
 * the block.
 */
#include <gtest/gtest.h>

#include "hardware/devices/ZlcCalFile.h"
#include "hardware/devices/ZoomLensController.h"
#include "support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ZlcCalFile, ParsesFilesOfEitherLineEnding) {
  TempDir dir;
  for (const char* eol : {"\n", "\r\n"}) {
    // Leading blanks, a tab as separator, trailing words, a comment and an empty line are all
    // mixed in. Only three of the five lines hold a point, hence the map size of 3 below.
    std::string text = std::string("  30.0 100") + eol + "12.0\t500 trailing words" + eol +
                       "5.5 900" + eol + "# comment line" + eol + eol;
    WriteFile(dir / "cal.txt", text);
    CZlcCalFile file;
    ASSERT_TRUE(file.Open((dir / "cal.txt").string()));
    ASSERT_TRUE(file.Parse());
    // The map and the list are read after Close, so neither may depend on the file still being
    // open.
    file.Close();
    ASSERT_EQ(file.GetMap().size(), 3u);
    EXPECT_EQ(file.GetMap().at(12.0), 500);
    // The list is in ascending numeric order, not file order. Sorting the texts instead would put
    // "12.0" before "5.5". The two bytes after each number are the degree sign in UTF-8.
    EXPECT_EQ(file.GetFoVList(),
              (std::vector<std::string>{"5.5\xC2\xB0", "12.0\xC2\xB0", "30.0\xC2\xB0"}));
  }
}

TEST(ZlcCalFile, ValidOnlyWithThreeDistinctPoints) {
  struct Case {
    const char* text;
    bool valid;
    size_t points;
  } cases[] = {
      {"1 10\n2 20\n3 30\n", true, 3},  {"1 10\n2 20\n", false, 2},
      {"1 10\n2 20\n3\n", false, 2},     // a line without its zoom position
      {"1 10\n1 20\n2 30\n", false, 2},  // the same field of view twice
      {"abc 10\n2 x\n\n\n", false, 0},  {"", false, 0},
      {"1 10\n2 20\n3 30", true, 3},  // no line end after the last point
  };
  for (const auto& c : cases) {
    CZlcCalFile file;
    EXPECT_EQ(file.ParseText(c.text), c.valid) << c.text;
    // Points that were read stay in the map even when the text is refused: "1 10\n2 20\n" returns
    // false and still leaves 2 points. Callers have to go by the return value, not by whether the
    // map is empty.
    EXPECT_EQ(file.GetMap().size(), c.points) << c.text;
  }
}

TEST(ZlcCalFile, FirstLineOfARepeatedFieldOfViewWins) {
  CZlcCalFile file;
  // Four lines give three distinct fields of view, just enough to be valid. The later "12.0 800"
  // is dropped and position 500 stays.
  ASSERT_TRUE(file.ParseText("12.0 500\n20 300\n12.0 800\n40 100\n"));
  EXPECT_EQ(file.FindZoomPosition(12.0), 500);
  EXPECT_EQ(file.GetFoVList().size(), 3u);
}

TEST(ZlcCalFile, LookupMatchesWithinAThousandthOfADegree) {
  CZlcCalFile file;
  // 12.0004 lies 0.0004 from the value looked up and is found; 12.002 below lies 0.002 away and
  // gives -1. Both lookups, by field of view and by position, report "not found" as -1.
  ASSERT_TRUE(file.ParseText("12.0004 500\n20 300\n40 100\n"));
  EXPECT_EQ(file.FindZoomPosition(12.0), 500);
  CZlcCalFile far;
  ASSERT_TRUE(far.ParseText("12.002 500\n20 300\n40 100\n"));
  EXPECT_EQ(far.FindZoomPosition(12.0), -1);
  EXPECT_DOUBLE_EQ(file.FindFoV(300), 20.0);
  EXPECT_DOUBLE_EQ(file.FindFoV(-1), -1.0);
}

TEST(ZlcCalFile, ParseRereadsFromTheStartAndAMissingFileDoesNotOpen) {
  TempDir dir;
  WriteFile(dir / "cal.txt", "1 10\n2 20\n3 30\n");
  CZlcCalFile file;
  ASSERT_TRUE(file.Open((dir / "cal.txt").string()));
  ASSERT_TRUE(file.Parse());
  // The file is not reopened between the two calls, so the second must go back to the beginning;
  // carrying on from the end would find no lines.
  ASSERT_TRUE(file.Parse());
  EXPECT_EQ(file.GetMap().size(), 3u);
  // The object still has cal.txt open here. A failed Open leaves it closed rather than holding on
  // to the earlier file.
  EXPECT_FALSE(file.Open((dir / "missing.txt").string()));
  EXPECT_FALSE(file.IsOpen());
}

TEST(ZlcMemChk, SevenLineFormEndsAtSysVal) {
  const char* lines[] = {"ini sts z:1 f:1 i:0",
                         "spd mv:200 iZ:41 iF:42 iI:43",
                         "Lens prms z:0,1000 f:5,995 i:10,990",
                         "Lens intl prms z:12,-3 f:7,1 i:5,2",
                         "tout it:8000 mv:9000",
                         "fcinit:150",
                         "SysVal: OK"};
  _ZLC_SYSTEM_VALUES v;
  // The test sets the counter once and never touches it between lines, so any progress through the
  // block is kept by the parser.
  int counter = 0;
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(zlc::ParseMemChkLine(lines[i], false, counter, v), i == 6) << lines[i];
  EXPECT_EQ(v.ZoomInit, 1);
  EXPECT_EQ(v.IrisInit, 0);
  EXPECT_EQ(v.MaxSpeed, 200);
  EXPECT_EQ(v.ZoomInchingSpeed, 41);
  EXPECT_EQ(v.FocusInchingSpeed, 42);
  EXPECT_EQ(v.IrisInchingSpeed, 43);
  EXPECT_EQ(v.FocusMin, 5);
  EXPECT_EQ(v.IrisMax, 990);
  EXPECT_EQ(v.ZoomB, -3);
  EXPECT_EQ(v.InitializationTimeout, 8000);
  EXPECT_EQ(v.MoveTimeout, 9000);
  EXPECT_EQ(v.FlyingMovement, 150);
}

TEST(ZlcMemChk, SeventhLineWithoutSysValDoesNotEndTheBlock) {
  _ZLC_SYSTEM_VALUES v;
  v.MaxSpeed = 77;
  // Starting at 6 puts the call at the seventh line without feeding the six before it; the 1 below
  // does the same for the speed line.
  int counter = 6;
  EXPECT_FALSE(zlc::ParseMemChkLine("Garbage", false, counter, v));
  counter = 1;
  EXPECT_FALSE(zlc::ParseMemChkLine("spd mv:x", false, counter, v));
  EXPECT_EQ(v.MaxSpeed, 77);  // a line that does not scan keeps the values
}

TEST(ZlcMemChk, NumberedFormFillsItsFieldsAndEndsAtLine42) {
  _ZLC_SYSTEM_VALUES v;
  int counter = 0;
  const char* lines[] = {"0:memchk",      "1:init_z:1",   "2:init_f:1",     "3:init_i:1",
                         "4:s_speed:210", "6:other:5",    "8:z_incsp:31",   "10:f_incsp:32",
                         "12:i_incsp:33", "26:zoom_a:12", "38:i_tout:7000", "40:m_tout:6000"};
  // The numbers in the lines have gaps, and 42 arrives as the thirteenth call. The end therefore
  // depends on the number in the text, not on how many lines were fed.
  for (const char* line : lines) EXPECT_FALSE(zlc::ParseMemChkLine(line, true, counter, v)) << line;
  EXPECT_TRUE(zlc::ParseMemChkLine("42:fcinit:120", true, counter, v));
  EXPECT_EQ(v.ZoomInit + v.FocusInit + v.IrisInit, 3);
  EXPECT_EQ(v.MaxSpeed, 210);
  EXPECT_EQ(v.ZoomInchingSpeed, 31);
  EXPECT_EQ(v.FocusInchingSpeed, 32);
  EXPECT_EQ(v.IrisInchingSpeed, 33);
  EXPECT_EQ(v.ZoomA, 12);
  EXPECT_EQ(v.InitializationTimeout, 7000);
  EXPECT_EQ(v.MoveTimeout, 6000);
  EXPECT_EQ(v.FlyingMovement, 120);
  // The numbered form is read only in bare mode.
  _ZLC_SYSTEM_VALUES cr;
  counter = 7;
  EXPECT_FALSE(zlc::ParseMemChkLine("42:fcinit:120", false, counter, cr));
  EXPECT_EQ(cr.FlyingMovement, 0);
}

TEST(ZlcFirmware, VersionWordIsBounded) {
  std::string version;
  ASSERT_TRUE(zlc::ParseFirmwareVersion("FirmwareVersion:ZLC-2.04", version));
  EXPECT_EQ(version, "ZLC-2.04");
  // An overlong version is cut to 31 characters and still accepted, not refused.
  ASSERT_TRUE(zlc::ParseFirmwareVersion("FirmwareVersion:" + std::string(200, 'A'), version));
  EXPECT_EQ(version.size(), 31u);
  EXPECT_FALSE(zlc::ParseFirmwareVersion("Firmware:1", version));
}

}  // namespace

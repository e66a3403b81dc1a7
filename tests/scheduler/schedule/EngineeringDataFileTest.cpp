#include "scheduler/schedule/EngineeringDataFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scheduler/SchedulerTestSupport.h"

namespace {

using scheduler_test::TestLog;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

SYSTEMTIME At(int h, int m, int s, int ms) {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 20;
  t.wHour = h;
  t.wMinute = m;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

const char kHeader[] =
    "\x89"
    "ENGDAT\r\n02\r\n[HEADER]\r\n"
    "Timestamp,Filter Temperature,Sun Elevation,Moon Elevation,Moon Phase,Shutter State,Light "
    "Sensor State\r\n\r\n[DATA]\r\n";

TEST(EngineeringDataFile, HeaderAndRowsByteForByte) {
  TempDir dir;
  TestLog log;
  EXPECT_EQ(CEngineeringDataFile::FileName(At(9, 5, 7, 450)),
            "20240320_090507_Engineering_Data_Log.engdat");
  auto path = dir / "a" / "b" / CEngineeringDataFile::FileName(At(12, 0, 0, 0));
  CEngineeringDataFile file(path.string(), log.get());
  ASSERT_TRUE(file.WriteHeader());
  EXPECT_EQ(ReadFile(path), std::string(kHeader));
  EXPECT_EQ(ReadFile(path).size(), 136u);  // header lines whole, marker after them

  ENGINEERING_DATA r;
  r.FilterTemperature = 21.456;
  r.SunElevation = -18.12345;
  r.MoonElevation = 0.8333;
  r.MoonPhase = 70.96;
  r.ShutterState = 1;
  r.LightSensorState = 1;
  ENGINEERING_COLUMNS all{true, true, true};
  ASSERT_TRUE(file.WriteRecord(At(12, 0, 5, 7), r, all));
  ENGINEERING_DATA unread;  // nothing read yet
  ASSERT_TRUE(file.WriteRecord(At(12, 0, 20, 0), unread, all));
  ASSERT_TRUE(file.WriteRecord(At(12, 0, 35, 999), r, ENGINEERING_COLUMNS{}));
  file.Close();
  EXPECT_EQ(ReadFile(path),
            std::string(kHeader) +
                "2024-03-20T12:00:05.007Z,21.46,-18.123,0.833,71.0,OPEN,DARK\r\n"
                "2024-03-20T12:00:20.000Z,-999.90,-999.900,-999.900,-999.9,UNKNOWN,UNKNOWN\r\n"
                "2024-03-20T12:00:35.999Z,N/A,-18.123,0.833,71.0,N/A,N/A\r\n");
}

TEST(EngineeringDataFile, StateColumns) {
  struct Case {
    int shutter, light;
    const char* tail;
  } cases[] = {
      {1, 0, ",OPEN,LIGHT"},  {0, 1, ",CLOSED,DARK"},   {-1, -1, ",UNKNOWN,UNKNOWN"},
      {7, 2, ",ERROR,ERROR"}, {0, -3, ",CLOSED,ERROR"},
  };
  for (const auto& c : cases) {
    ENGINEERING_DATA r;
    r.ShutterState = c.shutter;
    r.LightSensorState = c.light;
    std::string row = CEngineeringDataFile::FormatRecord(At(0, 0, 0, 0), r,
                                                         ENGINEERING_COLUMNS{false, true, true});
    EXPECT_EQ(row.substr(row.size() - std::string(c.tail).size()), c.tail);
  }
  ENGINEERING_DATA r;
  r.ShutterState = 1;
  EXPECT_EQ(CEngineeringDataFile::FormatRecord(At(0, 0, 0, 0), r, {false, true, false}),
            "2024-03-20T00:00:00.000Z,N/A,-999.900,-999.900,-999.9,OPEN,N/A");
}

TEST(EngineeringDataFile, AnExistingFileIsLeftAlone) {
  TempDir dir;
  TestLog log;
  auto path = dir / "x.engdat";
  WriteFile(path, "older data");
  CEngineeringDataFile file(path.string(), log.get());
  EXPECT_FALSE(file.WriteHeader());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile(path), "older data");
  EXPECT_TRUE(log.Contains("CEngineeringDataFile::OpenFile() File with filename \"" +
                           path.string() + "\" already exists."));
  EXPECT_FALSE(file.WriteRecord(At(0, 0, 0, 0), ENGINEERING_DATA{}, {}));
  EXPECT_EQ(ReadFile(path), "older data");
}

// A link left at the name, pointing nowhere, is not followed: the file it
// points to would otherwise be made wherever the link says.
TEST(EngineeringDataFile, ADanglingLinkAtTheNameIsRefused) {
  TempDir dir;
  TestLog log;
  auto target = dir / "elsewhere" / "made.engdat";
  std::filesystem::create_directories(target.parent_path());
  auto path = dir / "x.engdat";
  std::filesystem::create_symlink(target, path);
  CEngineeringDataFile file(path.string(), log.get());
  EXPECT_FALSE(file.WriteHeader());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(log.Contains("CEngineeringDataFile::OpenFile() Error opening file with filename \"" +
                           path.string() + "\"."));
}

TEST(EngineeringDataFile, AFolderThatCannotBeMade) {
  TempDir dir;
  TestLog log;
  WriteFile(dir / "plain", "a file where the folder should be");
  auto path = dir / "plain" / "sub" / "x.engdat";
  CEngineeringDataFile file(path.string(), log.get());
  EXPECT_FALSE(file.WriteHeader());
  EXPECT_TRUE(log.Contains("CEngineeringDataFile::OpenFile() Error creating directory: \"" +
                           (dir / "plain" / "sub").string() + "\""));
}

TEST(EngineeringDataFile, AFailedWriteIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TestLog log;
  // A device that takes no data stands in for a full disk.
  CEngineeringDataFile file("/dev/full", log.get());
  ASSERT_TRUE(file.OpenFile(FALSE));
  EXPECT_FALSE(file.WriteRecord(At(0, 0, 0, 0), ENGINEERING_DATA{}, {}));
  EXPECT_TRUE(log.Contains("CEngineeringDataFile::WriteRecord() Error writing to file"));
}

}  // namespace

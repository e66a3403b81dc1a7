/*
 * Checks the files a calibration leaves behind, some of them byte for byte against reference files
 * in DataFolder(). The master response table is an object that is named, opened, written and
 * closed, and it keeps other writers out while open. The cross-reference file and the mapping log
 * are single calls that make their folder and return a result; the first replaces its file and the
 * second appends. The log's name holds the time, so its tests share a fixture with a slowed clock.
 */
#include "photometry/calibration/CalibrationOutputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "CalibrationTestKit.h"

namespace {

namespace fs = std::filesystem;
using calibration_test::DataFolder;
using calibration_test::TestLog;
using namespace calibration_outputs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(MasterResponseFile, WritesTheTableByteForByte) {
  TempDir dir;
  CPPUMasterReponseFile file;
  file.SetFileName((dir / "night1_Master_Response.txt").string());
  // CreateFile writes the column header itself, so calling WriteHeader here would add a second
  // one.
  ASSERT_EQ(file.CreateFile(), TRUE);
  EXPECT_EQ(file.WriteLine(1, 20000, 1.23e-4, 0.5), TRUE);
  EXPECT_EQ(file.WriteLine(2, 54500, 1.23e-4, 1.2345678e-7), TRUE);
  EXPECT_EQ(file.WriteLine(-1, 0, 0.0, -9999.99), TRUE);
  EXPECT_EQ(file.Close(), TRUE);
  EXPECT_EQ(ReadFile(dir / "night1_Master_Response.txt"),
            ReadFile(DataFolder() / "Master_Response.txt"));
}

TEST(MasterResponseFile, CreateEmptiesAndOpenAppends) {
  TempDir dir;
  const std::string path = (dir / "m.txt").string();
  WriteFile(path, "old contents\r\n");
  CPPUMasterReponseFile file;
  file.SetFileName(path);
  // FALSE appends to what is there. TRUE, used below, empties the file but leaves the header to
  // the caller, unlike CreateFile.
  ASSERT_EQ(file.OpenFile(FALSE), TRUE);
  EXPECT_EQ(file.WriteLine(7, 8, 1.0, 2.0), TRUE);
  file.Close();
  EXPECT_EQ(ReadFile(path), "old contents\r\n7\t8\t1.00E+00\t2.00E+00\r\n");
  ASSERT_EQ(file.OpenFile(TRUE), TRUE);
  EXPECT_EQ(file.WriteHeader(), TRUE);
  file.Close();
  EXPECT_EQ(ReadFile(path), "Pos\tVA\tAmmeter\tRadiance\r\n");
}

TEST(MasterResponseFile, RefusalsAreReported) {
  TestLog log;
  TempDir dir;
  CPPUMasterReponseFile file(log.log);
  EXPECT_EQ(file.OpenFile(TRUE), FALSE);  // no name
  EXPECT_EQ(file.WriteHeader(), FALSE);   // nothing open
  EXPECT_EQ(file.Close(), FALSE);

  const std::string missing = (dir / "missing.txt").string();
  file.SetFileName(missing);
  EXPECT_EQ(file.OpenFile(FALSE), FALSE);
  // Appending needs an existing file, and the refused open must not leave an empty one behind.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(
      log.Has("[ERROR] CPPUMasterReponseFile::OpenFile() Error opening file with filename \"" +
              missing + "\". "));

  // A disk that is full: the line is not written, and that is said.
  CPPUMasterReponseFile full(log.log);
  // On Linux this device opens normally but writes to it fail for lack of space. WriteLine must
  // report that itself, so the line cannot wait in a buffer until Close.
  full.SetFileName("/dev/full");
  ASSERT_EQ(full.OpenFile(FALSE), TRUE);
  EXPECT_EQ(full.WriteLine(1, 2, 3.0, 4.0), FALSE);
  EXPECT_TRUE(log.Has("Error writing file \"/dev/full\""));
}

TEST(MasterResponseFile, OtherWritersAreKeptOutReadersAreNot) {
  TempDir dir;
  const std::string path = (dir / "m.txt").string();
  CPPUMasterReponseFile first, second;
  first.SetFileName(path);
  second.SetFileName(path);
  ASSERT_EQ(first.CreateFile(), TRUE);
  EXPECT_EQ(second.OpenFile(FALSE), FALSE);
  // Tried with TRUE as well, because an open that emptied the file before claiming it would
  // destroy the first writer's header.
  EXPECT_EQ(second.OpenFile(TRUE), FALSE);
  EXPECT_EQ(ReadFile(path), "Pos\tVA\tAmmeter\tRadiance\r\n");  // not emptied by the refused one
  first.Close();
  EXPECT_EQ(second.OpenFile(FALSE), TRUE);
}

TEST(CrossReferenceFile, IsReplacedByteForByteInAFolderMadeForIt) {
  TempDir dir;
  const std::string path =
      CrossReferencePath((dir / "abs" / "out").string(), "/runs/night1.calcfg");
  EXPECT_EQ(path, (dir / "abs" / "out" / "night1_abs_CrossReference.out").string());
  // Other values go in first, so the comparison below fails if the second call appends or leaves
  // old bytes behind.
  EXPECT_EQ(WriteCrossReferenceFile(path, 9.0, 9.0), WriteResult::Written);
  EXPECT_EQ(WriteCrossReferenceFile(path, 1.23e-4, 0.76875), WriteResult::Written);
  EXPECT_EQ(ReadFile(path), ReadFile(DataFolder() / "abs_CrossReference.out"));

  WriteFile(dir / "blocked", "a file where the folder should be");
  EXPECT_EQ(WriteCrossReferenceFile((dir / "blocked" / "x.out").string(), 1.0, 1.0),
            WriteResult::NoFolder);
}

TEST(CalibrationOutputs, FileNamesComeFromTheRunFileTitle) {
  EXPECT_EQ(MasterResponsePath("/data/abs", "/runs/night1.calcfg"),
            "/data/abs/night1_Master_Response.txt");
  // A Windows path loses its drive and gets forward slashes, the space in the title stays, and the
  // separator ending the folder is not doubled.
  EXPECT_EQ(MasterResponsePath("C:\\Cal\\abs\\", "C:\\runs\\night 2.calcfg"),
            "/Cal/abs/night 2_Master_Response.txt");
  EXPECT_EQ(CrossReferencePath("/data/abs/", "night1.calcfg"),
            "/data/abs/night1_abs_CrossReference.out");
  // A later response run of the same run file keeps files of its own.
  EXPECT_EQ(MasterResponsePath("/data/abs", "/runs/night1.calcfg", 2),
            "/data/abs/night1_2_Master_Response.txt");
  EXPECT_EQ(CrossReferencePath("/data/abs/", "night1.calcfg", 3),
            "/data/abs/night1_3_abs_CrossReference.out");
  // Six decimals and an exponent of at least two digits, which grows to three for 1e300.
  EXPECT_EQ(CrossReferenceText(-9999.99, 1e300),
            "IS Full Ammeter = -9.999990e+03\r\nIS Full Radiance = 1.000000e+300\r\n");
}

struct MappingLog : ::testing::Test {
  MappingLog() {
    using namespace std::chrono;
    // The log's name holds the time to the second: 5, 6 and 7 here become the 050607 that the
    // tests expect.
    auto start = sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7};
    // Slow enough that the test stays within its second.
    clock = std::make_shared<platform::FastClock>(0.001, start);
    scope = std::make_unique<platform::ScopedClock>(clock);
  }
  std::shared_ptr<platform::FastClock> clock;
  std::unique_ptr<platform::ScopedClock> scope;
  TempDir dir;
  std::vector<CalibrationPair> pairs{
      {"/cal/configs/filter1_ppu.cal", "/cal/night1.calcfg"},
      {"/cal/configs/dark/filter1_dark.cal", "/cal/night1.calcfg"},
      {"/elsewhere/filter2_ppu.cal", "/cal/other/night2.calcfg"},
  };
};

TEST_F(MappingLog, OneLinePerConfigurationAppendedToTheLogOfThatSecond) {
  const fs::path folder = dir / "runs" / "new";
  MappingLogResult result = WriteMappingLog(folder.string(), pairs);
  EXPECT_EQ(result.Result, WriteResult::Written);
  EXPECT_EQ(result.Path, (folder / "20260304_050607_CrvCal_Mapping.log").string());
  EXPECT_EQ(result.Message, "");
  const std::string golden = ReadFile(DataFolder() / "CrvCal_Mapping.log");
  EXPECT_EQ(ReadFile(result.Path), golden);
  // Created when missing, appended otherwise.
  WriteMappingLog(folder.string(), pairs);
  // The second call still falls in the same clock second, so it finds the same name and adds its
  // lines after the first set.
  EXPECT_EQ(ReadFile(result.Path), golden + golden);
}

TEST_F(MappingLog, NothingToWriteAndFailures) {
  MappingLogResult none = WriteMappingLog((dir / "none").string(), {});
  // Written is returned although nothing was created, so that result alone does not prove that a
  // log exists.
  EXPECT_EQ(none.Result, WriteResult::Written);
  EXPECT_FALSE(fs::exists(dir / "none"));

  WriteFile(dir / "blocked", "a file where the folder should be");
  MappingLogResult blocked = WriteMappingLog((dir / "blocked" / "sub").string(), pairs);
  EXPECT_EQ(blocked.Result, WriteResult::NoFolder);

  // A folder takes the very name the log would get. Its parent is usable, so the result is
  // NotOpened and not NoFolder.
  fs::create_directories(dir / "taken" / "20260304_050607_CrvCal_Mapping.log");
  MappingLogResult taken = WriteMappingLog((dir / "taken").string(), pairs);
  EXPECT_EQ(taken.Result, WriteResult::NotOpened);
  EXPECT_EQ(taken.Message, "Error opening log file with path: " +
                               (dir / "taken" / "20260304_050607_CrvCal_Mapping.log").string());
}

}  // namespace

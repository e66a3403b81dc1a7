// The ".crvdat" data file byte for byte: the header block with its fixed
// offsets, the data lines, the empty file that goes, the path that is never
// reused, the header that would not fit, the save thread and write failures.
#include "photometry/counter/PhotometerDataFile.h"

#include <atomic>
#include <filesystem>

#include "photometry/PhotometryTestKit.h"

namespace photometry_test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

PHOTOMETER_FILE_HEADER SampleHeader() {
  PHOTOMETER_FILE_HEADER h;
  h.NumGates = 3;
  h.GateTime = 14;
  h.FoV = 12.25;
  h.Shutter = 1;
  h.SiteID = "KIRUNA";
  h.Latitude = 67.8558;
  h.Longitude = -20.2253;
  h.FilterNumber = 2;
  h.FilterWavelength = 557.7;
  h.FilterLabel = "GREEN";
  h.FilterDescription = "OI 557.7 nm";
  h.ImagerID = "PVF-01";
  h.FilterTemperature = 23.5;  // not written
  return h;
}

SYSTEMTIME Time(int h, int m, int s, int ms) {
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 27;
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(m);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The 512-byte block: the given header lines, zeros up to 501, the marker.
std::string Block(const std::string& lines) {
  std::string block = std::string("\x89") + "CRVDAT\r\n01\r\n[HEADER]\r\n" + lines;
  EXPECT_LE(block.size(), 502u);
  block.resize(502, '\0');
  return block + "\r\n[DATA]\r\n";
}

class DataFileTest : public testing::Test {
 protected:
  testing_support::ScopedEnvironment env;
  TestLog log;
  testing_support::TempDir dir;
  std::string path = (dir / "night" / "GREEN_0001.crvdat").string();
};

TEST_F(DataFileTest, GoldenFileWithThreeGates) {
  {
    CPhotometerDataFile file(path, SampleHeader(), log.log);
    ASSERT_TRUE(file.Create()) << "the folder is made with its parents";
    ASSERT_TRUE(file.AddValue(Time(1, 2, 3, 500), 17));
    ASSERT_TRUE(file.AddValue(Time(1, 2, 4, 0), 0));
    ASSERT_TRUE(file.AddValue(Time(23, 59, 59, 999), 4294967295u));
    file.Finish();
  }
  const std::string expected = Block(
                                   "Filter Number: 3\r\n"
                                   "Filter Label: GREEN\r\n"
                                   "Filter Description: OI 557.7 nm\r\n"
                                   "Filter Wavelength: 557.7\r\n"
                                   "Number of Gates: 3\r\n"
                                   "Gate Time: 500 ms\r\n"
                                   "Field of View: 12.2\r\n"
                                   "Shutter: OPEN\r\n"
                                   "Site ID: KIRUNA\r\n"
                                   "Latitude: 67.86\r\n"
                                   "Longitude: -20.23\r\n"
                                   "Imager ID: PVF-01\r\n") +
                               "2026-12-27T01:02:03.500Z 17\r\n"
                               "2026-12-27T01:02:04.000Z 0\r\n"
                               "2026-12-27T23:59:59.999Z 4294967295\r\n";
  const std::string bytes = testing_support::ReadFile(path);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.substr(504, 6), "[DATA]");
  EXPECT_EQ(bytes.substr(512, 4), "2026");
}

TEST_F(DataFileTest, HeaderFieldsAsWritten) {
  struct Case {
    const char* what;
    std::function<void(PHOTOMETER_FILE_HEADER&)> change;
    const char* line;
  };
  const Case cases[] = {
      {"first filter", [](auto& h) { h.FilterNumber = 0; }, "\r\nFilter Number: 1\r\n"},
      {"gate outside the table", [](auto& h) { h.GateTime = 0; }, "\r\nGate Time: \r\n"},
      {"gate 1 s", [](auto& h) { h.GateTime = 15; }, "\r\nGate Time: 1 s\r\n"},
      {"shutter 0", [](auto& h) { h.Shutter = 0; }, "\r\nShutter: CLOSED\r\n"},
      {"shutter 2", [](auto& h) { h.Shutter = 2; }, "\r\nShutter: CLOSED\r\n"},
      {"latitude south", [](auto& h) { h.Latitude = -0.004; }, "\r\nLatitude: -0.00\r\n"},
      {"wavelength rounds", [](auto& h) { h.FilterWavelength = 630.05; }, "Wavelength: 630.0\r\n"},
      {"Latin-1 text", [](auto& h) { h.SiteID = "Z\xC3\xBCrich"; }, "\r\nSite ID: Z\xFCrich\r\n"},
      {"beyond Latin-1", [](auto& h) { h.ImagerID = "\xE2\x82\xAC-1"; }, "\r\nImager ID: ?-1\r\n"},
      {"broken UTF-8", [](auto& h) { h.FilterLabel = "A\xC3"; }, "\r\nFilter Label: A?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PHOTOMETER_FILE_HEADER h = SampleHeader();
    c.change(h);
    const std::string block = CPhotometerDataFile::FormatHeaderBlock(h);
    EXPECT_EQ(block.size(), 512u - 13u);
    EXPECT_THAT(block, HasSubstr(c.line));
  }
}

TEST_F(DataFileTest, FileThatReceivedNoValueIsGoneAfterClose) {
  {
    CPhotometerDataFile file(path, SampleHeader(), log.log);
    ASSERT_TRUE(file.Create());
    EXPECT_TRUE(fs::exists(path));
    file.Finish();
  }
  EXPECT_FALSE(fs::exists(path));
  {
    CPhotometerDataFile file(path, SampleHeader(), log.log);
    ASSERT_TRUE(file.Create());
    file.AddValue(Time(0, 0, 0, 1), 5);
    file.Finish();
  }
  const std::string bytes = testing_support::ReadFile(path);
  EXPECT_EQ(bytes.substr(512), "2026-12-27T00:00:00.001Z 5\r\n");
}

TEST_F(DataFileTest, ExistingPathIsNeverOverwrittenNorRemoved) {
  testing_support::WriteFile(path, "an older night");
  {
    CPhotometerDataFile file(path, SampleHeader(), log.log);
    EXPECT_FALSE(file.Create());
    file.Finish();
  }
  EXPECT_EQ(testing_support::ReadFile(path), "an older night");
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometerDataFile::OpenFile() File with filename \"" + path +
                                    "\" already exists."));

  const std::string folder = (dir / "a folder").string();
  fs::create_directories(folder);
  CPhotometerDataFile onFolder(folder, SampleHeader(), log.log);
  EXPECT_FALSE(onFolder.Create());
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(DataFileTest, FolderThatCannotBeMadeFailsTheOpen) {
  testing_support::WriteFile(dir / "plain", "a file where the folder should be");
  const std::string inside = (dir / "plain" / "x.crvdat").string();
  CPhotometerDataFile file(inside, SampleHeader(), log.log);
  EXPECT_FALSE(file.Create());
  EXPECT_THAT(log.Text(), HasSubstr("CPhotometerDataFile::OpenFile() Error creating directory: \"" +
                                    (dir / "plain").string() + "\""));
}

// Operator texts have no length limit; the marker at 502 must survive them.
TEST_F(DataFileTest, LongHeaderIsCutAtALineNeverUnderTheMarker) {
  PHOTOMETER_FILE_HEADER h = SampleHeader();
  h.FilterDescription = std::string(600, 'd');
  std::string leftOut;
  const std::string block = CPhotometerDataFile::FormatHeaderBlock(h, &leftOut);
  EXPECT_EQ(leftOut, "Filter Description");
  const std::string expected = Block("Filter Number: 3\r\nFilter Label: GREEN\r\n").substr(13);
  EXPECT_EQ(block, expected);

  {
    CPhotometerDataFile file(path, h, log.log);
    ASSERT_TRUE(file.Create());
    file.AddValue(Time(1, 0, 0, 0), 9);
    file.Finish();
  }
  const std::string bytes = testing_support::ReadFile(path);
  EXPECT_EQ(bytes.substr(502, 10), "\r\n[DATA]\r\n");
  EXPECT_EQ(bytes.substr(512), "2026-12-27T01:00:00.000Z 9\r\n");
  EXPECT_THAT(log.Text(), HasSubstr("the lines from \"Filter Description\" on are left out"));
}

TEST_F(DataFileTest, HeaderThatFillsItsAreaExactlyKeepsEveryLine) {
  PHOTOMETER_FILE_HEADER h = SampleHeader();
  const size_t used =
      CPhotometerDataFile::FormatHeaderBlock(h).find('\0') - 10;  // after "[HEADER]"
  h.ImagerID += std::string(479 - used, 'i');                     // lines from 23 up to 502
  std::string leftOut;
  const std::string block = CPhotometerDataFile::FormatHeaderBlock(h, &leftOut);
  EXPECT_EQ(leftOut, "");
  EXPECT_EQ(block.find('\0'), std::string::npos);
  EXPECT_EQ(block.substr(block.size() - 13), "i\r\n\r\n[DATA]\r\n");

  h.ImagerID += "i";
  CPhotometerDataFile::FormatHeaderBlock(h, &leftOut);
  EXPECT_EQ(leftOut, "Imager ID");
}

TEST_F(DataFileTest, SaveThreadWritesPendingValuesEverySavePeriod) {
  testing_support::FastClockScope fast(1000);  // the 5 s period in 5 ms
  CPhotometerDataFile file(path, SampleHeader(), log.log);
  EXPECT_EQ(file.GetSavePeriodMs(), 5000);
  ASSERT_TRUE(file.Create());
  ASSERT_TRUE(file.IsSaveThreadRunning());
  file.AddValue(Time(2, 0, 0, 0), 1);
  file.AddValue(Time(2, 0, 0, 1), 2);
  EXPECT_TRUE(WaitUntil([&] { return fs::file_size(path) == 512 + 2 * 28; }))
      << "the save thread never wrote the values";
  file.StopSaveThread();
  EXPECT_FALSE(file.IsSaveThreadRunning());
}

TEST_F(DataFileTest, SavePeriodComesFromTheSettings) {
  env.settings().WriteInt("Photometer", "SaveTimeoutMs", 250);
  CPhotometerDataFile file(path, SampleHeader(), log.log);
  EXPECT_EQ(file.GetSavePeriodMs(), 250);
  // No period would keep the save thread writing without pause.
  env.settings().WriteInt("Photometer", "SaveTimeoutMs", 0);
  CPhotometerDataFile unpaused(path, SampleHeader(), log.log);
  EXPECT_EQ(unpaused.GetSavePeriodMs(), 5000);
}

// Values appended while the save thread writes are written once each, in
// order, and the close never meets a save thread still writing.
TEST_F(DataFileTest, ConcurrentAppendsAndSavesLoseNothing) {
  env.settings().WriteInt("Photometer", "SaveTimeoutMs", 1);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string p = (dir / ("r" + std::to_string(round) + ".crvdat")).string();
    CPhotometerDataFile file(p, SampleHeader(), log.log);
    ASSERT_TRUE(file.Create());
    const int values = 3000;
    for (int i = 0; i < values; ++i) {
      SYSTEMTIME t = Time(3, 0, 0, 0);
      t.wMilliseconds = static_cast<WORD>(i % 1000);
      t.wSecond = static_cast<WORD>(i / 1000);
      ASSERT_TRUE(file.AddValue(t, static_cast<uint32_t>(i)));
    }
    file.Finish();
    const std::string bytes = testing_support::ReadFile(p);
    std::vector<std::string> lines;
    for (size_t at = 512; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(values));
    for (int i = 0; i < values; ++i)
      ASSERT_THAT(lines[static_cast<size_t>(i)], testing::EndsWith(" " + std::to_string(i))) << i;
  }
}

TEST_F(DataFileTest, FailedWriteIsLoggedAndRefusesFurtherValues) {
  CPhotometerDataFile file(path, SampleHeader(), log.log);
  ASSERT_TRUE(file.Create());
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(file.AddValue(Time(4, 0, 0, 0), 1));
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(file.FlushPending());
  }
  EXPECT_TRUE(file.HasFailed());
  EXPECT_FALSE(file.AddValue(Time(4, 0, 0, 1), 2));
  EXPECT_FALSE(file.FlushPending());
  file.Close();
  EXPECT_THAT(log.Text(),
              HasSubstr("CPhotometerDataFile::FlushPending() Error writing 400 values"));
}

TEST_F(DataFileTest, HeaderThatCannotBeWrittenLeavesNoFileBehind) {
  {
    FileSizeLimit limit(100);
    CPhotometerDataFile file(path, SampleHeader(), log.log);
    EXPECT_FALSE(file.Create());
  }
  EXPECT_FALSE(fs::exists(path));
  CPhotometerDataFile again(path, SampleHeader(), log.log);
  EXPECT_TRUE(again.Create()) << "the path is free for the next try";
}

}  // namespace
}  // namespace photometry_test

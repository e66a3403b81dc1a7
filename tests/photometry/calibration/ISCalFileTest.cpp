#include "photometry/calibration/ISCalFile.h"

#include <gtest/gtest.h>

#include "CalibrationTestKit.h"

namespace {

using calibration_test::SphereFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ISCalFile, ValidityOfSampleFiles) {
  SphereFile valid, crlf, rows400, emptyName, blankName, zeroFactor, negativeFactor, noStart,
      reversed;
  crlf.eol = "\r\n";
  rows400.lastRow = 779;
  emptyName.system = "System:";
  blankName.system = "System:   ";
  zeroFactor.factor = "AmpsFactor:0";
  negativeFactor.factor = "AmpsFactor:-0.8";
  noStart.start = 0;
  reversed.start = 780;
  reversed.stop = 380;
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"380 to 780 nm, 401 rows", valid.Text(), true},
      {"CR LF lines", crlf.Text(), true},
      {"400 rows", rows400.Text(), false},
      {"empty System:", emptyName.Text(), false},
      {"blank System:", blankName.Text(), false},
      {"factor 0", zeroFactor.Text(), false},
      {"negative factor", negativeFactor.Text(), false},
      {"StartWL 0", noStart.Text(), false},
      {"StopWL below StartWL", reversed.Text(), false},
      {"unsorted rows", "System:X\nAmpsFactor:1\nStartWL:1\nStopWL:3\n1 1\n3 3\n2 2\n", false},
      {"keyword not at the line start", " System:X\nAmpsFactor:1\nStartWL:1\nStopWL:1\n1 1\n",
       false},
      {"empty file", "", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "cal.cal", c.text);
    CISCalFile file;
    ASSERT_TRUE(file.Open((dir / "cal.cal").string())) << c.name;
    EXPECT_EQ(file.IsValid(), c.valid ? TRUE : FALSE) << c.name;
  }
}

TEST(ISCalFile, ReadsRowsInFileOrderAndTheFactor) {
  const char* text =
      "System: ISS-8P\r\n"
      "AmpsFactor: 0.8125\r\n"
      "StartWL:400\r\n"
      "StopWL:402\r\n"
      "Wavelength Radiance\r\n"
      "400 1.5e-05\r\n"
      "401\t2.5E-05 trailing\r\n"
      "402 +3.5e-05\r\n"
      "403\r\n"  // one number only: not a row
      "x 1\r\n";
  SphereCalTable t = CISCalFile::ParseText(text);
  EXPECT_EQ(t.SystemName, " ISS-8P");
  EXPECT_EQ(t.AmpsFactor, 0.8125);
  EXPECT_EQ(t.StartWL, 400);
  EXPECT_EQ(t.StopWL, 402);
  EXPECT_EQ(t.Wavelengths, (std::vector<int>{400, 401, 402}));
  EXPECT_EQ(t.Values, (std::vector<double>{1.5e-05, 2.5e-05, 3.5e-05}));
  EXPECT_TRUE(CISCalFile::Validate(t, nullptr));
}

TEST(ISCalFile, NothingOpenIsNotValid) {
  CISCalFile file;
  EXPECT_EQ(file.IsValid(), FALSE);
  TempDir dir;
  EXPECT_FALSE(file.Open((dir / "missing.cal").string()));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace

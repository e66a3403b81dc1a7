// Site IDs, acquisition labels and the texts of calibration configurations
// become parts of data file names; whatever they hold, a name stays one name
// in its folder, as image names do.
#include <gtest/gtest.h>

#include <filesystem>

#include "PhotometerScheduleKit.h"
#include "cameras/base/OutputNames.h"
#include "photometry/calibration/CalibrationStruct.h"
#include "scheduler/threads/HaldenCalibrateThread.h"
#include "scheduler/threads/PellorVFCalibrateThread.h"
#include "scheduler/threads/PhotometerModeSupport.h"

namespace {

namespace fs = std::filesystem;
using scheduler_test::Utc;

// Each text breaks a name in its own way: a climb out of the folder, a plain separator, a bare
// "..", an absolute path, backslashes, a number field. "OI 630" is the ordinary case with a space.
const char* const kTexts[] = {"../../etc/passwd", "a/b",  "..",    "/abs",
                              "x\\..\\y",         "%03a", "OI 630"};

// One name in the folder: no separator, no "..", no number field.
void ExpectOneName(const std::string& name) {
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  EXPECT_EQ(name.find(".."), std::string::npos) << name;
  EXPECT_EQ(name.find('%'), std::string::npos) << name;
}

TEST(OutputNamesStayInTheirFolder, PhotometerDataOfEverySiteAndLabel) {
  testing_support::TempDir dir;
  const std::string root = (dir / "data").string();
  const std::string folder = PhotometerDataFolder(root, Utc(3, 0, 0));
  // All 49 pairs run, so a site and a label that are harmless alone are also tried joined in one
  // name.
  for (const char* site : kTexts)
    for (const char* label : kTexts) {
      SCOPED_TRACE(std::string(site) + " | " + label);
      ExpectOneName(PhotometerDataFileName(site, Utc(3, 0, 0), label));
      const std::string path =
          FreePhotometerDataFilePath(root, site, Utc(3, 0, 0), Utc(3, 1, 2), label, nullptr);
      EXPECT_TRUE(IsPathUnderRoot(path, root)) << path;
      // Being under the root is not enough: a label "a/b" could still add a subfolder there. The
      // folder text must end in a separator, so that parent_path() drops only that and not the
      // day.
      EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder).parent_path()) << path;
    }
  // Pins the replacement itself: "../" becomes two underscores, one for ".." and one for the
  // slash, and "OI/630" becomes "OI_630".
  EXPECT_EQ(PhotometerDataFileName("../KIR", Utc(3, 4, 5), "OI/630"),
            "__KIR_20260320_030405_OI_630.crvdat");
}

TEST(OutputNamesStayInTheirFolder, CalibrationOutputsOfEveryConfigurationText) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    // A fresh record with the same text in six fields, so one field left unfiltered is enough to
    // fail.
    _CRVCAL_PELLORVF_PHOTOMETER_STRUCT p;
    p.SerialNumber = text;
    p.FilterLabel = text;
    p.PhotometerLocIdentifier = text;
    p.ExposureIdentifier = text;
    p.AddFilenameDescriptor = text;
    p.StrIdentifier = text;
    ExpectOneName(PhotometerCalibrationFileName(p, "20260320"));
    _CRVCAL_HALDEN_STRUCT h;
    h.Name = text;
    ExpectOneName(RadianceSummaryFileName(h));
  }
  // An ordinary name must come through unchanged, underscore included.
  _CRVCAL_HALDEN_STRUCT h;
  h.Name = "IS_630";
  EXPECT_EQ(RadianceSummaryFileName(h), "IS_630.out");
}

}  // namespace

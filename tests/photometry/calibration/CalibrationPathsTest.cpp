#include "photometry/calibration/CalibrationPaths.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

using namespace calibration_paths;

// Every relative root is taken beside the run file, with or without ".\".
TEST(CalibrationPaths, RootsResolveOneWay) {
  const std::string run = "/runs/night1/run.calcfg";
  struct Case {
    const char* root;
    const char* folder;
  } cases[] = {
      {".\\configs\\", "/runs/night1/configs/"},
      {"configs", "/runs/night1/configs/"},
      {"configs/", "/runs/night1/configs/"},
      {"./configs", "/runs/night1/configs/"},
      {"", "/runs/night1/"},
      {".\\", "/runs/night1/"},
      {"..\\shared", "/runs/shared/"},
      {"/data/cal", "/data/cal/"},
      {"C:\\Cal\\Root\\", "/Cal/Root/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveRoot(run, c.root), c.folder) << c.root;
  EXPECT_EQ(ResolveRoot("run.calcfg", ""), "./");
  EXPECT_EQ(ResolveRoot("C:\\runs\\run.calcfg", "configs"), "/runs/configs/");
}

TEST(CalibrationPaths, ConfigurationsAndOutputsFollowTheRoot) {
  const std::string run = "/runs/night1/run.calcfg";
  EXPECT_EQ(ResolveCalFile(run, ".\\configs\\", "dark\\filter1_dark.cal"),
            "/runs/night1/configs/dark/filter1_dark.cal");
  EXPECT_EQ(ResolveCalFile(run, "configs", "filter1.cal"), "/runs/night1/configs/filter1.cal");
  EXPECT_EQ(ResolveCalFile(run, "", "filter1.cal"), "/runs/night1/filter1.cal");
  EXPECT_EQ(ResolveCalFile(run, "configs", "/other/f.cal"), "/other/f.cal");
  EXPECT_EQ(ResolveAbsOutSubdir(run, "configs", "abs"), "/runs/night1/configs/abs");
  EXPECT_EQ(ResolveAbsOutSubdir(run, ".\\configs\\", "abs\\"), "/runs/night1/configs/abs/");
  EXPECT_EQ(ResolveAbsOutSubdir(run, "/data", "abs"), "/data/abs");
}

TEST(CalibrationPaths, WindowsPathsAreRecognisedAndConverted) {
  EXPECT_TRUE(IsWindowsPath("C:\\SphereOptics\\SpecRadCal.cal"));
  EXPECT_TRUE(IsWindowsPath("d:/cal.cal"));
  EXPECT_TRUE(IsWindowsPath("configs\\a.cal"));
  EXPECT_FALSE(IsWindowsPath("/home/obs/SpecRadCal.cal"));
  EXPECT_FALSE(IsWindowsPath("a.cal"));
  EXPECT_EQ(NativePath("C:\\SphereOptics\\SpecRadCal.cal"), "/SphereOptics/SpecRadCal.cal");
  EXPECT_EQ(NativePath("/home/obs/a b.cal"), "/home/obs/a b.cal");
}

TEST(CalibrationPaths, TheSphereFileDefaultsToTheDataFolder) {
  testing_support::ScopedEnvironment env;
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(DataFolder(), data + "/Velmar Verizireda/Corvane/");
  EXPECT_EQ(DefaultSphereCalibrationFile(), data + "/Velmar Verizireda/Corvane/SpecRadCal.cal");
}

}  // namespace

// The manual acquisition dialog's decisions: file-name characters, the
// sample name, the attenuator radios and what "Save" stores.
#include "scheduler/acquisitions/ManualDialogRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scheduler/SchedulerTestSupport.h"

namespace {

TEST(ManualAcquisitionDialog, FileNames) {
  bool changed = false;
  EXPECT_EQ(ReplaceInvalidFilenameChars("sky:test", &changed), "sky_test");
  EXPECT_TRUE(changed);
  EXPECT_EQ(ReplaceInvalidFilenameChars("<>:\"/\\|?*", &changed), "_________");
  EXPECT_EQ(ReplaceInvalidFilenameChars("img_%04a_%03f", &changed), "img_%04a_%03f");
  EXPECT_FALSE(changed);
  EXPECT_EQ(SampleFilename("img_%04a_%03f", 12), "img_0012_000.png");
  EXPECT_EQ(SampleFilename("", 1), ".png");
}

TEST(ManualAcquisitionDialog, AttenuatorRadios) {
  EXPECT_EQ(AttenuatorChoice(0, 54500), LBS_FULL_OPEN);
  EXPECT_EQ(AttenuatorChoice(54500, 54500), LBS_FULL_CLOSE);
  EXPECT_EQ(AttenuatorChoice(100, 54500), LBS_CUSTOM);
  EXPECT_EQ(AttenuatorChoice(100, -1), LBS_CUSTOM);
}

TEST(ManualAcquisitionDialog, SaveForCameras) {
  CManualSettings s(0);
  MANUAL_DIALOG_VALUES v;
  v.Filter = "OI";
  v.Exposure = 2500;
  v.Number = 3;
  v.Binning = "4x4";
  v.IgnoreTempSetpoint = true;
  v.ShutterMode = SHUTTER_DISABLED_CLOSED;
  v.Attenuator = LBS_FULL_CLOSE;
  v.RootPath = "/data/sky";
  v.FilenameTemplate = "n%a";
  v.AcquisitionNumber = 7;
  v.OverwritePrompt = false;
  ASSERT_EQ(SaveManualSettings(v, 1, 54500, s), "");
  EXPECT_EQ(s.Acquisition.Filter, "OI");
  EXPECT_EQ(s.Acquisition.Exposure, 2500);
  EXPECT_EQ(s.Acquisition.NumExposures, 3);
  EXPECT_EQ(s.Acquisition.Binning, 4);
  EXPECT_EQ(s.IgnoreTempSetpoint, TRUE);
  EXPECT_EQ(s.ShutterMode, SHUTTER_DISABLED_CLOSED);
  EXPECT_EQ(s.LBSPosition, 54500);
  EXPECT_EQ(s.ISLampOn, FALSE);
  EXPECT_EQ(s.RootPath, "/data/sky/");
  EXPECT_EQ(s.AcquisitionNumber, 7);
  EXPECT_EQ(s.OverwritePrompt, FALSE);

  // Refusals leave the settings as they were.
  CManualSettings before = s;
  auto bad = v;
  bad.Binning = "";
  bad.Exposure = 1;
  EXPECT_EQ(SaveManualSettings(bad, 1, 54500, s), "Error saving binning!");
  bad = v;
  bad.RootPath = "/data/sky/frame.png";
  bad.Exposure = 1;
  EXPECT_EQ(SaveManualSettings(bad, 1, 54500, s), "Root path must be a directory not a file!");
  EXPECT_EQ(s.Acquisition.Exposure, before.Acquisition.Exposure);
  EXPECT_EQ(s.RootPath, before.RootPath);
  // Without a file name a series would be ".png" and ".tif", hidden, in
  // the working folder; a continuous run writes no files and needs none.
  for (const char* name : {"", "  "}) {
    bad = v;
    bad.FilenameTemplate = name;
    bad.Exposure = 1;
    EXPECT_EQ(SaveManualSettings(bad, 1, 54500, s),
              "No file name entered!\nPlease enter a file name.");
    EXPECT_EQ(SaveManualSettings(bad, 3, 54500, s),
              "No file name entered!\nPlease enter a file name.");
    EXPECT_EQ(s.Acquisition.Exposure, before.Acquisition.Exposure);
    bad.Continuous = true;
    EXPECT_EQ(SaveManualSettings(bad, 1, 54500, s), "");
    s = before;
  }
}

// The folder that a finished manual series names.
TEST(ManualAcquisitionDialog, OutputFolderIsAbsolute) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(ManualOutputFolder(""), here);
  EXPECT_EQ(ManualOutputFolder("/data/sky/"), "/data/sky");
  EXPECT_EQ(ManualOutputFolder("images/"), here + "/images");
  EXPECT_EQ(ManualOutputFolder("/"), "/");
}

// The typed root path as stored: a folder ends in a separator, and an
// empty field stays empty (no root), never the file system's root.
TEST(ManualAcquisitionDialog, StoredRootPaths) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"", ""},
      {"/data/sky", "/data/sky/"},
      {"/data/sky/", "/data/sky/"},
      {"/", "/"},
      {"sky", "sky/"},
      {"/data/sky.d/night", "/data/sky.d/night/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    CManualSettings s(0);
    s.RootPath = "/before/";
    MANUAL_DIALOG_VALUES v;
    v.Binning = "1x1";
    v.FilenameTemplate = "sky";
    v.RootPath = c.typed;
    ASSERT_EQ(SaveManualSettings(v, 1, 54500, s), "");
    EXPECT_EQ(s.RootPath, c.stored);
  }
}

TEST(ManualAcquisitionDialog, SaveForPhotometers) {
  CManualSettings s(1);
  s.Acquisition.FoV = 10.0;
  MANUAL_DIALOG_VALUES v;
  v.GateTime = "1 s";
  v.Number = 20;
  v.HasFoVList = true;
  v.FoV = 12.34;
  v.Attenuator = LBS_CUSTOM;
  v.CustomPosition = 1234;
  v.LampOn = true;
  v.FilenameTemplate = "counts%a";
  ASSERT_EQ(SaveManualSettings(v, 2, 54500, s), "");
  EXPECT_DOUBLE_EQ(s.Acquisition.FoV, 12.34);
  EXPECT_EQ(s.Acquisition.GateTime, 15);
  EXPECT_EQ(s.Acquisition.NumGates, 20u);
  EXPECT_EQ(s.LBSPosition, 1234);
  EXPECT_EQ(s.ISLampOn, TRUE);
  // Without a calibration list the stored field of view stays; the Pellor
  // has none; a gate text not in the table keeps the index.
  v.HasFoVList = false;
  v.FoV = 30.0;
  v.GateTime = "";
  ASSERT_EQ(SaveManualSettings(v, 2, 54500, s), "");
  EXPECT_DOUBLE_EQ(s.Acquisition.FoV, 12.34);
  EXPECT_EQ(s.Acquisition.GateTime, 15);
  v.HasFoVList = true;
  ASSERT_EQ(SaveManualSettings(v, 3, 54500, s), "");
  EXPECT_DOUBLE_EQ(s.Acquisition.FoV, 12.34);
  // Neither a list nor a stored field of view: Save is refused, nothing
  // changes.
  CManualSettings unset(0);
  v.HasFoVList = false;
  v.Number = 33;
  EXPECT_EQ(SaveManualSettings(v, 2, 54500, unset), kNoFieldOfViewText);
  EXPECT_EQ(unset.Acquisition.FoV, -1.0);
  EXPECT_NE(unset.Acquisition.NumGates, 33u);
  EXPECT_EQ(SaveManualSettings(v, 3, 54500, unset), "") << "the Pellor has no zoom lens";
  v.HasFoVList = true;

  scheduler_test::TestLog log;
  ASSERT_EQ(SaveManualSettings(v, 0, 54500, s, log.get()), "");
  EXPECT_TRUE(
      log.Contains("CManualAcquisitionDlg::SaveSettings() No case for current instrument type."));
}

TEST(ManualAcquisitionDialog, Enabling) {
  auto e = ManualEnables(true, false, true);
  EXPECT_FALSE(e.Number || e.FileSaving || e.CustomPosition);
  EXPECT_TRUE(e.Filter);
  e = ManualEnables(false, true, false);
  EXPECT_TRUE(e.Number && e.FileSaving && e.CustomPosition);
  EXPECT_FALSE(e.Filter);
}

}  // namespace

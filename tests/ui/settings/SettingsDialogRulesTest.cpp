// What the settings dialogs decide, without a display: the hour
// correction, the integer exchange, the log folder check, the output
// checks and what OK stores, and the set-point range check.
#include "ui/dialogs/SettingsDialogRules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/project/CorvaneDoc.h"
#include "support/TestSupport.h"

namespace {

namespace sd = settings_dialogs;
namespace fs = std::filesystem;

// The correction never refuses input: it reads the leading integer and clamps it to 0 through 23.
// "1.5" gives 1 and "9x" gives 9, text without a number gives 0, and a number too large for an int
// ends at 23 instead of wrapping.
TEST(SettingsDialogRules, LogHourIsCorrectedToTheDay) {
  const struct {
    const char* text;
    int hour;
  } cases[] = {{"30", 23}, {"-5", 0},  {"", 0},     {"7", 7},  {"23", 23},
               {"0", 0},   {"1.5", 1}, {" 12", 12}, {"9x", 9}, {"99999999999999", 23},
               {"abc", 0}};
  for (const auto& c : cases) EXPECT_EQ(sd::CorrectedLogHour(c.text), c.hour) << c.text;
}

// Stricter than the hour correction: spaces around the number are allowed, but the rest of the
// text must be one integer. "12a" is refused rather than read as 12, and 99999999999, which does
// not fit 32 bits, is refused rather than clamped.
TEST(SettingsDialogRules, IntegerExchangeRefusesAnythingElse) {
  EXPECT_EQ(sd::ParseDialogInteger("7"), 7);
  EXPECT_EQ(sd::ParseDialogInteger(" -3 "), -3);
  for (const char* bad : {"", "1.5", "1,5", "-", "12a", "99999999999"})
    EXPECT_FALSE(sd::ParseDialogInteger(bad).has_value()) << bad;
  EXPECT_EQ(std::string(sd::kNotAnInteger), "Please enter an integer.");
}

// A text found in the list is shown as it is; otherwise the fallback appears. Without a third
// argument the fallback is the first entry, and with one it is that argument, so "Fortnight"
// becomes "Hour".
TEST(SettingsDialogRules, ListsShowTheFirstEntryForAnEmptyOrUnknownText) {
  const auto startup = sd::StartupEntries();
  EXPECT_EQ(sd::ShownEntry(startup, ""), "Load last loaded project");
  EXPECT_EQ(sd::ShownEntry(startup, "Start a new project"), "Start a new project");
  EXPECT_EQ(sd::ShownEntry(sd::CrashDeliveryEntries(), ""), "Automatically send");
  EXPECT_EQ(sd::ShownEntry(sd::CrashDeliveryEntries(), "Do not send"), "Do not send");
  // The level list holds neither "Error" nor "Warning".
  EXPECT_EQ(sd::LogLevelEntries(),
            (std::vector<std::string>{"Normal", "+ Debug", "+ Super Debug"}));
  EXPECT_EQ(sd::ShownEntry(sd::LogLevelEntries(), "Error", "Normal"), "Normal");
  EXPECT_EQ(sd::ShownEntry(sd::SavePeriodEntries(), "Fortnight", sd::kDefaultSavePeriod), "Hour");
  EXPECT_EQ(sd::ShownEntry(sd::SavePeriodEntries(), "Minute", sd::kDefaultSavePeriod), "Minute");
  // Of the three log levels only the most detailed one asks for a warning.
  EXPECT_TRUE(sd::WarnsOnChoosing("+ Super Debug"));
  EXPECT_FALSE(sd::WarnsOnChoosing("+ Debug"));
  EXPECT_FALSE(sd::WarnsOnChoosing("Normal"));
}

// An empty result means the folder is usable; otherwise the text is the message, with the
// offending path on a line of its own. Each case fails for a different reason: nothing entered,
// missing, not a folder, not writable.
TEST(SettingsDialogRules, LogFolderMustExistAndTakeAFile) {
  testing_support::TempDir dir;
  // Used twice: as a path that exists but is no folder, and as the single entry that must remain
  // in the directory once the checks are done.
  const fs::path file = dir / "file.txt";
  testing_support::WriteFile(file, "x");
  const std::string missing = (dir / "gone" / "Logs").string();
  EXPECT_EQ(sd::CheckLogFolder(""),
            "No log folder selected!\nPlease select the folder for the system log.");
  EXPECT_EQ(sd::CheckLogFolder("   "),
            "No log folder selected!\nPlease select the folder for the system log.");
  EXPECT_EQ(sd::CheckLogFolder(missing),
            "The log folder does not exist:\n" + missing + "\nPlease select an existing folder.");
  EXPECT_EQ(sd::CheckLogFolder(file.string()),
            "The log folder is not a folder:\n" + file.string() + "\nPlease select a folder.");
  // No file can be made under /proc, not even by root.
  EXPECT_EQ(sd::CheckLogFolder("/proc"),
            "Corvane cannot write to the log folder:\n/proc\nPlease select a folder that "
            "Corvane may write to.");
  EXPECT_EQ(sd::CheckLogFolder(dir.path().string()), "");
  EXPECT_EQ(sd::CheckLogFolder(dir.path().string() + "/"), "");
  // The check leaves nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SettingsDialogRules, OutputChecksAndWhatOkStores) {
  EXPECT_TRUE(sd::ShowsOutputFields(1));
  EXPECT_FALSE(sd::ShowsOutputFields(0));

  DATA_OUTPUT_SETTINGS edited;
  EXPECT_EQ(sd::CheckImageOutput(edited),
            "No image file format selected!\nPlease select at least one image format.");
  // Each pass starts from a fresh struct and switches on one format through a member pointer,
  // showing that any one of the three is enough by itself.
  for (int DATA_OUTPUT_SETTINGS::*format :
       {&DATA_OUTPUT_SETTINGS::EnablePNG, &DATA_OUTPUT_SETTINGS::EnableTIFF,
        &DATA_OUTPUT_SETTINGS::EnableFITS}) {
    DATA_OUTPUT_SETTINGS one;
    one.*format = 1;
    EXPECT_EQ(sd::CheckImageOutput(one), "") << "an empty root folder is allowed";
  }
  // The period alone does not make the data output valid.
  edited.DataSavePeriod = "Minute";
  EXPECT_EQ(sd::CheckDataOutput(edited), "No data file path selected!");
  edited.ImageRootPath = "/data/counts";
  EXPECT_EQ(sd::CheckDataOutput(edited), "");

  // The project's values differ from the edited ones in each field compared below, so a field that
  // is wrongly copied, or wrongly left alone, shows up.
  DATA_OUTPUT_SETTINGS project;
  project.ImageRootPath = "/old";
  project.DataSavePeriod = "Day";
  project.EnablePNG = 1;
  edited.EnablePNG = 0;
  edited.EnableTIFF = 1;
  // Each dialog's edit is applied to its own copy of the project, so the second check does not see
  // what the first one stored.
  DATA_OUTPUT_SETTINGS image = project;
  sd::ApplyImageOutputEdit(image, edited);
  EXPECT_EQ(image.ImageRootPath, "/data/counts");
  EXPECT_EQ(image.EnablePNG, 0);
  EXPECT_EQ(image.EnableTIFF, 1);
  EXPECT_EQ(image.DataSavePeriod, "Day") << "not the image dialog's field";
  EXPECT_EQ(image.ValidSettings, 1);
  DATA_OUTPUT_SETTINGS data = project;
  // The mirror case: the path and the save period come over, while the image formats keep the
  // project's values, PNG on and TIFF off. Both edits mark the settings valid.
  sd::ApplyDataOutputEdit(data, edited);
  EXPECT_EQ(data.ImageRootPath, "/data/counts");
  EXPECT_EQ(data.DataSavePeriod, "Minute");
  EXPECT_EQ(data.EnablePNG, 1) << "not the data dialog's field";
  EXPECT_EQ(data.EnableTIFF, 0);
  EXPECT_EQ(data.ValidSettings, 1);
}

TEST(SettingsDialogRules, SetpointIsCheckedOnTheWholeValue) {
  const struct {
    const char* text;
    // Limits are in hundredths of a degree while the text is in degrees, so 3500 stands for 35.
    int min, max;
    bool accepted;
    // Compared only for accepted rows; the 0 in a refused row is a filler.
    int hundredths;
  } cases[] = {
      {"0", 0, 0, true, 0},
      {"0.004", 0, 0, true, 0},
      {"-0.004", 0, 0, true, 0},
      {"0.005", 0, 0, false, 0},
      {"-0.005", 0, 0, false, 0},
      {"35", -2000, 3500, true, 3500},
      {"35.01", -2000, 3500, false, 0},
      {"-20", -2000, 3500, true, -2000},
      {"-20.01", -2000, 3500, false, 0},
      {"", -2000, 3500, true, 0},
      {"12.345", -2000, 3500, true, 1235},
      {"-12.345", -2000, 3500, true, -1235},
      // 66000 hundredths: held in 16 bits it would read 4.64 degrees.
      {"660", -2000, 3500, false, 0},
      {"-655.36", -2000, 3500, false, 0},  // would wrap to 0
      {"1e300", -2000, 3500, false, 0},
      {"99999999999999999999", INT32_MIN, INT32_MAX, false, 0},
      // Only the first 16 characters count.
      {"0000000000000001234", -2000, 3500, true, 100},
  };
  // The value is rounded to hundredths, halves away from zero, before the range check. With both
  // limits at 0, "0.004" rounds to 0 and passes, while "0.005" rounds to 1 and is refused.
  // Likewise "12.345" is stored as 1235. An empty text counts as 0.
  for (const auto& c : cases) {
    const auto check = sd::CheckSetpoint(c.text, c.min, c.max);
    EXPECT_EQ(check.Accepted, c.accepted) << c.text;
    if (c.accepted)
      EXPECT_EQ(check.Hundredths, c.hundredths) << c.text;
    else
      EXPECT_EQ(check.Message, sd::SetpointRangeMessage(c.min, c.max)) << c.text;
  }
  EXPECT_EQ(sd::SetpointRangeMessage(0, 0),
            "Value is out of range.\nSetpoint must be between 0\u00B0C and 0\u00B0C.");
  // Limits are shown in whole degrees, each divided by 100: -2000 becomes -20.
  EXPECT_EQ(sd::SetpointRangeMessage(-2000, 3500),
            "Value is out of range.\nSetpoint must be between -20\u00B0C and 35\u00B0C.");
  // The divisions truncate toward zero.
  EXPECT_EQ(sd::SetpointRangeMessage(-2050, 3599),
            "Value is out of range.\nSetpoint must be between -20\u00B0C and 35\u00B0C.");
}

TEST(SettingsDialogRules, SetpointInTheUsersForm) {
  // A decimal-comma locale with a minus sign of its own.
  EXPECT_EQ(sd::CheckSetpoint("12,5", -2000, 3500, ",", "-").Hundredths, 1250);
  // U+2212 takes several bytes in UTF-8, which is why the minus sign is passed as a string and not
  // as a single character.
  EXPECT_EQ(sd::CheckSetpoint("\u221212,5", -2000, 3500, ",", "\u2212").Hundredths, -1250);
  // A point is not this user's separator: the number ends before it.
  EXPECT_EQ(sd::CheckSetpoint("12.5", -2000, 3500, ",", "-").Hundredths, 1200);
  // The range check holds in this form too: "660,0" is read as 660 degrees, or 66000 hundredths,
  // far above the limit of 3500.
  EXPECT_FALSE(sd::CheckSetpoint("660,0", -2000, 3500, ",", "-").Accepted);
}

}  // namespace

/*
 * Turns what a user typed or picked in the settings dialogs into a decision: the text a list
 * shows, a corrected number, a refusal message or the fields stored into the project. The checks
 * return an empty string, or an accepted result, when the entry may be kept, so a dialog tests
 * that first and calls the matching apply function afterwards. Nothing here keeps state between
 * calls, but the log folder check touches the disk.
 */
#include "ui/dialogs/SettingsDialogRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "platform/FileUtil.h"

namespace settings_dialogs {

namespace {

// For blank text `begin` reaches the end while `end` falls back to the start, so the comparison is
// what keeps the range from being built backwards.
std::string Trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// The first `count` characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore falls
    // just before a lead byte and cannot split a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::vector<std::string> LogLevelEntries() {
  return {CLogFile::GetLogLevelName(2), CLogFile::GetLogLevelName(3), CLogFile::GetLogLevelName(4)};
}

std::vector<std::string> StartupEntries() {
  return {"Load last loaded project", "Start a new project"};
}

std::vector<std::string> CrashDeliveryEntries() {
  return {"Automatically send", "Do not send"};
}

// `fallback` is returned as given, without a test that it is one of the entries.
std::string ShownEntry(const std::vector<std::string>& entries, const std::string& text,
                       const std::string& fallback) {
  if (std::find(entries.begin(), entries.end(), text) != entries.end()) return text;
  if (!fallback.empty()) return fallback;
  return entries.empty() ? std::string() : entries.front();
}

// Goes through the level's index, so the name is compared in one place; 4 is the highest level
// LogLevelEntries offers.
bool WarnsOnChoosing(const std::string& levelName) {
  return CLogFile::GetLogLevelIndex(levelName) == 4;
}

int CorrectedLogHour(const std::string& text) {
  // The leading decimal integer: blanks, a sign, digits; "1.5" reads 1.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int value = 0;
  // Capping at 100 after each digit stops long input from overflowing while staying above 23:
  // "9999" runs 9, 99, 100, 100 and ends as 23. "-5" becomes -5 and ends as 0.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min(value * 10 + (text[i] - '0'), 100);
  if (negative) value = -value;
  return std::clamp(value, 0, 23);
}

std::optional<int> ParseDialogInteger(const std::string& text) {
  const auto value = number_text::ParseInteger(text);
  // The range is tested before the cast, so a number too large for an int is refused instead of
  // being cut to another value.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

std::string CheckLogFolder(const std::string& path) {
  namespace fs = std::filesystem;
  // Trimming serves this test alone; the path is examined below exactly as it was typed.
  if (Trimmed(path).empty())
    return "No log folder selected!\nPlease select the folder for the system log.";
  std::error_code error;
  // With an error_code the call does not throw on a bad path; the outcome is read from the
  // returned status.
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status))
    return "The log folder does not exist:\n" + path + "\nPlease select an existing folder.";
  if (!fs::is_directory(status))
    return "The log folder is not a folder:\n" + path + "\nPlease select a folder.";
  // Permission bits do not tell (root, read-only mounts): try a file.
  platform::TemporaryFile probe(fs::path(path) / "Corvane.log");
  if (!probe.IsOpen())
    return "Corvane cannot write to the log folder:\n" + path +
           "\nPlease select a folder that Corvane may write to.";
  return std::string();
}

bool ShowsOutputFields(int instrumentModel) {
  return instrumentModel != 0;
}

std::vector<std::string> SavePeriodEntries() {
  return {"Minute", "Hour", "Day"};
}

// One switch is enough, and the root folder is not looked at, unlike in CheckDataOutput.
std::string CheckImageOutput(const DATA_OUTPUT_SETTINGS& edited) {
  if (!edited.EnablePNG && !edited.EnableTIFF && !edited.EnableFITS) return kNoImageFormat;
  return std::string();
}

std::string CheckDataOutput(const DATA_OUTPUT_SETTINGS& edited) {
  // A path of nothing but blanks counts as empty here.
  if (Trimmed(edited.ImageRootPath).empty()) return kNoDataPath;
  return std::string();
}

// Copies field by field so that the project's save period, which this dialog does not edit,
// survives.
void ApplyImageOutputEdit(DATA_OUTPUT_SETTINGS& project, const DATA_OUTPUT_SETTINGS& edited) {
  project.EnableFITS = edited.EnableFITS;
  project.EnablePNG = edited.EnablePNG;
  project.EnableTIFF = edited.EnableTIFF;
  project.ImageRootPath = edited.ImageRootPath;
  project.ValidSettings = 1;
}

// The format switches of the project stay as they were; the data dialog has no controls for them.
void ApplyDataOutputEdit(DATA_OUTPUT_SETTINGS& project, const DATA_OUTPUT_SETTINGS& edited) {
  project.ImageRootPath = edited.ImageRootPath;
  project.DataSavePeriod = edited.DataSavePeriod;
  project.ValidSettings = 1;
}

// With "," as separator, "-12,5" is rewritten as "-12.5" and gives -1250, while "1.234,5" stops at
// the dot, reads as 1 and gives 100.
SetpointCheck CheckSetpoint(const std::string& text, int minSetpoint, int maxSetpoint,
                            const std::string& decimalSeparator, const std::string& minusSign) {
  // The user's form into the file form: their separator becomes "." and
  // their sign "-"; a "." that is not their separator ends the number.
  const std::string entry = FirstCharacters(text, 16);
  std::string file;
  size_t i = 0;
  while (i < entry.size() && std::isspace(static_cast<unsigned char>(entry[i]))) file += entry[i++];
  // The sign may take several bytes in UTF-8, so the index moves on by its whole length. A plain
  // "-" that is not the user's sign is still copied through by the loop below.
  if (!minusSign.empty() && entry.compare(i, minusSign.size(), minusSign) == 0) {
    file += '-';
    i += minusSign.size();
  }
  while (i < entry.size()) {
    // The separator is tested before the dot; otherwise a user whose separator is "." could not
    // enter a fraction.
    if (!decimalSeparator.empty() &&
        entry.compare(i, decimalSeparator.size(), decimalSeparator) == 0) {
      file += '.';
      i += decimalSeparator.size();
    } else if (entry[i] == '.') {
      break;
    } else {
      file += entry[i++];
    }
  }
  const double hundredths = std::round(number_text::ParseLeadingNumber(file) * 100.0);
  SetpointCheck check;
  // Compared as doubles before the cast, because converting a double outside the int range is
  // undefined. NaN needs its own test, since both comparisons are false for it.
  if (!std::isfinite(hundredths) || hundredths > maxSetpoint || hundredths < minSetpoint) {
    check.Message = SetpointRangeMessage(minSetpoint, maxSetpoint);
    return check;
  }
  check.Accepted = true;
  check.Hundredths = static_cast<int>(hundredths);
  return check;
}

// The bounds come in hundredths and are shown in whole degrees: -8000 appears as -80.
std::string SetpointRangeMessage(int minSetpoint, int maxSetpoint) {
  char text[128];
  std::snprintf(text, sizeof text,
                "Value is out of range.\nSetpoint must be between %d\u00B0C and %d\u00B0C.",
                minSetpoint / 100, maxSetpoint / 100);
  return text;
}

}  // namespace settings_dialogs

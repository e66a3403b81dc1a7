/*
 * Cleans file names, maps an attenuator position to a radio choice and back, and moves the
 * dialog's values into the settings. AttenuatorChoice and the LBSPosition step of
 * SaveManualSettings are counterparts and have to change together. SaveManualSettings works on a
 * copy, so it either stores the whole set or returns a message.
 */
#include "scheduler/acquisitions/ManualDialogRules.h"

#include <cstdio>
#include <filesystem>

#include "appbase/log/LogFile.h"
#include "appbase/util/PathUtil.h"
#include "photometry/GateTimes.h"

// One character replaces one byte, so the length stays the same: "a:b?" becomes "a_b_". Separators
// are replaced too, so a whole path must not be passed in.
std::string ReplaceInvalidFilenameChars(const std::string& text, bool* changed) {
  std::string out = text;
  bool any = false;
  for (char& c : out) {
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*':
        c = '_';
        any = true;
        break;
      default:
        break;
    }
  }
  if (changed) *changed = any;
  return out;
}

std::string SampleFilename(const std::string& filenameTemplate, int acquisitionNumber) {
  return ExpandPathTemplate(filenameTemplate, {{'a', acquisitionNumber}, {'f', 0}}) + ".png";
}

int AttenuatorChoice(int position, int vaMaxSteps) {
  // Tested first, so position 0 means open even when vaMaxSteps is 0. With 255 steps, 255 is
  // closed and 100 is custom; a negative vaMaxSteps rules out closed.
  if (position == 0) return LBS_FULL_OPEN;
  if (vaMaxSteps >= 0 && position == vaMaxSteps) return LBS_FULL_CLOSE;
  return LBS_CUSTOM;
}

std::string SaveManualSettings(const MANUAL_DIALOG_VALUES& v, int model, int vaMaxSteps,
                               CManualSettings& settings, CLogFile* log) {
  CManualSettings s = settings;
  s.Acquisition.Filter = v.Filter;
  if (IsImagerModel(model)) {
    s.Acquisition.Exposure = v.Exposure;
    s.Acquisition.NumExposures = v.Number;
    int a = 0, b = 0;
    // Both numbers must parse, but the first is the one stored: "2x2" gives 2. An empty text fails
    // here.
    if (std::sscanf(v.Binning.c_str(), "%dx%d", &a, &b) != 2) return kBinningSaveErrorText;
    s.Acquisition.Binning = a;
    s.IgnoreTempSetpoint = v.IgnoreTempSetpoint ? TRUE : FALSE;
  } else if (IsPhotometerModel(model)) {
    // The list item's exact value: a rounded text would name a field of
    // view the zoom lens does not know.
    if (model == 2 && v.HasFoVList && v.FoV > 0) s.Acquisition.FoV = v.FoV;
    // Without a list and without a stored field of view the run would fail
    // at its first move of the zoom lens.
    if (model == 2 && !v.HasFoVList && s.Acquisition.FoV < 0) return kNoFieldOfViewText;
    GateIndexFromText(v.GateTime, s.Acquisition.GateTime);
    s.Acquisition.NumGates = static_cast<unsigned>(v.Number);
  } else if (log) {
    log->LogError("CManualAcquisitionDlg::SaveSettings() No case for current instrument type.");
  }
  s.ShutterMode = v.ShutterMode;
  s.ISLampOn = v.LampOn ? TRUE : FALSE;
  // With vaMaxSteps 255, closed is stored as 255; without a positive maximum it is stored as 0.
  s.LBSPosition = v.Attenuator == LBS_FULL_OPEN    ? 0
                  : v.Attenuator == LBS_FULL_CLOSE ? (vaMaxSteps > 0 ? vaMaxSteps : 0)
                                                   : v.CustomPosition;
  // Judged by the path's text: one with an extension counts as a file.
  if (!GetPathExtension(v.RootPath).empty()) return kRootPathIsFileText;
  // Spaces and tabs alone count as no name.
  if (!v.Continuous && v.FilenameTemplate.find_first_not_of(" \t") == std::string::npos)
    return kNoFilenameText;
  s.RootPath = v.RootPath.empty() ? std::string() : AddTrailingBackslash(v.RootPath);
  s.FilenameTemplate = v.FilenameTemplate;
  s.AcquisitionNumber = v.AcquisitionNumber;
  s.OverwritePrompt = v.OverwritePrompt ? TRUE : FALSE;
  settings = s;
  return {};
}

std::string ManualOutputFolder(const std::string& rootPath) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(
      rootPath.empty() ? std::filesystem::path(".") : std::filesystem::path(rootPath), ec);
  if (ec) return rootPath;
  // For an empty root in /home/u this turns "/home/u/." into "/home/u/"; the last slash is then
  // cut, but a lone "/" is kept.
  folder = folder.lexically_normal();
  std::string text = folder.string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

MANUAL_ENABLES ManualEnables(bool continuous, bool customSelected, bool hasFilterWheel) {
  MANUAL_ENABLES e;
  e.CustomPosition = customSelected;
  e.Number = !continuous;
  e.FileSaving = !continuous;
  e.Filter = hasFilterWheel;
  return e;
}

#pragma once
// What the manual acquisition dialog decides, without widgets: the ranges
// of its spins, what it offers and selects when it opens, the file-name
// checks, the sample name, and what "Save" stores.
#include <string>
#include <vector>

#include "scheduler/acquisitions/AcquisitionDialogRules.h"
#include "scheduler/acquisitions/ManualSettings.h"

class CLogFile;

struct SPIN_RANGE {
  int Low = 0, High = 0;
  int Clamp(long long v) const { return static_cast<int>(v < Low ? Low : (v > High ? High : v)); }
};
inline constexpr SPIN_RANGE kManualExposureRange{1, 3600000};
inline constexpr SPIN_RANGE kManualExposuresRange{1, 1000};
inline constexpr SPIN_RANGE kManualGatesRange{2, 1024};
inline constexpr SPIN_RANGE kAcquisitionNumberRange{0, 32767};

inline constexpr const char kInvalidCharsReplacedText[] = "Invalid characters replaced with '_'";
inline constexpr const char kBinningSaveErrorText[] = "Error saving binning!";
inline constexpr const char kRootPathIsFileText[] = "Root path must be a directory not a file!";
// Without a name a series would be written as hidden files (".png").
inline constexpr const char kNoFilenameText[] = "No file name entered!\nPlease enter a file name.";
// A Pellor-VF run needs a field of view the zoom lens is calibrated for.
inline constexpr const char kNoFieldOfViewText[] =
    "The zoom lens calibration file lists no field of view. Choose a valid file in the "
    "instrument settings.";

// The nine characters a file name cannot hold (< > : " / \ | ? *) become
// "_"; `changed` tells whether any did.
std::string ReplaceInvalidFilenameChars(const std::string& text, bool* changed);
// "Sample Filename:": the template with a = the stored acquisition number
// and f = 0, then ".png".
std::string SampleFilename(const std::string& filenameTemplate, int acquisitionNumber);

// The attenuator radios.
enum { LBS_FULL_OPEN = 0, LBS_FULL_CLOSE = 1, LBS_CUSTOM = 2 };
int AttenuatorChoice(int position, int vaMaxSteps);

// What the controls hold when "Save" is pressed.
struct MANUAL_DIALOG_VALUES {
  std::string Filter;
  int Exposure = 1;      // spin position
  int Number = 1;        // exposures or gates
  std::string Binning;   // selected text; empty when none
  std::string GateTime;  // selected text
  bool HasFoVList = false;
  double FoV = -1.0;  // the selected entry's exact value
  int ShutterMode = 0;
  bool IgnoreTempSetpoint = false;
  bool LampOn = false;
  int Attenuator = LBS_FULL_OPEN;
  int CustomPosition = 0;
  std::string RootPath;
  std::string FilenameTemplate;
  int AcquisitionNumber = 0;
  bool OverwritePrompt = true;
  bool Continuous = false;  // a continuous run saves no files
};

// "Save" after the camera page has validated: the values into `settings`
// by the instrument model. Empty when stored, else the message to show
// (`settings` is then left as it was).
std::string SaveManualSettings(const MANUAL_DIALOG_VALUES& values, int model, int vaMaxSteps,
                               CManualSettings& settings, CLogFile* log = nullptr);

// The folder a manual series is written to, as its finished line names
// it: the root path made absolute (the working folder when it is empty).
std::string ManualOutputFolder(const std::string& rootPath);

// Which controls the idle update enables.
struct MANUAL_ENABLES {
  bool CustomPosition = false;
  bool Number = true, FileSaving = true;
  bool Filter = true;
};
MANUAL_ENABLES ManualEnables(bool continuous, bool customSelected, bool hasFilterWheel);

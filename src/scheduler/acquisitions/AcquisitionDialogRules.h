#pragma once
// What the acquisition dialogs decide, without widgets: the setup list's
// columns and cells, the add/edit dialogs' choices and their checks on OK.
// The dialogs show these and pass the operator's choices on.
#include <map>
#include <string>
#include <vector>

#include "scheduler/acquisitions/AcquisitionList.h"

class CLogFile;

inline constexpr const char kNewAcquisitionMode[] = "New Acquisition Settings";
inline constexpr const char kExistingAcquisitionMode[] = "Existing Acquisition Settings";
// The caption for the mode text; `fallback` for any other text.
std::string AcquisitionDialogCaption(const std::string& modeText, const std::string& fallback);

// ---- The setup dialog's list ------------------------------------------------

enum class ColumnAlign { Left, Centre };
struct ACQUISITION_COLUMN {
  std::string Title;
  int Width = 0;
  ColumnAlign Align = ColumnAlign::Centre;
};
// Label, Filter, Dark, then by model: cameras the exposure, number and
// binning, "CCD Gain" unless the camera kind takes no gain, "EM Gain" where
// the kind shows one (CameraShowsEmGain; `cameraEmGain` is what the camera
// says); "Gate Time", "# of Gates" and for the Pellor-VF (2) "FoV". In
// calibration mode only the first three.
std::vector<ACQUISITION_COLUMN> AcquisitionColumns(int model, int cameraType, bool cameraEmGain,
                                                   bool calibrationMode, CLogFile* log = nullptr);
// The texts of row `index` in column order (as many as there are
// columns). A field of view that is negative shows `defaultFoV`.
std::vector<std::string> AcquisitionRowTexts(const CAcquisitionList& list, int index, int model,
                                             double defaultFoV, size_t columns);
// "%.1f°".
std::string FoVText(double fov);

// ---- The camera acquisition dialog -----------------------------------------

// "%dx%d" of each factor whose bit is set in the camera's binning mask.
std::vector<std::string> BinningChoices(int mask);
// The binnings the dialog offers: the camera's; when the camera did not
// answer, 1x1 and the binning the acquisition has stored, so the record can
// still be edited and kept.
struct ACQUISITION_DIALOG_CONTEXT;
int OfferedBinningMask(const ACQUISITION_DIALOG_CONTEXT& context, const std::string& storedBinning);

// The values of the camera acquisition dialog as texts, as it exchanges
// them with the setup dialog.
struct IMAGER_ACQUISITION_TEXTS {
  std::string Label, Filter, Exposure, Number, Binning, CCDGain, EMGain;
  int DarkFrame = 0;
};
// The decimal value of the text (blanks, sign, digits; 0 without digits)
// limited to [low, high], as "%d": what an edit shows after it is left.
std::string ClampedIntText(const std::string& text, int low, int high);
// Exposure edit left: 1 to 600000 ms.
std::string ClampExposureText(const std::string& text);

// Blanks in the label become "_" (the dialog shows the changed label).
std::string LabelWithUnderscores(const std::string& label);
// The label checks of both add/edit dialogs on OK, in order; empty when
// they pass. `label` is the label after LabelWithUnderscores.
std::string ValidateAcquisitionLabel(const std::string& label,
                                     const std::vector<std::string>& otherLabels);
// The camera dialog's checks on OK after the label's: exposure, number.
std::string ValidateImagerAcquisition(const IMAGER_ACQUISITION_TEXTS& texts,
                                      const std::vector<std::string>& otherLabels);

// Every label of the list except those equal to `own` (empty: all).
std::vector<std::string> OtherLabels(const CAcquisitionList& list, const std::string* own);

// ---- The photometer acquisition dialog -------------------------------------

// The gate times offered: "10 ms" to "10 s" (indexes 9 to 18), and a
// stored gate time below them as well, so that editing an acquisition
// keeps it. Indexes in ascending order.
std::vector<int> PhotometerGateChoices(int storedIndex);
inline constexpr int kMinGates = 1;
inline constexpr int kMaxGates = 50000;

// One field of view of the zoom-lens calibration: its text and its exact
// value, which is what is stored (a calibrated 12.34 degrees is reached
// only at 12.34, not at the 12.3 the text shows).
struct FOV_CHOICE {
  std::string Text;
  double Degrees = 0.0;
};
std::vector<FOV_CHOICE> FoVChoices(const std::map<double, int>& calibration);
// The entry for a stored field of view: the calibrated value within 0.001
// of it, else the nearest one whose text matches; -1 when none.
int FindFoVChoice(const std::vector<FOV_CHOICE>& choices, double degrees);

struct PHOTOMETER_ACQUISITION_VALUES {
  std::string Label, Filter;
  int DarkFrame = 0;
  int GateTime = -1;     // index; -1 none selected
  std::string NumGates;  // as typed
  double FoV = -1.0;     // degrees; negative none selected
  bool OverrideFoV = false;
};
// The photometer dialog's checks on OK: the label's, then a gate time
// chosen, a number of gates within 1 to 50000 and, for the Pellor-VF with
// "Override Default FoV:" ticked, a field of view chosen.
std::string ValidatePhotometerAcquisition(const PHOTOMETER_ACQUISITION_VALUES& values,
                                          const std::vector<std::string>& otherLabels, int model);
// Enabling: the FoV list only for the Pellor-VF with the override ticked,
// the override box only for the Pellor-VF; nothing of the gates or the
// field of view in calibration mode.
struct PHOTOMETER_ENABLES {
  bool GateTime = true, NumGates = true, FoV = false, Override = false;
};
PHOTOMETER_ENABLES PhotometerEnables(int model, bool overrideTicked, bool calibrationMode);

// Applies the photometer dialog's OK to the working list: added at the end
// (index < 0) or put in place of the entry at index. The field of view is
// stored only when overridden. Returns the index to select.
int ApplyPhotometerAcquisition(CAcquisitionList& list, int index,
                               const PHOTOMETER_ACQUISITION_VALUES& values);
// The same for the camera dialog, from its texts.
int ApplyImagerAcquisition(CAcquisitionList& list, int index,
                           const IMAGER_ACQUISITION_TEXTS& texts);

// ---- What the dialogs need of the instrument and the project --------------

struct ACQUISITION_DIALOG_CONTEXT {
  bool HasInstrument = false;
  int Model = 0;
  int Type = 0;  // single/multi
  int CameraType = 0;
  bool HasFilterWheel = false;
  bool CalibrationMode = false;
  std::vector<std::string> Filters;
  int BinningMask = 1;  // 1 without a camera, 0 when the camera did not answer
  bool CameraAnswered = true;
  std::vector<std::string> CCDGains;
  std::string CCDGainDefault;
  bool EMGainSupported = false;
  std::vector<int> EMGainRange;  // default, lowest, highest
  bool CameraEmGain = false;     // the camera says it has an EM gain
  double DefaultFoV = -1.0;
  std::string ZlcFile;
};
// Read from theInstrument and its camera. A closed camera is opened for the
// read and closed again (its settings are the camera's own, read through
// its library); when it does not open, CameraAnswered is false and the
// camera's choices are left empty.
ACQUISITION_DIALOG_CONTEXT ReadAcquisitionDialogContext(std::vector<std::string> filters,
                                                        bool calibrationMode);
// The zoom-lens calibration's fields of view; empty with an error line
// ("<caller> Error opening/parsing zoom lens characterization file. File =
// "<path>"") when the file does not open or parse.
std::vector<FOV_CHOICE> ReadFoVChoices(const std::string& path, const char* caller, CLogFile* log);

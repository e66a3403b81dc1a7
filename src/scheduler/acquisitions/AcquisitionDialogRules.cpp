#include "scheduler/acquisitions/AcquisitionDialogRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraVendor.h"
#include "hardware/devices/ZlcCalFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/GateTimes.h"

namespace {

long long DecimalValue(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

bool HasDigitValue(const std::string& text) {
  return !text.empty() && DecimalValue(text) != 0;
}

}  // namespace

std::string AcquisitionDialogCaption(const std::string& modeText, const std::string& fallback) {
  if (modeText == kNewAcquisitionMode) return "Add a New Acquisition";
  if (modeText == kExistingAcquisitionMode) return "Edit an Existing Acquisition";
  return fallback;
}

std::vector<ACQUISITION_COLUMN> AcquisitionColumns(int model, int cameraType, bool cameraEmGain,
                                                   bool calibrationMode, CLogFile* log) {
  std::vector<ACQUISITION_COLUMN> c = {
      {"Label", 100, ColumnAlign::Left}, {"Filter", 100, ColumnAlign::Left}, {"Dark", 50}};
  if (calibrationMode) return c;
  if (IsImagerModel(model)) {
    c.push_back({"Exposure (ms)", 90});
    c.push_back({"# Exposures", 80});
    c.push_back({"Binning", 55});
    if (CameraGainControlFor(cameraType) != CameraGainControl::None) {
      c.push_back({"CCD Gain", 65});
      if (CameraShowsEmGain(cameraType, cameraEmGain)) c.push_back({"EM Gain", 62});
    }
  } else if (model == 2) {
    c.push_back({"Gate Time", 75});
    c.push_back({"# of Gates", 90});
    c.push_back({"FoV", 50});
  } else if (model == 3) {
    c.push_back({"Gate Time", 75});
    c.push_back({"# of Gates", 90});
  } else if (log) {
    log->LogError("CAcquisitionSetupDlg::OnInitDialog() No case for current instrument type.");
  }
  return c;
}

std::string FoVText(double fov) {
  return number_text::FormatFixed(fov, 1) + "\xC2\xB0";
}

std::vector<std::string> AcquisitionRowTexts(const CAcquisitionList& list, int i, int model,
                                             double defaultFoV, size_t columns) {
  std::vector<std::string> t = {list.GetLabel(i), list.GetFilter(i), list.GetDarkFrameText(i)};
  if (IsImagerModel(model)) {
    t.push_back(list.GetExposureText(i));
    t.push_back(list.GetNumExposuresText(i));
    t.push_back(list.GetBinningText(i));
    t.push_back(list.GetCCDGain(i));
    t.push_back(list.GetEMGainText(i));
  } else if (IsPhotometerModel(model)) {
    t.push_back(list.GetGateTimeText(i));
    t.push_back(list.GetNumGatesText(i));
    double fov = list.GetFoV(i);
    t.push_back(FoVText(fov < 0 ? defaultFoV : fov));
  }
  t.resize(std::min(t.size(), columns));
  return t;
}

std::vector<std::string> BinningChoices(int mask) {
  std::vector<std::string> out;
  for (int f : {1, 2, 4, 8, 16, 32})
    if (mask & f) out.push_back(std::to_string(f) + "x" + std::to_string(f));
  return out;
}

int OfferedBinningMask(const ACQUISITION_DIALOG_CONTEXT& context,
                       const std::string& storedBinning) {
  if (context.CameraAnswered) return context.BinningMask;
  const int stored = BinningTextToFactor(storedBinning);
  return 1 | (IsValidBinningFactor(stored) ? stored : 0);
}

std::string ClampedIntText(const std::string& text, int low, int high) {
  long long v = DecimalValue(text);
  v = std::clamp<long long>(v, low, high);
  return std::to_string(v);
}

std::string ClampExposureText(const std::string& text) {
  long long v = DecimalValue(text);
  if (v > 599999) v = 600000;
  if (v <= 1) v = 1;
  return std::to_string(v);
}

std::string LabelWithUnderscores(const std::string& label) {
  std::string out = label;
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

std::string ValidateAcquisitionLabel(const std::string& label,
                                     const std::vector<std::string>& others) {
  if (std::find(others.begin(), others.end(), label) != others.end())
    return "Acquisition label already exists. Please use a unique acquisition label.";
  if (label.empty()) return "Please enter a label for this acquisition.";
  return {};
}

std::string ValidateImagerAcquisition(const IMAGER_ACQUISITION_TEXTS& t,
                                      const std::vector<std::string>& others) {
  if (auto m = ValidateAcquisitionLabel(t.Label, others); !m.empty()) return m;
  if (!HasDigitValue(t.Exposure)) return "Please enter a valid exposure length.";
  if (!HasDigitValue(t.Number)) return "Please enter a valid number of exposures.";
  // A binning the camera does not offer would be stored as factor 0, which
  // no camera can expose.
  if (!IsValidBinningFactor(BinningTextToFactor(t.Binning))) return "Please select a binning.";
  return {};
}

std::vector<std::string> OtherLabels(const CAcquisitionList& list, const std::string* own) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i)
    if (!own || list.GetLabel(i) != *own) out.push_back(list.GetLabel(i));
  return out;
}

std::vector<int> PhotometerGateChoices(int stored) {
  std::vector<int> out;
  if (stored >= CC8855Counter::kMinGateIndex && stored < 9) out.push_back(stored);
  for (int i = 9; i <= 18; ++i) out.push_back(i);
  return out;
}

std::vector<FOV_CHOICE> FoVChoices(const std::map<double, int>& calibration) {
  std::vector<FOV_CHOICE> out;
  for (const auto& [fov, zoom] : calibration) out.push_back({FoVText(fov), fov});
  return out;
}

int FindFoVChoice(const std::vector<FOV_CHOICE>& choices, double degrees) {
  for (size_t i = 0; i < choices.size(); ++i)
    if (std::fabs(choices[i].Degrees - degrees) <= 0.001) return static_cast<int>(i);
  // A value stored from the rounded text (older projects) finds its entry.
  const std::string text = FoVText(degrees);
  int best = -1;
  double bestDistance = std::numeric_limits<double>::max();
  for (size_t i = 0; i < choices.size(); ++i) {
    double d = std::fabs(choices[i].Degrees - degrees);
    if (choices[i].Text == text && d < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = d;
    }
  }
  return best;
}

std::string ValidatePhotometerAcquisition(const PHOTOMETER_ACQUISITION_VALUES& v,
                                          const std::vector<std::string>& others, int model) {
  if (auto m = ValidateAcquisitionLabel(v.Label, others); !m.empty()) return m;
  // Without these checks an empty gate time would be stored as 100 ms and
  // a number of gates of 0 would make an empty run.
  if (GateMicrosecondsFromIndex(v.GateTime) == 0) return "Please select a gate time.";
  auto gates = number_text::ParseInteger(v.NumGates);
  if (!gates || *gates < kMinGates || *gates > kMaxGates)
    return "Please enter a number of gates between 1 and 50000.";
  if (model == 2 && v.OverrideFoV && !(v.FoV > 0)) return "Please select a field of view.";
  return {};
}

PHOTOMETER_ENABLES PhotometerEnables(int model, bool overrideTicked, bool calibrationMode) {
  PHOTOMETER_ENABLES e;
  e.Override = model == 2;
  e.FoV = model == 2 && overrideTicked;
  if (calibrationMode) e = PHOTOMETER_ENABLES{false, false, false, false};
  return e;
}

int ApplyPhotometerAcquisition(CAcquisitionList& list, int index,
                               const PHOTOMETER_ACQUISITION_VALUES& v) {
  const double fov = v.OverrideFoV && v.FoV > 0 ? v.FoV : -1.0;
  const unsigned gates = static_cast<unsigned>(number_text::ParseInteger(v.NumGates).value_or(1));
  if (index < 0 || index >= list.GetCount())
    return list.AddPhotometerAcquisition(v.Label, v.Filter, v.DarkFrame, v.GateTime, gates, fov);
  // The shortest text that reads back as the same double: the field of
  // view keeps every decimal of its calibration.
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, fov).ptr;
  list.InsertPhotometerAcquisition(index, v.Label, v.Filter, v.DarkFrame, GateTimeText(v.GateTime),
                                   std::to_string(gates), std::string(text, end));
  list.RemoveAcquisition(index + 1);
  return index;
}

int ApplyImagerAcquisition(CAcquisitionList& list, int index, const IMAGER_ACQUISITION_TEXTS& t) {
  if (index < 0 || index >= list.GetCount())
    return list.AddImagerAcquisition(t.Label, t.Filter, t.DarkFrame, t.Exposure, t.Number,
                                     t.Binning, t.CCDGain, t.EMGain);
  list.InsertImagerAcquisition(index, t.Label, t.Filter, t.DarkFrame, t.Exposure, t.Number,
                               t.Binning, t.CCDGain, t.EMGain);
  list.RemoveAcquisition(index + 1);
  return index;
}

ACQUISITION_DIALOG_CONTEXT ReadAcquisitionDialogContext(std::vector<std::string> filters,
                                                        bool calibrationMode) {
  ACQUISITION_DIALOG_CONTEXT c;
  c.Filters = std::move(filters);
  c.CalibrationMode = calibrationMode;
  auto instrument = theInstrument.Get();
  if (!instrument) return c;
  c.HasInstrument = true;
  const auto settings = instrument->GetInstrumentSettings();
  c.Model = settings.Model;
  c.Type = settings.Type;
  c.HasFilterWheel = instrument->HasFilterWheel();
  c.DefaultFoV = settings.ZLCSettings.DefaultFoV;
  c.ZlcFile = settings.ZLCSettings.ZLCFile;
  auto camera = instrument->GetCamera();
  if (!camera) return c;
  c.CameraType = camera->GetCameraType();
  // The settings pages read a closed camera the same way.
  const bool wasOpen = camera->IsCameraOpen();
  if (!wasOpen && !camera->OpenCamera()) {
    camera->CloseCamera();
    c.CameraAnswered = false;
    c.BinningMask = 0;
    return c;
  }
  struct CloseAfterRead {
    CCameraBase& camera;
    bool close;
    ~CloseAfterRead() {
      if (close) camera.CloseCamera();
    }
  } closeAfterRead{*camera, !wasOpen};
  c.BinningMask = camera->GetSetting_Binning();
  c.CCDGains = camera->GetSetting_CCDGainArray();
  c.CCDGainDefault = camera->GetSetting_CCDGainDefault();
  c.EMGainSupported = camera->GetSetting_EMGainSupported() == 1;
  c.EMGainRange = camera->GetSetting_EMGainRange();
  c.CameraEmGain = CameraOffersEmGain(*camera);
  return c;
}

std::vector<FOV_CHOICE> ReadFoVChoices(const std::string& path, const char* caller, CLogFile* log) {
  CZlcCalFile file;
  if (!file.Open(path)) {
    if (log)
      log->LogError("%s Error opening zoom lens characterization file. File = \"%s\"", caller,
                    path.c_str());
    return {};
  }
  if (!file.Parse()) {
    if (log)
      log->LogError("%s Error parsing zoom lens characterization file. File = \"%s\"", caller,
                    path.c_str());
    return {};
  }
  return FoVChoices(file.GetMap());
}

#include "photometry/pages/PellorVfPage.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "hardware/devices/ZlcCalFile.h"
#include "hardware/serial/ComSettingsChoice.h"
#include "photometry/counter/C8855Counter.h"

namespace {

constexpr const char* kWhere = "CPellorVFTabDlg::ValidateAndSaveSelections() ";
// The lens finds a field of view of its calibration to within this.
constexpr double kFovTolerance = 0.001;

bool ScanPort(const std::string& text, int& port) {
  if (text.size() < 4 || text.compare(0, 3, "COM") != 0) return false;
  auto [end, ec] = std::from_chars(text.data() + 3, text.data() + text.size(), port);
  return ec == std::errc() && end != text.data() + 3;
}

// "%lf": leading blanks, then the longest number; what follows is ignored.
bool ScanNumber(const std::string& text, double& value) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  if (text[at] == '+') ++at;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  return ec == std::errc() && end != text.data() + at;
}

}  // namespace

std::string ReadCounterIdentity(CC8855Counter* counter) {
  // Opening resets the unit: never while the photometer is using it.
  if (!counter || counter->IsOpen() || !counter->Open()) return kIdentityUnavailable;
  int identity = -1;
  if (!counter->ReadId(identity)) identity = -1;
  counter->Close();
  return std::to_string(identity);
}

std::string FovText(double fov) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", fov);
  for (char& ch : text)
    if (ch == ',') ch = '.';
  return std::string(text) + "\u00B0";
}

PELLOR_FOV_LIST MakePellorFovList(const std::string& file, double defaultFoV, bool locked) {
  PELLOR_FOV_LIST list;
  CZlcCalFile cal;
  list.valid = cal.Open(file) && cal.Parse();
  list.enabled = list.valid && !locked;
  list.warning = !list.valid && !locked;
  if (list.valid) {
    for (const auto& [fov, zoom] : cal.GetMap()) {
      list.entries.push_back(FovText(fov));
      list.values.push_back(fov);
    }
    if (defaultFoV < 0) {
      if (!list.entries.empty()) list.selected = 0;
    } else {
      for (size_t i = 0; i < list.values.size() && list.selected < 0; ++i)
        if (std::fabs(list.values[i] - defaultFoV) < kFovTolerance)
          list.selected = static_cast<int>(i);
      // A default saved as its rounded text still finds its entry.
      const std::string stored = FovText(defaultFoV);
      for (size_t i = 0; i < list.entries.size() && list.selected < 0; ++i)
        if (list.entries[i] == stored) list.selected = static_cast<int>(i);
    }
  } else if (defaultFoV > 0) {
    list.entries = {FovText(defaultFoV)};
    list.values = {defaultFoV};
    list.selected = 0;
  }
  return list;
}

PELLOR_REFUSAL ValidatePellorPage(const std::string& comText, const std::string& file,
                                  const std::string& fovText, const _ZLC_SETTINGS& current,
                                  _ZLC_SETTINGS& result, std::optional<double> fovValue) {
  _ZLC_SETTINGS block = current;
  if (comText.empty() || comText == kSelectOneEntry)
    return {"Please select a Zoom Lens Controller COM port.", {}};
  if (!ScanPort(comText, block.COMSettings.port))
    return {"Error parsing instrument COM port. Contact Velmar Verizireda for assistance.",
            std::string(kWhere) + "Error parsing ZLC COM port. \"" + comText + "\""};
  CZlcCalFile cal;
  if (!cal.Open(file))
    return {"Error opening Zoom Lens Controller calibration file.",
            std::string(kWhere) + "Error opening ZLC calibration file. \"" + file + "\""};
  if (!cal.Parse())
    return {"Zoom Lens Controller calibration file is not a valid calibration file.",
            std::string(kWhere) + "ZLC calibration file is not valid. \"" + file + "\""};
  block.ZLCFile = file;
  if (fovText.empty()) {
    block.DefaultFoV = -1.0;
  } else if (fovValue) {
    block.DefaultFoV = *fovValue;
  } else if (!ScanNumber(fovText, block.DefaultFoV)) {
    return {"Error parsing Default FoV. Contact Velmar Verizireda for assistance.",
            std::string(kWhere) + "Error parsing Default FoV. \"" + fovText + "\""};
  }
  result = block;
  return {};
}

#pragma once
// Sample files and a recording log for the calibration tests.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalFile.h"
#include "photometry/calibration/CalibrationJobs.h"
#include "support/TestSupport.h"

namespace calibration_test {

// A sphere file "380 to 780 nm" whose value at w nm is w / 100, with the
// given lines in place of the standard ones where set.
struct SphereFile {
  std::string system = "System:ISS-30-VA";
  std::string factor = "AmpsFactor:0.8";
  int start = 380;
  int stop = 780;
  int firstRow = 380;
  int lastRow = 780;
  std::string eol = "\n";

  std::string Text() const {
    std::ostringstream out;
    out << "SphereOptics Spectral Radiance Calibration" << eol << system << eol << factor << eol
        << "StartWL:" << start << eol << "StopWL:" << stop << eol << "Units: W/(sr m^2 nm)" << eol;
    for (int w = firstRow; w <= lastRow; ++w) out << w << " " << w / 100.0 << eol;
    return out.str();
  }
};

// A log at super-debug level in a folder of its own.
struct TestLog {
  testing_support::TempDir dir;
  std::shared_ptr<CLogFile> log = std::make_shared<CLogFile>(dir.path().string(), "Test", 4);

  std::string Text() {
    log->Flush();
    std::string all;
    for (const auto& p : log->GetLogFilePaths()) all += testing_support::ReadFile(p);
    return all;
  }
  bool Has(const std::string& text) { return Text().find(text) != std::string::npos; }
  // The text after `marker` on every line that holds it, in order.
  std::vector<std::string> After(const std::string& marker) {
    std::vector<std::string> out;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + marker.size());
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
      out.push_back(rest);
    }
    return out;
  }
};

// The folder of this test's data files, in the source tree (not from
// __FILE__, which a compiler cache may have made relative to the build).
inline std::filesystem::path DataFolder() {
  return std::filesystem::path(CORVANE_TEST_SOURCE_DIR) / "photometry" / "calibration" / "data";
}

// Configuration keys that parse cleanly, and a context to parse them in.
using Keys = std::vector<std::pair<std::string, std::string>>;

inline const Keys kPhotometerKeys = {
    {"output_subdir", "ppu"},
    {"exposure_identifier", "ms_"},
    {"dark_identifier", "_dark"},
    {"fov_identifier", "_fov"},
    {"str_identifier", "_ppu"},
    {"photometer_loc_identifier", "_loc"},
    {"LBS_identifier", "_lbs"},
    {"exposure_format", "4"},
    {"LBS_format", "5"},
    {"pos_format", "2"},
    {"fov_format", "4"},
    {"fov_units", "mDeg"},
    {"FOV", "12500"},
    {"filter_label", "F630"},
    {"exp_time", "100"},
    {"num_exp", "50"},
    {"LBS_setting", "20000"},
    {"serial_number", "SN042"},
    {"pos", "3"},
    {"shutter_pos", "1"},
    {"add_filename_descriptor", "_bench"},
    {"lamp_power", "ON"},
};

inline const Keys kImagerKeys = {
    {"camera_type", "ikon"},
    {"output_subdir", "img"},
    {"gain_identifier", "_g"},
    {"exposure_identifier", "ms_"},
    {"dark_identifier", "_dark"},
    {"frame_identifier", "_f"},
    {"fov_identifier", "_fov"},
    {"str_identifier", "_abs"},
    {"asi_loc_identifier", "_loc"},
    {"LBS_identifier", "_lbs"},
    {"exposure_format", "5"},
    {"LBS_format", "5"},
    {"pos_format", "2"},
    {"frame_format", "3"},
    {"binning_factor", "2"},
    {"FOV", "180"},
    {"filter_label", "F630"},
    {"dark_filter_label", "DARK"},
    {"exp_time", "250"},
    {"num_exp", "10"},
    {"LBS_setting", "1000"},
    {"serial_number", "H-07"},
    {"gain_setting", "1"},
    {"pos", "4"},
    {"shutter_pos", "0"},
    {"emgain_gain_index", "0"},
    {"readout_port", "1"},
    {"readout_mode", "0"},
    {"readout_speed", "1000"},
    {"preamp_gain_index", "0"},
    {"ccd_temperature", "-70.5C"},
    {"add_filename_descriptor", "_x"},
    {"lamp_power", "off"},
    {"PBC_setting", "on"},
};

// The keys with some values replaced ("" keeps a key with an empty value)
// and some keys left out, one "key = value" line each.
inline std::string CalText(const Keys& base, const std::map<std::string, std::string>& changes = {},
                           const std::set<std::string>& removed = {}) {
  std::string text = "; calibration configuration\r\n";
  for (const auto& [key, value] : base) {
    if (removed.count(key)) continue;
    auto it = changes.find(key);
    text += key + " = " + (it == changes.end() ? value : it->second) + "\r\n";
  }
  return text;
}

class FakePicam : public IPicamQueries {
 public:
  std::string GetReadoutControlModeString(int mode) override {
    return mode == 1 ? "FullFrame" : "";
  }
  std::string GetAdcQualityString(int quality) override { return quality == 1 ? "LowNoise" : ""; }
  int GetAdcSpeedIndex(int quality, int kHz) override {
    return quality == 1 && kHz == 2000 ? 0 : -1;
  }
  std::string GetAdcAnalogGainString(int quality, int speed, int gain) override {
    return quality == 1 && speed == 0 && gain == 2 ? "High" : "";
  }
};

class FakeContext : public ICalFileContext {
 public:
  bool GetConfiguredCameraType(int& type) override {
    if (cameraType < 0) return false;
    type = cameraType;
    return true;
  }
  std::string GetZlcFilePath() override { return zlcPath; }
  int FindFilter(const std::string& label) override {
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i] == label) return static_cast<int>(i);
    return -1;
  }
  IPicamQueries* GetPicamQueries() override { return picam; }

  int cameraType = -1;  // none
  std::string zlcPath;
  std::vector<std::string> filters{"F557", "F630", "DARK"};
  IPicamQueries* picam = nullptr;
};

// Records what a calibration start hands over and which mode it starts.
class RecordingHandover : public ICalibrationHandover {
 public:
  int GetInstrumentModel() override { return model; }
  void SetCalibrationStructs(std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>>& records) override {
    ++handed;
    received = std::move(records);
    records.clear();
  }
  bool StartCalibrateMode(int mode, BOOL disconnectAll) override {
    started.push_back({mode, disconnectAll});
    return true;
  }
  int model = MODEL_PELLOR;
  int handed = 0;
  std::vector<std::unique_ptr<_CRVCAL_BASE_STRUCT>> received;
  std::vector<std::pair<int, BOOL>> started;
};

}  // namespace calibration_test

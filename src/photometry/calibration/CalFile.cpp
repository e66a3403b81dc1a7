#include "photometry/calibration/CalFile.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "appbase/util/PathUtil.h"
#include "cameras/picam/PicamBase.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/devices/ZlcCalFile.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "photometry/GateTimes.h"
#include "photometry/calibration/CalNumbers.h"
#include "photometry/calibration/CalibrationPaths.h"

namespace {

// Camera-type key indices of the rules below.
constexpr int kIkon = 2, kIxon = 3, kPrinceton = 4, kPixis = 5, kProem = 6, kQimaging = 8;
// The readout ports a camera accepts, and its name in the messages.
struct PortRule {
  int camera;
  const char* name;
  int low, high;
};
constexpr PortRule kPortRules[] = {
    {kIkon, "IKON", 1, 1}, {kIxon, "IXON", 0, 2}, {kPixis, "PIXIS", 1, 3}, {kProem, "PROEM", 0, 3}};

// Digits a file-name field may ask for; more would make absurd names.
constexpr int kMaxFormat = kMaxTemplateFieldWidth;

std::string Quoted(const std::string& text) {
  return "(\"" + text + "\")";
}

bool EqualsNoCaseText(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// One parse: the keys of the file, the caller's messages and the verdict.
class KeyReader {
 public:
  KeyReader(const CalKeyMap& keys, std::vector<std::string>* messages)
      : m_keys(keys), m_messages(messages) {}

  bool ok() const { return m_ok; }
  void Fail(const std::string& message) {
    Note(message);
    m_ok = false;
  }
  void Note(const std::string& message) {
    if (m_messages) m_messages->push_back(message);
  }

  // A required key: its value, or the not-found message and a failure.
  bool Find(const char* key, std::string& value) {
    if (CCalFile::FindKey(m_keys, key, value, m_messages)) return true;
    m_ok = false;
    return false;
  }
  // An optional key: no message when absent.
  bool FindOptional(const char* key, std::string& value) {
    auto it = m_keys.find(key);
    if (it == m_keys.end()) return false;
    value = it->second;
    return true;
  }

  void Text(const char* key, std::string& field) {
    std::string value;
    if (Find(key, value)) field = value;
  }
  void Int(const char* key, int& field) {
    std::string value;
    if (Find(key, value)) field = cal_numbers::LeadingInt(value);
  }
  // An integer that must lie in [low, high].
  void IntInRange(const char* key, int& field, int low, int high) {
    std::string value;
    if (!Find(key, value)) return;
    int number = cal_numbers::LeadingInt(value);
    if (number < low || number > high) {
      Fail(std::string("Invalid ") + key + " parameter! " + Quoted(value));
      return;
    }
    field = number;
  }
  void Format(const char* key, int& field) { IntInRange(key, field, 0, kMaxFormat); }
  void NumExp(int& field) { IntInRange("num_exp", field, 1, INT_MAX); }
  void LbsSetting(int& field) { IntInRange("LBS_setting", field, 0, attenuator::kMaxPosition); }
  void LampPower(BOOL& field) {
    std::string value;
    if (!Find("lamp_power", value)) return;
    if (EqualsNoCaseText(value, "on"))
      field = TRUE;
    else if (EqualsNoCaseText(value, "off"))
      field = FALSE;
    else
      Fail("Invalid lamp_power parameter! " + Quoted(value));
  }

 private:
  const CalKeyMap& m_keys;
  std::vector<std::string>* m_messages;
  bool m_ok = true;
};

// The key of the camera-type table whose type is this type id.
std::string CameraTypeKeyOfType(int type) {
  for (int i = 0;; ++i) {
    std::string key;
    if (!CameraTypeIndexToKey(i, key)) return std::string();
    int t = -1;
    if (CameraTypeKeyToType(key, t) && t == type) return key;
  }
}

}  // namespace

namespace {

// The read-out queries of the instrument's PICam driver. Its tables come
// from the camera when it is opened, so a camera not opened since the
// library started is opened once for them and closed again.
class CPicamDriverQueries final : public IPicamQueries {
 public:
  explicit CPicamDriverQueries(std::shared_ptr<CInstrumentBase> instrument)
      : m_instrument(std::move(instrument)) {}
  std::string GetReadoutControlModeString(int mode) override {
    return Ask<std::string>([&](CPicamBase& d) { return d.GetReadoutControlModeString(mode); });
  }
  std::string GetAdcQualityString(int quality) override {
    return Ask<std::string>([&](CPicamBase& d) { return d.GetAdcQualityString(quality); });
  }
  int GetAdcSpeedIndex(int quality, int speedKHz) override {
    return Ask<int>([&](CPicamBase& d) { return d.GetAdcSpeedIndex(quality, speedKHz); }, -1);
  }
  std::string GetAdcAnalogGainString(int quality, int speedIndex, int gainIndex) override {
    return Ask<std::string>(
        [&](CPicamBase& d) { return d.GetAdcAnalogGainString(quality, speedIndex, gainIndex); });
  }

 private:
  template <class T, class Query>
  T Ask(Query query, T none = T()) {
    std::lock_guard guard(m_lock);
    auto camera = m_instrument ? m_instrument->GetCamera() : nullptr;
    auto* driver = dynamic_cast<CPicamBase*>(camera.get());
    if (!driver) return none;
    if (!m_tried && !driver->IsCameraOpen() && driver->GetAdcQualityStrings().empty()) {
      m_tried = true;
      if (driver->OpenCamera()) driver->CloseCamera();
    }
    return query(*driver);
  }

  std::shared_ptr<CInstrumentBase> m_instrument;
  std::mutex m_lock;
  bool m_tried = false;
};

}  // namespace

CInstrumentCalFileContext::CInstrumentCalFileContext(std::shared_ptr<CInstrumentBase> instrument,
                                                     CFilterList filters,
                                                     std::shared_ptr<IPicamQueries> picam)
    : m_instrument(std::move(instrument)),
      m_filters(std::move(filters)),
      m_picam(picam ? std::move(picam) : std::make_shared<CPicamDriverQueries>(m_instrument)) {}

bool CInstrumentCalFileContext::GetConfiguredCameraType(int& type) {
  if (!m_instrument || !m_instrument->GetCamera()) return false;
  type = m_instrument->GetCameraType();
  return true;
}

std::string CInstrumentCalFileContext::GetZlcFilePath() {
  return m_instrument ? m_instrument->GetInstrumentSettings().ZLCSettings.ZLCFile : std::string();
}

int CInstrumentCalFileContext::FindFilter(const std::string& label) {
  return m_filters.FindFilter(label);
}

BOOL CCalFile::FindKey(const CalKeyMap& keys, const std::string& key, std::string& value,
                       std::vector<std::string>* messages) {
  value.clear();
  auto it = keys.find(key);
  if (it != keys.end()) {
    value = it->second;
    return TRUE;
  }
  if (messages) messages->push_back("Key \"" + key + "\" not found.");
  return FALSE;
}

BOOL CCalFile::ParseImager(_CRVCAL_HALDEN_STRUCT& r, std::vector<std::string>* messages) {
  if (messages) messages->clear();
  CalKeyMap keys;
  ReadKeys(keys);
  KeyReader k(keys, messages);
  r.Name = GetPathTitle(GetFilePath());
  std::string value;

  int configuredType = 0;
  if (m_context.GetConfiguredCameraType(configuredType) && k.Find("camera_type", value)) {
    int index = 0, type = -1;
    if (!CameraTypeKeyToIndex(value, index)) {
      k.Fail("Invalid camera_type detected! " + Quoted(value));
      return FALSE;
    }
    CameraTypeKeyToType(value, type);
    if (type != configuredType) {
      k.Fail("camera_type " + Quoted(value) +
             " does not match camera configured in instrument settings " +
             Quoted(CameraTypeKeyOfType(configuredType)) + "!");
      return FALSE;
    }
    r.CameraTypeIndex = index;
  }
  const int camera = r.CameraTypeIndex;

  k.Text("output_subdir", r.OutputSubdir);
  k.Text("gain_identifier", r.GainIdentifier);
  k.Text("exposure_identifier", r.ExposureIdentifier);
  k.Text("dark_identifier", r.DarkIdentifier);
  k.Text("frame_identifier", r.FrameIdentifier);
  k.Text("fov_identifier", r.FovIdentifier);
  k.Text("str_identifier", r.StrIdentifier);
  k.Text("asi_loc_identifier", r.AsiLocIdentifier);
  k.Text("LBS_identifier", r.LbsIdentifier);
  k.Format("exposure_format", r.ExposureFormat);
  k.Format("LBS_format", r.LbsFormat);
  k.Format("pos_format", r.PosFormat);
  k.Format("frame_format", r.FrameFormat);
  k.IntInRange("binning_factor", r.BinningFactor, 1, INT_MAX);
  k.Text("FOV", r.Fov);
  if (k.Find("filter_label", value)) {
    r.FilterLabel = value;
    if (m_context.FindFilter(value) < 0) k.Fail("Invalid filter_label detected! " + Quoted(value));
  }
  if (k.FindOptional("dark_filter_label", value)) {
    r.DarkFilterLabel = value;
    if (!value.empty() && m_context.FindFilter(value) < 0)
      k.Fail("Invalid dark_filter_label detected! " + Quoted(value));
  }
  if (k.Find("exp_time", value)) {
    r.ExpTime = cal_numbers::LeadingInt(value);
    long long ms = -1;
    if (r.ExposureIdentifier == "ms_")
      ms = r.ExpTime;
    else if (r.ExposureIdentifier == "s_")
      ms = static_cast<long long>(r.ExpTime) * 1000;
    else
      k.Fail("Invalid exposure_identifier detected! " + Quoted(r.ExposureIdentifier));
    if (r.ExposureIdentifier == "ms_" || r.ExposureIdentifier == "s_") {
      // A negative exposure, or one beyond int milliseconds, cannot be taken.
      if (ms < 0 || ms > INT_MAX)
        k.Fail("Invalid exp_time detected! " + Quoted(value));
      else
        r.ExposureMs = static_cast<int>(ms);
    }
  }
  k.NumExp(r.NumExp);
  k.LbsSetting(r.LbsSetting);
  k.Text("serial_number", r.SerialNumber);
  k.Int("gain_setting", r.GainSetting);
  k.Int("pos", r.Pos);
  k.Int("shutter_pos", r.ShutterPos);
  if (camera == kIxon || camera == kProem) {
    if (k.Find("emgain_gain_index", value)) {
      const int gain = cal_numbers::LeadingInt(value);
      r.EmGainIndex = camera == kProem && gain == 0 ? 1 : gain;
    }
  }
  IPicamQueries* picam = m_context.GetPicamQueries();
  if (k.Find("readout_port", value)) {
    const int port = cal_numbers::LeadingInt(value);
    auto invalid = [&](const char* name) {
      k.Fail(std::string("Invalid readout_port parameter for camera_type ") + name + "! " +
             Quoted(value));
    };
    const PortRule* rule = nullptr;
    for (const auto& candidate : kPortRules)
      if (candidate.camera == camera) rule = &candidate;
    if (rule) {
      if (port < rule->low || port > rule->high)
        invalid(rule->name);
      else  // the iKon's one port is port 0; the iXon's ports 1 and 2 are one
        r.ReadoutPort = camera == kIkon ? 0 : camera == kIxon ? std::min(port, 1) : port;
    } else if (camera == kPrinceton) {
      if (picam && !picam->GetAdcQualityString(port).empty())
        r.ReadoutPort = port;
      else
        invalid("PI");
    } else if (camera == kQimaging) {
      r.ReadoutPort = port;
    }  // the other cameras have no readout port to choose
  }
  if (camera == kIxon || camera == kPrinceton || camera == kProem) {
    if (k.Find("readout_mode", value)) {
      const int mode = cal_numbers::LeadingInt(value);
      if (camera == kPrinceton) {
        if (picam && !picam->GetReadoutControlModeString(mode).empty())
          r.ReadoutMode = mode;
        else
          k.Fail("Invalid readout_mode parameter for camera_type PI! " + Quoted(value));
      } else if (mode == 0 || mode == 1) {
        r.ReadoutMode = mode;
      } else {
        k.Fail("Invalid readout_mode parameter! " + Quoted(value));
      }
    }
  }
  if (k.Find("readout_speed", value)) {
    r.ReadoutSpeed = cal_numbers::LeadingInt(value);
    if (camera == kPrinceton &&
        !(picam && picam->GetAdcSpeedIndex(r.ReadoutPort, r.ReadoutSpeed) >= 0))
      k.Fail("Invalid readout_speed parameter for camera_type PI! " + Quoted(value));
  }
  if (k.Find("preamp_gain_index", value)) {
    r.PreampGainIndex = cal_numbers::LeadingInt(value);
    if (camera == kPrinceton) {
      const int speedIndex = picam ? picam->GetAdcSpeedIndex(r.ReadoutPort, r.ReadoutSpeed) : -1;
      if (!picam ||
          picam->GetAdcAnalogGainString(r.ReadoutPort, speedIndex, r.PreampGainIndex).empty())
        k.Fail("Invalid preamp_gain_index parameter for camera_type PI! " + Quoted(value));
    }
  }
  if (k.Find("ccd_temperature", value)) r.CcdTemperature = cal_numbers::LeadingDouble(value);
  k.Text("add_filename_descriptor", r.AddFilenameDescriptor);
  k.LampPower(r.LampPower);
  if (camera == kIkon || camera == kIxon || camera == kPrinceton || camera == kProem) {
    if (!k.FindOptional("PBC_setting", value)) {
      k.Note("Key \"PBC_setting\" not found.");
    } else if (EqualsNoCaseText(value, "on")) {
      r.PbcSetting = 0;
    } else if (EqualsNoCaseText(value, "off")) {
      r.PbcSetting = 1;
    } else {
      k.Fail("Invalid PBC_setting parameter! " + Quoted(value));
    }
  }
  return k.ok() ? TRUE : FALSE;
}

BOOL CCalFile::ParsePhotometer(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                               std::vector<std::string>* messages) {
  return ParsePhotometerKeys(record, messages, false);
}

BOOL CCalFile::ParseZoomPhotometer(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                                   std::vector<std::string>* messages) {
  return ParsePhotometerKeys(record, messages, true);
}

BOOL CCalFile::ParsePhotometerKeys(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& r,
                                   std::vector<std::string>* messages, bool zoom) {
  if (messages) messages->clear();
  CalKeyMap keys;
  ReadKeys(keys);
  KeyReader k(keys, messages);
  r.Name = GetPathTitle(GetFilePath());
  std::string value;

  k.Text("output_subdir", r.OutputSubdir);
  k.Text("exposure_identifier", r.ExposureIdentifier);
  k.Text("dark_identifier", r.DarkIdentifier);
  k.Text("fov_identifier", r.FovIdentifier);
  k.Text("str_identifier", r.StrIdentifier);
  k.Text("photometer_loc_identifier", r.PhotometerLocIdentifier);
  k.Text("LBS_identifier", r.LbsIdentifier);
  k.Format("exposure_format", r.ExposureFormat);
  k.Format("LBS_format", r.LbsFormat);
  k.Format("pos_format", r.PosFormat);
  k.Format("fov_format", r.FovFormat);
  k.Text("fov_units", r.FovUnits);
  if (k.Find("FOV", value)) {
    const double fov = cal_numbers::LeadingDouble(value);
    if (r.FovUnits == "Deg") {
      r.Fov = fov;
    } else if (r.FovUnits == "mDeg") {
      r.Fov = fov / 1000.0;
    } else {
      r.Fov = 0.0;
      k.Fail("Invalid fov_units detected! " + Quoted(r.FovUnits));
    }
    if (zoom) {
      const std::string zlcPath = m_context.GetZlcFilePath();
      CZlcCalFile zlc;
      if (!zlc.Open(calibration_paths::NativePath(zlcPath)))
        k.Fail("Error opening ZLC calibration file " + Quoted(zlcPath));
      else if (!zlc.Parse())
        k.Fail("Error parsing ZLC calibration file " + Quoted(zlcPath));
      else if (zlc.FindZoomPosition(r.Fov) < 0)
        k.Fail("Invalid FOV detected " + Quoted(value));
    }
  }
  if (k.Find("filter_label", value)) {
    r.FilterLabel = value;
    if (m_context.FindFilter(value) < 0) k.Fail("Invalid filter_label detected! " + Quoted(value));
  }
  if (k.Find("exp_time", value)) {
    r.ExpTime = cal_numbers::LeadingInt(value);
    long long multiplier = 0;
    if (r.ExposureIdentifier == "us_")
      multiplier = 1;
    else if (r.ExposureIdentifier == "ms_")
      multiplier = 1000;
    else if (r.ExposureIdentifier == "s_")
      multiplier = 1000000;
    else
      k.Fail("Invalid exposure_identifier detected! " + Quoted(r.ExposureIdentifier));
    int gate = 0;
    if (multiplier == 0 || !GateIndexFromMicroseconds(r.ExpTime * multiplier, gate))
      k.Fail("Invalid exp_time detected! " + Quoted(value));
    else
      r.GateIndex = gate;
  }
  k.NumExp(r.NumExp);
  k.LbsSetting(r.LbsSetting);
  k.Text("serial_number", r.SerialNumber);
  k.Int("pos", r.Pos);
  k.Int("shutter_pos", r.ShutterPos);
  k.Text("add_filename_descriptor", r.AddFilenameDescriptor);
  k.LampPower(r.LampPower);
  return k.ok() ? TRUE : FALSE;
}

/*
 * Moves the two Andor records to and from their project-file element, one key after another. One
 * pass serves both directions: a Fields object is built on the node with the save flag, and the
 * same list of key calls then either writes the record or fills it. A freshly constructed record
 * supplies the fallback values. Runs of keys that both cameras share in the same order are
 * templates, and the two public functions place the camera's own keys between them, so the order
 * of the calls is the order in the file.
 */
#include "cameras/andor/AndorSettingsXml.h"

#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlNodeList.h"
#include "cameras/shared/CameraSettingsXml.h"
#include "hardware/instrument/XmlValues.h"

namespace {

// The shared key pass, with the list of preamplifier gains.
class Fields : public CameraSettingsXml {
 public:
  using CameraSettingsXml::CameraSettingsXml;
  // One "PreAmpGain%d" child (counter from 1) per gain, in index order,
  // under a new "PreAmpGains" element; none when the map is empty. Loading
  // takes every child of "PreAmpGains", the first of an index winning.
  void Gains(std::map<int, std::string>& gains) {
    // The direction is fixed when Fields is constructed, so saving and loading share this entry
    // point and cannot get different element names at the call sites.
    if (Saving()) {
      if (gains.empty()) return;
      auto list = Node().AddChild("PreAmpGains");
      // Only the element name carries the counter. Gains 0 and 2 are saved as PreAmpGain1 with
      // Index 0 and PreAmpGain2 with Index 2, so the real index survives gaps.
      int counter = 1;
      for (const auto& [index, text] : gains) {
        auto entry = list->AddChild("PreAmpGain" + std::to_string(counter++));
        xmlvalues::SetInt(*entry, "Index", index);
        xmlvalues::SetText(*entry, "Value", text);
      }
      return;
    }
    // Cleared before the element is looked up, so a project without the list leaves an empty map
    // and not the gains the record held before.
    gains.clear();
    auto list = Node().GetChild("PreAmpGains", FALSE);
    if (!list || list->IsNull()) return;
    auto children = list->GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i) {
      auto entry = children->GetItem(i);
      if (!entry || entry->IsNull()) continue;
      // An entry without an Index counts as gain 0, and emplace then drops it if gain 0 was
      // already read.
      const int index = xmlvalues::GetInt(*entry, "Index", 0);
      gains.emplace(index, xmlvalues::GetText(*entry, "Value", ""));
    }
  }
};

// Runs of keys that both records have in the same order.
template <class S>
void SensorKeys(Fields& f, S& s, const S& d) {
  f.Double("TempSetpoint", s.TempSetpoint, d.TempSetpoint);
  f.Double("TempSetpointMax", s.TempSetpointMax, d.TempSetpointMax);
  f.Double("TempSetpointMin", s.TempSetpointMin, d.TempSetpointMin);
  f.Bool("FlipHorizontal", s.FlipHorizontal, d.FlipHorizontal);
  f.Bool("FlipVertical", s.FlipVertical, d.FlipVertical);
  f.Int("BitDepth", s.BitDepth, d.BitDepth);
  f.Int("ValidBinning", s.ValidBinning, d.ValidBinning);
  f.Int("ParallelSize", s.ParallelSize, d.ParallelSize);
  f.Int("SerialSize", s.SerialSize, d.SerialSize);
}

// The gain list takes no default from d: when it is absent, loading leaves it empty.
template <class S>
void VerticalKeys(Fields& f, S& s, const S& d) {
  f.Double("VerticalShiftSpeed", s.VerticalShiftSpeed, d.VerticalShiftSpeed);
  f.Int("VerticalShiftSpeedIndex", s.VerticalShiftSpeedIndex, d.VerticalShiftSpeedIndex);
  f.Int("VoltageAmplitude", s.VoltageAmplitude, d.VoltageAmplitude);
  f.Gains(s.PreAmpGains);
}

template <class S>
void ShutterKeys(Fields& f, S& s, const S& d) {
  f.Bool("UseInternalShutter", s.UseInternalShutter, d.UseInternalShutter);
  f.Bool("UseExternalShutter", s.UseExternalShutter, d.UseExternalShutter);
  f.Int("ShutterOpenTime", s.ShutterOpenTime, d.ShutterOpenTime);
  f.Int("ShutterCloseTime", s.ShutterCloseTime, d.ShutterCloseTime);
  f.Bool("DisableBaselineClamp", s.DisableBaselineClamp, d.DisableBaselineClamp);
}

}  // namespace

// The default-constructed record d is the one source of load defaults, so changing an initialiser
// in the struct also changes what older projects without that key load as.
void SerializeAndorSettings(XmlDocument&, XmlNode& node, BOOL save, _IKON_SETTINGS& s) {
  const _IKON_SETTINGS d;
  Fields f(node, save);
  f.Key("CameraType", "ikon");
  f.Text("CameraName", s.CameraName, d.CameraName);
  f.Int("ReadoutSpeed", s.ReadoutSpeed, d.ReadoutSpeed);
  SensorKeys(f, s, d);
  f.Text("PreAmpGainDefault", s.PreAmpGainDefault, d.PreAmpGainDefault);
  f.Int("FanSpeed", s.FanSpeed, d.FanSpeed);
  f.Bool("EnableCooler", s.EnableCooler, d.EnableCooler);
  VerticalKeys(f, s, d);
  // ADChannel comes before OutputAmplifier here but after it for the iXon, which keeps this pair
  // out of the shared runs.
  f.Int("ADChannel", s.ADChannel, d.ADChannel);
  f.Int("OutputAmplifier", s.OutputAmplifier, d.OutputAmplifier);
  ShutterKeys(f, s, d);
}

// The EM gain keys and BaselineOffset exist only in this record. They sit between the shared runs,
// so moving one changes the order of the saved file.
void SerializeAndorSettings(XmlDocument&, XmlNode& node, BOOL save, _IXON_SETTINGS& s) {
  const _IXON_SETTINGS d;
  Fields f(node, save);
  f.Key("CameraType", "ixon");
  f.Text("CameraName", s.CameraName, d.CameraName);
  f.Int("EMGainDefault", s.EMGainDefault, d.EMGainDefault);
  f.Int("EMGainMax", s.EMGainMax, d.EMGainMax);
  f.Int("EMGainMin", s.EMGainMin, d.EMGainMin);
  f.Int("ReadoutSpeed", s.ReadoutSpeed, d.ReadoutSpeed);
  SensorKeys(f, s, d);
  f.Bool("EnableEMGain", s.EnableEMGain, d.EnableEMGain);
  f.Text("PreAmpGainDefault", s.PreAmpGainDefault, d.PreAmpGainDefault);
  f.Int("FanSpeed", s.FanSpeed, d.FanSpeed);
  f.Bool("EnableHighEMGain", s.EnableHighEMGain, d.EnableHighEMGain);
  f.Bool("EnableCooler", s.EnableCooler, d.EnableCooler);
  VerticalKeys(f, s, d);
  f.Int("OutputAmplifier", s.OutputAmplifier, d.OutputAmplifier);
  f.Int("ADChannel", s.ADChannel, d.ADChannel);
  ShutterKeys(f, s, d);
  f.Int("BaselineOffset", s.BaselineOffset, d.BaselineOffset);
  // FrameTransferMode is not kept in the project file.
}

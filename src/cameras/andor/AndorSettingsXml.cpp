#include "cameras/andor/AndorSettingsXml.h"

#include "app/xml/XmlDocument.h"
#include "app/xml/XmlNodeList.h"
#include "hardware/instrument/XmlValues.h"

namespace {

// Writes or reads one key after another, so that one list of keys serves
// both directions.
class Fields {
 public:
  Fields(XmlNode& node, BOOL save) : m_node(node), m_save(save) {}
  void Int(const char* key, int& value, int def) {
    if (m_save)
      xmlvalues::SetInt(m_node, key, value);
    else
      value = xmlvalues::GetInt(m_node, key, def);
  }
  void Flag(const char* key, BOOL& value, BOOL def) {
    if (m_save)
      xmlvalues::SetFlag(m_node, key, value);
    else
      value = xmlvalues::GetInt(m_node, key, def);
  }
  void Double(const char* key, double& value, double def) {
    if (m_save)
      xmlvalues::SetDouble(m_node, key, value);
    else
      value = xmlvalues::GetDouble(m_node, key, def);
  }
  void Text(const char* key, std::string& value, const std::string& def) {
    if (m_save)
      xmlvalues::SetText(m_node, key, value);
    else
      value = xmlvalues::GetText(m_node, key, def);
  }
  // One "PreAmpGain%d" child (counter from 1) per gain, in index order,
  // under a new "PreAmpGains" element; none when the map is empty. Loading
  // takes every child of "PreAmpGains", the first of an index winning.
  void Gains(std::map<int, std::string>& gains) {
    if (m_save) {
      if (gains.empty()) return;
      auto list = m_node.AddChild("PreAmpGains");
      int counter = 1;
      for (const auto& [index, text] : gains) {
        auto entry = list->AddChild("PreAmpGain" + std::to_string(counter++));
        xmlvalues::SetInt(*entry, "Index", index);
        xmlvalues::SetText(*entry, "Value", text);
      }
      return;
    }
    gains.clear();
    auto list = m_node.GetChild("PreAmpGains", FALSE);
    if (!list || list->IsNull()) return;
    auto children = list->GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i) {
      auto entry = children->GetItem(i);
      if (!entry || entry->IsNull()) continue;
      const int index = xmlvalues::GetInt(*entry, "Index", 0);
      gains.emplace(index, xmlvalues::GetText(*entry, "Value", ""));
    }
  }

 private:
  XmlNode& m_node;
  BOOL m_save;
};

// Runs of keys that both records have in the same order.
template <class S>
void SensorKeys(Fields& f, S& s, const S& d) {
  f.Double("TempSetpoint", s.TempSetpoint, d.TempSetpoint);
  f.Double("TempSetpointMax", s.TempSetpointMax, d.TempSetpointMax);
  f.Double("TempSetpointMin", s.TempSetpointMin, d.TempSetpointMin);
  f.Flag("FlipHorizontal", s.FlipHorizontal, d.FlipHorizontal);
  f.Flag("FlipVertical", s.FlipVertical, d.FlipVertical);
  f.Int("BitDepth", s.BitDepth, d.BitDepth);
  f.Int("ValidBinning", s.ValidBinning, d.ValidBinning);
  f.Int("ParallelSize", s.ParallelSize, d.ParallelSize);
  f.Int("SerialSize", s.SerialSize, d.SerialSize);
}

template <class S>
void VerticalKeys(Fields& f, S& s, const S& d) {
  f.Double("VerticalShiftSpeed", s.VerticalShiftSpeed, d.VerticalShiftSpeed);
  f.Int("VerticalShiftSpeedIndex", s.VerticalShiftSpeedIndex, d.VerticalShiftSpeedIndex);
  f.Int("VoltageAmplitude", s.VoltageAmplitude, d.VoltageAmplitude);
  f.Gains(s.PreAmpGains);
}

template <class S>
void ShutterKeys(Fields& f, S& s, const S& d) {
  f.Flag("UseInternalShutter", s.UseInternalShutter, d.UseInternalShutter);
  f.Flag("UseExternalShutter", s.UseExternalShutter, d.UseExternalShutter);
  f.Int("ShutterOpenTime", s.ShutterOpenTime, d.ShutterOpenTime);
  f.Int("ShutterCloseTime", s.ShutterCloseTime, d.ShutterCloseTime);
  f.Flag("DisableBaselineClamp", s.DisableBaselineClamp, d.DisableBaselineClamp);
}

}  // namespace

void SerializeAndorSettings(XmlDocument&, XmlNode& node, BOOL save, _IKON_SETTINGS& s) {
  const _IKON_SETTINGS d;
  Fields f(node, save);
  if (save) xmlvalues::SetText(node, "CameraType", "ikon");
  f.Text("CameraName", s.CameraName, d.CameraName);
  f.Int("ReadoutSpeed", s.ReadoutSpeed, d.ReadoutSpeed);
  SensorKeys(f, s, d);
  f.Text("PreAmpGainDefault", s.PreAmpGainDefault, d.PreAmpGainDefault);
  f.Int("FanSpeed", s.FanSpeed, d.FanSpeed);
  f.Flag("EnableCooler", s.EnableCooler, d.EnableCooler);
  VerticalKeys(f, s, d);
  f.Int("ADChannel", s.ADChannel, d.ADChannel);
  f.Int("OutputAmplifier", s.OutputAmplifier, d.OutputAmplifier);
  ShutterKeys(f, s, d);
}

void SerializeAndorSettings(XmlDocument&, XmlNode& node, BOOL save, _IXON_SETTINGS& s) {
  const _IXON_SETTINGS d;
  Fields f(node, save);
  if (save) xmlvalues::SetText(node, "CameraType", "ixon");
  f.Text("CameraName", s.CameraName, d.CameraName);
  f.Int("EMGainDefault", s.EMGainDefault, d.EMGainDefault);
  f.Int("EMGainMax", s.EMGainMax, d.EMGainMax);
  f.Int("EMGainMin", s.EMGainMin, d.EMGainMin);
  f.Int("ReadoutSpeed", s.ReadoutSpeed, d.ReadoutSpeed);
  SensorKeys(f, s, d);
  f.Flag("EnableEMGain", s.EnableEMGain, d.EnableEMGain);
  f.Text("PreAmpGainDefault", s.PreAmpGainDefault, d.PreAmpGainDefault);
  f.Int("FanSpeed", s.FanSpeed, d.FanSpeed);
  f.Flag("EnableHighEMGain", s.EnableHighEMGain, d.EnableHighEMGain);
  f.Flag("EnableCooler", s.EnableCooler, d.EnableCooler);
  VerticalKeys(f, s, d);
  f.Int("OutputAmplifier", s.OutputAmplifier, d.OutputAmplifier);
  f.Int("ADChannel", s.ADChannel, d.ADChannel);
  ShutterKeys(f, s, d);
  f.Int("BaselineOffset", s.BaselineOffset, d.BaselineOffset);
  // FrameTransferMode is not kept in the project file.
}

// The "InstrumentSettings" element of the project file.
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/InstrumentBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/XmlValues.h"

using namespace xmlvalues;

namespace {

// Parity, stop bits and flow control are stored as texts, not indices. An index that has no text
// is left out, and LoadCom then falls back to the first name of that list.
void SaveCom(XmlNode& parent, const std::string& name, const _COM_SETTINGS& com) {
  auto node = Child(parent, name);
  SetInt(*node, "Port", com.port);
  SetInt(*node, "Baud", com.baud);
  SetInt(*node, "DataBits", com.dataBits);
  std::string text;
  if (ParityIndexToName(com.parity, text)) SetText(*node, "Parity", text);
  if (StopBitsIndexToName(com.stopBits, text)) SetText(*node, "StopBits", text);
  if (FlowControlIndexToName(com.flowControl, text)) SetText(*node, "FlowControl", text);
}

// The name lookups report an unknown text as a negative index; this turns it into the first entry,
// so a misspelt parity loads as ParityNames()[0].
int IndexOrZero(int index) {
  return index < 0 ? 0 : index;
}

_COM_SETTINGS LoadCom(XmlNode& parent, const std::string& name) {
  // Only the three numbers take their fallback from InitCOMSettings; the three texts fall back to
  // the first name of their lists.
  _COM_SETTINGS defaults;
  InitCOMSettings(defaults);
  _COM_SETTINGS com;
  auto node = Child(parent, name);
  com.port = GetInt(*node, "Port", defaults.port);
  com.baud = GetInt(*node, "Baud", defaults.baud);
  com.dataBits = GetInt(*node, "DataBits", defaults.dataBits);
  com.parity = IndexOrZero(ParityNameToIndex(GetText(*node, "Parity", ParityNames()[0])));
  com.stopBits = IndexOrZero(StopBitsNameToIndex(GetText(*node, "StopBits", StopBitsNames()[0])));
  com.flowControl =
      IndexOrZero(FlowControlNameToIndex(GetText(*node, "FlowControl", FlowControlNames()[0])));
  return com;
}

// Writes the key of an index when the index is inside its table.
template <typename IndexToKey>
void SaveKey(XmlNode& parent, const std::string& name, int index, IndexToKey toKey) {
  std::string key;
  if (toKey(index, key)) SetText(parent, name, key);
}

// Reads a key with the key of the default index as default; a text that is
// no key leaves `index` as it was.
template <typename KeyToIndex, typename IndexToKey>
void LoadKey(XmlNode& parent, const std::string& name, int& index, int defaultIndex,
             KeyToIndex toIndex, IndexToKey toKey) {
  std::string def;
  toKey(defaultIndex, def);
  toIndex(GetText(parent, name, def), index);
}

}  // namespace

void CInstrumentBase::SerializeXML(XmlDocument& doc, bool save) {
  if (save)
    SaveSection(doc);
  else
    LoadSection(doc);
}

void CInstrumentBase::SaveSection(XmlDocument& doc) {
  auto root = doc.GetDocumentElement();
  auto section = doc.CreateElement("InstrumentSettings", "", "");
  // The section joins the root only at the very end, so leaving here adds nothing to the document.
  if (root->IsNull() || section->IsNull()) return;
  // One copy serves the whole section, so its elements agree with each other even if the settings
  // are replaced while it is being written.
  const auto s = GetInstrumentSettings();
  XmlNode& e = *section;

  SaveKey(e, "Model", s.Model, InstrumentModelIndexToKey);
  SaveKey(e, "Type", s.Type, InstrumentTypeIndexToKey);
  // The element "Version" holds a key from one of two tables, and the type decides which. With an
  // unknown type it is not written. LoadSection makes the same choice, so the two must change
  // together.
  if (s.Type == TYPE_SINGLE)
    SaveKey(e, "Version", s.ShutterControllerVersion, ShutterControllerVersionIndexToKey);
  else if (s.Type == TYPE_MULTI)
    SaveKey(e, "Version", s.FilterWheelVersion, FilterWheelVersionIndexToKey);
  SetFlag(e, "SupportsIR", s.SupportsReport);
  SetText(e, "FirmwareVersion", s.FirmwareVersion);
  SaveKey(e, "Motor", s.Motor, MotorIndexToKey);
  if (s.Type == TYPE_MULTI) {
    SaveKey(e, "TempController", s.TempController, TempControllerIndexToKey);
    if (s.TempController != TC_NONE) {
      SaveKey(e, "TemperatureMode", s.TemperatureMode, TemperatureModeIndexToKey);
      // Heating alone stores its one setpoint as "TempSetpoint"; heating and cooling stores two
      // numbered ones. TempSetpoint1 of the record serves in both cases, under different element
      // names.
      if (s.TemperatureMode == TEMPMODE_HEAT) {
        SetDouble(e, "TempSetpoint", s.TempSetpoint1);
      } else if (s.TemperatureMode == TEMPMODE_HEAT_COOL) {
        SetDouble(e, "TempSetpoint1", s.TempSetpoint1);
        SetDouble(e, "TempSetpoint2", s.TempSetpoint2);
      }
    }
  }
  SaveKey(e, "ProcessingIntelligence", s.ProcessingIntelligence, ProcessingIntelligenceIndexToKey);
  SaveKey(e, "Shutter", s.Shutter, ShutterIndexToKey);
  SetInt(e, "Filters", s.NumberOfFilters);
  SetText(e, "FilterSize", s.FilterSize);
  // The element name of the port depends on the type, and LoadSection has to pick it by the same
  // test or it would miss the stored port.
  SaveCom(e, s.Type == TYPE_MULTI ? "FilterWheelCOMSettings" : "COMSettings",
          s.InstrumentCOMSettings);
  if (s.TempController != TC_NONE)
    SaveCom(e, "TempControllerCOMSettings", s.TempControllerCOMSettings);
  // The zoom lens values are written for this model alone; LoadSection likewise reads them only
  // for it.
  if (s.Model == MODEL_PELLOR_VF) {
    const auto& z = s.ZLCSettings;
    auto zoom = Child(e, "ZoomLensController");
    SetInt(*zoom, "MaxSpeed", z.MaxSpeed);
    SetInt(*zoom, "ZoomInchingSpeed", z.ZoomInchingSpeed);
    SetInt(*zoom, "FocusInchingSpeed", z.FocusInchingSpeed);
    SetInt(*zoom, "IrisInchingSpeed", z.IrisInchingSpeed);
    SetInt(*zoom, "InitializationTimeout", z.InitializationTimeout);
    SetInt(*zoom, "MoveTimeout", z.MoveTimeout);
    SetInt(*zoom, "FlyingMovement", z.FlyingMovement);
    SetInt(*zoom, "FocusPosition", z.FocusPosition);
    SetText(*zoom, "ZLCFile", z.ZLCFile);
    SetDouble(*zoom, "DefaultFoV", z.DefaultFoV);
    SaveCom(*zoom, "ZoomLensControllerCOMSettings", z.COMSettings);
  }
  // The node is made even when there is no driver; nothing is then put into it here, and
  // LoadSection takes a missing "CameraType" as "none".
  auto cameraNode = Child(e, "CameraSettings");
  if (auto camera = GetCamera()) SerializeCameraSettings(*camera, doc, *cameraNode, true);
  SetFlag(e, "ValidSettings", s.ValidSettings);
  root->AppendChild(*section);
}

void CInstrumentBase::LoadSection(XmlDocument& doc) {
  auto root = doc.GetDocumentElement();
  auto section = Child(*root, "InstrumentSettings");
  // The section is taken out of the document before it is read; the local handle stays in use down
  // to the camera settings at the end.
  section->Detach();
  XmlNode& e = *section;
  // Two records work together here: `d` supplies the defaults for elements the file lacks, while
  // `s` starts from the present settings. What is not read for this type or model, and a key the
  // tables do not know, therefore keeps its present value.
  const _INSTRUMENT_SETTINGS d;
  auto s = GetInstrumentSettings();

  // Model and Type come first, because they decide which of the later elements are read and from
  // which tables.
  LoadKey(e, "Model", s.Model, d.Model, InstrumentModelKeyToIndex, InstrumentModelIndexToKey);
  LoadKey(e, "Type", s.Type, d.Type, InstrumentTypeKeyToIndex, InstrumentTypeIndexToKey);
  if (s.Type == TYPE_SINGLE)
    LoadKey(e, "Version", s.ShutterControllerVersion, d.ShutterControllerVersion,
            ShutterControllerVersionKeyToIndex, ShutterControllerVersionIndexToKey);
  else if (s.Type == TYPE_MULTI)
    LoadKey(e, "Version", s.FilterWheelVersion, d.FilterWheelVersion, FilterWheelVersionKeyToIndex,
            FilterWheelVersionIndexToKey);
  // A flag read as a number; anything but 0 is kept as 1 so that it saves back as "TRUE".
  s.SupportsReport = GetInt(e, "SupportsIR", d.SupportsReport) != 0 ? 1 : 0;
  LoadKey(e, "Motor", s.Motor, d.Motor, MotorKeyToIndex, MotorIndexToKey);
  if (s.Type == TYPE_MULTI) {
    LoadKey(e, "TempController", s.TempController, d.TempController, TempControllerKeyToIndex,
            TempControllerIndexToKey);
    if (s.TemperatureMode != TEMPMODE_NONE) {
      LoadKey(e, "TemperatureMode", s.TemperatureMode, TEMPMODE_HEAT, TemperatureModeKeyToIndex,
              TemperatureModeIndexToKey);
      if (s.TemperatureMode == TEMPMODE_HEAT) {
        s.TempSetpoint1 = GetDouble(e, "TempSetpoint", d.TempSetpoint1);
      } else if (s.TemperatureMode == TEMPMODE_HEAT_COOL) {
        s.TempSetpoint1 = GetDouble(e, "TempSetpoint1", d.TempSetpoint1);
        // A missing second setpoint takes the first one just read, not the default: with
        // TempSetpoint1 at -20 and no TempSetpoint2, both become -20. The first must therefore be
        // read before it.
        s.TempSetpoint2 = GetDouble(e, "TempSetpoint2", s.TempSetpoint1);
      }
    }
  }
  LoadKey(e, "ProcessingIntelligence", s.ProcessingIntelligence, d.ProcessingIntelligence,
          ProcessingIntelligenceKeyToIndex, ProcessingIntelligenceIndexToKey);
  LoadKey(e, "Shutter", s.Shutter, d.Shutter, ShutterKeyToIndex, ShutterIndexToKey);
  s.FirmwareVersion = GetText(e, "FirmwareVersion", d.FirmwareVersion);
  s.NumberOfFilters = GetInt(e, "Filters", d.NumberOfFilters);
  s.FilterSize = GetText(e, "FilterSize", d.FilterSize);
  // Reduced to 0 or 1 like SupportsIR above, so a stored 5 becomes 1.
  s.ValidSettings = GetInt(e, "ValidSettings", d.ValidSettings) != 0 ? 1 : 0;
  s.InstrumentCOMSettings =
      LoadCom(e, s.Type == TYPE_MULTI ? "FilterWheelCOMSettings" : "COMSettings");
  // LoadCom returns a complete record, so for a multi-position type a missing element replaces the
  // present port with defaults. For other types the present port is kept.
  if (s.Type == TYPE_MULTI) s.TempControllerCOMSettings = LoadCom(e, "TempControllerCOMSettings");
  if (s.Model == MODEL_PELLOR_VF) {
    const _ZLC_SETTINGS zd;
    // Filled separately and assigned whole, so nothing of the former zoom lens settings survives
    // for this model. For other models they stay as they are.
    _ZLC_SETTINGS z;
    auto zoom = Child(e, "ZoomLensController");
    z.MaxSpeed = GetInt(*zoom, "MaxSpeed", zd.MaxSpeed);
    z.ZoomInchingSpeed = GetInt(*zoom, "ZoomInchingSpeed", zd.ZoomInchingSpeed);
    z.FocusInchingSpeed = GetInt(*zoom, "FocusInchingSpeed", zd.FocusInchingSpeed);
    z.IrisInchingSpeed = GetInt(*zoom, "IrisInchingSpeed", zd.IrisInchingSpeed);
    z.InitializationTimeout = GetInt(*zoom, "InitializationTimeout", zd.InitializationTimeout);
    z.MoveTimeout = GetInt(*zoom, "MoveTimeout", zd.MoveTimeout);
    z.FlyingMovement = GetInt(*zoom, "FlyingMovement", zd.FlyingMovement);
    z.FocusPosition = GetInt(*zoom, "FocusPosition", zd.FocusPosition);
    z.ZLCFile = GetText(*zoom, "ZLCFile", zd.ZLCFile);
    z.DefaultFoV = GetDouble(*zoom, "DefaultFoV", zd.DefaultFoV);
    z.COMSettings = LoadCom(*zoom, "ZoomLensControllerCOMSettings");
    s.ZLCSettings = z;
  }
  // The record is replaced in one call after all its fields are read, so no half-loaded settings
  // are put in place. The camera is not part of the record and follows on its own.
  SetInstrumentSettings(s);

  auto cameraNode = Child(e, "CameraSettings");
  int cameraType = CAMERA_NONE;
  // The key is looked up among the rows present now, so added camera kinds must be registered
  // before a project is loaded; otherwise their key ends as no camera. "proem" gives CAMERA_PICAM.
  if (!CameraTypeKeyToType(GetText(*cameraNode, "CameraType", "none"), cameraType))
    cameraType = CAMERA_NONE;
  // The driver has to be replaced before its settings are read: the new one starts with its
  // defaults and then receives the values of the file. Read the other way round, they would go to
  // the driver that is about to be dropped. Without a driver the camera settings are skipped.
  SetCameraType(cameraType);
  if (auto camera = GetCamera()) SerializeCameraSettings(*camera, doc, *cameraNode, false);
}

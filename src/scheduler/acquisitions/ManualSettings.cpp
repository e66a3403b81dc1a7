/*
 * Keeps the manual acquisition settings with one record per camera type, copies them deeply and
 * carries them to and from the project XML. The constructor makes the set of records from the
 * registered vendors; GetRecord, SetCameraSettings and SerializeXML then work only on types in
 * that set. CameraType picks the record that GetCameraSettings hands out, and loading with a
 * camera sets it to that camera's type. In SerializeXML the model, calibSwitch and Kind decide
 * which fields take part, and the saving and loading halves must keep the same conditions and
 * names.
 */
#include "scheduler/acquisitions/ManualSettings.h"

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/XmlValues.h"

using namespace xmlvalues;

// Vendors have to be registered before an object is built, since a kind registered later has no
// record in it. A kind for which MakeCameraRecord gives null is left out of the map.
CManualSettings::CManualSettings(int kind) : Kind(kind) {
  // A record for each registered camera kind.
  for (const auto& vendor : CameraVendors())
    if (auto record = MakeCameraRecord(vendor->type)) m_records[vendor->type] = std::move(record);
}

// Kind has no initial value in the class, so the assignment has to set it.
CManualSettings::CManualSettings(const CManualSettings& other) {
  *this = other;
}

// Written out by hand because a map of unique_ptr cannot be copied by default. A new field must be
// added here too, or copies lose it.
CManualSettings& CManualSettings::operator=(const CManualSettings& other) {
  // Without this check, m_records.clear() would empty the source before it is copied.
  if (this == &other) return *this;
  Kind = other.Kind;
  CameraType = other.CameraType;
  Acquisition = other.Acquisition;
  ShutterMode = other.ShutterMode;
  IgnoreTempSetpoint = other.IgnoreTempSetpoint;
  LBSPosition = other.LBSPosition;
  ISLampOn = other.ISLampOn;
  RootPath = other.RootPath;
  FilenameTemplate = other.FilenameTemplate;
  AcquisitionNumber = other.AcquisitionNumber;
  OverwritePrompt = other.OverwritePrompt;
  SavePNG = other.SavePNG;
  SaveTIFF = other.SaveTIFF;
  m_records.clear();
  for (const auto& [type, record] : other.m_records)
    if (record) m_records[type] = CopyCameraRecord(*record);
  return *this;
}

// Defined here and not in the header, where _CAMERA_SETTINGS is only declared: unique_ptr needs
// the full type to delete a record.
CManualSettings::~CManualSettings() = default;

const char* CManualSettings::GetSectionName() const {
  return Kind == 0 ? "AcquireSettings" : "ContinuousSettings";
}

// The record stays owned by this object. The pointer is no longer valid once SetCameraSettings
// replaces that record or the whole object is assigned to.
_CAMERA_SETTINGS* CManualSettings::GetRecord(int cameraType) {
  auto it = m_records.find(cameraType);
  return it == m_records.end() ? nullptr : it->second.get();
}

const _CAMERA_SETTINGS* CManualSettings::GetRecord(int cameraType) const {
  auto it = m_records.find(cameraType);
  return it == m_records.end() ? nullptr : it->second.get();
}

std::shared_ptr<_CAMERA_SETTINGS> CManualSettings::GetCameraSettings(CLogFile* log) const {
  if (const _CAMERA_SETTINGS* r = GetRecord(CameraType)) return CopyCameraRecord(*r);
  if (log) log->LogError("CManualSettings::GetCameraSettings() Camera case does not exist.");
  return nullptr;
}

void CManualSettings::SetCameraSettings(const _CAMERA_SETTINGS& record) {
  // A record that is not of its type's kind (a bare base record) is not
  // taken: the held one stays whole.
  if (!GetRecord(record.CameraType)) return;
  if (auto copy = CopyCameraRecord(record)) m_records[record.CameraType] = std::move(copy);
}

void CManualSettings::SerializeXML(XmlDocument& doc, BOOL save, int model, CCameraBase* camera,
                                   bool calibSwitch, CLogFile* log) {
  auto root = doc.GetDocumentElement();
  const bool photometer = IsPhotometerModel(model), imager = IsImagerModel(model);
  // Model 0 passes without an error line. Other unknown models log one, and the fields that do not
  // depend on the model are still handled.
  auto noModel = [&] {
    if (!photometer && !imager && model != 0 && log)
      log->LogError("CManualSettings::SerializeXML() No case for current instrument type.");
  };
  // Uses camera without a check, so it may be called only after a test for null. Type 0 is skipped
  // without an error line.
  auto cameraRecord = [&](XmlNode& node) {
    int type = camera->GetCameraType();
    if (type == 0) return;
    if (_CAMERA_SETTINGS* record = GetRecord(type)) {
      camera->SerializeXML(doc, node, save, record);
    } else if (log) {
      log->LogError("CManualSettings::SerializeXML() Missing case for current camera type.");
    }
  };

  if (save) {
    auto e = doc.CreateElement(GetSectionName(), "", "");
    SetInt(*e, "CameraType", CameraType);
    SetInt(*e, "ShutterMode", ShutterMode);
    SetText(*e, "Filter", Acquisition.Filter);
    if (photometer) {
      SetInt(*e, "GateTime", Acquisition.GateTime);
      Child(*e, "NumGates")->SetValue(static_cast<unsigned long>(Acquisition.NumGates));
      SetDouble(*e, "FoV", Acquisition.FoV);
    } else if (imager) {
      SetInt(*e, "Exposure", Acquisition.Exposure);
      SetInt(*e, "Binning", Acquisition.Binning);
      SetInt(*e, "NumExposures", Acquisition.NumExposures);
      SetFlag(*e, "IgnoreTempSetpoint", IgnoreTempSetpoint);
    }
    noModel();
    if (calibSwitch) {
      SetInt(*e, "LBSPosition", LBSPosition);
      SetFlag(*e, "ISLampOn", ISLampOn);
    }
    if (Kind == 0) {
      SetText(*e, "RootPath", RootPath);
      SetText(*e, "FilenameTemplate", FilenameTemplate);
      SetInt(*e, "AcquisitionNumber", AcquisitionNumber);
      SetFlag(*e, "OverwritePrompt", OverwritePrompt);
    }
    // The element is added even without a camera; it then stays empty.
    auto cs = doc.CreateElement("CameraSettings", "", "");
    if (camera) cameraRecord(*cs);
    e->AppendChild(*cs);
    root->AppendChild(*e);
    return;
  }

  // Supplies the value for an entry the section lacks: a missing ShutterMode becomes
  // SHUTTER_NORMAL, not what the object held before.
  const CManualSettings d(0);
  auto e = Child(*root, GetSectionName());
  CameraType = GetInt(*e, "CameraType", d.CameraType);
  Acquisition.Filter = GetText(*e, "Filter", d.Acquisition.Filter);
  ShutterMode = GetInt(*e, "ShutterMode", d.ShutterMode);
  if (photometer) {
    Acquisition.GateTime = GetInt(*e, "GateTime", d.Acquisition.GateTime);
    Acquisition.NumGates = Child(*e, "NumGates")->GetValue(d.Acquisition.NumGates);
    Acquisition.FoV = GetDouble(*e, "FoV", d.Acquisition.FoV);
  } else if (imager) {
    Acquisition.Exposure = GetInt(*e, "Exposure", d.Acquisition.Exposure);
    int binning = GetInt(*e, "Binning", d.Acquisition.Binning);
    // An invalid factor leaves the held one in place and does not bring in the default.
    if (IsValidBinningFactor(binning)) {
      Acquisition.Binning = binning;
    } else if (log) {
      log->LogError(
          "CManualSettings::SerializeXML() The binning factor %d is not valid; %d is kept.",
          binning, Acquisition.Binning);
    }
    Acquisition.NumExposures = GetInt(*e, "NumExposures", d.Acquisition.NumExposures);
    IgnoreTempSetpoint = GetInt(*e, "IgnoreTempSetpoint", d.IgnoreTempSetpoint);
  }
  noModel();
  if (calibSwitch) {
    LBSPosition = GetInt(*e, "LBSPosition", d.LBSPosition);
    ISLampOn = GetInt(*e, "ISLampOn", d.ISLampOn);
  }
  if (Kind == 0) {
    RootPath = GetText(*e, "RootPath", d.RootPath);
    FilenameTemplate = GetText(*e, "FilenameTemplate", d.FilenameTemplate);
    AcquisitionNumber = GetInt(*e, "AcquisitionNumber", d.AcquisitionNumber);
    OverwritePrompt = GetInt(*e, "OverwritePrompt", d.OverwritePrompt);
  }
  auto cs = Child(*e, "CameraSettings");
  cs->Detach();
  if (camera) {
    // The camera at hand wins over the stored number: with 2 in the file and a camera of type 4,
    // CameraType becomes 4, so GetCameraSettings hands out the record that is read next.
    CameraType = camera->GetCameraType();
    cameraRecord(*cs);
  }
}

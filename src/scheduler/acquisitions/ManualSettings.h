#pragma once
// What the operator chose for acquisitions taken by hand: kind 0 for the
// acquire modes (a numbered series into files, "AcquireSettings"), kind 1
// for the continuous (focus) modes ("ContinuousSettings"). Each holds one
// camera settings record per camera kind, so that whichever camera the
// instrument has finds its settings.
//
// A plain value: copies are deep. Not thread-safe; the owner hands copies
// to the worker threads.
#include <map>
#include <memory>
#include <string>

#include "appbase/util/Types.h"
#include "cameras/base/CameraVendor.h"
#include "scheduler/acquisitions/AcquisitionList.h"

class CCameraBase;
class CLogFile;
class XmlDocument;
struct _CAMERA_SETTINGS;

enum ShutterMode { SHUTTER_NORMAL = 0, SHUTTER_DISABLED_OPEN = 1, SHUTTER_DISABLED_CLOSED = 2 };

class CManualSettings {
 public:
  explicit CManualSettings(int kind = 0);
  CManualSettings(const CManualSettings& other);
  CManualSettings& operator=(const CManualSettings& other);
  ~CManualSettings();

  // "AcquireSettings" or "ContinuousSettings".
  const char* GetSectionName() const;

  // A new copy of the record that CameraType selects; null with an error
  // line for a type without one.
  std::shared_ptr<_CAMERA_SETTINGS> GetCameraSettings(CLogFile* log = nullptr) const;
  // The held record of a camera type (1, 2, 3, 4, 8, 9), else null.
  _CAMERA_SETTINGS* GetRecord(int cameraType);
  const _CAMERA_SETTINGS* GetRecord(int cameraType) const;
  // Copies a record into the one of its type.
  void SetCameraSettings(const _CAMERA_SETTINGS& record);

  // The section of the project file. `model` is the instrument model,
  // `camera` the instrument's camera driver (may be null) which reads and
  // writes its own record, `calibSwitch` the "calib" command-line switch.
  // Loading changes only what the section reaches.
  void SerializeXML(XmlDocument& doc, BOOL save, int model, CCameraBase* camera, bool calibSwitch,
                    CLogFile* log = nullptr);

  int Kind;
  int CameraType = 0;
  ACQUISITION Acquisition;
  int ShutterMode = SHUTTER_NORMAL;
  BOOL IgnoreTempSetpoint = FALSE;
  int LBSPosition = 0;
  BOOL ISLampOn = TRUE;
  std::string RootPath;
  std::string FilenameTemplate;
  int AcquisitionNumber = -1;
  BOOL OverwritePrompt = TRUE;
  BOOL SavePNG = TRUE;
  BOOL SaveTIFF = FALSE;

 private:
  std::map<int, std::unique_ptr<_CAMERA_SETTINGS>> m_records;
};

#pragma once
// One record per camera kind, registered once at start-up: what the rest of
// the program needs to know of a kind without knowing its driver. The
// program's list is RegisterCameraDrivers() (src/app/CameraDrivers.cpp);
// tests register what they need, fakes included.
//
// Registering a record also registers its driver factory with the
// instrument's CameraDriverRegistry.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/instrument/CameraDriverRegistry.h"

class CCameraBase;
struct _CAMERA_SETTINGS;

// How the acquisition dialogs take the camera's gain: a list of the
// camera's gains, a number within its range, or not at all.
enum class CameraGainControl { List, Edit, None };

// Whether the camera has an EM gain: never, always, or as the open camera
// says (CAMERA_VENDOR::offersEmGain).
enum class CameraEmGain { None, Always, AsCameraSays };

// What a calibration configuration asks of the camera's settings.
struct CAMERA_CALIBRATION_SETUP {
  int ReadoutMode = 0;
  int ReadoutPort = 0;
  int ReadoutSpeed = 0;  // kHz
  double CcdTemperature = 0.0;
  int PbcSetting = 0;  // 0 on, 1 off
  int EmGainIndex = 0;
};

enum class CalibrationApply {
  Applied,  // the settings take the configuration
  Failed,   // taken as far as they go; the configuration fails
  Refused,  // not taken at all
};
// Puts the configuration into `settings` (a copy of the camera's own, of
// the kind's record type); `error` reports a step that failed.
using CameraCalibrationHook = std::function<CalibrationApply(
    CCameraBase& camera, _CAMERA_SETTINGS& settings, const CAMERA_CALIBRATION_SETUP& setup,
    const std::function<void(const char* message)>& error)>;

struct CAMERA_VENDOR {
  int type = 0;      // the camera type id
  std::string key;   // the kind's "CameraType" in the project file
  std::string name;  // its name in the instrument settings' camera choice
  std::string tabTitle;
  int tab = 0;  // its page's place on the settings tab strip; 0 none
  CameraDriverFactory driver;
  std::function<std::unique_ptr<_CAMERA_SETTINGS>()> makeSettings;
  // A copy of a record of the kind; null when `record` is not of its type.
  std::function<std::unique_ptr<_CAMERA_SETTINGS>(const _CAMERA_SETTINGS& record)> copySettings;
  bool cooler = false;
  bool internalShutter = false;
  bool externalShutter = false;
  CameraEmGain emGain = CameraEmGain::None;
  std::function<bool(CCameraBase& camera)> offersEmGain;  // for AsCameraSays
  CameraGainControl gain = CameraGainControl::List;
  CameraCalibrationHook calibrate;  // empty: calibration mode does not run on it
  std::string libraryVariable;      // names the vendor library's file
  std::string libraryFile;          // the file loaded when the variable is unset
};

// Copies `record` as the record type T, or null when it is not one.
template <class T>
std::unique_ptr<_CAMERA_SETTINGS> CopySettingsAs(const _CAMERA_SETTINGS& record) {
  if (auto* r = dynamic_cast<const T*>(&record)) return std::make_unique<T>(*r);
  return nullptr;
}

// A record with the kind's names and place, making Driver and its settings
// record Settings; the rest is the caller's.
template <class Driver, class Settings>
CAMERA_VENDOR CameraVendorOf(int type, std::string key, std::string name, std::string tabTitle,
                             int tab) {
  CAMERA_VENDOR v;
  v.type = type;
  v.key = std::move(key);
  v.name = std::move(name);
  v.tabTitle = std::move(tabTitle);
  v.tab = tab;
  v.driver = [](std::shared_ptr<CLogFile> log) { return std::make_shared<Driver>(std::move(log)); };
  v.makeSettings = [] { return std::make_unique<Settings>(); };
  v.copySettings = CopySettingsAs<Settings>;
  return v;
}

// Adds or replaces the record of its type id, with its driver factory and
// its row of the camera type table (InstrumentNames.h); false for id 0, an
// empty key or driver factory, or a key, name or tab another type holds
// already.
bool RegisterCameraVendor(CAMERA_VENDOR vendor);
void UnregisterCameraVendor(int cameraType);
// Copies: a record may be replaced while its reader still holds it.
std::shared_ptr<const CAMERA_VENDOR> FindCameraVendor(int cameraType);
std::shared_ptr<const CAMERA_VENDOR> FindCameraVendorByKey(const std::string& key);
std::shared_ptr<const CAMERA_VENDOR> FindCameraVendorByTab(int tab);
// In type id order.
std::vector<std::shared_ptr<const CAMERA_VENDOR>> CameraVendors();

// A new settings record of the kind, null for a kind not registered.
std::unique_ptr<_CAMERA_SETTINGS> MakeCameraRecord(int cameraType);
// A copy as the record's kind; a bare base record for a kind not registered.
std::unique_ptr<_CAMERA_SETTINGS> CopyCameraRecord(const _CAMERA_SETTINGS& record);
CameraGainControl CameraGainControlFor(int cameraType);
// Whether the kind shows an EM gain; `cameraSays` answers for AsCameraSays.
bool CameraShowsEmGain(int cameraType, bool cameraSays);
// What the camera itself says of its EM gain (false unless AsCameraSays).
bool CameraOffersEmGain(CCameraBase& camera);

/*
 * Keeps the registry of camera kinds, one record per type id, behind one mutex. Registering a kind
 * also fills its row in the camera type table and its driver factory, and unregistering takes all
 * three away. Lookups hand out shared pointers to constant records, so a reader keeps its record
 * after a replacement. The helpers at the end answer questions on settings records and gain, with
 * a fallback for kinds that are not registered.
 */
#include "cameras/base/CameraVendor.h"

#include <map>
#include <mutex>

#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraPageSelection.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

struct Vendors {
  std::mutex lock;
  std::map<int, std::shared_ptr<const CAMERA_VENDOR>> byType;
};

Vendors& TheVendors() {
  static Vendors vendors;
  return vendors;
}

// The match runs with the registry locked and must not call back into these lookups, because the
// mutex is not recursive. With several matches the lowest type id wins.
template <class Match>
std::shared_ptr<const CAMERA_VENDOR> FindIf(Match match) {
  auto& v = TheVendors();
  std::lock_guard guard(v.lock);
  for (const auto& [type, vendor] : v.byType)
    if (match(*vendor)) return vendor;
  return nullptr;
}

}  // namespace

bool RegisterCameraVendor(CAMERA_VENDOR vendor) {
  if (vendor.type == 0 || vendor.key.empty() || !vendor.driver) return false;
  // The placeholder's and the photometer's places are not a camera's.
  if (vendor.tab < 0 || vendor.tab == TAB_PELLOR_VF) return false;
  {
    auto& v = TheVendors();
    // Held from the duplicate check to the map write, so two registrations cannot both pass with
    // the same key or tab.
    std::lock_guard guard(v.lock);
    for (const auto& [type, other] : v.byType) {
      // A record may keep its own key and tab when it is replaced.
      if (type == vendor.type) continue;
      if (EqualsNoCase(other->key, vendor.key)) return false;
      // Place 0 means no page, so any number of kinds may share it.
      if (vendor.tab != 0 && other->tab == vendor.tab) return false;
    }
    // A record replaced takes its row of the type table with it.
    auto old = v.byType.find(vendor.type);
    if (old != v.byType.end()) UnregisterCameraTypeName(vendor.type);
    if (!RegisterCameraTypeName(vendor.key, vendor.name, vendor.type)) {
      // The type table refused the new row. The old record is still in the map, so its row is put
      // back and the kind stays as it was.
      if (old != v.byType.end())
        RegisterCameraTypeName(old->second->key, old->second->name, vendor.type);
      return false;
    }
    // Points the map at a new object instead of changing the old one, which readers may still
    // hold.
    v.byType[vendor.type] = std::make_shared<const CAMERA_VENDOR>(vendor);
  }
  return RegisterCameraDriver(vendor.type, vendor.driver);
}

void UnregisterCameraVendor(int cameraType) {
  {
    auto& v = TheVendors();
    std::lock_guard guard(v.lock);
    // An unknown id ends here, leaving the type table and the driver registry untouched.
    if (v.byType.erase(cameraType) == 0) return;
  }
  UnregisterCameraTypeName(cameraType);
  UnregisterCameraDriver(cameraType);
}

std::shared_ptr<const CAMERA_VENDOR> FindCameraVendor(int cameraType) {
  auto& v = TheVendors();
  std::lock_guard guard(v.lock);
  auto it = v.byType.find(cameraType);
  return it == v.byType.end() ? nullptr : it->second;
}

std::shared_ptr<const CAMERA_VENDOR> FindCameraVendorByKey(const std::string& key) {
  return FindIf([&](const CAMERA_VENDOR& r) { return EqualsNoCase(r.key, key); });
}

std::shared_ptr<const CAMERA_VENDOR> FindCameraVendorByTab(int tab) {
  // Place 0 can belong to several kinds or none, so it identifies no record.
  if (tab == 0) return nullptr;
  return FindIf([&](const CAMERA_VENDOR& r) { return r.tab == tab; });
}

std::vector<std::shared_ptr<const CAMERA_VENDOR>> CameraVendors() {
  auto& v = TheVendors();
  std::lock_guard guard(v.lock);
  std::vector<std::shared_ptr<const CAMERA_VENDOR>> out;
  for (const auto& [type, vendor] : v.byType) out.push_back(vendor);
  return out;
}

std::unique_ptr<_CAMERA_SETTINGS> MakeCameraRecord(int cameraType) {
  auto vendor = FindCameraVendor(cameraType);
  return vendor && vendor->makeSettings ? vendor->makeSettings() : nullptr;
}

std::unique_ptr<_CAMERA_SETTINGS> CopyCameraRecord(const _CAMERA_SETTINGS& record) {
  auto vendor = FindCameraVendor(record.CameraType);
  // Without a copier only the base part is copied: CameraType survives, the kind's own fields do
  // not.
  if (!vendor || !vendor->copySettings) return std::make_unique<_CAMERA_SETTINGS>(record);
  return vendor->copySettings(record);
}

CameraGainControl CameraGainControlFor(int cameraType) {
  auto vendor = FindCameraVendor(cameraType);
  return vendor ? vendor->gain : CameraGainControl::List;
}

bool CameraShowsEmGain(int cameraType, bool cameraSays) {
  auto vendor = FindCameraVendor(cameraType);
  if (!vendor) return false;
  // The camera's answer counts only for AsCameraSays; for a kind marked None, a true cameraSays
  // still gives false.
  return vendor->emGain == CameraEmGain::Always ||
         (vendor->emGain == CameraEmGain::AsCameraSays && cameraSays);
}

bool CameraOffersEmGain(CCameraBase& camera) {
  auto vendor = FindCameraVendor(camera.GetCameraType());
  // A kind marked Always gives false here although CameraShowsEmGain gives true, so this result
  // serves as the latter's cameraSays and not as a replacement for it.
  return vendor && vendor->emGain == CameraEmGain::AsCameraSays && vendor->offersEmGain &&
         vendor->offersEmGain(camera);
}

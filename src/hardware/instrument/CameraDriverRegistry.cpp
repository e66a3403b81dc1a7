#include "hardware/instrument/CameraDriverRegistry.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex lock;
  std::map<int, CameraDriverFactory> factories;
  CameraSerializer serializer;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool RegisterCameraDriver(int cameraType, CameraDriverFactory factory) {
  if (cameraType == 0 || !factory) return false;
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.factories[cameraType] = std::move(factory);
  return true;
}

void UnregisterCameraDriver(int cameraType) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.factories.erase(cameraType);
}

bool IsCameraDriverRegistered(int cameraType) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.factories.count(cameraType) != 0;
}

std::shared_ptr<CCameraBase> CreateCameraDriver(int cameraType, std::shared_ptr<CLogFile> log) {
  CameraDriverFactory factory;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.factories.find(cameraType);
    if (it == r.factories.end()) return nullptr;
    factory = it->second;
  }
  // Outside the lock: a driver's constructor may look at the registry.
  return factory(std::move(log));
}

void SetCameraSerializer(CameraSerializer serializer) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.serializer = std::move(serializer);
}

bool SerializeCameraSettings(CCameraBase& camera, XmlDocument& doc, XmlNode& element, bool save) {
  CameraSerializer serializer;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    serializer = r.serializer;
  }
  if (!serializer) return false;
  serializer(camera, doc, element, save);
  return true;
}

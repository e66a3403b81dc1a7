#include "cameras/atik/ArtemisLibrary.h"

#include "cameras/atik/ArtemisBinding.h"

namespace atik {

const char* ArtemisFnName(ArtemisFn fn) {
  static constexpr const char* kNames[] = {
      "ArtemisAPIVersion",
      "ArtemisDLLVersion",
      "ArtemisDeviceIsPresent",
      "ArtemisDeviceIsCamera",
      "ArtemisDeviceName",
      "ArtemisDeviceSerial",
      "ArtemisConnect",
      "ArtemisProperties",
      "ArtemisColourProperties",
      "ArtemisGetMaxBin",
      "ArtemisIsConnected",
      "ArtemisDisconnect",
      "ArtemisBin",
      "ArtemisSubframe",
      "ArtemisSetPreview",
      "ArtemisCameraState",
      "ArtemisStartExposureMS",
      "ArtemisImageReady",
      "ArtemisGetImageData",
      "ArtemisImageBuffer",
      "ArtemisStopExposure",
      "ArtemisSetCooling",
      "ArtemisCoolerWarmUp",
      "ArtemisCoolingInfo",
      "ArtemisTemperatureSensorInfo",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(ArtemisFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

std::shared_ptr<ArtemisApi> ArtemisLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<ArtemisBinding>(std::move(library));
}

ArtemisLibrary::ArtemisLibrary() = default;

bool ArtemisLibrary::Load() {
  auto api = ArtemisLoader::Load();
  if (!api) return false;
  std::atomic_store(&m_api, std::move(api));
  return true;
}

void ArtemisLibrary::Release() {
  std::atomic_store(&m_api, std::shared_ptr<ArtemisApi>());
  m_bound.Reset();
}

bool ArtemisLibrary::IsLoaded() const {
  return std::atomic_load(&m_api) != nullptr;
}

std::shared_ptr<ArtemisApi> ArtemisLibrary::Bind(ArtemisFn fn) {
  auto api = std::atomic_load(&m_api);
  return api && m_bound.Has(*api, fn, ArtemisFnName(fn)) ? api : nullptr;
}

// Each call: bound → forwarded, else the missing-function answer.
#define ARTEMIS_CALL(fn, missing, call)                 \
  if (auto api = Bind(ArtemisFn::fn)) return api->call; \
  return missing;

int ArtemisLibrary::ArtemisAPIVersion() {
  ARTEMIS_CALL(APIVersion, -1, ArtemisAPIVersion())
}
int ArtemisLibrary::ArtemisDLLVersion() {
  ARTEMIS_CALL(DLLVersion, -1, ArtemisDLLVersion())
}
bool ArtemisLibrary::ArtemisDeviceIsPresent(int d) {
  ARTEMIS_CALL(DeviceIsPresent, false, ArtemisDeviceIsPresent(d))
}
bool ArtemisLibrary::ArtemisDeviceIsCamera(int d) {
  ARTEMIS_CALL(DeviceIsCamera, false, ArtemisDeviceIsCamera(d))
}
bool ArtemisLibrary::ArtemisDeviceName(int d, char* name) {
  ARTEMIS_CALL(DeviceName, false, ArtemisDeviceName(d, name))
}
bool ArtemisLibrary::ArtemisDeviceSerial(int d, char* serial){
    ARTEMIS_CALL(DeviceSerial, false, ArtemisDeviceSerial(d, serial))} ArtemisHandle
    ArtemisLibrary::ArtemisConnect(int d) {
  ARTEMIS_CALL(Connect, nullptr, ArtemisConnect(d))
}
int ArtemisLibrary::ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* p) {
  ARTEMIS_CALL(Properties, 0, ArtemisProperties(h, p))
}
int ArtemisLibrary::ArtemisColourProperties(ArtemisHandle h, int* t, int* nx, int* ny, int* px,
                                            int* py) {
  ARTEMIS_CALL(ColourProperties, 0, ArtemisColourProperties(h, t, nx, ny, px, py))
}
int ArtemisLibrary::ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) {
  ARTEMIS_CALL(GetMaxBin, 0, ArtemisGetMaxBin(h, x, y))
}
bool ArtemisLibrary::ArtemisIsConnected(ArtemisHandle h) {
  ARTEMIS_CALL(IsConnected, false, ArtemisIsConnected(h))
}
bool ArtemisLibrary::ArtemisDisconnect(ArtemisHandle h) {
  ARTEMIS_CALL(Disconnect, false, ArtemisDisconnect(h))
}
int ArtemisLibrary::ArtemisBin(ArtemisHandle h, int x, int y) {
  ARTEMIS_CALL(Bin, 0, ArtemisBin(h, x, y))
}
int ArtemisLibrary::ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) {
  ARTEMIS_CALL(Subframe, 0, ArtemisSubframe(h, x, y, w, hgt))
}
int ArtemisLibrary::ArtemisSetPreview(ArtemisHandle h, bool preview) {
  ARTEMIS_CALL(SetPreview, 0, ArtemisSetPreview(h, preview))
}
int ArtemisLibrary::ArtemisCameraState(ArtemisHandle h) {
  ARTEMIS_CALL(CameraState, 0, ArtemisCameraState(h))
}
int ArtemisLibrary::ArtemisStartExposureMS(ArtemisHandle h, int ms) {
  ARTEMIS_CALL(StartExposureMS, 0, ArtemisStartExposureMS(h, ms))
}
bool ArtemisLibrary::ArtemisImageReady(ArtemisHandle h) {
  ARTEMIS_CALL(ImageReady, false, ArtemisImageReady(h))
}
int ArtemisLibrary::ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* bx,
                                        int* by) {
  ARTEMIS_CALL(GetImageData, 0, ArtemisGetImageData(h, x, y, w, hgt, bx, by))
}
const uint16_t* ArtemisLibrary::ArtemisImageBuffer(ArtemisHandle h) {
  ARTEMIS_CALL(ImageBuffer, nullptr, ArtemisImageBuffer(h))
}
int ArtemisLibrary::ArtemisStopExposure(ArtemisHandle h) {
  ARTEMIS_CALL(StopExposure, 0, ArtemisStopExposure(h))
}
int ArtemisLibrary::ArtemisSetCooling(ArtemisHandle h, int setpoint) {
  ARTEMIS_CALL(SetCooling, 0, ArtemisSetCooling(h, setpoint))
}
int ArtemisLibrary::ArtemisCoolerWarmUp(ArtemisHandle h) {
  ARTEMIS_CALL(CoolerWarmUp, 0, ArtemisCoolerWarmUp(h))
}
int ArtemisLibrary::ArtemisCoolingInfo(ArtemisHandle h, int* f, int* l, int* mn, int* mx, int* sp) {
  ARTEMIS_CALL(CoolingInfo, 0, ArtemisCoolingInfo(h, f, l, mn, mx, sp))
}
int ArtemisLibrary::ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* t) {
  ARTEMIS_CALL(TemperatureSensorInfo, 0, ArtemisTemperatureSensorInfo(h, sensor, t))
}

#undef ARTEMIS_CALL

}  // namespace atik

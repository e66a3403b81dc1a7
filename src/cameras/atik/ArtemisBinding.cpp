#include "cameras/atik/ArtemisBinding.h"

namespace atik {

ArtemisBinding::ArtemisBinding(std::shared_ptr<platform::SharedLibrary> library)
    : m_symbols(std::move(library), &ArtemisFnName) {}

bool ArtemisBinding::HasFunction(std::string_view name) {
  return m_symbols.Has(name);
}

// Each call: the library's function of that name, else the missing answer.
#define ARTEMIS_C(fn, missing, ...)                                         \
  if (auto call_ = m_symbols.Get<decltype(&c::Artemis##fn)>(ArtemisFn::fn)) \
    return call_(__VA_ARGS__);                                              \
  return missing;

int ArtemisBinding::ArtemisAPIVersion() {
  ARTEMIS_C(APIVersion, -1)
}
int ArtemisBinding::ArtemisDLLVersion() {
  ARTEMIS_C(DLLVersion, -1)
}
bool ArtemisBinding::ArtemisDeviceIsPresent(int d) {
  ARTEMIS_C(DeviceIsPresent, false, d)
}
bool ArtemisBinding::ArtemisDeviceIsCamera(int d) {
  ARTEMIS_C(DeviceIsCamera, false, d)
}
bool ArtemisBinding::ArtemisDeviceName(int d, char* name) {
  ARTEMIS_C(DeviceName, false, d, name)
}
bool ArtemisBinding::ArtemisDeviceSerial(int d, char* serial){
    ARTEMIS_C(DeviceSerial, false, d, serial)} ArtemisHandle ArtemisBinding::ArtemisConnect(int d) {
  ARTEMIS_C(Connect, nullptr, d)
}
int ArtemisBinding::ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* p) {
  ARTEMIS_C(Properties, 0, h, p)
}
int ArtemisBinding::ArtemisColourProperties(ArtemisHandle h, int* t, int* nx, int* ny, int* px,
                                            int* py) {
  ARTEMIS_C(ColourProperties, 0, h, t, nx, ny, px, py)
}
int ArtemisBinding::ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) {
  ARTEMIS_C(GetMaxBin, 0, h, x, y)
}
bool ArtemisBinding::ArtemisIsConnected(ArtemisHandle h) {
  ARTEMIS_C(IsConnected, false, h)
}
bool ArtemisBinding::ArtemisDisconnect(ArtemisHandle h) {
  ARTEMIS_C(Disconnect, false, h)
}
int ArtemisBinding::ArtemisBin(ArtemisHandle h, int x, int y) {
  ARTEMIS_C(Bin, 0, h, x, y)
}
int ArtemisBinding::ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) {
  ARTEMIS_C(Subframe, 0, h, x, y, w, hgt)
}
int ArtemisBinding::ArtemisSetPreview(ArtemisHandle h, bool preview) {
  ARTEMIS_C(SetPreview, 0, h, preview)
}
int ArtemisBinding::ArtemisCameraState(ArtemisHandle h) {
  ARTEMIS_C(CameraState, 0, h)
}
int ArtemisBinding::ArtemisStartExposureMS(ArtemisHandle h, int ms) {
  ARTEMIS_C(StartExposureMS, 0, h, ms)
}
bool ArtemisBinding::ArtemisImageReady(ArtemisHandle h) {
  ARTEMIS_C(ImageReady, false, h)
}
int ArtemisBinding::ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* bx,
                                        int* by) {
  ARTEMIS_C(GetImageData, 0, h, x, y, w, hgt, bx, by)
}
const uint16_t* ArtemisBinding::ArtemisImageBuffer(ArtemisHandle h) {
  // The library hands out its frame as untyped memory of 16-bit pixels.
  if (auto f = m_symbols.Get<decltype(&c::ArtemisImageBuffer)>(ArtemisFn::ImageBuffer))
    return static_cast<const uint16_t*>(f(h));
  return nullptr;
}
int ArtemisBinding::ArtemisStopExposure(ArtemisHandle h) {
  ARTEMIS_C(StopExposure, 0, h)
}
int ArtemisBinding::ArtemisSetCooling(ArtemisHandle h, int setpoint) {
  ARTEMIS_C(SetCooling, 0, h, setpoint)
}
int ArtemisBinding::ArtemisCoolerWarmUp(ArtemisHandle h) {
  ARTEMIS_C(CoolerWarmUp, 0, h)
}
int ArtemisBinding::ArtemisCoolingInfo(ArtemisHandle h, int* f, int* l, int* mn, int* mx, int* sp) {
  ARTEMIS_C(CoolingInfo, 0, h, f, l, mn, mx, sp)
}
int ArtemisBinding::ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* t) {
  ARTEMIS_C(TemperatureSensorInfo, 0, h, sensor, t)
}

#undef ARTEMIS_C

}  // namespace atik

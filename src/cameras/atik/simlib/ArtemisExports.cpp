// The simulated Atik cameras as a library of the vendor's shape: the C
// functions of libatikcameras.so over one process-wide SimArtemis (one
// camera, "Atik Sim 414", at device index 0), and a few functions of our own
// with which a test sets the cameras up.
#include <cstdint>
#include <memory>
#include <string>

#include "cameras/atik/ArtemisCAbi.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/simulated/LibraryClock.h"

#define SIM_EXPORT __attribute__((visibility("default")))

namespace {

atik::SimArtemis& Sim() {
  static const std::shared_ptr<atik::SimArtemis> sim = atik::SimArtemis::CreateDefault();
  return *sim;
}

}  // namespace

namespace atik::c {
extern "C" {

SIM_EXPORT int ArtemisAPIVersion() {
  return Sim().ArtemisAPIVersion();
}
SIM_EXPORT int ArtemisDLLVersion() {
  return Sim().ArtemisDLLVersion();
}
SIM_EXPORT bool ArtemisDeviceIsPresent(int device) {
  return Sim().ArtemisDeviceIsPresent(device);
}
SIM_EXPORT bool ArtemisDeviceIsCamera(int device) {
  return Sim().ArtemisDeviceIsCamera(device);
}
SIM_EXPORT bool ArtemisDeviceName(int device, char* name) {
  return Sim().ArtemisDeviceName(device, name);
}
SIM_EXPORT bool ArtemisDeviceSerial(int device, char* serial) {
  return Sim().ArtemisDeviceSerial(device, serial);
}
SIM_EXPORT ArtemisHandle ArtemisConnect(int device) {
  return Sim().ArtemisConnect(device);
}
SIM_EXPORT int ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* p) {
  return Sim().ArtemisProperties(h, p);
}
SIM_EXPORT int ArtemisColourProperties(ArtemisHandle h, int* type, int* nx, int* ny, int* px,
                                       int* py) {
  return Sim().ArtemisColourProperties(h, type, nx, ny, px, py);
}
SIM_EXPORT int ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) {
  return Sim().ArtemisGetMaxBin(h, x, y);
}
SIM_EXPORT bool ArtemisIsConnected(ArtemisHandle h) {
  return Sim().ArtemisIsConnected(h);
}
SIM_EXPORT bool ArtemisDisconnect(ArtemisHandle h) {
  return Sim().ArtemisDisconnect(h);
}
SIM_EXPORT int ArtemisBin(ArtemisHandle h, int x, int y) {
  return Sim().ArtemisBin(h, x, y);
}
SIM_EXPORT int ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) {
  return Sim().ArtemisSubframe(h, x, y, w, hgt);
}
SIM_EXPORT int ArtemisSetPreview(ArtemisHandle h, bool preview) {
  return Sim().ArtemisSetPreview(h, preview);
}
SIM_EXPORT int ArtemisCameraState(ArtemisHandle h) {
  return Sim().ArtemisCameraState(h);
}
SIM_EXPORT int ArtemisStartExposureMS(ArtemisHandle h, int ms) {
  return Sim().ArtemisStartExposureMS(h, ms);
}
SIM_EXPORT bool ArtemisImageReady(ArtemisHandle h) {
  return Sim().ArtemisImageReady(h);
}
SIM_EXPORT int ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* bx,
                                   int* by) {
  return Sim().ArtemisGetImageData(h, x, y, w, hgt, bx, by);
}
SIM_EXPORT void* ArtemisImageBuffer(ArtemisHandle h) {
  // The vendor's buffer is writable memory the caller only reads.
  return const_cast<uint16_t*>(Sim().ArtemisImageBuffer(h));
}
SIM_EXPORT int ArtemisStopExposure(ArtemisHandle h) {
  return Sim().ArtemisStopExposure(h);
}
SIM_EXPORT int ArtemisSetCooling(ArtemisHandle h, int setpoint) {
  return Sim().ArtemisSetCooling(h, setpoint);
}
SIM_EXPORT int ArtemisCoolerWarmUp(ArtemisHandle h) {
  return Sim().ArtemisCoolerWarmUp(h);
}
SIM_EXPORT int ArtemisCoolingInfo(ArtemisHandle h, int* flags, int* level, int* minLevel,
                                  int* maxLevel, int* setpoint) {
  return Sim().ArtemisCoolingInfo(h, flags, level, minLevel, maxLevel, setpoint);
}
SIM_EXPORT int ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* temperature) {
  return Sim().ArtemisTemperatureSensorInfo(h, sensor, temperature);
}

}  // extern "C"
}  // namespace atik::c

// --- set-up for tests
extern "C" {

// Puts a camera of this name and sensor size at a device index (replacing
// what was there).
SIM_EXPORT void CorvaneSimArtemisSetDevice(int index, const char* name, int width, int height) {
  atik::SimArtemisDevice d;
  d.name = name;
  d.serial = std::string("SN-") + name;
  d.width = width;
  d.height = height;
  Sim().SetDevice(index, d);
}

// Frames the camera at `device` has read out so far.
SIM_EXPORT int CorvaneSimArtemisFramesTaken(int device) {
  return Sim().FramesTaken(device);
}

}  // extern "C"

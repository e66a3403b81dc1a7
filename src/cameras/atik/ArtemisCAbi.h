#pragma once
// The Atik camera library's C interface as its Linux SDK exports it
// (libatikcameras.so): our own declarations of the functions the driver
// uses, with the vendor's types, and the one record passed across. The
// layout is that of AtikCameras.h of the Atik Cameras SDK (2020 and later;
// the record is unchanged since the older Artemis SDK). Plain C calls in the
// platform's calling convention; `bool` is the C99/C++ one-byte truth value.
// The functions are declared in namespace atik::c with C linkage: the
// binding looks them up by name, the simulated library defines them.
#include <cstddef>
#include <cstdint>

namespace atik {

using ArtemisHandle = void*;

// ARTEMISPROPERTIES.
struct ArtemisPropertiesRecord {
  int Protocol = 0;
  int nPixelsX = 0;
  int nPixelsY = 0;
  float PixelMicronsX = 0;
  float PixelMicronsY = 0;
  int ccdflags = 0;
  int cameraflags = 0;
  char Description[40] = {};
  char Manufacturer[40] = {};
};
static_assert(sizeof(ArtemisPropertiesRecord) == 108);
static_assert(offsetof(ArtemisPropertiesRecord, Protocol) == 0);
static_assert(offsetof(ArtemisPropertiesRecord, nPixelsX) == 4);
static_assert(offsetof(ArtemisPropertiesRecord, nPixelsY) == 8);
static_assert(offsetof(ArtemisPropertiesRecord, PixelMicronsX) == 12);
static_assert(offsetof(ArtemisPropertiesRecord, PixelMicronsY) == 16);
static_assert(offsetof(ArtemisPropertiesRecord, ccdflags) == 20);
static_assert(offsetof(ArtemisPropertiesRecord, cameraflags) == 24);
static_assert(offsetof(ArtemisPropertiesRecord, Description) == 28);
static_assert(offsetof(ArtemisPropertiesRecord, Manufacturer) == 68);
// ARTEMISCOLOURTYPE is a C enum, passed by pointer: an int.
static_assert(sizeof(bool) == 1);

namespace c {
extern "C" {
int ArtemisAPIVersion();
int ArtemisDLLVersion();
bool ArtemisDeviceIsPresent(int device);
bool ArtemisDeviceIsCamera(int device);
bool ArtemisDeviceName(int device, char* name);
bool ArtemisDeviceSerial(int device, char* serial);
ArtemisHandle ArtemisConnect(int device);
int ArtemisProperties(ArtemisHandle handle, ArtemisPropertiesRecord* properties);
int ArtemisColourProperties(ArtemisHandle handle, int* colourType, int* normalOffsetX,
                            int* normalOffsetY, int* previewOffsetX, int* previewOffsetY);
int ArtemisGetMaxBin(ArtemisHandle handle, int* x, int* y);
bool ArtemisIsConnected(ArtemisHandle handle);
bool ArtemisDisconnect(ArtemisHandle handle);
int ArtemisBin(ArtemisHandle handle, int x, int y);
int ArtemisSubframe(ArtemisHandle handle, int x, int y, int w, int h);
int ArtemisSetPreview(ArtemisHandle handle, bool preview);
int ArtemisCameraState(ArtemisHandle handle);
int ArtemisStartExposureMS(ArtemisHandle handle, int ms);
bool ArtemisImageReady(ArtemisHandle handle);
int ArtemisGetImageData(ArtemisHandle handle, int* x, int* y, int* w, int* h, int* binx, int* biny);
void* ArtemisImageBuffer(ArtemisHandle handle);
int ArtemisStopExposure(ArtemisHandle handle);
int ArtemisSetCooling(ArtemisHandle handle, int setpoint);
int ArtemisCoolerWarmUp(ArtemisHandle handle);
int ArtemisCoolingInfo(ArtemisHandle handle, int* flags, int* level, int* minLevel, int* maxLevel,
                       int* setpoint);
int ArtemisTemperatureSensorInfo(ArtemisHandle handle, int sensor, int* temperature);
}
}  // namespace c

}  // namespace atik

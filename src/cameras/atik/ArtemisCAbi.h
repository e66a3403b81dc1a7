#pragma once
// The Atik camera library's C interface as its Linux SDK exports it
// (libatikcameras.so): our own declarations of the functions the driver
// uses, with the vendor's types, and the one record passed across. The
// layout is that of AtikCameras.h of the Atik Cameras SDK (2020 and later;
// the record is unchanged since the older Artemis SDK). Plain C calls in the
// platform's calling convention; `bool` is the C99/C++ one-byte truth value.
// The functions are listed once in ARTEMIS_FUNCTIONS and declared from it in
// namespace atik::c with C linkage: the binding looks them up by name, the
// simulated library defines them.
#include <cstddef>
#include <cstdint>

#include "cameras/shared/VendorFunctions.h"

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

// The functions the driver calls whose C form is the interface's, one row
// each (VendorFunctions.h):
//   X(id, method, symbol, return type, parameters, arguments, missing answer)
// A function the library lacks, or any call while the library is not
// loaded, does nothing and answers 0 (null, false); the two version calls
// answer -1. A missing error-code function therefore reads as success.
// ArtemisDeviceName and ArtemisDeviceSerial fill a buffer of at least
// kArtemisTextBufferSize characters; ArtemisSetCooling takes hundredths of
// a degree.
// clang-format off
#define ARTEMIS_FUNCTIONS(X) \
  X(APIVersion, ArtemisAPIVersion, ArtemisAPIVersion, int, (), (), -1) \
  X(DLLVersion, ArtemisDLLVersion, ArtemisDLLVersion, int, (), (), -1) \
  X(DeviceIsPresent, ArtemisDeviceIsPresent, ArtemisDeviceIsPresent, bool, (int device), (device), false) \
  X(DeviceIsCamera, ArtemisDeviceIsCamera, ArtemisDeviceIsCamera, bool, (int device), (device), false) \
  X(DeviceName, ArtemisDeviceName, ArtemisDeviceName, bool, (int device, char* name), (device, name), false) \
  X(DeviceSerial, ArtemisDeviceSerial, ArtemisDeviceSerial, bool, (int device, char* serial), (device, serial), false) \
  X(Connect, ArtemisConnect, ArtemisConnect, ArtemisHandle, (int device), (device), nullptr) \
  X(Properties, ArtemisProperties, ArtemisProperties, int, (ArtemisHandle h, ArtemisPropertiesRecord* props), (h, props), 0) \
  X(ColourProperties, ArtemisColourProperties, ArtemisColourProperties, int, (ArtemisHandle h, int* colourType, int* normalOffsetX, int* normalOffsetY, int* previewOffsetX, int* previewOffsetY), (h, colourType, normalOffsetX, normalOffsetY, previewOffsetX, previewOffsetY), 0) \
  X(GetMaxBin, ArtemisGetMaxBin, ArtemisGetMaxBin, int, (ArtemisHandle h, int* x, int* y), (h, x, y), 0) \
  X(IsConnected, ArtemisIsConnected, ArtemisIsConnected, bool, (ArtemisHandle h), (h), false) \
  X(Disconnect, ArtemisDisconnect, ArtemisDisconnect, bool, (ArtemisHandle h), (h), false) \
  X(Bin, ArtemisBin, ArtemisBin, int, (ArtemisHandle h, int x, int y), (h, x, y), 0) \
  X(Subframe, ArtemisSubframe, ArtemisSubframe, int, (ArtemisHandle h, int x, int y, int w, int hgt), (h, x, y, w, hgt), 0) \
  X(SetPreview, ArtemisSetPreview, ArtemisSetPreview, int, (ArtemisHandle h, bool preview), (h, preview), 0) \
  X(CameraState, ArtemisCameraState, ArtemisCameraState, int, (ArtemisHandle h), (h), 0) \
  X(StartExposureMS, ArtemisStartExposureMS, ArtemisStartExposureMS, int, (ArtemisHandle h, int ms), (h, ms), 0) \
  X(ImageReady, ArtemisImageReady, ArtemisImageReady, bool, (ArtemisHandle h), (h), false) \
  X(GetImageData, ArtemisGetImageData, ArtemisGetImageData, int, (ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* binx, int* biny), (h, x, y, w, hgt, binx, biny), 0) \
  X(StopExposure, ArtemisStopExposure, ArtemisStopExposure, int, (ArtemisHandle h), (h), 0) \
  X(SetCooling, ArtemisSetCooling, ArtemisSetCooling, int, (ArtemisHandle h, int setpointCentiDegrees), (h, setpointCentiDegrees), 0) \
  X(CoolerWarmUp, ArtemisCoolerWarmUp, ArtemisCoolerWarmUp, int, (ArtemisHandle h), (h), 0) \
  X(CoolingInfo, ArtemisCoolingInfo, ArtemisCoolingInfo, int, (ArtemisHandle h, int* flags, int* level, int* minLevel, int* maxLevel, int* setpoint), (h, flags, level, minLevel, maxLevel, setpoint), 0) \
  X(TemperatureSensorInfo, ArtemisTemperatureSensorInfo, ArtemisTemperatureSensorInfo, int, (ArtemisHandle h, int sensor, int* temperature), (h, sensor, temperature), 0)

// The one function whose interface form differs from its C form: the
// library hands out the last frame as untyped memory, the interface as the
// 16-bit pixels it holds, row after row (valid until the next exposure). Its
// C declaration, binding and export are written out beside the table.
#define ARTEMIS_CONVERTED_FUNCTIONS(X) \
  X(ImageBuffer, ArtemisImageBuffer, ArtemisImageBuffer, const uint16_t*, (ArtemisHandle h), (h), nullptr)

// Every function of the interface: the enum, the pure functions, the
// simulated cameras' overrides and the library object's forwarders.
#define ARTEMIS_ALL_FUNCTIONS(X) ARTEMIS_FUNCTIONS(X) ARTEMIS_CONVERTED_FUNCTIONS(X)
// clang-format on

namespace c {
extern "C" {
ARTEMIS_FUNCTIONS(CAMERA_FN_C_DECLARATION)
void* ArtemisImageBuffer(ArtemisHandle handle);
}
}  // namespace c

}  // namespace atik

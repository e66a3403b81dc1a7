#pragma once
// Our own interface to the Atik Artemis camera library: exactly the calls the
// Atik driver makes, with the library's result codes. Behind it stand the
// vendor's library loaded at run time (ArtemisBinding) and the simulated
// cameras (SimArtemis, also built as a library of the vendor's shape);
// ArtemisLibrary binds the calls by name the way the driver expects (a
// missing function answers 0).
#include <cstdint>
#include <string_view>

#include "cameras/atik/ArtemisCAbi.h"

namespace atik {

// Result codes of the integer calls; 0 is success.
enum ArtemisError : int {
  ARTEMIS_OK = 0,
  ARTEMIS_INVALID_PARAMETER = 1,
  ARTEMIS_NOT_CONNECTED = 2,
  ARTEMIS_NOT_IMPLEMENTED = 3,
  ARTEMIS_NO_RESPONSE = 4,
  ARTEMIS_INVALID_FUNCTION = 5,
  ARTEMIS_NOT_INITIALIZED = 6,
  ARTEMIS_OPERATION_FAILED = 7,
};

// Camera states of ArtemisCameraState: -1 fault, 0 idle, anything else busy.
enum ArtemisCameraStateValue : int {
  CAMERA_ERROR = -1,
  CAMERA_IDLE = 0,
  CAMERA_EXPOSING = 2,
  CAMERA_READING = 3,
};

// The driver reads the sensor size from ArtemisPropertiesRecord, its second
// and third integer fields.

// Colour type reported by ArtemisColourProperties; 2 is a colour sensor.
constexpr int ARTEMIS_COLOUR_NONE = 1;
constexpr int ARTEMIS_COLOUR_RGGB = 2;

// Size of the name and serial buffers the driver passes.
constexpr int kArtemisTextBufferSize = 100;
constexpr int kArtemisMaxDevices = 16;

// The calls, for binding by name and for fault injection.
enum class ArtemisFn {
  APIVersion,
  DLLVersion,
  DeviceIsPresent,
  DeviceIsCamera,
  DeviceName,
  DeviceSerial,
  Connect,
  Properties,
  ColourProperties,
  GetMaxBin,
  IsConnected,
  Disconnect,
  Bin,
  Subframe,
  SetPreview,
  CameraState,
  StartExposureMS,
  ImageReady,
  GetImageData,
  ImageBuffer,
  StopExposure,
  SetCooling,
  CoolerWarmUp,
  CoolingInfo,
  TemperatureSensorInfo,
  Count
};

// The exported name of a call ("ArtemisConnect").
const char* ArtemisFnName(ArtemisFn fn);

class ArtemisApi {
 public:
  virtual ~ArtemisApi() = default;

  // Whether the library exports the function of this name.
  virtual bool HasFunction(std::string_view name) = 0;

  virtual int ArtemisAPIVersion() = 0;
  virtual int ArtemisDLLVersion() = 0;
  virtual bool ArtemisDeviceIsPresent(int device) = 0;
  virtual bool ArtemisDeviceIsCamera(int device) = 0;
  // Fill a buffer of at least kArtemisTextBufferSize characters.
  virtual bool ArtemisDeviceName(int device, char* name) = 0;
  virtual bool ArtemisDeviceSerial(int device, char* serial) = 0;
  virtual ArtemisHandle ArtemisConnect(int device) = 0;
  virtual int ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* props) = 0;
  virtual int ArtemisColourProperties(ArtemisHandle h, int* colourType, int* normalOffsetX,
                                      int* normalOffsetY, int* previewOffsetX,
                                      int* previewOffsetY) = 0;
  virtual int ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) = 0;
  virtual bool ArtemisIsConnected(ArtemisHandle h) = 0;
  virtual bool ArtemisDisconnect(ArtemisHandle h) = 0;
  virtual int ArtemisBin(ArtemisHandle h, int x, int y) = 0;
  virtual int ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) = 0;
  virtual int ArtemisSetPreview(ArtemisHandle h, bool preview) = 0;
  virtual int ArtemisCameraState(ArtemisHandle h) = 0;
  virtual int ArtemisStartExposureMS(ArtemisHandle h, int ms) = 0;
  virtual bool ArtemisImageReady(ArtemisHandle h) = 0;
  virtual int ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* binx,
                                  int* biny) = 0;
  // Pixels of the last frame, row after row; valid until the next exposure.
  virtual const uint16_t* ArtemisImageBuffer(ArtemisHandle h) = 0;
  virtual int ArtemisStopExposure(ArtemisHandle h) = 0;
  virtual int ArtemisSetCooling(ArtemisHandle h, int setpointCentiDegrees) = 0;
  virtual int ArtemisCoolerWarmUp(ArtemisHandle h) = 0;
  virtual int ArtemisCoolingInfo(ArtemisHandle h, int* flags, int* level, int* minLevel,
                                 int* maxLevel, int* setpoint) = 0;
  virtual int ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* temperature) = 0;
};

}  // namespace atik

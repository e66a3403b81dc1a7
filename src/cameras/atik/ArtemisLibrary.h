#pragma once
// The Artemis library as the driver binds it, and the loader that creates
// the process's library object.
#include <cstdint>
#include <memory>

#include "cameras/atik/ArtemisApi.h"
#include "cameras/shared/LibraryLoader.h"

namespace atik {

// The process's library object (one module for the whole process, closed
// when the last driver releases it): the Atik Cameras SDK's
// libatikcameras.so, or the file CORVANE_ATIK_LIBRARY names.
struct ArtemisLibraryTraits {
  using Api = ArtemisApi;
  static constexpr const char* kLibraryVariable = "CORVANE_ATIK_LIBRARY";
  static constexpr const char* kDefaultFile = "libatikcameras.so";
  static constexpr bool kReleaseWhenUnused = true;
  static std::shared_ptr<ArtemisApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
};
using ArtemisLoader = CameraLibraryLoader<ArtemisLibraryTraits>;
using ScopedArtemisLibrary = ScopedCameraLibrary<ArtemisLoader>;

// Loaded and released as a whole; each function is looked up by name on its
// first call and the answer is kept until the library is released. A call
// into a library that is not loaded, or to a function it lacks, does nothing
// and answers 0 (null, false); the two version calls answer -1.
// Calls may come from several threads; Load and Release are serialised by
// the caller.
class ArtemisLibrary {
 public:
  ArtemisLibrary();
  bool Load();
  void Release();
  bool IsLoaded() const;

  int ArtemisAPIVersion();
  int ArtemisDLLVersion();
  bool ArtemisDeviceIsPresent(int device);
  bool ArtemisDeviceIsCamera(int device);
  bool ArtemisDeviceName(int device, char* name);
  bool ArtemisDeviceSerial(int device, char* serial);
  ArtemisHandle ArtemisConnect(int device);
  int ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* props);
  int ArtemisColourProperties(ArtemisHandle h, int* colourType, int* normalOffsetX,
                              int* normalOffsetY, int* previewOffsetX, int* previewOffsetY);
  int ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y);
  bool ArtemisIsConnected(ArtemisHandle h);
  bool ArtemisDisconnect(ArtemisHandle h);
  int ArtemisBin(ArtemisHandle h, int x, int y);
  int ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt);
  int ArtemisSetPreview(ArtemisHandle h, bool preview);
  int ArtemisCameraState(ArtemisHandle h);
  int ArtemisStartExposureMS(ArtemisHandle h, int ms);
  bool ArtemisImageReady(ArtemisHandle h);
  int ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* binx, int* biny);
  const uint16_t* ArtemisImageBuffer(ArtemisHandle h);
  int ArtemisStopExposure(ArtemisHandle h);
  int ArtemisSetCooling(ArtemisHandle h, int setpointCentiDegrees);
  int ArtemisCoolerWarmUp(ArtemisHandle h);
  int ArtemisCoolingInfo(ArtemisHandle h, int* flags, int* level, int* minLevel, int* maxLevel,
                         int* setpoint);
  int ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* temperature);

 private:
  // The library if it is loaded and exports `fn`, else null.
  std::shared_ptr<ArtemisApi> Bind(ArtemisFn fn);

  std::shared_ptr<ArtemisApi> m_api;
  BoundFunctions<ArtemisFn> m_bound;
};

}  // namespace atik

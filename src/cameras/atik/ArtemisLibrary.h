#pragma once
// The Artemis library as the driver binds it, and the loader that creates
// the process's library object.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "cameras/atik/ArtemisApi.h"

namespace atik {

// Creates the process's library object on first use and hands out the same
// object afterwards (one module for the whole process). Without a factory of
// its own it creates the simulated cameras, since the vendor's library does
// not exist on this platform; with CORVANE_ATIK_LIBRARY=missing in the
// environment it is a library that cannot be loaded.
class ArtemisLoader {
 public:
  using Factory = std::function<std::shared_ptr<ArtemisApi>()>;
  // The library object; null when it cannot be loaded.
  static std::shared_ptr<ArtemisApi> Load();
  // Chooses what Load creates (null factory: the default) and forgets the
  // object created so far. Returns the previous factory.
  static Factory SetFactory(Factory factory);
};

// Installs a library object (or, with null, a library that cannot be
// loaded) for the lifetime of a scope.
class ScopedArtemisLibrary {
 public:
  explicit ScopedArtemisLibrary(std::shared_ptr<ArtemisApi> api);
  ~ScopedArtemisLibrary();
  ScopedArtemisLibrary(const ScopedArtemisLibrary&) = delete;
  ScopedArtemisLibrary& operator=(const ScopedArtemisLibrary&) = delete;

 private:
  ArtemisLoader::Factory m_previous;
};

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
  // Per function: 0 not looked up yet, 1 present, 2 missing.
  std::array<std::atomic<uint8_t>, static_cast<size_t>(ArtemisFn::Count)> m_bound;
};

}  // namespace atik

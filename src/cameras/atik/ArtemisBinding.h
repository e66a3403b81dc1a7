#pragma once
// The Artemis interface over the vendor's library loaded at run time: each
// call goes to the C function of that name, looked up on its first call and
// kept while the library is held. A function the library lacks answers as
// the interface does for a missing name (0, null, false; -1 for the two
// version calls).
#include <memory>

#include "cameras/atik/ArtemisApi.h"
#include "cameras/shared/LibraryLoader.h"

namespace atik {

class ArtemisBinding final : public ArtemisApi {
 public:
  explicit ArtemisBinding(std::shared_ptr<platform::SharedLibrary> library);

  bool HasFunction(std::string_view name) override;
  int ArtemisAPIVersion() override;
  int ArtemisDLLVersion() override;
  bool ArtemisDeviceIsPresent(int device) override;
  bool ArtemisDeviceIsCamera(int device) override;
  bool ArtemisDeviceName(int device, char* name) override;
  bool ArtemisDeviceSerial(int device, char* serial) override;
  ArtemisHandle ArtemisConnect(int device) override;
  int ArtemisProperties(ArtemisHandle h, ArtemisPropertiesRecord* props) override;
  int ArtemisColourProperties(ArtemisHandle h, int* colourType, int* normalOffsetX,
                              int* normalOffsetY, int* previewOffsetX,
                              int* previewOffsetY) override;
  int ArtemisGetMaxBin(ArtemisHandle h, int* x, int* y) override;
  bool ArtemisIsConnected(ArtemisHandle h) override;
  bool ArtemisDisconnect(ArtemisHandle h) override;
  int ArtemisBin(ArtemisHandle h, int x, int y) override;
  int ArtemisSubframe(ArtemisHandle h, int x, int y, int w, int hgt) override;
  int ArtemisSetPreview(ArtemisHandle h, bool preview) override;
  int ArtemisCameraState(ArtemisHandle h) override;
  int ArtemisStartExposureMS(ArtemisHandle h, int ms) override;
  bool ArtemisImageReady(ArtemisHandle h) override;
  int ArtemisGetImageData(ArtemisHandle h, int* x, int* y, int* w, int* hgt, int* binx,
                          int* biny) override;
  const uint16_t* ArtemisImageBuffer(ArtemisHandle h) override;
  int ArtemisStopExposure(ArtemisHandle h) override;
  int ArtemisSetCooling(ArtemisHandle h, int setpointCentiDegrees) override;
  int ArtemisCoolerWarmUp(ArtemisHandle h) override;
  int ArtemisCoolingInfo(ArtemisHandle h, int* flags, int* level, int* minLevel, int* maxLevel,
                         int* setpoint) override;
  int ArtemisTemperatureSensorInfo(ArtemisHandle h, int sensor, int* temperature) override;

 private:
  SymbolTable<ArtemisFn> m_symbols;
};

}  // namespace atik

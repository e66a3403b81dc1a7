#pragma once
// The Andor camera library's C interface as its Linux SDK exports it
// (libandor.so, the Andor SDK 2 for Linux): our own declarations of the
// functions the drivers use and the one record passed across, with the
// layout of atmcdLXd.h of SDK 2.102 and later (the capabilities record
// with ulFeatures2). Every function answers a DRV_* code as unsigned int;
// at_32 and at_u32 are int and unsigned int on 64-bit Linux. Plain C calls
// in the platform's calling convention. The functions are declared in
// namespace andor::c with C linkage (their names are too plain for the
// global namespace): the binding looks them up by name, the simulated
// library defines them.
#include <cstddef>
#include <cstdint>

namespace andor {

// AndorCapabilities: thirteen 32-bit fields, the first its own size.
struct Capabilities {
  uint32_t size = 0;              // ulSize
  uint32_t acquisitionModes = 0;  // ulAcqModes
  uint32_t readModes = 0;         // ulReadModes
  uint32_t triggerModes = 0;      // ulTriggerModes
  uint32_t cameraType = 0;        // ulCameraType
  uint32_t pixelModes = 0;        // ulPixelMode
  uint32_t setFunctions = 0;      // ulSetFunctions
  uint32_t getFunctions = 0;      // ulGetFunctions
  uint32_t features = 0;          // ulFeatures
  uint32_t pciCard = 0;           // ulPCICard
  uint32_t emGainCapability = 0;  // ulEMGainCapability
  uint32_t ftReadModes = 0;       // ulFTReadModes
  uint32_t features2 = 0;         // ulFeatures2
};
inline constexpr uint32_t kCapabilitiesSize = 52;
static_assert(sizeof(Capabilities) == kCapabilitiesSize);
static_assert(offsetof(Capabilities, size) == 0);
static_assert(offsetof(Capabilities, acquisitionModes) == 4);
static_assert(offsetof(Capabilities, readModes) == 8);
static_assert(offsetof(Capabilities, triggerModes) == 12);
static_assert(offsetof(Capabilities, cameraType) == 16);
static_assert(offsetof(Capabilities, pixelModes) == 20);
static_assert(offsetof(Capabilities, setFunctions) == 24);
static_assert(offsetof(Capabilities, getFunctions) == 28);
static_assert(offsetof(Capabilities, features) == 32);
static_assert(offsetof(Capabilities, pciCard) == 36);
static_assert(offsetof(Capabilities, emGainCapability) == 40);
static_assert(offsetof(Capabilities, ftReadModes) == 44);
static_assert(offsetof(Capabilities, features2) == 48);
static_assert(sizeof(int32_t) == sizeof(int), "at_32 is int on 64-bit Linux");

namespace c {
extern "C" {
unsigned int Initialize(char* directory);
unsigned int ShutDown();
unsigned int GetAvailableCameras(int32_t* count);
unsigned int GetCameraHandle(int32_t index, int32_t* handle);
unsigned int SetCurrentCamera(int32_t handle);
unsigned int GetCapabilities(Capabilities* caps);
unsigned int GetDetector(int32_t* x, int32_t* y);
unsigned int GetNumberADChannels(int32_t* count);
unsigned int GetBitDepth(int32_t channel, int32_t* bits);
unsigned int GetNumberHSSpeeds(int32_t channel, int32_t amplifier, int32_t* count);
unsigned int GetHSSpeed(int32_t channel, int32_t amplifier, int32_t index, float* mhz);
unsigned int GetNumberVSSpeeds(int32_t* count);
unsigned int GetVSSpeed(int32_t index, float* microseconds);
unsigned int GetFastestRecommendedVSSpeed(int32_t* index, float* microseconds);
unsigned int GetNumberVSAmplitudes(int32_t* count);
unsigned int GetNumberPreAmpGains(int32_t* count);
unsigned int GetPreAmpGain(int32_t index, float* factor);
unsigned int IsPreAmpGainAvailable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                                   int32_t gainIndex, int32_t* status);
unsigned int GetTemperatureRange(int32_t* minimum, int32_t* maximum);
unsigned int GetEMGainRange(int32_t* low, int32_t* high);
unsigned int SetAcquisitionMode(int32_t mode);
unsigned int SetReadMode(int32_t mode);
unsigned int SetTriggerMode(int32_t mode);
unsigned int SetNumberAccumulations(int32_t count);
unsigned int SetNumberKinetics(int32_t count);
unsigned int SetImage(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
                      int32_t vend);
unsigned int SetPreAmpGain(int32_t index);
unsigned int SetExposureTime(float seconds);
unsigned int SetBaselineClamp(int32_t on);
unsigned int SetBaselineOffset(int32_t offset);
unsigned int SetShutter(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs);
unsigned int SetShutterEx(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs,
                          int32_t externalMode);
unsigned int SetADChannel(int32_t channel);
unsigned int SetHSSpeed(int32_t amplifier, int32_t index);
unsigned int SetVSSpeed(int32_t index);
unsigned int SetFanMode(int32_t mode);
unsigned int SetEMGainMode(int32_t mode);
unsigned int GetEMCCDGain(int32_t* gain);
unsigned int SetEMCCDGain(int32_t gain);
unsigned int SetFrameTransferMode(int32_t mode);
unsigned int SetOutputAmplifier(int32_t amplifier);
unsigned int SetCoolerMode(int32_t mode);
unsigned int SetTemperature(int32_t celsius);
unsigned int CoolerON();
unsigned int CoolerOFF();
unsigned int GetTemperatureF(float* celsius);
unsigned int GetStatus(int32_t* status);
unsigned int StartAcquisition();
unsigned int AbortAcquisition();
unsigned int GetReadOutTime(float* seconds);
unsigned int GetNumberAvailableImages(int32_t* first, int32_t* last);
unsigned int GetNumberNewImages(int32_t* first, int32_t* last);
unsigned int WaitForAcquisitionTimeOut(int32_t timeoutMs);
unsigned int GetAcquiredData16(uint16_t* buffer, uint32_t size);
unsigned int GetOldestImage16(uint16_t* buffer, uint32_t size);
unsigned int GetMostRecentImage16(uint16_t* buffer, uint32_t size);
}
}  // namespace c

// The functions, for binding by name.
enum class AndorFn {
  Initialize,
  ShutDown,
  GetAvailableCameras,
  GetCameraHandle,
  SetCurrentCamera,
  GetCapabilities,
  GetDetector,
  GetNumberADChannels,
  GetBitDepth,
  GetNumberHSSpeeds,
  GetHSSpeed,
  GetNumberVSSpeeds,
  GetVSSpeed,
  GetFastestRecommendedVSSpeed,
  GetNumberVSAmplitudes,
  GetNumberPreAmpGains,
  GetPreAmpGain,
  IsPreAmpGainAvailable,
  GetTemperatureRange,
  GetEMGainRange,
  SetAcquisitionMode,
  SetReadMode,
  SetTriggerMode,
  SetNumberAccumulations,
  SetNumberKinetics,
  SetImage,
  SetPreAmpGain,
  SetExposureTime,
  SetBaselineClamp,
  SetBaselineOffset,
  SetShutter,
  SetShutterEx,
  SetADChannel,
  SetHSSpeed,
  SetVSSpeed,
  SetFanMode,
  SetEMGainMode,
  GetEMCCDGain,
  SetEMCCDGain,
  SetFrameTransferMode,
  SetOutputAmplifier,
  SetCoolerMode,
  SetTemperature,
  CoolerON,
  CoolerOFF,
  GetTemperatureF,
  GetStatus,
  StartAcquisition,
  AbortAcquisition,
  GetReadOutTime,
  GetNumberAvailableImages,
  GetNumberNewImages,
  WaitForAcquisitionTimeOut,
  GetAcquiredData16,
  GetOldestImage16,
  GetMostRecentImage16,
  Count
};
// The exported name of a function ("GetCapabilities").
const char* AndorFnName(AndorFn fn);

}  // namespace andor

#pragma once
// The Andor camera library's C interface as its Linux SDK exports it
// (libandor.so, the Andor SDK 2 for Linux): our own declarations of the
// functions the drivers use and the one record passed across, with the
// layout of atmcdLXd.h of SDK 2.102 and later (the capabilities record
// with ulFeatures2). Every function answers a DRV_* code as unsigned int;
// at_32 and at_u32 are int and unsigned int on 64-bit Linux. Plain C calls
// in the platform's calling convention. The functions are listed once in
// ANDOR_FUNCTIONS (and ANDOR_ADAPTED_FUNCTIONS) and declared from it in
// namespace andor::c with C linkage (their names are too plain for the
// global namespace): the binding looks them up by name, the simulated
// library defines them.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cameras/shared/VendorFunctions.h"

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

// The functions the drivers call, once: X(id, method, symbol, R, params,
// args, missing) as VendorFunctions.h reads it. `R` and `missing` are the
// interface's (an int, DRV_GENERAL_ERRORS for a function the library
// lacks); the library's own answer is the same code as unsigned int, which
// the ANDOR_FN_* expansions below give the C side.
// clang-format off
#define ANDOR_FUNCTIONS(X) \
  X(ShutDown, ShutDown, ShutDown, int, (), (), DRV_GENERAL_ERRORS) \
  X(GetAvailableCameras, GetAvailableCameras, GetAvailableCameras, int, (int32_t* count), (count), DRV_GENERAL_ERRORS) \
  X(GetCameraHandle, GetCameraHandle, GetCameraHandle, int, (int32_t index, int32_t* handle), (index, handle), DRV_GENERAL_ERRORS) \
  X(SetCurrentCamera, SetCurrentCamera, SetCurrentCamera, int, (int32_t handle), (handle), DRV_GENERAL_ERRORS) \
  X(GetCapabilities, GetCapabilities, GetCapabilities, int, (Capabilities* caps), (caps), DRV_GENERAL_ERRORS) \
  X(GetDetector, GetDetector, GetDetector, int, (int32_t* x, int32_t* y), (x, y), DRV_GENERAL_ERRORS) \
  X(GetNumberADChannels, GetNumberADChannels, GetNumberADChannels, int, (int32_t* count), (count), DRV_GENERAL_ERRORS) \
  X(GetBitDepth, GetBitDepth, GetBitDepth, int, (int32_t channel, int32_t* bits), (channel, bits), DRV_GENERAL_ERRORS) \
  X(GetNumberHSSpeeds, GetNumberHSSpeeds, GetNumberHSSpeeds, int, (int32_t channel, int32_t amplifier, int32_t* count), (channel, amplifier, count), DRV_GENERAL_ERRORS) \
  X(GetHSSpeed, GetHSSpeed, GetHSSpeed, int, (int32_t channel, int32_t amplifier, int32_t index, float* mhz), (channel, amplifier, index, mhz), DRV_GENERAL_ERRORS) \
  X(GetNumberVSSpeeds, GetNumberVSSpeeds, GetNumberVSSpeeds, int, (int32_t* count), (count), DRV_GENERAL_ERRORS) \
  X(GetVSSpeed, GetVSSpeed, GetVSSpeed, int, (int32_t index, float* microseconds), (index, microseconds), DRV_GENERAL_ERRORS) \
  X(GetFastestRecommendedVSSpeed, GetFastestRecommendedVSSpeed, GetFastestRecommendedVSSpeed, int, (int32_t* index, float* microseconds), (index, microseconds), DRV_GENERAL_ERRORS) \
  X(GetNumberVSAmplitudes, GetNumberVSAmplitudes, GetNumberVSAmplitudes, int, (int32_t* count), (count), DRV_GENERAL_ERRORS) \
  X(GetNumberPreAmpGains, GetNumberPreAmpGains, GetNumberPreAmpGains, int, (int32_t* count), (count), DRV_GENERAL_ERRORS) \
  X(GetPreAmpGain, GetPreAmpGain, GetPreAmpGain, int, (int32_t index, float* factor), (index, factor), DRV_GENERAL_ERRORS) \
  X(IsPreAmpGainAvailable, IsPreAmpGainAvailable, IsPreAmpGainAvailable, int, (int32_t channel, int32_t amplifier, int32_t speedIndex, int32_t gainIndex, int32_t* status), (channel, amplifier, speedIndex, gainIndex, status), DRV_GENERAL_ERRORS) \
  X(GetTemperatureRange, GetTemperatureRange, GetTemperatureRange, int, (int32_t* minimum, int32_t* maximum), (minimum, maximum), DRV_GENERAL_ERRORS) \
  X(GetEMGainRange, GetEMGainRange, GetEMGainRange, int, (int32_t* low, int32_t* high), (low, high), DRV_GENERAL_ERRORS) \
  X(SetAcquisitionMode, SetAcquisitionMode, SetAcquisitionMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetReadMode, SetReadMode, SetReadMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetTriggerMode, SetTriggerMode, SetTriggerMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetNumberAccumulations, SetNumberAccumulations, SetNumberAccumulations, int, (int32_t count), (count), DRV_GENERAL_ERRORS) \
  X(SetNumberKinetics, SetNumberKinetics, SetNumberKinetics, int, (int32_t count), (count), DRV_GENERAL_ERRORS) \
  X(SetImage, SetImage, SetImage, int, (int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart, int32_t vend), (hbin, vbin, hstart, hend, vstart, vend), DRV_GENERAL_ERRORS) \
  X(SetPreAmpGain, SetPreAmpGain, SetPreAmpGain, int, (int32_t index), (index), DRV_GENERAL_ERRORS) \
  X(SetExposureTime, SetExposureTime, SetExposureTime, int, (float seconds), (seconds), DRV_GENERAL_ERRORS) \
  X(SetBaselineClamp, SetBaselineClamp, SetBaselineClamp, int, (int32_t on), (on), DRV_GENERAL_ERRORS) \
  X(SetBaselineOffset, SetBaselineOffset, SetBaselineOffset, int, (int32_t offset), (offset), DRV_GENERAL_ERRORS) \
  X(SetShutter, SetShutter, SetShutter, int, (int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs), (type, mode, closingMs, openingMs), DRV_GENERAL_ERRORS) \
  X(SetShutterEx, SetShutterEx, SetShutterEx, int, (int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs, int32_t externalMode), (type, mode, closingMs, openingMs, externalMode), DRV_GENERAL_ERRORS) \
  X(SetADChannel, SetADChannel, SetADChannel, int, (int32_t channel), (channel), DRV_GENERAL_ERRORS) \
  X(SetHSSpeed, SetHSSpeed, SetHSSpeed, int, (int32_t amplifier, int32_t index), (amplifier, index), DRV_GENERAL_ERRORS) \
  X(SetVSSpeed, SetVSSpeed, SetVSSpeed, int, (int32_t index), (index), DRV_GENERAL_ERRORS) \
  X(SetFanMode, SetFanMode, SetFanMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetEMGainMode, SetEMGainMode, SetEMGainMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(GetEMCCDGain, GetEMCCDGain, GetEMCCDGain, int, (int32_t* gain), (gain), DRV_GENERAL_ERRORS) \
  X(SetEMCCDGain, SetEMCCDGain, SetEMCCDGain, int, (int32_t gain), (gain), DRV_GENERAL_ERRORS) \
  X(SetFrameTransferMode, SetFrameTransferMode, SetFrameTransferMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetOutputAmplifier, SelectOutputAmplifier, SetOutputAmplifier, int, (int32_t amplifier), (amplifier), DRV_GENERAL_ERRORS) \
  X(SetCoolerMode, SetCoolerMode, SetCoolerMode, int, (int32_t mode), (mode), DRV_GENERAL_ERRORS) \
  X(SetTemperature, SetTemperature, SetTemperature, int, (int32_t celsius), (celsius), DRV_GENERAL_ERRORS) \
  X(CoolerON, CoolerON, CoolerON, int, (), (), DRV_GENERAL_ERRORS) \
  X(CoolerOFF, CoolerOFF, CoolerOFF, int, (), (), DRV_GENERAL_ERRORS) \
  X(GetTemperatureF, GetTemperatureF, GetTemperatureF, int, (float* celsius), (celsius), DRV_GENERAL_ERRORS) \
  X(GetStatus, GetStatus, GetStatus, int, (int32_t* status), (status), DRV_GENERAL_ERRORS) \
  X(StartAcquisition, StartAcquisition, StartAcquisition, int, (), (), DRV_GENERAL_ERRORS) \
  X(AbortAcquisition, AbortAcquisition, AbortAcquisition, int, (), (), DRV_GENERAL_ERRORS) \
  X(GetReadOutTime, QueryReadoutTime, GetReadOutTime, int, (float* seconds), (seconds), DRV_GENERAL_ERRORS) \
  X(GetNumberAvailableImages, QueryImageRange, GetNumberAvailableImages, int, (int32_t* first, int32_t* last), (first, last), DRV_GENERAL_ERRORS) \
  X(GetNumberNewImages, QueryNewImages, GetNumberNewImages, int, (int32_t* first, int32_t* last), (first, last), DRV_GENERAL_ERRORS) \
  X(WaitForAcquisitionTimeOut, WaitForImage, WaitForAcquisitionTimeOut, int, (int32_t timeoutMs), (timeoutMs), DRV_GENERAL_ERRORS) \
  X(GetAcquiredData16, GetAcquiredData16, GetAcquiredData16, int, (uint16_t* buffer, uint32_t size), (buffer, size), DRV_GENERAL_ERRORS) \
  X(GetOldestImage16, GetOldestImage16, GetOldestImage16, int, (uint16_t* buffer, uint32_t size), (buffer, size), DRV_GENERAL_ERRORS) \
  X(GetMostRecentImage16, GetMostRecentImage16, GetMostRecentImage16, int, (uint16_t* buffer, uint32_t size), (buffer, size), DRV_GENERAL_ERRORS)
// clang-format on

// Initialize, whose interface differs from its C call: the folder is
// const (the library only reads it) and a null one is given the SDK's
// (AndorBinding.h). The rest follows from the row as above; its C
// declaration, binding and export are written out.
// clang-format off
#define ANDOR_ADAPTED_FUNCTIONS(X) \
  X(Initialize, Initialize, Initialize, int, (const char* directory), (directory), DRV_GENERAL_ERRORS)
// clang-format on

// The C side of a row: the declaration, the binding's call and the
// simulated library's export, each with the library's unsigned answer.
#define ANDOR_FN_C_DECLARATION(id, method, symbol, R, params, args, missing) \
  unsigned int symbol params;
#define ANDOR_FN_BIND(id, method, symbol, R, params, args, missing)       \
  R method params override {                                              \
    if (auto call_ = this->template Symbol<decltype(&c::symbol)>(Fn::id)) \
      return static_cast<R>(call_ args);                                  \
    return missing;                                                       \
  }
#define ANDOR_FN_EXPORT(id, method, symbol, R, params, args, missing) \
  CAMERA_SIM_EXPORT unsigned int symbol params {                      \
    return static_cast<unsigned int>(Sim().method args);              \
  }

namespace c {
extern "C" {
unsigned int Initialize(char* directory);
ANDOR_FUNCTIONS(ANDOR_FN_C_DECLARATION)
}
}  // namespace c

// The functions, for binding by name.
enum class AndorFn { ANDOR_ADAPTED_FUNCTIONS(CAMERA_FN_ID) ANDOR_FUNCTIONS(CAMERA_FN_ID) Count };

// The exported name of a function ("GetCapabilities"); "" for none.
inline const char* AndorFnName(AndorFn fn) {
  static constexpr const char* kNames[] = {ANDOR_ADAPTED_FUNCTIONS(CAMERA_FN_SYMBOL)
                                               ANDOR_FUNCTIONS(CAMERA_FN_SYMBOL)};
  const auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

}  // namespace andor

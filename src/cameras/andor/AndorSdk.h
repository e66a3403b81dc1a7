#pragma once
// The Andor camera library as the iKon and iXon drivers use it: every call
// answers with a DRV_* result code. Behind it stand the vendor's library
// loaded at run time (AndorBinding.h, the C functions of AndorCAbi.h) and
// the simulated cameras (SimAndorSdk, also built as a library of the
// vendor's shape); the drivers call it through AndorLibrary.h.
//
// Thread safety: every implementation is safe to call from several threads
// at once; the drivers call it with and without their own SDK lock.
#include <cstdint>
#include <string_view>

#include "cameras/andor/AndorCAbi.h"

namespace andor {

// Result codes.
inline constexpr int DRV_SUCCESS = 20002;
inline constexpr int DRV_VXDNOTINSTALLED = 20003;
inline constexpr int DRV_ERROR_FILELOAD = 20006;
inline constexpr int DRV_ERROR_PAGELOCK = 20010;
inline constexpr int DRV_ERROR_ACK = 20013;
inline constexpr int DRV_ACQUISITION_ERRORS = 20017;
inline constexpr int DRV_ACQ_BUFFER = 20018;
inline constexpr int DRV_KINETIC_TIME_NOT_MET = 20022;
inline constexpr int DRV_ACCUM_TIME_NOT_MET = 20023;
inline constexpr int DRV_NO_NEW_DATA = 20024;
inline constexpr int DRV_SPOOLERROR = 20026;
inline constexpr int DRV_TEMP_OFF = 20034;
inline constexpr int DRV_TEMP_NOT_STABILIZED = 20035;
inline constexpr int DRV_TEMP_STABILIZED = 20036;
inline constexpr int DRV_TEMP_NOT_REACHED = 20037;
inline constexpr int DRV_TEMP_DRIFT = 20040;
inline constexpr int DRV_GENERAL_ERRORS = 20049;
inline constexpr int DRV_FLEXERROR = 20053;
inline constexpr int DRV_P1INVALID = 20066;
inline constexpr int DRV_P2INVALID = 20067;
inline constexpr int DRV_P3INVALID = 20068;
inline constexpr int DRV_P4INVALID = 20069;
inline constexpr int DRV_INIERROR = 20070;
inline constexpr int DRV_COFERROR = 20071;
inline constexpr int DRV_ACQUIRING = 20072;
inline constexpr int DRV_IDLE = 20073;
inline constexpr int DRV_TEMPCYCLE = 20074;
inline constexpr int DRV_NOT_INITIALIZED = 20075;
inline constexpr int DRV_P5INVALID = 20076;
inline constexpr int DRV_P6INVALID = 20077;
inline constexpr int DRV_INVALID_FILTER = 20079;
inline constexpr int DRV_USBERROR = 20089;
inline constexpr int DRV_ERROR_NOCAMERA = 20990;
inline constexpr int DRV_NOT_SUPPORTED = 20991;
inline constexpr int DRV_NOT_AVAILABLE = 20992;

// The codes with which GetTemperature answers a reading: the library
// documents a temperature with each of its cooling states (off, not
// reached, reached but not stabilised, stabilised, drifted since).
inline bool IsTemperatureCode(int code) {
  return code == DRV_TEMP_OFF || code == DRV_TEMP_NOT_REACHED || code == DRV_TEMP_NOT_STABILIZED ||
         code == DRV_TEMP_STABILIZED || code == DRV_TEMP_DRIFT;
}

// Acquisition modes.
inline constexpr int kAcquireSingleScan = 1;
inline constexpr int kAcquireKineticSeries = 3;
inline constexpr int kAcquireRunTillAbort = 5;
// Read mode.
inline constexpr int kReadModeImage = 4;
// Trigger mode.
inline constexpr int kTriggerInternal = 0;
// Shutter type and modes.
inline constexpr int kShutterTypeHigh = 1;
inline constexpr int kShutterAuto = 0;
inline constexpr int kShutterOpen = 1;
inline constexpr int kShutterClosed = 2;
// Electron-multiplying gain mode that takes the gain as the real factor.
inline constexpr int kEmGainModeReal = 3;
// Output amplifiers of an electron-multiplying camera; a conventional
// camera has amplifier 0 only.
inline constexpr int kAmplifierElectronMultiplying = 0;
inline constexpr int kAmplifierConventional = 1;

// Bits of Capabilities::pixelModes.
inline constexpr uint32_t kPixelMode8Bit = 0x1;
inline constexpr uint32_t kPixelMode14Bit = 0x2;
inline constexpr uint32_t kPixelMode16Bit = 0x4;
inline constexpr uint32_t kPixelMode32Bit = 0x8;
// Bit of Capabilities::setFunctions: the baseline offset can be set.
inline constexpr uint32_t kSetFunctionBaselineOffset = 0x100;

class AndorSdk {
 public:
  virtual ~AndorSdk() = default;

  // Whether the library exports the function `name`.
  virtual bool HasFunction(std::string_view name) = 0;

  // One function per row of ANDOR_ADAPTED_FUNCTIONS and ANDOR_FUNCTIONS.
  // What the drivers rely on:
  // - GetAvailableCameras, GetCameraHandle and SetCurrentCamera work
  //   before Initialize.
  // - SelectOutputAmplifier (SetOutputAmplifier) chooses the amplifier that
  //   IsPreAmpGainAvailable answers for.
  // - GetTemperatureF answers a cooling state (IsTemperatureCode) with a
  //   reading; any other code leaves `celsius` unchanged.
  // - QueryReadoutTime (GetReadOutTime): the read-out time of the set-up
  //   acquisition, seconds.
  // - QueryImageRange (GetNumberAvailableImages): first and last index
  //   (from 1) of the images the camera still holds; the last grows by one
  //   with each image taken. DRV_NO_NEW_DATA before the first image.
  // - QueryNewImages (GetNumberNewImages): DRV_SUCCESS with the range of
  //   images not yet fetched, DRV_NO_NEW_DATA when none waits. Images the
  //   ring overwrote count as fetched, so the first index jumps past them.
  // - WaitForImage (WaitForAcquisitionTimeOut): DRV_SUCCESS when an image
  //   arrived since the last call or arrives within `timeoutMs` (on the
  //   program's clock), else DRV_NO_NEW_DATA.
  // - GetAcquiredData16: every image of the last acquisition; `size` is the
  //   pixel count of all. GetOldestImage16: the oldest image not yet
  //   fetched; `size` is the pixel count of one. GetMostRecentImage16: the
  //   newest image, DRV_NO_NEW_DATA when none is new since the last call.
  ANDOR_ADAPTED_FUNCTIONS(CAMERA_FN_PURE)
  ANDOR_FUNCTIONS(CAMERA_FN_PURE)
};

}  // namespace andor

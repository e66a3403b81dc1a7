#pragma once
// The Andor camera library as the iKon and iXon drivers use it: every call
// answers with a DRV_* result code. Behind it stand the vendor's library
// loaded at run time (AndorBinding.h, the C functions of AndorCAbi.h) and
// the simulated cameras (SimAndorSdk, also built as a library of the
// vendor's shape); AndorLibrary.h holds the process's object.
//
// Thread safety: every implementation is safe to call from several threads
// at once; the drivers call it with and without their own SDK lock.
#include <cstdint>
#include <string>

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

  // The library file looked for, the one loaded and why loading failed
  // (empty for an object that is not a loaded library).
  virtual std::string LibraryFile() const { return {}; }
  virtual std::string LoadedPath() const { return {}; }
  virtual std::string LoadError() const { return {}; }

  // Library and cameras. The three camera calls work before Initialize.
  virtual int Initialize(const char* directory) = 0;
  virtual int ShutDown() = 0;
  virtual int GetAvailableCameras(int32_t* count) = 0;
  virtual int GetCameraHandle(int32_t index, int32_t* handle) = 0;
  virtual int SetCurrentCamera(int32_t handle) = 0;

  // What the camera is.
  virtual int GetCapabilities(Capabilities* caps) = 0;
  virtual int GetDetector(int32_t* x, int32_t* y) = 0;
  virtual int GetNumberADChannels(int32_t* count) = 0;
  virtual int GetBitDepth(int32_t channel, int32_t* bits) = 0;
  virtual int GetNumberHSSpeeds(int32_t channel, int32_t amplifier, int32_t* count) = 0;
  virtual int GetHSSpeed(int32_t channel, int32_t amplifier, int32_t index, float* mhz) = 0;
  virtual int GetNumberVSSpeeds(int32_t* count) = 0;
  virtual int GetVSSpeed(int32_t index, float* microseconds) = 0;
  virtual int GetFastestRecommendedVSSpeed(int32_t* index, float* microseconds) = 0;
  virtual int GetNumberVSAmplitudes(int32_t* count) = 0;
  virtual int GetNumberPreAmpGains(int32_t* count) = 0;
  virtual int GetPreAmpGain(int32_t index, float* factor) = 0;
  virtual int IsPreAmpGainAvailable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                                    int32_t gainIndex, int32_t* status) = 0;
  virtual int GetTemperatureRange(int32_t* minimum, int32_t* maximum) = 0;
  virtual int GetEMGainRange(int32_t* low, int32_t* high) = 0;

  // Set-up.
  virtual int SetAcquisitionMode(int32_t mode) = 0;
  virtual int SetReadMode(int32_t mode) = 0;
  virtual int SetTriggerMode(int32_t mode) = 0;
  virtual int SetNumberAccumulations(int32_t count) = 0;
  virtual int SetNumberKinetics(int32_t count) = 0;
  virtual int SetImage(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
                       int32_t vend) = 0;
  virtual int SetPreAmpGain(int32_t index) = 0;
  virtual int SetExposureTime(float seconds) = 0;
  virtual int SetBaselineClamp(int32_t on) = 0;
  virtual int SetBaselineOffset(int32_t offset) = 0;
  virtual int SetShutter(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs) = 0;
  virtual int SetShutterEx(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs,
                           int32_t externalMode) = 0;
  virtual int SetADChannel(int32_t channel) = 0;
  virtual int SetHSSpeed(int32_t amplifier, int32_t index) = 0;
  virtual int SetVSSpeed(int32_t index) = 0;
  virtual int SetFanMode(int32_t mode) = 0;
  virtual int SetEMGainMode(int32_t mode) = 0;
  virtual int GetEMCCDGain(int32_t* gain) = 0;
  virtual int SetEMCCDGain(int32_t gain) = 0;
  virtual int SetFrameTransferMode(int32_t mode) = 0;
  // Chooses the amplifier that IsPreAmpGainAvailable answers for.
  virtual int SelectOutputAmplifier(int32_t amplifier) = 0;

  // Cooling.
  virtual int SetCoolerMode(int32_t mode) = 0;
  virtual int SetTemperature(int32_t celsius) = 0;
  virtual int CoolerON() = 0;
  virtual int CoolerOFF() = 0;
  // A cooling state (IsTemperatureCode) with a reading; any other code
  // leaves `celsius` unchanged.
  virtual int GetTemperatureF(float* celsius) = 0;

  // Acquisition.
  virtual int GetStatus(int32_t* status) = 0;
  virtual int StartAcquisition() = 0;
  virtual int AbortAcquisition() = 0;
  // Read-out time of the set-up acquisition, seconds.
  virtual int QueryReadoutTime(float* seconds) = 0;
  // First and last index (from 1) of the images the camera still holds;
  // the last grows by one with each image taken. DRV_NO_NEW_DATA before
  // the first image.
  virtual int QueryImageRange(int32_t* first, int32_t* last) = 0;
  // DRV_SUCCESS with the range of images not yet fetched, DRV_NO_NEW_DATA
  // when none waits. Images the ring overwrote count as fetched, so the
  // first index jumps past them.
  virtual int QueryNewImages(int32_t* first, int32_t* last) = 0;
  // DRV_SUCCESS when an image arrived since the last call or arrives within
  // `timeoutMs` (on the program's clock), else DRV_NO_NEW_DATA.
  virtual int WaitForImage(int32_t timeoutMs) = 0;
  // Every image of the last acquisition; `size` is the pixel count of all.
  virtual int GetAcquiredData16(uint16_t* buffer, uint32_t size) = 0;
  // The oldest image not yet fetched; `size` is the pixel count of one.
  virtual int GetOldestImage16(uint16_t* buffer, uint32_t size) = 0;
  // The newest image, DRV_NO_NEW_DATA when none is new since the last call.
  virtual int GetMostRecentImage16(uint16_t* buffer, uint32_t size) = 0;
};

}  // namespace andor

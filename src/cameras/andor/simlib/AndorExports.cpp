// The simulated Andor cameras as a library of the vendor's shape: the C
// functions of libandor.so over one process-wide SimAndorSdk (an iKon "Cam0"
// and an iXon "Cam1"), and functions of our own with which a test moves
// time on and reads the calls made.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cameras/andor/AndorCAbi.h"
#include "cameras/andor/SimAndorSdk.h"
#include "cameras/simulated/LibraryClock.h"

#define SIM_EXPORT __attribute__((visibility("default")))

namespace {

andor::SimAndorSdk& Sim() {
  static const std::shared_ptr<andor::SimAndorSdk> sim = std::make_shared<andor::SimAndorSdk>();
  return *sim;
}

}  // namespace

namespace andor::c {
extern "C" {

SIM_EXPORT unsigned int Initialize(char* directory) {
  return Sim().Initialize(directory);
}
SIM_EXPORT unsigned int ShutDown() {
  return Sim().ShutDown();
}
SIM_EXPORT unsigned int GetAvailableCameras(int32_t* count) {
  return Sim().GetAvailableCameras(count);
}
SIM_EXPORT unsigned int GetCameraHandle(int32_t index, int32_t* handle) {
  return Sim().GetCameraHandle(index, handle);
}
SIM_EXPORT unsigned int SetCurrentCamera(int32_t handle) {
  return Sim().SetCurrentCamera(handle);
}
SIM_EXPORT unsigned int GetCapabilities(Capabilities* caps) {
  return Sim().GetCapabilities(caps);
}
SIM_EXPORT unsigned int GetDetector(int32_t* x, int32_t* y) {
  return Sim().GetDetector(x, y);
}
SIM_EXPORT unsigned int GetNumberADChannels(int32_t* count) {
  return Sim().GetNumberADChannels(count);
}
SIM_EXPORT unsigned int GetBitDepth(int32_t channel, int32_t* bits) {
  return Sim().GetBitDepth(channel, bits);
}
SIM_EXPORT unsigned int GetNumberHSSpeeds(int32_t channel, int32_t amplifier, int32_t* count) {
  return Sim().GetNumberHSSpeeds(channel, amplifier, count);
}
SIM_EXPORT unsigned int GetHSSpeed(int32_t channel, int32_t amplifier, int32_t index, float* mhz) {
  return Sim().GetHSSpeed(channel, amplifier, index, mhz);
}
SIM_EXPORT unsigned int GetNumberVSSpeeds(int32_t* count) {
  return Sim().GetNumberVSSpeeds(count);
}
SIM_EXPORT unsigned int GetVSSpeed(int32_t index, float* microseconds) {
  return Sim().GetVSSpeed(index, microseconds);
}
SIM_EXPORT unsigned int GetFastestRecommendedVSSpeed(int32_t* index, float* microseconds) {
  return Sim().GetFastestRecommendedVSSpeed(index, microseconds);
}
SIM_EXPORT unsigned int GetNumberVSAmplitudes(int32_t* count) {
  return Sim().GetNumberVSAmplitudes(count);
}
SIM_EXPORT unsigned int GetNumberPreAmpGains(int32_t* count) {
  return Sim().GetNumberPreAmpGains(count);
}
SIM_EXPORT unsigned int GetPreAmpGain(int32_t index, float* factor) {
  return Sim().GetPreAmpGain(index, factor);
}
SIM_EXPORT unsigned int IsPreAmpGainAvailable(int32_t channel, int32_t amplifier,
                                              int32_t speedIndex, int32_t gainIndex,
                                              int32_t* status) {
  return Sim().IsPreAmpGainAvailable(channel, amplifier, speedIndex, gainIndex, status);
}
SIM_EXPORT unsigned int GetTemperatureRange(int32_t* minimum, int32_t* maximum) {
  return Sim().GetTemperatureRange(minimum, maximum);
}
SIM_EXPORT unsigned int GetEMGainRange(int32_t* low, int32_t* high) {
  return Sim().GetEMGainRange(low, high);
}
SIM_EXPORT unsigned int SetAcquisitionMode(int32_t mode) {
  return Sim().SetAcquisitionMode(mode);
}
SIM_EXPORT unsigned int SetReadMode(int32_t mode) {
  return Sim().SetReadMode(mode);
}
SIM_EXPORT unsigned int SetTriggerMode(int32_t mode) {
  return Sim().SetTriggerMode(mode);
}
SIM_EXPORT unsigned int SetNumberAccumulations(int32_t count) {
  return Sim().SetNumberAccumulations(count);
}
SIM_EXPORT unsigned int SetNumberKinetics(int32_t count) {
  return Sim().SetNumberKinetics(count);
}
SIM_EXPORT unsigned int SetImage(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend,
                                 int32_t vstart, int32_t vend) {
  return Sim().SetImage(hbin, vbin, hstart, hend, vstart, vend);
}
SIM_EXPORT unsigned int SetPreAmpGain(int32_t index) {
  return Sim().SetPreAmpGain(index);
}
SIM_EXPORT unsigned int SetExposureTime(float seconds) {
  return Sim().SetExposureTime(seconds);
}
SIM_EXPORT unsigned int SetBaselineClamp(int32_t on) {
  return Sim().SetBaselineClamp(on);
}
SIM_EXPORT unsigned int SetBaselineOffset(int32_t offset) {
  return Sim().SetBaselineOffset(offset);
}
SIM_EXPORT unsigned int SetShutter(int32_t type, int32_t mode, int32_t closingMs,
                                   int32_t openingMs) {
  return Sim().SetShutter(type, mode, closingMs, openingMs);
}
SIM_EXPORT unsigned int SetShutterEx(int32_t type, int32_t mode, int32_t closingMs,
                                     int32_t openingMs, int32_t externalMode) {
  return Sim().SetShutterEx(type, mode, closingMs, openingMs, externalMode);
}
SIM_EXPORT unsigned int SetADChannel(int32_t channel) {
  return Sim().SetADChannel(channel);
}
SIM_EXPORT unsigned int SetHSSpeed(int32_t amplifier, int32_t index) {
  return Sim().SetHSSpeed(amplifier, index);
}
SIM_EXPORT unsigned int SetVSSpeed(int32_t index) {
  return Sim().SetVSSpeed(index);
}
SIM_EXPORT unsigned int SetFanMode(int32_t mode) {
  return Sim().SetFanMode(mode);
}
SIM_EXPORT unsigned int SetEMGainMode(int32_t mode) {
  return Sim().SetEMGainMode(mode);
}
SIM_EXPORT unsigned int GetEMCCDGain(int32_t* gain) {
  return Sim().GetEMCCDGain(gain);
}
SIM_EXPORT unsigned int SetEMCCDGain(int32_t gain) {
  return Sim().SetEMCCDGain(gain);
}
SIM_EXPORT unsigned int SetFrameTransferMode(int32_t mode) {
  return Sim().SetFrameTransferMode(mode);
}
SIM_EXPORT unsigned int SetOutputAmplifier(int32_t amplifier) {
  return Sim().SelectOutputAmplifier(amplifier);
}
SIM_EXPORT unsigned int SetCoolerMode(int32_t mode) {
  return Sim().SetCoolerMode(mode);
}
SIM_EXPORT unsigned int SetTemperature(int32_t celsius) {
  return Sim().SetTemperature(celsius);
}
SIM_EXPORT unsigned int CoolerON() {
  return Sim().CoolerON();
}
SIM_EXPORT unsigned int CoolerOFF() {
  return Sim().CoolerOFF();
}
SIM_EXPORT unsigned int GetTemperatureF(float* celsius) {
  return Sim().GetTemperatureF(celsius);
}
SIM_EXPORT unsigned int GetStatus(int32_t* status) {
  return Sim().GetStatus(status);
}
SIM_EXPORT unsigned int StartAcquisition() {
  return Sim().StartAcquisition();
}
SIM_EXPORT unsigned int AbortAcquisition() {
  return Sim().AbortAcquisition();
}
SIM_EXPORT unsigned int GetReadOutTime(float* seconds) {
  return Sim().QueryReadoutTime(seconds);
}
SIM_EXPORT unsigned int GetNumberAvailableImages(int32_t* first, int32_t* last) {
  return Sim().QueryImageRange(first, last);
}
SIM_EXPORT unsigned int GetNumberNewImages(int32_t* first, int32_t* last) {
  return Sim().QueryNewImages(first, last);
}
SIM_EXPORT unsigned int WaitForAcquisitionTimeOut(int32_t timeoutMs) {
  return Sim().WaitForImage(timeoutMs);
}
SIM_EXPORT unsigned int GetAcquiredData16(uint16_t* buffer, uint32_t size) {
  return Sim().GetAcquiredData16(buffer, size);
}
SIM_EXPORT unsigned int GetOldestImage16(uint16_t* buffer, uint32_t size) {
  return Sim().GetOldestImage16(buffer, size);
}
SIM_EXPORT unsigned int GetImages16(int32_t first, int32_t last, uint16_t* buffer, uint32_t size,
                                    int32_t* validfirst, int32_t* validlast) {
  return Sim().GetImages16(first, last, buffer, size, validfirst, validlast);
}
SIM_EXPORT unsigned int GetSizeOfCircularBuffer(int32_t* index) {
  return Sim().GetSizeOfCircularBuffer(index);
}
SIM_EXPORT unsigned int GetTotalNumberImagesAcquired(int32_t* index) {
  return Sim().GetTotalNumberImagesAcquired(index);
}
SIM_EXPORT unsigned int GetMostRecentImage16(uint16_t* buffer, uint32_t size) {
  return Sim().GetMostRecentImage16(buffer, size);
}

}  // extern "C"
}  // namespace andor::c

// --- for tests
extern "C" {

// The calls made so far, one a line ("Initialize(\"/x\")"), into `buffer`
// (cut to `size` with its terminating zero); the length of the whole text.
SIM_EXPORT int CorvaneSimAndorCalls(char* buffer, int size) {
  std::string text;
  for (const std::string& call : Sim().Calls()) text += call + "\n";
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(text.size());
}

}  // extern "C"

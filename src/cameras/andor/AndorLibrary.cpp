#include "cameras/andor/AndorLibrary.h"

#include <mutex>

#include "cameras/andor/AndorBinding.h"

namespace andor {

namespace {

class MissingAndorSdk final : public AndorSdk {
 public:
  int Initialize(const char*) override { return DRV_ERROR_FILELOAD; }
  int ShutDown() override { return kFail; }
  int GetAvailableCameras(int32_t*) override { return kFail; }
  int GetCameraHandle(int32_t, int32_t*) override { return kFail; }
  int SetCurrentCamera(int32_t) override { return kFail; }
  int GetCapabilities(Capabilities*) override { return kFail; }
  int GetDetector(int32_t*, int32_t*) override { return kFail; }
  int GetNumberADChannels(int32_t*) override { return kFail; }
  int GetBitDepth(int32_t, int32_t*) override { return kFail; }
  int GetNumberHSSpeeds(int32_t, int32_t, int32_t*) override { return kFail; }
  int GetHSSpeed(int32_t, int32_t, int32_t, float*) override { return kFail; }
  int GetNumberVSSpeeds(int32_t*) override { return kFail; }
  int GetVSSpeed(int32_t, float*) override { return kFail; }
  int GetFastestRecommendedVSSpeed(int32_t*, float*) override { return kFail; }
  int GetNumberVSAmplitudes(int32_t*) override { return kFail; }
  int GetNumberPreAmpGains(int32_t*) override { return kFail; }
  int GetPreAmpGain(int32_t, float*) override { return kFail; }
  int IsPreAmpGainAvailable(int32_t, int32_t, int32_t, int32_t, int32_t*) override { return kFail; }
  int GetTemperatureRange(int32_t*, int32_t*) override { return kFail; }
  int GetEMGainRange(int32_t*, int32_t*) override { return kFail; }
  int SetAcquisitionMode(int32_t) override { return kFail; }
  int SetReadMode(int32_t) override { return kFail; }
  int SetTriggerMode(int32_t) override { return kFail; }
  int SetNumberAccumulations(int32_t) override { return kFail; }
  int SetNumberKinetics(int32_t) override { return kFail; }
  int SetImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return kFail; }
  int SetPreAmpGain(int32_t) override { return kFail; }
  int SetExposureTime(float) override { return kFail; }
  int SetBaselineClamp(int32_t) override { return kFail; }
  int SetBaselineOffset(int32_t) override { return kFail; }
  int SetShutter(int32_t, int32_t, int32_t, int32_t) override { return kFail; }
  int SetShutterEx(int32_t, int32_t, int32_t, int32_t, int32_t) override { return kFail; }
  int SetADChannel(int32_t) override { return kFail; }
  int SetHSSpeed(int32_t, int32_t) override { return kFail; }
  int SetVSSpeed(int32_t) override { return kFail; }
  int SetFanMode(int32_t) override { return kFail; }
  int SetEMGainMode(int32_t) override { return kFail; }
  int GetEMCCDGain(int32_t*) override { return kFail; }
  int SetEMCCDGain(int32_t) override { return kFail; }
  int SetFrameTransferMode(int32_t) override { return kFail; }
  int SelectOutputAmplifier(int32_t) override { return kFail; }
  int SetCoolerMode(int32_t) override { return kFail; }
  int SetTemperature(int32_t) override { return kFail; }
  int CoolerON() override { return kFail; }
  int CoolerOFF() override { return kFail; }
  int GetTemperatureF(float*) override { return kFail; }
  int GetStatus(int32_t*) override { return kFail; }
  int StartAcquisition() override { return kFail; }
  int AbortAcquisition() override { return kFail; }
  int QueryReadoutTime(float*) override { return kFail; }
  int QueryImageRange(int32_t*, int32_t*) override { return kFail; }
  int QueryNewImages(int32_t*, int32_t*) override { return kFail; }
  int WaitForImage(int32_t) override { return kFail; }
  int GetAcquiredData16(uint16_t*, uint32_t) override { return kFail; }
  int GetOldestImage16(uint16_t*, uint32_t) override { return kFail; }
  int GetMostRecentImage16(uint16_t*, uint32_t) override { return kFail; }

 private:
  // The code every caller already treats as a failed call.
  static constexpr int kFail = DRV_NOT_INITIALIZED;
};

std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<AndorSdk>& LibrarySlot() {
  static std::shared_ptr<AndorSdk> sdk;
  return sdk;
}

}  // namespace

std::shared_ptr<AndorSdk> MakeMissingAndorLibrary() {
  return std::make_shared<MissingAndorSdk>();
}

std::shared_ptr<AndorSdk> GetAndorLibrary() {
  std::lock_guard lock(LibraryLock());
  auto& sdk = LibrarySlot();
  if (!sdk) sdk = MakeAndorBinding();
  return sdk;
}

std::shared_ptr<AndorSdk> SetAndorLibrary(std::shared_ptr<AndorSdk> sdk) {
  std::lock_guard lock(LibraryLock());
  auto old = std::move(LibrarySlot());
  LibrarySlot() = std::move(sdk);
  return old;
}

}  // namespace andor

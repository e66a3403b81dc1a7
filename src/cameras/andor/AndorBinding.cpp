#include "cameras/andor/AndorBinding.h"

#include <atomic>
#include <mutex>
#include <string>

#include "cameras/andor/AndorCAbi.h"
#include "cameras/shared/LibraryLoader.h"
#include "platform/SharedLibrary.h"

namespace andor {

const char* AndorFnName(AndorFn fn) {
  static constexpr const char* kNames[] = {
      "Initialize",
      "ShutDown",
      "GetAvailableCameras",
      "GetCameraHandle",
      "SetCurrentCamera",
      "GetCapabilities",
      "GetDetector",
      "GetNumberADChannels",
      "GetBitDepth",
      "GetNumberHSSpeeds",
      "GetHSSpeed",
      "GetNumberVSSpeeds",
      "GetVSSpeed",
      "GetFastestRecommendedVSSpeed",
      "GetNumberVSAmplitudes",
      "GetNumberPreAmpGains",
      "GetPreAmpGain",
      "IsPreAmpGainAvailable",
      "GetTemperatureRange",
      "GetEMGainRange",
      "SetAcquisitionMode",
      "SetReadMode",
      "SetTriggerMode",
      "SetNumberAccumulations",
      "SetNumberKinetics",
      "SetImage",
      "SetPreAmpGain",
      "SetExposureTime",
      "SetBaselineClamp",
      "SetBaselineOffset",
      "SetShutter",
      "SetShutterEx",
      "SetADChannel",
      "SetHSSpeed",
      "SetVSSpeed",
      "SetFanMode",
      "SetEMGainMode",
      "GetEMCCDGain",
      "SetEMCCDGain",
      "SetFrameTransferMode",
      "SetOutputAmplifier",
      "SetCoolerMode",
      "SetTemperature",
      "CoolerON",
      "CoolerOFF",
      "GetTemperatureF",
      "GetStatus",
      "StartAcquisition",
      "AbortAcquisition",
      "GetReadOutTime",
      "GetNumberAvailableImages",
      "GetNumberNewImages",
      "WaitForAcquisitionTimeOut",
      "GetAcquiredData16",
      "GetOldestImage16",
      "GetMostRecentImage16",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(AndorFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

namespace {

constexpr const char* kLibraryVariable = "CORVANE_ANDOR_LIBRARY";
constexpr const char* kDefaultFile = "libandor.so";
// Where the SDK's Linux installer puts the camera's configuration files;
// Initialize needs their folder, and a null one would not do on Linux.
constexpr const char* kConfigFolder = "/usr/local/etc/andor";

class AndorBinding final : public AndorSdk {
 public:
  int Initialize(const char* directory) override {
    return Call<decltype(&c::Initialize)>(AndorFn::Initialize,
                                          const_cast<char*>(directory ? directory : kConfigFolder));
  }
  int ShutDown() override { return Call<decltype(&c::ShutDown)>(AndorFn::ShutDown); }
  int GetAvailableCameras(int32_t* count) override {
    return Call<decltype(&c::GetAvailableCameras)>(AndorFn::GetAvailableCameras, count);
  }
  int GetCameraHandle(int32_t index, int32_t* handle) override {
    return Call<decltype(&c::GetCameraHandle)>(AndorFn::GetCameraHandle, index, handle);
  }
  int SetCurrentCamera(int32_t handle) override {
    return Call<decltype(&c::SetCurrentCamera)>(AndorFn::SetCurrentCamera, handle);
  }
  int GetCapabilities(Capabilities* caps) override {
    return Call<decltype(&c::GetCapabilities)>(AndorFn::GetCapabilities, caps);
  }
  int GetDetector(int32_t* x, int32_t* y) override {
    return Call<decltype(&c::GetDetector)>(AndorFn::GetDetector, x, y);
  }
  int GetNumberADChannels(int32_t* count) override {
    return Call<decltype(&c::GetNumberADChannels)>(AndorFn::GetNumberADChannels, count);
  }
  int GetBitDepth(int32_t channel, int32_t* bits) override {
    return Call<decltype(&c::GetBitDepth)>(AndorFn::GetBitDepth, channel, bits);
  }
  int GetNumberHSSpeeds(int32_t channel, int32_t amplifier, int32_t* count) override {
    return Call<decltype(&c::GetNumberHSSpeeds)>(AndorFn::GetNumberHSSpeeds, channel, amplifier,
                                                 count);
  }
  int GetHSSpeed(int32_t channel, int32_t amplifier, int32_t index, float* mhz) override {
    return Call<decltype(&c::GetHSSpeed)>(AndorFn::GetHSSpeed, channel, amplifier, index, mhz);
  }
  int GetNumberVSSpeeds(int32_t* count) override {
    return Call<decltype(&c::GetNumberVSSpeeds)>(AndorFn::GetNumberVSSpeeds, count);
  }
  int GetVSSpeed(int32_t index, float* microseconds) override {
    return Call<decltype(&c::GetVSSpeed)>(AndorFn::GetVSSpeed, index, microseconds);
  }
  int GetFastestRecommendedVSSpeed(int32_t* index, float* microseconds) override {
    return Call<decltype(&c::GetFastestRecommendedVSSpeed)>(AndorFn::GetFastestRecommendedVSSpeed,
                                                            index, microseconds);
  }
  int GetNumberVSAmplitudes(int32_t* count) override {
    return Call<decltype(&c::GetNumberVSAmplitudes)>(AndorFn::GetNumberVSAmplitudes, count);
  }
  int GetNumberPreAmpGains(int32_t* count) override {
    return Call<decltype(&c::GetNumberPreAmpGains)>(AndorFn::GetNumberPreAmpGains, count);
  }
  int GetPreAmpGain(int32_t index, float* factor) override {
    return Call<decltype(&c::GetPreAmpGain)>(AndorFn::GetPreAmpGain, index, factor);
  }
  int IsPreAmpGainAvailable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                            int32_t gainIndex, int32_t* status) override {
    return Call<decltype(&c::IsPreAmpGainAvailable)>(AndorFn::IsPreAmpGainAvailable, channel,
                                                     amplifier, speedIndex, gainIndex, status);
  }
  int GetTemperatureRange(int32_t* minimum, int32_t* maximum) override {
    return Call<decltype(&c::GetTemperatureRange)>(AndorFn::GetTemperatureRange, minimum, maximum);
  }
  int GetEMGainRange(int32_t* low, int32_t* high) override {
    return Call<decltype(&c::GetEMGainRange)>(AndorFn::GetEMGainRange, low, high);
  }
  int SetAcquisitionMode(int32_t mode) override {
    return Call<decltype(&c::SetAcquisitionMode)>(AndorFn::SetAcquisitionMode, mode);
  }
  int SetReadMode(int32_t mode) override {
    return Call<decltype(&c::SetReadMode)>(AndorFn::SetReadMode, mode);
  }
  int SetTriggerMode(int32_t mode) override {
    return Call<decltype(&c::SetTriggerMode)>(AndorFn::SetTriggerMode, mode);
  }
  int SetNumberAccumulations(int32_t count) override {
    return Call<decltype(&c::SetNumberAccumulations)>(AndorFn::SetNumberAccumulations, count);
  }
  int SetNumberKinetics(int32_t count) override {
    return Call<decltype(&c::SetNumberKinetics)>(AndorFn::SetNumberKinetics, count);
  }
  int SetImage(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
               int32_t vend) override {
    return Call<decltype(&c::SetImage)>(AndorFn::SetImage, hbin, vbin, hstart, hend, vstart, vend);
  }
  int SetPreAmpGain(int32_t index) override {
    return Call<decltype(&c::SetPreAmpGain)>(AndorFn::SetPreAmpGain, index);
  }
  int SetExposureTime(float seconds) override {
    return Call<decltype(&c::SetExposureTime)>(AndorFn::SetExposureTime, seconds);
  }
  int SetBaselineClamp(int32_t on) override {
    return Call<decltype(&c::SetBaselineClamp)>(AndorFn::SetBaselineClamp, on);
  }
  int SetBaselineOffset(int32_t offset) override {
    return Call<decltype(&c::SetBaselineOffset)>(AndorFn::SetBaselineOffset, offset);
  }
  int SetShutter(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs) override {
    return Call<decltype(&c::SetShutter)>(AndorFn::SetShutter, type, mode, closingMs, openingMs);
  }
  int SetShutterEx(int32_t type, int32_t mode, int32_t closingMs, int32_t openingMs,
                   int32_t externalMode) override {
    return Call<decltype(&c::SetShutterEx)>(AndorFn::SetShutterEx, type, mode, closingMs, openingMs,
                                            externalMode);
  }
  int SetADChannel(int32_t channel) override {
    return Call<decltype(&c::SetADChannel)>(AndorFn::SetADChannel, channel);
  }
  int SetHSSpeed(int32_t amplifier, int32_t index) override {
    return Call<decltype(&c::SetHSSpeed)>(AndorFn::SetHSSpeed, amplifier, index);
  }
  int SetVSSpeed(int32_t index) override {
    return Call<decltype(&c::SetVSSpeed)>(AndorFn::SetVSSpeed, index);
  }
  int SetFanMode(int32_t mode) override {
    return Call<decltype(&c::SetFanMode)>(AndorFn::SetFanMode, mode);
  }
  int SetEMGainMode(int32_t mode) override {
    return Call<decltype(&c::SetEMGainMode)>(AndorFn::SetEMGainMode, mode);
  }
  int GetEMCCDGain(int32_t* gain) override {
    return Call<decltype(&c::GetEMCCDGain)>(AndorFn::GetEMCCDGain, gain);
  }
  int SetEMCCDGain(int32_t gain) override {
    return Call<decltype(&c::SetEMCCDGain)>(AndorFn::SetEMCCDGain, gain);
  }
  int SetFrameTransferMode(int32_t mode) override {
    return Call<decltype(&c::SetFrameTransferMode)>(AndorFn::SetFrameTransferMode, mode);
  }
  int SelectOutputAmplifier(int32_t amplifier) override {
    return Call<decltype(&c::SetOutputAmplifier)>(AndorFn::SetOutputAmplifier, amplifier);
  }
  int SetCoolerMode(int32_t mode) override {
    return Call<decltype(&c::SetCoolerMode)>(AndorFn::SetCoolerMode, mode);
  }
  int SetTemperature(int32_t celsius) override {
    return Call<decltype(&c::SetTemperature)>(AndorFn::SetTemperature, celsius);
  }
  int CoolerON() override { return Call<decltype(&c::CoolerON)>(AndorFn::CoolerON); }
  int CoolerOFF() override { return Call<decltype(&c::CoolerOFF)>(AndorFn::CoolerOFF); }
  int GetTemperatureF(float* celsius) override {
    return Call<decltype(&c::GetTemperatureF)>(AndorFn::GetTemperatureF, celsius);
  }
  int GetStatus(int32_t* status) override {
    return Call<decltype(&c::GetStatus)>(AndorFn::GetStatus, status);
  }
  int StartAcquisition() override {
    return Call<decltype(&c::StartAcquisition)>(AndorFn::StartAcquisition);
  }
  int AbortAcquisition() override {
    return Call<decltype(&c::AbortAcquisition)>(AndorFn::AbortAcquisition);
  }
  int QueryReadoutTime(float* seconds) override {
    return Call<decltype(&c::GetReadOutTime)>(AndorFn::GetReadOutTime, seconds);
  }
  int QueryImageRange(int32_t* first, int32_t* last) override {
    return Call<decltype(&c::GetNumberAvailableImages)>(AndorFn::GetNumberAvailableImages, first,
                                                        last);
  }
  int QueryNewImages(int32_t* first, int32_t* last) override {
    return Call<decltype(&c::GetNumberNewImages)>(AndorFn::GetNumberNewImages, first, last);
  }
  int WaitForImage(int32_t timeoutMs) override {
    return Call<decltype(&c::WaitForAcquisitionTimeOut)>(AndorFn::WaitForAcquisitionTimeOut,
                                                         timeoutMs);
  }
  int GetAcquiredData16(uint16_t* buffer, uint32_t size) override {
    return Call<decltype(&c::GetAcquiredData16)>(AndorFn::GetAcquiredData16, buffer, size);
  }
  int GetOldestImage16(uint16_t* buffer, uint32_t size) override {
    return Call<decltype(&c::GetOldestImage16)>(AndorFn::GetOldestImage16, buffer, size);
  }
  int GetMostRecentImage16(uint16_t* buffer, uint32_t size) override {
    return Call<decltype(&c::GetMostRecentImage16)>(AndorFn::GetMostRecentImage16, buffer, size);
  }

  std::string LibraryFile() const override {
    return platform::LibraryFileFor(kLibraryVariable, kDefaultFile);
  }
  std::string LoadedPath() const override {
    std::lock_guard lock(m_loadLock);
    return m_path;
  }
  std::string LoadError() const override {
    std::lock_guard lock(m_loadLock);
    return m_error;
  }

 private:
  using Table = SymbolTable<AndorFn>;

  // The library's functions, loading it when it is not loaded; null while
  // it cannot be loaded.
  Table* Symbols() {
    if (Table* t = m_table.load(std::memory_order_acquire)) return t;
    std::lock_guard lock(m_loadLock);
    if (m_owned) return m_owned.get();
    std::string error;
    std::shared_ptr<platform::SharedLibrary> library =
        platform::SharedLibrary::Open(LibraryFile(), &error);
    if (!library) {
      m_error = error;
      return nullptr;
    }
    m_error.clear();
    m_path = library->LoadedPath();
    m_owned = std::make_unique<Table>(std::move(library), &AndorFnName);
    m_table.store(m_owned.get(), std::memory_order_release);
    return m_owned.get();
  }

  template <class F, class... Args>
  int Call(AndorFn fn, Args... args) {
    Table* t = Symbols();
    if (!t) return fn == AndorFn::Initialize ? DRV_ERROR_FILELOAD : DRV_NOT_INITIALIZED;
    F f = t->Get<F>(fn);
    if (!f) return DRV_GENERAL_ERRORS;
    return static_cast<int>(f(args...));
  }

  mutable std::mutex m_loadLock;
  std::unique_ptr<Table> m_owned;
  std::atomic<Table*> m_table{nullptr};
  std::string m_path, m_error;
};

}  // namespace

std::shared_ptr<AndorSdk> MakeAndorBinding() {
  return std::make_shared<AndorBinding>();
}

}  // namespace andor

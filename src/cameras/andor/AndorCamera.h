#pragma once
// What the Andor iKon and iXon drivers share: the library binding and its
// error lines, configuration, exposure set-up, temperature and its lock
// watch, shutters, the queries of the settings pages, and the three
// acquisition forms (one synchronous exposure, a kinetic series whose
// images are fetched oldest first and saved, and a continuous run whose
// newest image is shown). CIkonCam and CIXonCam are the two instances; the
// iXon's additions (EM gain, frame transfer, baseline offset, two read-out
// ports) are chosen at compile time from its settings record.
//
// Threads: a series runs a producer (AcquireThread) and a fetcher
// (GetOldestContinuousImageThread), a continuous run a producer
// (LatestContinuousExposureThread) and a display thread
// (GetLatestContinuousImageThread); the lock watch runs NotifyTempLockedThread.
// The driver joins every thread it started before it goes. The acquisition
// lock is taken before the SDK lock.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/AndorSettings.h"
#include "cameras/base/CameraBase.h"
#include "cameras/shared/AcquisitionThread.h"
#include "platform/Event.h"

namespace andor_detail {

// One argument of an SDK call made by CAndorCamera::Query: a value the call
// takes passes through; for an answer the call writes (a pointer) the SDK
// writes its own type, which is stored into the caller's out on success.
template <class P>
struct SdkArg {
  template <class A>
  explicit SdkArg(const A& a) : value(static_cast<P>(a)) {}
  P Get() { return value; }
  template <class A>
  void Store(A&&) {}
  P value;
};
template <class T>
struct SdkArg<T*> {
  template <class A>
  explicit SdkArg(const A&) {}
  T* Get() { return &value; }
  template <class A>
  void Store(A& out) {
    out = value;
  }
  T value{};
};

// The answers of a call that succeeded into the caller's outs.
template <class Args, class Outs, size_t... I>
void StoreAnswers(Args& sdkArgs, [[maybe_unused]] Outs outs, std::index_sequence<I...>) {
  (std::get<I>(sdkArgs).Store(std::get<I>(outs)), ...);
}

}  // namespace andor_detail

template <class TSettings>
class CAndorCamera : public CCameraBase {
  using AndorSdk = andor::AndorSdk;
  using Library = andor::AndorLibrary;

 public:
  static constexpr bool kIxon = std::is_same_v<TSettings, _IXON_SETTINGS>;
  // Consecutive failed temperature reads after which the lock watch fails.
  static constexpr int kLockReadFailureLimit = 8;
  // The EM gain needs this long to settle after a change.
  static constexpr int kEMGainSettleMs = 2000;

  // Without `sdk`, the process's Andor library is used, loaded on the
  // first call.
  CAndorCamera(std::shared_ptr<CLogFile> log, std::shared_ptr<andor::AndorSdk> sdk);
  ~CAndorCamera() override;

  BOOL InitializeLibrary() override;
  BOOL UnInitializeLibrary() override;
  BOOL OpenCamera() override;
  BOOL OpenCamera(int index) override;
  BOOL CloseCamera() override;
  BOOL SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain, int count,
                     IMAGE_AREA* area) override;
  BOOL Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) override;
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                         int count, IMAGE_AREA* area) override;
  BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent, IMAGE_INFO info,
                        platform::MessageTarget* targetWnd) override;
  BOOL StopAcquisition() override { return FALSE; }  // the abort event stops a run
  BOOL CleanupExposure() override;
  BOOL TestImageArea(IMAGE_AREA* area) override;
  BOOL ConfigureCamera() override;
  BOOL GetCameraInfo(std::string& info) override;
  BOOL GetReadoutTime(int& ms) override;
  BOOL UseExternalShutter() override { return m_Settings.UseExternalShutter; }
  BOOL UseInternalShutter() override { return m_Settings.UseInternalShutter; }
  BOOL GetTempSetpoint(double& setpoint) override;
  BOOL GetTemp(double& temp) override;
  BOOL NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                            platform::Event* abortEvent) override;
  void SerializeXML(XmlDocument& doc, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) override;
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  BOOL GetAllowCoolerDisabling() override { return FALSE; }
  BOOL IsCoolerEnabled() override { return m_Settings.EnableCooler; }
  int GetCameraType() override { return m_Settings.CameraType; }
  int GetImageBitDepth() override { return m_Settings.BitDepth; }
  int GetNumberPixels() override { return m_Settings.ParallelSize * m_Settings.SerialSize; }
  std::string GetPreampGainName(int index) override;
  BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) override;
  BOOL EnableCooler() override;
  BOOL DisableCooler() override;
  BOOL GetReadoutSpeed(std::string& speed, int& index) override;
  BOOL GetCurrentBitDepth(int& bits) override {
    return Query("GetCurrentBitDepth(): GetBitDepth()", &Library::GetBitDepth, m_Settings.ADChannel,
                 bits);
  }
  int GetSetting_Binning() override { return m_Settings.ValidBinning; }
  std::string GetSetting_CCDGainDefault() override { return m_Settings.PreAmpGainDefault; }
  std::vector<std::string> GetSetting_CCDGainArray() override;
  BOOL GetSetting_EMGainSupported() override { return kIxon ? TRUE : FALSE; }
  std::vector<int> GetSetting_EMGainRange() override;
  BOOL CloseExternalShutter() override;
  BOOL RestoreExternalShutter() override;
  BOOL RestoreInternalShutter() override;
  BOOL CloseInternalShutter() override;
  BOOL OpenInternalShutter() override;
  std::string GetSetting_CCDGain() override { return m_Settings.PreAmpGainDefault; }
  BOOL GetReadoutPort(std::string& port, int& index) override;
  BOOL IsTempLocked() override;

  // Queries of the settings pages and the calibration thread.
  BOOL GetTotalNumCams(int& count) {
    return Query("GetTotalNumCams(): GetAvailableCameras()", &Library::GetAvailableCameras, count);
  }
  BOOL GetCameraName(int index, std::string& name);
  BOOL GetDetectorSize(int& x, int& y) {
    return Query("GetDetectorSize(): GetDetector()", &Library::GetDetector, x, y);
  }
  BOOL GetBitdepth(int channel, int& bits) {
    return Query("GetBitdepth(): GetBitDepth()", &Library::GetBitDepth, channel, bits);
  }
  BOOL GetNumberChannels(int& count) {
    return Query("GetNumberChannels(): GetNumberADChannels()", &Library::GetNumberADChannels,
                 count);
  }
  BOOL GetNumberHorizontalSpeeds(int channel, int amplifier, int& count) {
    return Query("GetNumberHorizontalSpeeds(): GetNumberHSSpeeds()", &Library::GetNumberHSSpeeds,
                 channel, amplifier, count);
  }
  // `quiet` (the iXon's) leaves a failure out of the log.
  BOOL GetHorizontalShiftSpeed(int channel, int amplifier, int index, double& MHz,
                               BOOL quiet = FALSE);
  // The speed index and AD channel whose speed reads as `kHz`.
  BOOL GetHorizontalShiftSpeed(int amplifier, int kHz, int& index, int& channel);
  BOOL GetNumberVerticalSpeeds(int& count) {
    return Query("GetNumberVerticalSpeeds(): GetNumberVSSpeeds()", &Library::GetNumberVSSpeeds,
                 count);
  }
  BOOL GetVerticalShiftSpeed(int index, double& speed) {
    return Query("GetVerticalShiftSpeed(): GetVSSpeed()", &Library::GetVSSpeed, index, speed);
  }
  BOOL GetFastestRecommendedVerticalSpeed(int& index, double& speed) {
    return Query("GetFastestRecommendedVerticalSpeed(): GetFastestRecommendedVSSpeed()",
                 &Library::GetFastestRecommendedVSSpeed, index, speed);
  }
  BOOL GetNumberVoltageAmplitudes(int& count) {
    return Query("GetNumberVoltageAmplitudes(): GetNumberVSAmplitudes()",
                 &Library::GetNumberVSAmplitudes, count);
  }
  BOOL GetNumberPreampGains(int& count) {
    return Query("GetNumberPreampGains(): GetNumberPreAmpGains()", &Library::GetNumberPreAmpGains,
                 count);
  }
  BOOL GetPreampGain(int index, double& factor) {
    return Query("GetPreampGain(): GetPreAmpGain()", &Library::GetPreAmpGain, index, factor);
  }
  BOOL PreAmpGainAvailable(int channel, int amplifier, int speedIndex, int gainIndex, int& status);
  BOOL GetTempSetpointRange(int& minimum, int& maximum) {
    return Query("GetTempSetpointRange(): GetTemperatureRange()", &Library::GetTemperatureRange,
                 minimum, maximum);
  }
  BOOL SetFanSpeed(int mode) {
    return Query("SetFanSpeed(): SetFanMode()", &Library::SetFanMode, mode);
  }
  BOOL GetPreAmpGainIndex(const std::string& name, int& index);
  BOOL GetEMGainRanges(int& low, int& high) {
    return Query("GetEMGainRanges(): GetEMGainRange()", &Library::GetEMGainRange, low, high);
  }  // iXon only

  // "%.0f Hz", "kHz", "MHz" or "GHz" of a frequency ("UNKNOWN" above).
  static std::string FormatFrequency(double hz);

  // One error line: the context, ": " and the code's name.
  void ReportSdkError(int code, const std::string& context);
  // The SDK's Initialize, with the library file it loaded (once) or could
  // not load in the log under `method`.
  int InitializeSdk(const char* method);

  BOOL IsTempLockedFlag() const { return m_bTempLocked.load(); }
  BOOL IsCoolerOnFlag() const { return m_bCoolerOn; }
  BOOL IsEMGainChanged() const { return m_bEMGainChanged; }

 protected:
  andor::AndorLibrary& Sdk() { return m_library; }
  // The class name at the start of the driver's log lines.
  static const char* ClassName() { return kIxon ? "CIXonCam" : "CIkonCam"; }
  std::string Text(const std::string& rest) const { return std::string(ClassName()) + "::" + rest; }
  // Reports a failed call with `context` (after the class name); TRUE on success.
  BOOL Check(int code, const std::string& context);
  // Under the SDK lock: the SDK's `call` with `args` in its order, an out
  // (int&, double&) where the call writes an answer. A failure is reported
  // as Check does and leaves the outs alone.
  template <class... P, class... A>
  BOOL Query(const std::string& context, int (Library::*call)(P...), A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument for each of the call's");
    CSingleLock lock(m_csSdk);
    std::tuple<andor_detail::SdkArg<P>...> sdkArgs{andor_detail::SdkArg<P>(args)...};
    const int rc = std::apply([&](auto&... a) { return (Sdk().*call)(a.Get()...); }, sdkArgs);
    if (!Check(rc, context)) return FALSE;
    andor_detail::StoreAnswers(sdkArgs, std::forward_as_tuple(args...),
                               std::index_sequence_for<P...>{});
    return TRUE;
  }
  std::string ConfigureText(const char* call) const;
  std::string SetupText(bool cont, const char* call) const;

  BOOL SetupExposureCommon(bool cont, int exposureMs, int binning, const std::string& ccdGain,
                           int emGain, int count, IMAGE_AREA* area);
  void WaitForEMGainToSettle();
  BOOL SetShutters(int externalMode, const char* failure);
  BOOL SetInternalShutter(int mode, const char* failure);
  void NotifyTempLockedThread(platform::Event* lockedEvent, platform::Event* failedEvent,
                              platform::Event* abortEvent);
  void StopLockWatch();
  void JoinAcquisition();
  // Ends the lock watch and a run left going and joins every thread of the
  // driver. The threads call virtual operations, so the most derived class
  // calls it first in its destructor, before any part of the object goes.
  void StopThreads();

  void AcquireThread(IMAGE_SAVE_JOB job);
  void LatestContinuousExposureThread();
  struct AcquisitionJob;
  // The events of a run; null, with "<class>::<where> Error creating the
  // acquisition events." logged, when no descriptor is left for them.
  std::unique_ptr<AcquisitionJob> MakeJob(platform::Event::Reset mode, const char* where);
  void GetOldestContinuousImageThread(AcquisitionJob* job, IMAGE_SAVE_JOB save);
  // Images `first` to `last` of a series were lost in the library's ring:
  // each counts among the frames not saved, and the log says which.
  void CountOverwrittenImages(int first, int last, const IMAGE_SAVE_JOB& save);
  void GetLatestContinuousImageThread(AcquisitionJob* job);
  void PostProgress(int wParam, int percent);

  TSettings m_Settings;
  double m_dAppliedSetpoint = 100.0;  // 100: none sent yet
  std::atomic<BOOL> m_bTempLocked{FALSE};
  BOOL m_bCoolerOn = FALSE;  // the iKon's: CoolerON succeeded last
  SYSTEMTIME m_EMGainSetTime;
  BOOL m_bEMGainChanged = FALSE;

 private:
  andor::AndorLibrary m_library;
  std::string m_loggedLibrary;  // the library file the log has named
  std::thread m_lockThread;
  platform::Event m_lockStop;  // the driver ends the watch (it is going)
  platform::Event m_never;     // never set: stands for an event the caller gave none of
  CAcquisitionThread m_acqThread;
};

class CIkonCam final : public CAndorCamera<_IKON_SETTINGS> {
 public:
  explicit CIkonCam(std::shared_ptr<CLogFile> log, std::shared_ptr<andor::AndorSdk> sdk = nullptr)
      : CAndorCamera(std::move(log), std::move(sdk)) {}
  ~CIkonCam() override { StopThreads(); }
};

class CIXonCam final : public CAndorCamera<_IXON_SETTINGS> {
 public:
  explicit CIXonCam(std::shared_ptr<CLogFile> log, std::shared_ptr<andor::AndorSdk> sdk = nullptr)
      : CAndorCamera(std::move(log), std::move(sdk)) {}
  ~CIXonCam() override { StopThreads(); }
};

extern template class CAndorCamera<_IKON_SETTINGS>;
extern template class CAndorCamera<_IXON_SETTINGS>;

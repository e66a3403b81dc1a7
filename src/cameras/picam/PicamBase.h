#pragma once
// The camera driver for Princeton Instruments cameras (camera type 4, key
// "princeton") on the PICam library. One driver serves one configured
// camera: the one whose display name stands in its settings.
//
// Threads and locks: the SDK lock serialises every call into the library
// (the UI thread, the scheduler's mode threads, the view's poll and the
// driver's own threads); it is not recursive, but a thread that holds it
// may call the guarded operations, which then use the lock they already
// hold. The acquisition lock is held by the series or live-view thread for
// its whole run and is taken before the SDK lock. The library's callback
// takes only the frame queue's mutex. The series thread feeds one save
// worker through the save queue. Every thread the driver starts is joined
// by it before it goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraBase.h"
#include "cameras/picam/PicamApi.h"
#include "cameras/picam/PicamSettings.h"
#include "cameras/shared/CallbackFrameCamera.h"
#include "cameras/shared/CallbackSeries.h"
#include "cameras/shared/SdkLock.h"
#include "platform/Event.h"

namespace picam {
class PicamLibrary;
}

// One frame notification of the library: where the frame lies in the
// acquisition buffer (not owned) and the camera's times for it.
struct _PICAM_FRAME {
  const uint16_t* pixels = nullptr;
  SYSTEMTIME arrivalTime;
  SYSTEMTIME exposureStart;
  double exposureStarted = 0.0;  // s, 0 without 64-bit stamps
  double exposureEnded = 0.0;
  int trackingNumber = 0;  // the camera's frame counter - 1; 0 without 64-bit tracking
  // The number the frame is saved under: the tracking number, or without
  // 64-bit tracking the frame's place in the acquisition.
  int frameNumber = 0;
  // The pixels of a frame copied out of the acquisition buffer (live view,
  // and frames still queued when a series restarts).
  std::vector<uint16_t> copy;
};

// The bitmap of one frame of `roi` (16-bit, (width / x binning) x (height
// / y binning), frame row i on scan line i), flipped as asked. Null when the
// size is empty or FreeImage fails.
FIBITMAP* MakePicamBitmap(const uint16_t* frame, const picam::PicamRoi& roi, bool flipHorizontal,
                          bool flipVertical);

// The index of the speed nearest to `kHz` among those within 500 kHz of it;
// -1 when none is.
int NearestSpeedIndex(const std::vector<_PICAM_ADC_SPEED_OPTION>& speeds, int kHz);

class CPicamBase : public CCallbackFrameCamera<_PICAM_FRAME> {
 public:
  static constexpr int kSeriesRetries = 10;
  static constexpr int kWaitSliceMs = 250;
  static constexpr int kRunningPollMs = 10;
  static constexpr uint64_t kDiskFullBytes = 10485759;
  static constexpr uint64_t kDiskLowBytes = 1073741824;
  static constexpr int kLockTimeoutMinutes = 30;
  static constexpr int kLockPollMs = 250;
  static constexpr int kSeriesBufferMinimum = 3;
  static constexpr int kLiveBufferReadouts = 5;

  // Free bytes of the disk that holds a path; nothing when unknown.
  using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::string& path)>;

  explicit CPicamBase(std::shared_ptr<CLogFile> log);
  ~CPicamBase() override;

  // --- the camera contract
  BOOL InitializeLibrary() override;
  BOOL UnInitializeLibrary() override;
  BOOL OpenCamera() override;
  BOOL OpenCamera(int index) override;
  BOOL CloseCamera() override;
  BOOL SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain, int count,
                     IMAGE_AREA* area) override;
  BOOL Expose(platform::Event*, platform::MessageTarget*) override { return FALSE; }
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                         int count, IMAGE_AREA* area) override;
  BOOL StopAcquisition() override;
  // Frames reach the save worker through the save queue, never the list.
  BOOL BuildImageList(IMAGE_INFO) override { return FALSE; }
  BOOL ConfigureCamera() override;
  BOOL GetReadoutTime(int& ms) override;
  BOOL UseExternalShutter() override;
  BOOL GetTempSetpoint(double& setpoint) override;
  BOOL GetTemp(double& temp) override;
  BOOL NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                            platform::Event* abortEvent) override;
  // The watch threads not yet joined (the running ones and those ended
  // since the last watch began), and of them the running ones.
  size_t GetWatcherThreadCount();
  size_t GetRunningWatcherCount();
  void SerializeXML(XmlDocument& doc, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) override;
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  int GetCameraType() override { return CAMERA_PICAM; }
  int GetNumberPixels() override { return m_Settings.W * m_Settings.H; }
  std::string GetPreampGainName(int gain) override;
  BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) override;
  BOOL GetReadoutSpeed(std::string& speed, int& index) override;
  BOOL GetCurrentBitDepth(int& bits) override;
  int GetSetting_Binning() override;
  std::string GetSetting_CCDGainDefault() override;
  std::vector<std::string> GetSetting_CCDGainArray() override;
  BOOL GetSetting_EMGainSupported() override;
  std::vector<int> GetSetting_EMGainRange() override;
  BOOL CloseExternalShutter() override;
  BOOL RestoreExternalShutter() override;
  std::string GetSetting_CCDGain() override;
  BOOL IsCameraIdle() override;
  BOOL GetReadoutPort(std::string& port, int& value) override;
  BOOL IsTempLocked() override;

  // --- library, cameras, open and close
  void DetectConnectedCameras();
  std::string CreateCameraNameFromId(const picam::PicamCameraID& id);
  BOOL OpenCamera(const picam::PicamCameraID& id);
  BOOL OpenCameraByName(const std::string& name);
  BOOL BuildSpeedTable();
  void ReportPicamError(int code, const std::string& context);

  // --- parameter access (each takes the SDK lock)
  BOOL GetParameterExists(int parameter);
  BOOL GetParameterIsReadOnly(int parameter);
  BOOL GetParameterEnumeratedType(int parameter, int& type);
  BOOL TestParameterValueType(int parameter, int& type);
  BOOL GetEnumerationString(int type, int value, std::string& text);
  BOOL GetParameterName(int parameter, std::string& text);

  // --- configuration
  BOOL SetIntegerParameter(int parameter, int value);
  BOOL SetFloatingPointParameter(int parameter, double value);
  // The caller holds the SDK lock.
  BOOL CommitParameters();

  // --- temperature
  int GetSensorTemperatureStatus();

  // --- speed table and lookups (first match in table order)
  BOOL GetAdcQualityOption(int quality, _PICAM_ADC_QUALITY_OPTION& option);
  BOOL GetAdcQualityOptionByName(const std::string& quality, _PICAM_ADC_QUALITY_OPTION& option);
  int GetAdcQualityValue(const std::string& quality);
  std::string GetAdcQualityString(int quality);
  std::vector<std::string> GetAdcQualityStrings();
  BOOL GetAdcSpeedOption(int quality, int index, _PICAM_ADC_SPEED_OPTION& option);
  BOOL GetAdcSpeedOptionByName(const std::string& quality, const std::string& speed,
                               _PICAM_ADC_SPEED_OPTION& option);
  int GetAdcSpeedIndex(int quality, int kHz);
  int GetAdcSpeedIndexByName(const std::string& quality, const std::string& speed);
  std::string GetAdcSpeedString(int quality, int index);
  double GetAdcSpeedMHz(int quality, int index);
  std::vector<std::string> GetAdcSpeedStrings(const std::string& quality);
  std::string GetBitDepthString(const std::string& quality, const std::string& speed);
  double GetReadoutTimeByName(const std::string& quality, const std::string& speed);
  BOOL GetAdcAnalogGainOption(int quality, int index, int gain, _PICAM_ADC_GAIN_OPTION& option);
  BOOL GetAdcAnalogGainOptionByName(const std::string& quality, const std::string& speed,
                                    const std::string& gain, _PICAM_ADC_GAIN_OPTION& option);
  int GetAdcAnalogGainValue(int quality, int index, const std::string& gain);
  int GetAdcAnalogGainValueByName(const std::string& quality, const std::string& speed,
                                  const std::string& gain);
  std::string GetAdcAnalogGainString(int quality, int index, int gain);
  std::string GetAdcAnalogGainStringByName(const std::string& quality, const std::string& speed,
                                           int gain);
  std::vector<std::string> GetAdcAnalogGainStrings(const std::string& quality,
                                                   const std::string& speed);
  _PICAM_EM_GAIN_INFO GetEmGainInfo();
  _PICAM_EM_GAIN_INFO GetEmGainInfoByName(const std::string& quality);
  int GetReadoutControlModeValue(const std::string& text);
  std::string GetReadoutControlModeString(int value);
  std::vector<std::string> GetReadoutControlModeStrings();
  int GetShutterTimingModeValue(const std::string& text);
  std::string GetShutterTimingModeString(int value);
  int GetTriggerOutputModeValue(const std::string& text);
  std::string GetTriggerOutputModeString(int value);
  std::vector<std::string> GetCameraNames(BOOL refresh);
  BOOL GetCameraIdByName(const std::string& name, picam::PicamCameraID& id);
  std::string GetCameraSensorName(const std::string& name);
  BOOL GetCameraNameById(const picam::PicamCameraID& id, std::string& name);
  _PICAM_CAPABILITIES GetCapabilities() const { return m_Capabilities; }

  // --- the callback the library calls on its own thread
  static int AcquisitionUpdatedCallback(picam::PicamHandle device,
                                        const picam::PicamAvailableData* available,
                                        const picam::PicamAcquisitionStatus* status);

  const _PICAM_SETTINGS& Settings() const { return m_Settings; }
  const std::vector<_PICAM_ADC_QUALITY_OPTION>& SpeedTable() const { return m_SpeedTable; }
  picam::PicamRoi GetRoi() const { return m_Roi; }
  int GetExposureCountSetup() const { return m_nSetupCount; }
  // Where free disk space is measured (tests); null restores the disk's own.
  void SetFreeSpaceQuery(FreeSpaceQuery query);
  // Free bytes of the disk of `path`, or of its nearest existing folder.
  static std::optional<uint64_t> QueryFreeSpace(const std::string& path);

 private:
  // Logs the library file the driver runs on, or why it could not be loaded.
  void LogLibraryFile();
  // The SDK lock with its owner, so that a thread holding it uses it again
  // instead of waiting for itself.
  using SdkLock = CSdkLock;
  using SdkGuard = CSdkGuard;

  struct SaveContext : FRAME_SAVE_CONTEXT {
    picam::PicamRoi roi;
  };

  picam::PicamLibrary& Lib();
  BOOL OpenCameraLocked(const picam::PicamCameraID& id);
  void ResetSettingsToCameraDefaults();
  void LogSpeedTable();
  BOOL ReadRange(int parameter, int category, picam::PicamRangeConstraint& range,
                 const std::string& context);
  BOOL ReadCollection(int parameter, std::vector<double>& values, const std::string& context);
  BOOL ReadModes(int parameter, int type, std::vector<_PICAM_ENUM_OPTION>& list,
                 const std::string& listContext, const std::string& nameContext, int below);
  BOOL GetEnumerationStringLocked(int type, int value, std::string& text, BOOL report);
  const _PICAM_ADC_QUALITY_OPTION* FindQuality(int quality);
  const _PICAM_ADC_QUALITY_OPTION* FindQualityByName(const std::string& quality) const;
  const _PICAM_ADC_SPEED_OPTION* FindSpeed(int quality, int index);
  const _PICAM_ADC_SPEED_OPTION* FindSpeedByName(const std::string& quality,
                                                 const std::string& speed) const;
  BOOL ReadTemperature(int parameter, double& value, std::atomic<double>& cache,
                       std::atomic<double>& last, const char* text);
  BOOL FlipsFor(bool& horizontal, bool& vertical);
  void MakeRecord(uint8_t* readout, const SYSTEMTIME& now);
  void StopAndWait(const char* prefix, bool unregister);
  void AcquireThread() override;
  void ContinuousThread() override;
  // The save worker of a series (its lines are "CPicamBase::SaveThread()"
  // ones), with the free-space check before each write.
  void StartSaveWorker(SaveContext context);
  void SaveFrame(const SaveContext& context, const _PICAM_FRAME& frame);
  void NotifyTempLockedThread(platform::Event* locked, platform::Event* failed,
                              platform::Event* abort);
  void WaitForFrames(CFrameQueue<_PICAM_FRAME>::Lock& lock, bool series, int& retries,
                     const std::vector<platform::Event*>& events);
  // Before a restart: copies the pixels of the frames still queued out of
  // the buffer and waits for the frame being saved (or an event or the stop
  // request).
  void KeepQueuedFrames(const std::vector<platform::Event*>& events);
  bool AllocateBuffer(int readouts);

  std::unique_ptr<picam::PicamLibrary> m_pLibrary;
  picam::PicamHandle m_hCamera = nullptr;
  picam::PicamHandle m_hDevice = nullptr;
  int16_t m_nCameraCount = 0;
  std::vector<_PICAM_CAMERA_ENTRY> m_Cameras;
  std::vector<_PICAM_ADC_QUALITY_OPTION> m_SpeedTable;
  _PICAM_CAPABILITIES m_Capabilities;
  // Exposure set-up.
  int m_nSetupExposureMs = 0;
  int m_nSetupBinning = 0;
  int m_nSetupCount = 0;  // 32-bit, so that long series keep their length
  picam::PicamRoi m_Roi;
  int m_nPixelsPerFrame = 0;
  int m_nReadoutStride = 0;
  int m_nFrameStride = 0;
  int m_nFrameSize = 0;
  int m_nFramesPerReadout = 0;
  int m_nFrameTrackingBitDepth = 0;
  std::atomic<int> m_nCachedTempStatus{0};
  // The last readings, for the polls that find the library busy.
  std::atomic<double> m_CachedTemp{0.0};
  std::atomic<double> m_CachedSetpoint{0.0};
  _PICAM_SETTINGS m_Settings;
  std::atomic<bool> m_bAcquisitionError{false};
  // A value was written to the camera after the last commit: the camera
  // takes it only at a commit, which closing the camera then makes.
  std::atomic<bool> m_bUncommittedWrites{false};
  SdkLock m_SdkLock;
  std::mutex m_AcquisitionLock;
  std::vector<uint64_t> m_AcquisitionBuffer;
  int64_t m_nBufferBytes = 0;
  // Readouts taken from the library in this acquisition.
  std::atomic<int> m_nReadoutsSeen{0};
  // Readouts before the last restart: the camera counts frames from 1 again
  // after a restart, the series goes on numbering them.
  std::atomic<int> m_nTrackingBase{0};
  // The lock watchers; ended by m_WatcherStop when the driver goes. A
  // watch that has ended is joined when the next one starts.
  struct Watcher {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex m_WatchersLock;
  std::vector<Watcher> m_Watchers;
  platform::Event m_WatcherStop{platform::Event::Reset::Manual};
  FreeSpaceQuery m_FreeSpace;
  std::mutex m_FreeSpaceLock;
};

// Adds the PICam driver to the camera-driver registry.
void RegisterPicamCameraDriver();

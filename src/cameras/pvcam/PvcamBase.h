#pragma once
// The camera driver for Photometrics cameras (camera type 8, key
// "qimaging", shown as "QImaging") on the PVCAM library. One driver serves
// one configured camera: the one whose library name stands in its settings.
//
// Threads and locks: the SDK lock serialises every call into the library
// (the UI thread, the scheduler's mode threads, the view's poll, the lock
// watch and the driver's own threads) and is held by a series or live view
// for its whole run; a thread that holds it may call the guarded
// operations, which then use the lock they already hold. The acquisition
// lock is taken after the SDK lock, for the whole of an acquisition. The
// library's callback takes only the frame queue's mutex. A series feeds one
// save thread through the save queue. Every thread the driver starts is
// joined by it before it goes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraBase.h"
#include "cameras/pvcam/PvcamApi.h"
#include "cameras/pvcam/PvcamSettings.h"
#include "cameras/shared/CallbackFrameCamera.h"
#include "cameras/shared/CallbackSeries.h"
#include "cameras/shared/SdkLock.h"
#include "cameras/shared/TempLockWatcher.h"
#include "platform/Event.h"

namespace pvcam {
class PvcamLibrary;
}

// One frame of a run. The pixels are copied out of the library's ring
// before the frame is unlocked, so that a frame still waiting for its save
// cannot be overwritten by a later one.
struct _PVCAM_FRAME {
  std::vector<uint16_t> pixels;
  SYSTEMTIME arrivalTime;
  SYSTEMTIME exposureStart;
  int frameNumber = 0;  // from 0
};

// The bitmap of one frame (16-bit, width x height, frame row r on scan line
// r), flipped as asked. Null when the size is empty or FreeImage fails.
FIBITMAP* MakePvcamBitmap(const uint16_t* frame, int width, int height, bool flipHorizontal,
                          bool flipVertical);

class CPvcam64Base : public CCallbackFrameCamera<_PVCAM_FRAME> {
 public:
  static constexpr int kWaitSliceMs = 250;
  static constexpr int kExposeMinimumWaitMs = 5000;
  static constexpr size_t kMaxPathLength = 260;
  static constexpr int kLiveBufferFrames = 2;

  explicit CPvcam64Base(std::shared_ptr<CLogFile> log);
  ~CPvcam64Base() override;

  // --- the camera contract
  BOOL InitializeLibrary() override;
  BOOL UnInitializeLibrary() override;
  BOOL OpenCamera() override;
  BOOL OpenCamera(int id) override;
  BOOL CloseCamera() override;
  BOOL SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain, int count,
                     IMAGE_AREA* area) override;
  BOOL Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) override;
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                         int count, IMAGE_AREA* area) override;
  BOOL StopAcquisition() override;
  BOOL BuildImageList(IMAGE_INFO info) override;
  BOOL ConfigureCamera() override;
  BOOL GetReadoutTime(int& ms) override;
  BOOL UseExternalShutter() override { return FALSE; }
  BOOL GetTempSetpoint(double& setpoint) override;
  BOOL GetTemp(double& temp) override;
  BOOL NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                            platform::Event* abortEvent) override;
  void SerializeXML(XmlDocument& doc, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) override;
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  int GetCameraType() override { return CAMERA_QIMAGING; }
  int GetNumberPixels() override { return m_Settings.W * m_Settings.H; }
  std::string GetPreampGainName(int gain) override;
  BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) override;
  BOOL GetReadoutSpeed(std::string& speed, int& index) override;
  BOOL GetCurrentBitDepth(int& bits) override;
  int GetSetting_Binning() override;
  std::string GetSetting_CCDGainDefault() override;
  std::vector<std::string> GetSetting_CCDGainArray() override;
  BOOL GetSetting_EMGainSupported() override { return FALSE; }
  std::vector<int> GetSetting_EMGainRange() override { return {0, 0, 0}; }
  BOOL CloseExternalShutter() override { return FALSE; }
  BOOL RestoreExternalShutter() override { return FALSE; }
  std::string GetSetting_CCDGain() override;
  BOOL IsCameraIdle() override;
  BOOL GetReadoutPort(std::string& port, int& value) override;
  BOOL IsTempLocked() override { return CCameraBase::IsTempLocked(); }

  // --- library, cameras, open and close
  BOOL OpenCamera(int16_t id, BOOL quiet);
  BOOL OpenCameraByName(const std::string& name);
  BOOL CloseCamera(BOOL quiet);
  std::vector<std::string> GetCameraNames(BOOL refresh);
  std::string GetCameraDescription(const std::string& name) const;
  BOOL GetCameraIdByName(const std::string& name, int16_t& id) const;
  BOOL GetCameraNameById(int16_t id, std::string& name) const;
  _PVCAM_CAPABILITIES GetCapabilities() const { return m_Capabilities; }

  // --- parameters
  BOOL GetParam(uint32_t param, const char* name, int16_t attr, void* value);
  BOOL SetParam(uint32_t param, void* value);
  BOOL IsParamAvailable(uint32_t param, const char* name, BOOL quiet);
  BOOL GetEnumParam(std::vector<std::pair<int, std::string>>& list, uint32_t param,
                    const char* name);
  void PrintErrorMessage(int16_t code, const std::string& text);

  // --- port table (whole texts, case-sensitive; -1, "" or {} when nothing matches)
  std::vector<std::string> GetPortStrings() const;
  int GetPortValue(const std::string& port) const;
  std::vector<std::string> GetSpeedStrings(const std::string& port) const;
  int GetSpeedIndexByName(const std::string& port, const std::string& speed) const;
  std::string GetBitDepthString(const std::string& port, const std::string& speed) const;
  std::vector<std::string> GetGainStrings(const std::string& port, const std::string& speed) const;
  int GetGainValueByName(const std::string& port, const std::string& speed,
                         const std::string& gain) const;
  std::string GetGainStringByName(const std::string& port, const std::string& speed,
                                  int gain) const;
  int GetGainValue(int port, int speedIndex, const std::string& gain) const;
  int GetReadoutSpeedIndex(int port, int kHz);

  // --- the callback the library calls on its own thread
  static void EndOfFrameCallback(pvcam::FRAME_INFO* info, void* context);

  const _PVCAM64_SETTINGS& Settings() const { return m_Settings; }
  const std::vector<_PVCAM_PORT_OPTION>& PortTable() const { return m_PortTable; }
  const pvcam::rgn_type& Region() const { return m_Region; }
  uint32_t FrameSize() const { return m_nFrameSize; }
  int SetupCount() const { return m_nSetupCount; }
  int16_t Handle() const { return m_hCamera; }

 private:
  // Logs the library file the driver runs on, or why it could not be loaded.
  void LogLibraryFile();
  struct SaveContext : FRAME_SAVE_CONTEXT {
    int width = 0, height = 0;
  };
  enum class WaitEnd { Frame, Stopped, TimedOut };

  pvcam::PvcamLibrary& Lib();
  BOOL Report(const std::string& text);  // PrintErrorMessage of the last error; FALSE
  BOOL Available(uint32_t param, const char* name, BOOL quiet);
  BOOL BuildPortTable(BOOL quiet);
  void FillUnsetSettings();
  const _PVCAM_PORT_OPTION* PortAt(int position) const;
  const _PVCAM_SPEED_OPTION* ConfiguredSpeed() const;
  const _PVCAM_PORT_OPTION* FindPort(const std::string& port) const;
  const _PVCAM_SPEED_OPTION* FindSpeed(const std::string& port, const std::string& speed) const;
  BOOL SetupRegion(int exposureMs, int binning, int count, IMAGE_AREA* area);
  // PARAM_READOUT_TIME of the last set-up into the readout time (ms).
  BOOL ReadReadoutTime();
  BOOL ReadTemperature(uint32_t param, const char* name, double& value, std::atomic<double>& last,
                       const char* invalidText);
  int FrameWidth() const;
  int FrameHeight() const;
  WaitEnd WaitForFrame(CFrameQueue<_PVCAM_FRAME>::Lock& lock,
                       const std::vector<platform::Event*>& events, int64_t limitMs);
  void AcquireThread() override;
  void ContinuousThread() override;
  void SaveFrame(const SaveContext& context, _PVCAM_FRAME& frame);

  std::unique_ptr<pvcam::PvcamLibrary> m_pLibrary;
  int16_t m_hCamera = 0;
  std::mutex m_SetupLock;
  int16_t m_nCameraCount = 0;
  std::vector<_PVCAM_CAMERA_ENTRY> m_Cameras;
  std::vector<_PVCAM_PORT_OPTION> m_PortTable;
  _PVCAM_CAPABILITIES m_Capabilities;
  // InitializeLibrary is opening each camera for its description.
  bool m_bDescribing = false;
  // Exposure set-up.
  int m_nSetupExposureMs = 0;
  int m_nSetupBinning = 0;
  int m_nSetupCount = 0;  // 32-bit, so that long series keep their length
  pvcam::rgn_type m_Region;
  uint32_t m_nReadoutTime = 0;  // ms
  uint32_t m_nFrameSize = 0;    // pixels
  std::vector<uint16_t> m_FrameBuffer;
  std::vector<IMAGE_INFO> m_FrameInfos;
  int m_nFramesReceived = 0;
  _PVCAM64_SETTINGS m_Settings;
  // The library's lack of its own frame records has been logged.
  std::atomic<bool> m_bOwnFrameRecordLogged{false};
  CSdkLock m_SdkLock;
  std::mutex m_AcquisitionLock;
  std::vector<uint16_t> m_RingBuffer;
  CTempLockWatcher m_LockWatcher;
};

// Adds the PVCAM driver to the camera-driver registry.
void RegisterPvcamCameraDriver();

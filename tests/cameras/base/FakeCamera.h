#pragma once
// A small driver on the camera base, as a real driver would be written:
// series frames are exposed on the clock, handed to save threads with a
// save job, and joined before the camera closes.
#include <atomic>
#include <thread>

#include "appbase/log/LogFile.h"
#include "appbase/util/SystemTime.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraContext.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

inline constexpr int kFakeCameraType = 77;

struct _FAKE_SETTINGS : _CAMERA_SETTINGS {
  _FAKE_SETTINGS() : _CAMERA_SETTINGS(kFakeCameraType) {}
  int SensorWidth = 64;
  int SensorHeight = 48;
};

// The pixel value of frame f, row r, column c.
inline uint16_t FakePixel(int frame, int row, int col) {
  return static_cast<uint16_t>(frame * 1000 + row * 10 + col % 10);
}

class CFakeCamera : public CCameraBase {
 public:
  explicit CFakeCamera(std::shared_ptr<CLogFile> log) : CCameraBase(std::move(log)) {
    m_pSettings = &m_Settings;
  }
  ~CFakeCamera() override {
    StopThreads();
    JoinSaveThreads();
  }

  std::atomic<bool> failExtract{false};
  std::atomic<int> framesExposed{0};
  std::atomic<bool> ranContinuous{false};
  std::atomic<bool> ranSeries{false};
  _FAKE_SETTINGS m_Settings;

  BOOL InitializeLibrary() override { return m_bLibraryInitialized = TRUE; }
  BOOL UnInitializeLibrary() override {
    m_bLibraryInitialized = FALSE;
    return TRUE;
  }
  BOOL OpenCamera() override { return OpenCamera(0); }
  BOOL OpenCamera(int) override { return m_bCameraOpen = TRUE; }
  BOOL CloseCamera() override {
    StopThreads();
    JoinSaveThreads();
    m_bCameraOpen = FALSE;
    return TRUE;
  }
  BOOL SetupExposure(int exposureMs, int binning, const std::string&, int, int count,
                     IMAGE_AREA* area) override {
    m_nExposureCount = count;
    m_nExposureMs = exposureMs;
    if (area)
      m_ImageArea = *area;
    else
      SetImageArea(binning, 0, m_Settings.SensorWidth - 1, 0, m_Settings.SensorHeight - 1);
    return TRUE;
  }
  BOOL Expose(platform::Event* abortEvent, platform::MessageTarget*) override {
    CSingleLock lock(m_csAcquisition);
    for (int i = 0; i < m_nExposureCount; ++i)
      if (abortEvent && abortEvent->Wait(std::chrono::milliseconds(m_nExposureMs))) return TRUE;
    return TRUE;
  }
  BOOL SetupExposureCont(int exposureMs, int binning, const std::string& gain, int emGain,
                         int count, IMAGE_AREA* area) override {
    return SetupExposure(exposureMs, binning, gain, emGain, count, area);
  }
  BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent, IMAGE_INFO info,
                        platform::MessageTarget* targetWnd) override {
    StopThreads();
    BeginAcquisition(abortEvent, doneEvent, info, targetWnd);
    if (m_nExposureCount == -1)
      m_thread = std::thread([this] { ContinuousThread(); });
    else
      m_thread = std::thread([this] { AcquireThread(); });
    return TRUE;
  }
  BOOL StopAcquisition() override {
    m_hStopEvent.Set();
    return TRUE;
  }
  BOOL CleanupExposure() override {
    size_t pixels = FramePixels(m_ImageArea);
    if (!AllocateImageMemory(static_cast<unsigned>(pixels * m_nExposureCount), m_nExposureCount))
      return FALSE;
    for (int f = 0; f < m_nExposureCount; ++f) FillFrame(m_RawBuffer.data() + f * pixels, f);
    m_bRawDataReady = TRUE;
    return TRUE;
  }
  BOOL TestImageArea(IMAGE_AREA* area) override { return area && FramePixels(*area) > 0; }
  BOOL ConfigureCamera() override { return TRUE; }
  BOOL GetCameraInfo(std::string& info) override {
    info = "Fake camera";
    return TRUE;
  }
  BOOL GetReadoutTime(int& ms) override {
    ms = 0;
    return TRUE;
  }
  BOOL UseExternalShutter() override { return FALSE; }
  BOOL UseInternalShutter() override { return FALSE; }
  // Reads as a driver's: a failed read leaves the cached value alone.
  BOOL GetTempSetpoint(double& setpoint) override {
    ++temperatureReads;
    if (failTemperatureReads) return FALSE;
    setpoint = m_dLastTempSetpoint = setpointToReport;
    return TRUE;
  }
  BOOL GetTemp(double& temp) override {
    ++temperatureReads;
    if (failTemperatureReads) return FALSE;
    temp = m_dLastTemp = tempToReport;
    return TRUE;
  }
  BOOL NotifyWhenTempLocked(platform::Event* locked, platform::Event*, platform::Event*) override {
    locked->Set();  // no cooler: nothing to wait for
    return TRUE;
  }
  void SerializeXML(XmlDocument&, XmlNode&, BOOL save, _CAMERA_SETTINGS* record) override {
    ++serializeCalls;
    lastSerializeSave = save;
    lastSerializeRecord = record;
  }
  int serializeCalls = 0;
  BOOL lastSerializeSave = -1;
  _CAMERA_SETTINGS* lastSerializeRecord = nullptr;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) override {
    if (auto* mine = dynamic_cast<_FAKE_SETTINGS*>(settings.get())) m_Settings = *mine;
  }
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override {
    return std::make_shared<_FAKE_SETTINGS>(m_Settings);
  }
  BOOL GetAllowCoolerDisabling() override { return FALSE; }
  BOOL IsCoolerEnabled() override { return TRUE; }
  int GetCameraType() override { return kFakeCameraType; }
  int GetImageBitDepth() override { return 16; }
  int GetNumberPixels() override { return m_Settings.SensorWidth * m_Settings.SensorHeight; }
  std::string GetPreampGainName(int) override { return std::string(); }
  BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) override {
    out = nullptr;
    if (failExtract) return FALSE;
    const int w = FrameWidth(m_ImageArea), h = FrameHeight(m_ImageArea);
    out = FreeImage_AllocateT(FIT_UINT16, w, h, 16);
    if (!out) return FALSE;
    for (int r = 0; r < h; ++r) {
      auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(out, r));
      std::copy(frame + r * w, frame + (r + 1) * w, line);
    }
    return TRUE;
  }
  BOOL EnableCooler() override { return TRUE; }
  BOOL DisableCooler() override { return TRUE; }
  BOOL GetReadoutSpeed(std::string&, int&) override { return FALSE; }
  BOOL GetCurrentBitDepth(int& bits) override {
    bits = 16;
    return TRUE;
  }
  int GetSetting_Binning() override { return 1 | 2 | 4; }
  std::string GetSetting_CCDGainDefault() override { return std::string(); }
  std::vector<std::string> GetSetting_CCDGainArray() override { return {}; }
  BOOL GetSetting_EMGainSupported() override { return FALSE; }
  std::vector<int> GetSetting_EMGainRange() override { return {}; }
  BOOL CloseExternalShutter() override { return FALSE; }
  BOOL RestoreExternalShutter() override { return FALSE; }
  BOOL RestoreInternalShutter() override { return FALSE; }
  BOOL CloseInternalShutter() override { return FALSE; }
  BOOL OpenInternalShutter() override { return FALSE; }
  std::string GetSetting_CCDGain() override { return std::string(); }
  BOOL GetReadoutPort(std::string&, int&) override { return FALSE; }

  double tempToReport = 0.0;
  double setpointToReport = 0.0;
  bool failTemperatureReads = false;
  int temperatureReads = 0;

  // Test access to the base's state.
  using CCameraBase::m_bImageListBuilt;
  using CCameraBase::m_bRawDataReady;
  using CCameraBase::m_csAcquisition;
  using CCameraBase::m_dLastTemp;
  using CCameraBase::m_dLastTempSetpoint;
  using CCameraBase::m_nExposureCount;
  using CCameraBase::m_RawBuffer;
  using CCameraBase::MakeSaveJob;

 private:
  void FillFrame(uint16_t* out, int frame) const {
    const int w = FrameWidth(m_ImageArea), h = FrameHeight(m_ImageArea);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) out[r * w + c] = FakePixel(frame, r, c);
  }

  // Series: every frame is handed to a save thread with its own job and
  // runs beside the next exposure.
  void AcquireThread() {
    ranSeries = true;
    CSingleLock lock(m_csAcquisition);
    auto saves = CSeriesSaves::Create(m_pLog.get(), "CFakeCamera::AcquireThread()");
    if (!saves) {
      m_hAbortEvent->Set();
      return;
    }
    for (int i = 0; i < m_nExposureCount; ++i) {
      SYSTEMTIME start = GetUtcSystemTime();
      if (platform::WaitAny({m_hAbortEvent, m_hWaitStop},
                            std::chrono::milliseconds(m_nExposureMs)) != platform::WAIT_TIMEOUT)
        break;
      ++framesExposed;
      auto pixels = std::make_shared<std::vector<uint16_t>>(FramePixels(m_ImageArea));
      FillFrame(pixels->data(), i);
      IMAGE_SAVE_JOB job = MakeSaveJob("CFakeCamera::SaveThread() ");
      IMAGE_INFO info = StampFrameInfo(m_ImageInfo, i, start);
      IMAGE_AREA area = m_ImageArea;
      bool fail = failExtract;
      m_SaveThreads.Start(
          [job, pixels, info, area, fail] {
            BitmapPtr bitmap;
            if (!fail) {
              const int w = FrameWidth(area), h = FrameHeight(area);
              bitmap.reset(FreeImage_AllocateT(FIT_UINT16, w, h, 16));
              for (int r = 0; r < h; ++r)
                std::copy(pixels->begin() + r * w, pixels->begin() + (r + 1) * w,
                          reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap.get(), r)));
            }
            RunSaveSequence(job, std::move(bitmap), info);
          },
          saves);
    }
    // Drivers made without a log (the scheduler's fakes) still time out.
    if (!saves->WaitAll(GetSaveWait()) && m_pLog)
      m_pLog->LogError(
          "CFakeCamera::AcquireThread() Timeout waiting for all save threads to complete.");
    m_hDoneEvent->Set();
  }

  void ContinuousThread() {
    ranContinuous = true;
    CSingleLock lock(m_csAcquisition);
    for (int n = 0;; ++n) {
      if (platform::WaitAny({m_hAbortEvent, m_hWaitStop},
                            std::chrono::milliseconds(m_nExposureMs)) != platform::WAIT_TIMEOUT)
        break;
      std::vector<uint16_t> pixels(FramePixels(m_ImageArea));
      FillFrame(pixels.data(), n);
      FIBITMAP* bitmap = nullptr;
      ExtractImage(pixels.data(), bitmap);
      if (m_pTargetWnd && bitmap)
        m_pTargetWnd->Post(
            platform::WM_NEW_IMAGE, 0, 0,
            platform::MakePayload<CAMERA_IMAGE>(
                BitmapPtr(bitmap), StampFrameInfo(m_ImageInfo, n, GetUtcSystemTime())));
      else
        FreeImage_Unload(bitmap);
    }
    m_hDoneEvent->Set();
  }

  void StopThreads() {
    if (m_thread.joinable()) {
      m_hStopEvent.Set();
      m_thread.join();
    }
  }

  std::thread m_thread;
};

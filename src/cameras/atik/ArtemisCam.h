#pragma once
// The camera driver for Atik cameras (camera type 1, key "atik") on the
// Artemis library. Series are exposed on a thread of the driver with the
// camera state polled every 10 ms; each finished frame is saved on a save
// thread of its own; live view runs the same exposure loop without saving.
//
// Locks: those of CThreadedCamera; Expose also holds m_mutexAcquisition.
// Set-up, cooler, open and settings calls take no lock: the scheduler runs
// one mode at a time.
#include <memory>
#include <string>
#include <vector>

#include "cameras/shared/TempLockWatcher.h"
#include "cameras/shared/ThreadedCamera.h"
#include "hardware/instrument/InstrumentNames.h"

namespace atik {
class ArtemisLibrary;
}

struct _ATIK_SETTINGS : public _CAMERA_SETTINGS {
  _ATIK_SETTINGS() : _CAMERA_SETTINGS(CAMERA_ATIK) {}

  std::string CameraName;
  int CameraId = -1;
  int ExposureMs = -1;  // stored only; exposures take their time from SetupExposure
  BOOL PreviewMode = FALSE;
  double TargetTemp = -20.0;
  BOOL EnableCooler = TRUE;
  int RoiX = -1;
  int RoiY = -1;
  int RoiW = -1;
  int RoiH = -1;
  int Bin = -1;
  BOOL FlipHorizontal = TRUE;
  BOOL FlipVertical = FALSE;
  int RotateAngle = -90;
};

// One detected camera.
struct _ATIK_CAMERA_INFO {
  int DeviceIndex = -1;
  std::string Name;
  std::string Serial;
  int MaxBinX = 0;
  int MaxBinY = 0;
  double MaxTempSetpoint = 25.0;
  double MinTempSetpoint = -40.0;
  int SensorWidth = 0;  // from the camera's properties record
  int SensorHeight = 0;
  int ColourType = 0;  // 2 colour, else mono
};

// Orientation of the frames: rotation first, then the flips.
struct ATIK_ORIENTATION {
  int RotateAngle = 0;
  BOOL FlipHorizontal = FALSE;
  BOOL FlipVertical = FALSE;
};

// A 16-bit bitmap of one frame of the area's binned size, frame row r in
// scan line r, then rotated and flipped. Null when the area is empty or
// FreeImage fails.
FIBITMAP* MakeArtemisBitmap(const uint16_t* frame, const IMAGE_AREA& area,
                            const ATIK_ORIENTATION& orientation);

class CArtemisCam : public CThreadedCamera {
 public:
  explicit CArtemisCam(std::shared_ptr<CLogFile> log);
  ~CArtemisCam() override;

  BOOL InitializeLibrary() override;
  BOOL UnInitializeLibrary() override;
  BOOL OpenCamera() override;
  BOOL OpenCamera(int index) override;
  BOOL CloseCamera() override;
  BOOL SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain, int count,
                     IMAGE_AREA* area) override;
  BOOL Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) override;
  BOOL BuildImageList(IMAGE_INFO info) override;
  BOOL ConfigureCamera() override;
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
  int GetNumberPixels() override { return m_Settings.RoiW * m_Settings.RoiH; }
  BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) override;
  BOOL EnableCooler() override;
  BOOL DisableCooler() override;
  BOOL GetCurrentBitDepth(int& bits) override;
  int GetSetting_Binning() override;
  std::vector<std::string> GetSetting_CCDGainArray() override { return {}; }
  std::string GetSetting_CCDGain() override { return {}; }

  // Own operations (the settings page and the driver).
  BOOL DetectCameras();
  BOOL OpenCamera(const std::string& name);
  int GetCameraIdFromName(const std::string& name);
  std::string GetCameraDescription(const std::string& name);
  std::vector<std::string> GetCameraNames() const;
  double GetMaxTempSetpoint(const std::string& name);
  double GetMinTempSetpoint(const std::string& name);
  int GetSensorWidth(const std::string& name);
  int GetSensorHeight(const std::string& name);
  void LogArtemisError(int code, const std::string& text);
  static std::string ArtemisErrorName(int code);

  // Read-out estimate of one frame of the set-up area, milliseconds.
  int ReadoutEstimateMs() const;
  const _ATIK_SETTINGS& Settings() const { return m_Settings; }
  BOOL IsLibraryLoaded() const { return m_bLibraryLoaded; }
  const std::vector<uint16_t>& GetSeriesBuffer() const { return m_SeriesBuffer; }

 private:
  enum class ExposureResult { Done, Stopped, Failed };

  // One exposure: idle wait, start, poll until ready; the image buffer on
  // Done. `prefix` names the calling thread in the log lines.
  ExposureResult ExposeOne(const std::vector<platform::Event*>& events,
                           platform::MessageTarget* target, const std::string& prefix,
                           SYSTEMTIME& start, const uint16_t*& pixels);
  void AcquireThread() override;
  void ContinuousThread() override;
  const _ATIK_CAMERA_INFO* FindCamera(const std::string& name);
  ATIK_ORIENTATION Orientation() const;
  size_t FramePixelCount() const;

  _ATIK_SETTINGS m_Settings;
  void* m_hCamera = nullptr;
  std::vector<_ATIK_CAMERA_INFO> m_Cameras;
  BOOL m_bLibraryLoaded = FALSE;
  std::vector<uint16_t> m_SeriesBuffer;
  std::unique_ptr<atik::ArtemisLibrary> m_pLibrary;
  CTempLockWatcher m_TempLockWatcher;
};

// Adds the Atik driver to the camera-driver registry.
void RegisterArtemisCameraDriver();

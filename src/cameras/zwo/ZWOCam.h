#pragma once
// The camera driver for ZWO ASI cameras (camera type 9, key "zwo") on the
// ASI library. It follows the Atik driver: the two locks of
// CThreadedCamera (Expose takes neither), one save thread per frame,
// the same temperature-lock watch; it differs in the camera's controls and
// their capabilities, the region of interest, four image formats, exposure
// status polling and a video mode for live view.
#include <memory>
#include <string>
#include <vector>

#include "cameras/shared/TempLockWatcher.h"
#include "cameras/shared/ThreadedCamera.h"
#include "hardware/instrument/InstrumentNames.h"

namespace zwo {
class AsiLibrary;
}

struct _ZWO_SETTINGS : public _CAMERA_SETTINGS {
  _ZWO_SETTINGS() : _CAMERA_SETTINGS(CAMERA_ZWO) {}

  // A value equal to its default counts as unset.
  std::string CameraName;
  int CameraId = -1;
  int Gain = -1;
  int ExposureMs = -1;
  int WbRed = -1;
  int WbBlue = -1;
  int Brightness = -1;
  int Bandwidth = -1;
  int Flip = -1;
  int AutoExpMaxGain = -1;
  int AutoExpMaxExpMs = -1;
  int AutoExpTargetBrightness = -1;
  BOOL HighSpeedMode = FALSE;
  int TargetTemp = -999;
  BOOL EnableCooler = FALSE;
  BOOL AllowCoolerDisabling = FALSE;
  int ImageFormat = -1;
  int RoiX = -1;
  int RoiY = -1;
  int RoiW = -1;
  int RoiH = -1;
  int Bin = -1;
  int MaxFrameRate = 20;
};

// One connected camera as the library lists it.
struct _ZWO_CAMERA_INFO {
  std::string Name;
  int CameraID = -1;
  int MaxWidth = 0;
  int MaxHeight = 0;
  BOOL IsColorCam = FALSE;
  std::vector<int> SupportedBins;     // in the library's order
  std::vector<int> SupportedFormats;  // image types, in the library's order
};

// One control of a camera; ControlType -1 when a lookup found nothing.
struct _ZWO_CONTROL_CAPS {
  std::string Name;
  std::string Description;
  long MaxValue = 0;
  long MinValue = 0;
  long DefaultValue = 0;
  BOOL IsAutoSupported = FALSE;
  BOOL IsWritable = FALSE;
  int ControlType = -1;
};

// Control types the driver uses.
enum ZwoControl : int {
  ZWO_GAIN = 0,
  ZWO_EXPOSURE = 1,
  ZWO_WB_R = 3,
  ZWO_WB_B = 4,
  ZWO_BRIGHTNESS = 5,
  ZWO_BANDWIDTH = 6,
  ZWO_TEMPERATURE = 8,
  ZWO_FLIP = 9,
  ZWO_AUTO_MAX_GAIN = 10,
  ZWO_AUTO_MAX_EXP = 11,
  ZWO_AUTO_MAX_BRIGHTNESS = 12,
  ZWO_HIGH_SPEED_MODE = 14,
  ZWO_TARGET_TEMP = 16,
  ZWO_COOLER_ON = 17,
};

// A bitmap of one frame of the area's binned size in the image format,
// rows in order from scan line 0, then flipped vertically. Null for a
// format outside the table, an empty area or a FreeImage failure.
FIBITMAP* MakeZwoBitmap(int imageFormat, const unsigned char* frame, const IMAGE_AREA& area);

class CZWOCam : public CThreadedCamera {
 public:
  explicit CZWOCam(std::shared_ptr<CLogFile> log);
  ~CZWOCam() override;

  BOOL InitializeLibrary() override;
  BOOL UnInitializeLibrary() override;
  BOOL OpenCamera() override;
  BOOL OpenCamera(int cameraId) override;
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
  BOOL GetAllowCoolerDisabling() override { return m_Settings.AllowCoolerDisabling; }
  BOOL IsCoolerEnabled() override { return m_Settings.EnableCooler; }
  int GetCameraType() override { return CAMERA_ZWO; }
  int GetNumberPixels() override { return m_Settings.RoiW * m_Settings.RoiH; }
  BOOL ExtractImage(const uint16_t*, FIBITMAP*& out) override;
  // A frame of the given image format, the size of the image area, as a
  // bitmap (MakeZwoBitmap); FALSE and no bitmap for other formats.
  BOOL ConvertFrame(int imageFormat, const unsigned char* frame, FIBITMAP*& out) const;
  BOOL EnableCooler() override;
  BOOL DisableCooler() override;
  BOOL GetCurrentBitDepth(int& bits) override;
  int GetSetting_Binning() override;
  std::vector<std::string> GetSetting_CCDGainArray() override;
  std::string GetSetting_CCDGain() override;

  // Own operations (the settings page and the driver).
  int GetCameraIdFromName(const std::string& name);
  BOOL OpenCamera(const std::string& name);
  std::string GetCameraDescription(const std::string& name);
  std::vector<std::string> GetCameraNames() const;
  int GetMaxWidth(const std::string& name) const;
  int GetMaxHeight(const std::string& name) const;
  std::vector<std::string> GetSupportedImageFormats(const std::string& name) const;
  _ZWO_CONTROL_CAPS GetControlCaps(const std::string& name, int controlType);
  _ZWO_CONTROL_CAPS GetControlCap(int cameraId, int controlType);
  BOOL GetControlValue(int cameraId, int controlType, long& value, BOOL& isAuto);
  BOOL SetControlValue(int cameraId, int controlType, long value, BOOL isAuto);
  void LogAsiError(int code, const std::string& text);

  static std::string AsiErrorText(int code);
  static std::string GetControlName(int controlType);
  static std::string ImageFormatToText(int format);
  static int TextToImageFormat(const std::string& text);
  static int BitsPerPixel(int format);   // 0 outside the table
  static int BytesPerPixel(int format);  // 1 outside the table

  const _ZWO_SETTINGS& Settings() const { return m_Settings; }
  // Bytes of one frame of the set-up area in the set-up format.
  size_t FrameBytes() const;

 private:
  const _ZWO_CAMERA_INFO* FindCamera(const std::string& name) const;
  int RecordIndexOfId(int cameraId) const;
  const _ZWO_CONTROL_CAPS* FindCap(int cameraId, int controlType) const;
  BOOL LoadControlCaps(int cameraId);
  void ApplyCapabilityDefaults(int cameraId);
  void AcquireThread() override;
  // Live view runs the camera's video mode.
  void ContinuousThread() override { StreamVideoThread(); }
  void StreamVideoThread();

  _ZWO_SETTINGS m_Settings;
  std::vector<_ZWO_CAMERA_INFO> m_Cameras;
  std::vector<std::vector<_ZWO_CONTROL_CAPS>> m_ControlCaps;
  BOOL m_bLibraryLoaded = FALSE;
  std::vector<unsigned char> m_SeriesBuffer;
  std::unique_ptr<zwo::AsiLibrary> m_pLibrary;
  CTempLockWatcher m_TempLockWatcher;
};

// Adds the ZWO driver to the camera-driver registry.
void RegisterZWOCameraDriver();

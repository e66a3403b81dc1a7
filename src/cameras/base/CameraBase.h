#pragma once
// The camera contract. Exactly one driver object exists per configured
// camera; everything else reaches the camera through this class. A driver
// fills every virtual operation; where its camera lacks one it returns
// what the operation's comment gives as "absent".
//
// Threads: the SDK lock serialises calls into the vendor library among the
// UI thread, the view's poll and the driver's threads; the acquisition lock
// is held by a driver's acquisition threads for the duration of their
// exposures. Worker threads never touch a window: they post to
// m_pTargetWnd.
#include <FreeImage.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "cameras/base/CameraTypes.h"
#include "cameras/base/CriticalSection.h"
#include "cameras/base/ImageFiles.h"
#include "cameras/base/SaveSequence.h"
#include "platform/Event.h"

class CLogFile;
class CameraContext;
class XmlDocument;
class XmlNode;
namespace platform {
class MessageTarget;
}

// wParam of WM_PROGRESS for the progress of the whole series; (-1, 0)
// starts a series. lParam -1 hides the bar.
inline constexpr int kSeriesProgress = -1;

// Percent of an exposure done after `elapsedMs` of `expectedMs`, rounded
// and held within 0 to 100; an expected time of 0 or less is done at once.
int ExposureProgressPercent(int64_t elapsedMs, int64_t expectedMs);

// Lets the instrument read and write a driver's "CameraSettings" through
// the driver's SerializeXML. The first driver constructed calls it.
void InstallCameraSerializer();

class CCameraBase {
 public:
  explicit CCameraBase(std::shared_ptr<CLogFile> log);
  CCameraBase(const CCameraBase&) = delete;
  CCameraBase& operator=(const CCameraBase&) = delete;

  // Slot 0. The instrument deletes the driver through it; a driver joins
  // its own threads (JoinSaveThreads among them) in its destructor.
  virtual ~CCameraBase();
  // 1. Loads the vendor library and finds the cameras.
  virtual BOOL InitializeLibrary() = 0;
  // 2.
  virtual BOOL UnInitializeLibrary() = 0;
  // 3. Opens the camera the settings record chooses.
  virtual BOOL OpenCamera() = 0;
  // 4. Opens the camera with this library index or id.
  virtual BOOL OpenCamera(int index) = 0;
  // 5.
  virtual BOOL CloseCamera() = 0;
  // 6. Stores count and time, sets m_ImageArea from `area` or, without
  // one, the driver's default area, and pushes binning, gains and area.
  virtual BOOL SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int emGain,
                             int count, IMAGE_AREA* area) = 0;
  // 7. One synchronous exposure with progress messages; absent: 0.
  virtual BOOL Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) = 0;
  // 8. Set-up for continuous exposures (count -1) or a series.
  virtual BOOL SetupExposureCont(int exposureMs, int binning, const std::string& ccdGain,
                                 int emGain, int count, IMAGE_AREA* area) = 0;
  // 9. Stores the events, window and info (BeginAcquisition does that),
  // starts the continuous thread for count -1, else the series thread, and
  // returns TRUE at once. The driver then sets the done event once, or on a
  // failure the abort event.
  virtual BOOL StartAcquisition(platform::Event* abortEvent, platform::Event* doneEvent,
                                IMAGE_INFO info, platform::MessageTarget* targetWnd) = 0;
  // 10. Ends a running acquisition; absent: 0.
  virtual BOOL StopAcquisition() = 0;
  // 11. Fetches a finished exposure into m_RawBuffer; absent: 1.
  virtual BOOL CleanupExposure() = 0;
  // 12. Turns the raw buffer into m_ImageList (base body below).
  virtual BOOL BuildImageList(IMAGE_INFO info);
  // 13. The area is usable with its binning; absent: 0.
  virtual BOOL TestImageArea(IMAGE_AREA* area) = 0;
  // 14. Pushes the settings record to the open camera.
  virtual BOOL ConfigureCamera() = 0;
  // 15. One line on the camera's capabilities; absent: 0.
  virtual BOOL GetCameraInfo(std::string& info) = 0;
  // 16.
  virtual BOOL GetReadoutTime(int& ms) = 0;
  // 17, 18; absent: 0.
  virtual BOOL UseExternalShutter() = 0;
  virtual BOOL UseInternalShutter() = 0;
  // 19. Also stores m_dLastTempSetpoint.
  virtual BOOL GetTempSetpoint(double& setpoint) = 0;
  // 20. Also stores m_dLastTemp.
  virtual BOOL GetTemp(double& temp) = 0;
  // 21. Starts the lock watcher: locked when the sensor reaches its
  // setpoint, failed on time-out; set at once where no wait is needed.
  virtual BOOL NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                                    platform::Event* abortEvent) = 0;
  // 22. Reads or writes the "CameraSettings" element of `record`, or of the
  // driver's own record when null; records of other types are ignored.
  virtual void SerializeXML(XmlDocument& doc, XmlNode& node, BOOL save,
                            _CAMERA_SETTINGS* record) = 0;
  // 23. Copies the record into the driver's own when its type matches.
  virtual void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) = 0;
  // 24. A new copy of the driver's own record.
  virtual std::shared_ptr<_CAMERA_SETTINGS> GetSettings() = 0;
  // 25; absent: 0.
  virtual BOOL GetAllowCoolerDisabling() = 0;
  // 26. A driver without cooler control returns 1.
  virtual BOOL IsCoolerEnabled() = 0;
  // 27.
  virtual int GetCameraType() = 0;
  // 28; absent: 0.
  virtual int GetImageBitDepth() = 0;
  // 29. Sensor width times height.
  virtual int GetNumberPixels() = 0;
  // 30; absent: empty.
  virtual std::string GetPreampGainName(int index) = 0;
  // 31. A bitmap (oriented as the settings ask) from one raw frame; the
  // caller owns it. Absent: 0.
  virtual BOOL ExtractImage(const uint16_t* frame, FIBITMAP*& out) = 0;
  // 32, 33.
  virtual BOOL EnableCooler() = 0;
  virtual BOOL DisableCooler() = 0;
  // 34; absent: 0.
  virtual BOOL GetReadoutSpeed(std::string& speed, int& index) = 0;
  // 35.
  virtual BOOL GetCurrentBitDepth(int& bits) = 0;
  // 36. The binning factors offered, ORed together.
  virtual int GetSetting_Binning() = 0;
  // 37; absent: empty.
  virtual std::string GetSetting_CCDGainDefault() = 0;
  // 38; absent: empty.
  virtual std::vector<std::string> GetSetting_CCDGainArray() = 0;
  // 39; absent: 0.
  virtual BOOL GetSetting_EMGainSupported() = 0;
  // 40. The first value is the gain in use; absent: empty.
  virtual std::vector<int> GetSetting_EMGainRange() = 0;
  // 41 to 45; absent: 0.
  virtual BOOL CloseExternalShutter() = 0;
  virtual BOOL RestoreExternalShutter() = 0;
  virtual BOOL RestoreInternalShutter() = 0;
  virtual BOOL CloseInternalShutter() = 0;
  virtual BOOL OpenInternalShutter() = 0;
  // 46; absent: empty.
  virtual std::string GetSetting_CCDGain() = 0;
  // 47. TRUE when no thread holds the acquisition lock (not taken).
  virtual BOOL IsCameraIdle();
  // 48; absent: 0.
  virtual BOOL GetReadoutPort(std::string& port, int& index) = 0;
  // 49. |last temperature - last setpoint| below one degree.
  virtual BOOL IsTempLocked();

  // Raw frames and the image list.
  // Sizes m_RawBuffer to `uStreamSize` zeroed pixels; FALSE when the
  // memory cannot be had (`nExpTotal` only names the series in the log).
  BOOL AllocateImageMemory(unsigned uStreamSize, int nExpTotal);
  void FreeRawBuffer();
  std::vector<uint16_t>& GetRawBuffer() { return m_RawBuffer; }
  BOOL FreeImageList();
  // The built list, else an empty one. Entries whose frame failed hold no
  // bitmap.
  const std::vector<CAMERA_IMAGE>& GetImageList() const;
  int GetImageCount() const { return static_cast<int>(m_ImageList.size()); }

  IMAGE_AREA GetImageArea() const { return m_ImageArea; }
  void SetImageArea(int binning, int hStart, int hEnd, int vStart, int vEnd);
  void SetImageArea(const IMAGE_AREA& area) { m_ImageArea = area; }
  int GetExposureMs() const { return m_nExposureMs; }
  int GetExposureCount() const { return m_nExposureCount; }
  double GetLastTemp() const { return m_dLastTemp; }
  double GetLastTempSetpoint() const { return m_dLastTempSetpoint; }
  // A record carrying only the type of the driver's own record.
  _CAMERA_SETTINGS GetBaseSettings() const;
  BOOL IsLibraryInitialized() const { return m_bLibraryInitialized; }
  BOOL IsCameraOpen() const { return m_bCameraOpen; }
  BOOL IsSdkBusy() const { return m_csSdk.IsLocked(); }
  BOOL IsSdkIdle() const { return !m_csSdk.IsLocked(); }
  BOOL IsAcquiring() const { return m_csAcquisition.IsLocked(); }
  void SetFilterIndex(int index) { m_nFilterIndex = index; }
  int GetFilterIndex() const { return m_nFilterIndex; }

  // The series' wait for its saves, from the context (5 s).
  std::chrono::milliseconds GetSaveWait() const;

  // Image files.
  // The output switches of the next acquisition; the mode threads set them
  // before every StartAcquisition. The second form also names the image
  // root that every saved path must stay under.
  void SetOutputFile(const std::string& outputTemplate, BOOL png, BOOL tiff, BOOL overwriteCheck,
                     BOOL progressMessages);
  void SetOutputFile(const std::string& outputTemplate, BOOL png, BOOL tiff, BOOL overwriteCheck,
                     BOOL progressMessages, const std::string& imageRoot);
  const std::string& GetOutputTemplate() const { return m_strOutputTemplate; }
  // Format 0 PNG with tags, 1 TIFF; the path is used as given.
  BOOL SaveImage(const std::string& path, int format, FIBITMAP* bitmap, const IMAGE_INFO& info);
  BOOL SaveImage(const std::string& path, int index, int format);
  BOOL WritePngMetadata(const IMAGE_INFO& info, FIBITMAP* bitmap);
  BOOL AddPngTextTag(const std::string& key, const std::string& value, FIBITMAP* bitmap);

  // The program around the driver; the program-wide context unless one
  // was set for this driver.
  std::shared_ptr<CameraContext> GetContext() const;
  void SetContext(std::shared_ptr<CameraContext> context);

  // The frames of the last acquisition started that were not saved, with
  // the reason; complete once that acquisition has set its done event.
  std::shared_ptr<const CUnsavedFrames> GetUnsavedFrames() const;

 protected:
  // What StartAcquisition stores before it starts a thread: the events,
  // the window and the info; the stop event becomes the waited stop.
  void BeginAcquisition(platform::Event* abortEvent, platform::Event* doneEvent,
                        const IMAGE_INFO& info, platform::MessageTarget* targetWnd);
  // A save job with copies of the current output switches, filter index,
  // window, log and the manual acquisition number; `prefix` starts every
  // line the save writes.
  IMAGE_SAVE_JOB MakeSaveJob(const std::string& prefix) const;
  // The frame's info with its number, start and, where the instrument has
  // a temperature controller, the filter temperature stamped.
  IMAGE_INFO StampFrameInfo(const IMAGE_INFO& info, int frameNumber, SYSTEMTIME start) const;
  // Waits for every save thread of this driver; drivers call it before
  // they close the camera and in their destructors.
  void JoinSaveThreads() { m_SaveThreads.JoinAll(); }

  std::shared_ptr<CLogFile> m_pLog;
  BOOL m_bLibraryInitialized = FALSE;
  BOOL m_bCameraOpen = FALSE;
  BOOL m_bRawDataReady = FALSE;
  BOOL m_bImageListBuilt = FALSE;
  int m_nExposureCount = 0;  // -1: continuous
  int m_nExposureMs = 0;
  int m_nReadoutTimeMs = 0;
  int m_nFilterIndex = 0;
  // Written by whichever thread reads the camera (the view's poll, the lock
  // watch, the schedule).
  std::atomic<double> m_dLastTemp{0.0};
  std::atomic<double> m_dLastTempSetpoint{0.0};
  platform::Event m_hStopEvent{platform::Event::Reset::Auto};
  IMAGE_INFO m_ImageInfo;
  std::vector<CAMERA_IMAGE> m_ImageList;
  std::vector<uint16_t> m_RawBuffer;
  platform::Event* m_hWaitStop = nullptr;
  platform::Event* m_hDoneEvent = nullptr;
  platform::Event* m_hAbortEvent = nullptr;
  platform::MessageTarget* m_pTargetWnd = nullptr;
  mutable CCriticalSection m_csSdk;
  mutable CCriticalSection m_csAcquisition;
  std::string m_strOutputTemplate;
  BOOL m_bSavePNG = FALSE;
  BOOL m_bSaveTIFF = FALSE;
  BOOL m_bOverwriteCheck = FALSE;
  BOOL m_bProgressMessages = FALSE;
  IMAGE_AREA m_ImageArea;
  // The driver's own record, a member of the derived class.
  _CAMERA_SETTINGS* m_pSettings = nullptr;
  // Root every saved path must stay under ("" when the caller named none).
  std::string m_strImageRoot;
  CSaveThreads m_SaveThreads;

 private:
  std::shared_ptr<CameraContext> m_pContext;
  // One record for each acquisition, so a save that outlives its series
  // never counts against the next.
  mutable std::mutex m_unsavedLock;
  std::shared_ptr<CUnsavedFrames> m_pUnsaved = std::make_shared<CUnsavedFrames>();
};

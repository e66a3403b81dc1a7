#include "cameras/atik/ArtemisCam.h"

#include <algorithm>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/base/CameraContext.h"
#include "cameras/shared/CameraSettingsXml.h"
#include "cameras/shared/DriverSettings.h"
#include "cameras/shared/LibraryFileLog.h"
#include "cameras/shared/SeriesSupport.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

using namespace std::chrono_literals;
using text_format::Format;

#define ATIK_LOG(level, ...)                \
  do {                                      \
    if (m_pLog) m_pLog->level(__VA_ARGS__); \
  } while (0)

namespace {

constexpr auto kPollInterval = 10ms;
constexpr double kMaxTempSetpoint = 25.0;
constexpr double kMinTempSetpoint = -40.0;

}  // namespace

FIBITMAP* MakeArtemisBitmap(const uint16_t* frame, const IMAGE_AREA& area,
                            const ATIK_ORIENTATION& orientation) {
  const int width = FrameWidth(area);
  const int height = FrameHeight(area);
  if (!frame || width <= 0 || height <= 0) return nullptr;
  FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16);
  if (!bitmap) return nullptr;
  for (int r = 0; r < height; ++r)
    std::memcpy(FreeImage_GetScanLine(bitmap, r), frame + static_cast<size_t>(r) * width,
                static_cast<size_t>(width) * sizeof(uint16_t));
  if (orientation.RotateAngle % 360 != 0) {
    FIBITMAP* rotated = FreeImage_Rotate(bitmap, orientation.RotateAngle);
    FreeImage_Unload(bitmap);
    if (!rotated) return nullptr;
    bitmap = rotated;
  }
  if (orientation.FlipHorizontal) FreeImage_FlipHorizontal(bitmap);
  if (orientation.FlipVertical) FreeImage_FlipVertical(bitmap);
  return bitmap;
}

CArtemisCam::CArtemisCam(std::shared_ptr<CLogFile> log)
    : CThreadedCamera(std::move(log)), m_pLibrary(std::make_unique<atik::ArtemisLibrary>()) {
  m_pSettings = &m_Settings;
}

CArtemisCam::~CArtemisCam() {
  m_TempLockWatcher.Stop();
  // A live view runs until stopped; the driver is going, so stop it.
  EndAcquisition();
  CloseCamera();
  if (m_bLibraryLoaded) UnInitializeLibrary();
}

std::string CArtemisCam::ArtemisErrorName(int code) {
  static const char* const kNames[] = {"ARTEMIS_OK",
                                       "ARTEMIS_INVALID_PARAMETER",
                                       "ARTEMIS_NOT_CONNECTED",
                                       "ARTEMIS_NOT_IMPLEMENTED",
                                       "ARTEMIS_NO_RESPONSE",
                                       "ARTEMIS_INVALID_FUNCTION",
                                       "ARTEMIS_NOT_INITIALIZED",
                                       "ARTEMIS_OPERATION_FAILED"};
  if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
  return Format("Unknown error code (%d).", code);
}

void CArtemisCam::LogArtemisError(int code, const std::string& text) {
  LogNamedError(m_pLog.get(), text, ArtemisErrorName(code));
}

// --- library and detection

BOOL CArtemisCam::InitializeLibrary() {
  if (m_bLibraryLoaded) return TRUE;
  const bool loaded = m_pLibrary->Load();
  LogCameraLibraryFile(m_pLog.get(), "CArtemisCam::InitializeLibrary()", loaded,
                       loaded ? atik::ArtemisLoader::LoadedPath() : std::string(),
                       atik::ArtemisLoader::LibraryFile(), atik::ArtemisLoader::LoadError());
  if (!loaded) return FALSE;
  const int api = m_pLibrary->ArtemisAPIVersion();
  const int dll = m_pLibrary->ArtemisDLLVersion();
  ATIK_LOG(LogDebug, "CArtemisCam::InitializeLibrary() Artemis API Version = %d", api);
  ATIK_LOG(LogDebug, "CArtemisCam::InitializeLibrary() Artemis DLL Version = %d", dll);
  if (api != dll) {
    ATIK_LOG(LogError,
             "CArtemisCam::InitializeLibrary() Artemis API and DLL versions do not match.");
    return FALSE;
  }
  m_bLibraryLoaded = TRUE;
  m_bLibraryInitialized = TRUE;
  DetectCameras();
  return TRUE;
}

BOOL CArtemisCam::UnInitializeLibrary() {
  if (m_bLibraryLoaded) {
    m_pLibrary->Release();
    ATIK_LOG(LogDebug, "CArtemisCam::UnInitializeLibrary() Library uninitialized.");
    m_bLibraryLoaded = FALSE;
  }
  m_bLibraryInitialized = FALSE;
  return TRUE;
}

BOOL CArtemisCam::DetectCameras() {
  if (!m_bLibraryLoaded) {
    ATIK_LOG(LogError, "CArtemisCam::DetectCameras() Library is not initialized.");
    return FALSE;
  }
  auto& lib = *m_pLibrary;
  m_Cameras.clear();
  for (int i = 0; i < atik::kArtemisMaxDevices; ++i) {
    if (!lib.ArtemisDeviceIsPresent(i) || !lib.ArtemisDeviceIsCamera(i)) continue;
    char name[atik::kArtemisTextBufferSize] = {};
    char serial[atik::kArtemisTextBufferSize] = {};
    if (!lib.ArtemisDeviceName(i, name)) {
      ATIK_LOG(LogError, "CArtemisCam::InitializeLibrary() Error getting device name of camera %d.",
               i);
      continue;
    }
    if (!lib.ArtemisDeviceSerial(i, serial)) {
      ATIK_LOG(LogError,
               "CArtemisCam::InitializeLibrary() Error getting device serial number of camera %d.",
               i);
      continue;
    }
    atik::ArtemisHandle h = lib.ArtemisConnect(i);
    if (!h) {
      ATIK_LOG(LogError, "CArtemisCam::InitializeLibrary() Error connecting to camera %d.", i);
      continue;
    }
    _ATIK_CAMERA_INFO info;
    info.DeviceIndex = i;
    info.Name = name;
    info.Serial = serial;
    atik::ArtemisPropertiesRecord props;
    int colour = 0, offsets[4] = {};
    bool ok = false;
    if (int err = lib.ArtemisProperties(h, &props)) {
      LogArtemisError(
          err,
          Format("CArtemisCam::InitializeLibrary() Error getting properties of camera %d.", i));
    } else if (lib.ArtemisColourProperties(h, &colour, &offsets[0], &offsets[1], &offsets[2],
                                           &offsets[3])) {
      ATIK_LOG(LogError,
               "CArtemisCam::InitializeLibrary() Error getting color properties from camera %d.",
               i);
    } else if (lib.ArtemisGetMaxBin(h, &info.MaxBinX, &info.MaxBinY)) {
      ATIK_LOG(LogError,
               "CArtemisCam::InitializeLibrary() Error getting max binning from camera %d.", i);
    } else {
      ok = true;
    }
    if (!lib.ArtemisDisconnect(h))
      ATIK_LOG(LogError, "CArtemisCam::InitializeLibrary() Error disconnecting from camera %d.", i);
    if (!ok) continue;
    info.SensorWidth = props.nPixelsX;
    info.SensorHeight = props.nPixelsY;
    info.ColourType = colour;
    info.MaxTempSetpoint = kMaxTempSetpoint;
    info.MinTempSetpoint = kMinTempSetpoint;
    ATIK_LOG(LogDebug,
             "CArtemisCam::InitializeLibrary() Detected camera with id %d, name %s, and s/n %s", i,
             name, serial);
    m_Cameras.push_back(std::move(info));
  }
  return TRUE;
}

// --- open and close

BOOL CArtemisCam::OpenCamera() {
  return OpenCamera(m_Settings.CameraId);
}

BOOL CArtemisCam::OpenCamera(int id) {
  ATIK_LOG(LogDebug, "CArtemisCam::OpenCamera() Opening camera with id %d.", id);
  if (!m_bLibraryLoaded && !InitializeLibrary()) return FALSE;
  auto it = std::find_if(m_Cameras.begin(), m_Cameras.end(),
                         [id](const _ATIK_CAMERA_INFO& c) { return c.DeviceIndex == id; });
  if (it == m_Cameras.end()) {
    ATIK_LOG(LogError, "CArtemisCam::OpenCamera() Camera id %d not valid.", id);
    return FALSE;
  }
  atik::ArtemisHandle h = m_pLibrary->ArtemisConnect(id);
  if (!h) {
    ATIK_LOG(LogError, "CArtemisCam::InitializeLibrary() Error connecting to camera %d (%s).", id,
             it->Name.c_str());
    return FALSE;
  }
  m_hCamera = h;
  m_bCameraOpen = TRUE;
  // A read-out area never chosen on the settings page is the whole sensor,
  // as the page would have filled it.
  if (m_Settings.RoiX < 0 || m_Settings.RoiY < 0 || m_Settings.RoiW <= 0 || m_Settings.RoiH <= 0) {
    m_Settings.RoiX = 0;
    m_Settings.RoiY = 0;
    m_Settings.RoiW = it->SensorWidth;
    m_Settings.RoiH = it->SensorHeight;
  }
  return TRUE;
}

BOOL CArtemisCam::OpenCamera(const std::string& name) {
  auto it = std::find_if(m_Cameras.begin(), m_Cameras.end(),
                         [&](const _ATIK_CAMERA_INFO& c) { return c.Name == name; });
  if (it == m_Cameras.end()) {
    ATIK_LOG(LogError, "CArtemisCam::OpenCamera() Camera name %s not valid.", name.c_str());
    return FALSE;
  }
  return OpenCamera(it->DeviceIndex);
}

BOOL CArtemisCam::CloseCamera() {
  {
    std::lock_guard sdk(m_mutexSdk);
    std::lock_guard acquisition(m_mutexAcquisition);
    if (m_bCameraOpen && m_pLibrary->ArtemisIsConnected(m_hCamera)) {
      ATIK_LOG(LogDebug, "CArtemisCam::CloseCamera() Closing camera with id %d.",
               m_Settings.CameraId);
      if (!m_pLibrary->ArtemisDisconnect(m_hCamera))
        ATIK_LOG(LogError, "CArtemisCam::CloseCamera() Error disconnecting from camera %d.",
                 m_Settings.CameraId);
    }
    m_bCameraOpen = FALSE;
    m_hCamera = nullptr;
  }
  JoinSaveThreads();
  return TRUE;
}

// --- exposure set-up

size_t CArtemisCam::FramePixelCount() const {
  return FramePixels(m_ImageArea);
}

int CArtemisCam::ReadoutEstimateMs() const {
  const auto pixels = static_cast<int64_t>(FramePixelCount());
  return static_cast<int>(m_Settings.PreviewMode ? pixels / 1000 : pixels / 550);
}

ATIK_ORIENTATION CArtemisCam::Orientation() const {
  return {m_Settings.RotateAngle, m_Settings.FlipHorizontal, m_Settings.FlipVertical};
}

BOOL CArtemisCam::SetupExposure(int exposureMs, int binning, const std::string&, int, int count,
                                IMAGE_AREA* area) {
  m_nExposureCount = count;
  m_nExposureMs = exposureMs;
  // The camera reads out the settings' area.
  const IMAGE_AREA roiArea{binning, m_Settings.RoiX, m_Settings.RoiX + m_Settings.RoiW - 1,
                           m_Settings.RoiY, m_Settings.RoiY + m_Settings.RoiH - 1};
  if (!ChooseImageArea(area, roiArea, m_ImageArea, m_pLog.get(), "CArtemisCam::SetupExposure()",
                       "read-out area"))
    return FALSE;
  m_Settings.Bin = binning;
  if (int err = m_pLibrary->ArtemisBin(m_hCamera, binning, binning)) {
    LogArtemisError(err,
                    Format("CArtemisCam::SetupExposure() Error setting binning to %d", binning));
    return FALSE;
  }
  if (int err = m_pLibrary->ArtemisSubframe(m_hCamera, m_Settings.RoiX, m_Settings.RoiY,
                                            m_Settings.RoiW, m_Settings.RoiH)) {
    LogArtemisError(err,
                    Format("CArtemisCam::SetupExposure() Error setting subframe to (%d,%d,%d,%d)",
                           m_Settings.RoiX, m_Settings.RoiY, m_Settings.RoiW, m_Settings.RoiH));
    return FALSE;
  }
  if (int err = m_pLibrary->ArtemisSetPreview(m_hCamera, m_Settings.PreviewMode != 0)) {
    LogArtemisError(err, Format("CArtemisCam::SetupExposure() Error setting preview mode to %s.",
                                m_Settings.PreviewMode ? "enabled" : "disabled"));
    return FALSE;
  }
  return TRUE;
}

BOOL CArtemisCam::GetCurrentBitDepth(int& bits) {
  bits = 16;
  return TRUE;
}

// --- one exposure

CArtemisCam::ExposureResult CArtemisCam::ExposeOne(const std::vector<platform::Event*>& events,
                                                   platform::MessageTarget* target,
                                                   const std::string& prefix, SYSTEMTIME& start,
                                                   const uint16_t*& pixels) {
  auto& lib = *m_pLibrary;
  auto& clock = platform::GetClock();
  const bool isExpose = prefix == "CArtemisCam::Expose()";
  auto fault = [&] {
    ATIK_LOG(LogError, "%s Camera reports something has gone wrong with the camera.",
             prefix.c_str());
    return ExposureResult::Failed;
  };

  // Wait until the camera is idle. A stop or abort seen here ends the
  // series before the exposure starts: the wait has taken the signal.
  for (;;) {
    const int state = lib.ArtemisCameraState(m_hCamera);
    if (state == atik::CAMERA_ERROR) return fault();
    if (state == atik::CAMERA_IDLE) break;
    if (platform::WaitAny(events, kPollInterval) != platform::WAIT_TIMEOUT)
      return ExposureResult::Stopped;
  }

  start = GetUtcSystemTime();
  const auto steadyStart = clock.SteadyNow();
  const int64_t expectedMs = static_cast<int64_t>(ReadoutEstimateMs()) + m_nExposureMs;
  if (int err = lib.ArtemisStartExposureMS(m_hCamera, m_nExposureMs)) {
    if (isExpose)
      ATIK_LOG(LogError, "%s Error starting exposure.", prefix.c_str());
    else
      LogArtemisError(err, prefix + " Error starting exposure.");
    return ExposureResult::Failed;
  }
  for (;;) {
    if (lib.ArtemisCameraState(m_hCamera) == atik::CAMERA_ERROR) return fault();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.SteadyNow() - steadyStart);
    PostProgress(target, m_nFilterIndex, ExposureProgressPercent(elapsed.count(), expectedMs));
    if (platform::WaitAny(events, kPollInterval) != platform::WAIT_TIMEOUT) {
      if (int err = lib.ArtemisStopExposure(m_hCamera))
        LogArtemisError(err, prefix + " Error stopping the exposure.");
      return ExposureResult::Stopped;
    }
    if (lib.ArtemisImageReady(m_hCamera)) break;
  }
  PostProgress(target, m_nFilterIndex, 100);
  int x, y, w, h, bx, by;
  const int err = lib.ArtemisGetImageData(m_hCamera, &x, &y, &w, &h, &bx, &by);
  pixels = lib.ArtemisImageBuffer(m_hCamera);
  if (!pixels) {
    LogArtemisError(err, prefix + " Error getting data from camera.");
    return ExposureResult::Failed;
  }
  return ExposureResult::Done;
}

// --- acquisitions

void CArtemisCam::AcquireThread() {
  const size_t pixelCount = FramePixelCount();
  const IMAGE_AREA area = m_ImageArea;
  const ATIK_ORIENTATION orientation = Orientation();
  RunSeries("CArtemisCam::ExtractAndSaveThread() ", "CArtemisCam::AcquireThread()",
            [&](int i, const SeriesRun& run) {
              SYSTEMTIME start;
              const uint16_t* buffer = nullptr;
              const ExposureResult result = ExposeOne(
                  run.events, m_pTargetWnd, "CArtemisCam::AcquireThread()", start, buffer);
              if (result == ExposureResult::Failed) return FrameResult::Failed;
              if (result == ExposureResult::Stopped) return FrameResult::Stopped;
              auto pixels = std::make_shared<std::vector<uint16_t>>(buffer, buffer + pixelCount);
              const IMAGE_INFO info = StampFrameInfo(m_ImageInfo, i, start);
              m_SaveThreads.Start(
                  [job = run.job, pixels, info, area, orientation] {
                    RunSaveSequence(
                        job, BitmapPtr(MakeArtemisBitmap(pixels->data(), area, orientation)), info);
                  },
                  run.saves);
              return FrameResult::Taken;
            });
}

void CArtemisCam::ContinuousThread() {
  platform::Event* abort = m_hAbortEvent;
  platform::Event* done = m_hDoneEvent;
  std::lock_guard acquisition(m_mutexAcquisition);
  const auto events = WaitedEvents(m_hAbortEvent, m_hWaitStop);
  if (platform::WaitAny(events, 0ms) != platform::WAIT_TIMEOUT) {
    SetIfGiven(done);
    return;
  }
  const IMAGE_AREA area = m_ImageArea;
  const ATIK_ORIENTATION orientation = Orientation();
  for (int n = 0;; ++n) {
    SYSTEMTIME start;
    const uint16_t* buffer = nullptr;
    const ExposureResult result =
        ExposeOne(events, m_pTargetWnd, "CArtemisCam::ContinuousThread()", start, buffer);
    if (result == ExposureResult::Failed) {
      SetIfGiven(abort);
      return;
    }
    if (result == ExposureResult::Stopped) break;
    PostLiveImage(m_pTargetWnd, BitmapPtr(MakeArtemisBitmap(buffer, area, orientation)),
                  StampFrameInfo(m_ImageInfo, n, start));
    if (platform::WaitAny(events, 0ms) != platform::WAIT_TIMEOUT) break;
  }
  SetIfGiven(done);
}

BOOL CArtemisCam::Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) {
  const int count = m_nExposureCount;
  const size_t pixelCount = FramePixelCount();
  m_SeriesBuffer.assign(pixelCount * static_cast<size_t>(std::max(count, 0)), 0);
  if (m_bProgressMessages) PostProgress(targetWnd, kSeriesProgress, 0);
  std::lock_guard acquisition(m_mutexAcquisition);
  std::vector<platform::Event*> events;
  if (abortEvent) events.push_back(abortEvent);
  for (int i = 0; i < count; ++i) {
    SYSTEMTIME start;
    const uint16_t* buffer = nullptr;
    const ExposureResult result =
        ExposeOne(events, targetWnd, "CArtemisCam::Expose()", start, buffer);
    if (result == ExposureResult::Failed) {
      if (abortEvent) abortEvent->Set();
      return FALSE;
    }
    if (result == ExposureResult::Stopped) return TRUE;
    std::copy(buffer, buffer + pixelCount,
              m_SeriesBuffer.begin() + static_cast<ptrdiff_t>(i * pixelCount));
  }
  return TRUE;
}

BOOL CArtemisCam::BuildImageList(IMAGE_INFO info) {
  FillImageList(m_ImageList, m_SeriesBuffer, m_nExposureCount, info, [this](const uint16_t* frame) {
    FIBITMAP* bitmap = nullptr;
    ExtractImage(frame, bitmap);
    return bitmap;
  });
  m_bImageListBuilt = TRUE;
  return TRUE;
}

BOOL CArtemisCam::ExtractImage(const uint16_t* frame, FIBITMAP*& out) {
  out = MakeArtemisBitmap(frame, m_ImageArea, Orientation());
  return out ? TRUE : FALSE;
}

// --- cooling

BOOL CArtemisCam::ConfigureCamera() {
  if (m_Settings.EnableCooler)
    EnableCooler();
  else
    DisableCooler();
  return TRUE;
}

BOOL CArtemisCam::EnableCooler() {
  const int setpoint = static_cast<int>(m_Settings.TargetTemp * 100.0);
  if (int err = m_pLibrary->ArtemisSetCooling(m_hCamera, setpoint)) {
    LogArtemisError(err, "CArtemisCam::EnableCooler() Error enabling cooler.");
    return FALSE;
  }
  return TRUE;
}

BOOL CArtemisCam::DisableCooler() {
  if (int err = m_pLibrary->ArtemisCoolerWarmUp(m_hCamera)) {
    LogArtemisError(err, "CArtemisCam::DisableCooler() Error disabling cooler.");
    return FALSE;
  }
  return TRUE;
}

BOOL CArtemisCam::GetTemp(double& temp) {
  std::lock_guard sdk(m_mutexSdk);
  if (!m_bCameraOpen || !m_hCamera) return FALSE;
  int sensors = 0;
  if (int err = m_pLibrary->ArtemisTemperatureSensorInfo(m_hCamera, 0, &sensors)) {
    LogArtemisError(err, "CArtemisCam::GetTemp() Error getting number of temperature sensors.");
    return FALSE;
  }
  if (sensors < 1) return FALSE;
  int value = 0;
  if (int err = m_pLibrary->ArtemisTemperatureSensorInfo(m_hCamera, 1, &value)) {
    LogArtemisError(err, "CArtemisCam::GetTemp() Error getting temperature.");
    return FALSE;
  }
  temp = value / 100.0;
  m_dLastTemp = temp;
  return TRUE;
}

BOOL CArtemisCam::GetTempSetpoint(double& setpoint) {
  std::lock_guard sdk(m_mutexSdk);
  if (!m_bCameraOpen || !m_hCamera) return FALSE;
  int flags = 0, level = 0, minLevel = 0, maxLevel = 0, value = 0;
  if (int err =
          m_pLibrary->ArtemisCoolingInfo(m_hCamera, &flags, &level, &minLevel, &maxLevel, &value)) {
    LogArtemisError(err, "CArtemisCam::GetTempSetpoint() Error getting temperature setpoint.");
    return FALSE;
  }
  setpoint = value / 100.0;
  m_dLastTempSetpoint = setpoint;
  return TRUE;
}

BOOL CArtemisCam::NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                                       platform::Event* abortEvent) {
  m_TempLockWatcher.WatchCamera(*this, m_pLog, lockedEvent, failedEvent, abortEvent,
                                "CArtemisCam::NotifyTempLockedThread()");
  return TRUE;
}

// --- settings

void CArtemisCam::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  if (auto* atik = SettingsOfType<_ATIK_SETTINGS>(settings.get(), CAMERA_ATIK)) m_Settings = *atik;
}

std::shared_ptr<_CAMERA_SETTINGS> CArtemisCam::GetSettings() {
  return std::make_shared<_ATIK_SETTINGS>(m_Settings);
}

void CArtemisCam::SerializeXML(XmlDocument&, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) {
  _ATIK_SETTINGS* s = SettingsOfType<_ATIK_SETTINGS>(record ? record : &m_Settings, CAMERA_ATIK);
  if (!s) return;
  CameraSettingsXml xml(node, save);
  if (save) xml.Key("CameraType", "atik");
  xml.Text("CameraName", s->CameraName, "");
  xml.Int("CameraId", s->CameraId, -1);
  xml.Int("ExposureMs", s->ExposureMs, -1);
  xml.Bool("PreviewMode", s->PreviewMode, FALSE);
  xml.Double("TargetTemp", s->TargetTemp, -20.0);
  xml.Bool("EnableCooler", s->EnableCooler, TRUE);
  xml.Int("Bin", s->Bin, -1);
  xml.Int("RoiX", s->RoiX, -1);
  xml.Int("RoiY", s->RoiY, -1);
  xml.Int("RoiW", s->RoiW, -1);
  xml.Int("RoiH", s->RoiH, -1);
  xml.Bool("FlipHorizontal", s->FlipHorizontal, TRUE);
  xml.Bool("FlipVertical", s->FlipVertical, FALSE);
  xml.Int("RotateAngle", s->RotateAngle, -90);
}

// --- detected cameras

const _ATIK_CAMERA_INFO* CArtemisCam::FindCamera(const std::string& name) {
  for (const auto& c : m_Cameras)
    if (c.Name == name) return &c;
  ATIK_LOG(LogError, "CArtemisCam::GetCameraIdFromName() Camera name %s not valid.", name.c_str());
  return nullptr;
}

int CArtemisCam::GetCameraIdFromName(const std::string& name) {
  if (!m_bLibraryLoaded && !InitializeLibrary()) return -1;
  const _ATIK_CAMERA_INFO* c = FindCamera(name);
  return c ? c->DeviceIndex : -1;
}

std::string CArtemisCam::GetCameraDescription(const std::string& name) {
  for (const auto& c : m_Cameras) {
    if (c.Name != name) continue;
    return Format("%d x %d, %s", c.SensorWidth, c.SensorHeight,
                  c.ColourType == atik::ARTEMIS_COLOUR_RGGB ? "Color" : "Mono");
  }
  ATIK_LOG(LogError, "CArtemisCam::GetCameraDescription() Camera name %s not valid.", name.c_str());
  return {};
}

std::vector<std::string> CArtemisCam::GetCameraNames() const {
  std::vector<std::string> names;
  for (const auto& c : m_Cameras) names.push_back(c.Name);
  return names;
}

double CArtemisCam::GetMaxTempSetpoint(const std::string& name) {
  const _ATIK_CAMERA_INFO* c = FindCamera(name);
  return c ? c->MaxTempSetpoint : -999;
}

double CArtemisCam::GetMinTempSetpoint(const std::string& name) {
  const _ATIK_CAMERA_INFO* c = FindCamera(name);
  return c ? c->MinTempSetpoint : -999;
}

int CArtemisCam::GetSensorWidth(const std::string& name) {
  const _ATIK_CAMERA_INFO* c = FindCamera(name);
  return c ? c->SensorWidth : -1;
}

int CArtemisCam::GetSensorHeight(const std::string& name) {
  const _ATIK_CAMERA_INFO* c = FindCamera(name);
  return c ? c->SensorHeight : -1;
}

int CArtemisCam::GetSetting_Binning() {
  const _ATIK_CAMERA_INFO* c = FindCamera(m_Settings.CameraName);
  if (!c) return 0;
  const int maxBin = std::min(c->MaxBinX, c->MaxBinY);
  int mask = 0;
  for (int factor = 1; factor <= maxBin; factor *= 2) mask |= factor;
  return mask;
}

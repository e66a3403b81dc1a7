/*
 * Drives ZWO cameras through the ASI library, from listing them to delivering frames as FreeImage
 * bitmaps. InitializeLibrary fills the camera records, and opening a camera adds its control
 * capabilities at the same index and replaces settings still at their defaults. SetupExposure then
 * fixes the image area, exposure time and count that the capture methods read, so it has to run
 * before them. Frames come from three loops: a series saved in the background, a live video
 * stream, and a blocking series held in one memory buffer. They all turn raw bytes into bitmaps
 * through MakeZwoBitmap. CloseCamera and the temperature reads share m_mutexSdk, while
 * m_mutexAcquisition keeps the camera open during video.
 */
#include "cameras/zwo/ZWOCam.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/base/CameraContext.h"
#include "cameras/shared/CameraSettingsXml.h"
#include "cameras/shared/DriverSettings.h"
#include "cameras/shared/LibraryFileLog.h"
#include "cameras/shared/SeriesSupport.h"
#include "cameras/zwo/AsiLibrary.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

using namespace std::chrono_literals;
using text_format::Format;

// Tests m_pLog first, so the arguments are not evaluated when there is no log. The do/while
// wrapper makes the macro a single statement that is valid in an if without braces. It names the
// member m_pLog and therefore only works inside the class's methods.
#define ZWO_LOG(level, ...)                 \
  do {                                      \
    if (m_pLog) m_pLog->level(__VA_ARGS__); \
  } while (0)

namespace {

// Pause between two status queries of a still exposure. The pause is a wait on the stop events, so
// a stop request ends it early.
constexpr auto kPollInterval = 10ms;
constexpr auto kReportInterval = 1000ms;

// What the driver needs to know of one image format: the text used in settings and XML, the bit
// depth reported to callers, and the bytes per pixel used to size buffers.
struct FormatRow {
  const char* text;
  int bits;
  int bytes;
};
// The position in the table is the ASI format code, so rows must not be reordered or removed. Code
// 2, for example, is "16-bit RAW" with 2 bytes per pixel. The texts are also what SerializeXML
// stores, so a changed text no longer matches settings saved earlier.
constexpr FormatRow kFormats[] = {
    {"8-bit RAW", 8, 1},
    {"24-bit RGB", 24, 3},
    {"16-bit RAW", 16, 2},
    {"8-bit Mono (Converted)", 8, 1},
};

// Returns nullptr for a code outside the table, including the -1 that TextToImageFormat gives for
// an unknown text. Callers choose their own fallback.
const FormatRow* FormatOf(int format) {
  return format >= 0 && format < static_cast<int>(std::size(kFormats)) ? &kFormats[format]
                                                                       : nullptr;
}

_ZWO_CONTROL_CAPS NoControl() {
  return _ZWO_CONTROL_CAPS{};
}

}  // namespace

// Copies a raw frame into a new bitmap that the caller owns. The result is nullptr for an unknown
// format, a missing frame, an empty area or a failed allocation. The frame must hold width x
// height x bytes per pixel; its length is not passed and cannot be checked here.
FIBITMAP* MakeZwoBitmap(int imageFormat, const unsigned char* frame, const IMAGE_AREA& area) {
  const FormatRow* row = FormatOf(imageFormat);
  const int width = FrameWidth(area);
  const int height = FrameHeight(area);
  if (!row || !frame || width <= 0 || height <= 0) return nullptr;
  FIBITMAP* bitmap = nullptr;
  switch (imageFormat) {
    case zwo::ASI_IMG_RGB24:
      bitmap = FreeImage_Allocate(width, height, 24, 0xFF0000, 0x00FF00, 0x0000FF);
      break;
    case zwo::ASI_IMG_RAW16:
      // 16-bit data needs FreeImage's own UINT16 type. The plain FreeImage_Allocate would make a
      // 16-bit colour bitmap with packed channels.
      bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16);
      break;
    default:
      bitmap = FreeImage_Allocate(width, height, 8);
      break;
  }
  if (!bitmap) return nullptr;
  // Rows are copied one at a time because FreeImage pads each scan line to a multiple of 4 bytes
  // while the camera's rows follow each other directly. An 8-bit row of 1278 pixels takes 1278
  // bytes in the frame but 1280 in the bitmap.
  const size_t rowBytes = static_cast<size_t>(width) * row->bytes;
  for (int r = 0; r < height; ++r)
    std::memcpy(FreeImage_GetScanLine(bitmap, r), frame + static_cast<size_t>(r) * rowBytes,
                rowBytes);
  FreeImage_FlipVertical(bitmap);
  return bitmap;
}

// The base class gets a pointer to this driver's own settings record, so both work on the same
// data. The ASI library is not loaded here; InitializeLibrary asks for it.
CZWOCam::CZWOCam(std::shared_ptr<CLogFile> log)
    : CThreadedCamera(std::move(log)), m_pLibrary(std::make_unique<zwo::AsiLibrary>()) {
  m_pSettings = &m_Settings;
}

// The order matters: the temperature watcher was given this object and reads the camera through
// it, so it stops first. Acquisition ends next, and only then is the camera closed.
CZWOCam::~CZWOCam() {
  m_TempLockWatcher.Stop();
  EndAcquisition();
  CloseCamera();
  ZWO_LOG(LogDebug, "CZWOCam::UnInitializeLibrary() Library uninitialized.");
  // CloseCamera leaves the save threads alone when no camera was open.
  JoinSaveThreads();
}

// --- texts

std::string CZWOCam::AsiErrorText(int code) {
  // Indexed by error code, so the order is fixed. The table covers 0 to 16; 17 has no text and
  // becomes "Unknown error code (17).", and 18 is handled separately below.
  static const char* const kTexts[] = {
      "ASI_SUCCESS: No Errors.",
      "ASI_ERROR_INVALID_INDEX: No camera connected or index value out of bounds.",
      "ASI_ERROR_INVALID_ID: Invalid camera ID.",
      "ASI_ERROR_INVALID_CONTROL_TYPE: Invalid control type.",
      "ASI_ERROR_CAMERA_CLOSED: Camera didn't open.",
      "ASI_ERROR_CAMERA_REMOVED: Failed to find the camera, maybe the camera has been removed.",
      "ASI_ERROR_INVALID_PATH: Cannot find the file path.",
      "ASI_ERROR_INVALID_FILEFORMAT",
      "ASI_ERROR_INVALID_SIZE: Wrong video format size.",
      "ASI_ERROR_INVALID_IMGTYPE: Unsupported image format.",
      "ASI_ERROR_OUTOF_BOUNDARY: The startpos is outside the image boundary.",
      "ASI_ERROR_TIMEOUT: Timeout.",
      "ASI_ERROR_INVALID_SEQUENCE: Invalid sequence, stop capture first.",
      "ASI_ERROR_BUFFER_TOO_SMALL: Buffer size is not big enough.",
      "ASI_ERROR_VIDEO_MODE_ACTIVE",
      "ASI_ERROR_EXPOSURE_IN_PROGRESS",
      "ASI_ERROR_GENERAL_ERROR",
  };
  if (code >= 0 && code < static_cast<int>(std::size(kTexts))) return kTexts[code];
  if (code == 18) return "ASI_ERROR_END";
  return Format("Unknown error code (%d).", code);
}

void CZWOCam::LogAsiError(int code, const std::string& text) {
  LogNamedError(m_pLog.get(), text, AsiErrorText(code));
}

std::string CZWOCam::GetControlName(int type) {
  // Indexed by control type. Type 15 has no name, and its placeholder keeps ASI_TARGET_TEMP at 16
  // and the entries after it in their places.
  static const char* const kNames[] = {
      "ASI_GAIN",
      "ASI_EXPOSURE",
      "ASI_GAMMA",
      "ASI_WB_R",
      "ASI_WB_B",
      "ASI_BRIGHTNESS",
      "ASI_BANDWIDTHOVERLOAD",
      "ASI_OVERCLOCK",
      "ASI_TEMPERATURE",
      "ASI_FLIP",
      "ASI_AUTO_MAX_GAIN",
      "ASI_AUTO_MAX_EXP",
      "ASI_AUTO_MAX_BRIGHTNESS",
      "ASI_HARDWARE_BIN",
      "ASI_HIGH_SPEED_MODE",
      "UNKNOWN CONTROL",
      "ASI_TARGET_TEMP",
      "ASI_COOLER_ON",
      "ASI_MONO_BIN",
      "ASI_FAN_ON",
      "ASI_PATTERN_ADJUST",
      "ASI_ANTI_DEW_HEATER",
  };
  if (type >= 0 && type < static_cast<int>(std::size(kNames))) return kNames[type];
  return "UNKNOWN CONTROL";
}

std::string CZWOCam::ImageFormatToText(int format) {
  const FormatRow* row = FormatOf(format);
  return row ? row->text : "";
}

// Needs an exact match, including case and spaces. The index found is the format code; -1 means
// unknown.
int CZWOCam::TextToImageFormat(const std::string& text) {
  for (int i = 0; i < static_cast<int>(std::size(kFormats)); ++i)
    if (text == kFormats[i].text) return i;
  return -1;
}

int CZWOCam::BitsPerPixel(int format) {
  const FormatRow* row = FormatOf(format);
  return row ? row->bits : 0;
}

// An unknown format counts as 1 byte, not 0 as in BitsPerPixel, so buffers sized with it do not
// shrink to nothing.
int CZWOCam::BytesPerPixel(int format) {
  const FormatRow* row = FormatOf(format);
  return row ? row->bytes : 1;
}

// --- library and cameras

BOOL CZWOCam::InitializeLibrary() {
  std::string loaded;
  const bool available = m_pLibrary->IsAvailable(&loaded);
  LogCameraLibraryFile(m_pLog.get(), "CZWOCam::InitializeLibrary()", available, loaded,
                       zwo::AsiLoader::LibraryFile(), zwo::AsiLoader::LoadError());
  if (!available) return FALSE;
  // A negative count is treated as no cameras, because resize below would turn it into a huge
  // unsigned size.
  const int n = std::max(m_pLibrary->ASIGetNumOfConnectedCameras(), 0);
  ZWO_LOG(LogDebug, "CZWOCam::InitializeLibrary() Found %d ZWO cameras.", n);
  m_Cameras.resize(n);
  // m_ControlCaps runs parallel to m_Cameras: the same index means the same camera. Its lists are
  // filled by LoadControlCaps when a camera is opened, so until then FindCap finds nothing.
  m_ControlCaps.resize(n);
  for (int i = 0; i < n; ++i) {
    zwo::AsiCameraInfo info;
    m_pLibrary->ASIGetCameraProperty(&info, i);
    _ZWO_CAMERA_INFO& c = m_Cameras[i];
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // still read within bounds.
    c.Name = std::string(info.Name, strnlen(info.Name, sizeof info.Name));
    c.CameraID = info.CameraID;
    c.MaxWidth = static_cast<int>(info.MaxWidth);
    c.MaxHeight = static_cast<int>(info.MaxHeight);
    c.IsColorCam = info.IsColorCam == 1;
    c.SupportedBins.clear();
    // The bins end at the first 0, or at the end of the array when all places are used. The
    // formats below end in the same way at ASI_IMG_END.
    for (int b : info.SupportedBins) {
      if (b == 0) break;
      c.SupportedBins.push_back(b);
    }
    c.SupportedFormats.clear();
    for (int f : info.SupportedVideoFormat) {
      if (f == zwo::ASI_IMG_END) break;
      c.SupportedFormats.push_back(f);
    }
    ZWO_LOG(LogDebug, "CZWOCam::InitializeLibrary() Camera id %d has name %s.", c.CameraID,
            c.Name.c_str());
    ZWO_LOG(LogDebug, "CZWOCam::InitializeLibrary() Camera id %d has dimensions (%d,%d).",
            c.CameraID, c.MaxWidth, c.MaxHeight);
  }
  // The flags say that the library is loaded, not that a camera was found. With no camera
  // connected they are set while the result is FALSE, and later calls skip this method and fail at
  // the camera lookup instead.
  m_bLibraryLoaded = TRUE;
  m_bLibraryInitialized = TRUE;
  return n > 0;
}

// Only clears the flags. The camera records stay, and the next OpenCamera by ID reads them again
// through InitializeLibrary.
BOOL CZWOCam::UnInitializeLibrary() {
  ZWO_LOG(LogDebug, "CZWOCam::UnInitializeLibrary() Library uninitialized.");
  m_bLibraryLoaded = FALSE;
  m_bLibraryInitialized = FALSE;
  return TRUE;
}

// Returns the first camera of that name, so of two cameras with equal names the second can be
// reached only by its ID. The pointer leads into m_Cameras and must not be kept across
// InitializeLibrary, which may resize the list.
const _ZWO_CAMERA_INFO* CZWOCam::FindCamera(const std::string& name) const {
  for (const auto& c : m_Cameras)
    if (c.Name == name) return &c;
  return nullptr;
}

// Camera IDs need not equal list positions, so both record lists are indexed through this lookup.
// It gives -1 for an unknown ID.
int CZWOCam::RecordIndexOfId(int cameraId) const {
  for (size_t i = 0; i < m_Cameras.size(); ++i)
    if (m_Cameras[i].CameraID == cameraId) return static_cast<int>(i);
  return -1;
}

int CZWOCam::GetCameraIdFromName(const std::string& name) {
  if (!m_bLibraryLoaded && !InitializeLibrary()) return -1;
  if (const _ZWO_CAMERA_INFO* c = FindCamera(name)) return c->CameraID;
  ZWO_LOG(LogError, "CZWOCam::GetCameraIdFromName() Camera name %s not valid.", name.c_str());
  return -1;
}

BOOL CZWOCam::OpenCamera() {
  return OpenCamera(m_Settings.CameraId);
}

// Searches the records as they stand and does not load the library, unlike the overload that takes
// an ID. InitializeLibrary must have run before.
BOOL CZWOCam::OpenCamera(const std::string& name) {
  const _ZWO_CAMERA_INFO* c = FindCamera(name);
  if (!c) {
    ZWO_LOG(LogError, "CZWOCam::OpenCamera() Camera name %s not valid.", name.c_str());
    return FALSE;
  }
  return OpenCamera(c->CameraID);
}

// Opens and initialises the camera, then reads its controls, then fills in the settings.
// ApplyCapabilityDefaults depends on the controls already being loaded. m_bCameraOpen is set last,
// so the methods that test it do not see a camera that is only half set up.
BOOL CZWOCam::OpenCamera(int cameraId) {
  ZWO_LOG(LogDebug, "CZWOCam::OpenCamera() Opening camera with id %d.", cameraId);
  if (!m_bLibraryLoaded && !InitializeLibrary()) return FALSE;
  if (RecordIndexOfId(cameraId) < 0) {
    ZWO_LOG(LogError, "CZWOCam::OpenCamera() Camera id %d not valid.", cameraId);
    return FALSE;
  }
  int err = m_pLibrary->ASIOpenCamera(cameraId);
  if (!err) err = m_pLibrary->ASIInitCamera(cameraId);
  if (err) {
    LogAsiError(err, "CZWOCam::OpenCamera()");
    return FALSE;
  }
  if (!LoadControlCaps(cameraId)) {
    ZWO_LOG(LogError, "CZWOCam::OpenCamera() Error getting control capabilities for camera id %d.",
            cameraId);
    // The camera is open in the library here, but m_bCameraOpen is not yet set, so CloseCamera
    // would return without closing it. The library is therefore called directly.
    m_pLibrary->ASICloseCamera(cameraId);
    return FALSE;
  }
  ApplyCapabilityDefaults(cameraId);
  m_bCameraOpen = TRUE;
  return TRUE;
}

// Replaces the stored list with what the camera reports now. Pointers that FindCap returned
// earlier for this camera become invalid.
BOOL CZWOCam::LoadControlCaps(int cameraId) {
  const int index = RecordIndexOfId(cameraId);
  if (index < 0) return FALSE;
  auto& list = m_ControlCaps[index];
  list.clear();
  int count = 0;
  if (int err = m_pLibrary->ASIGetNumOfControls(cameraId, &count)) {
    LogAsiError(err, "CZWOCam::GetControlCaps()");
    return FALSE;
  }
  // The loop index is only the position in the camera's own list. The control type comes from the
  // record itself, which is why FindCap searches by ControlType and does not index.
  for (int i = 0; i < count; ++i) {
    zwo::AsiControlCaps caps;
    if (int err = m_pLibrary->ASIGetControlCaps(cameraId, i, &caps)) {
      LogAsiError(err, "CZWOCam::GetControlCaps()");
      // Drops the controls read so far, so that a failed load does not leave a partial list that
      // looks complete.
      list.clear();
      return FALSE;
    }
    _ZWO_CONTROL_CAPS c;
    c.Name = std::string(caps.Name, strnlen(caps.Name, sizeof caps.Name));
    c.Description =
        std::string(caps.Description, strnlen(caps.Description, sizeof caps.Description));
    c.MaxValue = caps.MaxValue;
    c.MinValue = caps.MinValue;
    c.DefaultValue = caps.DefaultValue;
    c.IsAutoSupported = caps.IsAutoSupported == 1;
    c.IsWritable = caps.IsWritable == 1;
    c.ControlType = caps.ControlType;
    if (m_pLog && m_pLog->IsSuperDebugEnabled())
      m_pLog->LogSuperDebug(
          "CZWOCam::GetControlCaps() Control %d of %d:\n\t\t\tName = %s\n\t\t\tDescription = "
          "%s\n\t\t\tMaxValue = %d\n\t\t\tMinValue = %d\n\t\t\tDefaultValue = "
          "%d\n\t\t\tIsAutoSupported = %s\n\t\t\tIsWritable = %s\n\t\t\tControlType = %s",
          i + 1, count, c.Name.c_str(), c.Description.c_str(), static_cast<int>(c.MaxValue),
          static_cast<int>(c.MinValue), static_cast<int>(c.DefaultValue),
          c.IsAutoSupported ? "TRUE" : "FALSE", c.IsWritable ? "TRUE" : "FALSE",
          GetControlName(c.ControlType).c_str());
    list.push_back(std::move(c));
  }
  return TRUE;
}

// A field that still equals its value in a fresh settings record counts as not set and takes the
// camera's value; other fields are kept. Values filled in here no longer look unset if they differ
// from that default, so they survive the next opening.
void CZWOCam::ApplyCapabilityDefaults(int cameraId) {
  const int index = RecordIndexOfId(cameraId);
  if (index < 0) return;
  const _ZWO_CAMERA_INFO& cam = m_Cameras[index];
  _ZWO_SETTINGS& s = m_Settings;
  const _ZWO_SETTINGS defaults;
  s.CameraName = cam.Name;
  s.CameraId = cam.CameraID;
  // Controls that the camera lacks leave the field at its default, and ConfigureCamera then does
  // not send it.
  auto fill = [&](int& field, int def, int control, long divisor = 1) {
    if (field != def) return;
    if (const _ZWO_CONTROL_CAPS* caps = FindCap(cameraId, control))
      field = static_cast<int>(caps->DefaultValue / divisor);
  };
  fill(s.Gain, defaults.Gain, ZWO_GAIN);
  // The camera gives exposure times in microseconds and the setting holds milliseconds: a default
  // of 10000 becomes 10.
  fill(s.ExposureMs, defaults.ExposureMs, ZWO_EXPOSURE, 1000);
  fill(s.WbRed, defaults.WbRed, ZWO_WB_R);
  fill(s.WbBlue, defaults.WbBlue, ZWO_WB_B);
  fill(s.Brightness, defaults.Brightness, ZWO_BRIGHTNESS);
  fill(s.Bandwidth, defaults.Bandwidth, ZWO_BANDWIDTH);
  fill(s.Flip, defaults.Flip, ZWO_FLIP);
  fill(s.AutoExpMaxGain, defaults.AutoExpMaxGain, ZWO_AUTO_MAX_GAIN);
  fill(s.AutoExpMaxExpMs, defaults.AutoExpMaxExpMs, ZWO_AUTO_MAX_EXP);
  fill(s.AutoExpTargetBrightness, defaults.AutoExpTargetBrightness, ZWO_AUTO_MAX_BRIGHTNESS);
  fill(s.HighSpeedMode, defaults.HighSpeedMode, ZWO_HIGH_SPEED_MODE);
  fill(s.TargetTemp, defaults.TargetTemp, ZWO_TARGET_TEMP);
  fill(s.EnableCooler, defaults.EnableCooler, ZWO_COOLER_ON);
  if (s.Bin == defaults.Bin && !cam.SupportedBins.empty()) s.Bin = cam.SupportedBins.front();
  if (s.ImageFormat == defaults.ImageFormat && !cam.SupportedFormats.empty())
    s.ImageFormat = cam.SupportedFormats.front();
  if (s.RoiX == defaults.RoiX) s.RoiX = 0;
  if (s.RoiY == defaults.RoiY) s.RoiY = 0;
  if (s.RoiW == defaults.RoiW) s.RoiW = cam.MaxWidth;
  if (s.RoiH == defaults.RoiH) s.RoiH = cam.MaxHeight;
}

// Returns TRUE when no camera is open. If the library refuses to close, the camera still counts as
// open, so a later call tries again.
BOOL CZWOCam::CloseCamera() {
  BOOL result = TRUE;
  {
    // Waits for a temperature reading in progress and for a running video stream, which holds
    // m_mutexAcquisition until it ends. The save threads are joined after both locks are released.
    std::lock_guard sdk(m_mutexSdk);
    std::lock_guard acquisition(m_mutexAcquisition);
    if (!m_bCameraOpen) return TRUE;
    ZWO_LOG(LogDebug, "CZWOCam::CloseCamera() Closing camera with id %d.", m_Settings.CameraId);
    if (int err = m_pLibrary->ASICloseCamera(m_Settings.CameraId)) {
      LogAsiError(err, "CZWOCam::CloseCamera()");
      result = FALSE;
    } else {
      m_bCameraOpen = FALSE;
    }
  }
  JoinSaveThreads();
  return result;
}

std::string CZWOCam::GetCameraDescription(const std::string& name) {
  const _ZWO_CAMERA_INFO* c = FindCamera(name);
  if (!c) {
    ZWO_LOG(LogError, "CZWOCam::GetCameraDescription() Camera name %s not valid.", name.c_str());
    return {};
  }
  return Format("%d x %d, %s", c->MaxWidth, c->MaxHeight, c->IsColorCam ? "Color" : "Mono");
}

std::vector<std::string> CZWOCam::GetCameraNames() const {
  std::vector<std::string> names;
  for (const auto& c : m_Cameras) names.push_back(c.Name);
  return names;
}

int CZWOCam::GetMaxWidth(const std::string& name) const {
  const _ZWO_CAMERA_INFO* c = FindCamera(name);
  return c ? c->MaxWidth : -1;
}

int CZWOCam::GetMaxHeight(const std::string& name) const {
  const _ZWO_CAMERA_INFO* c = FindCamera(name);
  return c ? c->MaxHeight : -1;
}

std::vector<std::string> CZWOCam::GetSupportedImageFormats(const std::string& name) const {
  std::vector<std::string> texts;
  if (const _ZWO_CAMERA_INFO* c = FindCamera(name))
    for (int f : c->SupportedFormats) texts.push_back(ImageFormatToText(f));
  return texts;
}

// Combines the bin values themselves as bits: a camera with bins 1, 2 and 4 gives 7, one with 1
// and 2 gives 3. An unknown camera gives 0.
int CZWOCam::GetSetting_Binning() {
  const _ZWO_CAMERA_INFO* c = FindCamera(m_Settings.CameraName);
  if (!c) return 0;
  int mask = 0;
  for (int b : c->SupportedBins) mask |= b;
  return mask;
}

// --- controls

const _ZWO_CONTROL_CAPS* CZWOCam::FindCap(int cameraId, int controlType) const {
  const int index = RecordIndexOfId(cameraId);
  if (index < 0 || index >= static_cast<int>(m_ControlCaps.size())) return nullptr;
  for (const auto& caps : m_ControlCaps[index])
    if (caps.ControlType == controlType) return &caps;
  return nullptr;
}

_ZWO_CONTROL_CAPS CZWOCam::GetControlCaps(const std::string& name, int controlType) {
  const _ZWO_CAMERA_INFO* c = FindCamera(name);
  if (!c) {
    ZWO_LOG(LogError, "CZWOCam::GetControlCaps() Camera name %s not valid.", name.c_str());
    return NoControl();
  }
  return GetControlCap(c->CameraID, controlType);
}

_ZWO_CONTROL_CAPS CZWOCam::GetControlCap(int cameraId, int controlType) {
  if (const _ZWO_CONTROL_CAPS* caps = FindCap(cameraId, controlType)) return *caps;
  ZWO_LOG(LogError, "CZWOCam::GetControlCap() Control %s not available on this camera.",
          GetControlName(controlType).c_str());
  return NoControl();
}

// value and isAuto are written only on success, so the caller's variables keep their contents
// after a failure.
BOOL CZWOCam::GetControlValue(int cameraId, int controlType, long& value, BOOL& isAuto) {
  if (!FindCap(cameraId, controlType)) {
    ZWO_LOG(LogError, "CZWOCam::GetControlValue() Control %s is not available on this camera.",
            GetControlName(controlType).c_str());
    return FALSE;
  }
  long v = 0;
  int a = 0;
  if (int err = m_pLibrary->ASIGetControlValue(cameraId, controlType, &v, &a)) {
    LogAsiError(err,
                "CZWOCam::GetControlValue() Error getting " + GetControlName(controlType) + ".");
    return FALSE;
  }
  value = v;
  isAuto = a ? TRUE : FALSE;
  return TRUE;
}

// Checks the request against the stored capabilities before calling the library, so a missing,
// read-only or non-automatic control is logged by name and never reaches the camera. The value's
// range is not checked here.
BOOL CZWOCam::SetControlValue(int cameraId, int controlType, long value, BOOL isAuto) {
  const std::string name = GetControlName(controlType);
  const _ZWO_CONTROL_CAPS* caps = FindCap(cameraId, controlType);
  if (!caps) {
    ZWO_LOG(LogError, "CZWOCam::SetControlValue() Control %s is not available on this camera.",
            name.c_str());
    return FALSE;
  }
  if (!caps->IsWritable) {
    ZWO_LOG(LogError, "CZWOCam::SetControlValue() Control %s is not writable.", name.c_str());
    return FALSE;
  }
  if (isAuto == 1 && !caps->IsAutoSupported) {
    ZWO_LOG(LogError, "CZWOCam::SetControlValue() Control %s cannot be set to auto.", name.c_str());
    return FALSE;
  }
  if (int err = m_pLibrary->ASISetControlValue(cameraId, controlType, value, isAuto ? 1 : 0)) {
    LogAsiError(err, Format("CZWOCam::SetControlValue() Error setting %s to %d.", name.c_str(),
                            static_cast<int>(value)));
    return FALSE;
  }
  return TRUE;
}

BOOL CZWOCam::ConfigureCamera() {
  _ZWO_SETTINGS& s = m_Settings;
  const _ZWO_SETTINGS defaults;
  // Settings may name the camera without an ID. The ID is looked up once and kept in the settings
  // for later calls.
  if (s.CameraId == defaults.CameraId) s.CameraId = GetCameraIdFromName(s.CameraName);
  const int id = s.CameraId;
  // A value equal to its default counts as not set and as success, so the camera keeps what it has
  // for that control.
  auto sendIfSet = [&](int value, int def, int control) {
    return value == def || SetControlValue(id, control, value, FALSE);
  };
  // The chain stops at the first control that fails; those before it have already been sent.
  // Exposure always goes out, taken from m_nExposureMs and converted to microseconds. The target
  // temperature goes before the cooler switch, so the cooler does not start on an old target.
  return sendIfSet(s.Gain, defaults.Gain, ZWO_GAIN) &&
         SetControlValue(id, ZWO_EXPOSURE, static_cast<long>(m_nExposureMs) * 1000, FALSE) &&
         sendIfSet(s.WbRed, defaults.WbRed, ZWO_WB_R) &&
         sendIfSet(s.WbBlue, defaults.WbBlue, ZWO_WB_B) &&
         sendIfSet(s.Brightness, defaults.Brightness, ZWO_BRIGHTNESS) &&
         sendIfSet(s.Bandwidth, defaults.Bandwidth, ZWO_BANDWIDTH) &&
         sendIfSet(s.Flip, defaults.Flip, ZWO_FLIP) &&
         sendIfSet(s.AutoExpMaxGain, defaults.AutoExpMaxGain, ZWO_AUTO_MAX_GAIN) &&
         sendIfSet(s.AutoExpMaxExpMs, defaults.AutoExpMaxExpMs, ZWO_AUTO_MAX_EXP) &&
         sendIfSet(s.AutoExpTargetBrightness, defaults.AutoExpTargetBrightness,
                   ZWO_AUTO_MAX_BRIGHTNESS) &&
         sendIfSet(s.HighSpeedMode, defaults.HighSpeedMode, ZWO_HIGH_SPEED_MODE) &&
         sendIfSet(s.TargetTemp, defaults.TargetTemp, ZWO_TARGET_TEMP) &&
         sendIfSet(s.EnableCooler, defaults.EnableCooler, ZWO_COOLER_ON);
}

BOOL CZWOCam::EnableCooler() {
  return SetControlValue(m_Settings.CameraId, ZWO_COOLER_ON, 1, FALSE);
}

BOOL CZWOCam::DisableCooler() {
  return SetControlValue(m_Settings.CameraId, ZWO_COOLER_ON, 0, FALSE);
}

// The lock keeps CloseCamera from closing the camera between the open check and the reading.
BOOL CZWOCam::GetTemp(double& temp) {
  std::lock_guard sdk(m_mutexSdk);
  if (!m_bCameraOpen) return FALSE;
  long value = 0;
  BOOL isAuto = FALSE;
  // A reading that fails is no temperature: nothing is written.
  if (!GetControlValue(m_Settings.CameraId, ZWO_TEMPERATURE, value, isAuto)) return FALSE;
  // The camera reports tenths of a degree: 253 is 25.3 and -105 is -10.5. The target temperature
  // in GetTempSetpoint is in whole degrees and is not divided.
  temp = value / 10.0;
  m_dLastTemp = temp;
  return TRUE;
}

BOOL CZWOCam::GetTempSetpoint(double& setpoint) {
  std::lock_guard sdk(m_mutexSdk);
  if (!m_bCameraOpen) return FALSE;
  long value = 0;
  BOOL isAuto = FALSE;
  if (!GetControlValue(m_Settings.CameraId, ZWO_TARGET_TEMP, value, isAuto)) return FALSE;
  setpoint = static_cast<double>(value);
  m_dLastTempSetpoint = setpoint;
  return TRUE;
}

// The outcome is reported through the events given; the TRUE returned here says nothing about the
// temperature.
BOOL CZWOCam::NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                                   platform::Event* abortEvent) {
  // A failed reading has a line of its own for this driver.
  m_TempLockWatcher.WatchCamera(*this, m_pLog, lockedEvent, failedEvent, abortEvent,
                                "CZWOCam::NotifyTempLockedThread()", true);
  return TRUE;
}

// Gives the lowest and the highest gain as two texts, not a list of every gain: a range of 0 to
// 300 yields "0" and "300". If no camera is open, it opens the one in the settings, which also
// fills unset settings through ApplyCapabilityDefaults.
std::vector<std::string> CZWOCam::GetSetting_CCDGainArray() {
  // True when this call has to open the camera itself and so must also close it.
  const bool opened = !m_bCameraOpen;
  if (opened && !OpenCamera()) return {};
  std::vector<std::string> gains;
  if (const _ZWO_CONTROL_CAPS* caps = FindCap(m_Settings.CameraId, ZWO_GAIN)) {
    gains = {Format("%d", static_cast<int>(caps->MinValue)),
             Format("%d", static_cast<int>(caps->MaxValue))};
  } else {
    ZWO_LOG(LogError,
            "CZWOCam::GetSetting_CCDGainArray() Control ASI_GAIN is not available on this camera.");
  }
  // A camera opened only for this question is closed again either way.
  if (opened) CloseCamera();
  return gains;
}

std::string CZWOCam::GetSetting_CCDGain() {
  return Format("%d", m_Settings.Gain);
}

// For an unknown format bits keeps the caller's value, and the result is still TRUE.
BOOL CZWOCam::GetCurrentBitDepth(int& bits) {
  if (const FormatRow* row = FormatOf(m_Settings.ImageFormat)) bits = row->bits;
  return TRUE;
}

// --- exposures

size_t CZWOCam::FrameBytes() const {
  return FramePixels(m_ImageArea) * static_cast<size_t>(BytesPerPixel(m_Settings.ImageFormat));
}

BOOL CZWOCam::SetupExposure(int exposureMs, int binning, const std::string& ccdGain, int, int count,
                            IMAGE_AREA* area) {
  _ZWO_SETTINGS& s = m_Settings;
  m_nExposureCount = count;
  m_nExposureMs = exposureMs;
  // The camera reads out the settings' region.
  const IMAGE_AREA roiArea{binning, s.RoiX, s.RoiX + s.RoiW - 1, s.RoiY, s.RoiY + s.RoiH - 1};
  if (!ChooseImageArea(area, roiArea, m_ImageArea, m_pLog.get(), "CZWOCam::SetupExposure()",
                       "region of interest"))
    return FALSE;
  s.Bin = binning;
  // Must come before the library calls below, which divide by the binning.
  if (binning < 1) {
    ZWO_LOG(LogError, "CZWOCam::SetupExposure() Binning %d not valid.", binning);
    return FALSE;
  }
  // The settings hold the region in sensor pixels, while the library wants binned ones: 1280 x 960
  // at bin 2 is sent as 640 x 480. The start position follows the format because ASISetROIFormat
  // moves the region to the centre of the sensor.
  int err = m_pLibrary->ASISetROIFormat(s.CameraId, s.RoiW / binning, s.RoiH / binning, binning,
                                        s.ImageFormat);
  if (!err) err = m_pLibrary->ASISetStartPos(s.CameraId, s.RoiX / binning, s.RoiY / binning);
  if (err) {
    LogAsiError(err, "CZWOCam::SetupExposure()");
    return FALSE;
  }
  if (!SetControlValue(s.CameraId, ZWO_EXPOSURE, static_cast<long>(exposureMs) * 1000, FALSE))
    return FALSE;
  // The gain arrives as text. Text that does not start with a number is read as 0.
  return SetControlValue(s.CameraId, ZWO_GAIN, std::strtol(ccdGain.c_str(), nullptr, 10), FALSE);
}

// Takes a still series: RunSeries calls the lambda for a frame, and its result says whether the
// frame was taken, the series was stopped or the camera failed. Format, area and frame size are
// copied first, so all frames of the series are converted alike.
void CZWOCam::AcquireThread() {
  const int id = m_Settings.CameraId;
  auto& lib = *m_pLibrary;
  auto& clock = platform::GetClock();
  const size_t frameBytes = FrameBytes();
  const int format = m_Settings.ImageFormat;
  const IMAGE_AREA area = m_ImageArea;
  auto fault = [&](int err, const char* text) {
    LogAsiError(err, text);
    return FrameResult::Failed;
  };
  RunSeries(
      "CZWOCam::ExtractAndSaveThread() ", "CZWOCam::AcquireThread()",
      [&](int i, const SeriesRun& run) {
        const auto& events = run.events;
        if (platform::WaitAny(events, 0ms) != platform::WAIT_TIMEOUT) return FrameResult::Stopped;
        // Two clocks are read: UTC time stamps the frame, and the steady clock measures progress,
        // which a change of the system time must not disturb.
        const SYSTEMTIME start = GetUtcSystemTime();
        const auto steadyStart = clock.SteadyNow();
        if (int err = lib.ASIStartExposure(id, FALSE))
          return fault(err, "CZWOCam::AcquireThread() Error starting exposure.");
        int status = zwo::ASI_EXP_WORKING;
        bool stopped = false;
        for (;;) {
          if (int err = lib.ASIGetExpStatus(id, &status))
            return fault(err, "CZWOCam::AcquireThread() Error starting exposure status.");
          const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
              clock.SteadyNow() - steadyStart);
          // Posted before the status is tested, so progress is also reported once after the
          // exposure has ended.
          PostProgress(m_pTargetWnd, m_nFilterIndex,
                       ExposureProgressPercent(elapsed.count(), m_nExposureMs));
          if (status != zwo::ASI_EXP_WORKING) break;
          // The wait is both the pause between two queries and the check for a stop, so a stop is
          // noticed without waiting for the exposure to end.
          if (platform::WaitAny(events, kPollInterval) != platform::WAIT_TIMEOUT) {
            stopped = true;
            break;
          }
        }
        if (stopped) {
          // The exposure was cut short: its frame is not a frame of the series.
          if (int err = lib.ASIStopExposure(id))
            LogAsiError(err, "CZWOCam::AcquireThread() Error stopping acquisition.");
          return FrameResult::Stopped;
        }
        if (status == zwo::ASI_EXP_FAILED) {
          ZWO_LOG(LogError, "CZWOCam::AcquireThread() Error exposing.");
          return FrameResult::Failed;
        }
        if (int err = lib.ASIStopExposure(id))
          return fault(err, "CZWOCam::AcquireThread() Error stopping acquisition.");
        // Each frame gets its own buffer, shared with the save thread. Saving can then go on while
        // the next exposure is already running.
        auto bytes = std::make_shared<std::vector<unsigned char>>(frameBytes);
        if (int err = lib.ASIGetDataAfterExp(id, bytes->data(), static_cast<long>(bytes->size())))
          return fault(err, "CZWOCam::AcquireThread() Error getting data from camera.");
        const IMAGE_INFO info = StampFrameInfo(m_ImageInfo, i, start);
        m_SaveThreads.Start(
            [job = run.job, bytes, format, area, info] {
              RunSaveSequence(job, BitmapPtr(MakeZwoBitmap(format, bytes->data(), area)), info);
            },
            run.saves);
        return FrameResult::Taken;
      });
}

// Streams live images until a stop event is set or the camera fails. A requested stop that ends
// the capture properly sets the done event; errors set the abort event.
void CZWOCam::StreamVideoThread() {
  const int id = m_Settings.CameraId;
  platform::Event* abort = m_hAbortEvent;
  platform::Event* done = m_hDoneEvent;
  auto& lib = *m_pLibrary;
  auto& clock = platform::GetClock();
  // One buffer serves all frames. That works because MakeZwoBitmap copies the pixels before the
  // next frame is fetched.
  std::vector<unsigned char> buffer(FrameBytes());
  const int format = m_Settings.ImageFormat;
  const IMAGE_AREA area = m_ImageArea;
  if (int err = lib.ASIStartVideoCapture(id)) {
    LogAsiError(err, "CZWOCam::StreamVideoThread() Error starting video capture.");
    SetIfGiven(abort);
    return;
  }
  std::lock_guard acquisition(m_mutexAcquisition);
  // Every way out stops the video capture, so that the next still exposure
  // does not meet a camera still in video mode.
  bool videoRunning = true;
  // Stops the capture at most once: the flag is cleared before the library call, so a second call
  // returns true without reaching the camera.
  auto stopVideo = [&]() -> bool {
    if (!videoRunning) return true;
    videoRunning = false;
    if (int err = lib.ASIStopVideoCapture(id)) {
      LogAsiError(err, "CZWOCam::StreamVideoThread() Error stopping video capture.");
      return false;
    }
    return true;
  };
  // Holds a copy of the lambda, which still refers to the same videoRunning flag, so after
  // finish() it does nothing more. It is declared after the lock and thus destroyed before it: the
  // video has stopped by the time CloseCamera can get m_mutexAcquisition.
  struct StopOnExit {
    std::function<bool()> stop;
    ~StopOnExit() { stop(); }
  } stopOnExit{stopVideo};

  const auto events = WaitedEvents(m_hAbortEvent, m_hWaitStop);
  // MaxFrameRate of 0 or less would divide by zero; one frame a second.
  const int maxRate = std::max(m_Settings.MaxFrameRate, 1);
  // Whole milliseconds: a rate of 30 gives 33 ms. Rates above 1000 give 0, which leaves the pace
  // to the camera.
  const auto interval = std::chrono::milliseconds(1000 / maxRate);
  auto lastReport = clock.SteadyNow();
  auto lastFrame = lastReport;
  int frames = 0;
  auto finish = [&] {
    if (stopVideo())
      SetIfGiven(done);
    else
      SetIfGiven(abort);
  };
  for (;;) {
    if (platform::WaitAny(events, 0ms) != platform::WAIT_TIMEOUT) return finish();
    auto now = clock.SteadyNow();
    // frames counts the images since the last report, a span of slightly more than one second, so
    // the logged FPS is approximate.
    if (now - lastReport > kReportInterval) {
      int dropped = 0;
      lib.ASIGetDroppedFrames(id, &dropped);
      ZWO_LOG(LogDebug, "CZWOCam::StreamVideoThread() FPS: %d Dropped Frames: %d", frames, dropped);
      frames = 0;
      lastReport = now;
    }
    const auto since = now - lastFrame;
    if (since <= interval) {
      // Wait out the rest of the frame interval on the stop events.
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(interval - since) + 1ms;
      if (platform::WaitAny(events, rest) != platform::WAIT_TIMEOUT) return finish();
      continue;
    }
    lastFrame = now;
    // Allows two exposure times plus half a second, so 100 ms gives 700 ms. The stop events are
    // not watched during the fetch, so a stop can take that long to be noticed.
    const int waitMs = m_nExposureMs * 2 + 500;
    if (int err =
            lib.ASIGetVideoData(id, buffer.data(), static_cast<long>(buffer.size()), waitMs)) {
      LogAsiError(err, "CZWOCam::StreamVideoThread() Error getting video data.");
      SetIfGiven(abort);
      return;
    }
    PostLiveImage(m_pTargetWnd, BitmapPtr(MakeZwoBitmap(format, buffer.data(), area)), m_ImageInfo);
    ++frames;
  }
}

// Takes the whole series in the calling thread and keeps the raw frames in m_SeriesBuffer for
// BuildImageList. An abort seen between two frames returns TRUE and leaves the remaining frames
// zero; an abort during an exposure or a camera error returns FALSE.
BOOL CZWOCam::Expose(platform::Event* abortEvent, platform::MessageTarget* targetWnd) {
  const _ZWO_SETTINGS& s = m_Settings;
  const int count = m_nExposureCount;
  const int id = s.CameraId;
  // Sized for the unbinned region, so a binned frame fills only the start of its slice. For 1280 x
  // 960 in RAW8 a slice has 1,228,800 bytes, of which a frame at bin 2 uses 307,200. Negative
  // sizes or counts are taken as 0.
  m_SeriesBuffer.assign(static_cast<size_t>(std::max(s.RoiW, 0)) * std::max(s.RoiH, 0) *
                            BytesPerPixel(s.ImageFormat) * std::max(count, 0),
                        0);
  if (m_bProgressMessages) PostProgress(targetWnd, kSeriesProgress, 0);
  // Returns before the division by count below.
  if (count <= 0) return TRUE;
  auto& lib = *m_pLibrary;
  auto& clock = platform::GetClock();
  const size_t slice = m_SeriesBuffer.size() / static_cast<size_t>(count);
  auto aborted = [&] { return abortEvent && abortEvent->IsSet(); };
  // Sets the abort event as well, so that others waiting on it learn that the series has ended. A
  // null text means there is nothing to log.
  auto fail = [&](const char* text) {
    if (text) ZWO_LOG(LogError, "%s", text);
    if (abortEvent) abortEvent->Set();
    return FALSE;
  };
  for (int i = 0; i < count; ++i) {
    if (aborted()) return TRUE;
    const auto steadyStart = clock.SteadyNow();
    if (lib.ASIStartExposure(id, FALSE)) return fail("CZWOCam::Expose() Error starting exposure.");
    int status = zwo::ASI_EXP_WORKING;
    for (;;) {
      if (lib.ASIGetExpStatus(id, &status))
        return fail("CZWOCam::Expose() Error getting exposure status.");
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(clock.SteadyNow() - steadyStart);
      PostProgress(targetWnd, m_nFilterIndex,
                   ExposureProgressPercent(elapsed.count(), m_nExposureMs));
      if (status != zwo::ASI_EXP_WORKING) break;
      // An abort leaves the loop with the status still at working, which the check below uses to
      // tell it from a failed exposure.
      if (abortEvent && abortEvent->Wait(kPollInterval)) break;
    }
    if (status != zwo::ASI_EXP_SUCCESS) {
      if (status == zwo::ASI_EXP_FAILED) return fail("CZWOCam::Expose() Error exposing.");
      // Aborted while exposing: the camera must not keep exposing.
      lib.ASIStopExposure(id);
      return fail(nullptr);
    }
    if (lib.ASIGetDataAfterExp(id, m_SeriesBuffer.data() + i * slice, static_cast<long>(slice)))
      return fail("CZWOCam::Expose() Error getting data from camera.");
  }
  return TRUE;
}

// Relies on m_SeriesBuffer and m_nExposureCount still being those of the last Expose, and on
// m_ImageArea and the image format being unchanged since then.
BOOL CZWOCam::BuildImageList(IMAGE_INFO info) {
  FillImageList(m_ImageList, m_SeriesBuffer, m_nExposureCount, info,
                [this](const unsigned char* frame) {
                  FIBITMAP* bitmap = nullptr;
                  ConvertFrame(m_Settings.ImageFormat, frame, bitmap);
                  return bitmap;
                });
  m_bImageListBuilt = TRUE;
  return TRUE;
}

// The caller owns the bitmap in out, which is nullptr when the result is FALSE.
BOOL CZWOCam::ConvertFrame(int imageFormat, const unsigned char* frame, FIBITMAP*& out) const {
  out = MakeZwoBitmap(imageFormat, frame, m_ImageArea);
  return out ? TRUE : FALSE;
}

// The pointer carries no image format, and frames of this driver may have 1, 2 or 3 bytes per
// pixel. Conversion goes through ConvertFrame, and this method always declines.
BOOL CZWOCam::ExtractImage(const uint16_t*, FIBITMAP*& out) {
  out = nullptr;
  return FALSE;
}

// --- settings

void CZWOCam::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  // Copies the record, so later changes to the caller's object have no effect here. A record that
  // is not of the ZWO type leaves the settings as they are.
  if (auto* zwo = SettingsOfType<_ZWO_SETTINGS>(settings.get(), CAMERA_ZWO)) m_Settings = *zwo;
}

// Hands out a copy; changes to it take effect only through SetSettings.
std::shared_ptr<_CAMERA_SETTINGS> CZWOCam::GetSettings() {
  return std::make_shared<_ZWO_SETTINGS>(m_Settings);
}

// The same calls both save and load, depending on save, so a key cannot differ between the two
// directions. Without a record the driver's own settings are used; a record of another camera type
// is left untouched.
void CZWOCam::SerializeXML(XmlDocument&, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) {
  _ZWO_SETTINGS* s = SettingsOfType<_ZWO_SETTINGS>(record ? record : &m_Settings, CAMERA_ZWO);
  if (!s) return;
  const _ZWO_SETTINGS d;
  CameraSettingsXml xml(node, save);
  xml.Key("CameraType", "zwo");
  xml.Text("CameraName", s->CameraName, d.CameraName);
  xml.Int("CameraId", s->CameraId, d.CameraId);
  xml.Int("Gain", s->Gain, d.Gain);
  xml.Int("WbRed", s->WbRed, d.WbRed);
  xml.Int("WbBlue", s->WbBlue, d.WbBlue);
  xml.Int("ExposureMs", s->ExposureMs, d.ExposureMs);
  xml.Int("Brightness", s->Brightness, d.Brightness);
  xml.Int("Bandwidth", s->Bandwidth, d.Bandwidth);
  xml.Int("Flip", s->Flip, d.Flip);
  xml.Int("AutoExpMaxGain", s->AutoExpMaxGain, d.AutoExpMaxGain);
  xml.Int("AutoExpMaxExpMs", s->AutoExpMaxExpMs, d.AutoExpMaxExpMs);
  xml.Int("AutoExpTargetBrightness", s->AutoExpTargetBrightness, d.AutoExpTargetBrightness);
  xml.Bool("HighSpeedMode", s->HighSpeedMode, d.HighSpeedMode);
  xml.Int("TargetTemp", s->TargetTemp, d.TargetTemp);
  xml.Bool("EnableCooler", s->EnableCooler, d.EnableCooler);
  xml.Bool("AllowCoolerDisabling", s->AllowCoolerDisabling, d.AllowCoolerDisabling);
  // The format is stored as text and not as its code. On loading, a text that is not in kFormats
  // gives -1, for which MakeZwoBitmap makes no bitmap.
  std::string format = ImageFormatToText(s->ImageFormat);
  xml.Text("ImageFormat", format, "");
  if (!save) s->ImageFormat = TextToImageFormat(format);
  xml.Int("Bin", s->Bin, d.Bin);
  xml.Int("RoiX", s->RoiX, d.RoiX);
  xml.Int("RoiY", s->RoiY, d.RoiY);
  xml.Int("RoiW", s->RoiW, d.RoiW);
  xml.Int("RoiH", s->RoiH, d.RoiH);
  xml.Int("MaxFrameRate", s->MaxFrameRate, d.MaxFrameRate);
}

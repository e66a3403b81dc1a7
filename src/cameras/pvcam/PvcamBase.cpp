// The PVCAM driver: library, cameras, open and close, the validated
// parameter operations, the port table and its lookups.
#include "cameras/pvcam/PvcamBase.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/shared/DriverLog.h"
#include "cameras/shared/LibraryFileLog.h"

using namespace pvcam;

namespace {

using text_format::Format;

}  // namespace

// --- pure helpers

std::string PvcamSpeedText(double rateMHz) {
  // The label is also the key by which FindSpeed looks a speed up, so its rounding matters: 28.57
  // gives "29 MHz", 0.5 gives "500 kHz", and a rate of 0 gives "0 kHz". Two rates that round to
  // the same label can't be told apart by text.
  char text[64];
  if (rateMHz < 1.0)
    std::snprintf(text, sizeof text, "%.0f kHz", rateMHz * 1000.0);
  else
    std::snprintf(text, sizeof text, "%.0f MHz", rateMHz);
  return text;
}

// Converts degrees to the library's hundredths of a degree, dropping what is left toward zero:
// -12.345 becomes -1234.5 and then -1234.
int16_t PvcamSetpointHundredths(double degrees) {
  const double h = std::trunc(degrees * 100.0);
  // Clamped before the cast, because converting a double outside the range of int16_t is
  // undefined. 400 degrees gives 32767 rather than a wrapped value.
  return static_cast<int16_t>(std::clamp(h, -32768.0, 32767.0));
}

// The stamp counts tenths of a millisecond from `start`, and the exposure is taken off it. With a
// stamp of 12345 and 200 ms the result is start + 1034 ms; with a stamp of 500 it is 50 - 200, so
// 150 ms before start.
SYSTEMTIME PvcamExposureStart(const SYSTEMTIME& start, int64_t bofStamp, int exposureMs) {
  const int64_t ms = bofStamp / 10 - exposureMs;
  // The sign picks the helper, since both are handed an unsigned count. The amount is capped at
  // UINT32_MAX so that the narrowing cast can't wrap.
  if (ms >= 0)
    return AddMilliseconds(start, static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)));
  return SubtractMilliseconds(start, static_cast<uint32_t>(std::min<int64_t>(-ms, UINT32_MAX)));
}

// Like PvcamExposureStart without the exposure: a stamp of 12345 gives start + 1234 ms. A negative
// stamp counts as 0, so the end can't fall before `start`.
SYSTEMTIME PvcamFrameEnd(const SYSTEMTIME& start, int64_t eofStamp) {
  const int64_t ms = std::max<int64_t>(eofStamp / 10, 0);
  return AddMilliseconds(start, static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)));
}

// Copies the frame into a new 16-bit bitmap, so the result doesn't depend on the frame buffer
// afterwards. The caller owns the bitmap and must unload it. A null frame, a size of 0 or less or
// a failed allocation gives null.
FIBITMAP* MakePvcamBitmap(const uint16_t* frame, int width, int height, bool flipHorizontal,
                          bool flipVertical) {
  if (!frame || width <= 0 || height <= 0) return nullptr;
  FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16);
  if (!bitmap) return nullptr;
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  // Copied row by row because FreeImage pads its scan lines to four bytes: a width of 5 has 10
  // bytes of pixels in a 12-byte line, while the frame rows follow each other without a gap.
  // FreeImage counts scan lines from the bottom, so frame row 0 becomes the bottom line.
  for (int r = 0; r < height; ++r)
    std::memcpy(FreeImage_GetScanLine(bitmap, r), frame + static_cast<size_t>(r) * width, rowBytes);
  if (flipHorizontal) FreeImage_FlipHorizontal(bitmap);
  if (flipVertical) FreeImage_FlipVertical(bitmap);
  return bitmap;
}

// --- construction

CPvcam64Base::CPvcam64Base(std::shared_ptr<CLogFile> log)
    : CCallbackFrameCamera(std::move(log)), m_pLibrary(std::make_unique<PvcamLibrary>()) {
  // The pointer and the driver's own methods share one settings record, so a change made through
  // m_pSettings is what OpenCamera and ConfigureCamera read next.
  m_pSettings = &m_Settings;
}

// The order matters: the stop event is set and the runs, the watcher and the save threads are
// ended before the camera is closed, and the camera is closed before the library that owns its
// handle is uninitialised.
CPvcam64Base::~CPvcam64Base() {
  m_hStopEvent.Set();
  m_Frames.StopRuns();
  m_LockWatcher.Stop();
  JoinSaveThreads();
  if (m_bCameraOpen) CloseCamera(TRUE);
  if (m_bLibraryInitialized) UnInitializeLibrary();
}

PvcamLibrary& CPvcam64Base::Lib() {
  return *m_pLibrary;
}

// --- errors

void CPvcam64Base::PrintErrorMessage(int16_t code, const std::string& text) {
  // Zeroed beforehand and ended by force afterwards, so the log line has a valid string even if
  // pl_error_message fails and writes nothing.
  char message[kErrorMessageLength] = {};
  Lib().pl_error_message(code, message);
  message[kErrorMessageLength - 1] = '\0';
  DRIVER_LOG(LogError, "CPvcam64Base::PrintErrorMessage() %s (Error code: %d, Error message: %s)",
             text.c_str(), code, message);
}

// Must be called on the thread that saw the failure and before its next library call, because
// pl_error_code tells of that thread's last failure. The constant FALSE lets callers write "return
// Report(...)".
BOOL CPvcam64Base::Report(const std::string& text) {
  PrintErrorMessage(Lib().pl_error_code(), text);
  return FALSE;
}

// --- library

void CPvcam64Base::LogLibraryFile() {
  // Asked first because the path of the loaded file is fetched only when the library is there.
  // Otherwise an empty path is passed on, together with the load error.
  const bool loaded = m_pLibrary->IsAvailable();
  LogCameraLibraryFile(m_pLog.get(), "CPvcam64Base::InitializeLibrary()", loaded,
                       loaded ? PvcamLoader::LoadedPath() : std::string(),
                       PvcamLoader::LibraryFile(), PvcamLoader::LoadError());
}

// Runs in three stages: start the library and count the cameras, read their names, then open each
// one briefly to describe it. A TRUE doesn't prove that the library is still initialised: with no
// cameras it is shut down again and m_bLibraryInitialized is FALSE, so a later call starts over.
BOOL CPvcam64Base::InitializeLibrary() {
  if (m_bLibraryInitialized) return TRUE;
  LogLibraryFile();
  {
    // This scope ends before the camera count is judged, as UnInitializeLibrary takes the lock for
    // itself.
    CSdkGuard sdk(m_SdkLock);
    if (!Lib().pl_pvcam_init()) return Report("pl_pvcam_init() error");
    // Set directly after the successful init, so that from here on the failure paths have to pair
    // it with pl_pvcam_uninit and clear it again.
    m_bLibraryInitialized = TRUE;
    int16_t total = 0;
    if (!Lib().pl_cam_get_total(&total)) {
      Report("pl_cam_get_total() error");
      // Not left flagged as initialised with no camera list.
      Lib().pl_pvcam_uninit();
      m_bLibraryInitialized = FALSE;
      return FALSE;
    }
    m_nCameraCount = total;
  }
  if (m_nCameraCount <= 0) {
    DRIVER_LOG(LogInfo, "CPvcam64Base::InitializeLibrary() No cameras detected.");
    UnInitializeLibrary();
    return TRUE;
  }
  {
    CSdkGuard sdk(m_SdkLock);
    // Replaces the whole list, so entries of an earlier start don't survive. An entry's id is its
    // position in the library's enumeration.
    m_Cameras.assign(static_cast<size_t>(m_nCameraCount), _PVCAM_CAMERA_ENTRY{});
    for (int16_t i = 0; i < m_nCameraCount; ++i) {
      char name[kCameraNameLength] = {};
      if (!Lib().pl_cam_get_name(i, name)) {
        Report("pl_cam_get_name() error");
        Lib().pl_pvcam_uninit();
        m_bLibraryInitialized = FALSE;
        m_Cameras.clear();
        return FALSE;
      }
      // Ends the name by force, in case the library filled the whole buffer. The same name is
      // later handed back to pl_cam_open.
      name[kCameraNameLength - 1] = '\0';
      DRIVER_LOG(LogDebug, "CPvcam64base::InitializeLibrary() Found camera with id:%d and name:%s.",
                 i, name);
      m_Cameras[static_cast<size_t>(i)].id = i;
      m_Cameras[static_cast<size_t>(i)].name = name;
    }
  }
  // Each camera is opened once for its description. The port table and the
  // capabilities kept (and the unset settings filled from) are those of the
  // configured camera, or of the first that opened when it is not there:
  // never those of whichever camera happened to be opened last.
  struct Kept {
    // A copy is needed because the next camera's OpenCamera overwrites m_PortTable and
    // m_Capabilities.
    std::vector<_PVCAM_PORT_OPTION> table;
    _PVCAM_CAPABILITIES caps;
    bool configured = false;
  };
  std::optional<Kept> kept;
  // While this is set, OpenCamera leaves the settings alone. Without it the first camera described
  // would fill the unset ones, even when another camera is configured.
  m_bDescribing = true;
  for (auto& entry : m_Cameras) {
    // A camera that can't be opened stays in the list with its name but gets no description, and
    // the others are still tried.
    if (!OpenCamera(entry.id, TRUE)) continue;
    char chip[kParamTextLength] = {};
    if (!IsParamAvailable(PARAM_CHIP_NAME, "PARAM_CHIP_NAME", FALSE) ||
        !GetParam(PARAM_CHIP_NAME, "PARAM_CHIP_NAME", ATTR_CURRENT, chip)) {
      // Not left open behind a failed start-up.
      CloseCamera(TRUE);
      m_bDescribing = false;
      return FALSE;
    }
    chip[kParamTextLength - 1] = '\0';
    entry.description = Format("QImaging %s: %d x %d", chip, m_Capabilities.sensorWidth,
                               m_Capabilities.sensorHeight);
    const bool configured = entry.name == m_Settings.CameraName;
    // The first opened camera is kept, and the configured one may replace it once. With cameras A,
    // B and C and B configured, A is kept, B replaces it and C is passed over.
    if (!kept || (configured && !kept->configured))
      kept = Kept{m_PortTable, m_Capabilities, configured};
    CloseCamera(TRUE);
  }
  m_bDescribing = false;
  if (kept) {
    // Table and capabilities are put back before FillUnsetSettings, which takes the sensor size,
    // the setpoint and the first port, speed and gain from them.
    m_PortTable = std::move(kept->table);
    m_Capabilities = kept->caps;
    FillUnsetSettings();
  }
  DRIVER_LOG(LogDebug, "CPvcam64Base::InitializeLibrary() PVCAM successfully initialized.");
  return TRUE;
}

// If the library refuses to shut down, FALSE is returned and the camera list, the port table and
// the flag stay as they were. When it isn't initialised, no library call is made, but the lists
// are still cleared and the result is TRUE.
BOOL CPvcam64Base::UnInitializeLibrary() {
  {
    CSdkGuard sdk(m_SdkLock);
    if (m_bLibraryInitialized && !Lib().pl_pvcam_uninit()) return Report("pl_pvcam_uninit() error");
  }
  m_Cameras.clear();
  m_PortTable.clear();
  m_bLibraryInitialized = FALSE;
  DRIVER_LOG(LogDebug, "CPvcam64Base::UnInitializeLibrary() PVCAM successfully uninitialized.");
  return TRUE;
}

// --- cameras

BOOL CPvcam64Base::OpenCamera() {
  return OpenCameraByName(m_Settings.CameraName);
}

BOOL CPvcam64Base::OpenCamera(int id) {
  return OpenCamera(static_cast<int16_t>(id), FALSE);
}

// Starts the library on demand. With no cameras connected InitializeLibrary still answers TRUE,
// and it is the name lookup that then fails. An unknown name gives FALSE without a log line of its
// own.
BOOL CPvcam64Base::OpenCameraByName(const std::string& name) {
  if (!m_bLibraryInitialized && !InitializeLibrary()) return FALSE;
  int16_t id = 0;
  if (!GetCameraIdByName(name, id)) return FALSE;
  return OpenCamera(id, FALSE);
}

// Opens the camera, reads its fixed properties into m_Capabilities, sets the parallel mode and
// builds the port table. `quiet` hushes the progress messages but not the errors. The identifying
// parameters are required, while frame transfer and smart streaming may be missing.
BOOL CPvcam64Base::OpenCamera(int16_t id, BOOL quiet) {
  // An open camera is closed first, even if it is the one asked for, since m_hCamera holds a
  // single handle. Closing doesn't touch m_Cameras.
  if (m_bCameraOpen) CloseCamera();
  auto entry = std::find_if(m_Cameras.begin(), m_Cameras.end(),
                            [&](const _PVCAM_CAMERA_ENTRY& e) { return e.id == id; });
  if (entry == m_Cameras.end()) {
    DRIVER_LOG(LogError, "CPvcam64Base::OpenCamera() Camera with id:%d does not exist.", id);
    return FALSE;
  }
  // Held until the function returns, while GetParam, SetParam, BuildPortTable and CloseCamera take
  // the same lock again. m_SdkLock therefore has to let one thread enter more than once.
  CSdkGuard sdk(m_SdkLock);
  if (!Lib().pl_cam_open(entry->name.c_str(), &m_hCamera, OPEN_EXCLUSIVE))
    return Report("pl_cam_open() error");
  // Must be set before the first fail(), because CloseCamera returns at once when the flag is
  // clear and the handle would stay open.
  m_bCameraOpen = TRUE;
  const bool talk = !quiet;
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Opened camera with id:%d and name:%s.",
             id, entry->name.c_str());
  // A camera that fails to open fully is closed again, so that a FALSE
  // never leaves it open.
  auto fail = [&] {
    CloseCamera(TRUE);
    return FALSE;
  };

  uint16_t dd = 0;
  if (!IsParamAvailable(PARAM_DD_VERSION, "PARAM_DD_VERSION", FALSE) ||
      !GetParam(PARAM_DD_VERSION, "PARAM_DD_VERSION", ATTR_CURRENT, &dd))
    return fail();
  // The major number is the high byte, and the low byte holds two four-bit numbers: 0x0312 is
  // shown as 3.1.2.
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Device driver version: %d.%d.%d",
             dd >> 8, (dd >> 4) & 0xF, dd & 0xF);
  char chip[kParamTextLength] = {};
  if (!Available(PARAM_CHIP_NAME, "PARAM_CHIP_NAME", FALSE) ||
      !GetParam(PARAM_CHIP_NAME, "PARAM_CHIP_NAME", ATTR_CURRENT, chip))
    return fail();
  chip[kParamTextLength - 1] = '\0';
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Sensor chip name: %s", chip);
  uint16_t width = 0, height = 0;
  if (!Available(PARAM_SER_SIZE, "PARAM_SER_SIZE", FALSE) ||
      !GetParam(PARAM_SER_SIZE, "PARAM_SER_SIZE", ATTR_CURRENT, &width) ||
      !Available(PARAM_PAR_SIZE, "PARAM_PAR_SIZE", FALSE) ||
      !GetParam(PARAM_PAR_SIZE, "PARAM_PAR_SIZE", ATTR_CURRENT, &height))
    return fail();
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Sensor chip size: %d x %d", width,
             height);
  // The setpoint limits and the current setpoint arrive in hundredths of a degree. A camera that
  // can't answer them is closed again.
  int16_t spMin = 0, spMax = 0, spNow = 0;
  if (!GetParam(PARAM_TEMP_SETPOINT, "PARAM_TEMP_SETPOINT", ATTR_MIN, &spMin) ||
      !GetParam(PARAM_TEMP_SETPOINT, "PARAM_TEMP_SETPOINT", ATTR_MAX, &spMax) ||
      !GetParam(PARAM_TEMP_SETPOINT, "PARAM_TEMP_SETPOINT", ATTR_CURRENT, &spNow))
    return fail();
  uint16_t firmware = 0;
  if (!Available(PARAM_CAM_FW_VERSION, "PARAM_CAM_FW_VERSION", FALSE) ||
      !GetParam(PARAM_CAM_FW_VERSION, "PARAM_CAM_FW_VERSION", ATTR_CURRENT, &firmware))
    return fail();
  // One byte for each part: 0x0105 is shown as 1.5.
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Camera firmware version: %d.%d",
             firmware >> 8, firmware & 0xFF);
  _PVCAM_CAPABILITIES caps;
  caps.sensorWidth = width;
  caps.sensorHeight = height;
  // Divided by 100.0 to get degrees with their fraction: -3050 becomes -30.5.
  caps.setpointMin = spMin / 100.0;
  caps.setpointMax = spMax / 100.0;
  caps.setpointAtOpen = spNow / 100.0;

  // Availability is read directly instead of through IsParamAvailable, so that a missing parameter
  // is told apart from a failed read: the first leaves frameTransfer at its default, the second
  // fails the open.
  rs_bool avail = 0;
  if (!GetParam(PARAM_FRAME_CAPABLE, "PARAM_FRAME_CAPABLE", ATTR_AVAIL, &avail)) return fail();
  if (avail) {
    rs_bool capable = 0;
    if (!GetParam(PARAM_FRAME_CAPABLE, "PARAM_FRAME_CAPABLE", ATTR_CURRENT, &capable))
      return fail();
    caps.frameTransfer = capable != 0;
  }
  DRIVER_LOG(
      LogDebugIf, talk, "%s",
      caps.frameTransfer
          ? "CPvcam64Base::OpenCamera() Camera with Frame Transfer capability sensor detected."
          : "CPvcam64Base::OpenCamera() Camera without Frame Transfer capability sensor "
            "detected.");
  if (!Available(PARAM_PMODE, "PARAM_PMODE", FALSE)) return fail();
  // An int32_t because the parameter is an enumeration, and SetParam passes the bare pointer on to
  // the library.
  int32_t pmode = caps.frameTransfer ? PMODE_FT : PMODE_NORMAL;
  // A refused mode is logged but doesn't fail the open, unlike the reads around it.
  if (!SetParam(PARAM_PMODE, &pmode)) Report("pl_set_param(PARAM_PMODE) error");
  avail = 0;
  if (!GetParam(PARAM_SMART_STREAM_MODE, "PARAM_SMART_STREAM_MODE", ATTR_AVAIL, &avail))
    return fail();
  // Availability alone decides this; the mode's current value isn't read.
  caps.smartStream = avail != 0;
  DRIVER_LOG(LogDebugIf, talk, "%s",
             caps.smartStream
                 ? "CPvcam64Base::OpenCamera() Camera with Smart Stream capability detected."
                 : "CPvcam64Base::OpenCamera() Camera without Smart Stream capability detected.");
  // Stored in one go after the reads have succeeded, so an open that fails earlier leaves the
  // previous capabilities in place.
  m_Capabilities = caps;

  if (!BuildPortTable(quiet)) return fail();
  // Needs both m_Capabilities and the port table, hence its place at the end. During the
  // description pass InitializeLibrary calls it once itself.
  if (!m_bDescribing) FillUnsetSettings();
  DRIVER_LOG(LogDebugIf, talk, "CPvcam64Base::OpenCamera() Camera opened successfully.");
  return TRUE;
}

BOOL CPvcam64Base::Available(uint32_t param, const char* name, BOOL quiet) {
  return IsParamAvailable(param, name, quiet);
}

// Learns the table by stepping the camera through its ports, speeds and gains, because pixel time,
// bit depth, gain range and gain names are answered for the current selection. It therefore
// changes the camera's state and leaves it on the last combination; ConfigureCamera sets port and
// speed afterwards. It needs an open camera.
BOOL CPvcam64Base::BuildPortTable(BOOL quiet) {
  std::vector<std::pair<int, std::string>> ports;
  if (!GetEnumParam(ports, PARAM_READOUT_PORT, "PARAM_READOUT_PORT")) return FALSE;
  if (!Available(PARAM_SPDTAB_INDEX, "PARAM_SPDTAB_INDEX", FALSE) ||
      !Available(PARAM_PIX_TIME, "PARAM_PIX_TIME", FALSE) ||
      !Available(PARAM_BIT_DEPTH, "PARAM_BIT_DEPTH", FALSE))
    return FALSE;
  // Gain names and binnings are optional. Without names a gain is labelled with its number, and
  // without both binning lists the speeds have no binnings.
  const bool gainNames = IsParamAvailable(PARAM_GAIN_NAME, "PARAM_GAIN_NAME", TRUE);
  const bool binnings = IsParamAvailable(PARAM_BINNING_PAR, "PARAM_BINNING_PAR", TRUE) &&
                        IsParamAvailable(PARAM_BINNING_SER, "PARAM_BINNING_SER", TRUE);
  // Cleared after the checks above, so a camera failing one of them leaves the old table. A
  // failure further down leaves the ports finished so far, and the FALSE makes OpenCamera close
  // the camera.
  m_PortTable.clear();
  for (const auto& [value, text] : ports) {
    _PVCAM_PORT_OPTION port;
    port.value = value;
    port.text = text;
    int32_t v = value;
    // The port comes first: the number of speeds read next is that of the selected port.
    if (!SetParam(PARAM_READOUT_PORT, &v)) return Report("pl_set_param(PARAM_READOUT_PORT) error");
    uint32_t speeds = 0;
    if (!GetParam(PARAM_SPDTAB_INDEX, "PARAM_SPDTAB_INDEX", ATTR_COUNT, &speeds))
      return Report("pl_get_param(PARAM_SPDTAB_INDEX) error");
    for (uint32_t i = 0; i < speeds; ++i) {
      _PVCAM_SPEED_OPTION speed;
      speed.index = static_cast<int16_t>(i);
      int16_t index = speed.index;
      // The speed has to be selected before the pixel time, bit depth and gain limits below are
      // read.
      if (!SetParam(PARAM_SPDTAB_INDEX, &index))
        return Report("pl_set_param(PARAM_SPDTAB_INDEX) error");
      uint16_t pixTime = 0;
      if (!GetParam(PARAM_PIX_TIME, "PARAM_PIX_TIME", ATTR_CURRENT, &pixTime))
        return Report("pl_get_param(PARAM_PIX_TIME) error");
      if (!GetParam(PARAM_BIT_DEPTH, "PARAM_BIT_DEPTH", ATTR_CURRENT, &speed.bitDepth))
        return Report("pl_get_param(PARAM_BIT_DEPTH) error");
      int16_t gainMin = 0, gainMax = 0, gainStep = 0;
      if (!GetParam(PARAM_GAIN_INDEX, "PARAM_GAIN_INDEX", ATTR_MIN, &gainMin) ||
          !GetParam(PARAM_GAIN_INDEX, "PARAM_GAIN_INDEX", ATTR_MAX, &gainMax) ||
          !GetParam(PARAM_GAIN_INDEX, "PARAM_GAIN_INDEX", ATTR_INCREMENT, &gainStep))
        return FALSE;
      // Entry j of the parallel list and entry j of the serial list make one binning. If either
      // can't be read the pair is skipped, and the others keep their library index: with entry 1
      // failing, the list holds indexes 0 and 2.
      if (binnings) {
        CSdkGuard sdk(m_SdkLock);
        uint32_t count = 0;
        if (!GetParam(PARAM_BINNING_PAR, "PARAM_BINNING_PAR", ATTR_COUNT, &count)) return FALSE;
        for (uint32_t j = 0; j < count; ++j) {
          _PVCAM_BINNING_OPTION b;
          b.index = static_cast<int16_t>(j);
          int32_t factor = 0;
          char text[16] = {};
          if (!Lib().pl_get_enum_param(m_hCamera, PARAM_BINNING_PAR, j, &factor, text,
                                       sizeof text)) {
            DRIVER_LOG(LogDebug,
                       "CPvcam64Base::OpenCamera() Error getting enum index %u for "
                       "PARAM_BINNING_PAR.",
                       j);
            continue;
          }
          b.parallel = static_cast<int16_t>(factor);
          // Reuses the text buffer, so the label stored is that of the serial entry, and the
          // parallel entry's text is overwritten.
          if (!Lib().pl_get_enum_param(m_hCamera, PARAM_BINNING_SER, j, &factor, text,
                                       sizeof text)) {
            DRIVER_LOG(LogDebug,
                       "CPvcam64Base::OpenCamera() Error getting enum index %u for "
                       "PARAM_BINNING_SER.",
                       j);
            continue;
          }
          text[sizeof text - 1] = '\0';
          b.serial = static_cast<int16_t>(factor);
          b.text = text;
          speed.binnings.push_back(b);
        }
      } else {
        DRIVER_LOG(LogDebug,
                   "CPvcam64Base::OpenCamera() Binning params not available for this camera.");
      }
      // The pixel time is in nanoseconds, so 1000 divided by it gives MHz: 50 ns is 20 MHz. A time
      // of 0 gives a rate of 0 instead of a division by zero.
      speed.rateMHz = pixTime > 0 ? 1000.0f / pixTime : 0.0f;
      speed.text = PvcamSpeedText(speed.rateMHz);
      // A step of 0 or less (reported by a camera) gives the one gain at
      // the minimum, not a loop without end.
      const int step = gainStep > 0 ? gainStep : gainMax - gainMin + 1;
      // Counted in an int rather than an int16_t: with a maximum of 32767 a 16-bit counter could
      // not pass the limit and the loop would not end.
      for (int g = gainMin; g <= gainMax; g += std::max(step, 1)) {
        int16_t gain = static_cast<int16_t>(g);
        // Selected before its name is read, because PARAM_GAIN_NAME answers for the current gain.
        if (!SetParam(PARAM_GAIN_INDEX, &gain))
          return Report("pl_set_param(PARAM_GAIN_INDEX) error");
        _PVCAM_GAIN_OPTION option;
        option.value = gain;
        if (gainNames) {
          char name[kParamTextLength] = {};
          if (!GetParam(PARAM_GAIN_NAME, "PARAM_GAIN_NAME", ATTR_CURRENT, name))
            return Report("pl_get_param(PARAM_GAIN_NAME) error");
          name[kParamTextLength - 1] = '\0';
          option.text = name;
        } else {
          option.text = std::to_string(g);
        }
        speed.gains.push_back(option);
      }
      // The debug level is tested here, before the text is put together, so that the joining of
      // gains and binnings is skipped when nobody would see it.
      if (!quiet && m_pLog && m_pLog->IsDebugEnabled()) {
        std::string line = Format(
            "CPvcam64Base::OpenCamera() Speed Table Entry: port=%d name=%s freq=%.3fMHz "
            "bits=%d gains={",
            port.value, port.text.c_str(), speed.rateMHz, speed.bitDepth);
        for (size_t k = 0; k < speed.gains.size(); ++k)
          line += (k ? "," : "") + speed.gains[k].text;
        line += "} binning={";
        for (size_t k = 0; k < speed.binnings.size(); ++k)
          line += (k ? "," : "") + speed.binnings[k].text;
        line += "}";
        m_pLog->LogDebug("%s", line.c_str());
      }
      port.speeds.push_back(std::move(speed));
    }
    m_PortTable.push_back(std::move(port));
  }
  return TRUE;
}

// Settings are filled in groups, not one by one: a region of X=10, Y=10, W=-1, H=100 becomes the
// full sensor from 0, 0 and loses the values that were set.
void CPvcam64Base::FillUnsetSettings() {
  _PVCAM64_SETTINGS& s = m_Settings;
  if (s.X == -1 || s.Y == -1 || s.W == -1 || s.H == -1) {
    s.X = 0;
    s.Y = 0;
    s.W = m_Capabilities.sensorWidth;
    s.H = m_Capabilities.sensorHeight;
  }
  // Port, speed and gain are replaced together, since a speed index belongs to its port and a gain
  // to its speed. With an empty table, or a first port without speeds or gains, they stay as they
  // are.
  if ((s.ReadoutPort == -1 || s.ReadoutSpeed == -1 || s.CCDGain == -1) && !m_PortTable.empty()) {
    const _PVCAM_PORT_OPTION& first = m_PortTable.front();
    if (!first.speeds.empty() && !first.speeds.front().gains.empty()) {
      s.ReadoutPort = first.value;
      s.ReadoutSpeed = first.speeds.front().index;
      s.CCDGain = first.speeds.front().gains.front().value;
    }
  }
  // Values below the limit count as unset and take the setpoint the camera reported when it was
  // opened, so that ConfigureCamera doesn't change its temperature.
  if (s.TempSetpoint < kPvcamSetpointUnset) s.TempSetpoint = m_Capabilities.setpointAtOpen;
}

BOOL CPvcam64Base::CloseCamera() {
  return CloseCamera(FALSE);
}

// Answers TRUE even when the library reports an error: the failure is logged, and the flag and the
// handle are cleared regardless, so the close isn't tried a second time. A camera that isn't open
// is no error.
BOOL CPvcam64Base::CloseCamera(BOOL quiet) {
  if (!m_bCameraOpen) return TRUE;
  // The save threads are waited for before the handle is given up.
  JoinSaveThreads();
  CSdkGuard sdk(m_SdkLock);
  if (Lib().pl_cam_close(m_hCamera)) {
    DRIVER_LOG(LogDebugIf, !quiet, "CPvcam64Base::CloseCamera() Camera closed successfully.");
  } else {
    Report("pl_cam_close() error");
  }
  m_bCameraOpen = FALSE;
  m_hCamera = 0;
  return TRUE;
}

// Sends the setpoint, port and speed of the settings to an open camera. It calls pl_set_param
// directly, without the availability, access and type checks of SetParam. The first failure ends
// it, and what was set before that stays set.
BOOL CPvcam64Base::ConfigureCamera() {
  const _PVCAM64_SETTINGS& s = m_Settings;
  // Under the SDK lock, as every call into the library: the view polls the
  // temperature meanwhile.
  CSdkGuard sdk(m_SdkLock);
  int16_t setpoint = PvcamSetpointHundredths(s.TempSetpoint);
  if (!Lib().pl_set_param(m_hCamera, PARAM_TEMP_SETPOINT, &setpoint))
    return Report(
        Format("CPvcam64Base::ConfigureCamera() Error setting setpoint to %.1f.", s.TempSetpoint));
  // Port before speed, as the speed index counts within the selected port's table. The local
  // variables have the widths the library expects: 32 bits for the enumerated port, 16 for
  // setpoint and speed.
  int32_t port = s.ReadoutPort;
  if (!Lib().pl_set_param(m_hCamera, PARAM_READOUT_PORT, &port))
    return Report(
        Format("CPvcam64Base::ConfigureCamera() Error setting readout port to %d.", s.ReadoutPort));
  int16_t speed = static_cast<int16_t>(s.ReadoutSpeed);
  if (!Lib().pl_set_param(m_hCamera, PARAM_SPDTAB_INDEX, &speed))
    return Report(Format("CPvcam64Base::ConfigureCamera() Error setting readout speed to %d.",
                         s.ReadoutSpeed));
  return TRUE;
}

// A refresh shuts the library down so that the cameras are enumerated anew. If a camera was open,
// the configured one is opened afterwards, and that start runs through OpenCameraByName.
std::vector<std::string> CPvcam64Base::GetCameraNames(BOOL refresh) {
  if (refresh && m_bLibraryInitialized) {
    if (m_bCameraOpen) {
      CloseCamera();
      UnInitializeLibrary();
      OpenCamera();
    } else {
      UnInitializeLibrary();
    }
  }
  // Covers the first call, a refresh with no camera open and a reopening that left the library
  // uninitialised. If this start fails too, the names are whatever m_Cameras holds, possibly none.
  if (!m_bLibraryInitialized) InitializeLibrary();
  std::vector<std::string> names;
  for (const auto& e : m_Cameras) names.push_back(e.name);
  return names;
}

// Empty both for an unknown name and for a camera that could not be opened while the descriptions
// were collected.
std::string CPvcam64Base::GetCameraDescription(const std::string& name) const {
  for (const auto& e : m_Cameras)
    if (e.name == name) return e.description;
  return "";
}

// `id` is left untouched when the name isn't found. With duplicate names the first camera wins.
BOOL CPvcam64Base::GetCameraIdByName(const std::string& name, int16_t& id) const {
  for (const auto& e : m_Cameras)
    if (e.name == name) {
      id = e.id;
      return TRUE;
    }
  return FALSE;
}

BOOL CPvcam64Base::GetCameraNameById(int16_t id, std::string& name) const {
  for (const auto& e : m_Cameras)
    if (e.id == id) {
      name = e.name;
      return TRUE;
    }
  return FALSE;
}

// --- parameters

BOOL CPvcam64Base::GetParam(uint32_t param, const char* name, int16_t attr, void* value) {
  CSdkGuard sdk(m_SdkLock);
  if (Lib().pl_get_param(m_hCamera, param, attr, value)) return TRUE;
  return Report(Format("pl_get_param(%s) error", name));
}

// Asks the library about the parameter before writing: valid handle, available, writable,
// supported type. The refusals are told apart in the log, except for a failed handle check, which
// is silent. `value` must already have the parameter's width; the type check looks at the
// parameter, not at what the pointer leads to.
BOOL CPvcam64Base::SetParam(uint32_t param, void* value) {
  CSdkGuard sdk(m_SdkLock);
  auto& lib = Lib();
  if (!lib.pl_cam_check(m_hCamera)) return FALSE;
  rs_bool avail = 0;
  if (!lib.pl_get_param(m_hCamera, param, ATTR_AVAIL, &avail)) {
    DRIVER_LOG(LogError,
               "CPvcamBase64::SetParam() Function pl_get_param failed with error code %ld.",
               static_cast<long>(lib.pl_error_code()));
    return FALSE;
  }
  if (!avail) {
    DRIVER_LOG(LogError,
               "CPvcamBase64::SetParam() Parameter %x is not available with current hardware or "
               "software setup.",
               param);
    return FALSE;
  }
  uint16_t access = 0;
  if (!lib.pl_get_param(m_hCamera, param, ATTR_ACCESS, &access)) {
    DRIVER_LOG(LogError,
               "CPvcamBase64::SetParam() Function pl_get_param failed with error code %ld.",
               static_cast<long>(lib.pl_error_code()));
    return FALSE;
  }
  if (access == ACC_EXIST_CHECK_ONLY) {
    DRIVER_LOG(LogError,
               "CPvcamBase64::SetParam() Param id %x is ACC_EXIST_CHECK_ONLY and not writable.",
               param);
    return FALSE;
  }
  if (access == ACC_READ_ONLY) {
    DRIVER_LOG(LogError,
               "CPvcamBase64::SetParam() Param id %x is a ACC_READ_ONLY variable, and not "
               "writeable.",
               param);
    return FALSE;
  }
  // The two read-only kinds were answered above, so this catches access values the driver doesn't
  // know and refuses to write.
  if (access != ACC_READ_WRITE && access != ACC_WRITE_ONLY)
    return Report(Format("CPvcamBase64::SetParam() in access check for param_id %x.", param));
  uint16_t type = 0;
  if (!lib.pl_get_param(m_hCamera, param, ATTR_TYPE, &type)) {
    const int16_t code = lib.pl_error_code();
    PrintErrorMessage(
        code, Format("CPvcamBase64::SetParam() Function pl_get_param failed with error code %ld.",
                     static_cast<long>(code)));
    return FALSE;
  }
  // Limits writing to 16-bit and 32-bit integers, enumerations and booleans; texts and
  // floating-point parameters, for example, are refused.
  if (type != TYPE_INT16 && type != TYPE_INT32 && type != TYPE_UNS16 && type != TYPE_ENUM &&
      type != TYPE_BOOLEAN) {
    DRIVER_LOG(LogError, "CPvcamBase64::SetParam() Data type mismatch for param_id %x.", param);
    return FALSE;
  }
  if (!lib.pl_set_param(m_hCamera, param, value)) {
    DRIVER_LOG(LogError, "CPvcamBase64::SetParam() pl_set_param failed to set param_id %x.", param);
    return FALSE;
  }
  return TRUE;
}

// FALSE stands for both a failed query and a missing parameter. `quiet` hushes the second, which
// is normal for optional features, while a failed query is logged as an error in either case.
BOOL CPvcam64Base::IsParamAvailable(uint32_t param, const char* name, BOOL quiet) {
  rs_bool avail = 0;
  int16_t ok = 0;
  {
    CSdkGuard sdk(m_SdkLock);
    ok = Lib().pl_get_param(m_hCamera, param, ATTR_AVAIL, &avail);
  }
  if (!ok) {
    DRIVER_LOG(LogError, "CPvcam64Base::IsParamAvailable() Error reading ATTR_AVAIL for param %s.",
               name);
    return FALSE;
  }
  if (!avail) {
    DRIVER_LOG(LogDebugIf, !quiet,
               "CPvcam64Base::IsParamAvailable() Parameter %s is not available.", name);
    return FALSE;
  }
  return TRUE;
}

// Appends value and text pairs to `list` without clearing it, so callers pass an empty one. An
// enumeration without entries gives FALSE. After a failure halfway the entries read so far remain
// in the list.
BOOL CPvcam64Base::GetEnumParam(std::vector<std::pair<int, std::string>>& list, uint32_t param,
                                const char* name) {
  if (!IsParamAvailable(param, name, FALSE)) return FALSE;
  uint32_t count = 0;
  if (!GetParam(param, name, ATTR_COUNT, &count)) return FALSE;
  CSdkGuard sdk(m_SdkLock);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!Lib().pl_enum_str_length(m_hCamera, param, i, &length))
      return Report(std::string("pl_enum_str_length(") + name + ") error");
    // One byte more than the library is told about, so the text ends in a zero even if it fills
    // its space: a length of 7 makes 8 bytes, of which 7 are offered. A length of 0 still offers
    // one byte.
    std::vector<char> text(std::max<uint32_t>(length, 1) + 1, '\0');
    int32_t value = 0;
    if (!Lib().pl_get_enum_param(m_hCamera, param, i, &value, text.data(),
                                 static_cast<uint32_t>(text.size() - 1)))
      return Report(std::string("pl_get_enum_param(") + name + ") error");
    list.emplace_back(value, std::string(text.data()));
  }
  return list.empty() ? FALSE : TRUE;
}

// --- port table

const _PVCAM_PORT_OPTION* CPvcam64Base::PortAt(int position) const {
  if (position < 0 || static_cast<size_t>(position) >= m_PortTable.size()) return nullptr;
  return &m_PortTable[static_cast<size_t>(position)];
}

// Takes the port and speed of the settings as positions in the table, not as texts. Null when
// either is unset or out of range, so the methods built on it have to test for that.
const _PVCAM_SPEED_OPTION* CPvcam64Base::ConfiguredSpeed() const {
  const _PVCAM_PORT_OPTION* port = PortAt(m_Settings.ReadoutPort);
  if (!port || m_Settings.ReadoutSpeed < 0 ||
      static_cast<size_t>(m_Settings.ReadoutSpeed) >= port->speeds.size())
    return nullptr;
  return &port->speeds[static_cast<size_t>(m_Settings.ReadoutSpeed)];
}

const _PVCAM_PORT_OPTION* CPvcam64Base::FindPort(const std::string& port) const {
  for (const auto& p : m_PortTable)
    if (p.text == port) return PortAt(p.value);
  return nullptr;
}

// Compares the rounded label from PvcamSpeedText. If two speeds of a port share a label, the first
// in the table is returned.
const _PVCAM_SPEED_OPTION* CPvcam64Base::FindSpeed(const std::string& port,
                                                   const std::string& speed) const {
  const _PVCAM_PORT_OPTION* p = FindPort(port);
  if (!p) return nullptr;
  for (const auto& s : p->speeds)
    if (s.text == speed) return &s;
  return nullptr;
}

std::vector<std::string> CPvcam64Base::GetPortStrings() const {
  std::vector<std::string> out;
  for (const auto& p : m_PortTable) out.push_back(p.text);
  return out;
}

// -1 for an unknown text, the same number that marks an unset port in the settings.
int CPvcam64Base::GetPortValue(const std::string& port) const {
  for (const auto& p : m_PortTable)
    if (p.text == port) return p.value;
  return -1;
}

std::vector<std::string> CPvcam64Base::GetSpeedStrings(const std::string& port) const {
  std::vector<std::string> out;
  if (const _PVCAM_PORT_OPTION* p = FindPort(port))
    for (const auto& s : p->speeds) out.push_back(s.text);
  return out;
}

int CPvcam64Base::GetSpeedIndexByName(const std::string& port, const std::string& speed) const {
  const _PVCAM_SPEED_OPTION* s = FindSpeed(port, speed);
  return s ? s->index : -1;
}

// For a depth of 14 the text is "14-bit"; an unknown port or speed gives an empty one.
std::string CPvcam64Base::GetBitDepthString(const std::string& port,
                                            const std::string& speed) const {
  const _PVCAM_SPEED_OPTION* s = FindSpeed(port, speed);
  return s ? std::to_string(s->bitDepth) + "-bit" : "";
}

std::vector<std::string> CPvcam64Base::GetGainStrings(const std::string& port,
                                                      const std::string& speed) const {
  std::vector<std::string> out;
  if (const _PVCAM_SPEED_OPTION* s = FindSpeed(port, speed))
    for (const auto& g : s->gains) out.push_back(g.text);
  return out;
}

// The reverse of GetGainStringByName. -1 means that the port, the speed or the gain text is
// unknown.
int CPvcam64Base::GetGainValueByName(const std::string& port, const std::string& speed,
                                     const std::string& gain) const {
  if (const _PVCAM_SPEED_OPTION* s = FindSpeed(port, speed))
    for (const auto& g : s->gains)
      if (g.text == gain) return g.value;
  return -1;
}

std::string CPvcam64Base::GetGainStringByName(const std::string& port, const std::string& speed,
                                              int gain) const {
  if (const _PVCAM_SPEED_OPTION* s = FindSpeed(port, speed))
    for (const auto& g : s->gains)
      if (g.value == gain) return g.text;
  return "";
}

// Matches the port by its value and the speed by its stored index instead of by label, so speeds
// that share a label are kept apart.
int CPvcam64Base::GetGainValue(int port, int speedIndex, const std::string& gain) const {
  for (const auto& p : m_PortTable) {
    if (p.value != port) continue;
    for (const auto& s : p.speeds) {
      if (s.index != speedIndex) continue;
      for (const auto& g : s.gains)
        if (g.text == gain) return g.value;
    }
  }
  return -1;
}

// Finds the table speed for a rate in kHz. The result is the stored speed index, or -1 with an
// error in the log for an unknown port or rate.
int CPvcam64Base::GetReadoutSpeedIndex(int port, int kHz) {
  const _PVCAM_PORT_OPTION* p = PortAt(port);
  if (!p || std::none_of(m_PortTable.begin(), m_PortTable.end(),
                         [&](const _PVCAM_PORT_OPTION& o) { return o.value == port; })) {
    DRIVER_LOG(LogError, "CPvcam64Base::GetReadoutSpeedIndex() Invalid port index %d.", port);
    return -1;
  }
  // Half a MHz of tolerance matches the whole-MHz labels: 29000 kHz finds a speed of 28.57 MHz,
  // being 0.43 away. The small addition keeps a difference of exactly one half inside despite
  // floating-point rounding. The first speed within reach is taken, not the nearest.
  for (const auto& s : p->speeds)
    if (std::fabs(s.rateMHz - kHz / 1000.0) <= 0.5 + 1e-6) return s.index;
  DRIVER_LOG(LogError, "CPvcam64Base::GetReadoutSpeedIndex() Speed %d kHz not found.", kHz);
  return -1;
}

// --- slots answering from the table

std::string CPvcam64Base::GetPreampGainName(int gain) {
  if (const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed())
    for (const auto& g : s->gains)
      if (g.value == gain) return g.text;
  return "";
}

// Answers from the table and the settings without asking the camera. On FALSE `speed` and `index`
// keep their old values.
BOOL CPvcam64Base::GetReadoutSpeed(std::string& speed, int& index) {
  const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed();
  if (!s) return FALSE;
  speed = s->text;
  index = s->index;
  return TRUE;
}

BOOL CPvcam64Base::GetReadoutPort(std::string& port, int& value) {
  const _PVCAM_PORT_OPTION* p = PortAt(m_Settings.ReadoutPort);
  if (!p) return FALSE;
  port = p->text;
  value = p->value;
  return TRUE;
}

BOOL CPvcam64Base::GetCurrentBitDepth(int& bits) {
  const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed();
  if (!s) return FALSE;
  bits = s->bitDepth;
  return TRUE;
}

// Combines the parallel binning factors of the configured speed into a bit mask: factors 1, 2 and
// 4 give 7. No configured speed or no binnings gives 0.
int CPvcam64Base::GetSetting_Binning() {
  if (!m_bLibraryInitialized) InitializeLibrary();
  const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed();
  int mask = 0;
  if (s)
    for (const auto& b : s->binnings) mask |= b.parallel;
  return mask;
}

std::string CPvcam64Base::GetSetting_CCDGainDefault() {
  // Starting the library builds the port table and fills the unset port and speed, which
  // ConfiguredSpeed needs. If the start fails, the result is simply an empty text.
  if (!m_bLibraryInitialized) InitializeLibrary();
  const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed();
  // The default is the first gain of the configured speed, which is the camera's minimum gain
  // index, since BuildPortTable lists the gains upward.
  return s && !s->gains.empty() ? s->gains.front().text : "";
}

std::vector<std::string> CPvcam64Base::GetSetting_CCDGainArray() {
  if (!m_bLibraryInitialized) InitializeLibrary();
  std::vector<std::string> out;
  if (const _PVCAM_SPEED_OPTION* s = ConfiguredSpeed())
    for (const auto& g : s->gains) out.push_back(g.text);
  return out;
}

// Unlike the methods above it doesn't start the library, so before the table exists the answer is
// an empty text.
std::string CPvcam64Base::GetSetting_CCDGain() {
  return GetPreampGainName(m_Settings.CCDGain);
}

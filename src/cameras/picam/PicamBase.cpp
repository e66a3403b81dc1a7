// The PICam driver: library, cameras, open and close, the speed table, the
// error report, parameter queries, table lookups and the image of a frame.
#include "cameras/picam/PicamBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/shared/DriverLog.h"
#include "cameras/shared/LibraryFileLog.h"

using namespace picam;

namespace {

using text_format::Format;

// Turns a fixed-size character field of a library record into a string. strnlen stops at the first
// zero or at the field's size, so a field filled to its last byte without a terminator is not read
// beyond its end.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// Brings a library number into the 16-bit range of the capability fields. Values outside it stick
// to the nearer end and fractions are cut off: -3.0 gives 0, 70000.0 gives 65535 and 12.9 gives
// 12.
uint16_t Whole(double v) {
  return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

}  // namespace

// The text doubles as a lookup key: BuildSpeedTable stores it and FindSpeedByName compares it
// exactly, so a change of format here also changes which names are found. 0.1 MHz becomes "100
// kHz" and 4.0 becomes "4 MHz". From 1 MHz on the decimals are rounded away, so 2.0 and 2.4 both
// read "2 MHz".
std::string PicamSpeedText(double speedMHz) {
  char text[64];
  if (speedMHz < 1.0)
    std::snprintf(text, sizeof text, "%.0f kHz", speedMHz * 1000.0);
  else
    std::snprintf(text, sizeof text, "%.0f MHz", speedMHz);
  return text;
}

// Copies one frame into a newly allocated 16-bit image that the caller owns and must release with
// FreeImage_Unload. Returns null for a missing frame, a binning below 1, a region smaller than one
// binned pixel or a failed allocation. The frame must hold width x height binned pixels without
// gaps between its rows.
FIBITMAP* MakePicamBitmap(const uint16_t* frame, const PicamRoi& roi, bool flipHorizontal,
                          bool flipVertical) {
  if (!frame || roi.x_binning < 1 || roi.y_binning < 1) return nullptr;
  // Integer division drops an incomplete last group: a region of 1025 columns with binning 2 gives
  // 512 pixels per row. The same width serves as the distance between frame rows below.
  const int width = roi.width / roi.x_binning;
  const int height = roi.height / roi.y_binning;
  if (width <= 0 || height <= 0) return nullptr;
  FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16);
  if (!bitmap) return nullptr;
  // A frame row holds the binned width: with binning b it is b times
  // shorter than the region.
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  for (int r = 0; r < height; ++r)
    std::memcpy(FreeImage_GetScanLine(bitmap, r), frame + static_cast<size_t>(r) * width, rowBytes);
  if (flipHorizontal) FreeImage_FlipHorizontal(bitmap);
  if (flipVertical) FreeImage_FlipVertical(bitmap);
  return bitmap;
}

// Returns the index of the speed closest to kHz, or -1 when none lies within 0.5 MHz. For 2300
// kHz, speeds of 2.0 and 2.4 MHz are 0.3 and 0.1 away, so the index of 2.4 is returned. The result
// is the index stored in the entry, not the position in the vector passed in.
int NearestSpeedIndex(const std::vector<_PICAM_ADC_SPEED_OPTION>& speeds, int kHz) {
  const double wanted = kHz / 1000.0;
  int best = -1;
  double bestDistance = 0.0;
  for (const auto& s : speeds) {
    const double d = std::fabs(s.speedMHz - wanted);
    // The small addition keeps a speed exactly 0.5 MHz away inside the tolerance in spite of
    // floating-point rounding.
    if (d > 0.5 + 1e-9) continue;
    // The strict comparison lets the earlier entry win a tie: 2500 kHz lies equally far from 2 and
    // 3 MHz, and whichever is listed first is kept.
    if (best < 0 || d < bestDistance) {
      best = s.index;
      bestDistance = d;
    }
  }
  return best;
}

// --- construction

CPicamBase::CPicamBase(std::shared_ptr<CLogFile> log)
    : CCallbackFrameCamera(std::move(log)), m_pLibrary(std::make_unique<PicamLibrary>()) {
  // The pointer refers to a member of this object, so writes through either name reach the same
  // settings.
  m_pSettings = &m_Settings;
}

// Work that may still use the camera is ended first: the stop event, then the runs, then the
// watcher threads. The camera is closed only after those, and the library is released last,
// because closing needs an initialised library.
CPicamBase::~CPicamBase() {
  m_hStopEvent.Set();
  m_Frames.StopRuns();
  m_WatcherStop.Set();
  {
    std::lock_guard lock(m_WatchersLock);
    // A thread object that is still joinable when destroyed ends the program, so the joins must
    // come before the list is cleared.
    for (auto& w : m_Watchers)
      if (w.thread.joinable()) w.thread.join();
    m_Watchers.clear();
  }
  if (m_bCameraOpen) CloseCamera();
  if (m_bLibraryInitialized) UnInitializeLibrary();
}

PicamLibrary& CPicamBase::Lib() {
  return *m_pLibrary;
}

// --- error report

void CPicamBase::ReportPicamError(int code, const std::string& context) {
  // Never initialises the library: a report of the library's own failing
  // initialisation would wait for the lock that initialisation holds.
  std::string message = "unknown";
  // Before initialisation has succeeded the library is not asked for the text, and the log shows
  // "unknown" beside the numeric code.
  if (m_bLibraryInitialized) {
    // Callers such as OpenCameraLocked already hold m_SdkLock when they report, so this lock must
    // admit the thread that holds it a second time.
    SdkGuard guard(m_SdkLock);
    const char* text = nullptr;
    if (Lib().Picam_GetEnumerationString(PicamEnumeratedType_Error, code, &text) == 0 && text) {
      // The text belongs to the library. It is copied before Picam_DestroyString gives it back,
      // since the pointer must not be used afterwards.
      message = text;
      Lib().Picam_DestroyString(text);
    }
  }
  DRIVER_LOG(LogError, "%s (Error code: %d, Error message: %s)", context.c_str(), code,
             message.c_str());
}

// --- library

BOOL CPicamBase::InitializeLibrary() {
  // Repeated calls cost nothing and do not enumerate the cameras again; GetCameraNames with
  // refresh does that.
  if (m_bLibraryInitialized) return TRUE;
  // The library file is logged before the first library call, so the log names the file in
  // question even when initialisation then fails.
  LogLibraryFile();
  {
    SdkGuard guard(m_SdkLock);
    if (int err = Lib().Picam_InitializeLibrary()) {
      ReportPicamError(err, "Picam_InitializeLibrary() error");
      return FALSE;
    }
    int major = 0, minor = 0, distribution = 0, released = 0;
    if (int err = Lib().Picam_GetVersion(&major, &minor, &distribution, &released)) {
      ReportPicamError(err, "Picam_InitializeLibrary() error");
      // The library itself was already initialised at this point. It is shut down again so that
      // its state agrees with m_bLibraryInitialized, which is still FALSE, and a later attempt
      // starts from the beginning.
      Lib().Picam_UninitializeLibrary();
      return FALSE;
    }
    DRIVER_LOG(LogDebug, "CPicamBase::InitializeLibrary() PICam version: %d.%d.%d.%d", major, minor,
               distribution, released);
    // Must be set before DetectConnectedCameras runs: with the flag still FALSE that method would
    // call InitializeLibrary again, and the two would recurse.
    m_bLibraryInitialized = TRUE;
  }
  // The outcome of the enumeration does not affect the result. If it fails, the library stays
  // initialised and the camera list keeps what it held, so a later refresh can try again.
  DetectConnectedCameras();
  DRIVER_LOG(LogDebug, "CPicamBase::InitializeLibrary() PICam successfully initialized.");
  return TRUE;
}

void CPicamBase::LogLibraryFile() {
  // Asked once and kept, so that the flag and the path passed on describe the same state. The path
  // is read only for a loaded library; the load error is passed on in either case.
  const bool loaded = m_pLibrary->IsAvailable();
  LogCameraLibraryFile(m_pLog.get(), "CPicamBase::InitializeLibrary()", loaded,
                       loaded ? PicamLoader::LoadedPath() : std::string(),
                       PicamLoader::LibraryFile(), PicamLoader::LoadError());
}

// On a library error the flag, the camera list and the speed table stay as they were, so the call
// can be repeated. Otherwise they are reset, also when the library was never initialised. An open
// camera is not closed here; the destructor does that before calling this.
BOOL CPicamBase::UnInitializeLibrary() {
  {
    SdkGuard guard(m_SdkLock);
    if (m_bLibraryInitialized) {
      if (int err = Lib().Picam_UninitializeLibrary()) {
        ReportPicamError(err,
                         "CPicamBase::UnInitializeLibrary() Picam_UninitializeLibrary() error");
        return FALSE;
      }
    }
  }
  m_Cameras.clear();
  m_nCameraCount = 0;
  // Clearing the table invalidates pointers that FindQuality and FindSpeed returned earlier. The
  // next FindQuality finds it empty and opens the camera to fill it.
  m_SpeedTable.clear();
  m_bLibraryInitialized = FALSE;
  DRIVER_LOG(LogDebug, "CPicamBase::UnInitializeLibrary() PICam successfully uninitialized.");
  return TRUE;
}

// Rebuilds the list of connected cameras, which the name and index lookups search. After a failed
// enumeration the previous list and count remain.
void CPicamBase::DetectConnectedCameras() {
  if (!m_bLibraryInitialized) {
    // Initialising enumerates the cameras.
    InitializeLibrary();
    return;
  }
  SdkGuard guard(m_SdkLock);
  const PicamCameraID* ids = nullptr;
  int count = 0;
  if (int err = Lib().Picam_GetAvailableCameraIDs(&ids, &count)) {
    ReportPicamError(err, "CPicamBase::DetectConnectedCameras() Picam_GetAvailableCameraIDs error");
    return;
  }
  // The count is held in 16 bits, so it is limited before the cast; a larger number would
  // otherwise wrap, possibly to a negative one.
  m_nCameraCount = static_cast<int16_t>(std::clamp(count, 0, 32767));
  m_Cameras.assign(static_cast<size_t>(m_nCameraCount), _PICAM_CAMERA_ENTRY{});
  for (int i = 0; i < m_nCameraCount; ++i) {
    _PICAM_CAMERA_ENTRY& e = m_Cameras[i];
    // The identifier is copied into the entry because the library's array is given back after the
    // loop.
    e.id = ids[i];
    e.index = i;
    e.displayName = CreateCameraNameFromId(ids[i]);
    e.sensorName = FieldText(ids[i].sensor_name, sizeof ids[i].sensor_name);
  }
  Lib().Picam_DestroyCameraIDs(ids);
}

// Builds a name of the form "model (s/n: serial)". It is the key by which GetCameraIdByName finds
// a camera and by which OpenCameraLocked recognises the one in the settings. If the model has no
// text, "Unknown Model" stands in and the serial number still tells cameras apart.
std::string CPicamBase::CreateCameraNameFromId(const PicamCameraID& id) {
  std::string model = "Unknown Model";
  const char* text = nullptr;
  if (int err = Lib().Picam_GetEnumerationString(PicamEnumeratedType_Model, id.model, &text)) {
    ReportPicamError(err, "CPicamBase::CreateCameraNameFromId() Picam_GetEnumerationString error");
  } else if (text) {
    model = text;
    Lib().Picam_DestroyString(text);
  }
  return model + " (s/n: " + FieldText(id.serial_number, sizeof id.serial_number) + ")";
}

// --- open and close

BOOL CPicamBase::OpenCamera() {
  // Opens the camera named in the settings. Initialisation has to come first, because it fills the
  // list in which the name is looked up.
  if (!m_bLibraryInitialized && !InitializeLibrary()) return FALSE;
  return OpenCameraByName(m_Settings.CameraName);
}

BOOL CPicamBase::OpenCameraByName(const std::string& name) {
  if (!m_bLibraryInitialized && !InitializeLibrary()) return FALSE;
  // A copy of the identifier is used, so the open does not depend on the list entry it came from.
  PicamCameraID id;
  if (!GetCameraIdByName(name, id)) return FALSE;
  return OpenCamera(id);
}

// Searches the list as it stands and does not initialise the library: before the first enumeration
// the list is empty and the answer is FALSE.
BOOL CPicamBase::OpenCamera(int index) {
  for (const auto& e : m_Cameras)
    if (e.index == index) return OpenCamera(e.id);
  return FALSE;
}

BOOL CPicamBase::OpenCamera(const PicamCameraID& id) {
  // m_hCamera can hold one camera, so an open one is closed before the handle is overwritten. This
  // also happens when id names the same camera, and it is not undone if the new open then fails.
  if (m_bCameraOpen) CloseCamera();
  SdkGuard guard(m_SdkLock);
  return OpenCameraLocked(id);
}

// Reads a range through m_hCamera, which must be valid, and reports its own failure with the given
// context. Callers therefore end with fail(0, ""), which closes the camera without a second
// report. If the library succeeds but returns no record, range keeps the values the caller passed
// in.
BOOL CPicamBase::ReadRange(int parameter, int category, PicamRangeConstraint& range,
                           const std::string& context) {
  const PicamRangeConstraint* c = nullptr;
  if (int err = Lib().Picam_GetParameterRangeConstraint(m_hCamera, parameter, category, &c)) {
    ReportPicamError(err, context);
    return FALSE;
  }
  // Copied by value before the library's record is released in the next step.
  if (c) range = *c;
  Lib().Picam_DestroyRangeConstraints(c);
  return TRUE;
}

// Reads the recommended values of a collection parameter in the library's order. After an error
// values is untouched; after a success without a record it is empty. Enumerations and booleans
// arrive as doubles here too, so callers round them back to integers.
BOOL CPicamBase::ReadCollection(int parameter, std::vector<double>& values,
                                const std::string& context) {
  const PicamCollectionConstraint* c = nullptr;
  if (int err = Lib().Picam_GetParameterCollectionConstraint(
          m_hCamera, parameter, PicamConstraintCategory_Recommended, &c)) {
    ReportPicamError(err, context);
    return FALSE;
  }
  values.clear();
  if (c && c->values_array) values.assign(c->values_array, c->values_array + c->values_count);
  Lib().Picam_DestroyCollectionConstraints(c);
  return TRUE;
}

// Fills list with the value and text of each mode smaller than below, in the library's order. With
// below = 3 the values 1, 2, 3 yield 1 and 2, while INT32_MAX lets ordinary values through. The
// list is cleared first, so after a failed name lookup it holds the modes read up to that point.
BOOL CPicamBase::ReadModes(int parameter, int type, std::vector<_PICAM_ENUM_OPTION>& list,
                           const std::string& listContext, const std::string& nameContext,
                           int below) {
  list.clear();
  std::vector<double> values;
  if (!ReadCollection(parameter, values, listContext)) return FALSE;
  for (double v : values) {
    const int value = static_cast<int>(std::lround(v));
    if (value >= below) continue;
    const char* text = nullptr;
    if (int err = Lib().Picam_GetEnumerationString(type, value, &text)) {
      ReportPicamError(err, nameContext);
      return FALSE;
    }
    list.push_back({value, text ? text : ""});
    Lib().Picam_DestroyString(text);
  }
  return TRUE;
}

// Opens the camera and fills m_Capabilities, the speed table and, where needed, the settings. The
// caller must hold m_SdkLock and must have closed any earlier camera. Reads go through m_hCamera,
// so they follow the open call; the settings come last because their defaults are taken from the
// capabilities and the table.
BOOL CPicamBase::OpenCameraLocked(const PicamCameraID& id) {
  auto& lib = Lib();
  const std::string name = CreateCameraNameFromId(id);
  DRIVER_LOG(LogDebug, "CPicamBase::OpenCamera() Opening camera with name: %s.", name.c_str());
  if (int err = lib.Picam_OpenCamera(&id, &m_hCamera)) {
    ReportPicamError(err, "CPicamBase::OpenCamera() Error opening camera with name " + name);
    // A null handle is what the parameter queries test for, so it is reset even if the failed call
    // wrote something to it.
    m_hCamera = nullptr;
    return FALSE;
  }
  // From here on a failure closes the camera again.
  auto fail = [&](int err, const std::string& context) {
    // A code of 0 means that a helper such as ReadRange has already written the report.
    if (err) ReportPicamError(err, context);
    lib.Picam_CloseCamera(m_hCamera);
    m_hCamera = nullptr;
    m_hDevice = nullptr;
    return FALSE;
  };
  if (int err = lib.Picam_GetCameraDevice(m_hCamera, &m_hDevice))
    return fail(err, "CPicamBase::OpenCamera() Error getting device handle.");
  // Stores the address of this object with the device. The object must therefore stay in place
  // while the camera is open; the destructor closes the camera before the memory goes.
  if (int err = lib.Picam_SetUserState(m_hDevice, this))
    return fail(err, "CPicamBase::OpenCamera() Error setting user state.");
  const PicamFirmwareDetail* details = nullptr;
  int detailCount = 0;
  if (int err = lib.Picam_GetFirmwareDetails(&id, &details, &detailCount))
    return fail(err, "CPicamBase::OpenCamera() Error getting firmware details.");
  for (int i = 0; i < detailCount; ++i)
    DRIVER_LOG(LogDebug, "CPicamBase::OpenCamera() Camera firmware: %s = %s",
               FieldText(details[i].name, sizeof details[i].name).c_str(),
               FieldText(details[i].detail, sizeof details[i].detail).c_str());
  // Given back after logging; the loop above copies the fields into strings and keeps nothing of
  // the array.
  lib.Picam_DestroyFirmwareDetails(details);

  _PICAM_CAPABILITIES& caps = m_Capabilities;
  int width = 0, height = 0;
  if (int err =
          lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_SensorActiveWidth, &width))
    return fail(err, "CPicamBase::OpenCamera() Error getting sensor width.");
  if (int err =
          lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_SensorActiveHeight, &height))
    return fail(err, "CPicamBase::OpenCamera() Error getting sensor height.");
  DRIVER_LOG(LogDebug, "CPicamBase::OpenCamera() Sensor chip size: %d x %d", width, height);
  caps.sensorWidth = Whole(width);
  caps.sensorHeight = Whole(height);

  PicamRangeConstraint range;
  if (!ReadRange(PicamParameter_SensorTemperatureSetPoint, PicamConstraintCategory_Recommended,
                 range,
                 "CPicamBase::OpenCamera() Error getting recommended temperature setpoint range."))
    return fail(0, "");
  // The default is a separate question because the range record supplies only the limits used
  // here. ResetSettingsToCameraDefaults later takes it as the set point.
  double setpointDefault = 0.0;
  if (int err = lib.Picam_GetParameterFloatingPointDefaultValue(
          m_hCamera, PicamParameter_SensorTemperatureSetPoint, &setpointDefault))
    return fail(err, "CPicamBase::OpenCamera() Error getting default temperature setpoint.");
  DRIVER_LOG(LogDebug,
             "CPicamBase::OpenCamera() Sensor temperature limits: (min,max,default) = "
             "(%.1f,%.1f,%.1f)",
             range.minimum, range.maximum, setpointDefault);
  caps.setpointMin = range.minimum;
  caps.setpointMax = range.maximum;
  caps.setpointDefault = setpointDefault;

  const PicamRoisConstraint* rois = nullptr;
  if (int err = lib.Picam_GetParameterRoisConstraint(m_hCamera, PicamParameter_Rois,
                                                     PicamConstraintCategory_Recommended, &rois))
    return fail(err, "Error getting ROIS constraint.");
  // Without a record the region limits and binning lists keep the values they had before this
  // open.
  if (rois) {
    caps.xMin = Whole(rois->x_constraint.minimum);
    caps.xMax = Whole(rois->x_constraint.maximum);
    caps.xIncrement = Whole(rois->x_constraint.increment);
    caps.yMin = Whole(rois->y_constraint.minimum);
    caps.yMax = Whole(rois->y_constraint.maximum);
    caps.yIncrement = Whole(rois->y_constraint.increment);
    caps.widthMin = Whole(rois->width_constraint.minimum);
    caps.widthMax = Whole(rois->width_constraint.maximum);
    caps.widthIncrement = Whole(rois->width_constraint.increment);
    caps.heightMin = Whole(rois->height_constraint.minimum);
    caps.heightMax = Whole(rois->height_constraint.maximum);
    caps.heightIncrement = Whole(rois->height_constraint.increment);
    caps.hasXBinningLimits = rois->x_binning_limits_count > 0;
    // m_Capabilities outlives a close, so the lists are emptied before filling; otherwise the
    // limits of an earlier open would remain in front, where the default binning is taken from.
    caps.xBinningLimits.clear();
    for (int i = 0; i < rois->x_binning_limits_count; ++i)
      caps.xBinningLimits.push_back(Whole(rois->x_binning_limits_array[i]));
    caps.hasYBinningLimits = rois->y_binning_limits_count > 0;
    caps.yBinningLimits.clear();
    for (int i = 0; i < rois->y_binning_limits_count; ++i)
      caps.yBinningLimits.push_back(Whole(rois->y_binning_limits_array[i]));
  }
  lib.Picam_DestroyRoisConstraints(rois);

  if (!ReadModes(PicamParameter_ShutterTimingMode, PicamEnumeratedType_ShutterTimingMode,
                 caps.shutterTimingModes,
                 "CPicamBase::OpenCamera() Error getting shutter timing modes.",
                 "CPicamBase::OpenCamera() Error getting shutter timing mode name.", INT32_MAX))
    return fail(0, "");
  if (int err = lib.Picam_GetParameterIntegerDefaultValue(
          m_hCamera, PicamParameter_ShutterTimingMode, &caps.defaultShutterTimingMode))
    return fail(err, "CPicamBase::OpenCamera() Error getting default shutter timing mode.");

  // One variable carries the answer for several optional parameters in turn. Its value is stored
  // in the capabilities before the next question overwrites it.
  bool exists = false;
  if (int err =
          lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_ShutterOpeningDelay, &exists))
    return fail(err, "CPicamBase::OpenCamera() Error checking if Shutter Opening Delay exists.");
  caps.hasOpeningDelay = exists;
  if (exists) {
    if (!ReadRange(PicamParameter_ShutterOpeningDelay, PicamConstraintCategory_Recommended, range,
                   "CPicamBase::OpenCamera() Error getting shutter opening delay constraint."))
      return fail(0, "");
    caps.openingDelayMin = Whole(range.minimum);
    caps.openingDelayMax = Whole(range.maximum);
    caps.openingDelayIncrement = Whole(range.increment);
    // The default delay is set to zero here and not asked of the camera, unlike the set point and
    // the modes.
    caps.openingDelayDefault = 0;
  }
  // A failed question leaves the closing delay as it was, without a word.
  if (lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_ShutterClosingDelay, &exists) == 0) {
    caps.hasClosingDelay = exists;
    if (exists) {
      if (!ReadRange(PicamParameter_ShutterClosingDelay, PicamConstraintCategory_Recommended, range,
                     "CPicamBase::OpenCamera() Error getting shutter closing delay constraint."))
        return fail(0, "");
      caps.closingDelayMin = Whole(range.minimum);
      caps.closingDelayMax = Whole(range.maximum);
      caps.closingDelayIncrement = Whole(range.increment);
      caps.closingDelayDefault = 0;
    }
  }

  if (!ReadModes(PicamParameter_OutputSignal, PicamEnumeratedType_OutputSignal,
                 caps.triggerOutputModes,
                 "CPicamBase::OpenCamera() Error getting trigger output modes.",
                 "CPicamBase::OpenCamera() Error getting trigger out mode name.", INT32_MAX))
    return fail(0, "");
  if (int err = lib.Picam_GetParameterIntegerDefaultValue(m_hCamera, PicamParameter_OutputSignal,
                                                          &caps.defaultTriggerOutputMode))
    return fail(err, "CPicamBase::OpenCamera() Error getting default trigger output mode.");

  if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_InvertOutputSignal, &exists))
    return fail(err, "CPicamBase::OpenCamera() Error checking if invert output signal exists.");
  caps.hasInvertOutput = exists;

  if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_ReadoutControlMode, &exists))
    return fail(err, "CPicamBase::OpenCamera() Error checking if readout control mode exists.");
  // Emptied outside ReadModes because that call is skipped when the parameter does not exist, and
  // modes of an earlier camera would otherwise stay on offer.
  caps.readoutControlModes.clear();
  // Modes from 3 on are not offered.
  if (exists && !ReadModes(PicamParameter_ReadoutControlMode,
                           PicamEnumeratedType_ReadoutControlMode, caps.readoutControlModes,
                           "CPicamBase::OpenCamera() Error getting readout control modes.",
                           "CPicamBase::OpenCamera() Error getting readout control mode name.", 3))
    return fail(0, "");

  // The result is not tested: if the table cannot be completed, the open continues with the
  // qualities finished before the error.
  BuildSpeedTable();
  if (m_pLog && m_pLog->IsDebugEnabled()) LogSpeedTable();

  if (int err = lib.Picam_GetParameterLargeIntegerValue(
          m_hCamera, PicamParameter_TimeStampResolution, &caps.timeStampResolution))
    return fail(err, "CPicamBase::OpenCamera() Error getting time stamp resolution.");
  if (int err = lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_TimeStampBitDepth,
                                                   &caps.timeStampBitDepth))
    return fail(err, "CPicamBase::OpenCamera() Error getting time stamp bit depth.");

  if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_CorrectPixelBias, &exists))
    return fail(err, "CPicamBase::OpenCamera() Error getting pixel bias correction support.");
  caps.pixelBiasCorrectionSupported = exists;
  caps.pixelBiasCorrectionDefault = FALSE;
  if (exists) {
    int def = 0;
    // A boolean parameter is read through the integer call, so its default arrives as a number and
    // is turned into a truth value below.
    if (int err = lib.Picam_GetParameterIntegerDefaultValue(m_hCamera,
                                                            PicamParameter_CorrectPixelBias, &def))
      return fail(err,
                  "CPicamBase::OpenCamera() Error getting default pixel bias correction setting.");
    caps.pixelBiasCorrectionDefault = def != 0;
  }

  // Compared before the next line overwrites the stored name; afterwards the two would be equal
  // for any camera.
  const bool sameCamera = name == m_Settings.CameraName;
  m_Settings.CameraName = name;
  // Reopening the same camera keeps the user's settings. A different camera, or the first open,
  // takes fresh defaults, because regions, speeds and gains of one camera need not exist on
  // another.
  if (!m_Settings.DefaultsTaken || !sameCamera) ResetSettingsToCameraDefaults();

  // Set after the last step that can fail, so a failed open leaves the flag FALSE and CloseCamera
  // does not try to close a handle that fail has already closed.
  m_bCameraOpen = TRUE;
  DRIVER_LOG(LogDebug, "CPicamBase::OpenCamera() Camera successfully opened.");
  return TRUE;
}

// Takes the full sensor, the first binning limit and the first quality, speed and gain of the
// table. It reads m_Capabilities and m_SpeedTable only, so both must belong to the current camera
// when it is called.
void CPicamBase::ResetSettingsToCameraDefaults() {
  _PICAM_SETTINGS& s = m_Settings;
  const _PICAM_CAPABILITIES& caps = m_Capabilities;
  s.X = 0;
  s.Y = 0;
  s.W = caps.sensorWidth;
  s.H = caps.sensorHeight;
  // A camera that lists no binning limits gets a binning of 1, since the image code divides by
  // this kind of value and rejects anything below 1.
  s.XBinning = caps.xBinningLimits.empty() ? 1 : caps.xBinningLimits.front();
  s.YBinning = caps.yBinningLimits.empty() ? 1 : caps.yBinningLimits.front();
  if (!m_SpeedTable.empty()) {
    const _PICAM_ADC_QUALITY_OPTION& q = m_SpeedTable.front();
    s.AdcQuality = q.quality;
    // A quality without speeds, or a speed without gains, leaves the corresponding setting at its
    // earlier value.
    if (!q.speeds.empty()) {
      s.AdcSpeed = q.speeds.front().index;
      if (!q.speeds.front().analogGains.empty())
        s.AdcAnalogGain = q.speeds.front().analogGains.front().value;
    }
  }
  s.TempSetpoint = caps.setpointDefault;
  // The inversion is switched off only where the camera lacks it; on a camera that has it the
  // earlier choice stays.
  if (!caps.hasInvertOutput) s.InvertTriggerOutput = FALSE;
  s.EnablePixelBiasCorrection =
      caps.pixelBiasCorrectionSupported ? caps.pixelBiasCorrectionDefault : FALSE;
  // From now on a reopen of the same camera keeps the settings instead of resetting them.
  s.DefaultsTaken = TRUE;
}

// Walks through qualities, then speeds, then gains, and writes each quality and speed to the
// camera because the answers for the inner levels depend on them. It needs an open handle and the
// lock held. The camera is left at the last combination tried; these direct writes do not set
// m_bUncommittedWrites.
BOOL CPicamBase::BuildSpeedTable() {
  auto& lib = Lib();
  m_SpeedTable.clear();
  bool hasQuality = false;
  if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_AdcQuality, &hasQuality)) {
    ReportPicamError(err,
                     "CPicamBase::OpenCamera() Error checking if ADC Quality parameter exists.");
    return FALSE;
  }
  // One placeholder entry lets the loop run once for a camera without the quality parameter. It
  // then appears in the table as quality 0, "Normal".
  std::vector<double> qualities{0.0};
  if (hasQuality && !ReadCollection(PicamParameter_AdcQuality, qualities,
                                    "CPicamBase::OpenCamera() Error getting ADC Qualities."))
    return FALSE;
  for (size_t qi = 0; qi < qualities.size(); ++qi) {
    _PICAM_ADC_QUALITY_OPTION option;
    // The collection delivers enumeration values as doubles; rounding avoids losing one to
    // truncation.
    option.quality = static_cast<int>(std::lround(qualities[qi]));
    if (hasQuality) {
      const char* text = nullptr;
      if (int err = lib.Picam_GetEnumerationString(PicamEnumeratedType_AdcQuality, option.quality,
                                                   &text)) {
        ReportPicamError(
            err, Format("CPicamBase::OpenCamera() Error getting enumerated string for ADC Quality "
                        "%d.",
                        static_cast<int>(qi)));
        return FALSE;
      }
      option.text = text ? text : "";
      lib.Picam_DestroyString(text);
      // The quality must be written before the questions below: gain relevance, orientation and
      // the speed list are read for the quality now set.
      if (int err = lib.Picam_SetParameterIntegerValue(m_hCamera, PicamParameter_AdcQuality,
                                                       option.quality)) {
        ReportPicamError(err, "CPicamBase::OpenCamera() Error setting PicamParameter_AdcQuality");
        return FALSE;
      }
    } else {
      option.quality = 0;
      option.text = "Normal";
    }

    bool emExists = false, emRelevant = false;
    if (int err = lib.Picam_DoesParameterExist(m_hCamera, PicamParameter_AdcEMGain, &emExists)) {
      ReportPicamError(err, "CPicamBase::OpenCamera() Error checking if EM gain parameter exists.");
      return FALSE;
    }
    // Relevance is asked only of a parameter that exists. If either answer is no, the option keeps
    // the default gain record it was constructed with.
    if (emExists) {
      if (int err =
              lib.Picam_IsParameterRelevant(m_hCamera, PicamParameter_AdcEMGain, &emRelevant)) {
        ReportPicamError(
            err, "CPicamBase::OpenCamera() Error checking if EM gain parameter is relevant.");
        return FALSE;
      }
    }
    if (emExists && emRelevant) {
      // Two ranges are read because the table keeps both upper limits: the recommended one and the
      // one the camera is capable of. Minimum and increment come from the recommended range.
      PicamRangeConstraint recommended, capable;
      if (!ReadRange(PicamParameter_AdcEMGain, PicamConstraintCategory_Recommended, recommended,
                     "CPicamBase::OpenCamera() Error getting recommended range constraint for EM "
                     "gain."))
        return FALSE;
      if (!ReadRange(PicamParameter_AdcEMGain, PicamConstraintCategory_Capable, capable,
                     "CPicamBase::OpenCamera() Error getting capable range constraint for EM "
                     "gain."))
        return FALSE;
      int def = 0;
      if (int err = lib.Picam_GetParameterIntegerDefaultValue(m_hCamera, PicamParameter_AdcEMGain,
                                                              &def)) {
        ReportPicamError(err, "CPicamError::OpenCamera() Error getting default EM gain.");
        return FALSE;
      }
      // The values are assigned by position, so their order must match the order of the fields in
      // the record.
      option.emGain = {TRUE,
                       Whole(recommended.minimum),
                       Whole(recommended.maximum),
                       Whole(capable.maximum),
                       Whole(recommended.increment),
                       Whole(def)};
    }

    int orientation = 0;
    if (int err = lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_ReadoutOrientation,
                                                     &orientation)) {
      ReportPicamError(err, "CPicamBase::OpenCamera() Error getting readout orientation.");
      return FALSE;
    }
    // The orientation is a bit mask, and each direction is tested separately: 0 means no flip, 2 a
    // vertical one and 3 both. The flags are stored per quality because they are read again after
    // each change of quality.
    option.flippedHorizontally = (orientation & PicamOrientationMask_FlippedHorizontally) != 0;
    option.flippedVertically = (orientation & PicamOrientationMask_FlippedVertically) != 0;

    std::vector<double> speeds;
    if (!ReadCollection(PicamParameter_AdcSpeed, speeds,
                        "CPicamBase::OpenCamera() Error getting ADC Speeds."))
      return FALSE;
    for (size_t si = 0; si < speeds.size(); ++si) {
      // Bit depth, readout time and the list of gains are read for the speed now set, so this
      // write has to come before them.
      if (int err = lib.Picam_SetParameterFloatingPointValue(m_hCamera, PicamParameter_AdcSpeed,
                                                             speeds[si])) {
        ReportPicamError(err, "Error setting PicamParameter_AdcSpeed");
        return FALSE;
      }
      int bits = 0;
      if (int err =
              lib.Picam_GetParameterIntegerValue(m_hCamera, PicamParameter_AdcBitDepth, &bits)) {
        ReportPicamError(err, "Error getting bit depth.");
        return FALSE;
      }
      double readout = 0.0;
      if (int err = lib.Picam_GetParameterFloatingPointValue(
              m_hCamera, PicamParameter_ReadoutTimeCalculation, &readout)) {
        ReportPicamError(err, "Error getting readout time.");
        return FALSE;
      }
      _PICAM_ADC_SPEED_OPTION speed;
      // The index is the position in the speed list of this quality. The same number can mean
      // another speed under another quality, so lookups take the quality and the index together.
      speed.index = static_cast<int16_t>(si);
      speed.text = PicamSpeedText(speeds[si]);
      speed.speedMHz = speeds[si];
      speed.bitDepth = Whole(bits);
      speed.readoutTime = readout;
      std::vector<double> gains;
      if (!ReadCollection(PicamParameter_AdcAnalogGain, gains,
                          "CPicamBase::OpenCamera() Error getting ADC Analog Gains."))
        return FALSE;
      // A missing gain name is reported but does not end the walk: the gain stays in the list with
      // an empty text and can still be found by value. A missing quality name, by contrast, ends
      // the build.
      for (size_t gi = 0; gi < gains.size(); ++gi) {
        _PICAM_ADC_GAIN_OPTION gain;
        gain.value = static_cast<int16_t>(std::lround(gains[gi]));
        const char* text = nullptr;
        if (int err = lib.Picam_GetEnumerationString(PicamEnumeratedType_AdcAnalogGain, gain.value,
                                                     &text)) {
          ReportPicamError(err, Format("CPicamBase::OpenCamera() Error getting enumerated string "
                                       "for ADC Analog Gain %d.",
                                       static_cast<int>(gi)));
        } else {
          gain.text = text ? text : "";
          lib.Picam_DestroyString(text);
        }
        speed.analogGains.push_back(gain);
      }
      option.speeds.push_back(std::move(speed));
    }
    // A quality enters the table after its speeds are complete. An error part of the way through
    // drops the quality being read and keeps those before it.
    m_SpeedTable.push_back(std::move(option));
  }
  return TRUE;
}

// Writes one log line per speed. The quality is named only when the table has two or more, since
// it would say nothing for a single one.
void CPicamBase::LogSpeedTable() {
  for (const auto& q : m_SpeedTable) {
    for (const auto& s : q.speeds) {
      std::string line =
          m_SpeedTable.size() < 2
              ? Format("CPicamBase::OpenCamera() Speed Table Entry: speed=%.3fMHz bits=%d gains={",
                       s.speedMHz, s.bitDepth)
              : Format(
                    "CPicamBase::OpenCamera() Speed Table Entry: quality=%d:%s "
                    "speed=%.3fMHz bits=%d gains={",
                    q.quality, q.text.c_str(), s.speedMHz, s.bitDepth);
      for (const auto& g : s.analogGains) line += g.text + ",";
      line.pop_back();
      line += "}";
      DRIVER_LOG(LogDebug, "%s", line.c_str());
    }
  }
}

// Answers TRUE even when the library reports an error, and the handles are cleared in that case
// too, so the driver regards the camera as closed. The capabilities and the speed table are kept;
// lookups therefore still work without an open camera.
BOOL CPicamBase::CloseCamera() {
  if (!m_bCameraOpen || !m_bLibraryInitialized) return TRUE;
  SdkGuard guard(m_SdkLock);
  DRIVER_LOG(LogDebug, "CPicamBase::CloseCamera() Closing camera with name %s.",
             m_Settings.CameraName.c_str());
  // A value written where no exposure set-up follows (the shutter closed
  // at disconnect) reaches the camera only at a commit: the close would
  // drop it.
  if (m_bUncommittedWrites) {
    DRIVER_LOG(LogDebug,
               "CPicamBase::CloseCamera() Committing the values written since the last "
               "commit.");
    // Must run before Picam_CloseCamera, while the handle is still valid. The close goes ahead
    // whatever the commit did.
    CommitParameters();
  }
  if (int err = Lib().Picam_CloseCamera(m_hCamera))
    ReportPicamError(err, "CPicamBase::CloseCamera() Error closing camera.");
  else
    DRIVER_LOG(LogDebug, "CPicamBase::CloseCamera() Camera closed successfully.");
  m_bCameraOpen = FALSE;
  m_bUncommittedWrites = false;
  m_hCamera = nullptr;
  m_hDevice = nullptr;
  return TRUE;
}

// --- parameter access

BOOL CPicamBase::GetEnumerationStringLocked(int type, int value, std::string& text, BOOL report) {
  auto& lib = Lib();
  const char* t = nullptr;
  const int err = lib.Picam_GetEnumerationString(type, value, &t);
  if (err == 0) {
    text = t ? t : "";
    lib.Picam_DestroyString(t);
    return TRUE;
  }
  if (!report) return FALSE;
  const char* typeName = nullptr;
  std::string message;
  // To make the report readable, the library is asked for the name of the type itself. If that
  // also fails, the message falls back to the type's number.
  if (lib.Picam_GetEnumerationString(PicamEnumeratedType_EnumeratedType, type, &typeName) == 0 &&
      typeName) {
    message = Format(
        "CPicamBase::GetEnumerationString() Error getting enumeration string for %s value %d.",
        typeName, value);
    lib.Picam_DestroyString(typeName);
  } else {
    message = Format(
        "CPicamBase::GetEnumerationString() Error getting enumeration string for type %d value %d.",
        type, value);
  }
  ReportPicamError(err, message);
  return FALSE;
}

// The variant for callers that do not hold the lock; failures are reported.
BOOL CPicamBase::GetEnumerationString(int type, int value, std::string& text) {
  SdkGuard guard(m_SdkLock);
  return GetEnumerationStringLocked(type, value, text, TRUE);
}

BOOL CPicamBase::GetParameterName(int parameter, std::string& text) {
  return GetEnumerationString(PicamEnumeratedType_Parameter, parameter, text);
}

namespace {
// The shared failure path of the four parameter queries: the name lookup
// and the report, outside the lock.
template <class Report>
BOOL ParameterQueryFailed(CPicamBase& driver, int parameter, int err, const char* format,
                          Report report) {
  std::string name;
  // If the name cannot be found, GetParameterName has already reported that, and the original
  // error is not logged as well. The format must contain exactly one %s, for the name. The report
  // callable lets this free function reach the driver's own ReportPicamError.
  if (!driver.GetParameterName(parameter, name)) return FALSE;
  report(err, Format(format, name.c_str()));
  return FALSE;
}
}  // namespace

BOOL CPicamBase::GetParameterExists(int parameter) {
  // Without a camera there is nothing to ask; the library would answer an
  // invalid handle.
  if (!m_hCamera) return FALSE;
  SdkGuard guard(m_SdkLock);
  bool exists = false;
  int err = Lib().Picam_DoesParameterExist(m_hCamera, parameter, &exists);
  // Released before the failure path, so that the name lookup and the log entry do not keep other
  // threads waiting for the camera.
  guard.Release();
  // FALSE covers both a parameter that does not exist and a question that failed; the log tells
  // them apart.
  if (err == 0) return exists ? TRUE : FALSE;
  return ParameterQueryFailed(
      *this, parameter, err,
      "CPicamBase::GetParameterExists() Error checking if parameter %s exists.",
      [this](int e, const std::string& t) { ReportPicamError(e, t); });
}

// FALSE means that the parameter can be written, that no camera is open or that the question
// failed. A caller that depends on writing must therefore still check the write itself.
BOOL CPicamBase::GetParameterIsReadOnly(int parameter) {
  if (!m_hCamera) return FALSE;
  SdkGuard guard(m_SdkLock);
  int access = 0;
  int err = Lib().Picam_GetParameterValueAccess(m_hCamera, parameter, &access);
  guard.Release();
  if (err == 0) return access == PicamValueAccess_ReadOnly ? TRUE : FALSE;
  return ParameterQueryFailed(
      *this, parameter, err,
      "CPicamBase::GetParameterIsReadOnly() Error getting value access for parameter %s.",
      [this](int e, const std::string& t) { ReportPicamError(e, t); });
}

// type is written on success only, so a caller's preset value survives a failure.
BOOL CPicamBase::GetParameterEnumeratedType(int parameter, int& type) {
  if (!m_hCamera) return FALSE;
  SdkGuard guard(m_SdkLock);
  int t = 0;
  int err = Lib().Picam_GetParameterEnumeratedType(m_hCamera, parameter, &t);
  guard.Release();
  if (err == 0) {
    type = t;
    return TRUE;
  }
  return ParameterQueryFailed(
      *this, parameter, err,
      "CPicamBase::GetParameterEnumeratedType() Error getting enumerated type for parameter %s.",
      [this](int e, const std::string& text) { ReportPicamError(e, text); });
}

// Asks the library for the type instead of decoding it from the parameter code, as
// ParameterValueType would. type is left alone on failure.
BOOL CPicamBase::TestParameterValueType(int parameter, int& type) {
  if (!m_hCamera) return FALSE;
  SdkGuard guard(m_SdkLock);
  int t = 0;
  int err = Lib().Picam_GetParameterValueType(m_hCamera, parameter, &t);
  guard.Release();
  if (err == 0) {
    type = t;
    return TRUE;
  }
  return ParameterQueryFailed(
      *this, parameter, err,
      "CPicamBase::TestParameterValueType() Error getting value type for parameter %s.",
      [this](int e, const std::string& text) { ReportPicamError(e, text); });
}

// --- lookups

const _PICAM_ADC_QUALITY_OPTION* CPicamBase::FindQuality(int quality) {
  // Noted before a possible open, so that the end of the method closes only a camera that was not
  // open on entry.
  const bool wasOpen = m_bCameraOpen;
  // The first lookup of a driver that never opened its camera opens it.
  if (m_SpeedTable.empty()) OpenCamera();
  const _PICAM_ADC_QUALITY_OPTION* found = nullptr;
  for (const auto& q : m_SpeedTable)
    if (q.quality == quality) {
      found = &q;
      break;
    }
  // The result stays valid after this call, because closing leaves the table in place. If the
  // table was already filled and no camera was open, the call returns at once.
  if (!wasOpen) CloseCamera();
  return found;
}

// Searches by exact text and, unlike FindQuality, does not open the camera: with an empty table it
// finds nothing. The returned pointer has the same limited lifetime.
const _PICAM_ADC_QUALITY_OPTION* CPicamBase::FindQualityByName(const std::string& quality) const {
  for (const auto& q : m_SpeedTable)
    if (q.text == quality) return &q;
  return nullptr;
}

// Passes through FindQuality, so this lookup too can briefly open the camera when the table is
// empty.
const _PICAM_ADC_SPEED_OPTION* CPicamBase::FindSpeed(int quality, int index) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(quality);
  if (!q) return nullptr;
  for (const auto& s : q->speeds)
    if (s.index == index) return &s;
  return nullptr;
}

// If two speeds of a quality round to the same text, the first in the list is returned.
const _PICAM_ADC_SPEED_OPTION* CPicamBase::FindSpeedByName(const std::string& quality,
                                                           const std::string& speed) const {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQualityByName(quality);
  if (!q) return nullptr;
  for (const auto& s : q->speeds)
    if (s.text == speed) return &s;
  return nullptr;
}

// Hands out a full copy, speeds and gains included, which stays usable after the table is rebuilt.
// Without a match option is not changed.
BOOL CPicamBase::GetAdcQualityOption(int quality, _PICAM_ADC_QUALITY_OPTION& option) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(quality);
  if (!q) return FALSE;
  option = *q;
  return TRUE;
}

BOOL CPicamBase::GetAdcQualityOptionByName(const std::string& quality,
                                           _PICAM_ADC_QUALITY_OPTION& option) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQualityByName(quality);
  if (!q) return FALSE;
  option = *q;
  return TRUE;
}

// The answer -1 stands for an unknown name, so it must be tested before the value is used as a
// quality.
int CPicamBase::GetAdcQualityValue(const std::string& quality) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQualityByName(quality);
  return q ? q->quality : -1;
}

std::string CPicamBase::GetAdcQualityString(int quality) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(quality);
  return q ? q->text : std::string();
}

std::vector<std::string> CPicamBase::GetAdcQualityStrings() {
  std::vector<std::string> out;
  for (const auto& q : m_SpeedTable) out.push_back(q.text);
  return out;
}

BOOL CPicamBase::GetAdcSpeedOption(int quality, int index, _PICAM_ADC_SPEED_OPTION& option) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(quality, index);
  if (!s) return FALSE;
  option = *s;
  return TRUE;
}

BOOL CPicamBase::GetAdcSpeedOptionByName(const std::string& quality, const std::string& speed,
                                         _PICAM_ADC_SPEED_OPTION& option) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed);
  if (!s) return FALSE;
  option = *s;
  return TRUE;
}

// Translates a speed in kHz into the index that the settings and FindSpeed use. -1 means an
// unknown quality or no speed within the tolerance, and each case has its own log entry.
int CPicamBase::GetAdcSpeedIndex(int quality, int kHz) {
  if (!m_bLibraryInitialized) InitializeLibrary();
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(quality);
  if (!q) {
    DRIVER_LOG(LogError, "CPicamBase::GetAdcSpeedIndex() ADC Quality index %d is not valid.",
               quality);
    return -1;
  }
  // The nearest speed within the tolerance, so that a close neighbour
  // listed first does not win.
  const int index = NearestSpeedIndex(q->speeds, kHz);
  if (index < 0)
    DRIVER_LOG(LogError,
               "CPicamBase::GetAdcSpeedIndex() Speed %d kHz not found for quality index %d.", kHz,
               quality);
  return index;
}

int CPicamBase::GetAdcSpeedIndexByName(const std::string& quality, const std::string& speed) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed);
  return s ? s->index : -1;
}

std::string CPicamBase::GetAdcSpeedString(int quality, int index) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(quality, index);
  return s ? s->text : std::string();
}

// Returns -1.0 when nothing matches, a value no real speed can have. GetReadoutTimeByName uses the
// same mark.
double CPicamBase::GetAdcSpeedMHz(int quality, int index) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(quality, index);
  return s ? s->speedMHz : -1.0;
}

std::vector<std::string> CPicamBase::GetAdcSpeedStrings(const std::string& quality) {
  std::vector<std::string> out;
  if (const _PICAM_ADC_QUALITY_OPTION* q = FindQualityByName(quality))
    for (const auto& s : q->speeds) out.push_back(s.text);
  return out;
}

// The result is text for display, such as "16-bit", and is empty for an unknown combination.
std::string CPicamBase::GetBitDepthString(const std::string& quality, const std::string& speed) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed);
  return s ? std::to_string(s->bitDepth) + "-bit" : std::string();
}

double CPicamBase::GetReadoutTimeByName(const std::string& quality, const std::string& speed) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed);
  return s ? s->readoutTime : -1.0;
}

// Matches the numeric gain value, not its position in the list. Without a match option is left
// unchanged.
BOOL CPicamBase::GetAdcAnalogGainOption(int quality, int index, int gain,
                                        _PICAM_ADC_GAIN_OPTION& option) {
  if (const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(quality, index))
    for (const auto& g : s->analogGains)
      if (g.value == gain) {
        option = g;
        return TRUE;
      }
  return FALSE;
}

BOOL CPicamBase::GetAdcAnalogGainOptionByName(const std::string& quality, const std::string& speed,
                                              const std::string& gain,
                                              _PICAM_ADC_GAIN_OPTION& option) {
  if (const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed))
    for (const auto& g : s->analogGains)
      if (g.text == gain) {
        option = g;
        return TRUE;
      }
  return FALSE;
}

// Mixed lookup: quality and speed by number, the gain by text. Because the first part goes through
// FindSpeed it may open the camera; the variant that takes names throughout does not.
int CPicamBase::GetAdcAnalogGainValue(int quality, int index, const std::string& gain) {
  if (const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(quality, index))
    for (const auto& g : s->analogGains)
      if (g.text == gain) return g.value;
  return -1;
}

int CPicamBase::GetAdcAnalogGainValueByName(const std::string& quality, const std::string& speed,
                                            const std::string& gain) {
  _PICAM_ADC_GAIN_OPTION option;
  return GetAdcAnalogGainOptionByName(quality, speed, gain, option) ? option.value : -1;
}

std::string CPicamBase::GetAdcAnalogGainString(int quality, int index, int gain) {
  _PICAM_ADC_GAIN_OPTION option;
  return GetAdcAnalogGainOption(quality, index, gain, option) ? option.text : std::string();
}

std::string CPicamBase::GetAdcAnalogGainStringByName(const std::string& quality,
                                                     const std::string& speed, int gain) {
  if (const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed))
    for (const auto& g : s->analogGains)
      if (g.value == gain) return g.text;
  return {};
}

std::vector<std::string> CPicamBase::GetAdcAnalogGainStrings(const std::string& quality,
                                                             const std::string& speed) {
  std::vector<std::string> out;
  if (const _PICAM_ADC_SPEED_OPTION* s = FindSpeedByName(quality, speed))
    for (const auto& g : s->analogGains) out.push_back(g.text);
  return out;
}

// Uses the quality in the current settings. An unknown quality and one without a relevant gain
// both yield the default record.
_PICAM_EM_GAIN_INFO CPicamBase::GetEmGainInfo() {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(m_Settings.AdcQuality);
  return q ? q->emGain : _PICAM_EM_GAIN_INFO{};
}

_PICAM_EM_GAIN_INFO CPicamBase::GetEmGainInfoByName(const std::string& quality) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQualityByName(quality);
  return q ? q->emGain : _PICAM_EM_GAIN_INFO{};
}

namespace {
// Returns -1 for a text not in the list. With duplicate texts the first entry counts.
int ModeValue(const std::vector<_PICAM_ENUM_OPTION>& list, const std::string& text) {
  for (const auto& m : list)
    if (m.text == text) return m.value;
  return -1;
}
std::string ModeString(const std::vector<_PICAM_ENUM_OPTION>& list, int value) {
  for (const auto& m : list)
    if (m.value == value) return m.text;
  return {};
}
}  // namespace

// This and the following mode lookups read m_Capabilities, which an open fills and a close keeps.
// They do not open the camera themselves, so before the first open they find nothing.
int CPicamBase::GetReadoutControlModeValue(const std::string& text) {
  return ModeValue(m_Capabilities.readoutControlModes, text);
}
std::string CPicamBase::GetReadoutControlModeString(int value) {
  return ModeString(m_Capabilities.readoutControlModes, value);
}
std::vector<std::string> CPicamBase::GetReadoutControlModeStrings() {
  std::vector<std::string> out;
  for (const auto& m : m_Capabilities.readoutControlModes) out.push_back(m.text);
  return out;
}
int CPicamBase::GetShutterTimingModeValue(const std::string& text) {
  return ModeValue(m_Capabilities.shutterTimingModes, text);
}
std::string CPicamBase::GetShutterTimingModeString(int value) {
  return ModeString(m_Capabilities.shutterTimingModes, value);
}
int CPicamBase::GetTriggerOutputModeValue(const std::string& text) {
  return ModeValue(m_Capabilities.triggerOutputModes, text);
}
std::string CPicamBase::GetTriggerOutputModeString(int value) {
  return ModeString(m_Capabilities.triggerOutputModes, value);
}

// The first call enumerates as part of initialisation, so refresh matters only from then on. If
// initialisation fails, the names still come from the list as it stands, which is empty at the
// start.
std::vector<std::string> CPicamBase::GetCameraNames(BOOL refresh) {
  if (!m_bLibraryInitialized)
    InitializeLibrary();
  else if (refresh)
    DetectConnectedCameras();
  std::vector<std::string> names;
  for (const auto& e : m_Cameras) names.push_back(e.displayName);
  return names;
}

// Requires the complete display name, serial number included. id is not touched when no entry
// matches.
BOOL CPicamBase::GetCameraIdByName(const std::string& name, PicamCameraID& id) {
  for (const auto& e : m_Cameras)
    if (e.displayName == name) {
      id = e.id;
      return TRUE;
    }
  return FALSE;
}

namespace {
// Compares field by field, with the character fields cut at their terminator, so leftover bytes
// behind the text do not make two records of one camera differ. A plain memory comparison would
// count those bytes and any padding.
bool SameCamera(const PicamCameraID& a, const PicamCameraID& b) {
  return a.model == b.model && a.computer_interface == b.computer_interface &&
         FieldText(a.serial_number, sizeof a.serial_number) ==
             FieldText(b.serial_number, sizeof b.serial_number) &&
         FieldText(a.sensor_name, sizeof a.sensor_name) ==
             FieldText(b.sensor_name, sizeof b.sensor_name);
}
}  // namespace

std::string CPicamBase::GetCameraSensorName(const std::string& name) {
  PicamCameraID id;
  if (!GetCameraIdByName(name, id)) return {};
  for (const auto& e : m_Cameras)
    if (SameCamera(e.id, id)) return e.sensorName;
  return {};
}

// The way back from an identifier to its display name, for identifiers that did not come from the
// list itself.
BOOL CPicamBase::GetCameraNameById(const PicamCameraID& id, std::string& name) {
  for (const auto& e : m_Cameras)
    if (SameCamera(e.id, id)) {
      name = e.displayName;
      return TRUE;
    }
  return FALSE;
}

// --- getters of the camera contract

BOOL CPicamBase::GetReadoutTime(int& ms) {
  ms = m_nReadoutTimeMs;
  return TRUE;
}

// Interprets the gain under the quality and speed of the current settings; a gain not offered
// there gives an empty string.
std::string CPicamBase::GetPreampGainName(int gain) {
  return GetAdcAnalogGainString(m_Settings.AdcQuality, m_Settings.AdcSpeed, gain);
}

BOOL CPicamBase::GetReadoutSpeed(std::string& speed, int& index) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(m_Settings.AdcQuality, m_Settings.AdcSpeed);
  if (!s) return FALSE;
  speed = s->text;
  index = s->index;
  return TRUE;
}

BOOL CPicamBase::GetCurrentBitDepth(int& bits) {
  const _PICAM_ADC_SPEED_OPTION* s = FindSpeed(m_Settings.AdcQuality, m_Settings.AdcSpeed);
  if (!s) return FALSE;
  bits = s->bitDepth;
  return TRUE;
}

// The answer is TRUE even for an unknown quality; port and value then keep what the caller put in
// them.
BOOL CPicamBase::GetReadoutPort(std::string& port, int& value) {
  if (const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(m_Settings.AdcQuality)) {
    port = q->text;
    value = q->quality;
  }
  return TRUE;
}

// Combines the user's flip settings with the sensor flags of the current quality into the flips
// MakePicamBitmap has to carry out.
BOOL CPicamBase::FlipsFor(bool& horizontal, bool& vertical) {
  const _PICAM_ADC_QUALITY_OPTION* q = FindQuality(m_Settings.AdcQuality);
  // Set before the test, so that a failed lookup leaves a defined result: no flip in either
  // direction.
  horizontal = vertical = false;
  if (!q) {
    DRIVER_LOG(LogError,
               "CPicamBase::ExtractImage() Error getting ADC quality option for index %d.",
               m_Settings.AdcQuality);
    return FALSE;
  }
  // Horizontally when the setting equals the sensor's flag (the sensor's
  // normal orientation is mirrored left to right); vertically when they
  // differ.
  horizontal = (m_Settings.FlipHorizontal != FALSE) == (q->flippedHorizontally != FALSE);
  vertical = (m_Settings.FlipVertical != FALSE) != (q->flippedVertically != FALSE);
  return TRUE;
}

// Builds the image of one frame with the region in m_Roi, which must be the region the frame was
// taken with. If the quality is unknown the image is still made, without flips, but the answer is
// FALSE. The caller therefore releases out whenever it is not null, whatever the result.
BOOL CPicamBase::ExtractImage(const uint16_t* frame, FIBITMAP*& out) {
  bool horizontal = false, vertical = false;
  const BOOL found = FlipsFor(horizontal, vertical);
  out = MakePicamBitmap(frame, m_Roi, horizontal, vertical);
  return found && out ? TRUE : FALSE;
}

/*
 * Drives Andor iXon and iKon cameras through the Andor SDK, with one template whose kIxon branches
 * hold the differences between the two. A caller opens and configures the camera, calls a set-up
 * method that stores the exposure time, count and image area, and then either blocks in Expose and
 * collects with CleanupExposure, or calls StartAcquisition. StartAcquisition runs a producer
 * thread that watches the camera and a second thread that fetches frames, to be saved for a series
 * or posted to a window for a continuous run. The two threads share an AcquisitionJob.
 * m_csAcquisition admits one exposure or run at a time, and m_csSdk groups library calls that
 * belong together.
 */
#include "cameras/andor/AndorCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/andor/AndorErrors.h"
#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/AndorSettingsXml.h"
#include "cameras/base/CameraContext.h"
#include "cameras/shared/DriverSettings.h"
#include "cameras/shared/LibraryFileLog.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

using namespace andor;

namespace {

using Ms = std::chrono::milliseconds;
using text_format::Format;

// Paces the status loops and is also the timeout given to WaitForImage, so it bounds how long an
// abort or stop can go unnoticed between two library calls.
constexpr Ms kStatusPoll{10};
// The fetching threads wait on the abort or end event for this long between tries, so they pause
// without becoming deaf to the end of a run.
constexpr Ms kFetchPoll{5};

// Clears the live display's in-flight flag when its message is freed.
struct ImageShownSignal {
  explicit ImageShownSignal(std::shared_ptr<std::atomic<bool>> flag) : inFlight(std::move(flag)) {}
  // Not copyable, because the destructor of a copy would clear the flag while the message itself
  // was still waiting in the window's queue.
  ImageShownSignal(const ImageShownSignal&) = delete;
  ImageShownSignal& operator=(const ImageShownSignal&) = delete;
  ~ImageShownSignal() { inFlight->store(false); }
  // Shared with the display thread, since the message may be freed after that thread has ended.
  std::shared_ptr<std::atomic<bool>> inFlight;
};
// At this rate a steady minute rests on roughly 240 temperature readings.
constexpr Ms kLockPoll{250};
// A single good answer sets the count back to zero, so only an unbroken row of failures ends the
// series.
constexpr int kStatusFailureLimit = 8;    // failed status queries in a row that end a series
constexpr int kFetchRetriesAfterEnd = 8;  // failed fetches once the camera has stopped
// Why a frame the camera took was never saved.
constexpr const char* kOverwrittenReason = "overwritten in the camera's buffer before it was read";
// Measured against a fixed reference reading and not the previous one, so a slow drift adds up and
// is noticed. A reading exactly 0.75 away still counts as steady, while one exactly 1.0 from the
// set-point does not count as near.
constexpr double kLockSteadyBand = 0.75;   // degrees between readings that count as steady
constexpr double kLockNearSetpoint = 1.0;  // degrees from the set-point that count as reached

// Uses the steady clock, so a change of the system time does not make progress jump.
int64_t MsSince(platform::SteadyTime start) {
  return std::chrono::duration_cast<Ms>(platform::GetClock().SteadyNow() - start).count();
}

// Widens through the signed type first, so that -1, which PostProgress is given for the progress
// of a whole series, keeps its sign and reads as -1 again when cast back.
uintptr_t WParam(int value) {
  return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

// "Cam%d" of a camera index; -1 when the name is not of that form.
int CameraIndexFromName(const std::string& name) {
  // At least one digit must follow the prefix, so "Cam" alone is refused while "Cam0" gives 0.
  if (name.size() < 4 || name.compare(0, 3, "Cam") != 0) return -1;
  int index = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // The size test comes before the multiplication. The largest value that passes is 100000,
    // which can grow to 1000009 at most, so the int cannot overflow however long the name is.
    if (name[i] < '0' || name[i] > '9' || index > 100000) return -1;
    index = index * 10 + (name[i] - '0');
  }
  return index;
}

}  // namespace

// The events a producer shares with its fetching thread.
template <class TSettings>
struct CAndorCamera<TSettings>::AcquisitionJob {
  // One reset mode serves all three events. A series needs manual reset, because its fetcher tests
  // the end event again and again. A continuous run uses auto reset, so that each new-image signal
  // is used up by one wait.
  explicit AcquisitionJob(platform::Event::Reset mode) : end(mode), fetched(mode), newImage(mode) {}
  // Borrowed from the run and never freed here. It stays null until the producer fills it in,
  // which must happen before the fetching thread starts.
  platform::Event* abort = nullptr;
  // Set by the producer when no more images are expected.
  platform::Event end;
  // Set by the fetching thread as its last act; the producer waits for it before it stops the
  // camera.
  platform::Event fetched;
  platform::Event newImage;  // continuous runs only
};

// Turns a failure to create the events into a null pointer. The callers are thread functions,
// where an escaping exception would terminate the program. They answer null by setting the abort
// event and returning.
template <class TSettings>
std::unique_ptr<typename CAndorCamera<TSettings>::AcquisitionJob> CAndorCamera<TSettings>::MakeJob(
    platform::Event::Reset mode, const char* where) {
  try {
    return std::make_unique<AcquisitionJob>(mode);
  } catch (const std::exception&) {
    if (m_pLog) m_pLog->LogError("%s Error creating the acquisition events.", Text(where).c_str());
    return nullptr;
  }
}

template <class TSettings>
CAndorCamera<TSettings>::CAndorCamera(std::shared_ptr<CLogFile> log, std::shared_ptr<AndorSdk> sdk)
    : CCameraBase(std::move(log)), m_library(std::move(sdk)) {
  // The base class pointer refers to the member itself. SetSettings assigns into that same object
  // and never replaces it, so the pointer stays valid for the life of the camera.
  m_pSettings = &m_Settings;
}

template <class TSettings>
CAndorCamera<TSettings>::~CAndorCamera() {
  // The threads work on this object's members, so they must have ended before any member is
  // destroyed.
  StopThreads();
}

template <class TSettings>
void CAndorCamera<TSettings>::StopThreads() {
  StopLockWatch();
  // The stop event ends a run that the caller left going.
  m_hStopEvent.Set();
  JoinAcquisition();
  // Joined last, because a series that is still ending can hand further frames to RunSaveSequence
  // until its thread has been joined.
  JoinSaveThreads();
}

// Logs the name of the result code, preceded by the context when there is one. It only reports;
// the caller decides what to return.
template <class TSettings>
void CAndorCamera<TSettings>::ReportSdkError(int code, const std::string& context) {
  const std::string name = ResultCodeName(code, kIxon);
  const std::string line = context.empty() ? name : context + ": " + name;
  if (m_pLog) m_pLog->LogError("%s", line.c_str());
}

// Initialises the library and explains a failed load in more detail than the result code can. The
// code is handed back unchanged, so the caller still has to pass it to Check. Both callers hold
// m_csSdk.
template <class TSettings>
int CAndorCamera<TSettings>::InitializeSdk(const char* method) {
  AndorLibrary& sdk = Sdk();
  const int rc = sdk.Initialize(nullptr);
  const std::string why = sdk.LoadError();
  if (rc == DRV_ERROR_FILELOAD && !why.empty())
    ReportCameraLibraryNotLoaded(sdk.LibraryFile(), why);
  if (!m_pLog) return rc;
  const std::string prefix = Text(method);
  if (rc == DRV_ERROR_FILELOAD && !why.empty()) {
    m_pLog->LogError("%s Error loading %s", prefix.c_str(), sdk.LibraryFile().c_str());
    m_pLog->LogError("%s %s", prefix.c_str(), why.c_str());
  }
  // The path is remembered, so repeated initialisation logs it again only when a different library
  // file has been loaded.
  if (const std::string path = sdk.LoadedPath(); !path.empty() && path != m_loggedLibrary) {
    m_pLog->LogInfo("%s Loaded %s", prefix.c_str(), path.c_str());
    m_loggedLibrary = path;
  }
  return rc;
}

// Turns a result code into TRUE or FALSE and logs any failure under the class name. It suits calls
// for which DRV_SUCCESS is the only good answer; calls that may also answer DRV_IDLE or
// DRV_NO_NEW_DATA test the code themselves.
template <class TSettings>
BOOL CAndorCamera<TSettings>::Check(int code, const std::string& context) {
  if (code == DRV_SUCCESS) return TRUE;
  ReportSdkError(code, Text(context));
  return FALSE;
}

template <class TSettings>
std::string CAndorCamera<TSettings>::ConfigureText(const char* call) const {
  // The iXon's lines have a colon after the method, but for the shutter's.
  const std::string c = call;
  const bool colon = kIxon && c != "SetShutter()";
  return Text(std::string("ConfigureCamera()") + (colon ? ": " : " ") + c);
}

// Builds the log context for a failed set-up call, such as "CIxonCam::SetupExposure():
// GetCapabilities()". For the four calls listed, the iXon's lines carry that spelling of the
// class; the others use ClassName().
template <class TSettings>
std::string CAndorCamera<TSettings>::SetupText(bool cont, const char* call) const {
  const std::string c = call;
  const std::string method = cont ? "SetupExposureCont(): " : "SetupExposure(): ";
  const bool lowerX = kIxon && (c == "GetCapabilities()" || c == "SetAcquisitionMode()" ||
                                c == "SetNumberAccumulations()" || c == "SetNumberKinetics()");
  return std::string(lowerX ? "CIxonCam" : ClassName()) + "::" + method + c;
}

// ---- Library and camera ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::InitializeLibrary() {
  CSingleLock lock(m_csSdk);
  if (!Check(InitializeSdk("InitializeLibrary()"), "InitializeLibrary(): Initialize()"))
    return FALSE;
  // The iKon leaves the flag alone: its settings page initialises the
  // library again for every camera it looks at.
  if constexpr (kIxon) m_bLibraryInitialized = TRUE;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::UnInitializeLibrary() {
  // Both flags are cleared before anything can fail, so the camera counts as uninitialised even
  // when the shutdown below reports an error.
  m_bLibraryInitialized = FALSE;
  m_bTempLocked = FALSE;
  CSingleLock lock(m_csSdk);
  const int rc = Sdk().AbortAcquisition();
  // DRV_IDLE only says that there was nothing to abort, which is the usual case here. Any other
  // failure returns before ShutDown is tried.
  if (rc != DRV_SUCCESS && rc != DRV_IDLE) {
    ReportSdkError(rc, Text("UnInitializeLibrary(): AbortAcquisition()"));
    return FALSE;
  }
  return Check(Sdk().ShutDown(), "UnInitializeLibrary(): ShutDown()");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::OpenCamera() {
  // The camera the settings name is selected first, so that with several
  // cameras attached the configured one is opened.
  const int index = CameraIndexFromName(m_Settings.CameraName);
  if (index < 0) {
    if (m_pLog)
      m_pLog->LogError("%s", Text("OpenCamera(): No camera chosen in the settings (\"" +
                                  m_Settings.CameraName + "\").")
                                 .c_str());
    return FALSE;
  }
  CSingleLock lock(m_csSdk);
  int32_t count = 0;
  if (!Check(Sdk().GetAvailableCameras(&count), "OpenCamera(): GetAvailableCameras()"))
    return FALSE;
  // Indices start at 0, so with two cameras attached "Cam1" is the last valid name and "Cam2" is
  // refused here.
  if (index >= count) {
    if (m_pLog)
      m_pLog->LogError(
          "%s",
          Text("OpenCamera(): Camera \"" + m_Settings.CameraName + "\" is not connected.").c_str());
    return FALSE;
  }
  int32_t handle = 0;
  if (!Check(Sdk().GetCameraHandle(index, &handle), "OpenCamera(): GetCameraHandle()"))
    return FALSE;
  // The order matters: the SDK works on the current camera, so the selection must come before
  // Initialize, or another camera would be initialised.
  if (!Check(Sdk().SetCurrentCamera(handle), "OpenCamera(): SetCurrentCamera()")) return FALSE;
  if (!Check(InitializeSdk("OpenCamera()"), "OpenCamera(): Initialize()")) return FALSE;
  m_bCameraOpen = TRUE;
  return TRUE;
}

// Selects a camera by index without consulting the settings. Unlike the overload without arguments
// it does not call Initialize, so that remains the caller's part.
template <class TSettings>
BOOL CAndorCamera<TSettings>::OpenCamera(int index) {
  CSingleLock lock(m_csSdk);
  int32_t handle = 0;
  if (!Check(Sdk().GetCameraHandle(index, &handle), "OpenCamera(): GetCameraHandle()"))
    return FALSE;
  if (!Check(Sdk().SetCurrentCamera(handle), "OpenCamera(): SetCurrentCamera()")) return FALSE;
  m_bCameraOpen = TRUE;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::CloseCamera() {
  // Changes only the driver's own flags; the library stays initialised until UnInitializeLibrary
  // is called.
  m_bCameraOpen = FALSE;
  // A camera opened again must prove its temperature again.
  m_bTempLocked = FALSE;
  return TRUE;
}

// ---- Configuration ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::ConfigureCamera() {
  CSingleLock lock(m_csSdk);
  auto& sdk = Sdk();
  const auto& s = m_Settings;
  auto step = [&](int rc, const char* call) {
    if (rc == DRV_SUCCESS) return true;
    ReportSdkError(rc, ConfigureText(call));
    return false;
  };
  if (!step(sdk.SetCoolerMode(0), "SetCoolerMode()")) return FALSE;
  if (!step(sdk.SetAcquisitionMode(kAcquireSingleScan), "SetAcquisitionMode()")) return FALSE;
  if (!step(sdk.SetReadMode(kReadModeImage), "SetReadMode()")) return FALSE;
  // Auto leaves the shutter to the camera during exposures. A shutter that is not in use is held
  // open so that it cannot block the light.
  if (!step(sdk.SetShutterEx(kShutterTypeHigh, s.UseInternalShutter ? kShutterAuto : kShutterOpen,
                             s.ShutterCloseTime, s.ShutterOpenTime,
                             s.UseExternalShutter ? kShutterAuto : kShutterOpen),
            "SetShutter()"))
    return FALSE;
  if (!step(sdk.SetTriggerMode(kTriggerInternal), "SetTriggerMode()")) return FALSE;
  if (!step(sdk.SetADChannel(s.ADChannel), "SetADChannel()")) return FALSE;
  if (!step(sdk.SetHSSpeed(s.OutputAmplifier, s.ReadoutSpeed), "SetHSSpeed()")) return FALSE;
  if (!step(sdk.SetVSSpeed(s.VerticalShiftSpeedIndex), "SetVSSpeed()")) return FALSE;
  if constexpr (!kIxon) {
    // The iXon's caller switches its cooler.
    const BOOL cooler = s.EnableCooler ? EnableCooler() : DisableCooler();
    if (!cooler) {
      ReportSdkError(DRV_SUCCESS, Text("ConfigureCamera() Error configuring cooler."));
      return FALSE;
    }
  }
  // A lock proven at the old set-point says nothing about a new one, so the flag is dropped before
  // the camera is told.
  if (s.TempSetpoint != m_dAppliedSetpoint) m_bTempLocked = FALSE;
  // The call takes whole degrees, so a set-point of -70.4 is sent as -70.
  if (!step(sdk.SetTemperature(static_cast<int32_t>(std::lround(s.TempSetpoint))),
            "SetTemperature()"))
    return FALSE;
  // Recorded only after the camera has accepted the value. After a failed call the next
  // configuration still sees a difference and clears the lock flag again.
  m_dAppliedSetpoint = s.TempSetpoint;
  if (!step(sdk.SetFanMode(s.FanSpeed), "SetFanMode()")) return FALSE;
  if constexpr (kIxon) {
    if (!step(sdk.SetEMGainMode(kEmGainModeReal), "SetEMGainMode()")) return FALSE;
    if (!step(sdk.SetFrameTransferMode(s.FrameTransferMode), "SetFrameTransferMode()"))
      return FALSE;
  }
  return TRUE;
}

// ---- Exposure set-up ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::SetupExposure(int exposureMs, int binning, const std::string& ccdGain,
                                            int emGain, int count, IMAGE_AREA* area) {
  return SetupExposureCommon(false, exposureMs, binning, ccdGain, emGain, count, area);
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::SetupExposureCont(int exposureMs, int binning,
                                                const std::string& ccdGain, int emGain, int count,
                                                IMAGE_AREA* area) {
  return SetupExposureCommon(true, exposureMs, binning, ccdGain, emGain, count, area);
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::SetupExposureCommon(bool cont, int exposureMs, int binning,
                                                  const std::string& ccdGain, int emGain, int count,
                                                  IMAGE_AREA* area) {
  m_nExposureCount = count;
  m_nExposureMs = exposureMs;
  // Used for the progress and the frame start times of a run. If the query fails, the value from
  // before is kept.
  if (cont) GetReadoutTime(m_nReadoutTimeMs);

  CSingleLock lock(m_csSdk);
  auto& sdk = Sdk();
  const auto& s = m_Settings;
  auto step = [&](int rc, const char* call) {
    if (rc == DRV_SUCCESS) return true;
    ReportSdkError(rc, SetupText(cont, call));
    return false;
  };
  int32_t status = 0;
  if (!step(sdk.GetStatus(&status), "GetStatus()")) return FALSE;
  // The camera must be idle before its settings are changed. The status is itself an SDK code, so
  // it can be logged by name like an error.
  if (status != DRV_IDLE) {
    ReportSdkError(status, Text(cont ? "SetupExposureCont(): Drive not idle"
                                     : "SetupExposure(): Drive not idle"));
    return FALSE;
  }
  Capabilities caps;
  if constexpr (kIxon) {
    caps.size = kCapabilitiesSize;
    if (!step(sdk.GetCapabilities(&caps), "GetCapabilities()")) return FALSE;
  }

  // The whole sensor: ParallelSize columns by SerialSize rows.
  if (area)
    m_ImageArea = *area;
  else
    SetImageArea(binning, 0, s.ParallelSize - 1, 0, s.SerialSize - 1);

  // For a continuous set-up a count of -1 means run until aborted, and any other count is a
  // kinetic series. For a plain set-up a count of 5 gives a series of 5, and a count of 1 or less
  // gives a single scan.
  const int mode = cont ? (count == -1 ? kAcquireRunTillAbort : kAcquireKineticSeries)
                        : (count > 1 ? kAcquireKineticSeries : kAcquireSingleScan);
  if (!step(sdk.SetAcquisitionMode(mode), "SetAcquisitionMode()")) return FALSE;
  if (!step(sdk.SetNumberAccumulations(1), "SetNumberAccumulations()")) return FALSE;
  // The same choice as for the mode above: the number of images is sent only when the mode is a
  // kinetic series. Change the two together.
  if (cont ? count != -1 : count > 1) {
    if (!step(sdk.SetNumberKinetics(count), "SetNumberKinetics()")) return FALSE;
  }
  const IMAGE_AREA& a = m_ImageArea;
  // IMAGE_AREA counts from 0 and the SDK from 1, with both ends included. Columns 0 to 1023 are
  // therefore sent as 1 to 1024.
  if (!step(sdk.SetImage(a.Binning, a.Binning, a.HStart + 1, a.HEnd + 1, a.VStart + 1, a.VEnd + 1),
            "SetImage()"))
    return FALSE;

  if constexpr (kIxon) {
    int32_t current = 0;
    // The present gain is read first to find out whether the new one is a change; only a change
    // makes WaitForEMGainToSettle wait.
    if (!step(sdk.GetEMCCDGain(&current), "GetEMCCDGain()")) return FALSE;
    // -1 asks for no EM gain, which the camera takes as gain 0.
    const int gain = s.EnableEMGain ? std::max(emGain, 0) : 0;
    if (!step(sdk.SetEMCCDGain(gain), "SetEMCCDGain()")) return FALSE;
    m_bEMGainChanged = gain != current;
    // Taken right after the gain was sent, so set-up work done from here on counts towards the
    // settling time.
    m_EMGainSetTime = GetUtcSystemTime();
  }

  // An acquisition that names no gain takes the one chosen for the camera.
  // Never send a gain index that nothing has set: a gain text the camera
  // does not have fails the set-up.
  const std::string& gain = ccdGain.empty() ? s.PreAmpGainDefault : ccdGain;
  int gainIndex = 0;
  if (!GetPreAmpGainIndex(gain, gainIndex)) {
    if (m_pLog)
      m_pLog->LogError("%s", (Text(cont ? "SetupExposureCont(): " : "SetupExposure(): ") +
                              "The camera has no pre-amplifier gain \"" + gain + "\".")
                                 .c_str());
    return FALSE;
  }
  if (!step(sdk.SetPreAmpGain(gainIndex), "SetPreAmpGain()")) return FALSE;
  // The SDK takes seconds, so 50 ms is sent as 0.05.
  if (!step(sdk.SetExposureTime(static_cast<float>(exposureMs / 1000.0)), "SetExposureTime()"))
    return FALSE;
  // The setting is phrased as a negative, so the clamp is switched on unless it has been disabled.
  if (!step(sdk.SetBaselineClamp(s.DisableBaselineClamp ? 0 : 1), "SetBaselineClamp()"))
    return FALSE;

  if constexpr (kIxon) {
    // An iXon without this function is still usable, so the set-up succeeds without an offset. The
    // early return skips nothing else, because the offset is the last step.
    if (!(caps.setFunctions & kSetFunctionBaselineOffset)) {
      if (m_pLog)
        m_pLog->LogDebug("%s", Text(cont ? "SetupExposureCont() SetBaselineOffset not supported."
                                         : "SetupExposure() SetBaselineOffset not supported.")
                                   .c_str());
      return TRUE;
    }
    if (!s.DisableBaselineClamp &&
        !step(sdk.SetBaselineOffset(s.BaselineOffset), "SetBaselineOffset()"))
      return FALSE;
  }
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::TestImageArea(IMAGE_AREA* area) {
  if (!area) return FALSE;
  // Each end must leave room for at least one binned pixel: with a binning of 4, an end of 3
  // passes and an end of 2 fails.
  return area->Binning != 0 && area->HEnd + 1 >= area->Binning && area->VEnd + 1 >= area->Binning;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetReadoutTime(int& ms) {
  float seconds = 0.0f;
  if (!Query("GetReadoutTime()", &Library::QueryReadoutTime, seconds)) return FALSE;
  // The library answers in seconds. The result is rounded to the nearest millisecond, so 0.0306
  // becomes 31, and ms keeps its old value when the query fails.
  ms = static_cast<int>(std::lround(seconds * 1000.0));
  return TRUE;
}

// ---- Description and queries ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetCameraInfo(std::string& info) {
  if (!m_bCameraOpen) return FALSE;
  CSingleLock lock(m_csSdk);
  Capabilities caps;
  caps.size = kCapabilitiesSize;
  if (!Check(Sdk().GetCapabilities(&caps), "GetCameraInfo(): GetCapabilities()")) return FALSE;
  info = kIxon ? "Andor iXon; " : "Andor iKon; ";
  if (caps.pixelModes & kPixelMode8Bit) info += "8,";
  if (caps.pixelModes & kPixelMode14Bit) info += "14,";
  if (caps.pixelModes & kPixelMode16Bit) info += "16,";
  if (caps.pixelModes & kPixelMode32Bit) info += "32,";
  // Drops the comma left after the last bit depth, so that depths of 14 and 16 read "14,16bit".
  info.pop_back();
  info += "bit; ";
  int32_t x = 0, y = 0;
  if (!Check(Sdk().GetDetector(&x, &y), "GetCameraInfo(): GetDetector()")) return FALSE;
  info += std::to_string(x) + "x" + std::to_string(y);
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetCameraName(int index, std::string& name) {
  // The counterpart of CameraIndexFromName: the name made here for index 2, "Cam2", is what
  // OpenCamera later turns back into 2.
  name = "Cam" + std::to_string(index);
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetHorizontalShiftSpeed(int channel, int amplifier, int index,
                                                      double& MHz, BOOL quiet) {
  CSingleLock lock(m_csSdk);
  float speed = 0.0f;
  const int rc = Sdk().GetHSSpeed(channel, amplifier, index, &speed);
  if (rc != DRV_SUCCESS) {
    // A caller that is only trying out combinations can pass quiet to keep expected refusals out
    // of the log.
    if (!quiet) ReportSdkError(rc, Text("GetHorizontalShiftSpeed(): GetHSSpeed()"));
    return FALSE;
  }
  MHz = speed;
  return TRUE;
}

template <class TSettings>
std::string CAndorCamera<TSettings>::FormatFrequency(double hz) {
  static const char* const kUnits[] = {"Hz", "kHz", "MHz", "GHz"};
  int divisions = 0;
  while (hz >= 1000.0) {
    hz /= 1000.0;
    ++divisions;
  }
  return Format("%.0f ", hz) + (divisions <= 3 ? kUnits[divisions] : "UNKNOWN");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetHorizontalShiftSpeed(int amplifier, int kHz, int& index,
                                                      int& channel) {
  // Finds the speed by comparing rounded texts and not numbers, because the camera's figures need
  // not be exact. A request for 17000 kHz matches a reported 16.95 MHz, as both read "17 MHz". The
  // first match wins, lowest channel first, and index and channel are left alone when nothing
  // matches.
  const std::string target = FormatFrequency(kHz * 1000.0);
  int32_t channels = 0;
  Sdk().GetNumberADChannels(&channels);  // a failure leaves no channel to search
  for (int ch = 0; ch < channels; ++ch) {
    int speeds = 0;
    // A channel or speed that cannot be queried is passed over, so that one refusal does not end
    // the search.
    if (!GetNumberHorizontalSpeeds(ch, amplifier, speeds)) continue;
    for (int i = 0; i < speeds; ++i) {
      double mhz = 0.0;
      if (!GetHorizontalShiftSpeed(ch, amplifier, i, mhz)) continue;
      std::string text;
      if constexpr (kIxon)
        text = mhz < 1.0 ? Format("%.0f kHz", mhz * 1000.0) : Format("%.0f MHz", mhz);
      else
        text = FormatFrequency(mhz * 1000000.0);
      if (text == target) {
        index = i;
        channel = ch;
        return TRUE;
      }
    }
  }
  return FALSE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::PreAmpGainAvailable(int channel, int amplifier, int speedIndex,
                                                  int gainIndex, int& status) {
  // The amplifier chosen stays chosen for the question that follows.
  CSingleLock lock(m_csSdk);
  if constexpr (kIxon) {
    if (!Query("PreAmpGainAvailable(): Error setting output amplifier",
               &Library::SelectOutputAmplifier, amplifier))
      return FALSE;
  }
  // The return value only tells whether the question could be asked. The answer itself is in
  // status.
  return Query(kIxon ? "PreAmpGainAvailable(): Error checking if pre-amp gain is available"
                     : "PreAmpGainAvailable(): IsPreAmpGainAvailable()",
               &Library::IsPreAmpGainAvailable, channel, amplifier, speedIndex, gainIndex, status);
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetPreAmpGainIndex(const std::string& name, int& index) {
  // Looks up a gain by its exact text in the table held in the settings, without asking the
  // camera. The index is left unchanged when the text is missing, so callers must test the result
  // before using it.
  for (const auto& [i, text] : m_Settings.PreAmpGains) {
    if (text == name) {
      index = i;
      return TRUE;
    }
  }
  return FALSE;
}

template <class TSettings>
std::string CAndorCamera<TSettings>::GetPreampGainName(int index) {
  // Uses find, so asking for an unknown index gives an empty name and adds no entry to the table.
  auto it = m_Settings.PreAmpGains.find(index);
  return it == m_Settings.PreAmpGains.end() ? std::string() : it->second;
}

template <class TSettings>
std::vector<std::string> CAndorCamera<TSettings>::GetSetting_CCDGainArray() {
  std::vector<std::string> out;
  for (const auto& entry : m_Settings.PreAmpGains) out.push_back(entry.second);
  return out;
}

template <class TSettings>
std::vector<int> CAndorCamera<TSettings>::GetSetting_EMGainRange() {
  if constexpr (kIxon)
    return {m_Settings.EMGainDefault, m_Settings.EMGainMin, m_Settings.EMGainMax};
  else
    return {};
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetReadoutSpeed(std::string& speed, int& index) {
  index = m_Settings.ReadoutSpeed;
  double mhz = 0.0;
  if (!GetHorizontalShiftSpeed(m_Settings.ADChannel, m_Settings.OutputAmplifier,
                               m_Settings.ReadoutSpeed, mhz))
    return FALSE;
  speed = mhz >= 1.0 ? Format("%.0f MHz", mhz) : Format("%.0f kHz", mhz * 1000.0);
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetReadoutPort(std::string& port, int& index) {
  // Set before the amplifier is checked, so the caller gets the configured index even when no port
  // name fits it.
  index = m_Settings.OutputAmplifier;
  if constexpr (kIxon) {
    if (index == kAmplifierElectronMultiplying) {
      port = "Electron Multiplying";
      return TRUE;
    }
    if (index == kAmplifierConventional) {
      port = "Conventional";
      return TRUE;
    }
  } else if (index == 0) {
    port = "Conventional";
    return TRUE;
  }
  if (m_pLog) m_pLog->LogError("%s", Text("GetReadoutPort() Invalid output amplifier.").c_str());
  return FALSE;
}

// ---- Settings ----

template <class TSettings>
void CAndorCamera<TSettings>::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  // A record that does not yield this camera's settings type is ignored without a message.
  // Otherwise the values are copied, so later changes to the caller's record do not reach the
  // camera.
  if (auto* own = SettingsOfType<TSettings>(settings.get(), m_Settings.CameraType))
    m_Settings = *own;
}

template <class TSettings>
std::shared_ptr<_CAMERA_SETTINGS> CAndorCamera<TSettings>::GetSettings() {
  // Hands out a copy: changes to it take effect only when it is passed back through SetSettings.
  return std::make_shared<TSettings>(m_Settings);
}

template <class TSettings>
void CAndorCamera<TSettings>::SerializeXML(XmlDocument& doc, XmlNode& node, BOOL save,
                                           _CAMERA_SETTINGS* record) {
  // Without a record the camera's own settings are saved or loaded in place; with one, the
  // camera's own settings stay as they are.
  if (auto* settings =
          SettingsOfType<TSettings>(record ? record : &m_Settings, m_Settings.CameraType))
    SerializeAndorSettings(doc, node, save, *settings);
}

// ---- Temperature ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::EnableCooler() {
  if (!Query("EnableCooler(): CoolerON()", &Library::CoolerON)) return FALSE;
  // Recorded only once the library has agreed. On the iKon, NotifyWhenTempLocked uses this flag to
  // decide whether there is anything to wait for.
  m_bCoolerOn = TRUE;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::DisableCooler() {
  if (!Query("DisableCooler(): CoolerOFF()", &Library::CoolerOFF)) return FALSE;
  m_bCoolerOn = FALSE;
  // A warm sensor is not locked, whatever it was before.
  m_bTempLocked = FALSE;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetTempSetpoint(double& setpoint) {
  // The set-point comes from the settings and not from the camera, so it is available even while
  // the camera cannot answer.
  setpoint = m_Settings.TempSetpoint;
  m_dLastTempSetpoint = setpoint;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::GetTemp(double& temp) {
  CSingleLock lock(m_csSdk);
  float reading = 0.0f;
  const int rc = Sdk().GetTemperatureF(&reading);
  // The temperature call answers with a code for the state of the cooling, not just success or
  // failure, so only these two codes are treated as errors. While the camera is acquiring there is
  // no reading, which is FALSE but not worth a log line. In both cases temp is left unchanged.
  if (rc == DRV_ERROR_ACK || rc == DRV_NOT_INITIALIZED) {
    ReportSdkError(rc, Text("GetTemp(): GetTemperature()"));
    return FALSE;
  }
  if (rc == DRV_ACQUIRING) return FALSE;
  temp = reading;
  m_dLastTemp = temp;
  return TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::IsTempLocked() {
  float reading = 0.0f;
  // Asks for the camera's own verdict at this moment. m_bTempLocked is separate: it records that
  // the watch thread has seen a full steady minute.
  return Sdk().GetTemperatureF(&reading) == DRV_TEMP_STABILIZED;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::NotifyWhenTempLocked(platform::Event* lockedEvent,
                                                   platform::Event* failedEvent,
                                                   platform::Event* abortEvent) {
  // The iKon needs no wait with its cooler off; the iXon records no cooler
  // state and watches whenever the temperature is not locked yet.
  const bool noWait = kIxon ? m_bTempLocked.load() : (m_bTempLocked || !m_bCoolerOn);
  if (noWait) {
    if (lockedEvent) lockedEvent->Set();
    return TRUE;
  }
  // An earlier watch must be joined first, since assigning to a std::thread that is still joinable
  // terminates the program. The earlier caller's events are not set by this stop.
  StopLockWatch();
  m_lockThread = std::thread(&CAndorCamera::NotifyTempLockedThread, this, lockedEvent, failedEvent,
                             abortEvent);
  return TRUE;
}

template <class TSettings>
void CAndorCamera<TSettings>::StopLockWatch() {
  if (!m_lockThread.joinable()) return;
  m_lockStop.Set();
  m_lockThread.join();
  // Reset only after the join. Any earlier and the old watch could miss the signal; without the
  // reset the next watch would end at its first wait.
  m_lockStop.ResetEvent();
}

template <class TSettings>
void CAndorCamera<TSettings>::NotifyTempLockedThread(platform::Event* lockedEvent,
                                                     platform::Event* failedEvent,
                                                     platform::Event* abortEvent) {
  auto fail = [&] {
    if (failedEvent) failedEvent->Set();
  };
  double setpoint = 0.0;
  if (!GetTempSetpoint(setpoint)) return fail();
  auto& clock = platform::GetClock();
  const auto start = clock.SteadyNow();
  auto referenceTime = start;
  double reference = 0.0;
  int failures = 0;
  for (;;) {
    // m_never takes the place of a missing abort event, which keeps the indices fixed: 0 is the
    // abort and 1 is the driver's own stop.
    const int w = platform::WaitAny({abortEvent ? abortEvent : &m_never, &m_lockStop}, kLockPoll);
    if (w == 0) return fail();
    if (w == 1) return;  // the driver is going; nobody waits any more
    float reading = 0.0f;
    const int rc = Sdk().GetTemperatureF(&reading);
    if (IsTemperatureCode(rc)) {
      failures = 0;
      // Steady means within the band of the reference reading and near the
      // set-point; anything else starts the minute again.
      if (std::fabs(reading - reference) > kLockSteadyBand ||
          std::fabs(reading - setpoint) >= kLockNearSetpoint) {
        reference = reading;
        referenceTime = clock.SteadyNow();
      }
    } else {
      // No temperature was read (acquiring, or no answer): the minute holds
      // only readings, so it starts again.
      referenceTime = clock.SteadyNow();
      // Acquiring is a normal state, so it neither adds to the failures nor clears them; only a
      // real reading clears them.
      if (rc != DRV_ACQUIRING && ++failures >= kLockReadFailureLimit) {
        ReportSdkError(rc, Text("NotifyTempLockedThread(): GetTemperature()"));
        return fail();
      }
    }
    const auto now = clock.SteadyNow();
    // The cast drops fractions, so 59.9 seconds still count as zero minutes.
    if (std::chrono::duration_cast<std::chrono::minutes>(now - referenceTime).count() >= 1) {
      m_bTempLocked = TRUE;
      if (lockedEvent) lockedEvent->Set();
      return;
    }
    // Counted from the start of the watch and never restarted, so a temperature that keeps
    // wandering cannot hold the thread for ever. It is tested after the lock, so a minute
    // completed just at the limit still succeeds.
    if (std::chrono::duration_cast<std::chrono::minutes>(now - start).count() >= 15) return fail();
  }
}

// ---- Shutters (called without the SDK lock) ----

template <class TSettings>
BOOL CAndorCamera<TSettings>::SetShutters(int externalMode, const char* failure) {
  const auto& s = m_Settings;
  // This call sets both shutters at once, so the internal one is sent again from the settings.
  // That replaces whatever OpenInternalShutter or CloseInternalShutter had set before.
  const int rc =
      Sdk().SetShutterEx(kShutterTypeHigh, s.UseInternalShutter ? kShutterAuto : kShutterOpen,
                         s.ShutterCloseTime, s.ShutterOpenTime, externalMode);
  if (rc == DRV_SUCCESS) return TRUE;
  ReportSdkError(rc, failure);
  return FALSE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::SetInternalShutter(int mode, const char* failure) {
  const auto& s = m_Settings;
  const int rc = Sdk().SetShutter(kShutterTypeHigh, mode, s.ShutterCloseTime, s.ShutterOpenTime);
  if (rc == DRV_SUCCESS) return TRUE;
  ReportSdkError(rc, failure);
  return FALSE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::CloseExternalShutter() {
  // An external shutter that is not in use is left open, and the call then counts as a success.
  return SetShutters(m_Settings.UseExternalShutter ? kShutterClosed : kShutterOpen,
                     kIxon ? "CIXonCam::CloseExternalShutter() failed closing the shutter."
                           : "CIkonCam::CloseExternalShutter() failed closing the shutter.");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::RestoreExternalShutter() {
  return SetShutters(m_Settings.UseExternalShutter ? kShutterAuto : kShutterOpen,
                     kIxon ? "CIxonCam::RestoreExternalShutter() failed setting up shutter."
                           : "CIkonCam::RestoreExternalShutter() failed setting up shutter.");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::RestoreInternalShutter() {
  return SetInternalShutter(m_Settings.UseInternalShutter ? kShutterAuto : kShutterOpen,
                            kIxon
                                ? "CIxonCam::RestoreInternalShutter() failed setting up shutter."
                                : "CIkonCam::RestoreInternalShutter() failed setting up shutter.");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::CloseInternalShutter() {
  return SetInternalShutter(kShutterClosed,
                            kIxon ? "CIxonCam::CloseInternalShutter() failed closing the shutter."
                                  : "CIkonCam::CloseInternalShutter() failed closing the shutter.");
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::OpenInternalShutter() {
  return SetInternalShutter(kShutterOpen,
                            kIxon ? "CIxonCam::OpenInternalShutter() failed opening the shutter."
                                  : "CIkonCam::OpenInternalShutter() failed opening the shutter.");
}

// ---- Single exposure ----

template <class TSettings>
void CAndorCamera<TSettings>::WaitForEMGainToSettle() {
  if constexpr (kIxon) {
    if (!m_bEMGainChanged) return;
    // Waits only for what is left of the settling time, since the rest of the set-up has already
    // used some of it. A negative difference, as after the system clock was set back, skips the
    // wait instead of lengthening it.
    const int elapsed = DiffSystemTimeMs(GetUtcSystemTime(), m_EMGainSetTime);
    if (elapsed >= 0 && elapsed < kEMGainSettleMs)
      platform::GetClock().Sleep(Ms(kEMGainSettleMs - elapsed));
  }
}

template <class TSettings>
void CAndorCamera<TSettings>::PostProgress(int wParam, int percent) {
  if (m_pTargetWnd) m_pTargetWnd->Post(platform::WM_PROGRESS, WParam(wParam), percent);
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::Expose(platform::Event* abortEvent,
                                     platform::MessageTarget* targetWnd) {
  int readoutMs = 0;
  GetReadoutTime(readoutMs);
  // Covers all frames: 200 ms of exposure and 50 ms of readout for 4 frames make 1000 ms. If the
  // readout time cannot be read, it counts as 0 and only the progress figure suffers.
  const int64_t expectedMs = static_cast<int64_t>(m_nExposureMs + readoutMs) * m_nExposureCount;
  const auto start = platform::GetClock().SteadyNow();
  WaitForEMGainToSettle();

  CSingleLock acquisition(m_csAcquisition);
  {
    // The SDK lock is held for single calls only, so other methods can reach the camera during a
    // long exposure. m_csAcquisition stays held and keeps a second exposure out.
    CSingleLock lock(m_csSdk);
    if (!Check(Sdk().StartAcquisition(), "Expose(): StartAcquisition()")) return FALSE;
  }
  bool aborted = false;
  bool statusFailed = false;
  for (;;) {
    int32_t status = 0;
    int rc;
    {
      CSingleLock lock(m_csSdk);
      rc = Sdk().GetStatus(&status);
    }
    if (rc != DRV_SUCCESS) {
      ReportSdkError(rc, Text("Expose(): GetStatus()"));
      statusFailed = true;
      break;
    }
    if (targetWnd)
      targetWnd->Post(platform::WM_PROGRESS, WParam(m_nFilterIndex),
                      ExposureProgressPercent(MsSince(start), expectedMs));
    // This wait is both the pause between polls and the abort check.
    aborted = (abortEvent ? abortEvent : &m_never)->Wait(kStatusPoll);
    if (status != DRV_ACQUIRING || aborted) break;
  }
  {
    CSingleLock lock(m_csSdk);
    // Also sent after a normal end, when DRV_IDLE is the expected answer and not an error.
    const int rc = Sdk().AbortAcquisition();
    if (rc != DRV_SUCCESS && rc != DRV_IDLE)
      ReportSdkError(rc, Text("Expose(): AbortAcquisition()"));
  }
  if (!aborted && targetWnd) targetWnd->Post(platform::WM_PROGRESS, WParam(m_nFilterIndex), 100);
  // A camera that stopped answering did not expose.
  return statusFailed ? FALSE : TRUE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::CleanupExposure() {
  CSingleLock lock(m_csSdk);
  const size_t pixels =
      FramePixels(m_ImageArea) * static_cast<size_t>(std::max(m_nExposureCount, 1));
  if (!AllocateImageMemory(static_cast<unsigned>(pixels), m_nExposureCount)) return FALSE;
  const int rc = Sdk().GetAcquiredData16(m_RawBuffer.data(), static_cast<uint32_t>(pixels));
  if (rc == DRV_SUCCESS) {
    m_bRawDataReady = TRUE;
    return TRUE;
  }
  // Having no data, for example after an abort, is not a failure. The method returns TRUE, and
  // m_bRawDataReady tells whether the buffer holds an image.
  if (rc == DRV_NO_NEW_DATA) {
    m_bRawDataReady = FALSE;
    return TRUE;
  }
  ReportSdkError(rc, Text("CleanupExposure(): GetAcquiredData16()"));
  return FALSE;
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::ExtractImage(const uint16_t* frame, FIBITMAP*& out) {
  out = nullptr;
  const int width = FrameWidth(m_ImageArea);
  const int height = FrameHeight(m_ImageArea);
  if (!frame || width <= 0 || height <= 0) return FALSE;
  FIBITMAP* bitmap = FreeImage_AllocateT(FIT_UINT16, width, height, 16);
  if (!bitmap) return FALSE;
  // FreeImage counts scan lines from the bottom: scan line i is row i.
  for (int row = 0; row < height; ++row) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap, row));
    std::copy_n(frame + static_cast<size_t>(row) * width, width, line);
  }
  // The conventional amplifier reads the sensor mirrored; the iXon's EM
  // amplifier reads it the right way round.
  const int mirroringAmplifier = kIxon ? kAmplifierConventional : 0;
  // The two conditions cancel each other. When a flip is wanted and the amplifier already mirrors,
  // the raw frame is as requested and stays untouched; when just one of them holds, the bitmap is
  // flipped.
  const bool mirror =
      (m_Settings.FlipHorizontal != 0) != (m_Settings.OutputAmplifier == mirroringAmplifier);
  if (mirror) FreeImage_FlipHorizontal(bitmap);
  if (m_Settings.FlipVertical) FreeImage_FlipVertical(bitmap);
  out = bitmap;
  return TRUE;
}

// ---- Series and continuous runs ----

template <class TSettings>
void CAndorCamera<TSettings>::JoinAcquisition() {
  m_acqThread.Join();
}

template <class TSettings>
BOOL CAndorCamera<TSettings>::StartAcquisition(platform::Event* abortEvent,
                                               platform::Event* doneEvent, IMAGE_INFO info,
                                               platform::MessageTarget* targetWnd) {
  WaitForEMGainToSettle();
  // Joining comes before BeginAcquisition, because the old thread may still be using the members
  // that describe its run.
  JoinAcquisition();  // the previous run has set its done event and is ending
  BeginAcquisition(abortEvent, doneEvent, info, targetWnd);
  if (m_nExposureCount == -1) {
    m_acqThread.Start([this] { LatestContinuousExposureThread(); });
  } else {
    // The job copies this acquisition's output switches now.
    m_acqThread.Start([this, job = MakeSaveJob("")] { AcquireThread(job); });
  }
  return TRUE;
}

template <class TSettings>
void CAndorCamera<TSettings>::AcquireThread(IMAGE_SAVE_JOB save) {
  platform::Event* abort = m_hAbortEvent ? m_hAbortEvent : &m_never;
  platform::Event* stop = m_hWaitStop ? m_hWaitStop : &m_never;
  auto setDone = [&] {
    if (m_hDoneEvent) m_hDoneEvent->Set();
  };

  if (m_bOverwriteCheck) {
    IMAGE_SAVE_JOB check = save;
    // Changed in the copy only, so the job used for saving keeps its own setting.
    if constexpr (kIxon) check.bPathLengthBox = FALSE;
    if (CheckExistingFiles(check, m_nExposureCount) != ExistingFilesCheck::Proceed) {
      // Nothing has started yet, so the run is reported as aborted and finished together, and a
      // caller waiting for either event wakes up.
      abort->Set();
      setDone();
      return;
    }
  }

  auto job = MakeJob(platform::Event::Reset::Manual, "AcquireThread()");
  if (!job) {
    abort->Set();
    return;
  }
  job->abort = abort;
  std::unique_lock acquisition(m_csAcquisition);
  {
    CSingleLock lock(m_csSdk);
    if (!Check(Sdk().StartAcquisition(), "LatestContinuousExposureThread(): StartAcquisition()")) {
      acquisition.unlock();
      job->end.Set();
      abort->Set();
      return;
    }
  }
  // The fetcher gets a bare pointer to the job, so it must be joined before this function returns
  // and frees it.
  std::thread fetcher(&CAndorCamera::GetOldestContinuousImageThread, this, job.get(), save);

  auto& clock = platform::GetClock();
  const int64_t expectedMs = m_nReadoutTimeMs + m_nExposureMs;
  if (m_bProgressMessages) PostProgress(-1, 0);
  auto t0 = clock.SteadyNow();
  int counted = 0;
  int32_t status = DRV_ACQUIRING;
  int statusFailures = 0;
  bool ended = false;  // abort or stop seen
  while (!ended && status == DRV_ACQUIRING) {
    for (;;) {
      int32_t first = 0, last = 0;
      {
        CSingleLock lock(m_csSdk);
        Sdk().QueryImageRange(&first, &last);
      }
      // The library may report several new images at once. They are counted one per pass, and each
      // restarts the clock, so progress under the filter index is that of one frame, not of the
      // series.
      if (last > counted) {
        ++counted;
        t0 = clock.SteadyNow();
        break;
      }
      PostProgress(m_nFilterIndex, ExposureProgressPercent(MsSince(t0), expectedMs));
      if (platform::WaitAny({abort, stop}, kStatusPoll) != platform::WAIT_TIMEOUT) {
        ended = true;
        break;
      }
      int rc;
      {
        CSingleLock lock(m_csSdk);
        rc = Sdk().GetStatus(&status);  // a failed query leaves the last status
      }
      // A camera that no longer answers would keep the series polling for
      // ever: after repeated failures the series ends as a camera failure.
      statusFailures = rc == DRV_SUCCESS ? 0 : statusFailures + 1;
      if (statusFailures >= kStatusFailureLimit) {
        ReportSdkError(rc, Text("AcquireThread(): GetStatus()"));
        abort->Set();
        ended = true;
        break;
      }
      // The camera has stopped by itself, normally because the series is complete. The inner loop
      // ends here and the outer condition then ends the watch.
      if (status != DRV_ACQUIRING) break;
    }
  }

  // The order matters: the end event lets the fetcher finish once no new images are left, and only
  // when it has done so is the camera told to abort. Waiting without setting the event first could
  // last for ever.
  job->end.Set();
  job->fetched.Wait();
  fetcher.join();
  const int rc = Sdk().AbortAcquisition();
  if (rc != DRV_SUCCESS && rc != DRV_IDLE)
    ReportSdkError(rc, Text("LatestContinuousExposureThread(): AbortAcquisition()"));
  // Released before the done event is set, so that a caller woken by it can start the next
  // exposure without waiting for this lock.
  acquisition.unlock();
  setDone();
}

template <class TSettings>
void CAndorCamera<TSettings>::GetOldestContinuousImageThread(AcquisitionJob* job,
                                                             IMAGE_SAVE_JOB save) {
  const size_t pixels = FramePixels(m_ImageArea);
  AllocateImageMemory(static_cast<unsigned>(pixels), 1);
  int frame = 0;
  int failuresAfterEnd = 0;
  const int count = std::max(m_nExposureCount, 1);
  // The library numbers the images of an acquisition from 1 and counts the
  // ones its ring overwrote as fetched: a gap after the last image read is
  // frames lost.
  int32_t lastRead = 0;
  // An abort already set, or a buffer of the wrong size, skips the loop but not the clean-up
  // below, because AcquireThread waits for the fetched event in every case.
  if (!job->abort->Wait(kFetchPoll) && m_RawBuffer.size() == pixels) {
    for (;;) {
      int32_t first = 0, last = 0;
      const int rc = Sdk().QueryNewImages(&first, &last);
      if (rc == DRV_ERROR_ACK || rc == DRV_NOT_INITIALIZED) {
        ReportSdkError(rc, Text("GetOldestContinuousImageThread()"));
        break;
      }
      if (rc == DRV_NO_NEW_DATA) {
        // The end event alone does not stop the thread: images still waiting in the camera are
        // read first, and only an empty buffer ends the loop.
        if (job->end.IsSet()) break;
        if (job->abort->Wait(kFetchPoll)) break;
        continue;
      }
      // Example: after image 4 the oldest one left is 8. Images 5 to 7 are reported lost and frame
      // moves from 4 to 7, which is the zero-based place of image 8.
      if (first > lastRead + 1) {
        CountOverwrittenImages(lastRead + 1, first - 1, save);
        frame += first - lastRead - 1;  // the saved frames keep their place in the series
      }
      // Noted before the image is read, so that a failed read tried again does not report the same
      // gap twice.
      if (first > lastRead) lastRead = first;
      const int got = Sdk().GetOldestImage16(m_RawBuffer.data(), static_cast<uint32_t>(pixels));
      if (got == DRV_SUCCESS) {
        failuresAfterEnd = 0;
        // The start is estimated by counting back from now: with 100 ms of exposure and 30 ms of
        // readout the frame is stamped 130 ms ago. The lower limit of 0 keeps a negative sum from
        // turning into a huge unsigned one.
        const SYSTEMTIME start = SubtractMilliseconds(
            GetUtcSystemTime(),
            static_cast<uint32_t>(std::max(0, m_nReadoutTimeMs + m_nExposureMs)));
        const IMAGE_INFO info = StampFrameInfo(m_ImageInfo, frame, start);
        FIBITMAP* bitmap = nullptr;
        ExtractImage(m_RawBuffer.data(), bitmap);
        // BitmapPtr takes over the bitmap, so this loop must not free it.
        RunSaveSequence(save, BitmapPtr(bitmap), info);
        ++frame;
        if (m_bProgressMessages)
          PostProgress(-1, static_cast<int>(std::lround(frame * 100.0 / count)));
      } else {
        ReportSdkError(got, "Error getting last frame (GetOldestImage16())");
        // Once the camera has stopped, nothing new comes: an image that
        // keeps failing would be retried for ever and the series never end.
        if (job->end.IsSet() && ++failuresAfterEnd >= kFetchRetriesAfterEnd) break;
      }
      if (job->abort->Wait(kFetchPoll)) break;
    }
  }
  FreeRawBuffer();
  if (m_bProgressMessages) PostProgress(-1, 100);
  // Must be reached on every path and come after the last use of the job and the buffer, since the
  // producer goes on as soon as it is set.
  job->fetched.Set();
}

template <class TSettings>
void CAndorCamera<TSettings>::CountOverwrittenImages(int first, int last,
                                                     const IMAGE_SAVE_JOB& save) {
  // Both ends are included, so images 5 to 7 make 3. One entry is added for each lost image, which
  // keeps the tally of unsaved images equal to the number of frames.
  const int lost = last - first + 1;
  if (save.pUnsaved)
    for (int i = 0; i < lost; ++i) save.pUnsaved->Add(kOverwrittenReason);
  if (!m_pLog) return;
  const std::string where = Text("GetOldestContinuousImageThread()");
  if (lost == 1)
    m_pLog->LogError("%s Image %d was %s.", where.c_str(), first, kOverwrittenReason);
  else
    m_pLog->LogError("%s Images %d to %d were %s.", where.c_str(), first, last,
                     "overwritten in the camera's buffer before they were read");
}

template <class TSettings>
void CAndorCamera<TSettings>::LatestContinuousExposureThread() {
  platform::Event* abort = m_hAbortEvent ? m_hAbortEvent : &m_never;
  platform::Event* stop = m_hWaitStop ? m_hWaitStop : &m_never;

  auto job = MakeJob(platform::Event::Reset::Auto, "LatestContinuousExposureThread()");
  if (!job) {
    abort->Set();
    return;
  }
  job->abort = abort;
  std::unique_lock acquisition(m_csAcquisition);
  {
    CSingleLock lock(m_csSdk);
    if (!Check(Sdk().StartAcquisition(), "LatestContinuousExposureThread(): StartAcquisition()")) {
      acquisition.unlock();
      // The caller waits for done or abort; tell it the run is over.
      abort->Set();
      return;
    }
  }
  std::thread display(&CAndorCamera::GetLatestContinuousImageThread, this, job.get());

  auto& clock = platform::GetClock();
  const int64_t expectedMs = m_nReadoutTimeMs + m_nExposureMs;
  auto t0 = clock.SteadyNow();
  // Held until the run is over, so methods that take m_csSdk wait until then. The display thread
  // calls the library without this lock; if it took it, the join below would never return.
  std::unique_lock sdkLock(m_csSdk);
  bool ended = false;
  while (!ended) {
    const auto cycleStart = t0;
    for (;;) {
      // Returns after one poll interval at the latest, so the events below are checked regularly
      // even during a long exposure.
      const int rc = Sdk().WaitForImage(static_cast<int32_t>(kStatusPoll.count()));
      if (m_pTargetWnd) {
        t0 = clock.SteadyNow();
        PostProgress(m_nFilterIndex, ExposureProgressPercent(MsSince(cycleStart), expectedMs));
      }
      // A zero wait is enough, because WaitForImage has already paced the loop.
      if (platform::WaitAny({abort, stop}, Ms(0)) != platform::WAIT_TIMEOUT) {
        ended = true;
        break;
      }
      if (rc == DRV_SUCCESS) break;
    }
    // With auto reset, several signals given while the display is busy merge into one. That loses
    // nothing, as the display asks for the most recent image.
    if (!ended) job->newImage.Set();
  }

  // The display thread must have left before the camera is stopped and the locks are released. The
  // done event comes last, when both locks are free for the caller.
  job->end.Set();
  job->fetched.Wait();
  display.join();
  const int rc = Sdk().AbortAcquisition();
  if (rc != DRV_SUCCESS && rc != DRV_IDLE)
    ReportSdkError(rc, Text("LatestContinuousExposureThread(): AbortAcquisition()"));
  sdkLock.unlock();
  acquisition.unlock();
  if (m_hDoneEvent) m_hDoneEvent->Set();
}

template <class TSettings>
void CAndorCamera<TSettings>::GetLatestContinuousImageThread(AcquisitionJob* job) {
  const size_t pixels = FramePixels(m_ImageArea);
  AllocateImageMemory(static_cast<unsigned>(pixels), 1);
  // One image at a time goes to the window: the next is fetched once the
  // window has handled the last. The thread only posts and waits on its own
  // events, so a window that is busy (even waiting for this camera's lock)
  // never holds the run up.
  auto inFlight = std::make_shared<std::atomic<bool>>(false);
  for (;;) {
    const int w =
        platform::WaitAny({job->abort, &job->end, &job->newImage}, platform::Event::kInfinite);
    if (w != 2) break;
    bool ended = false;
    // While the window is still busy with the last image, only the abort and end events are
    // watched, so a slow window delays the next picture but not the end of the run.
    while (inFlight->load() && !ended)
      ended = platform::WaitAny({job->abort, &job->end}, kFetchPoll) != platform::WAIT_TIMEOUT;
    if (ended) break;
    // Without a buffer of the right size nothing can be fetched, but the thread stays to answer
    // the end event.
    if (m_RawBuffer.size() != pixels) continue;
    const int rc = Sdk().GetMostRecentImage16(m_RawBuffer.data(), static_cast<uint32_t>(pixels));
    if (rc == DRV_SUCCESS) {
      FIBITMAP* bitmap = nullptr;
      if (ExtractImage(m_RawBuffer.data(), bitmap) && m_pTargetWnd) {
        // The display gets the bitmap itself and frees it; nothing is saved.
        inFlight->store(true);
        m_pTargetWnd->Post(platform::WM_NEW_IMAGE, 0, 0,
                           platform::MakePayload<CAMERA_IMAGE>(BitmapPtr(bitmap), m_ImageInfo));
        // Posted behind the image, so its payload is freed only after the image's turn in the
        // queue, and that clears the flag.
        m_pTargetWnd->Post(platform::WM_IMAGE_SHOWN, 0, 0,
                           platform::MakePayload<ImageShownSignal>(inFlight));
      } else if (bitmap) {
        FreeImage_Unload(bitmap);
      }
    } else if (rc != DRV_NO_NEW_DATA) {
      ReportSdkError(rc, "Error getting last frame (GetMostRecentImage16())");
    }
  }
  FreeRawBuffer();
  job->fetched.Set();
}

// The member functions are defined in this source file, so other sources can link only to the
// types instantiated here. A further settings type needs its own line.
template class CAndorCamera<_IKON_SETTINGS>;
template class CAndorCamera<_IXON_SETTINGS>;

// The PICam driver: guarded parameter writes and the commit, camera
// configuration, the trigger-output shutter, temperature and status with
// the lock watch, and the settings record in the project file.
#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "appbase/log/LogFile.h"
#include "appbase/util/TextFormat.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/shared/CameraSettingsXml.h"
#include "cameras/shared/DriverLog.h"
#include "cameras/shared/DriverSettings.h"
#include "hardware/instrument/XmlValues.h"
#include "platform/Clock.h"

using namespace picam;
using namespace std::chrono_literals;

namespace {

using text_format::Format;

// The "CameraSettings" keys of the record; booleans read in any case and,
// when missing, are written back in lower case.
class PicamSettingsXml : public CameraSettingsXml {
 public:
  using CameraSettingsXml::CameraSettingsXml;
  void Flag(const char* key, BOOL& value, BOOL def) {
    if (Saving())
      xmlvalues::SetFlag(Node(), key, value ? 1 : 0);
    else
      value = xmlvalues::Child(Node(), key)->GetValue(def != FALSE) ? TRUE : FALSE;
  }
};

}  // namespace

// --- writers and the commit

BOOL CPicamBase::SetIntegerParameter(int parameter, int value) {
  if (!GetParameterExists(parameter) || GetParameterIsReadOnly(parameter)) return TRUE;
  int err = 0;
  {
    SdkGuard guard(m_SdkLock);
    err = Lib().Picam_SetParameterIntegerValue(m_hCamera, parameter, value);
  }
  if (err == 0) {
    m_bUncommittedWrites = true;
    return TRUE;
  }
  // Outside the lock: the name lookups take it again.
  std::string name;
  if (!GetParameterName(parameter, name)) return FALSE;
  int type = 0;
  if (!TestParameterValueType(parameter, type)) return FALSE;
  int enumType = 0;
  std::string valueText;
  if (type == PicamValueType_Enumeration && GetParameterEnumeratedType(parameter, enumType) &&
      GetEnumerationString(enumType, value, valueText)) {
    ReportPicamError(err, Format("CPicamBase::SetIntegerParameter() Error setting parameter %s to "
                                 "value %s.",
                                 name.c_str(), valueText.c_str()));
  } else {
    char text[512];
    std::snprintf(text, sizeof text,
                  "CPicamBase::SetIntegerParameter() Error setting parameter %s to value %d.",
                  name.c_str(), value);
    ReportPicamError(err, text);
  }
  return FALSE;
}

BOOL CPicamBase::SetFloatingPointParameter(int parameter, double value) {
  if (!GetParameterExists(parameter) || GetParameterIsReadOnly(parameter)) return TRUE;
  int err = 0;
  {
    SdkGuard guard(m_SdkLock);
    err = Lib().Picam_SetParameterFloatingPointValue(m_hCamera, parameter, value);
  }
  if (err == 0) {
    m_bUncommittedWrites = true;
    return TRUE;
  }
  std::string name;
  if (!GetParameterName(parameter, name)) return FALSE;
  char text[512];
  std::snprintf(text, sizeof text,
                "CPicamBase::SetFloatingPointParameter() Error setting parameter %s to value %.6f.",
                name.c_str(), value);
  ReportPicamError(err, text);
  return FALSE;
}

BOOL CPicamBase::CommitParameters() {
  auto& lib = Lib();
  // Once asked, the camera has the values it accepts; a rejected value
  // stays rejected at a second commit.
  m_bUncommittedWrites = false;
  const int* rejected = nullptr;
  int count = 0;
  if (int err = lib.Picam_CommitParameters(m_hCamera, &rejected, &count)) {
    ReportPicamError(err, "CPicamBase::CommitParameters() Error committing parameters to camera.");
    return FALSE;
  }
  if (count <= 0 || !rejected) {
    lib.Picam_DestroyParameters(rejected);
    return TRUE;
  }
  char head[160];
  std::snprintf(head, sizeof head,
                "CPicamBase::CommitParameters() Error committing %d parameters to camera: ", count);
  std::string line = head;
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (int err =
            lib.Picam_GetEnumerationString(PicamEnumeratedType_Parameter, rejected[i], &name)) {
      lib.Picam_DestroyParameters(rejected);
      ReportPicamError(
          err, "CPicamBase::CommitParameters() Error getting enumeration string for parameter.");
      return FALSE;
    }
    if (i > 0) line += ", ";
    line += name ? name : "";
    lib.Picam_DestroyString(name);
  }
  lib.Picam_DestroyParameters(rejected);
  DRIVER_LOG(LogError, "%s", line.c_str());
  return FALSE;
}

BOOL CPicamBase::ConfigureCamera() {
  const _PICAM_SETTINGS& s = m_Settings;
  _PICAM_ADC_SPEED_OPTION speed;
  const double mhz = GetAdcSpeedOption(s.AdcQuality, s.AdcSpeed, speed) ? speed.speedMHz : -1.0;
  struct Step {
    bool floating;
    int parameter;
    double value;
    const char* error;
  };
  const Step steps[] = {
      {true, PicamParameter_SensorTemperatureSetPoint, s.TempSetpoint,
       "CPicamBase::ConfigureCamera() Error setting temperature setpoint."},
      {false, PicamParameter_AdcQuality, static_cast<double>(s.AdcQuality),
       "CPicamBase::ConfigureCamera() Error setting ADC quality."},
      {true, PicamParameter_AdcSpeed, mhz,
       "CPicamBase::ConfigureCamera() Error setting ADC speed."},
      {false, PicamParameter_ShutterTimingMode, static_cast<double>(s.ShutterTimingMode),
       "CPicamBase::ConfigureCamera() Error setting shutter timing mode."},
      {true, PicamParameter_ShutterOpeningDelay, static_cast<double>(s.ShutterOpeningDelay),
       "CPicamBase::ConfigureCamera() Error setting shutter opening delay."},
      {true, PicamParameter_ShutterClosingDelay, static_cast<double>(s.ShutterClosingDelay),
       "CPicamBase::ConfigureCamera() Error setting shutter closing delay."},
      {false, PicamParameter_OutputSignal, static_cast<double>(s.TriggerOutputMode),
       "CPicamBase::ConfigureCamera() Error setting trigger output."},
      {false, PicamParameter_InvertOutputSignal, s.InvertTriggerOutput ? 1.0 : 0.0,
       "CPicamBase::ConfigureCamera() Error setting invert trigger output."},
      {false, PicamParameter_TimeStamps,
       static_cast<double>(PicamTimeStamps_ExposureStartedAndEnded),
       "CPicamBase::ConfigureCamera() Error configuring camera for exposure started and ended "
       "timestamps."},
      {false, PicamParameter_TrackFrames, 1.0,
       "CPicamBase::ConfigureCamera() Error configuring camera with tracking frames."},
      {false, PicamParameter_CorrectPixelBias, s.EnablePixelBiasCorrection ? 1.0 : 0.0,
       "CPicamBase::ConfigureCamera() Error setting pixel bias correction."},
  };
  for (const Step& step : steps) {
    const BOOL ok = step.floating
                        ? SetFloatingPointParameter(step.parameter, step.value)
                        : SetIntegerParameter(step.parameter, static_cast<int>(step.value));
    if (!ok) {
      DRIVER_LOG(LogError, "%s", step.error);
      return FALSE;
    }
  }
  // The commit is a library call like any other: under the SDK lock.
  SdkGuard guard(m_SdkLock);
  return CommitParameters();
}

// --- trigger-output shutter

BOOL CPicamBase::UseExternalShutter() {
  const int mode = m_Settings.TriggerOutputMode;
  if (mode == PicamOutputSignal_AlwaysLow) return FALSE;
  if (mode == PicamOutputSignal_AlwaysHigh && m_Settings.InvertTriggerOutput) return FALSE;
  return TRUE;
}

BOOL CPicamBase::CloseExternalShutter() {
  // After a failed open there is no camera to ask (a null handle).
  if (!m_bCameraOpen) {
    DRIVER_LOG(LogDebug, "CPicamBase::CloseExternalShutter() No camera is open.");
    return FALSE;
  }
  DRIVER_LOG(LogInfo, "CPicamBase::CloseExternalShutter() Setting camera to close shutter.");
  if (!GetParameterExists(PicamParameter_OutputSignal)) {
    DRIVER_LOG(LogDebug,
               "CPicamBase::CloseExternalShutter() This camera does not have a configurable output "
               "signal.");
    return FALSE;
  }
  bool low = false, high = false;
  for (const auto& m : m_Capabilities.triggerOutputModes) {
    low = low || m.value == PicamOutputSignal_AlwaysLow;
    high = high || m.value == PicamOutputSignal_AlwaysHigh;
  }
  if (low) {
    if (SetIntegerParameter(PicamParameter_OutputSignal, PicamOutputSignal_AlwaysLow)) return TRUE;
    DRIVER_LOG(LogError,
               "CPicamBase::CloseExternalShutter() Error setting output signal to Always Low.");
    return FALSE;
  }
  if (high && m_Capabilities.hasInvertOutput) {
    if (!SetIntegerParameter(PicamParameter_OutputSignal, PicamOutputSignal_AlwaysHigh)) {
      DRIVER_LOG(LogError,
                 "CPicamBase::CloseExternalShutter() Error setting output signal to Always High.");
      return FALSE;
    }
    if (SetIntegerParameter(PicamParameter_InvertOutputSignal, 1)) return TRUE;
    DRIVER_LOG(LogError,
               "CPicamBase::CloseExternalShutter() Error setting invert output signal to true.");
    return FALSE;
  }
  DRIVER_LOG(LogError,
             "CPicamBase::CloseExternalShutter() There is no way for the camera to close the "
             "shutter.");
  return FALSE;
}

BOOL CPicamBase::RestoreExternalShutter() {
  if (!m_bCameraOpen) {
    DRIVER_LOG(LogDebug, "CPicamBase::RestoreExternalShutter() No camera is open.");
    return FALSE;
  }
  DRIVER_LOG(LogInfo,
             "CPicamBase::RestoreExternalShutter() Setting camera to default output signal.");
  if (!GetParameterExists(PicamParameter_OutputSignal)) {
    DRIVER_LOG(LogDebug,
               "CPicamBase::RestoreExternalShutter() This camera does not have a configurable "
               "output signal.");
    return FALSE;
  }
  const int mode = m_Settings.TriggerOutputMode;
  std::string text;
  const bool named = GetEnumerationString(PicamEnumeratedType_OutputSignal, mode, text);
  if (named)
    DRIVER_LOG(LogDebug, "CPicamBase::RestoreExternalShutter() Setting output signal to %s.",
               text.c_str());
  if (!SetIntegerParameter(PicamParameter_OutputSignal, mode)) {
    if (named)
      DRIVER_LOG(LogError,
                 "CPicamBase::RestoreExternalShutter() Error setting output signal to %s.",
                 text.c_str());
    else
      DRIVER_LOG(LogError,
                 "CPicamBase::RestoreExternalShutter() Error setting output signal to %d.", mode);
    return FALSE;
  }
  if (!GetParameterExists(PicamParameter_InvertOutputSignal)) {
    DRIVER_LOG(LogDebug,
               "CPicamBase::RestoreExternalShutter() This camera does not have a configurable "
               "invert output signal.");
    return FALSE;
  }
  const char* word = m_Settings.InvertTriggerOutput ? "true" : "false";
  DRIVER_LOG(LogDebug, "CPicamBase::RestoreExternalShutter() Setting invert output signal to %s.",
             word);
  if (SetIntegerParameter(PicamParameter_InvertOutputSignal,
                          m_Settings.InvertTriggerOutput ? 1 : 0))
    return TRUE;
  DRIVER_LOG(LogError,
             "CPicamBase::RestoreExternalShutter() Error setting invert output signal to %s.",
             word);
  return FALSE;
}

// --- temperature and status

BOOL CPicamBase::ReadTemperature(int parameter, double& value, std::atomic<double>& cache,
                                 std::atomic<double>& last, const char* text) {
  const bool mine = m_SdkLock.HeldByThisThread();
  // A long library call (opening a camera) must not hold up the view.
  const bool taken = mine || m_SdkLock.try_lock_for(1ms);
  double v = cache.load();
  bool live = false;
  if (taken && m_bCameraOpen) {
    const int err = Lib().Picam_GetParameterFloatingPointValue(m_hDevice, parameter, &v);
    if (err) {
      ReportPicamError(err, text);
      if (!mine) m_SdkLock.unlock();
      return FALSE;
    }
    live = true;
  }
  if (v == DBL_MAX) {
    // The camera's "no reading": not a temperature, and the cache keeps the
    // last real one.
    if (taken && !mine) m_SdkLock.unlock();
    DRIVER_LOG(LogError, "%s", text);
    return FALSE;
  }
  if (live) {
    cache.store(v);
    last = v;  // the base's copy, written under the SDK lock only
  }
  if (taken && !mine) m_SdkLock.unlock();
  value = v;
  return TRUE;
}

BOOL CPicamBase::GetTemp(double& temp) {
  return ReadTemperature(PicamParameter_SensorTemperatureReading, temp, m_CachedTemp, m_dLastTemp,
                         "CPicamBase::GetTemp() Error getting sensor temperature.");
}

BOOL CPicamBase::GetTempSetpoint(double& setpoint) {
  return ReadTemperature(
      PicamParameter_SensorTemperatureSetPoint, setpoint, m_CachedSetpoint, m_dLastTempSetpoint,
      "CPicamBase::GetTempSetpoint() Error getting sensor temperature setpoint.");
}

int CPicamBase::GetSensorTemperatureStatus() {
  SdkGuard guard(m_SdkLock);
  if (!m_bCameraOpen) return PicamSensorTemperatureStatus_Faulted;
  int status = 0;
  if (int err = Lib().Picam_GetParameterIntegerValue(
          m_hDevice, PicamParameter_SensorTemperatureStatus, &status)) {
    ReportPicamError(err, "CPicamBase::IsTempLocked() Error getting sensor temperature status.");
    status = 0;
  }
  m_nCachedTempStatus = status;
  return status;
}

BOOL CPicamBase::IsTempLocked() {
  const bool mine = m_SdkLock.HeldByThisThread();
  if (!mine && !m_SdkLock.try_lock_for(1ms))
    return m_nCachedTempStatus.load() == PicamSensorTemperatureStatus_Locked;
  // Read while still holding the lock: releasing it first would let an
  // acquisition take it, and this poll would then wait behind it.
  const int status = GetSensorTemperatureStatus();
  if (!mine) m_SdkLock.unlock();
  return status == PicamSensorTemperatureStatus_Locked;
}

BOOL CPicamBase::IsCameraIdle() {
  if (!m_AcquisitionLock.try_lock()) return FALSE;
  m_AcquisitionLock.unlock();
  return TRUE;
}

BOOL CPicamBase::NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                                      platform::Event* abortEvent) {
  std::lock_guard lock(m_WatchersLock);
  std::erase_if(m_Watchers, [](Watcher& w) {
    if (!w.finished->load()) return false;
    w.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  m_Watchers.push_back({std::thread([this, lockedEvent, failedEvent, abortEvent, finished] {
                          NotifyTempLockedThread(lockedEvent, failedEvent, abortEvent);
                          finished->store(true);
                        }),
                        finished});
  return TRUE;
}

size_t CPicamBase::GetWatcherThreadCount() {
  std::lock_guard lock(m_WatchersLock);
  return m_Watchers.size();
}

size_t CPicamBase::GetRunningWatcherCount() {
  std::lock_guard lock(m_WatchersLock);
  return static_cast<size_t>(std::count_if(m_Watchers.begin(), m_Watchers.end(),
                                           [](const Watcher& w) { return !w.finished->load(); }));
}

void CPicamBase::NotifyTempLockedThread(platform::Event* locked, platform::Event* failed,
                                        platform::Event* abort) {
  auto& clock = platform::GetClock();
  auto seconds = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.UtcNow().time_since_epoch())
        .count();
  };
  const auto start = seconds();
  std::vector<platform::Event*> events;
  if (abort) events.push_back(abort);
  // The driver's own end stops a watch too, setting neither event.
  events.push_back(&m_WatcherStop);
  for (;;) {
    if (platform::WaitAny(events, std::chrono::milliseconds(kLockPollMs)) != platform::WAIT_TIMEOUT)
      return;
    const int status = GetSensorTemperatureStatus();
    const auto minutes = (seconds() - start) / 60;
    if (status == PicamSensorTemperatureStatus_Unlocked && minutes < kLockTimeoutMinutes) continue;
    if (status == PicamSensorTemperatureStatus_Locked && minutes < kLockTimeoutMinutes) {
      DRIVER_LOG(LogDebug,
                 "CPicamBase::NotifyTempLockedThread() Camera is now locked at setpoint.");
      if (locked) locked->Set();
      return;
    }
    if (status == PicamSensorTemperatureStatus_Faulted) {
      DRIVER_LOG(LogError,
                 "CPicamBase::NotifyTempLockedThread() Sensor cooling has malfunctioned.");
      if (failed) failed->Set();
      return;
    }
    double temp = m_CachedTemp.load(), setpoint = m_CachedSetpoint.load();
    GetTemp(temp);
    GetTempSetpoint(setpoint);
    DRIVER_LOG(LogError,
               "CPicamBase::NotifyTempLockedThread() Timed out waiting for temperature lock. "
               "Setpoint = %.1f, Current = %.1f",
               setpoint, temp);
    if (failed) failed->Set();
    return;
  }
}

// --- settings

void CPicamBase::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  if (auto* s = SettingsOfType<_PICAM_SETTINGS>(settings.get(), CAMERA_PICAM)) m_Settings = *s;
}

std::shared_ptr<_CAMERA_SETTINGS> CPicamBase::GetSettings() {
  return std::make_shared<_PICAM_SETTINGS>(m_Settings);
}

void CPicamBase::SerializeXML(XmlDocument&, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) {
  _PICAM_SETTINGS* s = SettingsOfType<_PICAM_SETTINGS>(record ? record : &m_Settings, CAMERA_PICAM);
  if (!s) return;
  const _PICAM_SETTINGS d;
  PicamSettingsXml xml(node, save);
  std::string key;
  if (CameraTypeIndexToKey(CAMERA_PICAM, key)) xml.Key("CameraType", key);
  xml.Text("CameraName", s->CameraName, d.CameraName);
  xml.Int("ReadoutControlMode", s->ReadoutControlMode, d.ReadoutControlMode);
  xml.Int("AdcQuality", s->AdcQuality, d.AdcQuality);
  xml.Int("AdcSpeed", s->AdcSpeed, d.AdcSpeed);
  xml.Int("AdcAnalogGain", s->AdcAnalogGain, d.AdcAnalogGain);
  // Every field is written, whatever camera this driver opened last (or
  // none): a project saved before the camera was opened keeps them all.
  xml.Int("AdcEmGain", s->AdcEmGain, d.AdcEmGain);
  xml.Flag("AdcEmGainExtendedRange", s->AdcEmGainExtendedRange, d.AdcEmGainExtendedRange);
  xml.Double("TempSetpoint", s->TempSetpoint, d.TempSetpoint);
  xml.Flag("CustomRoi", s->CustomRoi, d.CustomRoi);
  if (s->CustomRoi) {
    auto roi = xmlvalues::Child(node, "ROI");
    CameraSettingsXml r(*roi, save);
    r.Int("X", s->X, d.X);
    r.Int("Y", s->Y, d.Y);
    r.Int("W", s->W, d.W);
    r.Int("H", s->H, d.H);
  }
  xml.Flag("FlipHorizontal", s->FlipHorizontal, d.FlipHorizontal);
  xml.Flag("FlipVertical", s->FlipVertical, d.FlipVertical);
  xml.Flag("AllowCoolerDisabling", s->AllowCoolerDisabling, d.AllowCoolerDisabling);
  xml.Int("ShutterTimingMode", s->ShutterTimingMode, d.ShutterTimingMode);
  xml.Int("ShutterOpeningDelay", s->ShutterOpeningDelay, d.ShutterOpeningDelay);
  xml.Int("ShutterClosingDelay", s->ShutterClosingDelay, d.ShutterClosingDelay);
  xml.Int("TriggerOutputMode", s->TriggerOutputMode, d.TriggerOutputMode);
  xml.Flag("InvertTriggerOutput", s->InvertTriggerOutput, d.InvertTriggerOutput);
  xml.Flag("EnablePixelBiasCorrection", s->EnablePixelBiasCorrection, d.EnablePixelBiasCorrection);
  // A record that names its camera was filled from that camera when it was
  // saved: opening the camera again must keep the project's values, not
  // replace them by the camera's defaults.
  if (!save && !s->CameraName.empty()) s->DefaultsTaken = TRUE;
}

int CPicamBase::GetSetting_Binning() {
  if (!m_bLibraryInitialized) InitializeLibrary();
  const bool opened = m_SpeedTable.empty() && OpenCamera();
  const _PICAM_CAPABILITIES& c = m_Capabilities;
  int mask = 1 | 2 | 4 | 8;
  if (c.hasXBinningLimits || c.hasYBinningLimits) {
    mask = 0;
    for (uint16_t x : c.xBinningLimits)
      if (std::find(c.yBinningLimits.begin(), c.yBinningLimits.end(), x) != c.yBinningLimits.end())
        mask |= x;
  }
  if (opened) CloseCamera();
  return mask;
}

std::string CPicamBase::GetSetting_CCDGainDefault() {
  if (!m_bLibraryInitialized) InitializeLibrary();
  return GetSetting_CCDGain();
}

std::string CPicamBase::GetSetting_CCDGain() {
  return GetAdcAnalogGainString(m_Settings.AdcQuality, m_Settings.AdcSpeed,
                                m_Settings.AdcAnalogGain);
}

std::vector<std::string> CPicamBase::GetSetting_CCDGainArray() {
  if (!m_bLibraryInitialized) InitializeLibrary();
  const bool opened = m_SpeedTable.empty() && OpenCamera();
  std::vector<std::string> gains;
  _PICAM_ADC_SPEED_OPTION speed;
  if (GetAdcSpeedOption(m_Settings.AdcQuality, m_Settings.AdcSpeed, speed))
    for (const auto& g : speed.analogGains) gains.push_back(g.text);
  if (opened) CloseCamera();
  return gains;
}

BOOL CPicamBase::GetSetting_EMGainSupported() {
  _PICAM_ADC_QUALITY_OPTION q;
  return GetAdcQualityOption(m_Settings.AdcQuality, q) ? q.emGain.capable : FALSE;
}

std::vector<int> CPicamBase::GetSetting_EMGainRange() {
  std::vector<int> range{m_Settings.AdcEmGain};
  _PICAM_ADC_QUALITY_OPTION q;
  if (GetAdcQualityOption(m_Settings.AdcQuality, q)) {
    range.push_back(q.emGain.recommendedMin);
    range.push_back(m_Settings.AdcEmGainExtendedRange ? q.emGain.capableMax
                                                      : q.emGain.recommendedMax);
  }
  return range;
}

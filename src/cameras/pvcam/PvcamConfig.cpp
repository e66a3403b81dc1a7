// The PVCAM driver: the settings record and its project-file form, the
// temperatures and the lock watch.
#include <cmath>

#include "appbase/log/LogFile.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/shared/CameraSettingsXml.h"
#include "cameras/shared/DriverSettings.h"
#include "hardware/instrument/XmlValues.h"

using namespace pvcam;
using namespace std::chrono_literals;

// --- settings

void CPvcam64Base::SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings) {
  if (auto* s = SettingsOfType<_PVCAM64_SETTINGS>(settings.get(), CAMERA_QIMAGING)) m_Settings = *s;
}

std::shared_ptr<_CAMERA_SETTINGS> CPvcam64Base::GetSettings() {
  return std::make_shared<_PVCAM64_SETTINGS>(m_Settings);
}

void CPvcam64Base::SerializeXML(XmlDocument&, XmlNode& node, BOOL save, _CAMERA_SETTINGS* record) {
  _PVCAM64_SETTINGS* s =
      SettingsOfType<_PVCAM64_SETTINGS>(record ? record : &m_Settings, CAMERA_QIMAGING);
  if (!s) return;
  const _PVCAM64_SETTINGS d;
  CameraSettingsXml xml(node, save);
  std::string key;
  if (CameraTypeIndexToKey(CAMERA_QIMAGING, key)) xml.Key("CameraType", key);
  xml.Text("CameraName", s->CameraName, d.CameraName);
  xml.Int("ReadoutPort", s->ReadoutPort, d.ReadoutPort);
  xml.Int("ReadoutSpeed", s->ReadoutSpeed, d.ReadoutSpeed);
  xml.Int("CCDGain", s->CCDGain, d.CCDGain);
  xml.Double("TempSetpoint", s->TempSetpoint, d.TempSetpoint);
  {
    // One "ROI" element, found again when the document has one.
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
}

// --- temperature

BOOL CPvcam64Base::ReadTemperature(uint32_t param, const char* name, double& value,
                                   std::atomic<double>& last, const char* invalidText) {
  const bool mine = m_SdkLock.HeldByThisThread();
  // An acquisition holds the lock for its whole run: the view then gets
  // the cached value at once.
  if (!mine && !m_SdkLock.try_lock_for(1ms)) {
    // The cached value as it is: through hundredths and back it could lose
    // its last digit.
    value = last;
    return TRUE;
  }
  // Read while still holding the lock taken by the try, so that an
  // acquisition cannot slip in between and keep this poll waiting.
  int16_t hundredths = 0;
  const BOOL ok = GetParam(param, name, ATTR_CURRENT, &hundredths);
  if (!mine) m_SdkLock.unlock();
  if (!ok) return FALSE;
  if (hundredths == 0x7FFF) {
    // The camera's invalid reading: not a temperature, and the cache keeps
    // the last real one.
    if (m_pLog) m_pLog->LogError("%s", invalidText);
    return FALSE;
  }
  value = hundredths / 100.0;
  last = value;
  return TRUE;
}

BOOL CPvcam64Base::GetTemp(double& temp) {
  return ReadTemperature(PARAM_TEMP, "PARAM_TEMP", temp, m_dLastTemp,
                         "CPvcam64Base::GetTemp() Error getting current temperature.");
}

BOOL CPvcam64Base::GetTempSetpoint(double& setpoint) {
  return ReadTemperature(PARAM_TEMP_SETPOINT, "PARAM_TEMP_SETPOINT", setpoint, m_dLastTempSetpoint,
                         "CPvcam64Base::GetTemp() Error getting current temperature setpoint.");
}

BOOL CPvcam64Base::NotifyWhenTempLocked(platform::Event* lockedEvent, platform::Event* failedEvent,
                                        platform::Event* abortEvent) {
  m_LockWatcher.WatchCamera(*this, m_pLog, lockedEvent, failedEvent, abortEvent,
                            "CPvcam64Base::NotifyTempLockedThread()");
  return TRUE;
}

BOOL CPvcam64Base::IsCameraIdle() {
  if (!m_AcquisitionLock.try_lock()) return FALSE;
  m_AcquisitionLock.unlock();
  return TRUE;
}

#include "cameras/pvcam/PvcamPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cameras/base/CameraChoice.h"
#include "cameras/pvcam/PvcamBase.h"

int PvcamListPosition(int stored, size_t count) {
  if (count == 0) return -1;
  return stored >= 0 && static_cast<size_t>(stored) < count ? stored : 0;
}

double PvcamStartSetpoint(double stored, double atOpen, double minimum, double maximum) {
  const double start = stored < kPvcamSetpointUnset ? atOpen : stored;
  return std::clamp(start, minimum, std::max(minimum, maximum));
}

double PvcamTypedSetpoint(std::optional<double> typed, double current, double minimum,
                          double maximum) {
  if (!typed || !std::isfinite(*typed)) return current;
  return std::clamp(*typed, minimum, std::max(minimum, maximum));
}

int PvcamSetpointTenths(double degrees) {
  return static_cast<int>(std::lround(degrees * 10.0));
}

CPvcamPage::CPvcamPage() = default;

std::string CPvcamPage::Selected(const std::vector<std::string>& list, int position) const {
  return position >= 0 && static_cast<size_t>(position) < list.size()
             ? list[static_cast<size_t>(position)]
             : "";
}

void CPvcamPage::Refresh(CPvcam64Base& driver, bool enumerate) {
  _PVCAM64_SETTINGS& s = m_Settings;
  PvcamPageState& v = m_State;
  PAGE_LIST cameras = ChooseStoredCamera(driver.GetCameraNames(enumerate ? TRUE : FALSE),
                                         s.CameraName, CameraNameMatch::Beginning);
  v.cameras = std::move(cameras.items);
  v.noCameras = v.cameras.empty();
  v.camera = cameras.selected;
  if (v.camera >= 0) s.CameraName = v.cameras[static_cast<size_t>(v.camera)];
  v.description = driver.GetCameraDescription(Selected(v.cameras, v.camera));
  v.ports = driver.GetPortStrings();
  v.port = PvcamListPosition(s.ReadoutPort, v.ports.size());
  if (v.port >= 0) s.ReadoutPort = driver.GetPortValue(Selected(v.ports, v.port));
  FillSpeeds(driver);
  const _PVCAM_CAPABILITIES caps = driver.GetCapabilities();
  m_min = caps.setpointMin;
  m_max = std::max(caps.setpointMin, caps.setpointMax);
  v.spinMin = PvcamSetpointTenths(m_min);
  v.spinMax = PvcamSetpointTenths(m_max);
  ShowSetpoint(PvcamStartSetpoint(s.TempSetpoint, caps.setpointAtOpen, m_min, m_max));
  v.neverDisableCooler = !s.AllowCoolerDisabling;
}

void CPvcamPage::FillSpeeds(CPvcam64Base& driver) {
  _PVCAM64_SETTINGS& s = m_Settings;
  PvcamPageState& v = m_State;
  const std::string port = Selected(v.ports, v.port);
  v.speeds = driver.GetSpeedStrings(port);
  v.speed = PvcamListPosition(s.ReadoutSpeed, v.speeds.size());
  if (v.speed >= 0) s.ReadoutSpeed = driver.GetSpeedIndexByName(port, Selected(v.speeds, v.speed));
  v.bitDepth = driver.GetBitDepthString(port, Selected(v.speeds, v.speed));
  FillGains(driver);
}

void CPvcamPage::FillGains(CPvcam64Base& driver) {
  _PVCAM64_SETTINGS& s = m_Settings;
  PvcamPageState& v = m_State;
  const std::string port = Selected(v.ports, v.port);
  const std::string speed = Selected(v.speeds, v.speed);
  v.gains = driver.GetGainStrings(port, speed);
  v.gain = v.gains.empty() ? -1 : 0;
  if (s.CCDGain != -1) {
    const std::string text = driver.GetGainStringByName(port, speed, s.CCDGain);
    auto it = std::find(v.gains.begin(), v.gains.end(), text);
    if (it != v.gains.end()) v.gain = static_cast<int>(it - v.gains.begin());
  }
  if (v.gain >= 0) s.CCDGain = driver.GetGainValueByName(port, speed, Selected(v.gains, v.gain));
}

void CPvcamPage::ShowSetpoint(double value) {
  m_Settings.TempSetpoint = value;
  m_State.setpoint = value;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  m_State.setpointText = text;
  m_State.spinPosition = PvcamSetpointTenths(value);
}

void CPvcamPage::SelectCamera(CPvcam64Base& driver, const std::string& name) {
  if (name != m_Settings.CameraName) {
    m_Settings.CameraName = name;
    if (driver.OpenCameraByName(name)) {
      auto taken = std::dynamic_pointer_cast<_PVCAM64_SETTINGS>(driver.GetSettings());
      if (taken) {
        m_Settings = *taken;
        m_Settings.CameraName = name;
      }
    }
  }
  Refresh(driver, false);
}

void CPvcamPage::SelectPort(CPvcam64Base& driver, const std::string& port) {
  auto it = std::find(m_State.ports.begin(), m_State.ports.end(), port);
  if (it == m_State.ports.end()) return;
  m_State.port = static_cast<int>(it - m_State.ports.begin());
  m_Settings.ReadoutPort = driver.GetPortValue(port);
  FillSpeeds(driver);
}

void CPvcamPage::SelectSpeed(CPvcam64Base& driver, const std::string& speed) {
  auto it = std::find(m_State.speeds.begin(), m_State.speeds.end(), speed);
  if (it == m_State.speeds.end()) return;
  m_State.speed = static_cast<int>(it - m_State.speeds.begin());
  const std::string port = Selected(m_State.ports, m_State.port);
  m_Settings.ReadoutSpeed = driver.GetSpeedIndexByName(port, speed);
  m_State.bitDepth = driver.GetBitDepthString(port, speed);
  FillGains(driver);
}

void CPvcamPage::SelectGain(CPvcam64Base& driver, const std::string& gain) {
  auto it = std::find(m_State.gains.begin(), m_State.gains.end(), gain);
  if (it == m_State.gains.end()) return;
  m_State.gain = static_cast<int>(it - m_State.gains.begin());
  m_Settings.CCDGain = driver.GetGainValueByName(Selected(m_State.ports, m_State.port),
                                                 Selected(m_State.speeds, m_State.speed), gain);
}

void CPvcamPage::EditSetpoint(std::optional<double> typed) {
  ShowSetpoint(PvcamTypedSetpoint(typed, m_Settings.TempSetpoint, m_min, m_max));
}

void CPvcamPage::StepSetpoint(int position) {
  ShowSetpoint(std::clamp(position / 10.0, m_min, m_max));
}

void CPvcamPage::SetNeverDisableCooler(bool never) {
  m_State.neverDisableCooler = never;
  m_Settings.AllowCoolerDisabling = never ? FALSE : TRUE;
}

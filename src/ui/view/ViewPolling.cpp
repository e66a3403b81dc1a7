#include "ui/view/ViewPolling.h"

#include "cameras/base/CameraBase.h"
#include "hardware/instrument/InstrumentBase.h"
#include "photometry/calibration/IntegratingSphere.h"

namespace {
constexpr int kPowerSupplyReady = 512;
}

CViewPoller::CViewPoller(IViewDevices& devices, platform::MessageTarget& view, bool calibrationMode)
    : m_devices(devices), m_view(view) {
  m_camera = std::make_unique<display::TriggerThread>([this] { PollCamera(); });
  m_wheel = std::make_unique<display::TriggerThread>([this] { PollWheel(); });
  if (calibrationMode) SetCalibrationMode(true);
}

CViewPoller::~CViewPoller() {
  SetCalibrationMode(false);
  m_wheel.reset();
  m_camera.reset();
}

void CViewPoller::SetCalibrationMode(bool on) {
  m_calibration = on;
  if (on && !m_ammeter) {
    m_ammeter = std::make_unique<display::TriggerThread>([this] { PollAmmeter(); });
    m_powerSupply = std::make_unique<display::TriggerThread>([this] { PollPowerSupply(); });
    m_attenuator = std::make_unique<display::TriggerThread>([this] { PollAttenuator(); });
  } else if (!on && m_ammeter) {
    m_ammeter.reset();
    m_powerSupply.reset();
    m_attenuator.reset();
  }
}

void CViewPoller::Post(unsigned id, std::unique_ptr<platform::MessagePayload> payload) {
  m_view.Post(id, 0, 0, std::move(payload));
}

void CViewPoller::OnPowerSupplyTick() {
  const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
  if (m_powerSupply && rig && rig->IsConnected()) m_powerSupply->Trigger();
}

void CViewPoller::OnAmmeterTick() {
  const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
  if (m_ammeter && rig && rig->IsConnected() && m_devices.AttenuatorInitialized() && rig->IsReady())
    m_ammeter->Trigger();
}

void CViewPoller::OnAttenuatorTick() {
  if (m_attenuator && m_devices.AttenuatorInitialized()) m_attenuator->Trigger();
}

bool CViewPoller::OnWheelTick() {
  std::shared_ptr<CInstrumentBase> instrument = m_devices.Instrument();
  if (!instrument || !instrument->IsConnected() || !instrument->HasTempController()) return false;
  m_wheel->Trigger();
  return true;
}

bool CViewPoller::OnCameraTick() {
  std::shared_ptr<CInstrumentBase> instrument = m_devices.Instrument();
  std::shared_ptr<CCameraBase> camera = instrument ? instrument->GetCamera() : nullptr;
  if (!camera || !camera->IsCameraOpen()) return false;
  m_camera->Trigger();
  return true;
}

void CViewPoller::PollCamera() {
  std::shared_ptr<CInstrumentBase> instrument = m_devices.Instrument();
  std::shared_ptr<CCameraBase> camera = instrument ? instrument->GetCamera() : nullptr;
  if (!camera) return;
  TEMPERATURE_READING r;
  r.Valid = TRUE;
  if (camera->IsCameraIdle()) {
    if (!camera->GetTemp(r.Temperature) || !camera->GetTempSetpoint(r.Setpoint)) return;
    r.Cached = FALSE;
  } else {
    r.Temperature = camera->GetLastTemp();
    r.Setpoint = camera->GetLastTempSetpoint();
    r.Cached = TRUE;
  }
  r.Locked = camera->IsTempLocked();
  Post(platform::WM_CAMERA_TEMPERATURE, platform::MakePayload<TEMPERATURE_READING>(r));
}

void CViewPoller::PollWheel() {
  std::shared_ptr<CInstrumentBase> instrument = m_devices.Instrument();
  if (!instrument) return;
  TEMPERATURE_READING r;
  if (instrument->HasTempController()) {
    double t = 0, s = 0;
    if (!instrument->GetCurrentTemperature(&t) || !instrument->GetTemperatureSetpoint(&s)) return;
    r = {TRUE, FALSE, IsWheelLocked(t, s) ? TRUE : FALSE, t, s};
  }
  Post(platform::WM_WHEEL_TEMPERATURE, platform::MakePayload<TEMPERATURE_READING>(r));
}

void CViewPoller::PollAmmeter() {
  const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
  if (!m_calibration.load() || !rig || !rig->IsConnected() || !m_devices.AttenuatorInitialized())
    return;
  AMMETER_READING r;
  r.Radiance = rig->ReadRadiance(m_wavelength.load());
  r.Current = rig->ReadAmmeter();
  Post(platform::WM_AMMETER_READING, platform::MakePayload<AMMETER_READING>(r));
}

void CViewPoller::PollPowerSupply() {
  const std::shared_ptr<IIntegratingSphere> rig = m_devices.Sphere();
  if (!m_calibration.load() || !rig || !rig->IsConnected()) return;
  POWER_SUPPLY_READING r;
  if (rig->GetPowerSupply(r.Volts, r.Amps) != kPowerSupplyReady) return;
  Post(platform::WM_POWER_SUPPLY_READING, platform::MakePayload<POWER_SUPPLY_READING>(r));
}

void CViewPoller::PollAttenuator() {
  if (!m_calibration.load() || !m_devices.AttenuatorInitialized()) return;
  ATTENUATOR_READING r;
  if (!m_devices.AttenuatorPosition(r.Position)) return;
  Post(platform::WM_ATTENUATOR_POSITION, platform::MakePayload<ATTENUATOR_READING>(r));
}

bool TemperatureLogThrottle::Due() {
  const SYSTEMTIME now = GetUtcSystemTime();
  if (DiffSystemTimeMs(now, m_last) <= kPeriodMs) return false;
  m_last = now;
  return true;
}

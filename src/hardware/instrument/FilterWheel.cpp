#include "hardware/instrument/FilterWheel.h"

#include "appbase/log/LogFile.h"
#include "hardware/instrument/InstrumentNames.h"

CFilterWheel::CFilterWheel(std::shared_ptr<CLogFile> log, DeviceProfile profile)
    : CInstrumentBase(log),
      m_omega(log, profile),
      m_athena(log),
      m_motor(log, profile),
      m_motorLegacy(log, profile) {}

CFilterWheel::~CFilterWheel() {
  if (auto* motor = GetActiveMotor()) motor->SaveTimeouts();
  m_motor.JoinResetThread();
  m_motorLegacy.JoinResetThread();
}

CSmartMotor* CFilterWheel::GetActiveMotor() {
  auto s = Settings();
  if (s.Type != TYPE_MULTI) return nullptr;
  switch (s.FilterWheelVersion) {
    case FW_LEGACY:
      return &m_motorLegacy;
    case FW_STANDARD:
      return &m_motor;
    default:
      return nullptr;
  }
}

CTempControllerBase* CFilterWheel::GetActiveController() {
  switch (Settings().TempController) {
    case TC_CNI32:
      return &m_omega;
    case TC_ATHENA16:
      return &m_athena;
    default:
      return nullptr;
  }
}

bool CFilterWheel::TestInstrumentCOMSettings(_COM_SETTINGS settings) {
  auto* motor = GetActiveMotor();
  if (!motor) return false;
  const _COM_SETTINGS kept = motor->GetCOMSettings();
  motor->SetCOMSettings(settings);
  bool ok = motor->Detect();
  motor->SetCOMSettings(kept);
  return ok;
}

bool CFilterWheel::TestTempControllerCOMSettings(_COM_SETTINGS settings) {
  auto* controller = GetActiveController();
  if (!controller) return false;
  const _COM_SETTINGS kept = controller->GetCOMSettings();
  controller->SetCOMSettings(settings);
  bool ok = controller->TestConnection();
  controller->SetCOMSettings(kept);
  return ok;
}

void CFilterWheel::SetInstrumentCOMSettings(_COM_SETTINGS settings) {
  if (auto* motor = GetActiveMotor()) motor->SetCOMSettings(settings);
}

void CFilterWheel::SetTempControllerCOMSettings(_COM_SETTINGS settings) {
  if (auto* controller = GetActiveController()) controller->SetCOMSettings(settings);
}

bool CFilterWheel::Reset(bool wait, bool async, platform::Event* done, platform::Event* failed) {
  auto* motor = GetActiveMotor();
  if (!motor) return false;
  if (wait) {
    _INSTRUMENT_INFO report;
    return motor->Reset(true, true, &report);
  }
  if (async) return motor->StartResetThread(done, failed, std::make_shared<_INSTRUMENT_INFO>());
  return false;
}

bool CFilterWheel::GetInstrumentReport(_INSTRUMENT_INFO& report) {
  auto* motor = GetActiveMotor();
  return motor && motor->GetInstrumentReport(report);
}

bool CFilterWheel::SetInstrumentReport(_INSTRUMENT_INFO report) {
  auto* motor = GetActiveMotor();
  return motor && motor->SetInstrumentReport(report);
}

bool CFilterWheel::GetShutterState(int* state) {
  auto* motor = GetActiveMotor();
  return motor && motor->GetShutterState(state);
}

bool CFilterWheel::SetShutterState(int state) {
  if (auto& log = Log())
    log->LogInfo(state ? "CFilterWheel::SetShutterState(): Setting FW to open shutter."
                       : "CFilterWheel::SetShutterState(): Setting FW to close shutter.");
  auto* motor = GetActiveMotor();
  if (!motor) return false;
  if (state == 1) return motor->OpenShutter();
  if (state == 0) return motor->CloseShutter();
  return false;
}

bool CFilterWheel::ChangeFilter(int position) {
  auto* motor = GetActiveMotor();
  return motor && motor->ChangeFilter(position);
}

bool CFilterWheel::GetCurrentFilter(int* position) {
  auto* motor = GetActiveMotor();
  return motor && motor->GetCurrentFilter(position);
}

bool CFilterWheel::GetCurrentTemperature(double* celsius) {
  auto* controller = GetActiveController();
  return controller && controller->GetCurrentTemperature(celsius);
}

double CFilterWheel::GetLastTemperature() {
  auto* controller = GetActiveController();
  return controller ? controller->GetLastTemperature() : 0.0;
}

bool CFilterWheel::GetTemperatureSetpoint(double* celsius) {
  auto* controller = GetActiveController();
  return controller && controller->GetTemperatureSetpoint1(celsius);
}

bool CFilterWheel::SetTemperatureSetpoint(double celsius) {
  auto* controller = GetActiveController();
  return controller && controller->SetTemperatureSetpoint1(celsius);
}

bool CFilterWheel::GetLightSensorState(int* state) {
  auto* motor = GetActiveMotor();
  return motor && motor->GetLightSensorState(state);
}

// An index without a device (3 "velmar") goes on as without a controller.
bool CFilterWheel::Connect() {
  auto* motor = GetActiveMotor();
  auto s = Settings();
  if (!motor || s.TempController >= 4) return false;
  motor->SetCOMSettings(s.InstrumentCOMSettings);
  auto* controller = GetActiveController();
  if (!controller) {
    bool ok = motor->OpenDevice();
    SetConnected(ok);
    return ok;
  }
  controller->SetCOMSettings(s.TempControllerCOMSettings);
  bool ok = motor->OpenDevice();
  if (ok && !controller->OpenDevice()) {
    // Half an instrument is not connected: the motor is not left open
    // behind a connect that failed.
    motor->CloseDevice();
    ok = false;
  }
  SetConnected(ok);
  return ok;
}

bool CFilterWheel::Disconnect() {
  auto* motor = GetActiveMotor();
  if (!motor || Settings().TempController >= 4) return false;
  auto* controller = GetActiveController();
  if (!controller) {
    bool closed = motor->CloseDevice();
    SetConnected(!closed);
    return closed;
  }
  bool ok = motor->CloseDevice() && controller->CloseDevice();
  if (ok) SetConnected(false);
  return ok;
}

bool CFilterWheel::ConfigureTemperatureControl() {
  auto* motor = GetActiveMotor();
  auto s = Settings();
  if (!motor || s.TempController >= 4) return false;
  auto* controller = GetActiveController();
  if (!controller) return true;
  switch (s.TemperatureMode) {
    case TEMPMODE_HEAT:
      if (!controller->SetTemperatureSetpoint1(s.TempSetpoint1)) return false;
      if (controller->HasSecondSetpoint() &&
          !controller->SetTemperatureSetpoint2(s.TempSetpoint1 + 50.0))
        return false;
      break;
    case TEMPMODE_HEAT_COOL:
      if (!controller->SetTemperatureSetpoint1(s.TempSetpoint1)) return false;
      if (controller->HasSecondSetpoint() && !controller->SetTemperatureSetpoint2(s.TempSetpoint2))
        return false;
      break;
    default:
      break;
  }
  return controller->Reset();
}

void CFilterWheel::SetSerialMonitorWindow(platform::MessageTarget* window) {
  m_omega.SetMonitorWindow(window);
  m_athena.SetMonitorWindow(window);
  m_motor.SetMonitorWindow(window);
  m_motorLegacy.SetMonitorWindow(window);
}

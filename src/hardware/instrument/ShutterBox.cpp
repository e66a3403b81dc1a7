/*
 * Puts three shutter controller objects behind the one instrument interface. Shutter, light
 * sensor, report and port calls first ask ActiveController, which reads the settings anew each
 * time, so a changed version redirects the very next call without opening the newly chosen device;
 * Connect has to run for that. Connect hands the stored port settings to the device and opens it,
 * and Disconnect closes it. Filter and temperature calls reach no hardware and answer with fixed
 * results.
 */
#include "hardware/instrument/ShutterBox.h"

#include "hardware/instrument/InstrumentNames.h"

CShutterBox::CShutterBox(std::shared_ptr<CLogFile> log, DeviceProfile profile)
    : CInstrumentBase(log),
      m_shutterBox26(log, profile),
      m_shutterBoxLegacy(log, profile),
      m_shutterController3(log, profile) {}

CShutterBox::~CShutterBox() = default;

CShutterBoxDevice* CShutterBox::ActiveController() {
  auto s = Settings();
  if (s.Type == TYPE_UNKNOWN) return nullptr;
  switch (s.ShutterControllerVersion) {
    case SC_SHUTTERBOX:
      return &m_shutterBoxLegacy;
    case SC_SHUTTERBOX26:
      return &m_shutterBox26;
    case SC_SHUTTERBOX30:
      return &m_shutterController3;
    default:
      return nullptr;
  }
}

bool CShutterBox::TestInstrumentCOMSettings(_COM_SETTINGS settings) {
  auto* device = ActiveController();
  if (!device) return false;
  // The trial settings stay in the device only for the test; the previous ones go back whether it
  // passes or not.
  _COM_SETTINGS kept = device->GetCOMSettings();
  device->SetCOMSettings(settings);
  bool ok = device->TestConnection();
  device->SetCOMSettings(kept);
  return ok;
}

bool CShutterBox::TestTempControllerCOMSettings(_COM_SETTINGS) {
  return false;
}

void CShutterBox::SetInstrumentCOMSettings(_COM_SETTINGS settings) {
  if (auto* device = ActiveController()) device->SetCOMSettings(settings);
}

void CShutterBox::SetTempControllerCOMSettings(_COM_SETTINGS) {}

bool CShutterBox::Reset(bool, bool, platform::Event*, platform::Event*) {
  return true;  // nothing to home; callers wait on the events only for a wheel
}

bool CShutterBox::GetInstrumentReport(_INSTRUMENT_INFO& report) {
  auto* device = ActiveController();
  return device && device->GetInstrumentReport(report);
}

bool CShutterBox::SetInstrumentReport(_INSTRUMENT_INFO report) {
  auto* device = ActiveController();
  return device && device->SetInstrumentReport(report);
}

bool CShutterBox::GetShutterState(int* state) {
  auto* device = ActiveController();
  return device && device->GetShutterState(state);
}

// Only 1 (open) and 0 (close) reach the device; another value, such as 2, returns false with
// nothing sent.
bool CShutterBox::SetShutterState(int state) {
  auto* device = ActiveController();
  if (!device) return false;
  if (state == 1) return device->OpenShutter();
  if (state == 0) return device->CloseShutter();
  return false;
}

bool CShutterBox::ChangeFilter(int) {
  return true;
}

bool CShutterBox::GetCurrentFilter(int* position) {
  if (position) *position = 1;
  return true;
}

// Reports success but leaves the output unwritten, so the caller's variable keeps the value it had
// before the call.
bool CShutterBox::GetCurrentTemperature(double*) {
  return true;
}

double CShutterBox::GetLastTemperature() {
  return -9999.0;
}

bool CShutterBox::GetTemperatureSetpoint(double*) {
  return true;
}

bool CShutterBox::SetTemperatureSetpoint(double) {
  return true;
}

bool CShutterBox::GetLightSensorState(int* state) {
  auto* device = ActiveController();
  return device && device->GetLightSensorState(state);
}

bool CShutterBox::Connect() {
  auto s = Settings();
  // Stricter than ActiveController, which refuses only TYPE_UNKNOWN: connecting needs TYPE_SINGLE.
  if (s.Type != TYPE_SINGLE) return false;
  auto* device = ActiveController();
  if (!device) return false;
  // The port settings must be in the device before OpenDevice runs.
  device->SetCOMSettings(s.InstrumentCOMSettings);
  bool ok = device->OpenDevice();
  SetConnected(ok);
  return ok;
}

bool CShutterBox::ConfigureTemperatureControl() {
  return true;
}

bool CShutterBox::Disconnect() {
  auto* device = ActiveController();
  // A controller opened before the version changed must not stay open.
  for (CShutterBoxDevice* other : {static_cast<CShutterBoxDevice*>(&m_shutterBox26),
                                   static_cast<CShutterBoxDevice*>(&m_shutterBoxLegacy),
                                   static_cast<CShutterBoxDevice*>(&m_shutterController3)})
    if (other != device && other->IsOpen()) other->CloseDevice();
  if (!device) return false;
  bool ok = device->CloseDevice();
  // A failed close leaves the instrument marked as connected.
  SetConnected(!ok);
  return ok;
}

// Set on all three, so the window still applies after the settings select another controller.
void CShutterBox::SetSerialMonitorWindow(platform::MessageTarget* window) {
  m_shutterBox26.SetMonitorWindow(window);
  m_shutterBoxLegacy.SetMonitorWindow(window);
  m_shutterController3.SetMonitorWindow(window);
}

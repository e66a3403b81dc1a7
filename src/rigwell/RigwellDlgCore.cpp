#include "rigwell/RigwellDlgCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hardware/devices/OmegaTempController.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/serial/SerialPortBase.h"
#include "platform/MessageTarget.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"

bool HasLightSensor(const _INSTRUMENT_SETTINGS& s) {
  if (s.Type == TYPE_MULTI)
    return s.FilterWheelVersion == FW_LEGACY || s.FilterWheelVersion == FW_STANDARD;
  if (s.Type == TYPE_SINGLE) return s.ShutterControllerVersion != SC_NONE;
  return false;
}

RIGWELL_ENABLES ComputeRigwellEnables(bool connected, int type,
                                      const _INSTRUMENT_SETTINGS& lightSensorRecord,
                                      bool resetPending) {
  RIGWELL_ENABLES e;
  e.typeChoice = !connected;
  e.instrumentPort = type != 0 && !connected;
  e.tempControllerPort = type == TYPE_MULTI && !connected;
  e.disconnect = type != 0 && connected;
  e.status = type != 0;
  e.shutter = connected;
  e.filter = connected && type == TYPE_MULTI;
  // One reset at a time: its waiter must see the events of its own reset.
  e.reset = e.filter && !resetPending;
  e.temperature = connected && type == TYPE_MULTI;
  e.lightSensor = connected && HasLightSensor(lightSensorRecord);
  return e;
}

int ClampNumberOfFilters(const std::string& text) {
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (n >= 9) return 8;
  if (n <= 0) return 1;
  return static_cast<int>(n);
}

std::vector<std::string> FilterListEntries(int count) {
  std::vector<std::string> entries;
  for (int i = 1; i <= count; ++i) entries.push_back(std::to_string(i));
  return entries;
}

double ClampSetpoint(double celsius) {
  if (!(celsius >= 0.0)) return 0.0;  // also a text that is no number
  return celsius > 40.0 ? 40.0 : celsius;
}

int SetpointToSpin(double celsius) {
  return static_cast<int>(std::lround(celsius * 10.0));
}

std::string FormatSetpoint(double celsius) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", celsius);
  return text;
}

double ParseSetpoint(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

int ScrollPosition(ScrollRequest request, int position, int range, int thumb) {
  int next = position;
  switch (request) {
    case ScrollRequest::LineUp:
      next = position - range / 100;
      break;
    case ScrollRequest::LineDown:
      next = position + range / 100;
      break;
    case ScrollRequest::PageUp:
      next = position - range / 10;
      break;
    case ScrollRequest::PageDown:
      next = position + range / 10;
      break;
    case ScrollRequest::Thumb:
      next = thumb;
      break;
    case ScrollRequest::Other:
      return position;
  }
  return std::clamp(next, 0, range);
}

CRigwellDlgCore::CRigwellDlgCore(ITerminalSink& terminal, platform::MessageTarget* window)
    : m_terminal(terminal),
      m_window(window),
      m_filterWheel(nullptr, DeviceProfile::ServiceTool()),
      m_shutterBox(nullptr, DeviceProfile::ServiceTool()) {}

CRigwellDlgCore::~CRigwellDlgCore() {
  // The waiter goes first; the wheel then joins its motor's reset thread.
  m_hQuit.Set();
  if (m_resetWaiter.joinable()) m_resetWaiter.join();
  m_filterWheel.SetSerialMonitorWindow(nullptr);
  m_shutterBox.SetSerialMonitorWindow(nullptr);
}

void CRigwellDlgCore::InitDialog() {
  m_settings = m_filterWheel.GetInstrumentSettings();
  m_filterWheel.SetSerialMonitorWindow(m_window);
  m_shutterBox.SetSerialMonitorWindow(m_window);
  m_hResetDone.ResetEvent();
  m_hResetError.ResetEvent();
  Append("Green Text", TERMINAL_SUCCESS);
  Append(" - Indicates no error\n", TERMINAL_PLAIN);
  Append("Red Text", TERMINAL_ERROR);
  Append(" - Indicates an error\n", TERMINAL_PLAIN);
  Append("Blue Text", TERMINAL_TX);
  Append(" - Indicates transmitted (TX) data\n", TERMINAL_PLAIN);
  Append("Orange Text", TERMINAL_RX);
  Append(" - Indicates received (RX) data\n", TERMINAL_PLAIN);
}

void CRigwellDlgCore::Box(const std::string& text, unsigned icon) {
  platform::GetPrompt().Ask(text, kRigwellTitle, platform::MB_OK | icon);
}

std::vector<int> CRigwellDlgCore::SelectType(int type) {
  m_settings.Type = type;
  return ProbeOpenablePorts();
}

void CRigwellDlgCore::SelectInstrumentPort(const std::string& entry) {
  m_settings.InstrumentCOMSettings.port = PortFromEntry(entry);
}

void CRigwellDlgCore::SelectTempControllerPort(const std::string& entry) {
  m_settings.TempControllerCOMSettings.port = PortFromEntry(entry);
}

std::string CRigwellDlgCore::ApplyInstrumentAdvanced(const _COM_SETTINGS& settings) {
  m_settings.InstrumentCOMSettings = settings;
  return "COM" + std::to_string(settings.port);
}

std::string CRigwellDlgCore::ApplyTempControllerAdvanced(const _COM_SETTINGS& settings) {
  m_settings.TempControllerCOMSettings = settings;
  return "COM" + std::to_string(settings.port);
}

std::string CRigwellDlgCore::TestInstrumentConnection(bool portSelected) {
  if (!portSelected) return "Please select a COM port.";
  bool ok;
  if (m_settings.Type == TYPE_SINGLE) {
    // On the heap, as every short-lived device here: freed memory tells the
    // thread checker that the device's locks are gone.
    auto device = std::make_unique<CShutterBoxDevice>(nullptr, DeviceProfile::ServiceTool());
    device->SetCOMSettings(m_settings.InstrumentCOMSettings);
    int state = 0;
    ok = device->OpenDevice() && device->GetShutterState(&state);
    device->CloseDevice();
  } else if (m_settings.Type == TYPE_MULTI) {
    auto motor = std::make_unique<CSmartMotor>(nullptr, DeviceProfile::ServiceTool());
    motor->SetCOMSettings(m_settings.InstrumentCOMSettings);
    ok = motor->Detect();
  } else {
    return {};
  }
  return ok ? "Success! Instrument COM settings are correct."
            : "Error! Connection to instrument failed.";
}

std::string CRigwellDlgCore::TestTempControllerConnection(bool portSelected) {
  if (!portSelected) return "Please select a COM port.";
  auto controller = std::make_unique<COmegaTempController>(nullptr, DeviceProfile::ServiceTool());
  controller->SetCOMSettings(m_settings.TempControllerCOMSettings);
  bool ok = controller->OpenDevice();
  controller->CloseDevice();
  return ok ? "Success! Temperature controller COM settings are correct."
            : "Error! Connection to temperature controller failed.";
}

bool CRigwellDlgCore::Connect(bool instrumentPortSelected, bool tempControllerPortSelected,
                              bool legacySupport) {
  if (!instrumentPortSelected) {
    Box("Please select an instrument COM port.", platform::MB_ICONWARNING);
    Append("No Instrument COM Port Selected.\n", TERMINAL_ERROR);
    return false;
  }
  if (m_settings.Type == TYPE_MULTI && !tempControllerPortSelected) {
    Box("Please select a temperature controller COM port.", platform::MB_ICONWARNING);
    Append("No Temperature Controller COM Port Selected.\n", TERMINAL_ERROR);
    return false;
  }
  Append("\nConnecting to instrument ...\n", TERMINAL_PLAIN);
  if (m_settings.Type == TYPE_SINGLE) {
    m_settings.ShutterControllerVersion = SC_SHUTTERBOX30;
    m_pActive = &m_shutterBox;
  } else if (m_settings.Type == TYPE_MULTI) {
    m_settings.FilterWheelVersion = FW_STANDARD;
    m_pActive = &m_filterWheel;
  } else {
    Box("Error! No instrument type selected!", platform::MB_ICONERROR);
    Append("No instrument type selected!", TERMINAL_ERROR);
    return false;
  }
  m_settings.SupportsReport = legacySupport ? 0 : 1;
  m_settings.Motor = legacySupport ? 3 : 2;  // "2315D" : "2316D"
  m_settings.Shutter = 1;                    // "standard"
  m_settings.TempController = TC_CNI32;
  m_pActive->SetInstrumentSettings(m_settings);
  m_bConnected = m_pActive->Connect() ? 1 : 0;
  if (m_bConnected) {
    Append("Success.\n", TERMINAL_SUCCESS);
    _INSTRUMENT_INFO report;
    if (m_pActive->GetInstrumentReport(report)) {
      m_settings = m_pActive->GetInstrumentSettings();
      m_settings.FirmwareVersion = report.FirmwareVersion;
      m_settings.FilterSize = report.FilterSize;
      m_settings.Shutter = report.Shutter;
      m_settings.FilterWheelVersion = report.FilterWheelVersion;
      m_settings.ShutterControllerVersion = report.ShutterControllerVersion;
      m_settings.SupportsReport = report.SupportsReport;
    }
  } else {
    // No port stays open behind a connect that failed.
    m_pActive->Disconnect();
    Append(WithSerialOpenFailure("Error connecting to instrument.") + "\n", TERMINAL_ERROR);
  }
  return m_bConnected != 0;
}

void CRigwellDlgCore::Disconnect() {
  Append("\nDisconnecting from instrument ...\n", TERMINAL_PLAIN);
  bool ok = false;
  if (m_pActive) ok = m_pActive->Disconnect();
  m_bConnected = ok ? 0 : 1;
  if (ok)
    Append("Success!\n", TERMINAL_SUCCESS);
  else
    Append("Error disconnecting from instrument.\n", TERMINAL_ERROR);
}

std::optional<std::string> CRigwellDlgCore::GetShutterState() {
  if (!m_pActive) return std::nullopt;
  Append("\nGetting shutter state ...\n", TERMINAL_PLAIN);
  int state = -1;
  if (!m_pActive->GetShutterState(&state)) {
    Append("Error getting shutter state.\n", TERMINAL_ERROR);
    return "ERROR";
  }
  Append("Success!\n", TERMINAL_SUCCESS);
  if (state == 0) return "CLOSED";
  if (state == 1) return "OPEN";
  return std::nullopt;
}

void CRigwellDlgCore::OpenShutter() {
  if (!m_pActive) return;
  Append("\nOpening shutter ...\n", TERMINAL_PLAIN);
  if (m_pActive->SetShutterState(1))
    Append("Success!\n", TERMINAL_SUCCESS);
  else
    Append("Error opening the shutter.\n", TERMINAL_ERROR);
}

void CRigwellDlgCore::CloseShutter() {
  if (!m_pActive) return;
  Append("\nClosing shutter ...\n", TERMINAL_PLAIN);
  if (m_pActive->SetShutterState(0))
    Append("Success!\n", TERMINAL_SUCCESS);
  else
    Append("Error closing the shutter.\n", TERMINAL_ERROR);
}

std::optional<std::string> CRigwellDlgCore::GetCurrentFilter() {
  if (!m_pActive) return std::nullopt;
  Append("\nGetting current filter ...\n", TERMINAL_PLAIN);
  int position = 0;
  if (!m_pActive->GetCurrentFilter(&position)) {
    Append("Error getting the current filter!\n", TERMINAL_ERROR);
    return "ERROR";
  }
  Append("Success!\n", TERMINAL_SUCCESS);
  return std::to_string(position);
}

void CRigwellDlgCore::ChangeFilter(int index) {
  if (!m_pActive) return;
  Append("\nChanging filters ...\n", TERMINAL_PLAIN);
  if (m_pActive->ChangeFilter(index + 1)) {
    Append("Success!\n", TERMINAL_SUCCESS);
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Error changing to filter #%d.\n", index + 1);
    Append(text, TERMINAL_ERROR);
  }
}

std::optional<std::string> CRigwellDlgCore::GetLightSensorState() {
  if (!m_pActive) return std::nullopt;
  Append("\nGetting light sensor state ...\n", TERMINAL_PLAIN);
  int state = -1;
  if (!m_pActive->GetLightSensorState(&state)) {
    Append("Error getting light sensor state.\n", TERMINAL_ERROR);
    return "ERROR";
  }
  Append("Success!\n", TERMINAL_SUCCESS);
  if (state == 0) return "LIGHT";
  if (state == 1) return "DARK";
  return std::nullopt;
}

std::optional<std::string> CRigwellDlgCore::GetTemperature() {
  if (!m_pActive) return std::nullopt;
  Append("\nGetting current temperature ...\n", TERMINAL_PLAIN);
  double celsius = 0.0;
  if (!m_pActive->GetCurrentTemperature(&celsius)) {
    Append("Error getting temperature.", TERMINAL_ERROR);
    return "ERROR";
  }
  Append("Success!\n", TERMINAL_SUCCESS);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", celsius);
  return std::string(text);
}

void CRigwellDlgCore::SetTemperature(std::optional<double> celsius) {
  if (!m_pActive) return;
  Append("\nSetting temperature setpoint ...\n", TERMINAL_PLAIN);
  if (celsius && m_pActive->SetTemperatureSetpoint(*celsius))
    Append("Success!\n", TERMINAL_SUCCESS);
  else
    Append("Error setting temperature setpoint.\n", TERMINAL_ERROR);
}

void CRigwellDlgCore::Reset() {
  if (!m_pActive || m_bResetPending) return;
  if (m_resetWaiter.joinable()) m_resetWaiter.join();  // the last one has ended
  m_hResetDone.ResetEvent();
  m_hResetError.ResetEvent();
  if (!m_pActive->Reset(false, true, &m_hResetDone, &m_hResetError)) {
    Append("Reset failed.\n", TERMINAL_ERROR);
    return;
  }
  Append("Reset initiated. Please wait for complete.\n", TERMINAL_PLAIN);
  m_bResetPending = true;
  m_resetWaiter = std::jthread([this] { WaitForResetThread(); });
}

void CRigwellDlgCore::WaitForResetThread() {
  // The quit event ends the waiter when the window goes first.
  const int which =
      platform::WaitAny({&m_hQuit, &m_hResetError, &m_hResetDone}, platform::Event::kInfinite);
  TERMINAL_TEXT text;
  if (which == 1) {
    m_hResetError.ResetEvent();
    text = {"Error resetting.\n", TERMINAL_ERROR};
  } else if (which == 2) {
    m_hResetDone.ResetEvent();
    text = {"Reset complete.\n", TERMINAL_SUCCESS};
  }
  m_bResetPending = false;
  // Posted, not sent: a window that is closing and joins this thread must
  // not wait for it.
  if (which > 0 && m_window)
    m_window->Post(WM_TERMINAL_TEXT, 0, 0, platform::MakePayload<TERMINAL_TEXT>(text));
}

void CRigwellDlgCore::OnSerialSent(const SERIAL_MONITOR_MSG& message) {
  Append(FormatSerialSent(message), TERMINAL_TX);
}

void CRigwellDlgCore::OnSerialReceived(const SERIAL_MONITOR_MSG& message) {
  if (!m_pActive || message.strText.empty()) return;
  const _INSTRUMENT_SETTINGS s = m_pActive->GetInstrumentSettings();
  if (auto line =
          m_receiveLines.Add(message.nPort, message.strText[0], s.InstrumentCOMSettings.port,
                             s.TempControllerCOMSettings.port))
    Append(*line, TERMINAL_RX);
}

void CRigwellDlgCore::OnTerminalText(const TERMINAL_TEXT& text) {
  Append(text.text, text.kind);
}

RIGWELL_ENABLES CRigwellDlgCore::Enables() const {
  const _INSTRUMENT_SETTINGS light =
      m_pActive ? m_pActive->GetInstrumentSettings() : _INSTRUMENT_SETTINGS{};
  return ComputeRigwellEnables(m_bConnected != 0, m_settings.Type, light, m_bResetPending);
}

std::optional<std::string> CRigwellDlgCore::StatusTextUpdate() {
  if (m_bConnected == m_nShownConnected) return std::nullopt;
  m_nShownConnected = m_bConnected;
  return m_bConnected ? "Connected" : "Disconnected";
}

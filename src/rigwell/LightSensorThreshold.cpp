#include "rigwell/LightSensorThreshold.h"

#include <cstdio>
#include <optional>

#include "hardware/serial/SerialPortBase.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "rigwell/ComPortProbe.h"

namespace {

void ErrorBox(const std::string& text) {
  platform::GetPrompt().Ask(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

std::string Format(const char* format, unsigned value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

unsigned ParseDesiredThreshold(const std::string& text) {
  std::string digits = text;
  if (digits.compare(0, 2, "0x") == 0) digits.erase(0, 2);
  digits = digits.substr(0, 4);
  unsigned value = 0;
  for (char c : digits) {
    const auto u = static_cast<unsigned char>(c);
    // Anything but 0-9 and A-F, lower-case letters too, counts as 0.
    unsigned digit = 0;
    if (u >= '0' && u <= '9')
      digit = u - '0';
    else if (u >= 'A' && u <= 'F')
      digit = u - 'A' + 10;
    value = value * 16 + digit;
  }
  if (value < 0x0400) return 0x0400;
  if (value > 0x0FFF) return 0x0FFF;
  return value;
}

std::string FormatThreshold(unsigned value) {
  return Format("0x%04X", value);
}

THRESHOLD_ENABLES ComputeThresholdEnables(bool advanced, bool open, bool writeProtected) {
  THRESHOLD_ENABLES e;
  e.connect = advanced;
  e.connectChecked = advanced && open;
  e.writeProtect = advanced && open;
  e.writeProtectChecked = advanced && open && writeProtected;
  e.thresholdCommands = advanced && open && !writeProtected;
  e.shutterAndGet = advanced && open;
  return e;
}

double NextCoarseClosingProgress(double p) {
  return p + (20.0 - p) / 20.0;
}
double NextCoarseOpeningProgress(double p) {
  return p + (30.0 - p) / 10.0;
}
double NextFineClosingProgress(double p) {
  return p + (100.0 - p) / 250.0;
}

CLightSensorThresholdCore::CLightSensorThresholdCore(IThresholdView& view, int stepLimit)
    : m_view(view), m_stepLimit(stepLimit), m_controller(nullptr, DeviceProfile::ServiceTool()) {}

CLightSensorThresholdCore::~CLightSensorThresholdCore() {
  m_worker.Stop();
  m_controller.Close();
}

void CLightSensorThresholdCore::SetPort(const std::string& portEntry) {
  _COM_SETTINGS s;
  s.port = PortFromEntry(portEntry);
  m_controller.SetCOMSettings(s);
}

std::string CLightSensorThresholdCore::Run(const std::string& portEntry) {
  if (m_worker.IsRunning()) return "Thread already running!";
  if (!m_worker.Start([this, portEntry] { Search(portEntry); })) return "Error starting thread.";
  return {};
}

void CLightSensorThresholdCore::Search(const std::string& portEntry) {
  m_view.SetIdle(false);
  const bool wasOpen = m_controller.IsOpen();
  const bool wasProtected = m_controller.IsWriteProtected();
  bool cancelled = false;
  platform::Event& cancel = m_worker.CancelEvent();
  double p = 0.0;
  int state = 0;

  // One step command of a loop; the loop ends when the state differs from
  // `whileState`. Nothing when the loop found its point.
  auto loop = [&](double start, double (*next)(double), const char* progressText,
                  bool (CShutterController3::*step)(), const char* stepError, int whileState,
                  const char* notFound) -> std::optional<std::string> {
    p = start;
    int steps = 0;
    do {
      if (++steps > m_stepLimit) return Format(notFound, static_cast<unsigned>(m_stepLimit));
      p = next(p);
      m_view.SetProgress(p, progressText);
      if (!(m_controller.*step)()) return std::string(stepError);
      if (cancel.Wait(std::chrono::milliseconds(5))) {
        cancelled = true;
        return std::nullopt;
      }
      // A state that cannot be read would leave the loop guessing.
      if (!m_controller.GetShutterState(&state)) return std::string("Error getting shutter state.");
    } while (state == whileState);
    return std::nullopt;
  };

  auto steps = [&]() -> std::optional<std::string> {
    m_view.SetProgress(0.0, "Connecting to shutter controller.");
    SetPort(portEntry);
    if (!m_controller.IsOpen() && !m_controller.Open())
      return WithSerialOpenFailure("Error connecting to shutter controller.");
    int value = 0;
    if (!m_controller.GetThreshold(&value)) return std::string("Shutter controller not found.");
    if (!m_controller.SetWriteProtect(false)) return std::string("Error clearing write protect.");
    m_view.SetProgress(5.0, "Initializing settings.");
    if (!m_controller.SetThreshold(0x0400))
      return std::string("Error setting threshold to 0x0400.");
    if (!m_controller.OpenShutter()) return std::string("Error opening shutter");
    if (!m_controller.GetShutterState(&state))
      return std::string("Error: shutter most be open to start.");
    if (auto e =
            loop(0.0, NextCoarseClosingProgress, "Searching for closing point with 6 dB steps.",
                 &CShutterController3::ThresholdUp6, "Error incrementing threshold by 6 dB.", 1,
                 "Error: the shutter did not close within %u steps."))
      return e;
    if (cancelled) return std::nullopt;
    m_view.SetProgress(20.0, "Found closing point with 6 dB steps.");
    if (auto e =
            loop(20.0, NextCoarseOpeningProgress, "Searching for opening point with 6 dB steps.",
                 &CShutterController3::ThresholdDown6, "Error decrementing threshold by 6 dB.", 0,
                 "Error: the shutter did not open within %u steps."))
      return e;
    if (cancelled) return std::nullopt;
    m_view.SetProgress(30.0, "Found opening point with 6 dB steps.");
    if (auto e =
            loop(30.0, NextFineClosingProgress, "Searching for closing point with 1 count steps.",
                 &CShutterController3::ThresholdUp, "Error incrementing threshold by 1 dB.", 1,
                 "Error: the shutter did not close within %u steps."))
      return e;
    if (cancelled) return std::nullopt;
    m_view.SetProgress(100.0, "Found opening point with 1 count steps.");
    int found = 0;
    if (!m_controller.GetThreshold(&found)) return std::string("Error getting active threshold.");
    if (!m_controller.ThresholdTS()) return std::string("Error saving threshold to memory.");
    if (wasProtected && !m_controller.SetWriteProtect(true))
      return std::string("Error setting write protect.");
    platform::GetPrompt().Ask(
        Format("Threshold setting was found (0x%04X)", static_cast<unsigned>(found)), "Success",
        platform::MB_OK | platform::MB_ICONINFORMATION);
    m_view.SetProgress(
        100.0, Format("Configuration complete. Threshold = 0x%04X", static_cast<unsigned>(found)));
    return std::nullopt;
  };

  if (auto error = steps()) {
    ErrorBox(*error);
    m_view.SetProgress(100.0, *error);
  } else if (cancelled) {
    m_controller.ThresholdTR();
    if (wasProtected) m_controller.SetWriteProtect(true);
  }
  if (!wasOpen) m_controller.Close();
  m_view.SetIdle(true);
}

CLightSensorThresholdCore::ConnectResult CLightSensorThresholdCore::ConnectByHand(
    const std::string& portEntry) {
  SetPort(portEntry);
  if (!m_controller.IsOpen() && !m_controller.Open()) {
    ErrorBox(WithSerialOpenFailure("Error connecting to shutter controller."));
    return {false, m_controller.IsWriteProtected()};
  }
  if (!m_controller.SetWriteProtect(true)) {
    ErrorBox("Error checking write protect.");
    return {false, true};
  }
  RefreshThresholds();
  return {true, true};
}

bool CLightSensorThresholdCore::DisconnectByHand() {
  bool writeProtectChecked = true;
  if (m_controller.SetWriteProtect(true))
    writeProtectChecked = false;
  else
    ErrorBox("Error setting write protect.");
  m_controller.Close();
  return writeProtectChecked;
}

void CLightSensorThresholdCore::AdvancedOff() {
  m_controller.Close();
}

bool CLightSensorThresholdCore::SetWriteProtect(bool protect) {
  if (m_controller.SetWriteProtect(protect)) return true;
  ErrorBox("Error setting write protect.");
  return false;
}

bool CLightSensorThresholdCore::RefreshThresholds() {
  int active = 0;
  if (!m_controller.GetThreshold(&active)) {
    ErrorBox("Error getting active threshold.");
    return false;
  }
  const std::string activeText = FormatThreshold(static_cast<unsigned>(active));
  // "!0TM?" reads the light level the sensor measures, not the copy in
  // memory: shown beside the threshold it is compared with.
  int level = 0;
  if (!m_controller.GetLightMeasurement(&level)) {
    m_view.ShowThresholds(activeText, "");
    ErrorBox("Error getting light level.");
    return false;
  }
  m_view.ShowThresholds(activeText, FormatThreshold(static_cast<unsigned>(level)));
  return true;
}

bool CLightSensorThresholdCore::SetThreshold(unsigned value) {
  if (!m_controller.SetThreshold(value)) {
    ErrorBox("Error setting threshold.");
    return false;
  }
  return RefreshThresholds();
}

bool CLightSensorThresholdCore::StepCommand(Step step) {
  bool ok = false;
  const char* failure = "";
  switch (step) {
    case Step::Down6:
      ok = m_controller.ThresholdDown6();
      failure = "Error decrementing threshold 6dB.";
      break;
    case Step::Down1:
      ok = m_controller.ThresholdDown();
      failure = "Error decrementing threshold 1 step.";
      break;
    case Step::Up1:
      ok = m_controller.ThresholdUp();
      failure = "Error incrementing threshold 1 step.";
      break;
    case Step::Up6:
      ok = m_controller.ThresholdUp6();
      failure = "Error incrementing threshold 6db.";
      break;
    case Step::Save:
      ok = m_controller.ThresholdTS();
      failure = "Error saving active threshold to memory.";
      // The controller takes a moment to store it.
      if (ok) platform::GetClock().Sleep(std::chrono::milliseconds(50));
      break;
    case Step::Reload:
      ok = m_controller.ThresholdTR();
      failure = "Error reloading threshold from memory.";
      break;
  }
  if (!ok) {
    ErrorBox(failure);
    return false;
  }
  return RefreshThresholds();
}

bool CLightSensorThresholdCore::OpenShutter() {
  if (m_controller.OpenShutter()) return true;
  ErrorBox("Error opening shutter.");
  return false;
}

bool CLightSensorThresholdCore::CloseShutter() {
  if (m_controller.CloseShutter()) return true;
  ErrorBox("Error closing shutter.");
  return false;
}

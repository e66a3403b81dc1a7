#include "sim/SmartMotorSim.h"

#include <cstdlib>

namespace sim {

SmartMotorSim::SmartMotorSim(int comNumber, Program program)
    : m_program(program),
      m_banner(program == Program::Standard ? "** Velmar Verizireda Ltd. **" : "SmartMotor v4.95"),
      m_reportItems({"ver=5.0.4.42", "dev=halden", "nof=6", "fsz=2 inch", "sht=standard",
                     "mot=2316D", "prc=SMv5.0.4.42", "tct=CNI32", "cam=atik"}) {
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  // Last: a program that finds the number may talk to the motor at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

int SmartMotorSim::Position() {
  std::lock_guard lock(m_lock);
  return m_position;
}
void SmartMotorSim::SetPosition(int position) {
  std::lock_guard lock(m_lock);
  m_position = position;
}
void SmartMotorSim::SetFilterCount(int count) {
  std::lock_guard lock(m_lock);
  m_filters = count;
  // The report tells the program how many positions the wheel has.
  for (auto& item : m_reportItems)
    if (item.rfind("nof=", 0) == 0) item = "nof=" + std::to_string(count);
}
int SmartMotorSim::Shutter() {
  std::lock_guard lock(m_lock);
  return m_shutter;
}
void SmartMotorSim::SetLightSensor(int state) {
  std::lock_guard lock(m_lock);
  m_light = state;
}
bool SmartMotorSim::EchoOn() {
  std::lock_guard lock(m_lock);
  return m_echo;
}
void SmartMotorSim::SetEchoOn(bool on) {
  std::lock_guard lock(m_lock);
  m_echo = on;
}
int SmartMotorSim::Resets() {
  std::lock_guard lock(m_lock);
  return m_resets;
}
void SmartMotorSim::SetBanner(std::string banner) {
  std::lock_guard lock(m_lock);
  m_banner = std::move(banner);
}
void SmartMotorSim::SetReportItems(std::vector<std::string> items) {
  std::lock_guard lock(m_lock);
  m_reportItems = std::move(items);
}
void SmartMotorSim::SetReportCountLine(std::optional<std::string> line) {
  std::lock_guard lock(m_lock);
  m_reportCountLine = std::move(line);
}
void SmartMotorSim::OverrideReply(const std::string& command, std::optional<std::string> lines) {
  std::lock_guard lock(m_lock);
  m_overrides[command] = std::move(lines);
}
void SmartMotorSim::ClearOverrides() {
  std::lock_guard lock(m_lock);
  m_overrides.clear();
}
void SmartMotorSim::SetWrongEcho(std::optional<std::string> text) {
  std::lock_guard lock(m_lock);
  m_wrongEcho = std::move(text);
}
void SmartMotorSim::SetRefuseEcho(bool refuse) {
  std::lock_guard lock(m_lock);
  m_refuseEcho = refuse;
}
void SmartMotorSim::SetPositionError(int offset) {
  std::lock_guard lock(m_lock);
  m_positionError = offset;
}
void SmartMotorSim::SetShutterStuck(bool stuck) {
  std::lock_guard lock(m_lock);
  m_shutterStuck = stuck;
}
void SmartMotorSim::SetReplyDelay(const std::string& command, platform::Duration delay) {
  std::lock_guard lock(m_lock);
  m_delays[command] = delay;
}

// The reply lines of the motor program (lock held).
std::string SmartMotorSim::Lines(const std::string& command) {
  auto assigned = [&](const char* name, int& variable) {
    if (command.rfind(name, 0) != 0) return false;
    variable = std::atoi(command.c_str() + 2);
    return true;
  };
  const char* shutterSub = m_program == Program::Standard ? "GOSUB6" : "GOSUB1";
  if (command == "Z") {
    ++m_resets;
    m_echo = false;
    m_position = 1;
    return m_banner + "\rSYSTEM INITIALIZED\rHOME:1\r";
  }
  if (command == "RP" || command == "RPA") return std::to_string(m_position * 1000) + "\r";
  if (assigned("g=", m_g) || assigned("d=", m_d)) return {};
  if (command == "GOSUB4") {
    if (m_g != -1 && m_g >= 1 && m_g <= m_filters) m_position = m_g + m_positionError;
    return "FILT:" + std::to_string(m_position) + "\r";
  }
  if (command == shutterSub) {
    if (!m_shutterStuck && (m_d == 0 || m_d == 1)) m_shutter = m_d;
    return "SHTR:" + std::to_string(m_shutter) + "\r";
  }
  if (command == "GOSUB0") return "LIGHT:" + std::to_string(m_light) + "\r";
  if (command == "GOSUB5") {
    m_position = 1;
    return "HOMING\rIDX:0\rHOME:1\r";
  }
  if (command == "GOSUB100") {
    std::string out =
        (m_reportCountLine ? *m_reportCountLine : std::to_string(m_reportItems.size())) + "\r";
    for (const auto& item : m_reportItems) out += item + "\r";
    return out;
  }
  if (command == "GOSUB9") return "xxx=12\rpos=" + std::to_string(m_position) + "\ryyy=0\r";
  return {};
}

Reply SmartMotorSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  if (command == "ECHO") {
    if (m_refuseEcho) return Reply::None();
    m_echo = true;
    return Reply::Text("ECHO\r");
  }
  std::string echo;
  if (m_echo) echo = (m_wrongEcho ? *m_wrongEcho : command) + "\r";
  std::string lines = Lines(command);
  if (auto it = m_overrides.find(command); it != m_overrides.end())
    lines = it->second ? *it->second : std::string();
  Reply reply;
  if (!echo.empty()) reply.Then(echo);
  if (!lines.empty()) {
    auto delay = m_delays.count(command) ? m_delays[command] : platform::Duration::zero();
    reply.After(delay, lines);
  }
  return reply;
}

}  // namespace sim

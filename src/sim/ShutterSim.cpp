#include "sim/ShutterSim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
struct Shape {
  const char* prefix;
  size_t length;
};
// Longer prefixes first where one begins another.
const Shape kShapes[] = {
    {"#0S", 5},  {"#0R", 3},  {"#0T", 7},  {"!0WP", 5}, {"!0IR", 4}, {"!0TH6", 6},
    {"!0TH", 5}, {"!0TM", 5}, {"!0TR", 4}, {"!0TS", 4}, {"!0V", 3},  {"!0D", 3},
};
}  // namespace

size_t FrameShutterCommand(std::string_view pending) {
  bool couldGrow = false;
  for (const auto& shape : kShapes) {
    std::string_view prefix(shape.prefix);
    if (pending.size() >= prefix.size()) {
      if (pending.substr(0, prefix.size()) == prefix)
        return pending.size() >= shape.length ? shape.length : 0;
    } else if (prefix.substr(0, pending.size()) == pending) {
      couldGrow = true;
    }
  }
  // A byte that begins no command is dropped on its own.
  return couldGrow ? 0 : 1;
}

ShutterSim::ShutterSim(Version version, int comNumber) : m_version(version) {
  m_report = {{"ver", version == Version::V3 ? "3.0.2" : "2.6.1"},
              {"dev", "halden"},
              {"nof", "1"},
              {"fsz", "50mm"},
              {"sht", version == Version::V3 ? "feedback" : "standard"},
              {"mot", "none"},
              {"prc", "PIC16F690"},
              {"tct", "none"},
              {"cam", "atik"}};
  m_diagnostics = {{"sts", "OK"}, {"vin", "12.1"}};
  m_peer.FrameWith(FrameShutterCommand);
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  // Last: a program that finds the number may talk to the device at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

bool ShutterSim::IsShutterOpen() const {
  std::lock_guard lock(m_lock);
  return m_open;
}
void ShutterSim::SetShutterOpen(bool open) {
  std::lock_guard lock(m_lock);
  m_open = open;
}
void ShutterSim::SetStuck(bool stuck) {
  std::lock_guard lock(m_lock);
  m_stuck = stuck;
}
void ShutterSim::SetStateReplyOverride(std::string twoBytes, int count) {
  std::lock_guard lock(m_lock);
  m_stateOverride = std::move(twoBytes);
  m_stateOverrideCount = count;
}
void ShutterSim::SetReport(std::vector<std::pair<std::string, std::string>> items) {
  std::lock_guard lock(m_lock);
  m_report = std::move(items);
}
void ShutterSim::SetDiagnostics(std::vector<std::pair<std::string, std::string>> items) {
  std::lock_guard lock(m_lock);
  m_diagnostics = std::move(items);
}
void ShutterSim::SetLightLevel(int level) {
  std::lock_guard lock(m_lock);
  m_lightLevel = level;
}
int ShutterSim::Threshold() const {
  std::lock_guard lock(m_lock);
  return m_threshold;
}
void ShutterSim::SetThreshold(int threshold) {
  std::lock_guard lock(m_lock);
  m_threshold = threshold;
}
bool ShutterSim::WriteProtected() const {
  std::lock_guard lock(m_lock);
  return m_writeProtect;
}
void ShutterSim::SetWriteProtected(bool on) {
  std::lock_guard lock(m_lock);
  m_writeProtect = on;
}
int ShutterSim::SavedThreshold() const {
  std::lock_guard lock(m_lock);
  return m_savedThreshold;
}
void ShutterSim::SetSavedThreshold(int threshold) {
  std::lock_guard lock(m_lock);
  m_savedThreshold = threshold;
}
void ShutterSim::SetLightControlledShutter(bool on) {
  std::lock_guard lock(m_lock);
  m_lightControlled = on;
  m_openRequested = m_open;
}
void ShutterSim::SetActiveThreshold(int threshold) {
  m_threshold = std::clamp(threshold, 0, 0xFFFF);
  if (m_lightControlled && !m_stuck) m_open = m_openRequested && m_lightLevel > m_threshold;
}

std::string ShutterSim::DiagnosticsReply() {
  auto items = m_diagnostics;
  if (m_version == Version::V3) {
    // Light sensor: 0 when the level is above the threshold (light), 1 dark.
    items.emplace_back("bls", m_lightLevel > m_threshold ? "0" : "1");
    std::string rbk = {static_cast<char>(m_threshold >> 8), static_cast<char>(m_threshold & 0xFF)};
    std::string lsa = {static_cast<char>(m_lightLevel >> 8),
                       static_cast<char>(m_lightLevel & 0xFF)};
    items.emplace_back("rbk", rbk);
    items.emplace_back("lsa", lsa);
    std::string reply = std::to_string(items.size()) + "\r\n";
    for (const auto& [key, value] : items) reply += key + "=" + value + "\r\n";
    return reply;
  }
  // The 2.6 controller counts its count line as one of its lines.
  std::string reply = std::to_string(items.size() + 1) + "\r";
  for (const auto& [key, value] : items) reply += key + "=" + value + "\r";
  return reply;
}

Reply ShutterSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  if (command.rfind("#0S", 0) == 0 && command.size() == 5) {
    const auto a = static_cast<unsigned char>(command[3]),
               b = static_cast<unsigned char>(command[4]);
    if (!m_stuck && ((a + b) & 0xFF) == 0xFF && a <= 1) {
      m_open = a == 1;
      m_openRequested = m_open;
      if (m_lightControlled && m_open) m_open = m_lightLevel > m_threshold;
    }
    return Reply::None();
  }
  if (command == "#0R") {
    if (m_stateOverrideCount > 0) {
      --m_stateOverrideCount;
      return Reply::Text(m_stateOverride);
    }
    return Reply::Text(m_open ? std::string("\x01\xFE", 2) : std::string("\x00\xFF", 2));
  }
  if (m_version == Version::Legacy) return Reply::None();
  if (command == "!0V") return Reply::Text("*- Velmar Verizireda Ltd. -*\r");
  if (command == "!0IR") {
    std::string reply = std::to_string(m_report.size()) + "\r";
    for (const auto& [key, value] : m_report) reply += key + "=" + value + "\r";
    return Reply::Text(reply);
  }
  if (command == "!0D") return Reply::Text(DiagnosticsReply());
  if (m_version != Version::V3) return Reply::None();
  if (command == "!0TH?") {
    char text[32];
    std::snprintf(text, sizeof text, "TH=%04X\r", static_cast<unsigned>(m_threshold) & 0xFFFF);
    return Reply::Text(text);
  }
  if (command == "!0TM?") {
    const int value = m_lightLevel;
    std::string reply = "LEVEL=";
    reply += static_cast<char>((value >> 8) & 0xFF);
    reply += static_cast<char>(value & 0xFF);
    return Reply::Text(reply);
  }
  if (command.rfind("#0T", 0) == 0) {
    if (!m_writeProtect)
      SetActiveThreshold(static_cast<int>(std::strtoul(command.c_str() + 3, nullptr, 16)));
    return Reply::None();
  }
  if (command.rfind("!0WP", 0) == 0) {
    m_writeProtect = command[4] == '\0';
    return Reply::None();
  }
  if (!m_writeProtect) {
    if (command == "!0TH-") SetActiveThreshold(m_threshold - 1);
    if (command == "!0TH+") SetActiveThreshold(m_threshold + 1);
    if (command == "!0TH6-") SetActiveThreshold(m_threshold - 16);
    if (command == "!0TH6+") SetActiveThreshold(m_threshold + 16);
    if (command == "!0TS") m_savedThreshold = m_threshold;
    if (command == "!0TR") SetActiveThreshold(m_savedThreshold);
  }
  return Reply::None();
}

}  // namespace sim

/*
 * Answers the text commands of two temperature controllers from values held in memory. In each
 * class the peer frames the incoming bytes by carriage return and passes a command to Respond,
 * which reads or changes the fields and returns the reply, or none where the device stays silent.
 * The setters and getters work on the same fields from other threads, so they and Respond take the
 * object's mutex. The constructors install framing and responder before they register the port
 * number.
 */
#include "sim/TempControllerSims.h"

#include <cstdio>
#include <cstdlib>

#include "appbase/util/NumberText.h"
#include "hardware/devices/OmegaProtocol.h"

namespace sim {

namespace {

// The digit count is a minimum: 4 with two digits gives "04", while 0x1234 with two digits still
// gives "1234".
std::string Hex(unsigned value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

}  // namespace

OmegaSim::OmegaSim(int comNumber) {
  for (const auto& [reg, entry] : RtdHeatSettings()) {
    m_registers[reg] = static_cast<unsigned>(entry.nValue);
    m_digits[reg] = entry.nDigits;
  }
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  // Last: a program that finds the number may talk to the controller at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

void OmegaSim::SetTemperature(double celsius) {
  std::lock_guard lock(m_lock);
  m_temperature = celsius;
}
void OmegaSim::SetReadingText(std::optional<std::string> text) {
  std::lock_guard lock(m_lock);
  m_readingText = std::move(text);
}
unsigned OmegaSim::Register(int reg) {
  std::lock_guard lock(m_lock);
  return m_registers[reg];
}
void OmegaSim::SetRegister(int reg, unsigned value) {
  std::lock_guard lock(m_lock);
  m_registers[reg] = value;
}
void OmegaSim::SetPrefixMode(bool on) {
  std::lock_guard lock(m_lock);
  if (on)
    m_registers[0x1F] |= 0x04;
  else
    m_registers[0x1F] &= ~0x04u;
}
// Blocks only "*W" commands; SetRegister and SetPrefixMode still change the register.
void OmegaSim::SetStuckRegister(std::optional<int> reg) {
  std::lock_guard lock(m_lock);
  m_stuck = reg;
}
// Takes effect at the next "*Z" command; a silence already running keeps its count.
void OmegaSim::SetResetPolls(int polls) {
  std::lock_guard lock(m_lock);
  m_resetPolls = polls;
}
int OmegaSim::Resets() {
  std::lock_guard lock(m_lock);
  return m_resets;
}

Reply OmegaSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  // Read from the register store itself, so a "*W1F" command that changes the bit changes the form
  // of the replies that follow.
  const bool prefixed = (m_registers[0x1F] & 0x04) != 0;
  if (command.size() < 4 || command[0] != '*') return Reply::None();
  const std::string letters = command.substr(1, 3);
  // The two characters after the letter are hexadecimal: "*R1F" gives register 31.
  const int reg = static_cast<int>(std::strtol(command.substr(2, 2).c_str(), nullptr, 16));
  auto answer = [&](const std::string& value) {
    if (!prefixed) return Reply::Text(value + "\r");
    return Reply::Text(command + "\r" + letters + value + "\r");
  };
  switch (command[1]) {
    case 'X': {
      if (m_readingText) return answer(*m_readingText);
      // The controller's display form: a decimal point, whatever locale
      // the process that hosts the simulator runs in.
      return answer(number_text::FormatFixed(m_temperature, 1));
    }
    case 'R': {
      // With 3 polls set, three reads go unanswered and the fourth is answered. A negative count
      // is not decremented, so it does not run out. Readings by "*X" are answered all the while.
      if (m_silentPolls != 0) {
        if (m_silentPolls > 0) --m_silentPolls;
        return Reply::None();
      }
      // A register outside the built-in map is shown with six digits, and reads as "000000" if it
      // was never written.
      int digits = m_digits.count(reg) ? m_digits[reg] : 6;
      return answer(Hex(m_registers[reg], digits));
    }
    case 'W': {
      // The value follows the register, space-padded for the set-points.
      std::string value = command.substr(4);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // "*W1F34" stores 0x34 in register 0x1F. A stuck register drops the value just as silently,
      // so only a read-back shows the difference.
      if (!m_stuck || *m_stuck != reg)
        m_registers[reg] = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 16));
      return Reply::None();
    }
    case 'Z':
      ++m_resets;
      m_silentPolls = m_resetPolls;
      return Reply::None();
    default:
      return Reply::None();
  }
}

AthenaSim::AthenaSim(int comNumber) {
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

void AthenaSim::SetTemperature(int celsius) {
  std::lock_guard lock(m_lock);
  m_temperature = celsius;
}
double AthenaSim::Setpoint() {
  std::lock_guard lock(m_lock);
  return m_setpoint;
}
void AthenaSim::SetVersion(std::string version) {
  std::lock_guard lock(m_lock);
  m_version = std::move(version);
}
int AthenaSim::Register(int reg) {
  std::lock_guard lock(m_lock);
  return m_registers[reg];
}

Reply AthenaSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  auto line = [](const std::string& text) { return Reply::Text(text + "\r\n"); };
  if (command == "#01?9") return line("#01" + m_version);
  if (command == "#01R00") return line("#01R00=" + std::to_string(m_temperature));
  // The cast drops the fraction: a set-point of 25.7 is reported as 25.
  if (command == "#01R01") return line("#01R01=" + std::to_string(static_cast<int>(m_setpoint)));
  // Must stand before the raw write below: "#01M01 5.0C" is also 11 characters long and would
  // otherwise land in register 1 without an answer. The accepted command is echoed as the reply.
  if (command.rfind("#01M01 ", 0) == 0 && command.size() > 8 && command.back() == 'C') {
    m_setpoint = number_text::ParseLeadingNumber(command.substr(7));
    return line(command);
  }
  // Registers 00 and 01 do not get here, as the exact matches above have answered them.
  if (command.rfind("#01R", 0) == 0 && command.size() == 6) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", m_registers[std::atoi(command.c_str() + 4)]);
    return line(buf);
  }
  if (command.rfind("#01M", 0) == 0 && command.size() == 11) {
    // "#01M02 0005" stores 5 in register 2: the number is taken from two characters at offset 4,
    // the value from offset 7.
    m_registers[std::atoi(command.substr(4, 2).c_str())] = std::atoi(command.c_str() + 7);
    return Reply::None();
  }
  return line("ERROR");
}

}  // namespace sim

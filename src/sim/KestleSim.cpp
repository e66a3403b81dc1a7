/*
 * Answers the wheel and temperature commands of one board from a small state that tests can read
 * and change. The peer's thread hands each command, without its carriage return, to Respond, which
 * checks it, updates the state and builds the full answer. Setters and getters run on other
 * threads, so m_lock guards the state. Counted overrides let a test replace acknowledgements or
 * replies, or put an error line before a reply.
 */
#include "sim/KestleSim.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
constexpr const char* kMaker = "VELMAR ROROVAZARO LTD";

// The number between "(" and ")" of "P(3)"; false when there is none.
bool Argument(const std::string& command, size_t open, double& value) {
  // `open` is the index of the bracket. For "P(3)" it is 1 and the text between has 4 - 1 - 2 = 1
  // character, "3". "P()" passes this line but fails below on its empty text.
  if (command.size() < open + 2 || command[open] != '(' || command.back() != ')') return false;
  std::string text = command.substr(open + 1, command.size() - open - 2);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}
}  // namespace

KestleSim::KestleSim(int comNumber, int filters) : m_filters(filters) {
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  // Last: a program that finds the number may talk to the device at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

int KestleSim::Position() const {
  std::lock_guard lock(m_lock);
  return m_position;
}
double KestleSim::Setpoint() const {
  std::lock_guard lock(m_lock);
  return m_setpoint;
}
void KestleSim::SetTemperature(double celsius) {
  std::lock_guard lock(m_lock);
  m_temperature = celsius;
}
void KestleSim::SetWheelModel(std::string model) {
  std::lock_guard lock(m_lock);
  m_wheelModel = std::move(model);
}
void KestleSim::SetControllerModel(std::string model) {
  std::lock_guard lock(m_lock);
  m_controllerModel = std::move(model);
}
// The count is used up by acknowledgements of refused commands as well as accepted ones.
void KestleSim::SetAckOverride(int code, int count) {
  std::lock_guard lock(m_lock);
  m_ackOverride = code;
  m_ackOverrideCount = count;
}
void KestleSim::SetReplyOverride(std::string reply, int count) {
  std::lock_guard lock(m_lock);
  m_replyOverride = std::move(reply);
  m_replyOverrideCount = count;
}
void KestleSim::SetWrongPosition(int position) {
  std::lock_guard lock(m_lock);
  m_wrongPosition = position;
}
void KestleSim::SetErrorReport(std::string line, int count) {
  std::lock_guard lock(m_lock);
  m_errorReport = std::move(line);
  m_errorReportCount = count;
}
int KestleSim::SpeedMode() const {
  std::lock_guard lock(m_lock);
  return m_speedMode;
}

// The caller holds m_lock. The error report and the override count down separately and may both
// apply: a report "!E2:-3" before the reply "!P:3" gives "!E2:-3\r!P:3\r". Acknowledgements do not
// pass through here.
std::string KestleSim::Answer(std::string reply) {
  std::string out;
  if (m_errorReportCount > 0) {
    --m_errorReportCount;
    out += m_errorReport + "\r";
  }
  if (m_replyOverrideCount > 0) {
    --m_replyOverrideCount;
    reply = m_replyOverride;
  }
  return out + reply + "\r";
}

// Holds m_lock throughout, so it must read the members directly; calling Position() or another
// locking method from here would lock the same mutex twice.
Reply KestleSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  // The code that is sent, not the check itself, decides whether the callers below carry out the
  // command: they compare the text with "1\r".
  auto ack = [this](bool accepted) {
    int code = accepted ? 1 : -10;
    if (m_ackOverrideCount > 0) {
      --m_ackOverrideCount;
      code = m_ackOverride;
    }
    return std::to_string(code) + "\r";
  };
  char text[64];
  double value = 0;
  if (command == "I?")
    return Reply::Text(Answer(std::string(kMaker) + "," + m_wheelModel + ",1.4,KW-0042"));
  if (command == ">I?")
    return Reply::Text(Answer(std::string(kMaker) + "," + m_controllerModel + ",2.1,TC-0117"));
  if (command == "P?") return Reply::Text(Answer(std::to_string(m_position)));
  // The number must be whole and within 1 to m_filters: with six filters "P(7)" and "P(2.5)" are
  // both refused with -10 and the wheel stays put.
  if (command.rfind("P(", 0) == 0) {
    bool valid = Argument(command, 1, value) && value >= 1 && value <= m_filters &&
                 value == static_cast<int>(value);
    std::string a = ack(valid);
    if (a != "1\r") return Reply::Text(a);
    // The reply names the position actually reached. With a wrong position of 5 set, "P(3)"
    // answers "1\r!P:5\r" and a later "P?" gives 5 as well.
    m_position = m_wrongPosition > 0 ? m_wrongPosition : static_cast<int>(value);
    return Reply::Text(a + Answer("!P:" + std::to_string(m_position)));
  }
  if (command == "H!") {
    std::string a = ack(true);
    if (a != "1\r") return Reply::Text(a);
    m_position = 1;
    return Reply::Text(a + Answer("!H:1"));
  }
  if (command == ">T0?") {
    std::snprintf(text, sizeof text, "%.3f", m_temperature);
    return Reply::Text(Answer(text));
  }
  if (command == ">SP0?") {
    std::snprintf(text, sizeof text, "%.2f", m_setpoint);
    return Reply::Text(Answer(text));
  }
  if (command.rfind(">SP0(", 0) == 0) {
    bool valid = Argument(command, 4, value);
    std::string a = ack(valid);
    if (a == "1\r") m_setpoint = value;
    return Reply::Text(a);
  }
  if (command.rfind("C3(", 0) == 0) {
    bool valid = Argument(command, 2, value);
    std::string a = ack(valid);
    if (a == "1\r") m_speedMode = static_cast<int>(value);
    return Reply::Text(a);
  }
  // An unknown command bypasses the acknowledgement helper, so it uses up no override.
  return Reply::Text("-10\r");
}

}  // namespace sim

/*
 * Answers the commands of two shield controllers from state held in memory. The peer cuts the
 * incoming bytes into commands, and Respond looks at the blanket fault first, then matches the
 * command, changes the state and builds the reply line with the configured ending. Setters and
 * getters share these fields with the peer's thread, so they and Respond lock the object's mutex.
 * A setter that calls another setter leaves the locking to it, because the mutex is not recursive.
 * The constructors register the port number last, when commands can already be answered.
 */
#include "sim/TovrinSims.h"

namespace sim {

namespace {

// Highest of the four bits first: 8 gives "1000" and 3 gives "0011". Higher bits are ignored.
std::string Bits(int bits) {
  std::string d;
  for (int b = 3; b >= 0; --b) d += (bits >> b) & 1 ? '1' : '0';
  return d;
}

// "VU1000*" -> 8; false unless exactly four binary digits follow the prefix.
bool ParseWrite(const std::string& command, const char* prefix, int& bits) {
  if (command.size() != 7 || command.compare(0, 2, prefix) != 0 || command.back() != '*')
    return false;
  // Cleared here so that a caller can reuse the variable for a second attempt. After a false
  // return its value means nothing.
  bits = 0;
  for (size_t i = 2; i < 6; ++i) {
    if (command[i] != '0' && command[i] != '1') return false;
    // Each digit shifts the earlier ones up: "0110" runs through 0, 1, 3 and 6.
    bits = bits << 1 | (command[i] - '0');
  }
  return true;
}

}  // namespace

// --- First model -------------------------------------------------------------

TovrinSim::TovrinSim(int comNumber) {
  // Commands keep their "*" in the record, as the device sends them.
  m_peer.FrameWith(TerminatorFramer("*"));
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

Reply TovrinSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  // Comes before the parsing, so even the writes, which are otherwise silent, get an answer and
  // change nothing.
  if (m_refuse) return Reply::Text(Line("ERROR"));
  auto answer = [&](const char* prefix, const std::string& value) {
    return Reply::Text(Line((m_omitPrefix ? "" : prefix) + value));
  };
  if (command == "TA*") return answer("TMR", m_presence);
  if (command == "TU*") return answer("MMR", Bits(m_mode));
  if (command == "TX*") return answer("SOR", Bits(m_output));
  int bits = 0;
  // A malformed write such as "VU102*" or "VU1020*" fails both parses and ends at the "ERROR"
  // below, so only well-formed writes are silent.
  if (ParseWrite(command, "VU", bits)) {
    if (!m_ignoreWrites) m_mode = bits;
    return Reply::None();
  }
  if (ParseWrite(command, "VX", bits)) {
    if (!m_ignoreWrites) m_output = bits;
    return Reply::None();
  }
  return Reply::Text(Line("ERROR"));
}

int TovrinSim::ModeBits() const {
  std::lock_guard lock(m_lock);
  return m_mode;
}
int TovrinSim::OutputBits() const {
  std::lock_guard lock(m_lock);
  return m_output;
}
void TovrinSim::SetModeBits(int bits) {
  std::lock_guard lock(m_lock);
  // Keeps four bits, the range the reply can show: 0x18 is stored as 8.
  m_mode = bits & 0xF;
}
void TovrinSim::SetOutputBits(int bits) {
  std::lock_guard lock(m_lock);
  m_output = bits & 0xF;
}
bool TovrinSim::IsShieldClosed() const {
  std::lock_guard lock(m_lock);
  // Mode 8 with output 8 is closed and mode 8 with output 0 is open. With mode 0 the output bit
  // does not count, only the automatic flag.
  return m_mode & 8 ? (m_output & 8) != 0 : m_automaticClosed;
}
void TovrinSim::SetAutomaticClosed(bool closed) {
  std::lock_guard lock(m_lock);
  m_automaticClosed = closed;
}
void TovrinSim::SetPresence(int value) {
  // No lock here: SetPresenceText takes it, and locking twice on one thread is not allowed.
  SetPresenceText(std::to_string(value));
}
void TovrinSim::SetPresenceText(std::string text) {
  std::lock_guard lock(m_lock);
  m_presence = std::move(text);
}
void TovrinSim::SetRefuseCommands(bool refuse) {
  std::lock_guard lock(m_lock);
  m_refuse = refuse;
}
void TovrinSim::SetIgnoreWrites(bool ignore) {
  std::lock_guard lock(m_lock);
  m_ignoreWrites = ignore;
}
void TovrinSim::SetOmitPrefix(bool omit) {
  std::lock_guard lock(m_lock);
  m_omitPrefix = omit;
}
void TovrinSim::SetLineEnd(std::string lineEnd) {
  std::lock_guard lock(m_lock);
  m_lineEnd = std::move(lineEnd);
}

// --- Second model ------------------------------------------------------------

Tovrin2Sim::Tovrin2Sim(int comNumber)
    : m_identification("VELMAR ROROVAZARO LTD,TOVRIN,TS-2,01234"),
      m_diagnostics({"firmware : 2.1.4", "cycles : 1841", "solenoid : OK"}) {
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

Reply Tovrin2Sim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  if (m_errors) return Reply::Text(Line("-2 BUSY"));
  if (command == "I?") return Reply::Text(Line(m_identification));
  if (command == "S?" || command == "S0" || command == "S1") {
    platform::Duration delay{0};
    if (command != "S?") {
      // The state changes at once and only the reply waits for the move time, so State() can show
      // the new position before the answer arrives. A stuck shield answers just as late, with its
      // old state: closed and stuck, "S0" gives "S:1".
      if (!m_stuck) m_state = command == "S1" ? 1 : 0;
      delay = m_moveTime;
    }
    // A replacement text changes only the reply, while the state behind it still follows the
    // commands. Setting an empty text brings the normal form back.
    const std::string text = m_stateText.empty() ? "S:" + std::to_string(m_state) : m_stateText;
    return Reply{}.After(delay, Line(text));
  }
  if (command == "D?") {
    // The count includes its own line: three diagnostic lines are announced as 4. An overridden
    // count leaves the lines that follow as they are.
    const int count = m_countOverridden ? m_count : static_cast<int>(m_diagnostics.size()) + 1;
    std::string reply = Line(std::to_string(count));
    for (const auto& line : m_diagnostics) reply += Line(line);
    return Reply::Text(reply);
  }
  if (command == "T?") return Reply::Text(Line(m_temperatures));
  if (command.size() == 3 && command[0] == 'O') {
    // The letter's place here is the index into the override array and must match the order of the
    // Override enum: "OE1" finds 'E' at 1, EXTERNAL.
    const std::string kinds = "MEL";
    const size_t which = kinds.find(command[1]);
    if (which != std::string::npos) {
      if (command[2] == '?') return Reply::Text(Line(m_overrides[which] ? "1" : "0"));
      // Another last character, as in "OM5", falls through to the unknown-command reply, as does
      // an unlisted letter.
      if (command[2] == '0' || command[2] == '1') {
        // Only changes are refused; a query with "?" has already been answered with the stored
        // value.
        if (m_overridesRefused) return Reply::Text(Line("0"));
        m_overrides[which] = command[2] == '1';
        return Reply::Text(Line("1"));
      }
    }
  }
  return Reply::Text(Line("-1 UNKNOWN COMMAND"));
}

void Tovrin2Sim::SetIdentity(std::string manufacturer, std::string model, std::string variant,
                             std::string serial) {
  // The parts are joined unescaped, so a comma inside one of them adds a field to the reply.
  SetIdentificationText(manufacturer + "," + model + "," + variant + "," + serial);
}
void Tovrin2Sim::SetIdentificationText(std::string text) {
  std::lock_guard lock(m_lock);
  m_identification = std::move(text);
}
int Tovrin2Sim::State() const {
  std::lock_guard lock(m_lock);
  return m_state;
}
void Tovrin2Sim::SetState(int state) {
  std::lock_guard lock(m_lock);
  m_state = state;
}
void Tovrin2Sim::SetStuck(bool stuck) {
  std::lock_guard lock(m_lock);
  m_stuck = stuck;
}
void Tovrin2Sim::SetMoveTime(platform::Duration time) {
  std::lock_guard lock(m_lock);
  m_moveTime = time;
}
void Tovrin2Sim::SetStateReplyText(std::string text) {
  std::lock_guard lock(m_lock);
  m_stateText = std::move(text);
}
void Tovrin2Sim::SetDiagnostics(std::vector<std::pair<std::string, std::string>> items) {
  std::vector<std::string> lines;
  // Order and repeated keys are kept. The lines are built before SetDiagnosticsLines takes the
  // lock.
  for (const auto& [key, value] : items) lines.push_back(key + " : " + value);
  SetDiagnosticsLines(std::move(lines));
}
void Tovrin2Sim::SetDiagnosticsLines(std::vector<std::string> lines) {
  std::lock_guard lock(m_lock);
  m_diagnostics = std::move(lines);
}
void Tovrin2Sim::SetDiagnosticsCount(int count) {
  std::lock_guard lock(m_lock);
  // A separate flag lets any number, 0 and negative ones included, serve as the false count. Later
  // changes to the lines do not reset it.
  m_countOverridden = true;
  m_count = count;
}
void Tovrin2Sim::SetTemperaturesText(std::string text) {
  std::lock_guard lock(m_lock);
  m_temperatures = std::move(text);
}
bool Tovrin2Sim::GetOverride(Override which) const {
  std::lock_guard lock(m_lock);
  return m_overrides[which];
}
void Tovrin2Sim::SetOverridesRefused(bool refused) {
  std::lock_guard lock(m_lock);
  m_overridesRefused = refused;
}
void Tovrin2Sim::SetErrorReplies(bool on) {
  std::lock_guard lock(m_lock);
  m_errors = on;
}
void Tovrin2Sim::SetLineEnd(std::string lineEnd) {
  std::lock_guard lock(m_lock);
  m_lineEnd = std::move(lineEnd);
}

}  // namespace sim

/*
 * Parses one typed line and sets the resulting fault on the PtyPeer of the chosen serial ports.
 * The whole line is read and the ports are picked before a peer is touched, so a refused line
 * changes nothing. `said` ends up with either the reason for the refusal or one summary per port,
 * joined by semicolons.
 */
#include "sim/FaultControl.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/InstrumentSim.h"

namespace sim {

namespace {

struct FaultName {
  const char* name;
  Fault fault;
};
const FaultName kFaults[] = {{"none", Fault::None},       {"silent", Fault::Silent},
                             {"garbage", Fault::Garbage}, {"damage", Fault::Damaged},
                             {"late", Fault::Late},       {"partial", Fault::Partial}};

// Takes whole, non-negative decimal numbers only: "12" passes, while "12x", "-3" and "" fail
// because strtol must consume the full text. `value` is overwritten even when the answer is false.
bool Number(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= 0;
}

}  // namespace

bool ApplyFaultCommand(InstrumentSim& instrument, const std::string& line, std::string& said) {
  std::istringstream words(line);
  std::string name;
  if (!(words >> name)) {
    said = "empty command";
    return false;
  }
  const FaultName* fault = nullptr;
  for (const auto& f : kFaults)
    if (name == f.name) fault = &f;
  if (!fault) {
    said = "unknown fault \"" + name + "\" (none, silent, garbage, damage, late, partial)";
    return false;
  }
  int replies = 1;
  int com = 0;
  long offset = 0;
  std::string command;
  // The words may come in any order. One that fits none of the number forms becomes the command
  // filter, and a second such word refuses the line.
  for (std::string word; words >> word;) {
    long value = 0;
    if (word == "always") {
      replies = -1;
    } else if (Number(word, value) && value > 0) {
      replies = static_cast<int>(value);
    } else if (word.rfind("COM", 0) == 0 && Number(word.substr(3), value) && value > 0) {
      com = static_cast<int>(value);
    } else if (word.rfind("at=", 0) == 0 && Number(word.substr(3), value)) {
      offset = value;
    } else if (command.empty()) {
      command = word;
    } else {
      said = "more than one command given (\"" + command + "\", \"" + word + "\")";
      return false;
    }
  }
  std::vector<const InstrumentSimPort*> ports;
  for (const auto& port : instrument.Ports())
    if (port.peer && (com == 0 || port.com == com)) ports.push_back(&port);
  if (ports.empty()) {
    said = com ? "no serial device on COM" + std::to_string(com) : "no serial device";
    return false;
  }
  said.clear();
  for (const InstrumentSimPort* port : ports) {
    PtyPeer& peer = *port->peer;
    // Each setter locks on its own while the peer keeps serving. The filter and the byte go in
    // first, so a command arriving in between cannot meet the new fault with the old filter.
    peer.SetFaultCommands(fault->fault == Fault::None ? std::string() : command);
    peer.SetDamage(static_cast<size_t>(offset));
    peer.SetFault(fault->fault, fault->fault == Fault::None ? -1 : replies);
    if (!said.empty()) said += "; ";
    said += "COM" + std::to_string(port->com) + " (" + port->role + "): " + name;
    if (fault->fault != Fault::None) {
      if (replies < 0)
        said += ", every reply";
      else
        said += ", " + std::to_string(replies) + (replies == 1 ? " reply" : " replies");
      if (!command.empty()) said += " to \"" + command + "\"";
      if (fault->fault == Fault::Damaged) said += ", byte " + std::to_string(offset);
    }
  }
  return true;
}

}  // namespace sim

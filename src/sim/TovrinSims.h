#pragma once
// Firmware of the two Tovrin sun-shield controllers on pseudo-terminals.
//
// TovrinSim, the first model: a set-point controller with outputs SP1 to
// SP4. Commands end with "*" and carry no other terminator; replies are
// lines ended by CR LF:
//   "TA*" -> "TMR<n>"        presence (0 normally, -1: no controller)
//   "TU*" -> "MMR<4 bits>"   mode bits, SP1 first (1 = manual)
//   "TX*" -> "SOR<4 bits>"   output bits, SP1 first (1 = active, shield closed)
//   "VU<4 bits>*", "VX<4 bits>*" write the bits and are not answered
//   anything else            -> "ERROR"
// Tovrin2Sim, the second model: commands and replies end with CR:
//   "I?" -> "<manufacturer>,<model>,<variant>,<serial>"
//   "S?", "S0" (open), "S1" (close) -> "S:0" or "S:1", the state reached
//   "D?" -> a count line N, then N-1 lines "key : value"
//   "T?" -> "PCB:23.5,SOLENOID:41.0"
//   "OM?", "OE?", "OL?" -> "1"/"0"; "OM1", "OM0", ... -> "1" (done)
//   anything else -> "-1 UNKNOWN COMMAND"
// Both record every command (with the peer's usual fault switches) and add
// the faults their controllers are known for.
#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/PtyPeer.h"

namespace sim {

class TovrinSim {
 public:
  // Registers the line as COM `comNumber` when it is not 0.
  explicit TovrinSim(int comNumber = 0);

  PtyPeer& Peer() { return m_peer; }

  int ModeBits() const;  // bit 3 = SP1
  int OutputBits() const;
  void SetModeBits(int bits);
  void SetOutputBits(int bits);
  // SP1 in manual mode: closed while active. In automatic mode the
  // controller's own logic decides (SetAutomaticClosed; open by default).
  bool IsShieldClosed() const;
  void SetAutomaticClosed(bool closed);

  // The number after "TMR" (-1: "no controller connected").
  void SetPresence(int value);
  // The raw text after "TMR" (letters, a number beyond 32 bits ...).
  void SetPresenceText(std::string text);
  // Every command is answered "ERROR".
  void SetRefuseCommands(bool refuse);
  // Writes are taken but change nothing (the read-back then differs).
  void SetIgnoreWrites(bool ignore);
  // Replies come without their "TMR", "MMR" or "SOR".
  void SetOmitPrefix(bool omit);
  // What ends a reply line ("\r\n"; "\n" for a bare line feed).
  void SetLineEnd(std::string lineEnd);

 private:
  Reply Respond(const std::string& command);
  std::string Line(const std::string& text) const { return text + m_lineEnd; }

  mutable std::mutex m_lock;
  int m_mode = 0;
  int m_output = 0;
  bool m_automaticClosed = false;
  std::string m_presence = "0";
  bool m_refuse = false;
  bool m_ignoreWrites = false;
  bool m_omitPrefix = false;
  std::string m_lineEnd = "\r\n";
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

class Tovrin2Sim {
 public:
  enum Override { MANUAL = 0, EXTERNAL = 1, LED = 2 };

  explicit Tovrin2Sim(int comNumber = 0);

  PtyPeer& Peer() { return m_peer; }

  void SetIdentity(std::string manufacturer, std::string model, std::string variant,
                   std::string serial);
  // The raw reply to "I?" in place of the identity (e.g. only two commas).
  void SetIdentificationText(std::string text);

  int State() const;  // 0 open, 1 closed
  void SetState(int state);
  // A stuck shield stays where it is and says so.
  void SetStuck(bool stuck);
  // The shield takes this long (program clock) to answer "S0" and "S1".
  void SetMoveTime(platform::Duration time);
  // The raw line answered to "S?", "S0" and "S1" instead of the state.
  void SetStateReplyText(std::string text);

  void SetDiagnostics(std::vector<std::pair<std::string, std::string>> items);
  // Lines sent as they stand after the count line (a line without ":" ...).
  void SetDiagnosticsLines(std::vector<std::string> lines);
  // The count line says this instead of the number of lines sent.
  void SetDiagnosticsCount(int count);
  void SetTemperaturesText(std::string text);

  bool GetOverride(Override which) const;
  // Override commands are answered "0" (refused) and change nothing.
  void SetOverridesRefused(bool refused);
  // Every command is answered with a line starting with "-".
  void SetErrorReplies(bool on);
  // What ends a reply line ("\r"; "\r\n" for a controller that adds LF).
  void SetLineEnd(std::string lineEnd);

 private:
  Reply Respond(const std::string& command);
  std::string Line(const std::string& text) const { return text + m_lineEnd; }

  mutable std::mutex m_lock;
  std::string m_identification;
  int m_state = 1;
  bool m_stuck = false;
  platform::Duration m_moveTime{0};
  std::string m_stateText;
  std::vector<std::string> m_diagnostics;  // the lines after the count
  bool m_countOverridden = false;
  int m_count = 0;
  std::string m_temperatures = "PCB:23.5,SOLENOID:41.0";
  std::array<bool, 3> m_overrides{};
  bool m_overridesRefused = false;
  bool m_errors = false;
  std::string m_lineEnd = "\r";
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

}  // namespace sim

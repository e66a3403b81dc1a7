#pragma once
// The filter compartment's temperature controllers on pseudo-terminals.
//
// OmegaSim: the CNi32's register store (the built-in RTD heat map at
// power-up), "*X01", "*R%02X", "*W%02X", "*Z02"; replies end with a carriage
// return only. In prefix mode (bit 2 of the bus format, register 0x1F) the
// controller first repeats the command and then answers with its letters
// ("*R1F", "R1F34").
//
// AthenaSim: "#01?9", "#01R00", "#01R01", "#01M01 %.1fC", raw registers;
// replies end with CR LF, and an unknown command gets "ERROR".
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/PtyPeer.h"

namespace sim {

class OmegaSim {
 public:
  explicit OmegaSim(int comNumber);
  PtyPeer& Peer() { return m_peer; }

  void SetTemperature(double celsius);
  // Replaces the "*X01" reply line (without its CR).
  void SetReadingText(std::optional<std::string> text);
  unsigned Register(int reg);
  void SetRegister(int reg, unsigned value);
  void SetPrefixMode(bool on);
  // Writes to the register are ignored.
  void SetStuckRegister(std::optional<int> reg);
  // After "*Z02" the next `polls` register reads go unanswered; -1: the
  // controller never answers again.
  void SetResetPolls(int polls);
  int Resets();

 private:
  Reply Respond(const std::string& command);

  std::mutex m_lock;
  std::map<int, unsigned> m_registers;
  std::map<int, int> m_digits;
  double m_temperature = 23.4;
  std::optional<std::string> m_readingText;
  std::optional<int> m_stuck;
  int m_resetPolls = 3;
  int m_silentPolls = 0;
  int m_resets = 0;
  PtyPeer m_peer;
};

class AthenaSim {
 public:
  explicit AthenaSim(int comNumber);
  PtyPeer& Peer() { return m_peer; }

  void SetTemperature(int celsius);
  double Setpoint();
  void SetVersion(std::string version);
  int Register(int reg);

 private:
  Reply Respond(const std::string& command);

  std::mutex m_lock;
  int m_temperature = 24;
  double m_setpoint = 25.0;
  std::string m_version = "16DCB030 V2.31";
  std::map<int, int> m_registers;
  PtyPeer m_peer;
};

}  // namespace sim

#pragma once
// Firmware of the shutter controllers on a pseudo-terminal: the legacy
// controller (state query and shutter commands only), v2.6 (instrument
// report and diagnostics) and v3 (light sensor, threshold and write
// protection). Commands carry no terminator and are framed by their known
// texts; "#0R" is answered with two raw bytes.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/PtyPeer.h"

namespace sim {

class ShutterSim {
 public:
  enum class Version { Legacy, V26, V3 };

  // Registers the line as COM `comNumber` when it is not 0.
  explicit ShutterSim(Version version, int comNumber = 0);

  PtyPeer& Peer() { return m_peer; }
  Version GetVersion() const { return m_version; }

  bool IsShutterOpen() const;
  void SetShutterOpen(bool open);
  // A stuck shutter ignores the open and close commands.
  void SetStuck(bool stuck);
  // The next `count` state queries are answered with these two bytes.
  void SetStateReplyOverride(std::string twoBytes, int count = 1);

  // The "!0IR" items, in order.
  void SetReport(std::vector<std::pair<std::string, std::string>> items);
  // Extra "!0D" items (the v3 controller adds "bls", "rbk" and "lsa").
  void SetDiagnostics(std::vector<std::pair<std::string, std::string>> items);

  // Version 3: the light sensor and its threshold. "!0TM?" reads the light
  // level the sensor measures.
  void SetLightLevel(int level);
  int Threshold() const;
  void SetThreshold(int threshold);
  bool WriteProtected() const;
  void SetWriteProtected(bool on);
  // The copy kept in memory: "!0TS" saves the active threshold, "!0TR"
  // reloads it.
  int SavedThreshold() const;
  void SetSavedThreshold(int threshold);
  // The shutter follows the light sensor: once opened it stays open only
  // while the light level is above the threshold, closes when the threshold
  // reaches the level and opens again below it.
  void SetLightControlledShutter(bool on);

  // The firmware's reply to one command (the peer's responder; a test's own
  // responder may pass commands on to it).
  Reply Respond(const std::string& command);

 private:
  std::string DiagnosticsReply();
  void SetActiveThreshold(int threshold);

  Version m_version;
  mutable std::mutex m_lock;
  bool m_open = false;
  bool m_stuck = false;
  std::string m_stateOverride;
  int m_stateOverrideCount = 0;
  std::vector<std::pair<std::string, std::string>> m_report;
  std::vector<std::pair<std::string, std::string>> m_diagnostics;
  int m_lightLevel = 300;
  int m_threshold = 500;
  int m_savedThreshold = 500;
  bool m_writeProtect = false;
  bool m_lightControlled = false;
  bool m_openRequested = false;
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

// Cuts the shutter controllers' unterminated commands by their texts.
size_t FrameShutterCommand(std::string_view pending);

}  // namespace sim

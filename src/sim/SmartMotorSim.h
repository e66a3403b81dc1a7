#pragma once
// The filter wheel's SmartMotor on a pseudo-terminal: the standard or the
// legacy motor program, with its echo state (off at power-up and after "Z"),
// the wheel position, shutter and light sensor, the instrument report, the
// debug dump, and switches for the ways a motor goes wrong.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/PtyPeer.h"

namespace sim {

class SmartMotorSim {
 public:
  enum class Program { Standard, Legacy };
  explicit SmartMotorSim(int comNumber, Program program = Program::Standard);

  PtyPeer& Peer() { return m_peer; }

  int Position();
  void SetPosition(int position);
  // Wheel positions; the instrument report ("nof=") says the same.
  void SetFilterCount(int count);
  int Shutter();
  void SetLightSensor(int state);
  bool EchoOn();
  void SetEchoOn(bool on);
  int Resets();
  void SetBanner(std::string banner);
  // The "key=value" items of "GOSUB100"; the count line is their number
  // unless SetReportCountLine gives another.
  void SetReportItems(std::vector<std::string> items);
  void SetReportCountLine(std::optional<std::string> line);

  // Faults. The reply lines of a command (without its echo) are replaced;
  // nullopt: the command is echoed and never answered.
  void OverrideReply(const std::string& command, std::optional<std::string> lines);
  void ClearOverrides();
  // Echoes this text in place of every command.
  void SetWrongEcho(std::optional<std::string> text);
  // "ECHO" is neither obeyed nor echoed.
  void SetRefuseEcho(bool refuse);
  // The wheel stops this many positions beyond the one asked for.
  void SetPositionError(int offset);
  // The shutter does not move.
  void SetShutterStuck(bool stuck);
  // The reply to the command comes this long after its echo.
  void SetReplyDelay(const std::string& command, platform::Duration delay);

 private:
  Reply Respond(const std::string& command);
  std::string Lines(const std::string& command);

  const Program m_program;
  std::mutex m_lock;
  bool m_echo = false;
  int m_filters = 6;
  int m_position = 1;
  int m_g = 0;
  int m_d = 0;
  int m_shutter = 0;
  int m_light = 1;
  int m_resets = 0;
  int m_positionError = 0;
  bool m_refuseEcho = false;
  bool m_shutterStuck = false;
  std::string m_banner;
  std::optional<std::string> m_wrongEcho;
  std::vector<std::string> m_reportItems;
  std::optional<std::string> m_reportCountLine;
  std::map<std::string, std::optional<std::string>> m_overrides;
  std::map<std::string, platform::Duration> m_delays;
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

}  // namespace sim

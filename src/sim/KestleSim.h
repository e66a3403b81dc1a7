#pragma once
// Firmware of the Kestle board on a pseudo-terminal: the wheel ("I?", "P?",
// "P(n)", "H!", "C3(m)") and the temperature controller (">I?", ">T0?",
// ">SP0?", ">SP0(v)") on one line. Commands and answers end with a carriage
// return. An acknowledged command's acknowledgement and reply go out back to
// back in one write, as the board sends them.
#include <mutex>
#include <string>

#include "sim/PtyPeer.h"

namespace sim {

class KestleSim {
 public:
  explicit KestleSim(int comNumber = 0, int filters = 6);

  PtyPeer& Peer() { return m_peer; }

  int Position() const;
  double Setpoint() const;
  void SetTemperature(double celsius);
  void SetWheelModel(std::string model);       // "KESTLE" unless changed
  void SetControllerModel(std::string model);  // "TEMPCTRL" unless changed
  // The next `count` acknowledgements carry this code instead of 1.
  void SetAckOverride(int code, int count = 1);
  // The next `count` replies are this text instead of the answer.
  void SetReplyOverride(std::string reply, int count = 1);
  // Moves end at this position instead of the one asked for (0: off).
  void SetWrongPosition(int position);
  // Sent before each reply for the next `count` replies (e.g. "!E2:-3").
  void SetErrorReport(std::string line, int count = 1);
  int SpeedMode() const;

 private:
  Reply Respond(const std::string& command);
  std::string Answer(std::string reply);

  const int m_filters;
  mutable std::mutex m_lock;
  int m_position = 1;
  double m_temperature = 23.456;
  double m_setpoint = 23.5;
  int m_speedMode = 0;
  std::string m_wheelModel = "KESTLE";
  std::string m_controllerModel = "TEMPCTRL";
  int m_ackOverride = 1;
  int m_ackOverrideCount = 0;
  std::string m_replyOverride;
  int m_replyOverrideCount = 0;
  int m_wrongPosition = 0;
  std::string m_errorReport;
  int m_errorReportCount = 0;
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

}  // namespace sim

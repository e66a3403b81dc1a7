#pragma once
// Firmware of the variable attenuator on a pseudo-terminal: it answers the
// identification "@01 <01 VER" with "<V%d>", both ended by a carriage return.
#include <mutex>
#include <string>

#include "sim/PtyPeer.h"

namespace sim {

class AttenuatorSim {
 public:
  explicit AttenuatorSim(int comNumber = 0, int version = 3);

  PtyPeer& Peer() { return m_peer; }
  // Answers the identification with this text instead (e.g. "ERR\r", "<V3>\n").
  void SetAnswer(std::string bytes);

 private:
  std::mutex m_lock;
  std::string m_answer;
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

}  // namespace sim

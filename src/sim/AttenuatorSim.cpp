#include "sim/AttenuatorSim.h"

namespace sim {

AttenuatorSim::AttenuatorSim(int comNumber, int version)
    : m_answer("<V" + std::to_string(version) + ">\r") {
  m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) {
    std::lock_guard lock(m_lock);
    return command == "@01 <01 VER" ? Reply::Text(m_answer) : Reply::None();
  });
  // Last: a program that finds the number may talk to the device at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

void AttenuatorSim::SetAnswer(std::string bytes) {
  std::lock_guard lock(m_lock);
  m_answer = std::move(bytes);
}

}  // namespace sim

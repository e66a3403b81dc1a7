#include "sim/ZoomLensSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"

namespace sim {

namespace {
const char* const kFixed[] = {"memchk", "frmver", "read_z", "read_f", "read_i", "read_a", "readsz",
                              "readsf", "readsi", "readsa", "init_a", "init_z", "init_f", "init_i",
                              "inc_zf", "inc_zr", "inc_ff", "inc_fr", "inc_if", "inc_ir", "instop"};
const char* const kWithNumbers[] = {"move_z,", "move_f,", "move_i,", "move_a,",
                                    "movesp,", "incsp,",  "s_incz,", "s_incf,",
                                    "s_inci,", "i_tout,", "m_tout,", "fcinit,"};

bool Prefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
}  // namespace

size_t FrameZoomLensCommand(std::string_view pending) {
  bool couldGrow = false;
  for (const char* fixed : kFixed) {
    std::string_view f(fixed);
    if (Prefix(pending, f)) return f.size();
    if (Prefix(f, pending)) couldGrow = true;
  }
  for (const char* prefix : kWithNumbers) {
    std::string_view p(prefix);
    if (Prefix(pending, p)) {
      size_t end = p.size();
      while (end < pending.size() && (std::isdigit(static_cast<unsigned char>(pending[end])) ||
                                      pending[end] == ',' || pending[end] == '-'))
        ++end;
      // The command came in one write: its number ends where the bytes end
      // or where something else begins.
      return end > p.size() ? end : 0;
    }
    if (Prefix(p, pending)) couldGrow = true;
  }
  return couldGrow ? 0 : 1;
}

ZoomLensSim::ZoomLensSim(Kind kind, int comNumber) : m_kind(kind) {
  if (kind == Kind::Banner)
    m_peer.FrameWith(FrameZoomLensCommand);
  else
    m_peer.FrameByTerminator("\r");
  m_peer.SetResponder([this](const std::string& command) { return Respond(command); });
  if (kind == Kind::Banner) {
    m_announce = true;
    m_announcer = std::jthread([this](std::stop_token stop) { Announce(stop); });
  }
  // Last: a program that finds the number may talk to the device at once.
  if (comNumber > 0) m_peer.RegisterAs(comNumber);
}

ZoomLensSim::~ZoomLensSim() {
  m_announcer.request_stop();
  if (m_announcer.joinable()) m_announcer.join();
}

void ZoomLensSim::Announce(std::stop_token stop) {
  // Real time: the program's probe listens 2.5 s of its own clock.
  while (!stop.stop_requested()) {
    if (m_announce && m_peer.HearsTheLine()) m_peer.Send("ZLC TESBIT\r\n");
    for (int i = 0; i < 20 && !stop.stop_requested(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ZoomLensSim::AnswerOnlyAt(int baud) {
  m_peer.HearOnlyAt(baud);
}

void ZoomLensSim::PowerCycle() {
  std::lock_guard lock(m_lock);
  for (int& i : m_init) i = 0;
  if (m_kind == Kind::Banner) m_announce = true;
}

int ZoomLensSim::Zoom() const {
  std::lock_guard lock(m_lock);
  return m_pos[0];
}
int ZoomLensSim::Focus() const {
  std::lock_guard lock(m_lock);
  return m_pos[1];
}
bool ZoomLensSim::Initialized() const {
  std::lock_guard lock(m_lock);
  return m_init[0] == 1 && m_init[1] == 1 && m_init[2] == 1;
}
void ZoomLensSim::SetInitialized(bool initialized) {
  std::lock_guard lock(m_lock);
  for (int& i : m_init) i = initialized ? 1 : 0;
}
int ZoomLensSim::MaxSpeed() const {
  std::lock_guard lock(m_lock);
  return m_maxSpeed;
}
int ZoomLensSim::MoveTimeout() const {
  std::lock_guard lock(m_lock);
  return m_moveTimeout;
}
void ZoomLensSim::SetMoveDuration(int ms) {
  std::lock_guard lock(m_lock);
  m_moveDuration = ms;
}

std::string ZoomLensSim::MemChk() const {
  char text[2048];
  if (m_kind == Kind::Banner) {
    std::snprintf(text, sizeof text,
                  "0:memchk\n1:init_z:%d\n2:init_f:%d\n3:init_i:%d\n4:s_speed:%d\n6:reserved:0\n"
                  "8:z_incsp:%d\n10:f_incsp:%d\n12:i_incsp:%d\n14:s_zoomMin:0\n16:s_zoomMax:1000\n"
                  "18:s_focusMin:0\n20:s_focusMax:1000\n22:s_irisMin:0\n24:s_irisMax:1000\n"
                  "26:zoom_a:12\n28:zoom_b:-3\n30:focus_a:7\n32:focus_b:1\n34:iris_a:5\n"
                  "36:iris_b:2\n38:i_tout:%d\n40:m_tout:%d\n42:fcinit:%d\n",
                  m_init[0], m_init[1], m_init[2], m_maxSpeed, m_inch[0], m_inch[1], m_inch[2],
                  m_initTimeout, m_moveTimeout, m_flying);
  } else {
    std::snprintf(text, sizeof text,
                  "ini sts z:%d f:%d i:%d\nspd mv:%d iZ:%d iF:%d iI:%d\n"
                  "Lens prms z:0,1000 f:0,1000 i:0,1000\nLens intl prms z:12,-3 f:7,1 i:5,2\n"
                  "tout it:%d mv:%d\nfcinit:%d\nSysVal: OK\n",
                  m_init[0], m_init[1], m_init[2], m_maxSpeed, m_inch[0], m_inch[1], m_inch[2],
                  m_initTimeout, m_moveTimeout, m_flying);
  }
  return text;
}

Reply ZoomLensSim::MoveReply(const char* axis, int& position, int target) {
  if (m_moveDuration > m_moveTimeout)
    return Reply{}.After(std::chrono::milliseconds(m_moveTimeout), "Error:timeout\n");
  position = target;
  return Reply{}.After(std::chrono::milliseconds(m_moveDuration),
                       std::string("move_") + axis + ";\n");
}

Reply ZoomLensSim::Respond(const std::string& command) {
  std::lock_guard lock(m_lock);
  m_announce = false;
  auto number = [&](size_t at) { return std::atoi(command.c_str() + at); };
  char text[128];
  if (command.empty()) return Reply::None();
  if (command == "memchk") return Reply::Text(MemChk());
  if (command == "frmver") return Reply::Text("FirmwareVersion:ZLC-2.04\n");
  const char axes[] = {'z', 'f', 'i'};
  for (int a = 0; a < 3; ++a) {
    if (command == std::string("read_") + axes[a] || command == std::string("reads") + axes[a]) {
      std::snprintf(text, sizeof text, "%s,%d\n", command.c_str(), m_pos[a]);
      return Reply::Text(text);
    }
    if (command == std::string("init_") + axes[a]) {
      m_init[a] = 1;
      return Reply{}.After(std::chrono::milliseconds(20), command + ";\n");
    }
  }
  if (command == "read_a" || command == "readsa") {
    std::snprintf(text, sizeof text, "%s,%d,%d,%d\n", command.c_str(), m_pos[0], m_pos[1],
                  m_pos[2]);
    return Reply::Text(text);
  }
  if (command == "init_a") {
    for (int& i : m_init) i = 1;
    return Reply{}.After(std::chrono::milliseconds(100), "init_a_done;\n");
  }
  if (command == "instop") return Reply::Text("instop;\n");
  for (int a = 0; a < 3; ++a)
    if (command.rfind(std::string("move_") + axes[a] + ",", 0) == 0) {
      if (m_init[a] != 1) return Reply::Text("Error:timeout\n");
      const char name[2] = {axes[a], 0};
      return MoveReply(name, m_pos[a], std::clamp(number(7), 0, 1000));
    }
  if (command.rfind("move_a,", 0) == 0) {
    int z = 0, f = 0, i = 0;
    if (std::sscanf(command.c_str(), "move_a,%d,%d,%d", &z, &f, &i) != 3) return Reply::None();
    m_pos[1] = std::clamp(f, 0, 1000);
    m_pos[2] = std::clamp(i, 0, 1000);
    return MoveReply("z", m_pos[0], std::clamp(z, 0, 1000));
  }
  if (command.rfind("movesp,", 0) == 0) {
    m_maxSpeed = number(7);
    return Reply::Text(std::to_string(m_maxSpeed) + "\n");
  }
  if (command.rfind("s_incz,", 0) == 0) m_inch[0] = number(7);
  if (command.rfind("s_incf,", 0) == 0) m_inch[1] = number(7);
  if (command.rfind("s_inci,", 0) == 0) m_inch[2] = number(7);
  if (command.rfind("incsp,", 0) == 0)
    std::sscanf(command.c_str(), "incsp,%d,%d,%d", &m_inch[0], &m_inch[1], &m_inch[2]);
  if (command.rfind("i_tout,", 0) == 0) {
    m_initTimeout = number(7);
    return Reply::Text("i_tout:" + std::to_string(m_initTimeout) + "\n");
  }
  if (command.rfind("m_tout,", 0) == 0) {
    m_moveTimeout = number(7);
    return Reply::Text("m_tout:" + std::to_string(m_moveTimeout) + "\n");
  }
  if (command.rfind("fcinit,", 0) == 0) {
    m_flying = number(7);
    return Reply::Text("fcinit:" + std::to_string(m_flying) + "\n");
  }
  return Reply::None();
}

}  // namespace sim

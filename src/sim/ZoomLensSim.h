#pragma once
// Firmware of the zoom lens controller on a pseudo-terminal. Two kinds: one
// that announces itself with "ZLC TESBIT" and takes bare commands (framed by
// their known texts), answering "memchk" in its numbered form; and a silent
// one that takes commands ended by a carriage return and answers "memchk" in
// seven lines. Answers end with a line feed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sim/PtyPeer.h"

namespace sim {

class ZoomLensSim {
 public:
  enum class Kind { Banner, Silent };
  explicit ZoomLensSim(Kind kind, int comNumber = 0);
  ~ZoomLensSim();

  PtyPeer& Peer() { return m_peer; }
  Kind GetKind() const { return m_kind; }

  // Axis positions and init states.
  int Zoom() const;
  int Focus() const;
  bool Initialized() const;
  void SetInitialized(bool initialized);
  int MaxSpeed() const;
  int MoveTimeout() const;
  // How long a move takes on the program's clock (ms); a move longer than
  // the controller's own move time-out answers "Error:timeout".
  void SetMoveDuration(int ms);
  // Power up again: the banner controller announces itself until its next command.
  void PowerCycle();
  // Hears and answers only at this rate, as the line the program set shows
  // it (0: at any rate, the default).
  void AnswerOnlyAt(int baud);

 private:
  Reply Respond(const std::string& command);
  std::string MemChk() const;
  Reply MoveReply(const char* axis, int& position, int target);
  void Announce(std::stop_token stop);

  const Kind m_kind;
  mutable std::mutex m_lock;
  int m_init[3] = {0, 0, 0};
  int m_pos[3] = {0, 0, 0};  // zoom, focus, iris
  int m_maxSpeed = 200;
  int m_inch[3] = {40, 40, 40};
  int m_initTimeout = 8000;
  int m_moveTimeout = 8000;
  int m_flying = 150;
  int m_moveDuration = 50;
  std::atomic<bool> m_announce{false};
  std::jthread m_announcer;
  PtyPeer m_peer;  // last: it serves on a thread that uses the members above
};

// Cuts bare zoom-lens commands by their known texts; a command with numbers
// takes every digit and comma that has arrived.
size_t FrameZoomLensCommand(std::string_view pending);

}  // namespace sim

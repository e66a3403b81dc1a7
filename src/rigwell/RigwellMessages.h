#pragma once
// What Rigwell's windows and their workers hand each other.
#include <string>

#include "platform/MessageTarget.h"

// A line for the main window's terminal from another thread: the payload is
// a TERMINAL_TEXT.
inline constexpr unsigned WM_TERMINAL_TEXT = platform::WM_USER + 1;

// Kinds of terminal text; each has its colour.
enum TerminalTextKind {
  TERMINAL_PLAIN = 0,  // headings and the legend
  TERMINAL_TX = 1,     // bytes written to a device
  TERMINAL_RX = 2,     // a line received from a device
  TERMINAL_ERROR = 3,
  TERMINAL_SUCCESS = 4,
};

struct TERMINAL_TEXT {
  std::string text;
  int kind = TERMINAL_PLAIN;
};

// Where the main window's results go.
class ITerminalSink {
 public:
  virtual ~ITerminalSink() = default;
  virtual void AppendTerminalText(const std::string& text, int kind) = 0;
};

// The caption of Rigwell's own message boxes.
inline constexpr const char* kRigwellTitle = "Rigwell";
// The first entry of every port list.
inline constexpr const char* kSelectOne = "-- Select One --";

#pragma once
// The serial traffic terminal's text rules: how written and received bytes
// are shown, how received bytes become lines per port, and when the view
// follows new text.
#include <cstdint>
#include <optional>
#include <string>

#include "hardware/serial/SerialPort.h"

// The printable form of a block of bytes: every byte below 0x20 or above
// 0x7E as "[0x%02X]", a line break after the escape of a carriage return or
// a line feed, and a line break at the end unless the text ends in one.
std::string EscapeSerialText(const char* bytes, int length);

// "COM%d >> %s" for a written block.
std::string FormatSerialSent(const SERIAL_MONITOR_MSG& message);

// The colour of a text kind as 0xRRGGBB; -1 for the automatic colour.
int TerminalKindColor(int kind);

// The most lines the terminal keeps: it runs for days, so the oldest lines
// go once there are more.
inline constexpr int kTerminalMaxLines = 20000;

// Collects received bytes into lines, one buffer for the active
// instrument's port and one for its temperature controller's.
class CReceiveLines {
 public:
  // The byte of a received record. A byte of another port is dropped. At a
  // carriage return the buffer's line (its carriage return included) is
  // answered as "COM%d << %s" and the buffer emptied.
  std::optional<std::string> Add(int port, char byte, int instrumentPort, int tempControllerPort);
  const std::string& InstrumentBuffer() const { return m_instrument; }
  const std::string& TempControllerBuffer() const { return m_tempController; }

 private:
  std::string m_instrument;
  std::string m_tempController;
};

// Whether the view follows appended text: the end of the text was in view,
// that is the line holding the old end is not below the first visible line
// plus the number of visible lines.
bool TerminalFollowsEnd(int endLine, int firstVisibleLine, int visibleLines);

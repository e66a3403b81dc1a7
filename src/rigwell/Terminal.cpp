#include "rigwell/Terminal.h"

#include <algorithm>
#include <cstdio>

std::string EscapeSerialText(const char* bytes, int length) {
  std::string out;
  out.reserve(static_cast<size_t>(length > 0 ? length : 0) * 7 + 1);
  for (int i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "[0x%02X]", b);
      out += escape;
      if (b == 0x0D || b == 0x0A) out += '\n';
    } else {
      out += static_cast<char>(b);
    }
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

std::string FormatSerialSent(const SERIAL_MONITOR_MSG& message) {
  // The record's text holds the bytes up to the first zero byte.
  const int length = std::min<int>(message.nLength, static_cast<int>(message.strText.size()));
  return "COM" + std::to_string(message.nPort) + " >> " +
         EscapeSerialText(message.strText.data(), length);
}

int TerminalKindColor(int kind) {
  switch (kind) {
    case 1:
      return 0x00008C;  // dark blue
    case 2:
      return 0xFF8C00;  // orange
    case 3:
      return 0xC80000;  // red
    case 4:
      return 0x008C00;  // green
    default:
      return -1;
  }
}

std::optional<std::string> CReceiveLines::Add(int port, char byte, int instrumentPort,
                                              int tempControllerPort) {
  std::string* buffer = nullptr;
  if (port == instrumentPort)
    buffer = &m_instrument;
  else if (port == tempControllerPort)
    buffer = &m_tempController;
  if (!buffer) return std::nullopt;
  buffer->push_back(byte);
  if (byte != '\r') return std::nullopt;
  std::string line = "COM" + std::to_string(port) + " << " +
                     EscapeSerialText(buffer->data(), static_cast<int>(buffer->size()));
  buffer->clear();
  return line;
}

bool TerminalFollowsEnd(int endLine, int firstVisibleLine, int visibleLines) {
  return endLine <= firstVisibleLine + visibleLines;
}

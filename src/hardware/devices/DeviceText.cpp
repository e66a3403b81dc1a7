#include "hardware/devices/DeviceText.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

std::string LogSafeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 126) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "[0x%02X]", c);
      out += hex;
    }
  }
  return out;
}

std::string TrimText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

bool SplitKeyValue(std::string_view line, std::string& key, std::string& value, bool trim) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) {
    key.clear();
    value.clear();
    return false;
  }
  if (trim) {
    key = TrimText(line.substr(0, eq));
    value = TrimText(line.substr(eq + 1));
  } else {
    key = std::string(line.substr(0, eq));
    value = std::string(line.substr(eq + 1));
  }
  return true;
}

namespace {

bool ParseInt(std::string_view text, int& value, bool whole) {
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  // strtol accepts leading blanks, and so did the devices' "%d" scans.
  if (whole) {
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
  }
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseLeadingInt(std::string_view text, int& value) {
  return ParseInt(text, value, false);
}

bool ParseWholeInt(std::string_view text, int& value) {
  return ParseInt(text, value, true);
}

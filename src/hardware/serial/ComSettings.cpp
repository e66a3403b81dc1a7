#include "hardware/serial/ComSettings.h"

#include <cctype>
#include <climits>
#include <span>

namespace {

bool NameToIndex(std::span<const char* const> table, const std::string& name, int& index) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (name == table[i]) {
      index = static_cast<int>(i);
      return true;
    }
  }
  index = 0;
  return false;
}

bool IndexToName(std::span<const char* const> table, int index, std::string& name) {
  if (index < 0) return false;
  if (static_cast<size_t>(index) >= table.size()) {
    name = table[0];
    return false;
  }
  name = table[static_cast<size_t>(index)];
  return true;
}

// Leading blanks, an optional sign, then digits; anything else ends the
// number (0 when there are no digits), as the C library's atoi reads it.
int32_t DecimalPrefix(const std::string& text, size_t from = 0) {
  size_t i = from;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

void InitCOMSettings(_COM_SETTINGS& settings) {
  settings = _COM_SETTINGS{};
  settings.nPort = 1;
}

_COM_SETTINGS DefaultCOMSettings() {
  _COM_SETTINGS settings;
  InitCOMSettings(settings);
  return settings;
}

bool ParityNameToIndex(const std::string& name, int& index) {
  return NameToIndex(kParityNames, name, index);
}
bool StopBitsNameToIndex(const std::string& name, int& index) {
  return NameToIndex(kStopBitsNames, name, index);
}
bool FlowControlNameToIndex(const std::string& name, int& index) {
  return NameToIndex(kFlowControlNames, name, index);
}

bool ParityIndexToName(int index, std::string& name) {
  return IndexToName(kParityNames, index, name);
}
bool StopBitsIndexToName(int index, std::string& name) {
  return IndexToName(kStopBitsNames, index, name);
}
bool FlowControlIndexToName(int index, std::string& name) {
  return IndexToName(kFlowControlNames, index, name);
}

bool ParityIndexToLetter(int index, char& letter) {
  if (index < 0 || index > 2) {
    letter = kParityLetters[0];
    return false;
  }
  letter = kParityLetters[index];
  return true;
}

bool ParityLetterToIndex(char letter, int& index) {
  for (int i = 0; i < 3; ++i) {
    if (kParityLetters[i] == letter) {
      index = i;
      return true;
    }
  }
  index = 0;
  return false;
}

_COM_SETTINGS ParseCOMSettings(const std::string& port, const std::string& baud,
                               const std::string& dataBits, const std::string& parity,
                               const std::string& stopBits, const std::string& flowControl) {
  _COM_SETTINGS s;
  s.nPort = port.size() > 3 ? DecimalPrefix(port, 3) : 0;
  s.nBaud = DecimalPrefix(baud);
  s.nDataBits = DecimalPrefix(dataBits);
  int index = 0;
  ParityNameToIndex(parity, index);
  s.nParity = index;
  StopBitsNameToIndex(stopBits, index);
  s.nStopBits = index;
  FlowControlNameToIndex(flowControl, index);
  s.nFlowControl = index;
  return s;
}

_COM_SETTINGS ParseCOMSettings(const COM_SETTINGS_TEXT& t) {
  return ParseCOMSettings(t.port, t.baud, t.dataBits, t.parity, t.stopBits, t.flowControl);
}

void COMSettingsToText(const _COM_SETTINGS& s, COM_SETTINGS_TEXT& text) {
  text.port = "COM" + std::to_string(s.nPort);
  text.baud = std::to_string(s.nBaud);
  text.dataBits = std::to_string(s.nDataBits);
  ParityIndexToName(s.nParity, text.parity);
  StopBitsIndexToName(s.nStopBits, text.stopBits);
  FlowControlIndexToName(s.nFlowControl, text.flowControl);
}

/*
 * Converts serial settings between numbers and the texts shown for them. Parity, stop bits and
 * flow control each have a name table whose position is the stored index, and two shared helpers
 * search these tables in both directions. Numbers are read leniently: unreadable text becomes 0
 * and an unknown name becomes index 0, so parsing never reports an error and the caller must check
 * the result where that matters.
 */
#include "hardware/serial/ComSettings.h"

#include <cctype>
#include <climits>
#include <cstdint>

namespace {

bool IndexToName(const std::vector<std::string>& table, int index, std::string& name) {
  if (index < 0) return false;
  if (index >= static_cast<int>(table.size())) {
    // The fallback reads the first entry, so a table must never be empty.
    name = table[0];
    return false;
  }
  name = table[index];
  return true;
}

int NameToIndex(const std::vector<std::string>& table, const std::string& name) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == name) return static_cast<int>(i);
  return -1;
}

bool NameToIndex(const std::vector<std::string>& table, const std::string& name, int& index) {
  // The -1 of a failed search is replaced by 0 below, so the index can be used even when the
  // result is false.
  index = NameToIndex(table, name);
  if (index >= 0) return true;
  index = 0;
  return false;
}

// Leading blanks, an optional sign, then digits; anything else ends the
// number (0 when there are no digits), as the C library's atoi reads it.
int DecimalPrefix(const std::string& text, size_t from = 0) {
  size_t i = from;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The increment steps over either sign, while only a minus sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping after each digit keeps the 64-bit value from overflowing on long input: "3000000000"
    // gives 2147483647, and with a minus sign -2147483647.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

constexpr char kParityLetters[] = {'n', 'o', 'e'};

}  // namespace

void InitCOMSettings(_COM_SETTINGS& settings) {
  settings = _COM_SETTINGS{};
}

const std::vector<std::string>& ParityNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Reordering the names would change the meaning of stored indexes.
  static const std::vector<std::string> names{"None", "Odd", "Even"};
  return names;
}
const std::vector<std::string>& StopBitsNames() {
  static const std::vector<std::string> names{"1", "1.5", "2"};
  return names;
}
const std::vector<std::string>& FlowControlNames() {
  static const std::vector<std::string> names{"None", "Xon/Xoff", "RTS/CTS"};
  return names;
}

bool ParityIndexToName(int index, std::string& name) {
  return IndexToName(ParityNames(), index, name);
}
bool StopBitsIndexToName(int index, std::string& name) {
  return IndexToName(StopBitsNames(), index, name);
}
bool FlowControlIndexToName(int index, std::string& name) {
  return IndexToName(FlowControlNames(), index, name);
}
bool ParityNameToIndex(const std::string& name, int& index) {
  return NameToIndex(ParityNames(), name, index);
}
bool StopBitsNameToIndex(const std::string& name, int& index) {
  return NameToIndex(StopBitsNames(), name, index);
}
bool FlowControlNameToIndex(const std::string& name, int& index) {
  return NameToIndex(FlowControlNames(), name, index);
}
int ParityNameToIndex(const std::string& name) {
  return NameToIndex(ParityNames(), name);
}
int StopBitsNameToIndex(const std::string& name) {
  return NameToIndex(StopBitsNames(), name);
}
int FlowControlNameToIndex(const std::string& name) {
  return NameToIndex(FlowControlNames(), name);
}

bool ParityIndexToLetter(int index, char& letter) {
  // Unlike the name lookups, a negative index also sets the fallback letter.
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

int PortNumberFromText(const std::string& text) {
  // The first three characters are skipped unchecked, and a text of three or fewer, such as "COM",
  // gives 0.
  return text.size() > 3 ? DecimalPrefix(text, 3) : 0;
}

_COM_SETTINGS ParseCOMSettings(const std::string& port, const std::string& baud,
                               const std::string& dataBits, const std::string& parity,
                               const std::string& stopBits, const std::string& flowControl) {
  _COM_SETTINGS s;
  s.port = PortNumberFromText(port);
  s.baud = DecimalPrefix(baud);
  s.dataBits = DecimalPrefix(dataBits);
  // The results of the three lookups can be ignored, since a failed one has already set index 0.
  ParityNameToIndex(parity, s.parity);
  StopBitsNameToIndex(stopBits, s.stopBits);
  FlowControlNameToIndex(flowControl, s.flowControl);
  return s;
}

_COM_SETTINGS ParseCOMSettings(const COM_SETTINGS_TEXT& t) {
  return ParseCOMSettings(t.port, t.baud, t.dataBits, t.parity, t.stopBits, t.flowControl);
}

// Out-of-range indexes do not survive a round trip: parity 5 is written as "None", which parses
// back as 0. A negative index keeps the old text, so a reused structure can carry over an earlier
// name.
void COMSettingsToText(const _COM_SETTINGS& s, COM_SETTINGS_TEXT& text) {
  text.port = "COM" + std::to_string(s.port);
  text.baud = std::to_string(s.baud);
  text.dataBits = std::to_string(s.dataBits);
  ParityIndexToName(s.parity, text.parity);
  StopBitsIndexToName(s.stopBits, text.stopBits);
  FlowControlIndexToName(s.flowControl, text.flowControl);
}

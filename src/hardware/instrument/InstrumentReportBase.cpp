/*
 * Cuts each line of a report at its first separator and passes the trimmed halves to the virtual
 * SetValue, so a derived class can act on each pair as it is parsed.
 */
#include "hardware/instrument/InstrumentReportBase.h"

#include <sstream>

namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string CInstrumentReportBase::GetValue(const std::string& key) const {
  auto it = m_values.find(key);
  return it == m_values.end() ? std::string() : it->second;
}

void CInstrumentReportBase::SetValue(const std::string& key, const std::string& value) {
  m_values[key] = value;
}

void CInstrumentReportBase::Parse(const std::string& text) {
  // An empty separator would match at position 0 of each line and file the whole line under an
  // empty key.
  if (m_separator.empty()) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(m_separator);
    if (at == std::string::npos) continue;
    SetValue(Trim(line.substr(0, at)), Trim(line.substr(at + m_separator.size())));
  }
}

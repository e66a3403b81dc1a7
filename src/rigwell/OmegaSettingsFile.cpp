#include "rigwell/OmegaSettingsFile.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Hex digits from `from` (a leading "0x" skipped), up to the first other
// character; saturates at 0xFFFFFFFF.
uint32_t ReadHex(const std::string& text, size_t from) {
  size_t i = from;
  if (text.compare(i, 2, "0x") == 0) i += 2;
  uint64_t value = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    const char c = text[i];
    value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(c) - 'a' + 10);
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

const OmegaRegisterMap& OmegaRegisterTable() {
  static const OmegaRegisterMap table = RtdHeatSettings();
  return table;
}

std::string FormatOmegaSettingsFile(const std::map<int, int>& values) {
  std::string out = "Reg\tValue\t\tDescription\r\n";
  for (const auto& [reg, entry] : OmegaRegisterTable()) {
    auto it = values.find(reg);
    const int value = it == values.end() ? kRegisterNotRead : it->second;
    char number[16];
    if (value < 0)
      std::snprintf(number, sizeof number, "%X", static_cast<unsigned>(value));
    else
      std::snprintf(number, sizeof number, "%0*X", entry.nDigits, static_cast<unsigned>(value));
    char line[128];
    std::snprintf(line, sizeof line, "0x%02X\t0x%s%s%s\r\n", reg, number,
                  entry.nDigits <= 4 ? "\t\t" : "\t", entry.strName.c_str());
    out += line;
  }
  out += "End of file";
  return out;
}

void ParseOmegaSettings(const std::string& text, OmegaRegisterMap& map) {
  map.clear();
  const OmegaRegisterMap& table = OmegaRegisterTable();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.compare(0, 2, "0x") != 0) continue;
    const size_t d = line.find("0x", 2);
    if (d == std::string::npos) continue;
    // The register is what stands before the separator ahead of the value;
    // the value runs to the end of the line, so its last digit stays even
    // when no name follows.
    const std::string regText = line.substr(0, d > 0 ? d - 1 : 0);
    OMEGA_REGISTER entry;
    entry.nRegister = static_cast<int>(ReadHex(regText, 0));
    entry.nValue = static_cast<int>(ReadHex(line, d));
    if (auto it = table.find(entry.nRegister); it != table.end()) {
      entry.nDigits = it->second.nDigits;
      entry.strName = it->second.strName;
    }
    map[entry.nRegister] = entry;
  }
}

bool ReadOmegaSettingsFile(const std::string& path, OmegaRegisterMap& map) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  ParseOmegaSettings(text.str(), map);
  return true;
}

#include "hardware/devices/OmegaProtocol.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "appbase/util/NumberText.h"

namespace {

constexpr unsigned kMagnitudeMask = 0xFFFFF;
constexpr unsigned kSignBit = 0x800000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text without blanks at either end.
std::string Trimmed(const std::string& line) {
  size_t b = 0, e = line.size();
  while (b < e && IsBlank(line[b])) ++b;
  while (e > b && IsBlank(line[e - 1])) --e;
  return line.substr(b, e - b);
}

std::string Format(const char* format, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

}  // namespace

bool EncodeSetpointWord(double value, unsigned readingConfig, unsigned& word) {
  if (!std::isfinite(value)) return false;
  const int d = static_cast<int>(readingConfig & 7);
  const double magnitude = std::fabs(value);
  if (magnitude > std::ldexp(1.0, 19 - d) - 1.0) return false;
  const double scaled = magnitude * std::pow(10.0, d - 1) + 0.5;
  if (scaled >= kMagnitudeMask + 1.0) return false;
  word = (static_cast<unsigned>(d) << 20) | static_cast<unsigned>(scaled);
  if (value < 0) word |= kSignBit;
  return true;
}

double DecodeSetpointWord(unsigned word) {
  const int d = static_cast<int>((word >> 20) & 7);
  double value = (word & kMagnitudeMask) / std::pow(10.0, d - 1);
  return (word & kSignBit) ? -value : value;
}

bool ParseOmegaHex(const std::string& line, unsigned& value) {
  std::string t = Trimmed(line);
  if (t.empty() || t.size() > 8) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  value = static_cast<unsigned>(std::strtoul(t.c_str(), nullptr, 16));
  return true;
}

bool ParseOmegaReading(const std::string& line, double& value) {
  // The controller writes a decimal point whatever the user's locale is.
  const auto v = number_text::ParseNumber(line);
  if (!v) return false;
  value = *v;
  return true;
}

BusFormatReply ParseBusFormatReply(const std::string& line, unsigned& value) {
  if (line == "*R1F") return BusFormatReply::Ignored;
  if (line.rfind("R1F", 0) == 0) {
    unsigned v = 0;
    value = ParseOmegaHex(line.substr(3), v) ? v : 0;
    return BusFormatReply::Prefixed;
  }
  // Only the controller's own answer says a controller is there: any line
  // would let another device on the port pass for one. A line feed left at
  // the head of the line hides the prefix but not the answer.
  unsigned bare = 0;
  if (ParseOmegaHex(line, bare) || Trimmed(line).rfind("R1F", 0) == 0) return BusFormatReply::Bare;
  return BusFormatReply::Foreign;
}

OmegaRegisterMap RtdHeatSettings() {
  static const OMEGA_REGISTER table[] = {
      {0x01, 0x2000FA, 6, "Temperature Setpoint 1"},
      {0x02, 0x200000, 6, "Temperature Setpoint 2"},
      {0x03, 0x200000, 6, "Reading Offset"},
      {0x04, 0x400000, 6, "Analog Offset"},
      {0x05, 0x0, 4, "ID Code"},
      {0x07, 0x11, 2, "Input Type"},
      {0x08, 0x42, 2, "Reading Config"},
      {0x09, 0x0, 2, "Alarm 1 Config"},
      {0x0A, 0x0, 2, "Alarm 2 Config"},
      {0x0B, 0x3B, 4, "Loop Break Time"},
      {0x0C, 0x1, 2, "Output 1 Configuration"},
      {0x0D, 0x60, 2, "Output 2 Configuration"},
      {0x0E, 0x0, 4, "Ramp Time"},
      {0x0F, 0x9186A0, 6, "ANLSCL"},
      {0x10, 0x25, 2, "COM Settings"},
      {0x11, 0x1, 2, "Display Color"},
      {0x12, 0xA003E8, 6, "Alarm 1 Low"},
      {0x13, 0x200FA0, 6, "Alarm 1 High"},
      {0x14, 0x100001, 6, "Reading Scale"},
      {0x15, 0xA003E8, 6, "Alarm 2 Low"},
      {0x16, 0x200FA0, 6, "Alarm 2 High"},
      {0x17, 0xA, 4, "Proportional Band 1"},
      {0x18, 0x64, 4, "Reset Time 1"},
      {0x19, 0xA, 4, "Rate 1"},
      {0x1A, 0x5, 2, "Cycle 1"},
      {0x1C, 0xC8, 4, "Proportional Band 2"},
      {0x1D, 0x7, 2, "Cycle 2"},
      {0x1E, 0x0, 4, "Soak Time"},
      {0x1F, 0x30, 2, "Bus Format"},
      {0x20, 0x2, 2, "Data Format"},
      {0x21, 0x1, 2, "Address"},
      {0x22, 0x10, 4, "Transit Interval"},
      {0x24, 0x42, 2, "Miscellaneous"},
      {0x25, 0x200000, 6, "C.J. Offset Adjust"},
      {0x26, 0x2A, 2, "Recognition Character"},
      {0x27, 0x0, 2, "% Low"},
      {0x28, 0x63, 2, "% High"},
  };
  OmegaRegisterMap map;
  for (const auto& r : table) map[r.nRegister] = r;
  return map;
}

OmegaRegisterMap RtdHeatCoolSettings() {
  auto map = RtdHeatSettings();
  map[0x02].nValue = 0x2000FF;
  map[0x0D].nValue = 0x63;
  map[0x1C].nValue = 0xA;
  map[0x1D].nValue = 0x5;
  return map;
}

OmegaRegisterMap ThermocoupleHeatSettings() {
  auto map = RtdHeatSettings();
  map[0x07].nValue = 0x4;
  return map;
}

std::string RegisterWriteCommand(int reg, int value, int digits) {
  if (digits < 1 || digits > 6) return {};
  return Format("*W%02X", reg) + Format("%0*X", digits, value);
}

std::string RegisterProgressText(const OMEGA_REGISTER& entry) {
  // The format is made in two steps: the digit count first, then the values.
  char format[64];
  std::snprintf(format, sizeof format, "Setting register 0x%%02X (%%s) to value 0x%%0%dX ...",
                entry.nDigits);
  char text[256];
  std::snprintf(text, sizeof text, format, entry.nRegister, entry.strName.c_str(), entry.nValue);
  return text;
}

std::string RegisterValueText(const OMEGA_REGISTER& entry) {
  return Format("%0*X", entry.nDigits > 0 ? entry.nDigits : 1, entry.nValue);
}

bool IsRegisterWritable(const OMEGA_REGISTER& entry) {
  if (entry.nDigits < 1 || entry.nDigits > 6 || entry.nValue < 0) return false;
  return static_cast<int64_t>(entry.nValue) < (int64_t{1} << (4 * entry.nDigits));
}

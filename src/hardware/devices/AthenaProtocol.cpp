/*
 * Turns single Athena reply lines into values and builds the set-point command. The parsers keep
 * no state, return false for a line that does not fit, and leave the output argument untouched
 * then.
 */
#include "hardware/devices/AthenaProtocol.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "appbase/util/NumberText.h"
#include "hardware/devices/OmegaProtocol.h"

bool ParseAthenaRegisterReply(const std::string& line, const char* tag, int& value) {
  if (line.find(tag) == std::string::npos || line.size() <= 7) return false;
  const char* start = line.c_str() + 7;
  char* end = nullptr;
  // strtol sets errno on overflow but does not reset it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  long v = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseAthenaSetpointReply(const std::string& line, double& value) {
  if (line.find("#01M01") == std::string::npos || line.size() <= 6) return false;
  // In "#01M01 23.5C" strtod skips the space and stops at the C, giving 23.5.
  const char* start = line.c_str() + 6;
  char* end = nullptr;
  double v = std::strtod(start, &end);
  if (end == start || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ParseAthenaVersionReply(const std::string& line, std::string& version) {
  if (line.find("#01") == std::string::npos) return false;
  // A bare "#01" counts as a valid answer with an empty version.
  version = line.size() > 3 ? line.substr(3) : std::string();
  return true;
}

bool ParseAthenaHex(const std::string& line, int& value) {
  unsigned v = 0;
  if (!ParseOmegaHex(line, v)) return false;
  value = static_cast<int>(v);
  return true;
}

std::string AthenaSetpointCommand(double value) {
  // "%03.1f" (never shorter than three characters) with a decimal point
  // whatever the user's locale is.
  return "#01M01 " + number_text::FormatFixed(value, 1) + "C";
}

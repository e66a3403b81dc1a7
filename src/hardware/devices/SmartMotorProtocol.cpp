/*
 * Turns the motor program's answer lines into numbers and report fields, keeping no state between
 * calls. A report line goes through SplitReportLine, and StoreReportItem then writes the field its
 * key selects, with ScanTaggedNumber reading the plain number among them. Failure comes back as
 * false or as a text to log, so one bad item leaves the rest of the record as it was.
 */
#include "hardware/devices/SmartMotorProtocol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "hardware/instrument/InstrumentNames.h"

namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  // A blank text must leave here: substr with npos as its start would throw.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The format must hold exactly two %s, class name first; snprintf cuts a long value to fit the
// buffer.
std::string Error(const char* format, const char* className, const std::string& value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, className, value.c_str());
  return buf;
}

}  // namespace

SmartMotorTimeouts TimeoutsForFilterCount(int numberOfFilters) {
  SmartMotorTimeouts t;
  // Eight filters raise reset and home from 30000 to 45000 ms; any other count, 0 included, keeps
  // the defaults.
  if (numberOfFilters == 8) {
    t.filterChange = 5000;
    t.reset = 45000;
    t.home = 45000;
  }
  return t;
}

bool ScanTaggedNumber(const std::string& line, const char* tag, int& value) {
  std::string prefix = tag ? tag : "";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  const char* start = line.c_str() + prefix.size();
  char* end = nullptr;
  // strtol sets errno only on overflow, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  long v = std::strtol(start, &end, 10);
  // The int limits matter where long is wider than int. On false the caller's value is untouched;
  // "FILT: 3x" with tag "FILT:" gives 3.
  if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool SplitReportLine(const std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

std::string StoreReportItem(_INSTRUMENT_INFO& report, const std::string& key,
                            const std::string& value, const char* className) {
  // Lookups write here first, so a field changes only after its value was found.
  int index = 0;
  if (key == "ver") {
    report.FirmwareVersion = value;
  } else if (key == "dev") {
    if (!InstrumentModelKeyToIndex(value, index))
      return Error("%s::ProcessString() Invalid device type detected. (dev = %s", className, value);
    report.Model = index;
  } else if (key == "nof") {
    int n = 0;
    // A text without a number keeps the old count and, unlike the table lookups, returns no error
    // line.
    if (ScanTaggedNumber(value, "", n)) report.NumberOfFilters = n;
  } else if (key == "fsz") {
    report.FilterSize = value;
  } else if (key == "sht") {
    if (!ShutterKeyToIndex(value, index))
      return Error("%s::ProcessString() Invalid shutter type detected. (sht = %s)", className,
                   value);
    report.Shutter = index;
  } else if (key == "mot") {
    if (!MotorKeyToIndex(value, index))
      return Error("%s::ProcessString() Invalid motor type detected. (mot = %s)", className, value);
    report.Motor = index;
  } else if (key == "prc") {
    if (!ProcessingIntelligenceKeyToIndex(value, index))
      return Error("%s::ProcessString() Invalid processing intelligence type detected. (prc = %s)",
                   className, value);
    report.ProcessingIntelligence = index;
  } else if (key == "tct") {
    // Controllers report their series with a suffix ("CNI32-...").
    std::string v = value.compare(0, 5, "CNI32") == 0 ? std::string("CNI32") : value;
    if (!TempControllerKeyToIndex(v, index))
      return Error("%s::ProcessString() Invalid temperature controller type detected. (tct = %s)",
                   className, value);
    report.TempController = index;
  } else if (key == "cam") {
    if (!CameraTypeKeyToType(value, index))
      return Error("%s::ProcessString() Invalid camera type detected. (cam = %s)", className,
                   value);
    report.Camera = index;
  }
  return {};
}

_INSTRUMENT_INFO UnknownReport() {
  return _INSTRUMENT_INFO{};
}

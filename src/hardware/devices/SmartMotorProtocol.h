#pragma once
// The SmartMotor program's reply forms and its report, as pure functions.
#include <string>

#include "hardware/instrument/InstrumentSettings.h"

// The six time-outs of "Filterwheel Timeouts", in milliseconds.
struct SmartMotorTimeouts {
  int echo = 500;
  int command = 2000;
  int filterChange = 3000;
  int reset = 30000;
  int home = 30000;
  int report = 5000;
  bool operator==(const SmartMotorTimeouts&) const = default;
};

// The time-outs a wheel of that many filters needs (an 8-position wheel
// turns further).
SmartMotorTimeouts TimeoutsForFilterCount(int numberOfFilters);

// `tag` followed by a decimal number, as "FILT:%d" scans it (blanks before
// the number are skipped, whatever follows it is not looked at). An empty
// tag scans a bare "%d".
bool ScanTaggedNumber(const std::string& line, const char* tag, int& value);

// The report's "key=value" line, split at the first "=" with both sides
// trimmed; false when there is no "=".
bool SplitReportLine(const std::string& line, std::string& key, std::string& value);

// Stores one report item into the record by its key. Unknown keys are
// ignored; a value that names nothing in its table leaves the field and
// returns the error line to log (empty otherwise), in the name of the class
// that read the report (the shutter controllers send the same report).
std::string StoreReportItem(_INSTRUMENT_INFO& report, const std::string& key,
                            const std::string& value, const char* className = "CSmartMotor");

// The record a report starts from: empty texts, no filters, unknown
// shutter, motor, processing intelligence, controller and camera.
_INSTRUMENT_INFO UnknownReport();

inline constexpr const char* kSmartMotorBanner = "** Velmar Verizireda Ltd. **";

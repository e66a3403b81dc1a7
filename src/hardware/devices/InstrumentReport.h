#pragma once
// The instrument report that the wheel and shutter controllers send as
// "key=value" items ("ver", "dev", "nof", "fsz", "sht", "mot", "prc", "tct",
// "cam"), read into an _INSTRUMENT_INFO.
#include <string>

#include "hardware/instrument/InstrumentSettings.h"

class CLogFile;

// The unknown state a report starts from: empty texts, no filters, -1 for
// shutter, motor, processing intelligence, temperature controller and
// camera, 0 for the rest.
void ResetInstrumentReport(_INSTRUMENT_INFO& report);

// Stores one item by its key (exact); a value that is not in its key table
// leaves the field and logs "<className>::ProcessString() Invalid ... type
// detected." as an error. Other keys are ignored.
void ApplyInstrumentReportItem(const char* className, const std::string& key,
                               const std::string& value, _INSTRUMENT_INFO& report, CLogFile* log);

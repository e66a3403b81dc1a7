#pragma once
// What the photometer modes share: auto-reset events for the photometer's
// outcomes, the order of acquisition names (which gives the data-file
// indices), and the names of the ".crvdat" data files of a schedule.
#include <string>

#include "appbase/util/SystemTime.h"
#include "scheduler/SchedulerHost.h"

class CLogFile;

SchedulerEventPtr NewPhotometerEvent();

// The ordinal order of the names' UTF-16 code units (case-sensitive), in
// which the schedule numbers its data files.
bool Utf16OrdinalLess(const std::string& a, const std::string& b);
struct Utf16OrdinalOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return Utf16OrdinalLess(a, b);
  }
};

// "YYYYMMDD_hhmmss" of a stamp.
std::string PhotometerFileStamp(const SYSTEMTIME& stamp);
// "<site>_<stamp>_<label>.crvdat", the site ID and label cleaned of path
// separators, "..", "%" and control characters as for images.
std::string PhotometerDataFileName(const std::string& siteId, const SYSTEMTIME& stamp,
                                   const std::string& label);
// The dated folder "<root>/YYYY/MM/DD" of a stamp.
std::string PhotometerDataFolder(const std::string& root, const SYSTEMTIME& stamp);

// The path of a schedule's data file of `label` in the set stamped `stamp`.
// A set renewed after a standby within the period that named it would meet
// the files of before the standby, which are never overwritten: such a file
// is named by the set's exact start `exact` instead, and when that is taken
// too a number is added ("_2", "_3", ...). The new name is logged.
std::string FreePhotometerDataFilePath(const std::string& root, const std::string& siteId,
                                       const SYSTEMTIME& stamp, const SYSTEMTIME& exact,
                                       const std::string& label, CLogFile* log);

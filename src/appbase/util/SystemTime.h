#pragma once
// UTC times as SYSTEMTIME records, with arithmetic through the count of
// 100-nanosecond intervals since 1601-01-01 (the FILETIME count).
#include <cstdint>
#include <string>

#include "appbase/util/Types.h"
#include "platform/Clock.h"

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

// The current UTC time of the program's clock.
SYSTEMTIME GetUtcSystemTime();

SYSTEMTIME AddSeconds(SYSTEMTIME time, uint32_t count);
SYSTEMTIME AddMilliseconds(SYSTEMTIME time, uint32_t count);
SYSTEMTIME AddMicroseconds(SYSTEMTIME time, uint32_t count);
SYSTEMTIME SubtractMilliseconds(SYSTEMTIME time, uint32_t count);
SYSTEMTIME SubtractMicroseconds(SYSTEMTIME time, uint32_t count);

// a minus b in whole milliseconds, truncated toward zero (low 32 bits).
int32_t DiffSystemTimeMs(SYSTEMTIME a, SYSTEMTIME b);
// TRUE when a is the all-zero (unset) time, else a < b (or a <= b).
BOOL IsSystemTimeBefore(SYSTEMTIME a, SYSTEMTIME b, BOOL orEqual = FALSE);
BOOL SystemTimeEquals(SYSTEMTIME a, SYSTEMTIME b);
BOOL IsZeroSystemTime(SYSTEMTIME time);

SYSTEMTIME TruncateToDay(SYSTEMTIME time);
SYSTEMTIME TruncateToHour(SYSTEMTIME time);
SYSTEMTIME TruncateToMinute(SYSTEMTIME time);
SYSTEMTIME TruncateToSecond(SYSTEMTIME time);

// "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"
std::string SystemTimeToIsoString(SYSTEMTIME time);

// 100-ns count since 1601-01-01; 0 for a record that is not a valid date.
uint64_t SystemTimeToFileTime64(SYSTEMTIME time);
SYSTEMTIME FileTime64ToSystemTime(uint64_t count);

// Conversions to and from the platform clock's time points.
SYSTEMTIME UtcTimeToSystemTime(platform::UtcTime t);
platform::UtcTime SystemTimeToUtcTime(SYSTEMTIME time);

inline constexpr uint64_t kFileTimePerMicrosecond = 10;
inline constexpr uint64_t kFileTimePerMillisecond = 10'000;
inline constexpr uint64_t kFileTimePerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11'644'473'600;

#include "appbase/util/SystemTime.h"

#include <cstdio>

namespace {

constexpr uint64_t kPerDay = 86'400ull * kFileTimePerSecond;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kDays1601To1970 = kFileTimeUnixEpochSeconds / 86'400;

SYSTEMTIME Shift(SYSTEMTIME time, int64_t delta) {
  return FileTime64ToSystemTime(
      static_cast<uint64_t>(static_cast<int64_t>(SystemTimeToFileTime64(time)) + delta));
}

}  // namespace

uint64_t SystemTimeToFileTime64(SYSTEMTIME t) {
  if (t.wYear < 1601 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 ||
      t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
    return 0;
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDays1601To1970;
  uint64_t seconds =
      static_cast<uint64_t>(days) * 86'400ull + t.wHour * 3600ull + t.wMinute * 60ull + t.wSecond;
  return seconds * kFileTimePerSecond + t.wMilliseconds * kFileTimePerMillisecond;
}

SYSTEMTIME FileTime64ToSystemTime(uint64_t count) {
  SYSTEMTIME t;
  uint64_t days = count / kPerDay;
  uint64_t rest = count % kPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(days) - kDays1601To1970, y, m, d);
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  uint64_t ms = rest / kFileTimePerMillisecond;
  t.wMilliseconds = static_cast<WORD>(ms % 1000);
  uint64_t s = ms / 1000;
  t.wSecond = static_cast<WORD>(s % 60);
  t.wMinute = static_cast<WORD>((s / 60) % 60);
  t.wHour = static_cast<WORD>(s / 3600);
  return t;
}

SYSTEMTIME UtcTimeToSystemTime(platform::UtcTime t) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  int64_t ft = (us + kFileTimeUnixEpochSeconds * 1'000'000) * 10;
  return FileTime64ToSystemTime(ft < 0 ? 0 : static_cast<uint64_t>(ft));
}

platform::UtcTime SystemTimeToUtcTime(SYSTEMTIME time) {
  int64_t ft = static_cast<int64_t>(SystemTimeToFileTime64(time));
  int64_t us = ft / 10 - kFileTimeUnixEpochSeconds * 1'000'000;
  return platform::UtcTime(
      std::chrono::duration_cast<platform::UtcTime::duration>(std::chrono::microseconds(us)));
}

SYSTEMTIME GetUtcSystemTime() {
  return UtcTimeToSystemTime(platform::GetClock().UtcNow());
}

SYSTEMTIME AddSeconds(SYSTEMTIME time, uint32_t count) {
  return Shift(time, static_cast<int64_t>(count) * kFileTimePerSecond);
}
SYSTEMTIME AddMilliseconds(SYSTEMTIME time, uint32_t count) {
  return Shift(time, static_cast<int64_t>(count) * kFileTimePerMillisecond);
}
SYSTEMTIME AddMicroseconds(SYSTEMTIME time, uint32_t count) {
  return Shift(time, static_cast<int64_t>(count) * kFileTimePerMicrosecond);
}
SYSTEMTIME SubtractMilliseconds(SYSTEMTIME time, uint32_t count) {
  return Shift(time, -static_cast<int64_t>(count) * kFileTimePerMillisecond);
}
SYSTEMTIME SubtractMicroseconds(SYSTEMTIME time, uint32_t count) {
  return Shift(time, -static_cast<int64_t>(count) * kFileTimePerMicrosecond);
}

int32_t DiffSystemTimeMs(SYSTEMTIME a, SYSTEMTIME b) {
  int64_t diff = static_cast<int64_t>(SystemTimeToFileTime64(a)) -
                 static_cast<int64_t>(SystemTimeToFileTime64(b));
  return static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>(diff / static_cast<int64_t>(kFileTimePerMillisecond))));
}

BOOL IsZeroSystemTime(SYSTEMTIME t) {
  return t.wYear == 0 && t.wMonth == 0 && t.wDayOfWeek == 0 && t.wDay == 0 && t.wHour == 0 &&
                 t.wMinute == 0 && t.wSecond == 0 && t.wMilliseconds == 0
             ? TRUE
             : FALSE;
}

BOOL IsSystemTimeBefore(SYSTEMTIME a, SYSTEMTIME b, BOOL orEqual) {
  if (IsZeroSystemTime(a)) return TRUE;
  uint64_t fa = SystemTimeToFileTime64(a), fb = SystemTimeToFileTime64(b);
  return (orEqual ? fa <= fb : fa < fb) ? TRUE : FALSE;
}

BOOL SystemTimeEquals(SYSTEMTIME a, SYSTEMTIME b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
                 a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
                 a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds
             ? TRUE
             : FALSE;
}

SYSTEMTIME TruncateToDay(SYSTEMTIME t) {
  t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
  return t;
}
SYSTEMTIME TruncateToHour(SYSTEMTIME t) {
  t.wMinute = t.wSecond = t.wMilliseconds = 0;
  return t;
}
SYSTEMTIME TruncateToMinute(SYSTEMTIME t) {
  t.wSecond = t.wMilliseconds = 0;
  return t;
}
SYSTEMTIME TruncateToSecond(SYSTEMTIME t) {
  t.wMilliseconds = 0;
  return t;
}

std::string SystemTimeToIsoString(SYSTEMTIME t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return buf;
}

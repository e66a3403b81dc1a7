/*
 * Checks calendar time arithmetic, UUID text, version strings, the GPIB device list and the
 * exception base class. The time tests build their inputs with Make and mostly compare ISO text,
 * which shows a wrong carry or a lost millisecond directly. Times pass through a 64-bit count of
 * 100 ns steps since 1601, while SYSTEMTIME itself holds whole milliseconds, and several expected
 * values follow from that difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <vector>

#include "Version.h"
#include "appbase/util/CustomException.h"
#include "appbase/util/GlobalFunctions.h"
#include "appbase/util/SystemTime.h"
#include "appbase/util/UuidUtil.h"
#include "support/TestSupport.h"

namespace {

// The day of the week is not an argument: the trip through the 64-bit count and back works it out
// from the date. The tests that read wDayOfWeek rely on this.
SYSTEMTIME Make(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return FileTime64ToSystemTime(SystemTimeToFileTime64(t));  // fills the day of week
}

TEST(SystemTime, Arithmetic) {
  // 59.500 s plus 600 ms is 60.100 s, so the carry runs through minute, hour, day and month into
  // the new year.
  SYSTEMTIME t = AddMilliseconds(Make(2023, 12, 31, 23, 59, 59, 500), 600);
  EXPECT_EQ(SystemTimeToIsoString(t), "2024-01-01T00:00:00.100Z");
  EXPECT_EQ(t.wDayOfWeek, 1);  // a Monday
  EXPECT_EQ(SystemTimeToIsoString(SubtractMilliseconds(t, 600)), "2023-12-31T23:59:59.500Z");
  // 86400 seconds are one day, and 2024 is a leap year, so the result is 29 February.
  EXPECT_EQ(SystemTimeToIsoString(AddSeconds(Make(2024, 2, 28, 12, 0, 0, 0), 86400)),
            "2024-02-29T12:00:00.000Z");
  // 2500 microseconds are 2.5 ms, and the half millisecond is cut off, not rounded up.
  EXPECT_EQ(SystemTimeToIsoString(AddMicroseconds(Make(2024, 1, 1, 0, 0, 0, 0), 2500)),
            "2024-01-01T00:00:00.002Z");
  // One microsecond before midnight is .999999 s, which is cut to .999.
  EXPECT_EQ(SystemTimeToIsoString(SubtractMicroseconds(Make(2024, 1, 1, 0, 0, 0, 0), 1)),
            "2023-12-31T23:59:59.999Z");
  EXPECT_EQ(SystemTimeToFileTime64(Make(1601, 1, 1, 0, 0, 0, 0)), 0u);
  // From 1601 to 1970 there are 134774 days, or 11644473600 seconds, each of ten million steps.
  EXPECT_EQ(SystemTimeToFileTime64(Make(1970, 1, 1, 0, 0, 0, 0)), 116444736000000000ull);
  EXPECT_EQ(Make(1970, 1, 1, 0, 0, 0, 0).wDayOfWeek, 4);  // a Thursday
}

TEST(SystemTime, DifferenceAndComparison) {
  SYSTEMTIME a = Make(2024, 3, 5, 7, 8, 9, 10);
  // 15000 steps of 100 ns are 1.5 ms, but the SYSTEMTIME keeps only the whole millisecond. The
  // differences below are therefore exactly 1 and -1.
  SYSTEMTIME b = FileTime64ToSystemTime(SystemTimeToFileTime64(a) + 15000);  // 1.5 ms later
  EXPECT_EQ(DiffSystemTimeMs(b, a), 1);
  EXPECT_EQ(DiffSystemTimeMs(a, b), -1);
  EXPECT_EQ(DiffSystemTimeMs(AddSeconds(a, 3600), a), 3600000);
  SYSTEMTIME zero;
  EXPECT_TRUE(IsSystemTimeBefore(zero, a));
  // A zero time counts as before even another zero time, unlike the equal times on the next line.
  EXPECT_TRUE(IsSystemTimeBefore(zero, zero));
  EXPECT_FALSE(IsSystemTimeBefore(a, a));
  // The third argument makes equal times count as before.
  EXPECT_TRUE(IsSystemTimeBefore(a, a, TRUE));
  EXPECT_TRUE(IsSystemTimeBefore(a, b));
  EXPECT_FALSE(IsSystemTimeBefore(b, a, TRUE));
  EXPECT_TRUE(SystemTimeEquals(a, Make(2024, 3, 5, 7, 8, 9, 10)));
  EXPECT_FALSE(SystemTimeEquals(a, b));
}

TEST(SystemTime, TruncateAndText) {
  SYSTEMTIME t = Make(2024, 3, 5, 10, 17, 42, 250);
  SYSTEMTIME h = TruncateToHour(t);
  EXPECT_EQ(SystemTimeToIsoString(h), "2024-03-05T10:00:00.000Z");
  EXPECT_EQ(h.wDayOfWeek, t.wDayOfWeek);
  EXPECT_EQ(SystemTimeToIsoString(TruncateToDay(t)), "2024-03-05T00:00:00.000Z");
  EXPECT_EQ(SystemTimeToIsoString(TruncateToMinute(t)), "2024-03-05T10:17:00.000Z");
  EXPECT_EQ(SystemTimeToIsoString(TruncateToSecond(t)), "2024-03-05T10:17:42.000Z");
  EXPECT_EQ(SystemTimeToIsoString(Make(2024, 3, 5, 7, 8, 9, 10)), "2024-03-05T07:08:09.010Z");
}

TEST(SystemTime, FollowsTheProgramClock) {
  testing_support::FastClockScope clock(1e-9);
  // The result can match only if GetUtcSystemTime reads the program clock set here; the system
  // clock would give another date.
  clock.clock().SetUtc(SystemTimeToUtcTime(Make(2030, 6, 1, 12, 0, 0, 0)));
  EXPECT_EQ(SystemTimeToIsoString(GetUtcSystemTime()), "2030-06-01T12:00:00.000Z");
}

TEST(Uuid, TextForm) {
  UUID id;
  CreateUuid(id);
  EXPECT_FALSE(IsNilUuid(id));
  std::string text = UuidToString(id);
  ASSERT_EQ(text.size(), 36u);
  for (size_t i = 0; i < text.size(); ++i) {
    // The dashes separate groups of 8, 4, 4, 4 and 12 hex digits, 36 characters in total.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(text[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i]))
          << text;
  }
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  UUID parsed;
  // Parsing accepts upper case although the output is lower case. A text in braces or one
  // character short is refused.
  ASSERT_TRUE(StringToUuid(parsed, upper));
  EXPECT_EQ(parsed, id);
  EXPECT_FALSE(StringToUuid(parsed, "{" + text + "}"));
  EXPECT_FALSE(IsValidUuidString(text.substr(1)));
  EXPECT_FALSE(IsValidUuidString(""));
  UUID nil;
  NilUuid(nil);
  EXPECT_EQ(UuidToString(nil), "00000000-0000-0000-0000-000000000000");
}

TEST(GlobalFunctions, Versions) {
  EXPECT_EQ(CGlobalFunctions::FormatVersionString("2.0.7.0"), "2.0.7");
  EXPECT_EQ(CGlobalFunctions::FormatVersionString("2.0.7.3"), "2.0.7.3");
  EXPECT_EQ(CGlobalFunctions::FormatVersionString("1.4.23.1"), "1.4.23.1");
  EXPECT_EQ(CGlobalFunctions::FormatVersionString(""), "");
  EXPECT_EQ(CGlobalFunctions::GetVersionInfoString(nullptr, "Missing"), "");
  // Each thread writes only its own element, so the vector needs no lock. The joins must come
  // before the results are read.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = CGlobalFunctions::GetFileVersion(); });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(seen[0].empty());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), 8);
  EXPECT_EQ(seen[0], CGlobalFunctions::FormatVersionString(
                         CGlobalFunctions::GetVersionInfoString(nullptr, "FileVersion")));
  // Both versions are the project version that the build gives.
  std::string expected = std::to_string(CORVANE_VERSION_MAJOR) + "." +
                         std::to_string(CORVANE_VERSION_MINOR) + "." +
                         std::to_string(CORVANE_VERSION_PATCH);
  if (CORVANE_VERSION_BUILD >= 1) expected += "." + std::to_string(CORVANE_VERSION_BUILD);
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(CGlobalFunctions::GetProductVersion(), expected);
}

// The map is both input and output: the missing entry 5 is added, while the name already stored
// under 14 is kept.
TEST(GlobalFunctions, GpibDevicesKeepExistingNames) {
  std::map<short, std::string> devices{{14, "My Ammeter"}};
  EXPECT_TRUE(CGlobalFunctions::GetGpibDevices(nullptr, 0, devices));
  EXPECT_EQ(devices, (std::map<short, std::string>{{5, "HP Power Supply"}, {14, "My Ammeter"}}));
}

// A derived exception only fills m_message; what() of the base class then returns that text, also
// through a std::exception reference.
class DeviceNotFound : public Utilities::CustomException {
 public:
  explicit DeviceNotFound(const std::string& name) {
    m_message = "Device not found [name=" + name + "]";
  }
};

TEST(CustomException, CarriesItsMessage) {
  try {
    throw DeviceNotFound("wheel");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Device not found [name=wheel]");
  }
  EXPECT_STREQ(Utilities::CustomException().what(), "");
}

}  // namespace

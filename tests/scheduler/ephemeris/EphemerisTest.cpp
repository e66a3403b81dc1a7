#include "scheduler/ephemeris/Ephemeris.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "scheduler/schedule/SiteParameters.h"
#include "support/TestSupport.h"

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

CSiteParameters MakeSite(double latitude, double longitude, double elevation, double pressure,
                         double temperature) {
  CSiteParameters site;
  site.SetParameters("S", "I", latitude, longitude, elevation, pressure, temperature, 0, 0, 0, TRUE,
                     TRUE);
  return site;
}

TEST(EphemerisTime, DayNumbersAndCalendarDates) {
  struct Case {
    int month;
    double day;
    int year;
    double dj;
  } cases[] = {
      {1, 1.0, 2000, 36524.5},     {1, 0.5, 1900, 0.0},      {10, 4.0, 1582, -115860.5},
      {10, 15.0, 1582, -115859.5}, {3, 20.0, 2024, 45369.5}, {2, 29.0, 2024, 45349.5},
      {12, 31.0, 1899, -0.5},      {1, 1.5, 2000, 36525.0},
  };
  for (const auto& c : cases) {
    double dj = 0.0;
    CEphemeris::JulianDay(c.month, c.day, c.year, dj);
    EXPECT_DOUBLE_EQ(dj, c.dj) << c.year << "-" << c.month << "-" << c.day;
    if (c.day < 1.0) continue;  // day 0 is the last day of the month before
    int month = 0, year = 0;
    double day = 0.0;
    CEphemeris::CalendarDate(c.dj, month, day, year);
    EXPECT_EQ(month, c.month) << c.dj;
    EXPECT_EQ(year, c.year) << c.dj;
    EXPECT_NEAR(day, c.day, 1e-9) << c.dj;
  }
}

TEST(EphemerisTime, SiderealTime) {
  double dj0 = 0.0, gst = 0.0;
  CEphemeris::JulianDay(1, 1.0, 2000, dj0);
  CEphemeris::SiderealTime(dj0, 0.0, gst);
  EXPECT_NEAR(gst, 6.6645, 5e-5);
  // Against ERFA's mean sidereal time over a span of dates and hours.
  for (int year : {1990, 2000, 2013, 2024, 2033}) {
    for (int hour : {0, 7, 19}) {
      CEphemeris::JulianDay(6, 17.0, year, dj0);
      CEphemeris::SiderealTime(dj0, hour, gst);
      double u1 = 0.0, u2 = 0.0;
      ASSERT_EQ(eraCal2jd(year, 6, 17, &u1, &u2), 0);
      u2 += hour / 24.0;
      double erfa = eraGmst82(u1, u2) / (2 * std::numbers::pi) * 24.0;
      double diff = std::remainder(gst - erfa, 24.0);
      EXPECT_LT(std::fabs(diff) * 3600.0, 0.5) << year << " " << hour << "h";  // seconds of time
    }
  }
}

TEST(EphemerisCheck, ReferenceInstant) {
  // 2024-03-20 12:00:00 UTC at 52 N, 13.4 E, 100 m, 1013.25 mb, 10 C.
  auto site = MakeSite(52.0, 13.4, 100.0, 1013.25, 10.0);
  CEphemeris e(&site);
  double phase = 0.0;
  EXPECT_NEAR(e.SunElevation(2024, 3, 20, 12, 0, 0), 37.258, 5e-4);
  EXPECT_NEAR(e.MoonElevation(2024, 3, 20, 12, 0, 0, phase), 0.833, 5e-4);
  EXPECT_NEAR(phase, 70.968, 5e-4);
}

TEST(EphemerisCheck, NoSiteGivesZero) {
  CEphemeris e(nullptr);
  double phase = 12.0;
  EXPECT_EQ(e.SunElevation(2024, 3, 20, 12, 0, 0), 0.0);
  EXPECT_EQ(e.MoonElevation(2024, 3, 20, 12, 0, 0, phase), 0.0);
  EXPECT_EQ(phase, 0.0);
  EXPECT_EQ(e.GetMoonPhase(), 0.0);
}

TEST(EphemerisCheck, CurrentTimeComesFromTheProgramClock) {
  auto site = MakeSite(52.0, 13.4, 100.0, 1013.25, 10.0);
  CEphemeris e(&site);
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 20;
  tm.tm_hour = 12;
  auto at = std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(400);
  testing_support::FastClockScope clock(testing_support::kClockStandsStill, at);
  double phase = 0.0;
  double moon = e.MoonElevation(2024, 3, 20, 12, 0, 0, phase);
  EXPECT_EQ(e.GetSunElevation(), e.SunElevation(2024, 3, 20, 12, 0, 0));
  EXPECT_EQ(e.GetMoonElevation(), moon);
  EXPECT_EQ(e.GetMoonPhase(), phase);
}

TEST(EphemerisCheck, PhaseAtNewAndFullMoon) {
  auto site = MakeSite(0, 0, 0, 0, 0);
  CEphemeris e(&site);
  double phase = 0.0;
  e.MoonElevation(2024, 4, 8, 18, 18, 0, phase);  // total solar eclipse
  EXPECT_LT(phase, 1.0);
  e.MoonElevation(2024, 3, 25, 7, 13, 0, phase);  // penumbral lunar eclipse
  EXPECT_GT(phase, 99.0);
}

// The true altitude raised by the method's refraction (P 1013.25 mb,
// t 10 C), in degrees, rounded to 5 decimals.
TEST(EphemerisRefraction, FormulaTable) {
  struct Case {
    double pressure, temperature, altitude, raise;
  } cases[] = {
      {1013.25, 10, 45.0, 0.01618},
      {1013.25, 10, 20.0, 0.04446},
      {1013.25, 10, 15.0001, 0.06040},
      {1013.25, 10, 14.9999, 0.05943},
      {1013.25, 10, 5.0, 0.16379},
      {1013.25, 10, 0.0, 0.57071},
      {1013.25, 10, -1.0, 0.86387},
      {1013.25, 10, -3.0, 1.46978},
      {1013.25, 10, -4.999, 0.37757},
      {1013.25, 10, -5.0, 0.0},
      {1013.25, 10, -30.0, 0.0},
      {0.0, 10, 10.0, 0.0},
      {0.0, 10, 60.0, 0.0},
      {500.0, -20, 30.0, 0.00452 * 500 / 253 / std::tan(30 * kRad)},
  };
  for (const auto& c : cases) {
    double apparent = 0.0;
    CEphemeris::Refraction(c.pressure, c.temperature, c.altitude * kRad, apparent);
    EXPECT_NEAR(apparent / kRad - c.altitude, c.raise, 6e-6)
        << c.altitude << " deg at " << c.pressure << " mb";
  }
}

TEST(EphemerisParallax, AppliedAtTheEquatorAtSeaLevel) {
  // A body on the horizon of a site at latitude 0, height 0: the
  // topocentric altitude lies one horizontal parallax below the geocentric.
  double hp = 0.95 * kRad;
  for (int pass = 0; pass < 3; ++pass) {
    double h = 0.0, d = 0.0, az = 0.0, altGeo = 0.0, altTopo = 0.0;
    CEphemeris::EquatorialToHorizon(0.0, 90.0 * kRad, 0.0, az, altGeo);
    CEphemeris::Parallax(90.0 * kRad, 0.0, 0.0, 0.0, hp, h, d);
    CEphemeris::EquatorialToHorizon(0.0, h, d, az, altTopo);
    EXPECT_NEAR(altGeo, 0.0, 1e-12);
    EXPECT_NEAR(altTopo, -hp, 2e-4) << "pass " << pass;
    // Another site in between must not leave its values behind.
    CEphemeris::Parallax(1.0, 0.2, 0.7, 1e-4, hp, h, d);
  }
}

// Geometric topocentric elevations from ERFA: the sun from the Earth's
// barycentric ephemeris with annual aberration, the moon from its series,
// both turned into the terrestrial frame with UT1 = UTC.
struct ErfaBodies {
  double sunElevation, moonElevation, elongation;  // degrees
};

struct SiteSpec {
  double latitude, longitude, height;
};

void ToTerrestrial(double (&rc2t)[3][3], double tt1, double tt2, double ut1, double ut2) {
  eraC2t06a(tt1, tt2, ut1, ut2, 0.0, 0.0, rc2t);
}

double TopocentricElevation(double (&rc2t)[3][3], double (&gcrs)[3], const SiteSpec& s) {
  double itrs[3];
  eraRxp(rc2t, gcrs, itrs);
  double obs[3];
  eraGd2gc(1, s.longitude * kRad, s.latitude * kRad, s.height, obs);
  double topo[3];
  for (int i = 0; i < 3; ++i) topo[i] = itrs[i] - obs[i] / ERFA_DAU;
  double up[3] = {std::cos(s.latitude * kRad) * std::cos(s.longitude * kRad),
                  std::cos(s.latitude * kRad) * std::sin(s.longitude * kRad),
                  std::sin(s.latitude * kRad)};
  return std::asin(eraPdp(topo, up) / eraPm(topo)) / kRad;
}

TEST(EphemerisAgainstErfa, GeometricElevationsAndElongation) {
  const SiteSpec sites[] = {{52.0, 13.4, 100.0},
                            {-30.2, -70.7, 2200.0},
                            {67.8, 20.4, 400.0},
                            {0.0, 0.0, 0.0},
                            {19.8, -155.5, 4200.0}};
  std::tm start{};
  start.tm_year = 2000 - 1900;
  start.tm_mday = 1;
  const time_t first = timegm(&start);
  start.tm_year = 2034 - 1900;
  const time_t last = timegm(&start);
  const time_t step = 4 * 86400 + 13 * 3600 + 41 * 60 + 17;

  double maxSun = 0.0, maxMoon = 0.0, maxElongation = 0.0;
  int count = 0;
  for (time_t t = first; t < last; t += step) {
    std::tm u{};
    gmtime_r(&t, &u);
    int y = u.tm_year + 1900, mo = u.tm_mon + 1, d = u.tm_mday;
    double utc1 = 0.0, utc2 = 0.0, tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
    // 1 warns of a year beyond the table of leap seconds; the last one holds.
    ASSERT_GE(eraDtf2d("UTC", y, mo, d, u.tm_hour, u.tm_min, u.tm_sec, &utc1, &utc2), 0);
    ASSERT_GE(eraUtctai(utc1, utc2, &tai1, &tai2), 0);
    ASSERT_EQ(eraTaitt(tai1, tai2, &tt1, &tt2), 0);
    double rc2t[3][3];
    ToTerrestrial(rc2t, tt1, tt2, utc1, utc2);

    double pvh[2][3], pvb[2][3];
    eraEpv00(tt1, tt2, pvh, pvb);
    double sunGeo[3], sunDir[3], sunDist = 0.0;
    for (int i = 0; i < 3; ++i) sunGeo[i] = -pvh[0][i];
    eraPn(sunGeo, &sunDist, sunDir);
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = pvb[1][i] * ERFA_DAU / ERFA_DAYSEC / ERFA_CMPS;
    double apparentDir[3];
    eraAb(sunDir, v, sunDist, std::sqrt(1.0 - eraPdp(v, v)), apparentDir);
    double sun[3];
    eraSxp(sunDist, apparentDir, sun);
    double moonPv[2][3];
    eraMoon98(tt1, tt2, moonPv);
    double moon[3] = {moonPv[0][0], moonPv[0][1], moonPv[0][2]};
    double elongation = eraSepp(moon, sun) / kRad;

    for (const auto& s : sites) {
      auto site = MakeSite(s.latitude, s.longitude, s.height, 0.0, 10.0);  // no refraction
      CEphemeris e(&site);
      double phase = 0.0;
      double sunOurs = e.SunElevation(y, mo, d, u.tm_hour, u.tm_min, u.tm_sec);
      double moonOurs = e.MoonElevation(y, mo, d, u.tm_hour, u.tm_min, u.tm_sec, phase);
      double sunDiff = std::fabs(sunOurs - TopocentricElevation(rc2t, sun, s));
      double moonDiff = std::fabs(moonOurs - TopocentricElevation(rc2t, moon, s));
      double elongationDiff = std::fabs(phase / 100.0 * 180.0 - elongation);
      maxSun = std::max(maxSun, sunDiff);
      maxMoon = std::max(maxMoon, moonDiff);
      maxElongation = std::max(maxElongation, elongationDiff);
      ASSERT_LT(sunDiff, 0.02) << "sun " << y << "-" << mo << "-" << d << " site " << s.latitude;
      ASSERT_LT(moonDiff, 0.02) << "moon " << y << "-" << mo << "-" << d << " site " << s.latitude;
      ASSERT_LT(elongationDiff, 0.03) << "elongation " << y << "-" << mo << "-" << d;
      ++count;
    }
  }
  EXPECT_GT(count, 10000);
  std::printf("largest differences: sun %.4f, moon %.4f, elongation %.4f deg over %d\n", maxSun,
              maxMoon, maxElongation, count);
  RecordProperty("max_sun_deg", std::to_string(maxSun));
  RecordProperty("max_moon_deg", std::to_string(maxMoon));
  RecordProperty("max_elongation_deg", std::to_string(maxElongation));
}

// Three threads, as the UI, the mode thread and the engineering thread,
// at different sites and instants, so that every cache is replaced under
// the others. Each result must equal the one computed alone.
TEST(EphemerisThreads, CachesSharedByThreeThreads) {
  struct Work {
    CSiteParameters site;
    std::vector<std::array<int, 6>> instants;
    std::vector<double> sun, moon, phase;
  };
  std::vector<Work> work(3);
  const double latitudes[] = {52.0, -30.2, 0.0};
  for (int w = 0; w < 3; ++w) {
    work[w].site = MakeSite(latitudes[w], 13.4 * w, 100.0 * w, 1013.25, 10.0 - w);
    for (int i = 0; i < 200; ++i)
      work[w].instants.push_back({2010 + w, 1 + i % 12, 1 + (i * 7 + w) % 28, (i + w) % 24,
                                  (i * 13) % 60, (i * 17 + w) % 60});
    CEphemeris e(&work[w].site);
    for (const auto& t : work[w].instants) {
      double phase = 0.0;
      work[w].sun.push_back(e.SunElevation(t[0], t[1], t[2], t[3], t[4], t[5]));
      work[w].moon.push_back(e.MoonElevation(t[0], t[1], t[2], t[3], t[4], t[5], phase));
      work[w].phase.push_back(phase);
    }
  }
  std::vector<int> mismatches(3, 0);
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < 3; ++w)
      threads.emplace_back([&, w] {
        CEphemeris e(&work[w].site);
        for (int round = 0; round < 20; ++round)
          for (size_t i = 0; i < work[w].instants.size(); ++i) {
            const auto& t = work[w].instants[i];
            double phase = 0.0;
            if (e.SunElevation(t[0], t[1], t[2], t[3], t[4], t[5]) != work[w].sun[i] ||
                e.MoonElevation(t[0], t[1], t[2], t[3], t[4], t[5], phase) != work[w].moon[i] ||
                phase != work[w].phase[i])
              ++mismatches[w];
          }
      });
  }
  for (int w = 0; w < 3; ++w) EXPECT_EQ(mismatches[w], 0) << "thread " << w;
}

}  // namespace

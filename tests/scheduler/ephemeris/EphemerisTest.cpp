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

// --- the further conversions of the method, against ERFA where it
// computes the same quantity.

namespace {

constexpr double kDjToJd = 2415020.0;  // 1900 January 0.5

double Dj(int year, int month, double day) {
  double dj = 0.0;
  CEphemeris::JulianDay(month, day, year, dj);
  return dj;
}

TEST(EphemerisFurther, HorizonAndEquatorialBothWays) {
  for (double latitude : {-70.0, -12.5, 0.0, 52.0, 78.9}) {
    for (double ha : {0.1, 1.3, 2.9, 4.0, 5.9}) {
      for (double dec : {-60.0, -5.0, 20.0, 75.0}) {
        const double phi = latitude * kRad, d = dec * kRad;
        double alt = 0.0, az = 0.0, eraAz = 0.0, eraEl = 0.0;
        CEphemeris::EquatorialToAltAz(phi, ha, d, alt, az);
        eraHd2ae(ha, d, phi, &eraAz, &eraEl);
        EXPECT_NEAR(alt, eraEl, 1e-9) << latitude << " " << ha << " " << dec;
        EXPECT_NEAR(std::remainder(az - eraAz, 2 * std::numbers::pi), 0.0, 1e-7);
        double h = 0.0, back = 0.0, eraH = 0.0, eraD = 0.0;
        CEphemeris::HorizonToEquatorial(phi, alt, az, h, back);
        eraAe2hd(az, alt, phi, &eraH, &eraD);
        EXPECT_NEAR(back, eraD, 1e-9);
        EXPECT_NEAR(std::remainder(h - eraH, 2 * std::numbers::pi), 0.0, 1e-7);
        EXPECT_NEAR(std::remainder(h - ha, 2 * std::numbers::pi), 0.0, 1e-7);
      }
    }
  }
}

TEST(EphemerisFurther, KeplerSolvesItsEquation) {
  for (double e : {0.0, 0.0167, 0.2, 0.6}) {
    for (double m : {-7.0, -1.0, 0.0, 0.5, 3.0, 6.2, 13.0}) {
      double ea = 0.0, nu = 0.0;
      CEphemeris::Kepler(m, e, ea, nu);
      const double reduced = m - 2 * std::numbers::pi * std::trunc(m / (2 * std::numbers::pi));
      EXPECT_NEAR(ea - e * std::sin(ea), reduced, 1e-6) << e << " " << m;
      // The true anomaly of the same orbit point, by the position vector.
      const double x = std::cos(ea) - e, y = std::sqrt(1 - e * e) * std::sin(ea);
      EXPECT_NEAR(std::remainder(nu - std::atan2(y, x), 2 * std::numbers::pi), 0.0, 1e-9);
    }
  }
}

TEST(EphemerisFurther, TopocentricToGeocentricUndoesTheParallax) {
  for (double hp : {0.0165, 4.26e-5}) {  // the moon's and the sun's
    for (double ha : {0.2, 3.0, 5.5}) {
      for (double dec : {-40.0, 10.0, 60.0}) {
        double th = 0.0, td = 0.0, h = 0.0, d = 0.0;
        CEphemeris::Parallax(ha, dec * kRad, 52.0 * kRad, 1.5e-5, hp, th, td);
        CEphemeris::TopocentricToGeocentric(th, td, 52.0 * kRad, 1.5e-5, hp, h, d);
        EXPECT_NEAR(std::remainder(h - ha, 2 * std::numbers::pi), 0.0, 2e-6) << hp << " " << ha;
        EXPECT_NEAR(d, dec * kRad, 2e-6);
      }
    }
  }
}

TEST(EphemerisFurther, DegreesMinutesAndSeconds) {
  struct Case {
    double value;
    int degrees, minutes, seconds;
    bool negative;
  } cases[] = {
      {12.5, 12, 30, 0, false},      {-0.2508333333, 0, 15, 3, true},
      {29.9999, 30, 0, 0, false},    {-0.0001, 0, 0, 0, false},  // rounds to 0: not negative
      {359.99999, 360, 0, 0, false}, {45.1234567, 45, 7, 24, false},
  };
  for (const auto& c : cases) {
    int d = 0, m = 0, s = 0;
    bool negative = false;
    CEphemeris::DecimalToDms(c.value, d, m, s, negative);
    EXPECT_EQ(std::vector<int>({d, m, s}), std::vector<int>({c.degrees, c.minutes, c.seconds}))
        << c.value;
    EXPECT_EQ(negative, c.negative) << c.value;
    // ERFA rounds the same way to whole seconds.
    char sign = '+';
    int dms[4] = {};
    eraA2af(0, c.value * kRad, &sign, dms);
    if (c.degrees < 360) {
      EXPECT_EQ(std::vector<int>({dms[0], dms[1], dms[2]}), std::vector<int>({d, m, s})) << c.value;
    }
  }
  const struct {
    int d, m;
    double s;
    char sign;
  } back[] = {{12, 30, 0.0, '+'},
              {-5, 15, 3.0, '-'},
              {0, -15, 3.0, '-'},
              {0, 0, -30.0, '-'},
              {7, 0, 59.5, '+'}};
  for (const auto& b : back) {
    double rad = 0.0;
    ASSERT_EQ(eraAf2a(b.sign, std::abs(b.d), std::abs(b.m), std::fabs(b.s), &rad), 0);
    EXPECT_NEAR(CEphemeris::DmsToDecimal(b.d, b.m, b.s), rad / kRad, 1e-12)
        << b.d << " " << b.m << " " << b.s;
  }
}

TEST(EphemerisFurther, EclipticAndEquatorialAgainstTheObliquityOfDate) {
  for (int year : {1950, 2000, 2024, 2050}) {
    const double dj = Dj(year, 5, 12.25);
    // The mean obliquity (Newcomb's, from 1900) against Lieske's: within
    // 0.1" over this century.
    EXPECT_NEAR(CEphemeris::MeanObliquity(dj), eraObl80(kDjToJd, dj), 0.1 / 206265.0) << year;
    double dpsi = 0.0, deps = 0.0;
    eraNut80(kDjToJd, dj, &dpsi, &deps);
    const double eps = eraObl80(kDjToJd, dj) + deps;
    for (double lon : {0.3, 2.0, 4.4}) {
      for (double lat : {-0.4, 0.0, 0.9}) {
        double ra = 0.0, dec = 0.0;
        CEphemeris::EclipticToEquatorialCoordinates(dj, lon, lat, ra, dec);
        // The same rotation by ERFA's true obliquity of date.
        double v[3], r[3][3];
        eraS2c(lon, lat, v);
        eraIr(r);
        eraRx(-eps, r);
        eraRxp(r, v, v);
        double eraRa = 0.0, eraDec = 0.0;
        eraC2s(v, &eraRa, &eraDec);
        // The short nutation series keeps the obliquity within 0.1".
        EXPECT_NEAR(std::remainder(ra - eraRa, 2 * std::numbers::pi), 0.0, 1e-6) << year;
        EXPECT_NEAR(dec, eraDec, 1e-6) << year;
        double lon2 = 0.0, lat2 = 0.0;
        CEphemeris::EquatorialToEcliptic(dj, ra, dec, lon2, lat2);
        EXPECT_NEAR(std::remainder(lon2 - lon, 2 * std::numbers::pi), 0.0, 1e-9);
        EXPECT_NEAR(lat2, lat, 1e-9);
      }
    }
  }
}

TEST(EphemerisFurther, SignedElongation) {
  struct Case {
    double a, b, beta;
    double sign;
  } cases[] = {{1.0, 0.5, 0.1, 1},
               {0.5, 1.0, 0.1, -1},
               {6.0, 0.5, 0.0, -1},
               {0.5, 6.0, 0.2, 1},
               {3.0, 0.0, -0.3, 1}};
  for (const auto& c : cases) {
    const double e = CEphemeris::SignedElongation(c.a, c.b, c.beta);
    EXPECT_NEAR(std::fabs(e), eraSeps(c.a, c.beta, c.b, 0.0), 1e-12) << c.a << " " << c.b;
    EXPECT_EQ(e < 0 ? -1 : 1, c.sign) << c.a << " " << c.b;
  }
}

TEST(EphemerisFurther, UniversalTimeFromSiderealTime) {
  for (int year : {1995, 2010, 2024}) {
    for (double ut : {0.5, 6.25, 13.0, 23.4}) {
      const double dj0 = Dj(year, 8, 3.0);
      double gst = 0.0;
      CEphemeris::SiderealTime(dj0, ut, gst);
      EXPECT_NEAR(CEphemeris::UniversalTimeFromSiderealTime(dj0, gst), ut, 1e-6);
      // From ERFA's sidereal time: within the method's half second.
      const double erfa = eraGmst82(kDjToJd + dj0, ut / 24.0) / (2 * std::numbers::pi) * 24.0;
      const double back = CEphemeris::UniversalTimeFromSiderealTime(dj0, erfa);
      EXPECT_LT(std::fabs(back - ut) * 3600.0, 0.5) << year << " " << ut;
    }
  }
}

TEST(EphemerisFurther, CalendarCounts) {
  // 2000 January 1 was a Saturday, 2024 March 20 a Wednesday, 1752
  // September 14 a Thursday; the day before that has no answer.
  EXPECT_EQ(CEphemeris::DayOfWeek(Dj(2000, 1, 1.0)), 6);
  EXPECT_EQ(CEphemeris::DayOfWeek(Dj(2024, 3, 20.5)), 3);
  EXPECT_EQ(CEphemeris::DayOfWeek(Dj(1752, 9, 14.0)), 4);
  EXPECT_EQ(CEphemeris::DayOfWeek(Dj(1752, 9, 14.0) - 1.0), -1);
  const struct {
    int year, month, days;
  } months[] = {{2024, 2, 29}, {2023, 2, 28},  {1900, 2, 28}, {2000, 2, 29},
                {2024, 4, 30}, {2024, 12, 31}, {2025, 1, 31}};
  for (const auto& m : months)
    EXPECT_EQ(CEphemeris::DaysInMonth(Dj(m.year, m.month, 10.0)), m.days)
        << m.year << "-" << m.month;

  EXPECT_DOUBLE_EQ(CEphemeris::YearWithFraction(Dj(2024, 1, 0.0)), 2024.0);
  EXPECT_NEAR(CEphemeris::YearWithFraction(Dj(2023, 7, 1.5)), 2023.5, 1e-9);  // 182.5 of 365 days
  for (double y : {1980.25, 2000.0, 2024.9}) {
    EXPECT_NEAR(CEphemeris::YearWithFraction(CEphemeris::DayNumberOfYear(y)), y, 1e-12);
    // Against ERFA's Julian epoch, which counts from 2000 January 1.5 in
    // years of 365.25 days: the same within the 1.5 days between the origins.
    const double jd = kDjToJd + CEphemeris::DayNumberOfYear(y);
    EXPECT_NEAR(eraEpj(jd, 0.0), y, 2.0 / 365.0) << y;
  }
}

TEST(EphemerisFurther, PrecessionAgainstIau1976) {
  const double from = Dj(2000, 1, 1.5), to = Dj(2025, 1, 1.5);
  for (double ra : {0.1, 1.7, 3.3, 5.0}) {
    for (double dec : {-50.0, 0.0, 35.0, 60.0}) {
      double r = ra, d = dec * kRad;
      CEphemeris::Precession(from, to, r, d);
      double v[3], p[3][3];
      eraS2c(ra, dec * kRad, v);
      eraPmat76(kDjToJd, to, p);  // from J2000.0 to the date
      eraRxp(p, v, v);
      double eraRa = 0.0, eraDec = 0.0;
      eraC2s(v, &eraRa, &eraDec);
      // The method's first-order step over 25 years: a few arc seconds.
      const double tolerance = 5.0 / 206265.0;
      EXPECT_NEAR(std::remainder(r - eraRa, 2 * std::numbers::pi) * std::cos(d), 0.0, tolerance)
          << ra << " " << dec;
      EXPECT_NEAR(d, eraDec, tolerance) << ra << " " << dec;
    }
  }
  // Carried over the pole: folded back, turned by 12 hours.
  double r = 1.0, d = 89.9999 * kRad;
  CEphemeris::Precession(from, Dj(2100, 1, 1.5), r, d);
  EXPECT_LE(d, std::numbers::pi / 2);
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 2 * std::numbers::pi);
}

TEST(EphemerisFurther, ReduceAndTheInverseRefraction) {
  EXPECT_DOUBLE_EQ(CEphemeris::Reduce(-1.0, 24.0), 23.0);
  EXPECT_DOUBLE_EQ(CEphemeris::Reduce(50.0, 24.0), 2.0);
  EXPECT_DOUBLE_EQ(CEphemeris::Reduce(0.0, 24.0), 0.0);
  EXPECT_DOUBLE_EQ(CEphemeris::Reduce(24.0, 24.0), 0.0);
  for (double a : {-3.0, 0.0, 5.0, 14.9, 15.0, 45.0, 89.0}) {
    double apparent = 0.0, back = 0.0;
    CEphemeris::Refraction(1013.25, 10.0, a * kRad, apparent);
    CEphemeris::ApparentToTrueAltitude(1013.25, 10.0, apparent, back);
    EXPECT_NEAR(back, a * kRad, 2e-6) << a;
  }
  // Below -5 degrees there is no refraction to undo.
  double back = 0.0;
  CEphemeris::ApparentToTrueAltitude(1013.25, 10.0, -10.0 * kRad, back);
  EXPECT_DOUBLE_EQ(back, -10.0 * kRad);
  // Above 15 degrees the method's refraction is ERFA's A tan z + B tan^3 z
  // to within the 3 % of its one constant.
  double refa = 0.0, refb = 0.0;
  eraRefco(1013.25, 10.0, 0.0, 0.55, &refa, &refb);
  for (double a : {20.0, 40.0, 70.0}) {
    double apparent = 0.0;
    CEphemeris::Refraction(1013.25, 10.0, a * kRad, apparent);
    const double z = (90.0 - a) * kRad;
    const double erfa = refa * std::tan(z) + refb * std::pow(std::tan(z), 3);
    EXPECT_NEAR(apparent - a * kRad, erfa, 0.03 * erfa) << a;
  }
}

}  // namespace

#pragma once
// Sun and moon for the observing site: the topocentric apparent elevation
// of each and the moon's phase, by the low-precision method of
// "Astronomy with your Personal Computer" (day numbers from 1900 January
// 0.5, a truncated lunar theory, a short nutation series, parallax and
// refraction). The tables and constants are those of that method and must
// not be "improved": stored data and limits were made with them.
//
// UTC stands for both UT1 and the time argument of the theories.
//
// Thread-safe: the UI, the schedule mode and the engineering thread call it
// at once. The only shared state is the last-input caches of a few
// routines; each is read and written as one unit under its own lock.
#include "appbase/util/Types.h"

class CSiteParameters;

class CEphemeris {
 public:
  // The site is read at every call; with none, every result is 0.
  explicit CEphemeris(const CSiteParameters* site = nullptr) : m_site(site) {}

  // For the current UTC time of the program's clock, in whole seconds.
  double GetSunElevation() const;
  double GetMoonElevation() const;
  double GetMoonPhase() const;

  // Degrees, refraction included. Month 1 to 12; all fields UTC.
  double SunElevation(int year, int month, int day, int hour, int minute, int second) const;
  // Degrees; `phase` 0 (new) to 100 (full), linear in the elongation.
  double MoonElevation(int year, int month, int day, int hour, int minute, int second,
                       double& phase) const;

  // The routines of the method. Angles are radians unless named.
  // Day number DJ of 0 h of the date (days since 1900 January 0.5).
  static void JulianDay(int month, double day, int year, double& dj);
  static void CalendarDate(double dj, int& month, double& day, int& year);
  // Geometric ecliptic longitude (0 to 2 pi) and distance (AU).
  static void SunPosition(double dj, double& longitude, double& distance);
  // Geocentric ecliptic longitude (0 to 2 pi), latitude, horizontal parallax.
  static void MoonPosition(double dj, double& longitude, double& latitude, double& parallax);
  static void Nutation(double dj, double& obliquity, double& longitude);
  // sw -1: ecliptic (x, y) to right ascension p and declination q;
  // sw +1: the reverse.
  static void EclipticToEquatorial(int sw, double dj, double x, double y, double& p, double& q);
  // Greenwich mean sidereal time in hours, 0 to 24.
  static void SiderealTime(double dj0, double ut, double& gst);
  static double SiderealTimeAtZeroHours(double dj0);
  // Geocentric to topocentric hour angle (0 to 2 pi) and declination;
  // height in Earth radii.
  static void Parallax(double hourAngle, double declination, double latitude, double height,
                       double horizontalParallax, double& topoHourAngle, double& topoDeclination);
  // Azimuth from north through east (0 to 2 pi) and altitude.
  static void EquatorialToHorizon(double latitude, double hourAngle, double declination,
                                  double& azimuth, double& altitude);
  // Pressure in mb, temperature in C; the true altitude raised by the
  // refraction.
  static void Refraction(double pressure, double temperature, double altitude, double& apparent);

  // The further conversions of the method.
  // Hour angle and declination of a point given by its altitude and
  // azimuth (the horizon transformation is its own inverse).
  static void HorizonToEquatorial(double latitude, double altitude, double azimuth,
                                  double& hourAngle, double& declination);
  // EquatorialToHorizon with the altitude delivered first.
  static void EquatorialToAltAz(double latitude, double hourAngle, double declination,
                                double& altitude, double& azimuth);
  // Eccentric and true anomaly of a mean anomaly (reduced by whole turns)
  // and an eccentricity; Kepler's equation to 1e-6.
  static void Kepler(double meanAnomaly, double eccentricity, double& eccentricAnomaly,
                     double& trueAnomaly);
  // The inverse of Parallax, by iteration to 1e-6.
  static void TopocentricToGeocentric(double topoHourAngle, double topoDeclination, double latitude,
                                      double height, double horizontalParallax, double& hourAngle,
                                      double& declination);
  // Whole degrees, minutes and rounded seconds of the magnitude; `negative`
  // is cleared when all three are 0.
  static void DecimalToDms(double value, int& degrees, int& minutes, int& seconds, bool& negative);
  // Negative when the first negative field (degrees, minutes, seconds) is.
  static double DmsToDecimal(int degrees, int minutes, double seconds);
  static void EclipticToEquatorialCoordinates(double dj, double longitude, double latitude,
                                              double& rightAscension, double& declination);
  static void EquatorialToEcliptic(double dj, double rightAscension, double declination,
                                   double& longitude, double& latitude);
  // arccos(cos(a - b) cos beta), negative when a lies behind b.
  static double SignedElongation(double a, double b, double beta);
  // UT in hours of a Greenwich sidereal time (hours) on the date of dj0.
  static double UniversalTimeFromSiderealTime(double dj0, double gst);
  // 0 Sunday to 6 Saturday; -1 before 1752 September 14.
  static int DayOfWeek(double dj);
  static int DaysInMonth(double dj);
  static double YearWithFraction(double dj);
  static double DayNumberOfYear(double yearWithFraction);
  static double MeanObliquity(double dj);
  // Right ascension and declination of epoch dj1 carried to epoch dj2.
  static void Precession(double dj1, double dj2, double& rightAscension, double& declination);
  // Into [0, limit).
  static double Reduce(double value, double limit);
  // The inverse of Refraction, by iteration to 1e-6; it stops once the
  // trial altitude is -5 degrees or below.
  static void ApparentToTrueAltitude(double pressure, double temperature, double apparent,
                                     double& altitude);

 private:
  struct Site {
    double latitude, longitude, height, pressure, temperature;
  };
  Site ReadSite() const;
  static double UniversalTime(int hour, int minute, int second);
  // UT in hours, the day number of 0 h and of the instant.
  static void DayNumbers(int year, int month, int day, int hour, int minute, int second, double& ut,
                         double& dj0, double& dj);
  // The topocentric apparent altitude in degrees of a body at (ra, dec).
  static double ApparentAltitude(const Site& site, double dj0, double ut, double ra, double dec,
                                 double horizontalParallax);

  const CSiteParameters* m_site;
};

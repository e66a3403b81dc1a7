#include "scheduler/ephemeris/Ephemeris.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "appbase/util/SystemTime.h"
#include "scheduler/schedule/SiteParameters.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRad = kPi / 180.0;

// 20.4 arc seconds of annual aberration.
constexpr double kSunAberration = 9.890199094634533e-05;
// The sun's horizontal parallax at 1 AU as the method has it (18.02").
constexpr double kSunParallaxAt1AU = 8.7369863013698627e-05;
constexpr double kEarthRadiusMetres = 6378140.0;

double Frac(double x) {
  return x - std::trunc(x);
}

// The last input and its result, read and written as one unit.
template <class Key, class Value>
class LastResult {
 public:
  template <class Compute>
  Value Get(const Key& key, Compute compute) {
    {
      std::lock_guard guard(m_lock);
      if (m_valid && m_key == key) return m_value;
    }
    Value value = compute();
    std::lock_guard guard(m_lock);
    m_key = key;
    m_value = value;
    m_valid = true;
    return value;
  }

 private:
  std::mutex m_lock;
  bool m_valid = false;
  Key m_key{};
  Value m_value{};
};

struct NutationValues {
  double obliquity, longitude;
};
struct ObliquityValues {
  double sine, cosine;
};
struct SiteGeocentric {
  double rs, rc;
};
struct LatitudeKey {
  double latitude, height;
  bool operator==(const LatitudeKey&) const = default;
};
struct SineCosine {
  double sine, cosine;
};

LastResult<double, NutationValues> g_nutation;
LastResult<double, double> g_meanObliquity;
LastResult<double, ObliquityValues> g_trueObliquity;
LastResult<double, double> g_siderealZero;
LastResult<double, SineCosine> g_horizonLatitude;
LastResult<LatitudeKey, SiteGeocentric> g_parallaxSite;

// One term of the lunar series: coefficient (degrees), power of E and the
// multiples of D, M, M' and F in its argument.
struct Term {
  double coefficient;
  int e, d, m, mp, f;
};

constexpr Term kLongitude[] = {
    {6.28875, 0, 0, 0, 1, 0},    {1.27402, 0, 2, 0, -1, 0},   {0.658309, 0, 2, 0, 0, 0},
    {0.213616, 0, 0, 0, 2, 0},   {-0.185596, 1, 0, 1, 0, 0},  {-0.114336, 0, 0, 0, 0, 2},
    {0.058793, 0, 2, 0, -2, 0},  {0.057212, 1, 2, -1, -1, 0}, {0.05332, 0, 2, 0, 1, 0},
    {0.045874, 1, 2, -1, 0, 0},  {0.041024, 1, 0, -1, 1, 0},  {-0.034718, 0, 1, 0, 0, 0},
    {-0.030465, 1, 0, 1, 1, 0},  {0.015326, 0, 2, 0, 0, -2},  {-0.012528, 0, 0, 0, 1, 2},
    {-0.01098, 0, 0, 0, -1, 2},  {0.010674, 0, 4, 0, -1, 0},  {0.010034, 0, 0, 0, 3, 0},
    {0.008548, 0, 4, 0, -2, 0},  {-0.00791, 1, 2, 1, -1, 0},  {-0.006783, 1, 2, 1, 0, 0},
    {0.005162, 0, -1, 0, 1, 0},  {0.005, 1, 1, 1, 0, 0},      {0.003862, 0, 4, 0, 0, 0},
    {0.004049, 1, 2, -1, 1, 0},  {0.003996, 0, 2, 0, 2, 0},   {0.003665, 0, 2, 0, -3, 0},
    {0.002695, 1, 0, -1, 2, 0},  {0.002602, 0, -2, 0, 1, -2}, {0.002396, 1, 2, -1, -2, 0},
    {-0.002349, 0, 1, 0, 1, 0},  {0.002249, 2, 2, -2, 0, 0},  {-0.002125, 1, 0, 1, 2, 0},
    {-0.002079, 2, 0, 2, 0, 0},  {0.002059, 2, 2, -2, -1, 0}, {-0.001773, 0, 2, 0, 1, -2},
    {-0.001595, 0, 2, 0, 0, 2},  {0.00122, 1, 4, -1, -1, 0},  {-0.00111, 0, 0, 0, 2, 2},
    {0.000892, 0, -3, 0, 1, 0},  {-0.000811, 1, 2, 1, 1, 0},  {0.000761, 1, 4, -1, -2, 0},
    {0.000704, 2, -2, -2, 1, 0}, {0.000693, 1, 2, 1, -2, 0},  {0.000598, 1, 2, -1, 0, -2},
    {0.00055, 0, 4, 0, 1, 0},    {0.000538, 0, 0, 0, 4, 0},   {0.000521, 1, 4, -1, 0, 0},
    {0.000486, 0, -1, 0, 2, 0},  {0.000717, 2, 0, -2, 1, 0},
};

constexpr Term kLatitude[] = {
    {5.12819, 0, 0, 0, 0, 1},    {0.280606, 0, 0, 0, 1, 1},    {0.277693, 0, 0, 0, 1, -1},
    {0.173238, 0, 2, 0, 0, -1},  {0.055413, 0, 2, 0, -1, 1},   {0.046272, 0, 2, 0, -1, -1},
    {0.032573, 0, 2, 0, 0, 1},   {0.017198, 0, 0, 0, 2, 1},    {0.009267, 0, 2, 0, 1, -1},
    {0.008823, 0, 0, 0, 2, -1},  {0.008247, 1, 2, -1, 0, -1},  {0.004323, 0, 2, 0, -2, -1},
    {0.0042, 0, 2, 0, 1, 1},     {0.003372, 1, -2, -1, 0, 1},  {0.002472, 1, 2, -1, -1, 1},
    {0.002222, 1, 2, -1, 0, 1},  {0.002072, 1, 2, -1, -1, -1}, {0.001877, 1, 0, -1, 1, 1},
    {0.001828, 0, 4, 0, -1, -1}, {-0.001803, 1, 0, 1, 0, 1},   {-0.00175, 0, 0, 0, 0, 3},
    {0.00157, 1, 0, -1, 1, -1},  {-0.001487, 0, 1, 0, 0, 1},   {-0.001481, 1, 0, 1, 1, 1},
    {0.001417, 1, 0, -1, -1, 1}, {0.00135, 1, 0, -1, 0, 1},    {0.00133, 0, -1, 0, 0, 1},
    {0.001106, 0, 0, 0, 3, 1},   {0.00102, 0, 4, 0, 0, -1},    {0.000833, 0, 4, 0, -1, 1},
    {0.000781, 0, 0, 0, 1, -3},  {0.00067, 0, 4, 0, -2, 1},    {0.000606, 0, 2, 0, 0, -3},
    {0.000597, 0, 2, 0, 2, -1},  {0.000492, 1, 2, -1, 1, -1},  {0.00045, 0, -2, 0, 2, -1},
    {0.000439, 0, 0, 0, 3, -1},  {0.000423, 0, 2, 0, 2, 1},    {0.000422, 0, 2, 0, -3, -1},
    {-0.000367, 1, 2, 1, -1, 1}, {-0.000353, 1, 2, 1, 0, 1},   {0.000331, 0, 4, 0, 0, 1},
    {0.000317, 1, 2, -1, 1, 1},  {0.000306, 2, 2, -2, 0, -1},  {-0.000283, 0, 0, 0, 1, 3},
};

constexpr Term kParallax[] = {
    {0.051818, 0, 0, 0, 1, 0},   {0.009531, 0, 2, 0, -1, 0},  {0.007843, 0, 2, 0, 0, 0},
    {0.002824, 0, 0, 0, 2, 0},   {0.000857, 0, 2, 0, 1, 0},   {0.000533, 1, 2, -1, 0, 0},
    {0.000401, 1, 2, -1, -1, 0}, {0.00032, 1, 0, -1, 1, 0},   {-0.000271, 0, 1, 0, 0, 0},
    {-0.000264, 1, 0, 1, 1, 0},  {-0.000198, 0, 0, 0, -1, 2}, {0.000173, 0, 0, 0, 3, 0},
    {0.000167, 0, 4, 0, -1, 0},  {-0.000111, 1, 0, 1, 0, 0},  {0.000103, 0, 4, 0, -2, 0},
    {-0.000084, 0, -2, 0, 2, 0}, {-0.000083, 1, 2, 1, 0, 0},  {0.000079, 0, 2, 0, 2, 0},
    {0.000072, 0, 4, 0, 0, 0},   {0.000064, 1, 2, -1, 1, 0},  {-0.000063, 1, 2, 1, -1, 0},
    {0.000041, 1, 1, 1, 0, 0},   {0.000035, 1, 0, -1, 2, 0},  {-0.000033, 0, -2, 0, 3, 0},
    {-0.00003, 0, 1, 0, 1, 0},   {-0.000029, 0, -2, 0, 0, 2}, {-0.000029, 1, 0, 1, 2, 0},
    {0.000026, 2, 2, -2, 0, 0},  {-0.000023, 0, -2, 0, 1, 2}, {0.000019, 1, 4, -1, -1, 0},
};

template <size_t N, class Fn>
double SumSeries(const Term (&terms)[N], double e, double d, double m, double mp, double f, Fn fn) {
  double sum = 0.0;
  const double factor[3] = {1.0, e, e * e};
  for (const Term& t : terms)
    sum += t.coefficient * factor[t.e] * fn(t.d * d + t.m * m + t.mp * mp + t.f * f);
  return sum;
}

// Step 3 of the day number: the year term, truncated toward zero.
double YearTerm(double y) {
  return y >= 0 ? std::trunc(365.25 * y) : std::trunc(365.25 * y - 0.75);
}

// January 0.0 of a year.
double YearStart(int year) {
  double dj = 0.0;
  CEphemeris::JulianDay(1, 0.0, year, dj);
  return dj;
}

}  // namespace

double CEphemeris::Reduce(double value, double limit) {
  while (value < 0.0) value += limit;
  while (value >= limit) value -= limit;
  return value;
}

double CEphemeris::MeanObliquity(double dj) {
  return g_meanObliquity.Get(dj, [dj] {
    double t = dj / 36525.0;
    return (23.45229444 - (46.845 * t + 0.0059 * t * t - 0.00181 * t * t * t) / 3600.0) * kRad;
  });
}

void CEphemeris::JulianDay(int month, double day, int year, double& dj) {
  double y = year < 0 ? year + 1 : year;
  double m = month;
  if (month < 3) {
    y -= 1;
    m += 12;
  }
  double b = 0.0;
  bool gregorian =
      !(year < 1582 || (year == 1582 && month < 10) || (year == 1582 && month == 10 && day < 15));
  if (gregorian) {
    double a = std::trunc(y / 100.0);
    b = 2.0 - a + std::trunc(a / 4.0);
  }
  double c = YearTerm(y);
  double d = std::trunc(30.6001 * (m + 1.0));
  dj = b + c + d + day - 694025.0 - 0.5;
}

void CEphemeris::CalendarDate(double dj, int& month, double& day, int& year) {
  double d = dj + 0.5;
  double i = std::floor(d);
  double f = d - i;
  if (f == 1.0) {
    i += 1.0;
    f = 0.0;
  }
  if (i > -115860.0) {
    double a = std::floor(i / 36524.25 + 0.9983573);
    i = i + a + 15.0 - std::floor((a + 14.0) / 4.0);
  }
  double b = std::floor(i / 365.25 + 0.802601);
  double c = i - std::floor(365.25 * b + 0.750001) + 416.0;
  double g = std::floor(c / 30.6001);
  double mon = g > 13.5 ? g - 13.0 : g - 1.0;
  day = c - std::floor(30.6001 * g) + f;
  double yr = mon < 2.5 ? b + 1900.0 : b + 1899.0;
  if (yr <= 0) yr -= 1.0;
  month = static_cast<int>(mon);
  year = static_cast<int>(yr);
}

double CEphemeris::SiderealTimeAtZeroHours(double dj0) {
  return g_siderealZero.Get(dj0, [dj0] {
    int month = 0, year = 0;
    double day = 0.0;
    CalendarDate(dj0, month, day, year);
    double y = year < 0 ? year + 1 : year;
    double c = y - 1.0;
    double k = 428.0;
    if (year >= 1583) {
      double a = std::trunc(c / 100.0);
      k = 430.0 - a + std::trunc(a / 4.0);
    }
    double j0 = k + YearTerm(c) - 694025.0 - 0.5;
    double t0 = j0 / 36525.0;
    double r = 6.6460656 + 0.051262 * t0 + 0.00002581 * t0 * t0;
    double b = 24.0 - r - 2400.0 * (t0 - (year - 1900.0) / 100.0);
    return 0.0657098 * (dj0 - j0) - b;
  });
}

void CEphemeris::SiderealTime(double dj0, double ut, double& gst) {
  gst = Reduce(SiderealTimeAtZeroHours(dj0) + 1.0027379079723622 * ut, 24.0);
}

void CEphemeris::Nutation(double dj, double& obliquity, double& longitude) {
  NutationValues v = g_nutation.Get(dj, [dj] {
    double t = dj / 36525.0;
    double t2 = t * t;
    double l = (279.697 + 360.0 * Frac(100.0021358 * t) + 0.000303 * t2) * kRad;
    double lp = (270.434 + 360.0 * Frac(1336.855231 * t) - 0.001133 * t2) * kRad;
    double m = (358.476 + 360.0 * Frac(99.99736056000026 * t) - 0.00015 * t2) * kRad;
    double mp = (296.105 + 360.0 * Frac(1325.552359 * t) + 0.009192 * t2) * kRad;
    double om = (259.183 - 360.0 * Frac(5.372616667 * t) + 0.002078 * t2) * kRad;
    double l2 = 2.0 * l, d2 = 2.0 * lp, om2 = 2.0 * om;
    double dpsi =
        (-17.2327 - 0.01737 * t) * std::sin(om) + (-1.2729 - 0.00013 * t) * std::sin(l2) +
        0.2088 * std::sin(om2) - 0.2037 * std::sin(d2) + (0.1261 - 0.00031 * t) * std::sin(m) +
        0.0675 * std::sin(mp) - (0.0497 - 0.00012 * t) * std::sin(l2 + m) -
        0.0342 * std::sin(d2 - om) - 0.0261 * std::sin(d2 + mp) + 0.0214 * std::sin(l2 - m) -
        0.0149 * std::sin(l2 - d2 + mp) + 0.0124 * std::sin(l2 - om) + 0.0114 * std::sin(d2 - mp);
    double deps = (9.21 + 0.00091 * t) * std::cos(om) + (0.5522 - 0.00029 * t) * std::cos(l2) -
                  0.0904 * std::cos(om2) + 0.0884 * std::cos(d2) + 0.0216 * std::cos(l2 + m) +
                  0.0183 * std::cos(d2 - om) + 0.0113 * std::cos(d2 + mp) -
                  0.0093 * std::cos(l2 - m) - 0.0066 * std::cos(l2 - om);
    return NutationValues{deps / 3600.0 * kRad, dpsi / 3600.0 * kRad};
  });
  obliquity = v.obliquity;
  longitude = v.longitude;
}

void CEphemeris::EclipticToEquatorial(int sw, double dj, double x, double y, double& p, double& q) {
  ObliquityValues eps = g_trueObliquity.Get(dj, [dj] {
    double deps = 0.0, dpsi = 0.0;
    Nutation(dj, deps, dpsi);
    double e = MeanObliquity(dj) + deps;
    return ObliquityValues{std::sin(e), std::cos(e)};
  });
  double s = sw;
  double cy = std::cos(y);
  if (std::fabs(cy) < 1e-20) cy = 1e-20;
  double sy = std::sin(y);
  double ty = sy / cy;
  double sx = std::sin(x), cx = std::cos(x);
  q = std::asin(sy * eps.cosine - cy * eps.sine * sx * s);
  p = std::atan((ty * eps.sine * s + eps.cosine * sx) / cx);
  if (cx < 0) p += kPi;
  p = Reduce(p, kTwoPi);
}

void CEphemeris::SunPosition(double dj, double& longitude, double& distance) {
  double t = dj / 36525.0;
  double t2 = t * t;
  double msDeg = 358.47583 + 360.0 * Frac(99.99736042000039 * t) - (0.00015 + 0.0000033 * t) * t2;
  double e = 0.016751 - 0.0000418 * t - 0.000000126 * t2;
  double ea = 0.0, nu = 0.0;
  Kepler(msDeg * kRad, e, ea, nu);
  double ls = 279.69668 + 360.0 * Frac(100.0021359 * t) + 0.0003025 * t2;
  double a1 = (153.23 + 360.0 * Frac(62.55209472000015 * t)) * kRad;
  double b1 = (216.57 + 360.0 * Frac(125.1041894 * t)) * kRad;
  double c1 = (312.69 + 360.0 * Frac(91.56766028 * t)) * kRad;
  double d1 = (350.74 + 360.0 * Frac(1236.853095 * t) - 0.00144 * t2) * kRad;
  double e1 = (231.19 + 20.2 * t) * kRad;
  double h1 = (353.4 + 360.0 * Frac(183.1353208 * t)) * kRad;
  double dl = 0.00134 * std::cos(a1) + 0.00154 * std::cos(b1) + 0.002 * std::cos(c1) +
              0.00179 * std::sin(d1) + 0.00178 * std::sin(e1);
  longitude = Reduce(nu + (ls - msDeg + dl) * kRad, kTwoPi);
  distance = 1.0000002 * (1.0 - e * std::cos(ea)) + 0.00000543 * std::sin(a1) +
             0.00001575 * std::sin(b1) + 0.00001627 * std::sin(c1) + 0.00003076 * std::cos(d1) +
             0.00000927 * std::sin(h1);
}

void CEphemeris::MoonPosition(double dj, double& longitude, double& latitude, double& parallax) {
  double t = dj / 36525.0;
  double t2 = t * t;
  double s1 = std::sin((51.2 + 20.2 * t) * kRad);
  double om = 259.183275 - 360.0 * Frac(dj / 6798.363307) + (0.002078 + 0.000022 * t) * t2;
  double s2 = std::sin(om * kRad);
  double s3 = 0.003964 * std::sin((346.56 + (132.87 - 0.0091731 * t) * t) * kRad);
  double c = om + 275.05 - 2.3 * t;
  double lp = 360.0 * Frac(dj / 27.32158213) + 270.434164 - (0.001133 - 0.0000019 * t) * t2 +
              0.000233 * s1 + s3 + 0.001964 * s2;
  double m =
      360.0 * Frac(dj / 365.2596407) + 358.475833 - (0.00015 + 0.0000033 * t) * t2 - 0.001778 * s1;
  double mp = 360.0 * Frac(dj / 27.55455094) + 296.104608 + (0.009192 + 0.0000144 * t) * t2 +
              0.000817 * s1 + s3 + 0.002541 * s2;
  double d = 360.0 * Frac(dj / 29.53058868) + 350.737486 - (0.001436 - 0.0000019 * t) * t2 +
             0.002011 * s1 + s3 + 0.001964 * s2;
  double f = 360.0 * Frac(dj / 27.21222039) + 11.250889 - (0.003211 + 0.0000003 * t) * t2 + s3 -
             0.024691 * s2 - 0.004328 * std::sin(c * kRad);
  double e = 1.0 - (0.002495 + 0.00000752 * t) * t;
  double dr = d * kRad, mr = m * kRad, mpr = mp * kRad, fr = f * kRad;
  auto sine = [](double a) { return std::sin(a); };
  auto cosine = [](double a) { return std::cos(a); };
  double lon = lp + SumSeries(kLongitude, e, dr, mr, mpr, fr, sine);
  longitude = Reduce(lon * kRad, kTwoPi);
  double lat = SumSeries(kLatitude, e, dr, mr, mpr, fr, sine) * kRad;
  latitude = lat * (1.0 - 0.0004664 * std::cos(om * kRad) - 0.0000754 * std::cos(c * kRad));
  parallax = (0.950724 + SumSeries(kParallax, e, dr, mr, mpr, fr, cosine)) * kRad;
}

void CEphemeris::Parallax(double hourAngle, double declination, double latitude, double height,
                          double horizontalParallax, double& topoHourAngle,
                          double& topoDeclination) {
  SiteGeocentric g = g_parallaxSite.Get(LatitudeKey{latitude, height}, [latitude, height] {
    double u = std::atan(0.996647 * std::sin(latitude) / std::cos(latitude));
    return SiteGeocentric{0.996647 * std::sin(u) + height * std::sin(latitude),
                          std::cos(u) + height * std::cos(latitude)};
  });
  double r = 1.0 / std::sin(horizontalParallax);
  double h = hourAngle;
  double d = declination;
  double hp = h + std::atan(g.rc * std::sin(h) / (r * std::cos(d) - g.rc * std::cos(h)));
  topoHourAngle = Reduce(hp, kTwoPi);
  topoDeclination =
      std::atan((r * std::sin(d) - g.rs) * std::cos(hp) / (r * std::cos(d) * std::cos(h) - g.rc));
}

void CEphemeris::EquatorialToHorizon(double latitude, double hourAngle, double declination,
                                     double& azimuth, double& altitude) {
  SineCosine lat = g_horizonLatitude.Get(latitude, [latitude] {
    return SineCosine{std::sin(latitude), std::cos(latitude)};
  });
  double sa =
      std::cos(declination) * lat.cosine * std::cos(hourAngle) + lat.sine * std::sin(declination);
  sa = std::fmax(-1.0, std::fmin(1.0, sa));
  altitude = std::asin(sa);
  double c = std::cos(altitude) * lat.cosine;
  if (c > -1e-20 && c < 1e-20) c = c < 0 ? -1e-20 : 1e-20;
  double x = (std::sin(declination) - lat.sine * sa) / c;
  azimuth = x >= 1.0 ? 0.0 : x <= -1.0 ? kPi : std::acos(x);
  if (std::sin(hourAngle) > 0) azimuth = kTwoPi - azimuth;
}

void CEphemeris::Refraction(double pressure, double temperature, double altitude,
                            double& apparent) {
  double r = 0.0;
  if (altitude >= 0.2617993877991494) {
    r = 7.888888e-5 * pressure / ((temperature + 273.0) * std::tan(altitude));
  } else if (altitude > -0.08726646259971647) {
    double a = altitude / kRad;
    r = pressure * (0.1594 + 0.0196 * a + 0.00002 * a * a) /
        ((temperature + 273.0) * (1.0 + 0.505 * a + 0.0845 * a * a)) * kRad;
  }
  apparent = altitude + r;
}

double CEphemeris::UniversalTime(int hour, int minute, int second) {
  return DmsToDecimal(hour, minute, second);
}

double CEphemeris::DmsToDecimal(int degrees, int minutes, double seconds) {
  bool negative = false;
  if (degrees < 0) {
    degrees = -degrees;
    negative = true;
  } else if (minutes < 0) {
    minutes = -minutes;
    negative = true;
  } else if (seconds < 0) {
    seconds = -seconds;
    negative = true;
  }
  const double value = (seconds / 60.0 + minutes) / 60.0 + degrees;
  return negative ? -value : value;
}

void CEphemeris::DecimalToDms(double value, int& degrees, int& minutes, int& seconds,
                              bool& negative) {
  negative = value < 0.0;
  const double magnitude = std::fabs(value);
  degrees = static_cast<int>(magnitude);
  const double m = (magnitude - degrees) * 60.0;
  minutes = static_cast<int>(m);
  seconds = static_cast<int>((m - minutes) * 60.0 + 0.5);
  if (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    ++degrees;
  }
  if (degrees == 0 && minutes == 0 && seconds == 0) negative = false;
}

void CEphemeris::HorizonToEquatorial(double latitude, double altitude, double azimuth,
                                     double& hourAngle, double& declination) {
  EquatorialToHorizon(latitude, azimuth, altitude, hourAngle, declination);
}

void CEphemeris::EquatorialToAltAz(double latitude, double hourAngle, double declination,
                                   double& altitude, double& azimuth) {
  EquatorialToHorizon(latitude, hourAngle, declination, azimuth, altitude);
}

void CEphemeris::Kepler(double meanAnomaly, double eccentricity, double& eccentricAnomaly,
                        double& trueAnomaly) {
  const double m = meanAnomaly - kTwoPi * std::trunc(meanAnomaly / kTwoPi);
  const double e = eccentricity;
  double ea = m;
  for (int i = 0; i < 100; ++i) {
    const double delta = ea - e * std::sin(ea) - m;
    if (std::fabs(delta) < 1e-6) break;
    ea -= delta / (1.0 - e * std::cos(ea));
  }
  eccentricAnomaly = ea;
  trueAnomaly = 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(ea / 2.0));
}

void CEphemeris::TopocentricToGeocentric(double topoHourAngle, double topoDeclination,
                                         double latitude, double height, double horizontalParallax,
                                         double& hourAngle, double& declination) {
  double h = topoHourAngle, d = topoDeclination;
  for (int i = 0; i < 100; ++i) {
    double th = 0.0, td = 0.0;
    Parallax(h, d, latitude, height, horizontalParallax, th, td);
    const double dh = std::remainder(th - topoHourAngle, kTwoPi);
    const double dd = td - topoDeclination;
    if (std::fabs(dh) < 1e-6 && std::fabs(dd) < 1e-6) break;
    h -= dh;
    d -= dd;
  }
  hourAngle = Reduce(h, kTwoPi);
  declination = d;
}

void CEphemeris::EclipticToEquatorialCoordinates(double dj, double longitude, double latitude,
                                                 double& rightAscension, double& declination) {
  EclipticToEquatorial(-1, dj, longitude, latitude, rightAscension, declination);
}

void CEphemeris::EquatorialToEcliptic(double dj, double rightAscension, double declination,
                                      double& longitude, double& latitude) {
  EclipticToEquatorial(1, dj, rightAscension, declination, longitude, latitude);
}

double CEphemeris::SignedElongation(double a, double b, double beta) {
  const double elongation = std::acos(std::cos(a - b) * std::cos(beta));
  return a > b + kPi || (b - kPi < a && a < b) ? -elongation : elongation;
}

double CEphemeris::UniversalTimeFromSiderealTime(double dj0, double gst) {
  const double t0 = Reduce(SiderealTimeAtZeroHours(dj0), 24.0);
  return Reduce(gst - t0, 24.0) * 0.9972695677;
}

int CEphemeris::DayOfWeek(double dj) {
  if (dj < -53798.5) return -1;
  const int day = static_cast<int>(std::fmod(std::floor(dj - 0.5) + 1.0, 7.0));
  return day < 0 ? day + 7 : day;
}

int CEphemeris::DaysInMonth(double dj) {
  int month = 0, year = 0;
  double day = 0.0;
  CalendarDate(dj, month, day, year);
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

double CEphemeris::YearWithFraction(double dj) {
  int month = 0, year = 0;
  double day = 0.0;
  CalendarDate(dj, month, day, year);
  const double start = YearStart(year), next = YearStart(year + 1);
  return year + (dj - start) / (next - start);
}

double CEphemeris::DayNumberOfYear(double yearWithFraction) {
  const int year = static_cast<int>(std::floor(yearWithFraction));
  const double start = YearStart(year), next = YearStart(year + 1);
  return start + (yearWithFraction - year) * (next - start);
}

void CEphemeris::Precession(double dj1, double dj2, double& rightAscension, double& declination) {
  const double t1 = dj1 / 36525.0, t2 = dj2 / 36525.0;
  const double years = (dj2 - dj1) / 365.2425;
  const double m = ((3.07234 + 0.00186 * t1) + (3.07234 + 0.00186 * t2)) / 2.0;
  const double n = ((20.0468 - 0.0085 * t1) + (20.0468 - 0.0085 * t2)) / 2.0;
  const double ra = rightAscension, dec = declination;
  rightAscension = ra + (m + n * std::sin(ra) * std::tan(dec) / 15.0) * 7.272205e-5 * years;
  declination = dec + n * std::cos(ra) * 4.848137e-6 * years;
  if (declination > kPi / 2.0) {
    declination = kPi - declination;
    rightAscension += kPi;
  } else if (declination < -kPi / 2.0) {
    declination = -kPi - declination;
    rightAscension += kPi;
  }
  rightAscension = Reduce(rightAscension, kTwoPi);
}

void CEphemeris::ApparentToTrueAltitude(double pressure, double temperature, double apparent,
                                        double& altitude) {
  double trial = apparent;
  for (int i = 0; i < 100; ++i) {
    double seen = 0.0;
    Refraction(pressure, temperature, trial, seen);
    const double difference = seen - apparent;
    if (std::fabs(difference) < 1e-6) break;
    trial -= difference;
    if (trial <= -5.0 * kRad) break;
  }
  altitude = trial;
}

void CEphemeris::DayNumbers(int year, int month, int day, int hour, int minute, int second,
                            double& ut, double& dj0, double& dj) {
  ut = UniversalTime(hour, minute, second);
  JulianDay(month, day, year, dj0);
  dj = dj0 + ut / 24.0;
}

CEphemeris::Site CEphemeris::ReadSite() const {
  return Site{m_site->GetLatitude() * kRad, m_site->GetLongitude(),
              m_site->GetElevation() / kEarthRadiusMetres, m_site->GetPressure(),
              m_site->GetTemperature()};
}

double CEphemeris::ApparentAltitude(const Site& site, double dj0, double ut, double ra, double dec,
                                    double horizontalParallax) {
  double gst = 0.0;
  SiderealTime(dj0, ut, gst);
  double lst = Reduce(gst + site.longitude / 15.0, 24.0);
  double h = lst * 15.0 * kPi / 180.0 - ra;
  double th = 0.0, td = 0.0;
  Parallax(h, dec, site.latitude, site.height, horizontalParallax, th, td);
  double az = 0.0, alt = 0.0;
  EquatorialToHorizon(site.latitude, th, td, az, alt);
  double apparent = 0.0;
  Refraction(site.pressure, site.temperature, alt, apparent);
  return apparent * 180.0 / kPi;
}

double CEphemeris::SunElevation(int year, int month, int day, int hour, int minute,
                                int second) const {
  if (!m_site) return 0.0;
  Site site = ReadSite();
  double ut = 0.0, dj0 = 0.0, dj = 0.0;
  DayNumbers(year, month, day, hour, minute, second, ut, dj0, dj);
  double longitude = 0.0, distance = 0.0;
  SunPosition(dj, longitude, distance);
  double deps = 0.0, dpsi = 0.0;
  Nutation(dj, deps, dpsi);
  double apparent = longitude + dpsi - kSunAberration;
  double ra = 0.0, dec = 0.0;
  EclipticToEquatorial(-1, dj, apparent, 0.0, ra, dec);
  return ApparentAltitude(site, dj0, ut, ra, dec, kSunParallaxAt1AU / distance);
}

double CEphemeris::MoonElevation(int year, int month, int day, int hour, int minute, int second,
                                 double& phase) const {
  phase = 0.0;
  if (!m_site) return 0.0;
  Site site = ReadSite();
  double ut = 0.0, dj0 = 0.0, dj = 0.0;
  DayNumbers(year, month, day, hour, minute, second, ut, dj0, dj);
  double longitude = 0.0, latitude = 0.0, hp = 0.0;
  MoonPosition(dj, longitude, latitude, hp);
  double deps = 0.0, dpsi = 0.0;
  Nutation(dj, deps, dpsi);
  double apparent = Reduce(longitude + dpsi, kTwoPi);
  double ra = 0.0, dec = 0.0;
  EclipticToEquatorial(-1, dj, apparent, latitude, ra, dec);
  double elevation = ApparentAltitude(site, dj0, ut, ra, dec, hp);
  double sunLongitude = 0.0, distance = 0.0;
  SunPosition(dj, sunLongitude, distance);
  double c = std::cos(apparent - sunLongitude) * std::cos(latitude);
  double elongation = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
  phase = elongation / kPi * 100.0;
  return elevation;
}

double CEphemeris::GetSunElevation() const {
  SYSTEMTIME t = GetUtcSystemTime();
  return SunElevation(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

double CEphemeris::GetMoonElevation() const {
  SYSTEMTIME t = GetUtcSystemTime();
  double phase = 0.0;
  return MoonElevation(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, phase);
}

double CEphemeris::GetMoonPhase() const {
  SYSTEMTIME t = GetUtcSystemTime();
  double phase = 0.0;
  MoonElevation(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, phase);
  return phase;
}

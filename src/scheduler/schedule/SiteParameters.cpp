/*
 * Holds the observing site's values and carries them between memory, the project's XML and the
 * texts of the site dialog. The text setter parses and hands over to the number setter, which
 * keeps the held pressure or temperature when the new one is out of range; loading uses the same
 * ranges but falls back to 0. SiteDialogTexts and ValidateSiteTexts handle only texts, with the
 * number format supplied by the caller. Setter, load and dialog check share the pressure and
 * temperature limits, so a value the dialog accepts is also kept by the other two.
 */
#include "scheduler/schedule/SiteParameters.h"

#include <cmath>

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "appbase/xml/XmlDocument.h"
#include "hardware/instrument/XmlValues.h"

using namespace xmlvalues;

namespace {

// Both ends count as inside, so a latitude of exactly 90 or a pressure of exactly 0 passes.
bool InRange(double value, double low, double high) {
  return value >= low && value <= high;  // false for NaN
}

// Needs no separate isfinite test, and neither does the temperature: NaN and both infinities fail
// the comparison.
bool PressureOk(double p) {
  return InRange(p, kMinPressure, kMaxPressure);
}

bool TemperatureOk(double t) {
  return InRange(t, kMinTemperature, kMaxTemperature);
}

}  // namespace

// Unreadable text arrives as 0. For pressure and temperature 0 is in range, so such a text
// overwrites the value held, while "1200" as pressure leaves it alone.
void CSiteParameters::SetParameters(const std::string& siteID, const std::string& imagerID,
                                    const std::string& latitude, const std::string& longitude,
                                    const std::string& elevation, const std::string& pressure,
                                    const std::string& temperature,
                                    const std::string& maxSolarElevation,
                                    const std::string& maxLunarElevation,
                                    const std::string& maxLunarPhase, BOOL ignoreLunar,
                                    BOOL validSettings) {
  using number_text::ParseLeadingNumber;
  SetParameters(siteID, imagerID, ParseLeadingNumber(latitude), ParseLeadingNumber(longitude),
                ParseLeadingNumber(elevation), ParseLeadingNumber(pressure),
                ParseLeadingNumber(temperature), ParseLeadingNumber(maxSolarElevation),
                ParseLeadingNumber(maxLunarElevation), ParseLeadingNumber(maxLunarPhase),
                ignoreLunar, validSettings);
}

// Apart from pressure and temperature the numbers are only made finite, not range-checked: a
// latitude of 95 is stored as 95, NaN as 0. Range errors in them are reported by
// ValidateSiteTexts.
void CSiteParameters::SetParameters(const std::string& siteID, const std::string& imagerID,
                                    double latitude, double longitude, double elevation,
                                    double pressure, double temperature, double maxSolarElevation,
                                    double maxLunarElevation, double maxLunarPhase,
                                    BOOL ignoreLunar, BOOL validSettings) {
  auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  m_siteID = siteID;
  m_imagerID = imagerID;
  m_latitude = finite(latitude);
  m_longitude = finite(longitude);
  m_elevation = finite(elevation);
  // Out of range means no assignment: with 1013 held, 1200 or NaN leaves 1013.
  if (PressureOk(pressure)) m_pressure = pressure;
  if (TemperatureOk(temperature)) m_temperature = temperature;
  m_maxSolarElevation = finite(maxSolarElevation);
  m_maxLunarElevation = finite(maxLunarElevation);
  m_maxLunarPhase = finite(maxLunarPhase);
  m_ignoreLunar = ignoreLunar;
  m_validSettings = validSettings;
}

// Saving appends one new section to the root and returns early. Loading detaches the section, then
// reads every floating-point value through number(), so that none reaches a member unchecked.
void CSiteParameters::SerializeXML(XmlDocument& doc, BOOL save, CLogFile* log) {
  auto root = doc.GetDocumentElement();
  if (save) {
    auto e = doc.CreateElement("SiteParameters", "", "");
    SetText(*e, "SiteID", m_siteID);
    SetText(*e, "ImagerID", m_imagerID);
    SetDouble(*e, "Latitude", m_latitude);
    SetDouble(*e, "Longitude", m_longitude);
    SetDouble(*e, "Elevation", m_elevation);
    SetDouble(*e, "Pressure", m_pressure);
    SetDouble(*e, "Temperature", m_temperature);
    SetDouble(*e, "MaxSolarElevation", m_maxSolarElevation);
    SetDouble(*e, "MaxLunarElevation", m_maxLunarElevation);
    SetDouble(*e, "MaxLunarPhase", m_maxLunarPhase);
    SetFlag(*e, "IgnoreLunar", m_ignoreLunar);
    SetFlag(*e, "ValidSettings", m_validSettings);
    root->AppendChild(*e);
    return;
  }
  auto e = Child(*root, "SiteParameters");
  e->Detach();
  // A value the refraction cannot use (NaN, -273 C) would make every
  // elevation NaN: the schedule would never come in range.
  auto number = [&](const char* name, bool (*ok)(double)) {
    // A missing entry reads as 0, which is finite and inside both ranges, so it loads without a
    // warning. With ok null only finiteness counts: a latitude of 120 loads as 120, while a
    // temperature of -273 fails TemperatureOk and becomes 0.
    double v = GetDouble(*e, name, 0.0);
    if (!std::isfinite(v) || (ok && !ok(v))) {
      if (log)
        log->LogWarning(
            "CSiteParameters::SerializeXML() %s value %s is out of range; 0 is used instead.", name,
            number_text::FormatFixed(v, 2).c_str());
      // Replaced only after the warning is written, so the log shows the value from the file.
      v = 0.0;
    }
    return v;
  };
  m_siteID = GetText(*e, "SiteID", "");
  m_imagerID = GetText(*e, "ImagerID", "");
  m_latitude = number("Latitude", nullptr);
  m_longitude = number("Longitude", nullptr);
  m_elevation = number("Elevation", nullptr);
  m_pressure = number("Pressure", PressureOk);
  m_temperature = number("Temperature", TemperatureOk);
  m_maxSolarElevation = number("MaxSolarElevation", nullptr);
  m_maxLunarElevation = number("MaxLunarElevation", nullptr);
  m_maxLunarPhase = number("MaxLunarPhase", nullptr);
  // Without an entry this flag becomes TRUE, although a new object starts with FALSE.
  m_ignoreLunar = GetInt(*e, "IgnoreLunar", TRUE);
  m_validSettings = GetInt(*e, "ValidSettings", FALSE);
}

// The first failure returns, so the order of the checks decides which message appears. Required
// fields are tested for empty before their range, so that a blank field gets its own message and
// not the one about the range.
std::string ValidateSiteTexts(const SITE_DIALOG_TEXTS& t, const SiteNumberParser& parse) {
  auto outside = [&](const std::string& text, double low, double high) {
    auto v = parse(text);
    return !v || !InRange(*v, low, high);
  };
  if (t.SiteID.empty()) return "No Site ID entered!\nPlease enter a Site ID.";
  if (t.ImagerID.empty()) return "No Imager ID entered!\nPlease enter an Imager ID.";
  if (t.Latitude.empty()) return "No latitude entered!\nPlease enter a latitude.";
  if (outside(t.Latitude, -90, 90))
    return "Latitude is out of valid range!\nPlease enter a value between -90 and 90.";
  if (t.Longitude.empty()) return "No longitude entered!\nPlease enter a longitude.";
  if (outside(t.Longitude, -180, 180))
    return "Longitude is out of valid range!\nPlease enter a value between -180 and 180.";
  if (t.Elevation.empty()) return "No elevation entered!\nPlease enter an elevation.";
  // Elevation has no limits here; it only has to be a number.
  if (!parse(t.Elevation)) return "Elevation is not a number!\nPlease enter an elevation.";
  // An empty pressure or temperature is 0, as before; a value the
  // refraction cannot use is refused.
  if (!t.Pressure.empty() && outside(t.Pressure, kMinPressure, kMaxPressure))
    return "Pressure is out of valid range!\nPlease enter a value between 0 and 1100.";
  if (!t.Temperature.empty() && outside(t.Temperature, kMinTemperature, kMaxTemperature))
    return "Temperature is out of valid range!\nPlease enter a value between -100 and 100.";
  if (t.MaxSolarElevation.empty())
    return "No maximum solar elevation entered!\nPlease enter a maximum solar elevation.";
  if (outside(t.MaxSolarElevation, -180, 180))
    return "Maximum solar elevation is out of valid range!\nPlease enter a value between -180 "
           "and 180.";
  // With IgnoreLunar set, the two lunar texts may be empty or unreadable without failing the
  // check.
  if (!t.IgnoreLunar) {
    if (t.MaxLunarElevation.empty())
      return "No maximum lunar elevation entered!\nPlease enter a maximum lunar elevation.";
    if (outside(t.MaxLunarElevation, -180, 180))
      return "Maximum lunar elevation is out of valid range!\nPlease enter a value between -180 "
             "and 180.";
    if (t.MaxLunarPhase.empty())
      return "No maximum lunar phase entered!\nPlease enter a maximum lunar phase.";
    if (outside(t.MaxLunarPhase, 0, 100))
      return "Maximum lunar phase is out of valid range!\nPlease enter a value between 0% and "
             "100%.";
  }
  return {};
}

// The decimals limit what survives showing a value and reading it back: a latitude of 51.4781 is
// shown as 51.478. The separators given here must be ones that the parser for ValidateSiteTexts
// reads, or unchanged texts would be refused.
SITE_DIALOG_TEXTS SiteDialogTexts(const CSiteParameters& site, const std::string& decimal,
                                  const std::string& minus) {
  auto text = [&](double v, int decimals) {
    return number_text::FormatUserNumber(v, decimals, decimal, minus);
  };
  SITE_DIALOG_TEXTS t;
  t.SiteID = site.GetSiteID();
  t.ImagerID = site.GetImagerID();
  t.Latitude = text(site.GetLatitude(), 3);
  t.Longitude = text(site.GetLongitude(), 3);
  t.Elevation = text(site.GetElevation(), 0);
  t.Pressure = text(site.GetPressure(), 0);
  t.Temperature = text(site.GetTemperature(), 1);
  t.MaxSolarElevation = text(site.GetMaxSolarElevation(), 2);
  t.MaxLunarElevation = text(site.GetMaxLunarElevation(), 2);
  t.MaxLunarPhase = text(site.GetMaxLunarPhase(), 2);
  t.IgnoreLunar = site.GetIgnoreLunar();
  return t;
}

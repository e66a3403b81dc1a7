#pragma once
// The observing site: identity, position, the atmosphere used for the
// refraction, and the sun and moon limits of the schedule.
#include <functional>
#include <optional>
#include <string>

#include "appbase/util/Types.h"

class CLogFile;
class XmlDocument;

// Ranges of the atmosphere. Outside them the refraction would divide by
// zero (-273 C) or make no physical sense; a project holding such a value
// loads with the default instead.
inline constexpr double kMinPressure = 0.0;  // mb; 0 turns the refraction off
inline constexpr double kMaxPressure = 1100.0;
inline constexpr double kMinTemperature = -100.0;  // C
inline constexpr double kMaxTemperature = 100.0;

class CSiteParameters {
 public:
  CSiteParameters() = default;
  virtual ~CSiteParameters() = default;

  const std::string& GetSiteID() const { return m_siteID; }
  const std::string& GetImagerID() const { return m_imagerID; }
  double GetLatitude() const { return m_latitude; }
  double GetLongitude() const { return m_longitude; }
  double GetElevation() const { return m_elevation; }
  double GetPressure() const { return m_pressure; }
  double GetTemperature() const { return m_temperature; }
  double GetMaxSolarElevation() const { return m_maxSolarElevation; }
  double GetMaxLunarElevation() const { return m_maxLunarElevation; }
  double GetMaxLunarPhase() const { return m_maxLunarPhase; }
  BOOL GetIgnoreLunar() const { return m_ignoreLunar; }
  BOOL GetValidSettings() const { return m_validSettings; }

  // The ten texts in the file's number form; text that is not a number
  // gives 0. A pressure or temperature outside its range keeps the value
  // held before.
  void SetParameters(const std::string& siteID, const std::string& imagerID,
                     const std::string& latitude, const std::string& longitude,
                     const std::string& elevation, const std::string& pressure,
                     const std::string& temperature, const std::string& maxSolarElevation,
                     const std::string& maxLunarElevation, const std::string& maxLunarPhase,
                     BOOL ignoreLunar, BOOL validSettings);
  // The same with the numbers read already (the dialog reads what the
  // person typed with the locale's separators).
  void SetParameters(const std::string& siteID, const std::string& imagerID, double latitude,
                     double longitude, double elevation, double pressure, double temperature,
                     double maxSolarElevation, double maxLunarElevation, double maxLunarPhase,
                     BOOL ignoreLunar, BOOL validSettings);

  // The "SiteParameters" section of the project file. On load, a number
  // that is not finite, or a pressure or temperature out of range, takes
  // its default and a warning line.
  void SerializeXML(XmlDocument& doc, BOOL save, CLogFile* log = nullptr);

 private:
  std::string m_siteID, m_imagerID;
  double m_latitude = 0.0, m_longitude = 0.0, m_elevation = 0.0;
  double m_pressure = 0.0, m_temperature = 0.0;
  double m_maxSolarElevation = 0.0, m_maxLunarElevation = 0.0, m_maxLunarPhase = 0.0;
  BOOL m_ignoreLunar = FALSE;
  BOOL m_validSettings = FALSE;
};

// What the site dialog checks on OK, in its order: empty when every check
// passes, else the message of the first that fails. The numbers are the
// texts as typed; `parse` reads one (the locale's reader in the dialog)
// and gives no value for a text that is not a number, which fails its
// range check.
struct SITE_DIALOG_TEXTS {
  std::string SiteID, ImagerID, Latitude, Longitude, Elevation, Pressure, Temperature,
      MaxSolarElevation, MaxLunarElevation, MaxLunarPhase;
  BOOL IgnoreLunar = FALSE;
};
using SiteNumberParser = std::function<std::optional<double>(const std::string&)>;
// The texts the dialog opens with, in the user's number form: latitude and
// longitude with three decimals, elevation and pressure with none, the
// temperature with one, the limits with two.
SITE_DIALOG_TEXTS SiteDialogTexts(const CSiteParameters& site, const std::string& decimalSeparator,
                                  const std::string& minusSign = "-");
std::string ValidateSiteTexts(const SITE_DIALOG_TEXTS& texts, const SiteNumberParser& parse);

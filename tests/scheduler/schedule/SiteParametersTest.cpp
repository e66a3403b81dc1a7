/*
 * Checks how site settings enter and leave a CSiteParameters by three routes: the XML form, text
 * or numeric SetParameters calls, and the dialog's texts. The routes treat bad input differently,
 * and the tests pin that down: an XML load replaces an unusable pressure or temperature with 0,
 * SetParameters keeps the value it already had, and the dialog check answers with a message. The
 * dialog tests pass the number reader in as a function, so a decimal-comma locale is exercised
 * whatever the machine's own locale is.
 */
#include "scheduler/schedule/SiteParameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "appbase/util/NumberText.h"
#include "scheduler/SchedulerTestSupport.h"
#include "scheduler/ephemeris/Ephemeris.h"

namespace {

using scheduler_test::DocumentOf;
using scheduler_test::EmptyDocument;
using scheduler_test::RootXml;
using scheduler_test::TestLog;

// Writes a site, compares the whole section as text, then reads the same document back. Element
// order and the six-decimal exponent form are both part of the expectation, so reordering fields
// or changing a format breaks it.
TEST(SiteParametersXml, WrittenInTheFileForm) {
  CSiteParameters site;
  site.SetParameters("SITE", "IMG", "52.5", "-13.4", "100", "1013.25", "-5", "-12", "5", "50",
                     FALSE, TRUE);
  auto doc = EmptyDocument();
  site.SerializeXML(*doc, TRUE);
  EXPECT_EQ(RootXml(*doc),
            "<SiteParameters><SiteID>SITE</SiteID><ImagerID>IMG</ImagerID>"
            "<Latitude>5.250000e+01</Latitude><Longitude>-1.340000e+01</Longitude>"
            "<Elevation>1.000000e+02</Elevation><Pressure>1.013250e+03</Pressure>"
            "<Temperature>-5.000000e+00</Temperature>"
            "<MaxSolarElevation>-1.200000e+01</MaxSolarElevation>"
            "<MaxLunarElevation>5.000000e+00</MaxLunarElevation>"
            "<MaxLunarPhase>5.000000e+01</MaxLunarPhase><IgnoreLunar>FALSE</IgnoreLunar>"
            "<ValidSettings>TRUE</ValidSettings></SiteParameters>");
  // A second object does the reading, so its values can come only from the document. Exact
  // comparison works because each input fits the seven written digits: 1013.25 becomes
  // 1.013250e+03 and loses nothing.
  CSiteParameters back;
  back.SerializeXML(*doc, FALSE);
  EXPECT_EQ(back.GetSiteID(), "SITE");
  EXPECT_EQ(back.GetLatitude(), 52.5);
  EXPECT_EQ(back.GetPressure(), 1013.25);
  EXPECT_EQ(back.GetTemperature(), -5.0);
  EXPECT_EQ(back.GetMaxLunarPhase(), 50.0);
  EXPECT_FALSE(back.GetIgnoreLunar());
  EXPECT_TRUE(back.GetValidSettings());
}

// Loading replaces what the object held even when the section is absent. The site is filled with
// non-default values first, so a load that merely left the members alone would fail here. Ignoring
// the moon is the one setting whose load default, TRUE, differs from that of a new object.
TEST(SiteParametersXml, DefaultsOfAMissingSection) {
  CSiteParameters fresh;
  EXPECT_FALSE(fresh.GetIgnoreLunar());  // a new object
  auto doc = EmptyDocument();
  CSiteParameters site;
  site.SetParameters("S", "I", "1", "2", "3", "4", "5", "6", "7", "8", FALSE, TRUE);
  site.SerializeXML(*doc, FALSE);
  EXPECT_EQ(site.GetSiteID(), "");
  EXPECT_EQ(site.GetLatitude(), 0.0);
  EXPECT_EQ(site.GetPressure(), 0.0);
  EXPECT_TRUE(site.GetIgnoreLunar());  // a file without it
  EXPECT_FALSE(site.GetValidSettings());
}

// A pressure or temperature the refraction cannot use must never reach
// it: at -273 C it divides by zero, and NaN elevations never come in range.
TEST(SiteParametersXml, AtmosphereOutOfRangeLoadsAsTheDefault) {
  // The accepted ranges include their ends: 0 to 1100 for pressure and -100 to 100 for
  // temperature. The two values are judged separately, so a temperature of -273 falls back to 0
  // while the pressure of 1000 beside it is kept. NaN and infinity count as out of range.
  struct Case {
    const char* pressure;
    const char* temperature;
    double wantPressure, wantTemperature;
  } cases[] = {
      {"1.0e+03", "-2.73e+02", 1000.0, 0.0},
      {"nan", "1.0e+01", 0.0, 10.0},
      {"-5", "inf", 0.0, 0.0},
      {"2000", "-40", 0.0, -40.0},
      {"1100", "100", 1100.0, 100.0},
      {"0", "-100", 0.0, -100.0},
  };
  for (const auto& c : cases) {
    TestLog log;
    auto doc =
        DocumentOf(std::string("<SiteParameters><Latitude>52</Latitude><Pressure>") + c.pressure +
                   "</Pressure><Temperature>" + c.temperature + "</Temperature></SiteParameters>");
    CSiteParameters site;
    site.SerializeXML(*doc, FALSE, log.get());
    EXPECT_EQ(site.GetPressure(), c.wantPressure) << c.pressure;
    EXPECT_EQ(site.GetTemperature(), c.wantTemperature) << c.temperature;
    CEphemeris e(&site);
    double phase = 0.0;
    // Eight times across one day, 0 to 21 hours, so that the bodies are tried at differing
    // elevations and not at a single lucky one.
    for (int hour = 0; hour < 24; hour += 3) {
      EXPECT_TRUE(std::isfinite(e.SunElevation(2024, 6, 1, hour, 0, 0))) << c.temperature;
      EXPECT_TRUE(std::isfinite(e.MoonElevation(2024, 6, 1, hour, 0, 0, phase)));
    }
  }
  TestLog log;
  auto doc = DocumentOf("<SiteParameters><Temperature>-273</Temperature></SiteParameters>");
  CSiteParameters site;
  site.SerializeXML(*doc, FALSE, log.get());
  EXPECT_TRUE(log.Contains("Temperature value -273.00 is out of range; 0 is used instead."));
}

// The second call's -1 and -273 are refused, and 900 and 12 survive from the first call. The third
// call shows that 0 is a real pressure and does replace 900. For the coordinates, a leading number
// is enough: "2abc" gives 2.
TEST(SiteParameters, SetParametersKeepsAValidAtmosphere) {
  CSiteParameters site;
  site.SetParameters("S", "I", "1", "2", "3", "900", "12", "4", "5", "6", TRUE, TRUE);
  site.SetParameters("S", "I", "1", "2", "3", "-1", "-273", "4", "5", "6", TRUE, TRUE);
  EXPECT_EQ(site.GetPressure(), 900.0);
  EXPECT_EQ(site.GetTemperature(), 12.0);
  site.SetParameters("S", "I", "x", "2abc", "", "0", "0", "4", "5", "6", TRUE, TRUE);
  EXPECT_EQ(site.GetLatitude(), 0.0);  // not a number: 0
  EXPECT_EQ(site.GetLongitude(), 2.0);
  EXPECT_EQ(site.GetPressure(), 0.0);
}

// A set of texts that passes validation under a decimal comma; each case then spoils one part of
// it. The moon flag is left at the struct's default, which must be false or the lunar cases would
// report nothing.
SITE_DIALOG_TEXTS Valid() {
  SITE_DIALOG_TEXTS t;
  t.SiteID = "S";
  t.ImagerID = "I";
  t.Latitude = "52,5";
  t.Longitude = "-13,4";
  t.Elevation = "100";
  t.Pressure = "1013";
  t.Temperature = "-5,5";
  t.MaxSolarElevation = "-12";
  t.MaxLunarElevation = "5";
  t.MaxLunarPhase = "50";
  return t;
}

TEST(SiteDialogValidation, ChecksInOrderWithTheLocalesNumbers) {
  // A decimal-comma locale: the dialog passes its reader.
  SiteNumberParser comma = [](const std::string& text) {
    return number_text::ParseUserNumber(text, ",", ".");
  };
  // An empty message means the texts are accepted. The changes are plain function pointers, so
  // their lambdas cannot capture anything.
  struct Case {
    void (*change)(SITE_DIALOG_TEXTS&);
    const char* message;
  } cases[] = {
      {[](SITE_DIALOG_TEXTS&) {}, ""},
      {[](SITE_DIALOG_TEXTS& t) { t.SiteID.clear(); },
       "No Site ID entered!\nPlease enter a Site ID."},
      {[](SITE_DIALOG_TEXTS& t) { t.ImagerID.clear(); },
       "No Imager ID entered!\nPlease enter an Imager ID."},
      {[](SITE_DIALOG_TEXTS& t) { t.Latitude.clear(); },
       "No latitude entered!\nPlease enter a latitude."},
      {[](SITE_DIALOG_TEXTS& t) { t.Latitude = "90,001"; },
       "Latitude is out of valid range!\nPlease enter a value between -90 and 90."},
      // The file form's point is read as meant; a text that reads either
      // way (52.5 or 52500) is refused.
      {[](SITE_DIALOG_TEXTS& t) { t.Latitude = "52.5"; }, ""},
      {[](SITE_DIALOG_TEXTS& t) { t.Latitude = "52.500"; },
       "Latitude is out of valid range!\nPlease enter a value between -90 and 90."},
      {[](SITE_DIALOG_TEXTS& t) { t.Latitude = "-90"; }, ""},
      {[](SITE_DIALOG_TEXTS& t) { t.Longitude.clear(); },
       "No longitude entered!\nPlease enter a longitude."},
      {[](SITE_DIALOG_TEXTS& t) { t.Longitude = "180,5"; },
       "Longitude is out of valid range!\nPlease enter a value between -180 and 180."},
      {[](SITE_DIALOG_TEXTS& t) { t.Elevation.clear(); },
       "No elevation entered!\nPlease enter an elevation."},
      {[](SITE_DIALOG_TEXTS& t) { t.Elevation = "-"; },
       "Elevation is not a number!\nPlease enter an elevation."},
      {[](SITE_DIALOG_TEXTS& t) { t.Pressure = "-1"; },
       "Pressure is out of valid range!\nPlease enter a value between 0 and 1100."},
      {[](SITE_DIALOG_TEXTS& t) { t.Pressure.clear(); }, ""},
      {[](SITE_DIALOG_TEXTS& t) { t.Temperature = "-273"; },
       "Temperature is out of valid range!\nPlease enter a value between -100 and 100."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxSolarElevation.clear(); },
       "No maximum solar elevation entered!\nPlease enter a maximum solar elevation."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxSolarElevation = "-180,1"; },
       "Maximum solar elevation is out of valid range!\nPlease enter a value between -180 and "
       "180."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxLunarElevation.clear(); },
       "No maximum lunar elevation entered!\nPlease enter a maximum lunar elevation."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxLunarElevation = "181"; },
       "Maximum lunar elevation is out of valid range!\nPlease enter a value between -180 and "
       "180."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxLunarPhase.clear(); },
       "No maximum lunar phase entered!\nPlease enter a maximum lunar phase."},
      {[](SITE_DIALOG_TEXTS& t) { t.MaxLunarPhase = "100,5"; },
       "Maximum lunar phase is out of valid range!\nPlease enter a value between 0% and 100%."},
      {[](SITE_DIALOG_TEXTS& t) {
         // With the moon ignored, neither lunar field is checked: an empty elevation and a phase
         // of 500 both pass.
         t.IgnoreLunar = TRUE;
         t.MaxLunarElevation.clear();
         t.MaxLunarPhase = "500";
       },
       ""},
      {[](SITE_DIALOG_TEXTS& t) {
         // Two faults at once give one message, for the field checked first.
         t.SiteID.clear();
         t.Latitude.clear();
       },
       "No Site ID entered!\nPlease enter a Site ID."},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so one case's change never carries into the next.
    SITE_DIALOG_TEXTS t = Valid();
    c.change(t);
    EXPECT_EQ(ValidateSiteTexts(t, comma), c.message);
  }
}

// The texts a dialog opens with are rounded per field, from no decimals for elevation and pressure
// to three for the coordinates, and must validate unedited.
TEST(SiteDialogValidation, OpeningTextsReadBack) {
  CSiteParameters site;
  site.SetParameters("S", "I", 52.12345, -13.4, 99.6, 1013.25, -5.55, -12.125, 5.0, 50.0, TRUE,
                     TRUE);
  SITE_DIALOG_TEXTS t = SiteDialogTexts(site, ",");
  EXPECT_EQ(t.Latitude, "52,123");
  EXPECT_EQ(t.Longitude, "-13,400");
  EXPECT_EQ(t.Elevation, "100");
  EXPECT_EQ(t.Pressure, "1013");
  EXPECT_EQ(t.Temperature, "-5,5");  // -5.55 is stored just below, as printf rounds it
  // -12.125 is exact in binary, so two decimals is a true tie; it goes to the even digit, giving
  // -12,12 and not -12,13.
  EXPECT_EQ(t.MaxSolarElevation, "-12,12");
  EXPECT_EQ(t.MaxLunarPhase, "50,00");
  EXPECT_TRUE(t.IgnoreLunar);
  SiteNumberParser comma = [](const std::string& text) {
    return number_text::ParseUserNumber(text, ",", ".");
  };
  // The separator used for writing must match the reader's: "52.123" has the same shape as
  // "52.500", which the comma reader refuses above.
  EXPECT_EQ(ValidateSiteTexts(t, comma), "");
  EXPECT_EQ(SiteDialogTexts(site, ".").Latitude, "52.123");
}

}  // namespace

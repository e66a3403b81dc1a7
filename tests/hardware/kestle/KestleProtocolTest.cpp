/*
 * Checks the text side of the Kestle wheel without a device: splitting the identification line,
 * turning controller error lines into names and formatting setpoints. These are mostly free
 * functions called directly; a wheel object that was never connected serves for the error lookup
 * and for the calls that must fail without a connection.
 */
#include <gtest/gtest.h>

#include "hardware/instrument/KestleFilterwheel.h"

namespace {

TEST(KestleProtocol, IdentificationSplitsAtTheFirstThreeCommas) {
  KESTLE_IDENTIFICATION id;
  ASSERT_TRUE(kestle::ParseIdentification("VELMAR ROROVAZARO LTD,KESTLE,1.4,KW-42,extra", id));
  EXPECT_EQ(id.maker, "VELMAR ROROVAZARO LTD");
  EXPECT_EQ(id.model, "KESTLE");
  EXPECT_EQ(id.version, "1.4");
  EXPECT_EQ(id.serialNumber, "KW-42,extra");
  ASSERT_TRUE(kestle::ParseIdentification(",,,", id));
  EXPECT_EQ(id.model, "");
  // Two commas are too few, while the three bare commas above pass with empty fields.
  EXPECT_FALSE(kestle::ParseIdentification("A,B,C", id));
  EXPECT_FALSE(kestle::ParseIdentification("", id));
}

TEST(KestleProtocol, ControllerErrorCodesHaveTheirNames) {
  struct Case {
    const char* line;
    bool parses;
    const char* name;
  } cases[] = {
      {"!E2:1", true, "NO_ERROR"},
      {"!E2:-1", true, "GENERAL_ERROR"},
      {"!E2:-2", true, "WRITE_PROTECT_ENABLED"},
      {"!E2:-3", true, "COMMUNICATION_TIMEOUT"},
      {"!E2:-4", true, "I2C_TIMEOUT"},
      {"!E2:-5", true, "ADC_ERROR"},
      {"!E2:-6", true, "PWM_ERROR"},
      {"!E2:-7", true, "LCD_ERROR"},
      {"!E2:-10", true, "SYNTAX_ERROR"},
      {"!E2:7", true, ""},
      {"!E2:x", false, ""},
  };
  for (const auto& c : cases) {
    int code = 0;
    ASSERT_EQ(kestle::ParseErrorCode(c.line, code), c.parses) << c.line;
    if (c.parses) {
      EXPECT_STREQ(kestle::ErrorName(code), c.name) << c.line;
    }
  }
  CKestleFilterwheel wheel(nullptr);
  // A line without a number gives UNKNOWN_ERROR; an unlisted number such as 7 does parse, but has
  // an empty name.
  EXPECT_EQ(wheel.ParseTempControllerError("!E2:"), "UNKNOWN_ERROR");
  EXPECT_EQ(wheel.ParseTempControllerError("!E2:-3"), "COMMUNICATION_TIMEOUT");
}

TEST(KestleProtocol, SetpointHasThreeSignificantDigits) {
  EXPECT_EQ(kestle::FormatSetpoint(23.5), "23.5");
  EXPECT_EQ(kestle::FormatSetpoint(20.0), "20");
  // An exact tie goes to the even digit: 23.25 becomes 23.2.
  EXPECT_EQ(kestle::FormatSetpoint(23.25), "23.2");
  EXPECT_EQ(kestle::FormatSetpoint(-5.125), "-5.12");
  EXPECT_EQ(kestle::FormatSetpoint(1234.0), "1.23e+03");
}

TEST(KestleProtocol, NothingIsSentWhileDisconnected) {
  CKestleFilterwheel wheel(nullptr);
  double t = 0;
  int position = 0;
  EXPECT_FALSE(wheel.GetCurrentTemperature(&t));
  // The failed read still overwrites the 0 set above, so a caller cannot take it for a measured
  // temperature.
  EXPECT_EQ(t, kestle::kUnknown);
  EXPECT_EQ(wheel.GetLastTemperature(), kestle::kUnknown);
  EXPECT_FALSE(wheel.GetCurrentFilter(&position));
  EXPECT_FALSE(wheel.ChangeFilter(2));
  EXPECT_TRUE(wheel.Disconnect());
  EXPECT_FALSE(wheel.GetShutterState(&position));
  EXPECT_FALSE(wheel.TestInstrumentCOMSettings({}));
}

}  // namespace

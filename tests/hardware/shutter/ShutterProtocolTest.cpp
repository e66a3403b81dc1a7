/*
 * Feeds fixed replies and values to the shutter protocol, device text and instrument report
 * functions and checks what they return; no port is opened here. Parsers report success in their
 * return value and write the result through a reference, so the tests check both, and some also
 * pin what the reference holds after a failure. The cases share no state, except that the report
 * test stores several items into one record.
 */
#include <gtest/gtest.h>

#include "hardware/devices/DeviceText.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

TEST(ShutterProtocol, StateReplyNeedsItsChecksumAndNamesTheState) {
  // The second byte must be the complement of the first: 0x01 with 0xFE passes, 0x01 with 0x01
  // does not. The state is written even when the check fails, so callers must test the result
  // first. A valid pair that is neither 0 nor 1 gives -1.
  struct Case {
    unsigned char a, b;
    bool ok;
    int state;
  } cases[] = {
      {0x01, 0xFE, true, 1},  {0x00, 0xFF, true, 0},  {0x01, 0x01, false, 1},
      {0x02, 0xFD, true, -1}, {0xFF, 0x00, true, -1}, {0x00, 0x00, false, 0},
  };
  for (const auto& c : cases) {
    int state = 99;
    EXPECT_EQ(shutter::ParseStateReply(c.a, c.b, state), c.ok) << int(c.a) << "," << int(c.b);
    EXPECT_EQ(state, c.state) << int(c.a) << "," << int(c.b);
  }
}

TEST(ShutterProtocol, ThresholdReplyIsFourHexDigitsAfterTheEquals) {
  // 0x01F4 is 256 + 244 = 500. Text after the fourth digit is ignored, but something must stand
  // before the equals sign.
  struct Case {
    const char* line;
    bool ok;
    int value;
  } cases[] = {
      {"TH=01F4", true, 500}, {"TH=01f4xyz", true, 500}, {"X=FFFF", true, 65535},
      {"=01F4", false, 0},    {"TH01F4", false, 0},      {"TH=01G4", false, 0},
      {"TH=1F4", false, 0},
  };
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(shutter::ParseThresholdReply(c.line, value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST(ShutterProtocol, LightMeasurementIsTheTwoBytesAfterTheEqualsHighFirst) {
  int value = 0;
  // High byte first: 1 * 256 + 128 = 384.
  ASSERT_TRUE(shutter::ParseLightMeasurementReply(std::string("LEVEL=\x01\x80", 8), value));
  EXPECT_EQ(value, 384);
  ASSERT_TRUE(shutter::ParseLightMeasurementReply(std::string("LEVEL=\xFF\xFF", 8), value));
  EXPECT_EQ(value, 65535);
  EXPECT_FALSE(shutter::ParseLightMeasurementReply("NOEQUALS", value));
  // Eight bytes long like the good replies, yet only one follows the equals sign.
  EXPECT_FALSE(shutter::ParseLightMeasurementReply("ABCDEF=\x01", value));
}

TEST(ShutterProtocol, SetThresholdCommandHasFourUpperCaseDigits) {
  std::string command;
  ASSERT_TRUE(shutter::FormatSetThreshold(500, command));
  EXPECT_EQ(command, "#0T01F4");
  ASSERT_TRUE(shutter::FormatSetThreshold(0, command));
  EXPECT_EQ(command, "#0T0000");
  // Five digits would be a different command to the controller.
  EXPECT_FALSE(shutter::FormatSetThreshold(0x10000, command));
  EXPECT_EQ(std::string(shutter::kOpen, 5), std::string("#0S\x01\xFE", 5));
  // The explicit length matters: the close command contains a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(std::string(shutter::kClose, 5), std::string("#0S\x00\xFF", 5));
}

TEST(DeviceText, LineEndsAndOtherControlBytesAreEscapedForTheLog) {
  EXPECT_EQ(LogSafeText("plain text 123"), "plain text 123");
  EXPECT_EQ(LogSafeText("ab\r\nfake [ERROR] line"), "ab[0x0D][0x0A]fake [ERROR] line");
  EXPECT_EQ(LogSafeText(std::string("\x01\xFE", 2)), "[0x01][0xFE]");
  EXPECT_EQ(LogSafeText(std::string("\0\t\x7F", 3)), "[0x00][0x09][0x7F]");
}

TEST(DeviceText, KeyValueSplitsAtTheFirstEquals) {
  std::string key, value;
  ASSERT_TRUE(SplitKeyValue(" ver = 3.0=b ", key, value));
  EXPECT_EQ(key, "ver");
  EXPECT_EQ(value, "3.0=b");
  // With the last argument false the value keeps its leading space.
  ASSERT_TRUE(SplitKeyValue("rbk= \x01", key, value, false));
  EXPECT_EQ(value, " \x01");
  EXPECT_FALSE(SplitKeyValue("novalue", key, value));
  EXPECT_TRUE(key.empty());
}

TEST(DeviceText, WholeAndLeadingIntegers) {
  int v = 0;
  EXPECT_TRUE(ParseWholeInt(" 3 ", v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(ParseWholeInt("!P:3", v));
  EXPECT_FALSE(ParseWholeInt("3x", v));
  EXPECT_FALSE(ParseWholeInt("", v));
  EXPECT_TRUE(ParseLeadingInt("-10 syntax", v));
  EXPECT_EQ(v, -10);
  // Too large for a 32-bit int, so it is refused.
  EXPECT_FALSE(ParseLeadingInt("99999999999", v));
}

TEST(InstrumentReport, ErrorsNameTheShutterControllerThatReadTheReport) {
  _INSTRUMENT_INFO report = UnknownReport();
  EXPECT_EQ(StoreReportItem(report, "mot", "nonsense", "CShutterBoxDevice"),
            "CShutterBoxDevice::ProcessString() Invalid motor type detected. (mot = nonsense)");
  EXPECT_EQ(StoreReportItem(report, "dev", "toaster"),
            "CSmartMotor::ProcessString() Invalid device type detected. (dev = toaster");
  // An empty result means the item was accepted.
  EXPECT_EQ(StoreReportItem(report, "sht", "feedback", "CShutterBoxDevice"), "");
  EXPECT_EQ(report.Shutter, 3);
  EXPECT_EQ(report.Motor, -1);  // an unknown value leaves the field
}

}  // namespace

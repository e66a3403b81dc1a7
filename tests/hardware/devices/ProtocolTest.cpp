// The reply forms and codecs of the filter-wheel devices, without a port.
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/devices/AthenaProtocol.h"
#include "hardware/devices/OmegaProtocol.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/instrument/InstrumentNames.h"

namespace {

TEST(SetpointWord, EncodesByTheReadingConfiguration) {
  struct Case {
    double value;
    unsigned config;
    bool ok;
    unsigned word;
  };
  const Case cases[] = {
      {23.5, 0x42, true, 0x2000EB},
      {-10.0, 0x42, true, 0xA00064},
      {0.0, 0x42, true, 0x200000},
      {25.0, 0x42, true, 0x2000FA},   // the map's default set-point 1
      {23.46, 0x42, true, 0x2000EB},  // rounded to the tenth the code keeps
      {23.0, 0x41, true, 0x100017},   // d = 1: whole degrees
      {23.0, 0x43, true, 0x3008FC},   // d = 3: hundredths
      {-0.04, 0x42, true, 0xA00000},
      {131072.0, 0x42, false, 0},  // beyond the controller's own range
      // The scaled magnitude (1310710) would spill into the decimal-point
      // code and make a different, valid-looking word.
      {131071.0, 0x42, false, 0},
      {104857.0, 0x42, true, 0x200000 | 1048570},
      {-104857.0, 0x42, true, 0xA00000 | 1048570},
      {104857.6, 0x42, false, 0},
      {524287.0, 0x40, true, 52429},  // d = 0: tens
      {524288.0, 0x40, false, 0},
      {NAN, 0x42, false, 0},
      {INFINITY, 0x42, false, 0},
  };
  for (const auto& c : cases) {
    unsigned word = 0xDEAD;
    EXPECT_EQ(EncodeSetpointWord(c.value, c.config, word), c.ok)
        << c.value << " d=" << (c.config & 7);
    if (c.ok) {
      EXPECT_EQ(word, c.word) << c.value;
      EXPECT_EQ(word & 0x700000, (c.config & 7) << 20)
          << "decimal-point code intact for " << c.value;
    }
  }
}

TEST(SetpointWord, DecodesWhatItEncodes) {
  EXPECT_DOUBLE_EQ(DecodeSetpointWord(0x2000EB), 23.5);
  EXPECT_DOUBLE_EQ(DecodeSetpointWord(0xA00064), -10.0);
  EXPECT_DOUBLE_EQ(DecodeSetpointWord(0x100017), 23.0);
  EXPECT_DOUBLE_EQ(DecodeSetpointWord(0x3008FC), 23.0);
  for (double v : {-49.9, -0.5, 0.0, 12.3, 50.0}) {
    unsigned word = 0;
    ASSERT_TRUE(EncodeSetpointWord(v, 0x42, word));
    EXPECT_NEAR(DecodeSetpointWord(word), v, 1e-9) << v;
  }
}

TEST(OmegaReplies, HexAndReadingsMustBeWholeNumbers) {
  struct HexCase {
    const char* line;
    bool ok;
    unsigned value;
  };
  const HexCase hex[] = {
      {"2000EB", true, 0x2000EB},   {"42", true, 0x42},      {"\n34", true, 0x34},
      {" 2000eb ", true, 0x2000EB}, {"", false, 0},          {"R1F34", false, 0},
      {"2000EG", false, 0},         {"123456789", false, 0}, {"-1", false, 0}};
  for (const auto& c : hex) {
    unsigned v = 0;
    EXPECT_EQ(ParseOmegaHex(c.line, v), c.ok) << '"' << c.line << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.line;
    }
  }
  struct ReadingCase {
    const char* line;
    bool ok;
    double value;
  };
  const ReadingCase readings[] = {
      {"23.4", true, 23.4}, {"-5.0", true, -5.0}, {" 024.1", true, 24.1},    {"", false, 0},
      {"ERR", false, 0},    {"23.4C", false, 0},  {"#?GARBAGE?#", false, 0}, {"nan", false, 0}};
  for (const auto& c : readings) {
    double v = -1;
    EXPECT_EQ(ParseOmegaReading(c.line, v), c.ok) << '"' << c.line << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.line;
    }
  }
}

TEST(OmegaReplies, BusFormatTellsPrefixedFromBareFromAnotherDevice) {
  unsigned v = 99;
  EXPECT_EQ(ParseBusFormatReply("R1F34", v), BusFormatReply::Prefixed);
  EXPECT_EQ(v, 0x34u);
  const struct {
    const char* line;
    BusFormatReply kind;
  } cases[] = {
      {"*R1F", BusFormatReply::Ignored},
      {"34", BusFormatReply::Bare},
      {" 30\n", BusFormatReply::Bare},
      // A line feed left at the head of the line hides the prefix.
      {"\nR1F34", BusFormatReply::Bare},
      // Lines no controller of this kind sends: an Athena's error, its
      // reading, an empty line, text.
      {"ERROR", BusFormatReply::Foreign},
      {"\nERROR", BusFormatReply::Foreign},
      {"#01R00=24", BusFormatReply::Foreign},
      {"", BusFormatReply::Foreign},
      {"FILT:3", BusFormatReply::Foreign},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBusFormatReply(c.line, v), c.kind) << c.line;
}

TEST(OmegaRegisters, BuiltInMapsHoldTheirValues) {
  auto heat = RtdHeatSettings();
  EXPECT_EQ(heat.size(), 37u);
  for (int missing : {0x06, 0x1B, 0x23}) EXPECT_EQ(heat.count(missing), 0u) << missing;
  EXPECT_EQ(heat.at(0x01), (OMEGA_REGISTER{0x01, 0x2000FA, 6, "Temperature Setpoint 1"}));
  EXPECT_EQ(heat.at(0x1F), (OMEGA_REGISTER{0x1F, 0x30, 2, "Bus Format"}));
  EXPECT_EQ(heat.at(0x28), (OMEGA_REGISTER{0x28, 0x63, 2, "% High"}));

  auto cool = RtdHeatCoolSettings();
  auto thermo = ThermocoupleHeatSettings();
  for (const auto& [reg, entry] : heat) {
    bool coolDiffers = reg == 0x02 || reg == 0x0D || reg == 0x1C || reg == 0x1D;
    EXPECT_EQ(cool.at(reg) == entry, !coolDiffers) << reg;
    EXPECT_EQ(thermo.at(reg) == entry, reg != 0x07) << reg;
  }
  EXPECT_EQ(cool.at(0x02).nValue, 0x2000FF);
  EXPECT_EQ(cool.at(0x0D).nValue, 0x63);
  EXPECT_EQ(cool.at(0x1C).nValue, 0xA);
  EXPECT_EQ(cool.at(0x1D).nValue, 0x5);
  EXPECT_EQ(thermo.at(0x07).nValue, 0x4);
}

TEST(OmegaRegisters, CommandsAndTexts) {
  EXPECT_EQ(RegisterWriteCommand(0x1F, 0x30, 2), "*W1F30");
  EXPECT_EQ(RegisterWriteCommand(0x05, 0x0, 4), "*W050000");
  EXPECT_EQ(RegisterWriteCommand(0x01, 0x2000FA, 6), "*W012000FA");
  EXPECT_EQ(RegisterWriteCommand(0x01, 0xA, 1), "*W01A");
  EXPECT_EQ(RegisterWriteCommand(0x01, 0x1, 0), "");
  EXPECT_EQ(RegisterWriteCommand(0x01, 0x1, 7), "");
  EXPECT_EQ(RegisterProgressText({0x01, 0x2000FA, 6, "Temperature Setpoint 1"}),
            "Setting register 0x01 (Temperature Setpoint 1) to value 0x2000FA ...");
  EXPECT_EQ(RegisterProgressText({0x27, 0x0, 2, "% Low"}),
            "Setting register 0x27 (% Low) to value 0x00 ...");
  EXPECT_EQ(RegisterValueText({0x0B, 0x3B, 4, "Loop Break Time"}), "003B");
}

TEST(AthenaReplies, TaggedForms) {
  int v = 0;
  EXPECT_TRUE(ParseAthenaRegisterReply("#01R00=24", "#01R00=", v));
  EXPECT_EQ(v, 24);
  EXPECT_TRUE(ParseAthenaRegisterReply("#01R01=-3", "#01R01=", v));
  EXPECT_EQ(v, -3);
  EXPECT_FALSE(ParseAthenaRegisterReply("#01R01=24", "#01R00=", v));
  EXPECT_FALSE(ParseAthenaRegisterReply("#01R00=", "#01R00=", v));
  EXPECT_FALSE(ParseAthenaRegisterReply("#01R00=xx", "#01R00=", v));

  double d = 0;
  EXPECT_TRUE(ParseAthenaSetpointReply("#01M01 23.5C", d));
  EXPECT_DOUBLE_EQ(d, 23.5);
  EXPECT_FALSE(ParseAthenaSetpointReply("#01M01", d));
  EXPECT_FALSE(ParseAthenaSetpointReply("#01M02 23.5C", d));

  std::string version;
  EXPECT_TRUE(ParseAthenaVersionReply("#01V2.31", version));
  EXPECT_EQ(version, "V2.31");
  EXPECT_FALSE(ParseAthenaVersionReply("V2.31", version));

  EXPECT_EQ(AthenaSetpointCommand(23.45), "#01M01 23.4C");  // "%03.1f" rounds to even here
  EXPECT_EQ(AthenaSetpointCommand(5.0), "#01M01 5.0C");
}

TEST(SmartMotorReplies, TaggedNumbers) {
  struct Case {
    const char* line;
    const char* tag;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"FILT:3", "FILT:", true, 3},
      {"FILT: 3", "FILT:", true, 3},
      {"FILT:-1", "FILT:", true, -1},
      {"FILT:", "FILT:", false, 0},
      {"FILT:x", "FILT:", false, 0},
      {"SHTR:1", "FILT:", false, 0},
      {"filt:3", "FILT:", false, 0},
      {"LIGHT:0", "LIGHT:", true, 0},
      {"SHTR:1\n", "SHTR:", true, 1},
      {"42", "", true, 42},
      {" 7", "", true, 7},
      {"", "", false, 0},
      {"FILT:99999999999", "FILT:", false, 0},
  };
  for (const auto& c : cases) {
    int v = -77;
    EXPECT_EQ(ScanTaggedNumber(c.line, c.tag, v), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.line;
    }
  }
}

TEST(SmartMotorReport, ItemsByKey) {
  _INSTRUMENT_INFO r = UnknownReport();
  EXPECT_EQ(r.Shutter, -1);
  EXPECT_EQ(r.Camera, -1);
  EXPECT_EQ(r.Model, 0);

  std::string key, value;
  EXPECT_TRUE(SplitReportLine(" nof = 8 ", key, value));
  EXPECT_EQ(key, "nof");
  EXPECT_EQ(value, "8");
  EXPECT_TRUE(SplitReportLine("ver=5.0=beta", key, value));
  EXPECT_EQ(value, "5.0=beta");
  EXPECT_FALSE(SplitReportLine("no separator", key, value));

  struct Item {
    const char* key;
    const char* value;
    bool error;
  };
  const Item items[] = {
      {"ver", "SM 5.0.4", false},
      {"dev", "HALDEN", false},
      {"nof", "8", false},
      {"fsz", "2 inch", false},
      {"sht", "cs65", false},
      {"mot", "2316D", false},
      {"prc", "SMv5.0.4.42", false},
      {"tct", "CNI32-24", false},
      {"cam", "ZWO", false},
      {"xyz", "ignored", false},
      {"VER", "case matters for keys", false},
  };
  for (const auto& i : items)
    EXPECT_EQ(StoreReportItem(r, i.key, i.value).empty(), !i.error) << i.key;
  EXPECT_EQ(r.FirmwareVersion, "SM 5.0.4");
  EXPECT_EQ(r.Model, MODEL_HALDEN);
  EXPECT_EQ(r.NumberOfFilters, 8);
  EXPECT_EQ(r.FilterSize, "2 inch");
  EXPECT_EQ(r.Shutter, 2);
  EXPECT_EQ(r.Motor, 2);
  EXPECT_EQ(r.ProcessingIntelligence, 2);
  EXPECT_EQ(r.TempController, TC_CNI32);
  EXPECT_EQ(r.Camera, CAMERA_ZWO);

  const Item bad[] = {
      {"dev", "toaster", true}, {"sht", "none?", true}, {"mot", "9999", true},
      {"prc", "x", true},       {"tct", "CN132", true}, {"cam", "webcam", true},
  };
  for (const auto& i : bad) EXPECT_FALSE(StoreReportItem(r, i.key, i.value).empty()) << i.key;
  EXPECT_EQ(r.Model, MODEL_HALDEN);  // unknown values leave the fields
  EXPECT_EQ(r.Camera, CAMERA_ZWO);
  EXPECT_EQ(StoreReportItem(r, "dev", "toaster"),
            "CSmartMotor::ProcessString() Invalid device type detected. (dev = toaster");
  EXPECT_EQ(StoreReportItem(r, "tct", "velmar2"),
            "CSmartMotor::ProcessString() Invalid temperature controller type detected. (tct = "
            "velmar2)");
}

TEST(SmartMotorTimeoutsTable, EightFiltersTurnFurther) {
  EXPECT_EQ(TimeoutsForFilterCount(8), (SmartMotorTimeouts{500, 2000, 5000, 45000, 45000, 5000}));
  for (int n : {0, 1, 6, 7, 9})
    EXPECT_EQ(TimeoutsForFilterCount(n), (SmartMotorTimeouts{500, 2000, 3000, 30000, 30000, 5000}))
        << n;
}

}  // namespace

#include "rigwell/OmegaSettingsFile.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

std::map<int, int> TableValues() {
  std::map<int, int> values;
  for (const auto& [reg, entry] : OmegaRegisterTable()) values[reg] = entry.nValue;
  return values;
}

TEST(OmegaSettingsFile, WrittenByteForByte) {
  const std::string file = FormatOmegaSettingsFile(TableValues());
  EXPECT_EQ(file.substr(0, 26), "Reg\tValue\t\tDescription\r\n0x");
  EXPECT_NE(file.find("\r\n0x01\t0x2000FA\tTemperature Setpoint 1\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\n0x07\t0x11\t\tInput Type\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\n0x0B\t0x003B\t\tLoop Break Time\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\n0x28\t0x63\t\t% High\r\nEnd of file"), std::string::npos);
  // "End of file" closes it without a line end.
  EXPECT_EQ(file.substr(file.size() - 13), "\r\nEnd of file");
  // The header, the 37 registers and "End of file".
  size_t lines = 1;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '\n') continue;
    ++lines;
    EXPECT_EQ(file[i - 1], '\r') << "a line end without CR at " << i;
  }
  EXPECT_EQ(lines, 39u);
  EXPECT_EQ(file.find("0x06\t"), std::string::npos);
}

TEST(OmegaSettingsFile, UnreadRegistersAreWrittenAsFFFFFFFFButNeverWrittenBack) {
  auto values = TableValues();
  values[0x05] = kRegisterNotRead;
  values.erase(0x10);
  const std::string file = FormatOmegaSettingsFile(values);
  EXPECT_NE(file.find("0x05\t0xFFFFFFFF\t\tID Code\r\n"), std::string::npos);
  EXPECT_NE(file.find("0x10\t0xFFFFFFFF\t\tCOM Settings\r\n"), std::string::npos);
  OmegaRegisterMap map;
  ParseOmegaSettings(file, map);
  EXPECT_EQ(map.at(0x05).nValue, kRegisterNotRead);
  EXPECT_FALSE(IsRegisterWritable(map.at(0x05)));
  EXPECT_FALSE(IsRegisterWritable(map.at(0x10)));
  EXPECT_TRUE(IsRegisterWritable(map.at(0x01)));
}

TEST(OmegaSettingsFile, ReadBackGivesTheSavedValuesWithTheTablesWidthsAndNames) {
  auto values = TableValues();
  values[0x01] = 0x20012C;
  values[0x07] = 0x04;
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "omega.txt", FormatOmegaSettingsFile(values));
  OmegaRegisterMap map;
  ASSERT_TRUE(ReadOmegaSettingsFile((dir / "omega.txt").string(), map));
  ASSERT_EQ(map.size(), 37u);
  for (const auto& [reg, entry] : OmegaRegisterTable()) {
    ASSERT_TRUE(map.count(reg)) << reg;
    EXPECT_EQ(map[reg].nValue, values[reg]) << reg;
    EXPECT_EQ(map[reg].nDigits, entry.nDigits) << reg;
    EXPECT_EQ(map[reg].strName, entry.strName) << reg;
  }
  EXPECT_FALSE(ReadOmegaSettingsFile((dir / "missing.txt").string(), map));
}

TEST(OmegaSettingsFile, ReaderLineRules) {
  OmegaRegisterMap map;
  ParseOmegaSettings(
      "Reg\tValue\t\tDescription\n"
      "0x01\t0x2000FA\n"            // no description: every digit counts
      "0x06\t0x12\t\tUnknown\n"     // a register the table lacks
      "0x0f\t0x9186a0\tanlscl\r\n"  // lower case, CR LF
      "0x07\t0x11\n"
      "0x07\t0x04\t\tInput Type\n"  // a later line replaces an earlier one
      "0x08 no second prefix\n"
      "junk 0x09\t0x01\n"
      "0x0C\t0x123456789\t\tOutput 1\n"  // more than eight digits
      "End of file",
      map);
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[0x01].nValue, 0x2000FA);
  EXPECT_EQ(map[0x01].nDigits, 6);
  EXPECT_EQ(map[0x06].nDigits, 0);
  EXPECT_EQ(map[0x06].strName, "");
  EXPECT_FALSE(IsRegisterWritable(map[0x06]));
  EXPECT_EQ(map[0x0F].nValue, 0x9186A0);
  EXPECT_EQ(map[0x0F].strName, "ANLSCL");
  EXPECT_EQ(map[0x07].nValue, 0x04);
  EXPECT_EQ(map[0x0C].nValue, kRegisterNotRead);
  EXPECT_FALSE(IsRegisterWritable(map[0x0C]));
  // A value wider than its register is refused too.
  EXPECT_FALSE(IsRegisterWritable({0x07, 0x100, 2, "Input Type"}));
  EXPECT_TRUE(IsRegisterWritable({0x07, 0xFF, 2, "Input Type"}));
}

}  // namespace

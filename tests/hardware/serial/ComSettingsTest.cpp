// The serial settings record, its name tables and text conversions.
#include <gtest/gtest.h>

#include "hardware/serial/ComSettings.h"

namespace {

TEST(ComSettingsTest, DefaultsAreCom1At9600EightNoneOne) {
  _COM_SETTINGS s{7, 300, 5, 2, 2, 2};
  InitCOMSettings(s);
  EXPECT_EQ(s, (_COM_SETTINGS{1, 9600, 8, 0, 0, 0}));
}

TEST(ComSettingsTest, ParseCOMSettingsTable) {
  struct Case {
    COM_SETTINGS_TEXT text;
    _COM_SETTINGS expected;
  } cases[] = {
      {{"COM12", "9600", "8", "None", "1", "Xon/Xoff"}, {12, 9600, 8, 0, 0, 1}},
      {{"COM1", "152000", "7", "Even", "1.5", "RTS/CTS"}, {1, 152000, 7, 2, 1, 2}},
      {{"COM3", "19200", "5", "Odd", "2", "None"}, {3, 19200, 5, 1, 2, 0}},
      // Names compare exactly: a case difference is no match.
      {{"COM4", "9600", "8", "even", "1", "xon/xoff"}, {4, 9600, 8, 0, 0, 0}},
      // The dialog's "-- Select One --" reads as port 0 and zeros.
      {{"-- Select One --", "-- Select One --", "x", "-- Select One --", "?", ""},
       {0, 0, 0, 0, 0, 0}},
      // Only the first three characters are skipped; digits end at a non-digit.
      {{"USB5", "9600baud", " 8", "None", "1", "None"}, {5, 9600, 8, 0, 0, 0}},
      {{"COM", "", "", "", "", ""}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.port + " " + c.text.baud);
    EXPECT_EQ(ParseCOMSettings(c.text), c.expected);
  }
}

TEST(ComSettingsTest, COMSettingsToTextTable) {
  struct Case {
    _COM_SETTINGS settings;
    COM_SETTINGS_TEXT expected;
  } cases[] = {
      {{7, 9600, 8, 0, 0, 0}, {"COM7", "9600", "8", "None", "1", "None"}},
      {{10, 57600, 7, 2, 1, 2}, {"COM10", "57600", "7", "Even", "1.5", "RTS/CTS"}},
      {{1, 300, 5, 1, 2, 1}, {"COM1", "300", "5", "Odd", "2", "Xon/Xoff"}},
      // An index above the table gives its first name.
      {{2, 2400, 8, 3, 3, 5}, {"COM2", "2400", "8", "None", "1", "None"}},
      // A negative index leaves the text as it was ("keep").
      {{0, 0, 0, -1, -1, -1}, {"COM0", "0", "0", "keep", "keep", "keep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.port);
    COM_SETTINGS_TEXT text{"", "", "", "keep", "keep", "keep"};
    COMSettingsToText(c.settings, text);
    EXPECT_EQ(text.port, c.expected.port);
    EXPECT_EQ(text.baud, c.expected.baud);
    EXPECT_EQ(text.dataBits, c.expected.dataBits);
    EXPECT_EQ(text.parity, c.expected.parity);
    EXPECT_EQ(text.stopBits, c.expected.stopBits);
    EXPECT_EQ(text.flowControl, c.expected.flowControl);
    // Valid settings survive the trip through the texts.
    if (c.settings.parity >= 0 && c.settings.parity <= 2 && c.settings.stopBits <= 2) {
      EXPECT_EQ(ParseCOMSettings(text), c.settings);
    }
  }
}

TEST(ComSettingsTest, NameAndIndexConversions) {
  int index = 9;
  EXPECT_TRUE(FlowControlNameToIndex("Xon/Xoff", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FlowControlNameToIndex("xon/xoff", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FlowControlNameToIndex("xon/xoff"), -1);
  EXPECT_TRUE(StopBitsNameToIndex("1.5", index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(ParityNameToIndex("Even", index));
  EXPECT_EQ(index, 2);

  std::string name = "old";
  EXPECT_FALSE(ParityIndexToName(-1, name));
  EXPECT_EQ(name, "old");
  EXPECT_FALSE(StopBitsIndexToName(3, name));
  EXPECT_EQ(name, "1");
  EXPECT_TRUE(StopBitsIndexToName(2, name));
  EXPECT_EQ(name, "2");

  char letter = '?';
  EXPECT_TRUE(ParityIndexToLetter(1, letter));
  EXPECT_EQ(letter, 'o');
  EXPECT_FALSE(ParityIndexToLetter(5, letter));
  EXPECT_EQ(letter, 'n');
  EXPECT_TRUE(ParityLetterToIndex('e', index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(ParityLetterToIndex('E', index));
  EXPECT_EQ(index, 0);
}

}  // namespace

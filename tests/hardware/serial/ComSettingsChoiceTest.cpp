// The decisions of the COM-port list and the "Advanced COM Settings" dialog.
#include "hardware/serial/ComSettingsChoice.h"

#include <gtest/gtest.h>

namespace {

_COM_SETTINGS Settings(int port, int baud, int bits, int parity, int stop, int flow) {
  _COM_SETTINGS s;
  s.port = port;
  s.baud = baud;
  s.dataBits = bits;
  s.parity = parity;
  s.stopBits = stop;
  s.flowControl = flow;
  return s;
}

TEST(ComPortEntriesTest, OrderAndExactMatch) {
  const auto entries = ComPortEntries({1, 3, 10});
  EXPECT_EQ(entries, (std::vector<std::string>{"COM1", "COM3", "COM10"}));
  EXPECT_EQ(FindComPortEntry(entries, 1), 0);  // not COM10
  EXPECT_EQ(FindComPortEntry(entries, 10), 2);
  EXPECT_EQ(FindComPortEntry(entries, 2), -1);
  EXPECT_EQ(FindComPortEntry({}, 1), -1);
  EXPECT_EQ(ComPortOfEntry("COM10"), 10);
}

TEST(ComSettingsListsTest, EntriesOfEachList) {
  const auto lists = MakeComSettingsLists({1, 10});
  EXPECT_EQ(lists.port, (std::vector<std::string>{kSelectOneEntry, "COM1", "COM10"}));
  EXPECT_EQ(lists.baud, (std::vector<std::string>{kSelectOneEntry, "300", "2400", "9600", "14400",
                                                  "19200", "28800", "38400", "57600", "152000"}));
  EXPECT_EQ(lists.dataBits, (std::vector<std::string>{kSelectOneEntry, "5", "6", "7", "8"}));
  EXPECT_EQ(lists.parity, (std::vector<std::string>{kSelectOneEntry, "None", "Even", "Odd"}));
  EXPECT_EQ(lists.stopBits, (std::vector<std::string>{kSelectOneEntry, "1", "1.5", "2"}));
  EXPECT_EQ(lists.flowControl,
            (std::vector<std::string>{kSelectOneEntry, "None", "Xon/Xoff", "RTS/CTS"}));
}

TEST(ComSettingsListsTest, StoredSettingsSelectTheirEntries) {
  struct Case {
    std::vector<int> ports;
    _COM_SETTINGS settings;
    std::vector<int> selection;
  } cases[] = {
      // Port 1 selects COM1, not COM10.
      {{1, 10}, Settings(1, 9600, 8, 0, 0, 0), {1, 3, 4, 1, 1, 1}},
      // Only COM10 present: the port stays unselected.
      {{10}, Settings(1, 9600, 8, 0, 0, 0), {0, 3, 4, 1, 1, 1}},
      // Odd and Even are listed the other way round from their indices.
      {{4}, Settings(4, 152000, 7, 2, 2, 2), {1, 9, 3, 2, 3, 3}},
      {{4}, Settings(4, 57600, 5, 1, 1, 1), {1, 8, 1, 3, 2, 2}},
      // A rate not listed, data bits out of range and unknown indices.
      {{4}, Settings(4, 115200, 9, 3, 7, -1), {1, 0, 0, 1, 1, 0}},
      // The dialog's own start: port 0 is never listed.
      {{1}, Settings(0, 9600, 8, 0, 0, 0), {0, 3, 4, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto lists = MakeComSettingsLists(c.ports);
    EXPECT_EQ(InitialComSelection(lists, c.settings), c.selection)
        << "port " << c.settings.port << " baud " << c.settings.baud;
  }
}

TEST(ComSettingsListsTest, SelectionIgnoresCaseButNotThePlaceholder) {
  const std::vector<std::string> entries{kSelectOneEntry, "None", "Xon/Xoff"};
  EXPECT_EQ(SelectComEntry(entries, "xon/xoff"), 2);
  EXPECT_EQ(SelectComEntry(entries, "Xon"), 0);  // whole text only
  EXPECT_EQ(SelectComEntry(entries, ""), 0);
}

TEST(ComSettingsCheckTest, OkNeedsEverySelection) {
  const COM_SETTINGS_TEXT full{"COM1", "9600", "8", "Even", "1", "None"};
  EXPECT_EQ(CheckComSelection(full), "");
  for (int i = 0; i < 6; ++i) {
    COM_SETTINGS_TEXT t = full;
    std::string* fields[] = {&t.port, &t.baud, &t.dataBits, &t.parity, &t.stopBits, &t.flowControl};
    *fields[i] = kSelectOneEntry;
    EXPECT_EQ(CheckComSelection(t), "Input error! Please make a selection for each setting.")
        << "list " << i;
  }
  // "Even" is parity index 2.
  EXPECT_EQ(ParseCOMSettings(full), Settings(1, 9600, 8, 2, 0, 0));
}

TEST(ComSettingsTestRunTest, ParsedSettingsReachTheTestOnlyWhenUsable) {
  std::vector<_COM_SETTINGS> tested;
  bool answer = true;
  ComSettingsTest test = [&](const _COM_SETTINGS& s) {
    tested.push_back(s);
    return answer;
  };
  EXPECT_EQ(RunComSettingsTest({"COM3", "19200", "7", "Odd", "2", "RTS/CTS"}, test),
            "Success! Settings are correct.");
  ASSERT_EQ(tested.size(), 1u);
  EXPECT_EQ(tested[0], Settings(3, 19200, 7, 1, 2, 2));
  answer = false;
  EXPECT_EQ(RunComSettingsTest({"COM3", "9600", "8", "None", "1", "None"}, test),
            "Error! Connection to device failed.");
  EXPECT_EQ(tested.size(), 2u);
  // The port or the rate left unselected parse as 0: such settings fail
  // without the device being touched (a rate of 0 would hang the line up).
  answer = true;
  EXPECT_EQ(RunComSettingsTest({kSelectOneEntry, "9600", "8", "None", "1", "None"}, test),
            "Error! Connection to device failed.");
  EXPECT_EQ(RunComSettingsTest({"COM3", kSelectOneEntry, "8", "None", "1", "None"}, test),
            "Error! Connection to device failed.");
  EXPECT_EQ(tested.size(), 2u);
  // No test target at all.
  EXPECT_EQ(RunComSettingsTest({"COM3", "9600", "8", "None", "1", "None"}, nullptr),
            "Error! Connection to device failed.");
}

}  // namespace

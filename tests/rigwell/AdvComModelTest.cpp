#include "rigwell/AdvComModel.h"

#include <gtest/gtest.h>

#include "hardware/serial/SerialPort.h"
#include "rigwell/RigwellMessages.h"

namespace {

// A test device that records what it is asked to test.
class RecordingDevice final : public CSerialPort {
 public:
  bool TestCOMSettings(const _COM_SETTINGS& settings) override {
    tested.push_back(settings);
    return answer;
  }
  std::vector<_COM_SETTINGS> tested;
  bool answer = true;
};

TEST(AdvCom, ListsHoldTheirFixedEntries) {
  ADV_COM_LISTS lists = MakeAdvComLists({3, 30});
  EXPECT_EQ(lists.port, (std::vector<std::string>{kSelectOne, "COM3", "COM30"}));
  EXPECT_EQ(lists.baud, (std::vector<std::string>{kSelectOne, "300", "2400", "9600", "14400",
                                                  "28800", "38400", "57600", "152000"}));
  EXPECT_EQ(lists.parity, (std::vector<std::string>{kSelectOne, "None", "Even", "Odd"}));
  EXPECT_EQ(lists.stopBits.back(), "2");
  EXPECT_EQ(lists.flowControl.back(), "RTS/CTS");
}

TEST(AdvCom, SettingsSelectTheFirstEntryBeginningWithTheirText) {
  ADV_COM_LISTS lists = MakeAdvComLists({3, 30});
  _COM_SETTINGS s;
  s.port = 3;
  s.baud = 19200;
  s.dataBits = 7;
  s.parity = 2;
  s.stopBits = 1;
  s.flowControl = 5;  // out of range: shows "None"
  COM_SETTINGS_TEXT t = AdvComTexts(s);
  EXPECT_EQ(SelectEntryByPrefix(lists.port, t.port), 1);  // COM3, not COM30
  EXPECT_EQ(SelectEntryByPrefix(lists.baud, t.baud), 0);  // no 19200: "-- Select One --"
  EXPECT_EQ(lists.dataBits[SelectEntryByPrefix(lists.dataBits, t.dataBits)], "7");
  EXPECT_EQ(lists.parity[SelectEntryByPrefix(lists.parity, t.parity)], "Even");
  EXPECT_EQ(lists.stopBits[SelectEntryByPrefix(lists.stopBits, t.stopBits)], "1.5");
  EXPECT_EQ(lists.flowControl[SelectEntryByPrefix(lists.flowControl, t.flowControl)], "None");
  EXPECT_EQ(SelectEntryByPrefix(lists.parity, "odd"), 3);  // case does not matter
  s.parity = -1;  // a negative index shows nothing, which the first entry begins with
  EXPECT_EQ(SelectEntryByPrefix(lists.parity, AdvComTexts(s).parity), 0);
}

TEST(AdvCom, OkRefusesAnyUnselectedList) {
  COM_SETTINGS_TEXT t{"COM3", "9600", "8", "None", "1", "None"};
  EXPECT_EQ(CheckAdvComSelection(t), "");
  t.baud = kSelectOne;
  EXPECT_EQ(CheckAdvComSelection(t), "Input error! Please make a selection for each setting.");
}

TEST(AdvCom, TestUsesTheParsedSettingsAndRefusesUnusableOnes) {
  RecordingDevice device;
  _COM_SETTINGS parsed;
  COM_SETTINGS_TEXT t{"COM7", "152000", "7", "Odd", "2", "Xon/Xoff"};
  EXPECT_EQ(TestAdvComSettings(t, &device, parsed), "Success! Settings are correct.");
  ASSERT_EQ(device.tested.size(), 1u);
  EXPECT_EQ(device.tested[0].port, 7);
  EXPECT_EQ(device.tested[0].baud, 152000);
  EXPECT_EQ(device.tested[0].parity, 1);
  EXPECT_EQ(device.tested[0].stopBits, 2);
  EXPECT_EQ(parsed, device.tested[0]);
  device.answer = false;
  EXPECT_EQ(TestAdvComSettings(t, &device, parsed), "Error! Connection to device failed.");

  // Unselected lists parse as port 0 and rate 0, which never reach the line.
  device.tested.clear();
  COM_SETTINGS_TEXT unselected{kSelectOne, kSelectOne, "8", "None", "1", "None"};
  EXPECT_EQ(TestAdvComSettings(unselected, &device, parsed), "Error! Connection to device failed.");
  EXPECT_TRUE(device.tested.empty());
  EXPECT_EQ(parsed.port, 0);
  EXPECT_EQ(parsed.baud, 0);
}

TEST(AdvCom, UsableSettingsTable) {
  struct {
    int port, baud, bits;
    bool usable;
  } cases[] = {{1, 9600, 8, true},    {256, 152000, 5, true}, {0, 9600, 8, false},
               {257, 9600, 8, false}, {3, 0, 8, false},       {3, -9600, 8, false},
               {3, 9600, 9, false},   {3, 9600, 4, false},    {3, 5000000, 8, false}};
  for (const auto& c : cases) {
    _COM_SETTINGS s;
    s.port = c.port;
    s.baud = c.baud;
    s.dataBits = c.bits;
    EXPECT_EQ(AreCOMSettingsUsable(s), c.usable) << c.port << " " << c.baud << " " << c.bits;
  }
}

}  // namespace

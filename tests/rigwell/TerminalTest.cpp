#include "rigwell/Terminal.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeSerialText, Table) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"RP\r", "RP[0x0D]\n"},
      {"OK", "OK\n"},
      {std::string("\x7F", 1), "[0x7F]\n"},
      {std::string("\xB0", 1), "[0xB0]\n"},
      {"a\tb", "a[0x09]b\n"},
      {"\r\n", "[0x0D]\n[0x0A]\n"},
      {"", "\n"},
      {std::string("#0S\x00\xFF", 5), "#0S[0x00][0xFF]\n"},
      {" ~", " ~\n"},
      {std::string("\x1F", 1), "[0x1F]\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapeSerialText(c.bytes.data(), static_cast<int>(c.bytes.size())), c.shown)
        << c.shown;
}

TEST(SerialTraffic, WrittenBlocksShowTheirPortAndBytes) {
  EXPECT_EQ(FormatSerialSent({3, "RP\r", 3, 0}), "COM3 >> RP[0x0D]\n");
  EXPECT_EQ(FormatSerialSent({12, "", 0, 0}), "COM12 >> \n");
  // The record holds the bytes up to the first zero byte; the count may
  // name more.
  EXPECT_EQ(FormatSerialSent({5, "#0S", 5, 0}), "COM5 >> #0S\n");
}

TEST(SerialTraffic, ReceivedBytesBecomeOneLinePerPortAtCarriageReturn) {
  CReceiveLines lines;
  const int instrument = 3, controller = 4;
  EXPECT_FALSE(lines.Add(3, 'O', instrument, controller));
  EXPECT_FALSE(lines.Add(4, '2', instrument, controller));
  EXPECT_FALSE(lines.Add(3, 'K', instrument, controller));
  EXPECT_FALSE(lines.Add(4, '5', instrument, controller));
  EXPECT_EQ(lines.InstrumentBuffer(), "OK");
  EXPECT_EQ(lines.TempControllerBuffer(), "25");
  auto first = lines.Add(3, '\r', instrument, controller);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "COM3 << OK[0x0D]\n");
  EXPECT_EQ(lines.InstrumentBuffer(), "");
  EXPECT_EQ(lines.TempControllerBuffer(), "25");  // the other port's line goes on
  auto second = lines.Add(4, '\r', instrument, controller);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "COM4 << 25[0x0D]\n");
  // A line feed does not end a line; a byte of a third port is dropped.
  EXPECT_FALSE(lines.Add(3, '\n', instrument, controller));
  EXPECT_FALSE(lines.Add(9, 'X', instrument, controller));
  EXPECT_FALSE(lines.Add(9, '\r', instrument, controller));
  EXPECT_EQ(lines.InstrumentBuffer(), "\n");
  EXPECT_EQ(lines.TempControllerBuffer(), "");
}

TEST(SerialTraffic, ViewFollowsOnlyWhenTheEndWasInView) {
  // 10 lines visible from line 40: an end on line 50 is just in view.
  EXPECT_TRUE(TerminalFollowsEnd(50, 40, 10));
  EXPECT_TRUE(TerminalFollowsEnd(12, 0, 20));
  EXPECT_FALSE(TerminalFollowsEnd(51, 40, 10));
  EXPECT_FALSE(TerminalFollowsEnd(500, 0, 20));
}

TEST(SerialTraffic, KindsHaveTheirColours) {
  EXPECT_EQ(TerminalKindColor(0), -1);
  EXPECT_EQ(TerminalKindColor(1), 0x00008C);
  EXPECT_EQ(TerminalKindColor(2), 0xFF8C00);
  EXPECT_EQ(TerminalKindColor(3), 0xC80000);
  EXPECT_EQ(TerminalKindColor(4), 0x008C00);
}

}  // namespace

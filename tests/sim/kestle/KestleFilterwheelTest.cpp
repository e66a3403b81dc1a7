// The Kestle wheel against the simulated board.
#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/serial/BetterSerialPort.h"
#include "hardware/serial/SerialTestDevice.h"
#include "platform/Event.h"
#include "sim/KestleSim.h"

using namespace std::chrono_literals;

namespace {

// Drives a CKestleFilterwheel against a simulated board on the same COM number and judges each
// step by the return value, the commands the board recorded and the log text. The fixture gives
// the wheel its settings but does not connect it. Connecting already sends two commands, so
// command counts in later steps start from two. Bad acknowledgements, odd replies and silence are
// set on the board, and the wheel must retry up to five times before it gives up. Tests that wait
// for time-outs run them on a fast clock.
constexpr int kCom = 32;

// The search restarts one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class KestleTest : public ::testing::Test {
 protected:
  KestleTest() {
    _INSTRUMENT_SETTINGS s;
    s.Type = TYPE_MULTI;
    s.FilterWheelVersion = FW_KESTLE;
    s.InstrumentCOMSettings.port = kCom;
    // ConfigureTemperatureControl sends this value later; its fourth digit makes the rounding
    // visible.
    s.TempSetpoint1 = 21.75;
    wheel.SetInstrumentSettings(s);
  }
  std::vector<std::string> Commands() { return board.Peer().Commands(); }

  // Members are destroyed in reverse order, so the wheel goes first, while the board, the log and
  // the environment it uses still exist.
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  sim::KestleSim board{kCom};
  CKestleFilterwheel wheel{log.log};
};

TEST_F(KestleTest, ConnectsIdentifiesAndDisconnects) {
  ASSERT_TRUE(wheel.Connect());
  EXPECT_TRUE(wheel.IsConnected());
  // One identification goes to the wheel and one to the temperature controller, whose commands
  // start with ">", as the setpoint command further down does.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"I?", ">I?"}));
  EXPECT_NE(
      log.Text().find(
          "Found kestle device with filterwheel s/n KW-0042 and temp controller s/n TC-0117."),
      std::string::npos);
  EXPECT_TRUE(wheel.Connect());  // already connected: nothing more is sent
  EXPECT_EQ(Commands().size(), 2u);
  EXPECT_TRUE(wheel.Disconnect());
  EXPECT_FALSE(wheel.IsConnected());
  EXPECT_FALSE(wheel.GetPort()->IsOpen());
}

// The board can be identified only once the port is open, so this failure path has to close the
// port again.
TEST_F(KestleTest, AnotherBoardIsRejectedAndThePortClosed) {
  board.SetWheelModel("OTHERWHEEL");
  EXPECT_FALSE(wheel.Connect());
  EXPECT_FALSE(wheel.IsConnected());
  EXPECT_FALSE(wheel.GetPort()->IsOpen());
}

TEST_F(KestleTest, ChangeFilterReadsTheAcknowledgementAndTheReplyThatFollowsIt) {
  // The board sends "1\r!P:3\r" in one write: both lines are needed.
  ASSERT_TRUE(wheel.Connect());
  EXPECT_TRUE(wheel.ChangeFilter(3));
  EXPECT_EQ(board.Position(), 3);
  EXPECT_EQ(Commands().back(), "P(3)");
  int position = 0;
  EXPECT_TRUE(wheel.GetCurrentFilter(&position));
  EXPECT_EQ(position, 3);
  // Each move yields two lines. One left unread would be taken for the answer to the next move,
  // and a run of moves brings that out.
  for (int p : {5, 1, 6, 2}) EXPECT_TRUE(wheel.ChangeFilter(p)) << p;
  EXPECT_EQ(Count(log.Text(), "Trying again"), 0u);
}

TEST_F(KestleTest, LinesReceivedBeforeACommandAnswerNoneOfIt) {
  ASSERT_TRUE(wheel.Connect());
  board.Peer().Send("1\r!P:3\r");  // a stale acknowledgement and reply
  // The receiving side must have taken in both stale lines before the command goes out. Without
  // this wait they could arrive during the command and pass for its answer.
  ASSERT_TRUE(serial_test::WaitUntil(
      [&] { return log.Text().find("Received response \"!P:3\"") != std::string::npos; }));
  testing_support::FastClockScope fast(1000);
  board.Peer().SetFault(sim::Fault::Silent);
  EXPECT_FALSE(wheel.ChangeFilter(3));
  // One time-out for each of the five attempts. Had the stale "1" been accepted, the count would
  // be lower.
  EXPECT_EQ(Count(log.Text(), "Timed out waiting for acknowledgement for command \"P(3)\"."), 5u);
  EXPECT_EQ(Count(log.Text(), "SendCommandWaitForAck() COM" + std::to_string(kCom) + " (" +
                                  board.Peer().SlavePath() + "): Timed out"),
            5u)
      << "the line names the port and its device";
}

TEST_F(KestleTest, AWheelThatStopsElsewhereFailsTheChange) {
  ASSERT_TRUE(wheel.Connect());
  // The move is still acknowledged, but the position reported is 2, so an acknowledgement alone
  // must not count as success.
  board.SetWrongPosition(2);
  EXPECT_FALSE(wheel.ChangeFilter(3));
  EXPECT_NE(log.Text().find("[ERROR] CKestleFilterwheel::ChangeFilter() Error changing to filter "
                            "3. Actual position = 2."),
            std::string::npos);
}

TEST_F(KestleTest, ErrorAcknowledgementIsAFailedAttemptAndRetried) {
  ASSERT_TRUE(wheel.Connect());
  // Only one acknowledgement is replaced by -10; the second attempt gets the normal one and
  // succeeds.
  board.SetAckOverride(-10, 1);
  EXPECT_TRUE(wheel.ChangeFilter(4));
  EXPECT_EQ(Count(log.Text(), "Acknowledgment for command \"P(4)\" failed with error -10."), 1u);
  EXPECT_EQ(Commands().size(), 4u);  // "I?", ">I?" and two attempts
}

TEST_F(KestleTest, SyntaxErrorRepliesAreRetriedSilentlyUntilTheAttemptsRunOut) {
  ASSERT_TRUE(wheel.Connect());
  // Five bad replies use up all five attempts; with fewer, a later attempt could still succeed.
  board.SetReplyOverride("-10", 5);
  EXPECT_FALSE(wheel.ChangeFilter(2));
  auto text = log.Text();
  EXPECT_NE(text.find("[ERROR] CKestleFilterwheel::SendCommand() Error sending command \"P(2)\". 5 "
                      "retries failed."),
            std::string::npos);
  EXPECT_EQ(Count(text, "Trying again"), 0u);
  // Two commands from connecting plus five attempts.
  EXPECT_EQ(Commands().size(), 7u);
}

TEST_F(KestleTest, PositionReplyThatIsNotANumberFails) {
  ASSERT_TRUE(wheel.Connect());
  board.SetReplyOverride("!P:3", 5);  // every attempt
  int position = 0;
  EXPECT_FALSE(wheel.GetCurrentFilter(&position));
  // A failed call overwrites the 0 with -1, so callers cannot count on their old value being kept.
  EXPECT_EQ(position, -1);
}

TEST_F(KestleTest, TemperatureReplyWithoutADecimalPointIsRetried) {
  ASSERT_TRUE(wheel.Connect());
  // "23" would parse as a number, yet it is refused for want of a decimal point. The override
  // lasts for one reply, so the second attempt reads 23.456.
  board.SetReplyOverride("23", 1);
  double t = 0;
  ASSERT_TRUE(wheel.GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 23.456);
  // The remembered temperature is the accepted reading, not the refused 23.
  EXPECT_DOUBLE_EQ(wheel.GetLastTemperature(), 23.456);
  EXPECT_NE(log.Text().find(
                "Error getting temperature (response = \"23\"). Trying again (attempt 1 of 5)."),
            std::string::npos);
  double sp = 0;
  ASSERT_TRUE(wheel.GetTemperatureSetpoint(&sp));
  EXPECT_DOUBLE_EQ(sp, 23.5);
}

TEST_F(KestleTest, ControllerErrorReportsAreLoggedAndDoNotAnswer) {
  ASSERT_TRUE(wheel.Connect());
  // The controller sends this line without being asked. It has to go to the log and leave the wait
  // for the temperature running.
  board.SetErrorReport("!E2:-3", 1);
  double t = 0;
  ASSERT_TRUE(wheel.GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 23.456);
  EXPECT_NE(log.Text().find("[WARN] CKestleFilterwheel:OnRxChar() Received error from temperature "
                            "controller: \"!E2:-3\" (COMMUNICATION_TIMEOUT)"),
            std::string::npos);
}

TEST_F(KestleTest, EveryHundredAndFirstControllerReportIsAnError) {
  ASSERT_TRUE(wheel.Connect());
  std::string reports;
  for (int i = 0; i < 101; ++i) reports += "!E2:-5\r";
  board.Peer().Send(reports);
  // Reports are handled as they arrive, apart from this thread, so the log is polled until all 101
  // are in it.
  ASSERT_TRUE(serial_test::WaitUntil([&] { return Count(log.Text(), "ADC_ERROR") == 101; }));
  auto text = log.Text();
  // 101 reports give 100 warnings and one error. The two counts do not fix which report was the
  // error.
  EXPECT_EQ(Count(text, "[WARN] CKestleFilterwheel:OnRxChar()"), 100u);
  EXPECT_EQ(Count(text, "[ERROR] CKestleFilterwheel:OnRxChar()"), 1u);
}

TEST_F(KestleTest, SetpointGoesOutWithThreeSignificantDigits) {
  ASSERT_TRUE(wheel.Connect());
  ASSERT_TRUE(wheel.SetTemperatureSetpoint(23.25));
  // 23.25 lies exactly between 23.2 and 23.3 and is exact in binary, so formatting rounds to the
  // even digit, 2.
  EXPECT_EQ(Commands().back(), ">SP0(23.2)");
  EXPECT_DOUBLE_EQ(board.Setpoint(), 23.2);
  ASSERT_TRUE(wheel.ConfigureTemperatureControl());
  // The setpoint from the settings, 21.75, is also an exact tie and goes to the even digit 8.
  EXPECT_EQ(Commands().back(), ">SP0(21.8)");
  ASSERT_TRUE(wheel.SetSpeedMode(2));
  EXPECT_EQ(board.SpeedMode(), 2);
}

TEST_F(KestleTest, ResetHomesTheWheel) {
  ASSERT_TRUE(wheel.Connect());
  // The wheel is moved away from 1 first, otherwise position 1 after the reset would prove
  // nothing.
  ASSERT_TRUE(wheel.ChangeFilter(4));
  platform::Event done, failed;
  EXPECT_TRUE(wheel.Reset(true, true, &done, &failed));
  EXPECT_TRUE(done.IsSet());
  EXPECT_FALSE(failed.IsSet());
  EXPECT_EQ(board.Position(), 1);
}

TEST_F(KestleTest, ResetWithoutAnAnswerSetsFailedAfterTheAttempts) {
  ASSERT_TRUE(wheel.Connect());
  testing_support::FastClockScope fast(1000);
  // Silence starts only after Connect, which needs its two answers.
  board.Peer().SetFault(sim::Fault::Silent);
  platform::Event done, failed;
  EXPECT_FALSE(wheel.Reset(false, true, &done, &failed));
  EXPECT_TRUE(failed.IsSet());
  EXPECT_FALSE(done.IsSet());
  // Nothing answers the last attempt: the peer may read it after Reset returned.
  ASSERT_TRUE(board.Peer().WaitForCommands(2u + 5u));
  EXPECT_EQ(Commands().size(), 2u + 5u);
  EXPECT_NE(log.Text().find("CKestleFilterwheel::Reset() Error resetting filterwheel."),
            std::string::npos);
}

TEST_F(KestleTest, QuietConnectToASilentPortLogsNoError) {
  testing_support::FastClockScope fast(1000);
  board.Peer().SetFault(sim::Fault::Silent);
  EXPECT_FALSE(wheel.ConnectQuiet(true));
  EXPECT_EQ(log.Text().find("5 retries failed"), std::string::npos);
  // The log keeps growing within a test, so the quiet attempt has to be checked before this one
  // writes the same error.
  EXPECT_FALSE(wheel.Connect());
  EXPECT_NE(log.Text().find("Error sending command \"I?\". 5 retries failed."), std::string::npos);
}

}  // namespace

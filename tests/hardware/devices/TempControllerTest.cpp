// The Omega CNi32 and Athena 16 drivers against their simulators.
#include <gtest/gtest.h>

#include "hardware/devices/Athena16TempController.h"
#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/devices/OmegaTempController.h"
#include "sim/TempControllerSims.h"

namespace {

using device_test::DeviceTest;
using device_test::Port;
using std::chrono::milliseconds;

constexpr int kCom = 8;

struct RecordingProgress : CSetProgressInterface {
  void SetProgress(double percent, const std::string& text) override {
    std::lock_guard lock(m);
    calls.emplace_back(percent, text);
  }
  std::mutex m;
  std::vector<std::pair<double, std::string>> calls;
};

class OmegaTest : public DeviceTest {
 protected:
  std::unique_ptr<COmegaTempController> Open(DeviceProfile profile = DeviceProfile::Corvane()) {
    auto c = std::make_unique<COmegaTempController>(log, profile);
    c->SetCOMSettings(Port(kCom));
    EXPECT_TRUE(c->OpenDevice());
    omega.Peer().ClearRecord();
    return c;
  }
  sim::OmegaSim omega{kCom};
};

TEST_F(OmegaTest, OpenReadsTheBusFormatAndRewritesItOnlyWhenRepliesArePrefixed) {
  COmegaTempController bare(log);
  bare.SetCOMSettings(Port(kCom));
  ASSERT_TRUE(bare.OpenDevice());
  EXPECT_EQ(omega.Peer().Commands(), std::vector<std::string>{"*R1F"});
  EXPECT_EQ(omega.Resets(), 0);
  bare.CloseDevice();

  // "*W1F" and "*Z02" wait for a reply that never comes: keep that short.
  SetOmegaTimeout(300);
  omega.SetRegister(0x1F, 0x34);
  omega.Peer().ClearRecord();
  COmegaTempController prefixed(log);
  prefixed.SetCOMSettings(Port(kCom));
  ASSERT_TRUE(prefixed.OpenDevice());
  ASSERT_TRUE(omega.Peer().WaitForCommands(3));  // "*Z02" goes unanswered
  EXPECT_EQ(omega.Peer().Commands(), (std::vector<std::string>{"*R1F", "*W1F30", "*Z02"}));
  EXPECT_EQ(omega.Register(0x1F), 0x30u);
  EXPECT_EQ(omega.Resets(), 1);
}

TEST_F(OmegaTest, ReadingsAndSetpoints) {
  auto c = Open();
  omega.SetTemperature(21.7);
  double t = 0;
  ASSERT_TRUE(c->GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 21.7);
  EXPECT_DOUBLE_EQ(c->GetLastTemperature(), 21.7);
  double sp = 0;
  ASSERT_TRUE(c->GetTemperatureSetpoint1(&sp));
  EXPECT_DOUBLE_EQ(sp, 25.0);  // 0x2000FA of the map
  ASSERT_TRUE(c->GetTemperatureSetpoint2(&sp));
  EXPECT_DOUBLE_EQ(sp, 0.0);
  EXPECT_EQ(omega.Peer().ReceivedBytes(), "*X01\r*R01\r*R02\r");
}

// A reading that comes 100 ms after its time-out would answer the next
// reading: that one waits for the line to be quiet and drops it first.
TEST_F(OmegaTest, LateReadingIsNotTakenForTheNextOne) {
  SetOmegaTimeout(400);
  auto c = Open();
  omega.SetTemperature(21.7);
  omega.Peer().SetLateDelay(std::chrono::milliseconds(500));
  omega.Peer().SetFault(sim::Fault::Late, 1);
  double t = 0;
  EXPECT_FALSE(c->GetCurrentTemperature(&t));
  omega.SetTemperature(-5.5);
  ASSERT_TRUE(c->GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, -5.5);
  EXPECT_TRUE(LogHas("dropped 5 bytes that came after a reply had timed out: \"21.7[0x0D]\""))
      << LogText();
}

// A garbled reading is no reading: 0.0 degrees would reach the data files.
TEST_F(OmegaTest, ReadingThatIsNotANumberFails) {
  auto c = Open();
  double t = 0;
  ASSERT_TRUE(c->GetCurrentTemperature(&t));
  for (const char* garbage : {"ERR", "", "2?.4"}) {
    omega.SetReadingText(std::string(garbage));
    double again = -1;
    EXPECT_FALSE(c->GetCurrentTemperature(&again)) << garbage;
    EXPECT_DOUBLE_EQ(again, -1);
    EXPECT_DOUBLE_EQ(c->GetLastTemperature(), 23.4);
  }
  EXPECT_TRUE(LogHas("Error parsing response for command \"*X01\". Response = \"ERR\""));
}

// Omega lines keep a line feed: in the log it must not start a line of its own.
TEST_F(OmegaTest, ReceivedLinesAreLoggedWithTheirLineFeedsEscaped) {
  auto c = Open();
  omega.SetReadingText(std::string("1\n[2026-01-01T00:00:00.000Z] [ERROR] forged"));
  double t = 0;
  EXPECT_FALSE(c->GetCurrentTemperature(&t));
  const std::string text = LogText();
  EXPECT_NE(text.find("Received response \"1[0x0A][2026-01-01T00:00:00.000Z] [ERROR] forged\" "
                      "for command \"*X01\"."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Response = \"1[0x0A][2026"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n[2026-01-01T00:00:00.000Z]"), std::string::npos);
}

TEST_F(OmegaTest, SetpointIsWrittenAsItsWordAndReadBack) {
  auto c = Open();
  ASSERT_TRUE(c->SetTemperatureSetpoint1(23.5));
  EXPECT_EQ(omega.Register(0x01), 0x2000EBu);
  auto commands = omega.Peer().Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "*R08");
  EXPECT_EQ(commands[1], "*W012000EB");
  EXPECT_EQ(commands[2], "*R01");
  EXPECT_TRUE(LogHas("Setting setpoint 1 (reg 0x01) to 0x2000EB."));

  // Whole degrees: the word is short and goes out space-padded.
  omega.SetRegister(0x08, 0x41);
  omega.Peer().ClearRecord();
  ASSERT_TRUE(c->SetTemperatureSetpoint2(7.0));
  EXPECT_EQ(omega.Peer().Commands()[1], "*W02100007");
  omega.SetRegister(0x08, 0x40);
  omega.Peer().ClearRecord();
  ASSERT_TRUE(c->SetTemperatureSetpoint2(10.0));
  EXPECT_EQ(omega.Peer().Commands()[1], "*W02     1");
  EXPECT_EQ(omega.Register(0x02), 0x1u);
}

TEST_F(OmegaTest, SetpointsTheWordCannotHoldAreRefusedBeforeAnythingIsWritten) {
  auto c = Open();
  for (double v : {131072.0, 131071.0, -200000.0}) {
    omega.Peer().ClearRecord();
    EXPECT_FALSE(c->SetTemperatureSetpoint1(v)) << v;
    EXPECT_EQ(omega.Peer().Commands(), std::vector<std::string>{"*R08"}) << v;
  }
  EXPECT_EQ(omega.Register(0x01), 0x2000FAu);
}

TEST_F(OmegaTest, SetpointThatDoesNotHoldFailsAfterTwentyChecks) {
  testing_support::FastClockScope fast(10);
  omega.SetStuckRegister(0x01);
  auto c = Open();
  EXPECT_FALSE(c->SetTemperatureSetpoint1(23.5));
  auto commands = omega.Peer().Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "*R01"), 20);
  EXPECT_TRUE(
      LogHas("COmegaTempController::SetTemperatureSetpoint1() Error setting setpoint 1. "
             "Desired: 2000EB, Actual: 2000FA"));
}

TEST_F(OmegaTest, ResetWaitsForTheControllerAndFailsWhenItNeverAnswers) {
  testing_support::FastClockScope fast(10);
  SetOmegaTimeout(3000);
  auto c = Open();
  omega.SetResetPolls(3);
  EXPECT_TRUE(c->Reset());
  auto commands = omega.Peer().Commands();
  EXPECT_EQ(commands.front(), "*Z02");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "*R01"), 4);

  omega.SetResetPolls(-1);
  omega.Peer().ClearRecord();
  c->SetTimeout(200);  // every poll goes unanswered
  EXPECT_FALSE(c->Reset());
  // "*Z02" and the polls; the last poll goes unanswered and may be read late.
  ASSERT_TRUE(omega.Peer().WaitForCommands(1 + 50));
  commands = omega.Peer().Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "*R01"), 50);
  EXPECT_TRUE(
      LogHas("COmegaTempController::Reset() The controller did not answer after the reset."));
}

TEST_F(OmegaTest, SingleRegisters) {
  auto c = Open();
  int value = 0;
  ASSERT_TRUE(c->GetParameter(0x0B, &value));
  EXPECT_EQ(value, 0x3B);
  EXPECT_EQ(omega.Peer().Commands().back(), "*R0B");
  ASSERT_TRUE(c->SetParameter(0x0B, 0x12, 4));
  EXPECT_EQ(omega.Peer().Commands()[1], "*W0B0012");
  EXPECT_EQ(omega.Register(0x0B), 0x12u);
  omega.Peer().ClearRecord();
  EXPECT_FALSE(c->SetParameter(0x0B, 0x12, 7));
  EXPECT_FALSE(c->SetParameter(0x0B, 0x12, 0));
  EXPECT_TRUE(omega.Peer().Commands().empty());
  ASSERT_TRUE(c->CheckBusFormat());
}

TEST_F(OmegaTest, RegisterMapIsWrittenInOrderWithProgress) {
  testing_support::FastClockScope fast(10);
  omega.SetRegister(0x0D, 0x99);
  omega.SetRegister(0x1C, 0x99);
  auto c = Open();
  RecordingProgress progress;
  platform::Event cancel(platform::Event::Reset::Auto);
  ASSERT_TRUE(c->WriteRtdHeatCoolSettings(&progress, &cancel));
  for (const auto& [reg, entry] : RtdHeatCoolSettings())
    EXPECT_EQ(omega.Register(reg), static_cast<unsigned>(entry.nValue)) << reg;
  ASSERT_EQ(progress.calls.size(), 37u);
  EXPECT_EQ(progress.calls[0],
            (std::pair<double, std::string>{
                0.0, "Setting register 0x01 (Temperature Setpoint 1) to value 0x2000FA ..."}));
  EXPECT_NEAR(progress.calls[36].first, 36 * 100.0 / 37, 1e-9);
  EXPECT_EQ(omega.Peer().Commands()[0], "*W012000FA");
}

// A restore that left registers behind must not look like a complete one.
TEST_F(OmegaTest, RegisterMapFailsAndNamesTheRegistersThatDidNotTake) {
  testing_support::FastClockScope fast(10);
  omega.SetStuckRegister(0x05);
  omega.SetRegister(0x05, 0x7);
  auto c = Open();
  EXPECT_FALSE(c->WriteThermocoupleHeatSettings(nullptr, nullptr));
  EXPECT_EQ(omega.Register(0x07), 0x4u);  // the others were still written
  EXPECT_EQ(omega.Register(0x28), 0x63u);
  EXPECT_TRUE(LogHas("Failed to set parameter (reg = 05, value = 000000)"));
  EXPECT_TRUE(LogHas("COmegaTempController::SetParameter() 1 of 37 registers were not set: 0x05"));
}

TEST_F(OmegaTest, ServiceToolIsToldInABoxAndTheWriteGoesOn) {
  testing_support::FastClockScope fast(10);
  omega.SetStuckRegister(0x05);
  omega.SetRegister(0x05, 0x7);
  auto c = Open(DeviceProfile::ServiceTool());
  EXPECT_TRUE(c->SetParameter(0x05, 0x0, 4));
  auto asked = env.prompt().Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Failed to set parameter (reg = 05, value = 000000)");
  EXPECT_EQ(asked[0].caption, "Error");
}

TEST_F(OmegaTest, CancelledMapWritesNothing) {
  auto c = Open();
  RecordingProgress progress;
  platform::Event cancel(platform::Event::Reset::Auto);
  cancel.Set();
  EXPECT_FALSE(c->WriteRtdHeatSettings(&progress, &cancel));
  EXPECT_EQ(progress.calls, (std::vector<std::pair<double, std::string>>{{100.0, "Cancelled."}}));
  EXPECT_TRUE(omega.Peer().Commands().empty());
}

TEST_F(OmegaTest, TimeoutComesFromTheStoreAndGoesBack) {
  SetOmegaTimeout(1234);
  {
    COmegaTempController c(log);
    EXPECT_EQ(c.GetTimeout(), 1234);
    c.SetTimeout(777);
  }
  EXPECT_EQ(env.settings().GetInt("Omega Timeouts", "Default", 0), 777);
  {
    COmegaTempController service(log, DeviceProfile::ServiceTool());
    EXPECT_EQ(service.GetTimeout(), 1000);
    service.SetTimeout(5);
  }
  EXPECT_EQ(env.settings().GetInt("Omega Timeouts", "Default", 0), 777);
}

TEST_F(OmegaTest, TestConnectionOnAnEmptyPortLeavesItClosed) {
  SetOmegaTimeout(200);
  sim::PtyPeer silent(9);
  COmegaTempController c(log);
  c.SetCOMSettings(Port(3));
  EXPECT_FALSE(c.TestCOMSettings(Port(9)));
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.GetCOMSettings(), Port(3));
  EXPECT_TRUE(c.TestCOMSettings(Port(kCom)));
  EXPECT_FALSE(c.IsOpen());
}

class AthenaTest : public DeviceTest {
 protected:
  std::unique_ptr<CAthena16TempController> Open() {
    auto c = std::make_unique<CAthena16TempController>(log);
    c->SetCOMSettings(Port(kCom));
    EXPECT_TRUE(c->OpenDevice());
    athena.Peer().ClearRecord();
    return c;
  }
  sim::AthenaSim athena{kCom};
};

TEST_F(AthenaTest, OpenAsksForTheVersion) {
  athena.SetVersion("V2.31");
  auto c = Open();
  EXPECT_EQ(c->GetVersion(), "V2.31");
  EXPECT_TRUE(
      LogHas("CAthena16TempController:OpenDevice() Opened Athena temp controller with "
             "version V2.31."));
}

TEST_F(AthenaTest, ReadingsAndTheOneSetpoint) {
  auto c = Open();
  athena.SetTemperature(24);
  double t = 0;
  ASSERT_TRUE(c->GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 24.0);
  EXPECT_DOUBLE_EQ(c->GetLastTemperature(), 24.0);

  EXPECT_TRUE(c->SetTemperatureSetpoint1(23.5));
  EXPECT_DOUBLE_EQ(athena.Setpoint(), 23.5);
  // "%03.1f" sends 23.4, which is not what was asked.
  EXPECT_FALSE(c->SetTemperatureSetpoint1(23.45));
  EXPECT_EQ(athena.Peer().ReceivedBytes(), "#01R00\r#01M01 23.5C\r#01M01 23.4C\r");
  double sp = 0;
  ASSERT_TRUE(c->GetTemperatureSetpoint1(&sp));
  EXPECT_DOUBLE_EQ(sp, 23.0);

  athena.Peer().ClearRecord();
  EXPECT_FALSE(c->GetTemperatureSetpoint2(&sp));
  EXPECT_FALSE(c->SetTemperatureSetpoint2(30.0));
  EXPECT_TRUE(c->Reset());
  EXPECT_FALSE(c->HasSecondSetpoint());
  EXPECT_TRUE(athena.Peer().Commands().empty());
}

TEST_F(AthenaTest, ErrorLineIsLoggedAndTheCommandTimesOut) {
  auto c = Open();
  c->SetReplyTimeout(300);
  EXPECT_FALSE(c->SendCommand("#01X", false, true));
  EXPECT_TRUE(
      LogHas("CAthena16TempController::ProcessString() Error detected. Command = \"#01X\", "
             "Response = \"ERROR\""));
}

TEST_F(AthenaTest, LineFeedsAloneAreNoLines) {
  auto c = Open();
  athena.Peer().Send("\n\r\n\n");
  athena.SetTemperature(19);
  double t = 0;
  ASSERT_TRUE(c->GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 19.0);
}

TEST_F(AthenaTest, RawRegisters) {
  auto c = Open();
  ASSERT_TRUE(c->WriteRegister(5, 42));
  ASSERT_TRUE(athena.Peer().WaitForCommands(1));  // a write has no answer
  EXPECT_EQ(athena.Peer().Commands().back(), "#01M05 0042");
  int value = 0;
  ASSERT_TRUE(c->ReadRegister(5, &value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(athena.Peer().Commands().back(), "#01R05");
}

TEST_F(AthenaTest, NoControllerNoOpen) {
  sim::PtyPeer silent(9);
  CAthena16TempController c(log);
  c.SetReplyTimeout(200);
  c.SetCOMSettings(Port(9));
  EXPECT_FALSE(c.OpenDevice());
  EXPECT_FALSE(c.IsOpen());
  ASSERT_TRUE(silent.WaitForCommands(1));
  EXPECT_EQ(silent.Commands(), std::vector<std::string>{"#01?9"});
}

}  // namespace

namespace {

// Without a reply there is no register value to report, not the last one.
TEST_F(AthenaTest, RegisterReadWithoutReplyFails) {
  auto c = Open();
  c->SetReplyTimeout(300);
  ASSERT_TRUE(c->WriteRegister(5, 42));
  int value = 0;
  ASSERT_TRUE(c->ReadRegister(5, &value));
  athena.Peer().SetFault(sim::Fault::Silent, 1);
  value = -7;
  EXPECT_FALSE(c->ReadRegister(5, &value));
  EXPECT_EQ(value, -7);
}

TEST_F(OmegaTest, GarbledSetpointReadTimesOut) {
  SetOmegaTimeout(300);
  auto c = Open();
  omega.Peer().SetGarbage("2000ZZ\r");
  omega.Peer().SetFault(sim::Fault::Garbage, 2);  // the read and its one repeat
  double sp = -1;
  EXPECT_FALSE(c->GetTemperatureSetpoint1(&sp));
  EXPECT_DOUBLE_EQ(sp, -1);
  omega.Peer().SetGarbage(std::string(10000, '7') + "\r");
  omega.Peer().SetFault(sim::Fault::Garbage, 2);
  EXPECT_FALSE(c->GetCurrentTemperature(&sp));
  EXPECT_TRUE(c->GetTemperatureSetpoint1(&sp));
  EXPECT_DOUBLE_EQ(sp, 25.0);
}

}  // namespace

// The second sun-shield model against its simulated controller.
#include <gtest/gtest.h>

#include "ShieldTestSupport.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "sim/TovrinSims.h"

using namespace shield_test;
using Device::Tovrin2Device;
using Strings = std::vector<std::string>;

namespace {

// Runs Tovrin2Device against its simulator on one COM number and compares results, commands and
// log lines. A command is a short text ended by a carriage return, and its reply reaches the
// device on a receive thread, so tests about late or wrong replies poll the log or the simulator
// before they go on. State 0 is open and 1 is closed. No reply, a reply that cannot be read and a
// refused change are all failures, but they leave different log lines. The fast clock is limited
// to small blocks around commands that must time out.
constexpr int kCom = 43;

class Tovrin2 : public ::testing::Test {
 protected:
  // Replies may take up to 20 s here, so a slow machine does not fail a test that expects an
  // answer.
  std::shared_ptr<Tovrin2Device> Make() { return MakeShield<Tovrin2Device>(kCom, log.log); }
  Strings Commands(size_t count) {
    // EXPECT does not stop the test, so on a miss the commands that did arrive are still returned
    // and show up in the comparison.
    EXPECT_TRUE(sim.Peer().WaitForCommands(count)) << "commands did not arrive";
    return sim.Peer().Commands();
  }
  int SerialNumber(Tovrin2Device& d) {
    return d.GetSettings()->GetIntSetting("serialNumber")->GetValue();
  }

  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  // Devices are locals of the tests, so they are gone before the simulator, which an open device
  // still needs for its last command.
  sim::Tovrin2Sim sim{kCom};
};

TEST_F(Tovrin2, TheDeviceManagersSequence) {
  auto device = Make();
  // Changing a setting sends nothing; the value goes out with ApplySettings.
  device->GetSettings()->GetBoolSetting("manualOverride")->SetValue(true);
  device->GetSettings()->GetEnumSetting("externalMode")->SetIndex(1);  // stored, never sent
  ASSERT_TRUE(device->Open());
  EXPECT_EQ(SerialNumber(*device), 1234);  // the digits of "01234"
  EXPECT_TRUE(device->Activate());
  EXPECT_TRUE(device->ApplySettings());
  EXPECT_TRUE(sim.GetOverride(sim::Tovrin2Sim::MANUAL));
  EXPECT_FALSE(sim.GetOverride(sim::Tovrin2Sim::LED));
  // The simulator starts closed, so it is opened here to give the out-of-range call something to
  // do.
  sim.SetState(0);
  EXPECT_TRUE(device->OnOutOfRange());
  EXPECT_EQ(sim.State(), 1);
  EXPECT_TRUE(device->OnInRange());
  EXPECT_EQ(sim.State(), 0);
  EXPECT_TRUE(device->OnOutOfRange());
  EXPECT_TRUE(device->Deactivate());  // the shield is left open
  EXPECT_EQ(sim.State(), 0);
  EXPECT_TRUE(device->Close());
  EXPECT_FALSE(device->IsOpen());
  // Activate and Close add no command. After the identification come the three overrides in the
  // order manual, external, LED, then three moves, and the last "S0" is from Deactivate.
  EXPECT_EQ(Commands(8), (Strings{"I?", "OM1", "OE0", "OL0", "S1", "S0", "S1", "S0"}));
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "I?\rOM1\rOE0\rOL0\rS1\rS0\rS1\rS0\r");
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text,
                       "[DEBUG] Tovrin2Device::GetIdentification() VELMAR ROROVAZARO "
                       "LTD,TOVRIN,TS-2,01234"));
  EXPECT_TRUE(Contains(text,
                       "[DEBUG] Tovrin2Device::SetManualTriggerOverride() Setting manual "
                       "trigger override to enabled."));
  EXPECT_TRUE(Contains(text, "[DEBUG] Tovrin2Device::SetTovrinState() Setting Tovrin to CLOSED"));
  EXPECT_TRUE(Contains(text, "[INFO] Tovrin2Device:CloseDevice() Closed Tovrin controller."));
}

TEST_F(Tovrin2, Identification) {
  // The reply needs four fields separated by commas, and the first two must match exactly, even to
  // a trailing space. The fourth may be empty. A missing field is logged as an error, while
  // another maker or model is refused without one.
  struct Case {
    const char* reply;
    bool opens;
    const char* logged;  // an error line, or none at all
  } cases[] = {
      {"VELMAR ROROVAZARO LTD,TOVRIN,X,77", true, nullptr},
      {"VELMAR ROROVAZARO LTD,TOVRIN,X,", true, nullptr},
      {"VELMAR ROROVAZARO LTD,TOVRIN,X", false,
       "[ERROR] Tovrin2Device::OpenDevice() Error parsing identification."},
      {"OTHER MAKER,TOVRIN,X,1", false, nullptr},
      {"VELMAR ROROVAZARO LTD ,TOVRIN,X,1", false, nullptr},
      {"VELMAR ROROVAZARO LTD,TOVRIN2,X,1", false, nullptr},
  };
  for (const auto& c : cases) {
    sim.SetIdentificationText(c.reply);
    auto device = Make();
    // The log collects the output of all cases. Flushing and noting its size first means that only
    // the lines of this Open are judged.
    log.log->Flush();
    const size_t before = log.Text().size();
    EXPECT_EQ(device->Open(), c.opens) << c.reply;
    EXPECT_EQ(device->IsOpen(), c.opens) << c.reply;
    const std::string added = log.Text().substr(before);
    if (c.logged) {
      EXPECT_TRUE(Contains(added, c.logged)) << added;
    } else {
      EXPECT_FALSE(Contains(added, "[ERROR]")) << added;
    }
    device->Close();
  }
}

TEST_F(Tovrin2, AChangedSerialNumberIsReported) {
  sim.SetIdentity("VELMAR ROROVAZARO LTD", "TOVRIN", "TS-2", "1234");
  auto device = Make();
  ASSERT_TRUE(device->Open());
  EXPECT_EQ(SerialNumber(*device), 1234);
  // The same device object is opened again, because its serial number setting holds the old value
  // that the new one is compared with.
  device->Close();
  sim.SetIdentity("VELMAR ROROVAZARO LTD", "TOVRIN", "TS-2", "1240");
  ASSERT_TRUE(device->Open());
  EXPECT_EQ(SerialNumber(*device), 1240);
  EXPECT_TRUE(Contains(log.Text(),
                       "[WARN] Tovrin2Device::OpenDevice() Detected serial number "
                       "different than previous serial number (old = 1234, new = "
                       "1240)"));
}

TEST_F(Tovrin2, ASilentControllerLeavesThePortFree) {
  sim.Peer().SetFault(sim::Fault::Silent);
  auto device = Make();
  {
    // This block ends before the port is tried again, so the normal answer there has its full time
    // to arrive.
    ExpectTimeouts fast;
    EXPECT_FALSE(device->Open());
  }
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] Tovrin2Device::OpenDevice() Failed to get "
                       "identification from the device."));
  sim.Peer().SetFault(sim::Fault::None);
  // A second device takes the same port while the first one still exists, so the failed Open must
  // have released it by itself.
  EXPECT_TRUE(Make()->Open()) << "the port was not released";
}

// A shield that does not close is reported with its diagnostics.
TEST_F(Tovrin2, AShieldThatStaysOpenIsReported) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  sim.SetState(0);
  sim.SetStuck(true);
  sim.SetDiagnostics({{"a", "1"}, {"b", "2"}});
  EXPECT_FALSE(device->OnOutOfRange());
  // The reply to "S1" already carries the state reached, so no separate "S?" is sent, and "D?"
  // follows because that state was wrong.
  EXPECT_EQ(Commands(3), (Strings{"I?", "S1", "D?"}));
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text,
                       "[ERROR] Tovrin2Device::SetTovrinState() Tovrin did not CLOSE as "
                       "expected."));
  EXPECT_TRUE(Contains(text, "[DEBUG] DIAG: a = 1"));
  EXPECT_TRUE(Contains(text, "[DEBUG] DIAG: b = 2"));
  EXPECT_FALSE(Contains(text, "Error getting Tovrin diagnostics."));
}

// The reply of a shield that is still moving at the time-out comes while
// nothing waits for it, and is not taken for the answer to the next command.
TEST_F(Tovrin2, AShieldStillMovingAtTheTimeOutFails) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  sim.SetState(0);
  // At a thousand times the speed the ten minutes last 0.6 s and the 20 s reply limit 20 ms. The
  // time-out comes first, and the late reply still arrives within the block.
  sim.SetMoveTime(std::chrono::minutes(10));
  {
    ExpectTimeouts fast;
    // Taken before the command, so the bytes sent afterwards can only belong to its reply.
    const size_t sent = sim.Peer().SentBytes().size();
    EXPECT_FALSE(device->SetTovrinState(Tovrin2Device::CLOSED));
    // The late reply is four bytes long: "S:", the state digit and a carriage return.
    ASSERT_TRUE(sim.Peer().WaitForSent(sent + 4)) << "the late reply never came";
  }
  sim.SetMoveTime(platform::Duration::zero());
  // The program must have read the late reply before the next command; otherwise it could be taken
  // for the answer.
  ASSERT_TRUE(serial_test::WaitUntil([&] { return sim.Peer().PendingForProgram() == 0; }));
  // A time-out is not reported as a shield that refused to move.
  EXPECT_FALSE(Contains(log.Text(), "did not CLOSE"));
  // The late reply said 1. With the shield now at 0, a stale answer would give the wrong number
  // below.
  sim.SetState(0);  // moved back by hand
  int state = -1;
  EXPECT_TRUE(device->GetTovrinState(state));
  EXPECT_EQ(state, 0);
}

TEST_F(Tovrin2, DiagnosticsEndExactlyAtTheirCount) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  sim.SetDiagnostics({});
  EXPECT_TRUE(device->GetDiagnostics());  // the count line alone
  // Spaces around the key and the value are trimmed. The line without a colon is logged as an
  // error but still counts as one of the lines, so the call succeeds.
  sim.SetDiagnosticsLines({" key :  value ", "\x07no colon"});
  EXPECT_TRUE(device->GetDiagnostics());
  EXPECT_TRUE(Contains(log.Text(), "[DEBUG] DIAG: key = value\r\n"));
  // The log shows the bell byte in its escaped form.
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] Tovrin2Device::ProcessString() Error splitting "
                       "diagnostics data key/value pair \"[0x07]no colon\"."));
  // Two lines were set above, so a count of 5 promises lines that never come, and 0 and -2 are not
  // accepted as counts.
  for (int count : {0, -2, 5}) {
    sim.SetDiagnosticsCount(count);
    ExpectTimeouts fast;
    EXPECT_FALSE(device->GetDiagnostics()) << count;
  }
}

// A reply the device does not recognise is a failure, never the last result again.
TEST_F(Tovrin2, UnrecognisedRepliesFail) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  int state = -1;
  ASSERT_TRUE(device->GetTovrinState(state));
  EXPECT_EQ(state, 1);
  // The reply starts as a state reply should, but X is no state.
  sim.SetStateReplyText("S:X");
  EXPECT_FALSE(device->GetTovrinState(state));
  EXPECT_FALSE(device->IsTovrinClosed());
  EXPECT_FALSE(device->SetTovrinState(Tovrin2Device::CLOSED));
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] Tovrin2Device::SetTovrinState() Unrecognised reply "
                       "from Tovrin."));
  sim.SetStateReplyText("");
  EXPECT_TRUE(device->SetTovrinState(Tovrin2Device::CLOSED));
  sim.Peer().SetGarbage("2\r");
  // Each command is asked twice before a reply it cannot read fails it.
  sim.Peer().SetFault(sim::Fault::Garbage, 4);
  EXPECT_FALSE(device->SetLedOverride(true));
  EXPECT_FALSE(device->GetLedOverride());
  // The false above could be a real setting or a failed read. This call gets a true answer and has
  // to agree with the simulator.
  EXPECT_TRUE(device->GetLedOverride() == sim.GetOverride(sim::Tovrin2Sim::LED));
  EXPECT_FALSE(device->SetTovrinState(2));
  EXPECT_TRUE(Contains(log.Text(), "[ERROR] Tovrin2Device::SetTovrinState() Unknown state 2"));
}

TEST_F(Tovrin2, ErrorRepliesTimeOutAndTheDeviceGoesOn) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  // An error reply is logged but does not end the wait, so the command fails by running out of
  // time.
  sim.SetErrorReplies(true);
  {
    ExpectTimeouts fast;
    int state = -1;
    EXPECT_FALSE(device->GetTovrinState(state));
  }
  // On the fast clock the time-out can end the wait before the reply arrives;
  // the receive thread still reports it.
  EXPECT_TRUE(serial_test::WaitUntil([&] {
    return Contains(log.Text(),
                    "[ERROR] Tovrin2Device::ProcessString() Error detected. "
                    "Command = \"S?\", Response = \"-2 BUSY\"");
  })) << log.Text();
  sim.SetErrorReplies(false);
  // An earlier error must not spoil the next command.
  EXPECT_TRUE(device->IsTovrinClosed());
}

// A controller that ends its lines with CR LF is understood.
TEST_F(Tovrin2, LineFeedsAfterTheCarriageReturnAreDropped) {
  // A line feed left in the buffer would become the first character of the next reply, which would
  // then not be recognised.
  sim.SetLineEnd("\r\n");
  auto device = Make();
  ASSERT_TRUE(device->Open());
  EXPECT_TRUE(device->SetTovrinState(Tovrin2Device::OPEN));
  EXPECT_TRUE(device->GetDiagnostics());
  EXPECT_TRUE(device->SetManualTriggerOverride(true));
}

TEST_F(Tovrin2, Temperatures) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  // The empty entry between the two commas is skipped, which leaves three. The one whose number
  // cannot be read stays in the list, marked as not valid, and is not logged as a reading.
  sim.SetTemperaturesText("PCB:23.5,,SOLENOID:41.0,FAN:broken");
  std::vector<Device::TOVRIN_TEMPERATURE> t;
  ASSERT_TRUE(device->GetTemperatures(t));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].name, "PCB");
  EXPECT_DOUBLE_EQ(t[0].value, 23.5);
  EXPECT_EQ(t[1].name, "SOLENOID");
  EXPECT_DOUBLE_EQ(t[1].value, 41.0);
  EXPECT_TRUE(t[1].valid);
  EXPECT_FALSE(t[2].valid);
  EXPECT_TRUE(Contains(log.Text(), "[DEBUG] Tovrin2Device::GetTemperatures() SOLENOID = 41.0"));
  EXPECT_FALSE(Contains(log.Text(), "FAN ="));
  // One command goes unanswered, then the simulator replies again.
  sim.Peer().SetFault(sim::Fault::Silent, 1);
  {
    ExpectTimeouts fast;
    EXPECT_FALSE(device->GetTemperatures(t));
  }
  // The three earlier readings are cleared on failure, so old temperatures cannot pass for new
  // ones.
  EXPECT_TRUE(t.empty());
}

// Overrides that were not applied make ApplySettings fail, with a reason.
TEST_F(Tovrin2, ApplySettingsReportsOverridesThatWereNotApplied) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  // The controller still answers but keeps its old values, so the failure must be seen in the
  // content of the reply.
  sim.SetOverridesRefused(true);
  EXPECT_FALSE(device->ApplySettings());
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] Tovrin2Device::SetExternalTriggerOverride() Error "
                       "setting external trigger override to disabled."));
  sim.SetOverridesRefused(false);
  // The single lost reply hits the first command of ApplySettings, the manual override, so the log
  // says "No reply" and not "Error setting".
  sim.Peer().SetFault(sim::Fault::Silent, 1);
  {
    ExpectTimeouts fast;
    EXPECT_FALSE(device->ApplySettings());
  }
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] Tovrin2Device::SetManualTriggerOverride() No reply "
                       "setting manual trigger override to disabled."));
  // The same call works once replies return; nothing of the failure is kept.
  EXPECT_TRUE(device->ApplySettings());
  device->GetSettings()->GetBoolSetting("ledOverride")->SetValue(true);
  EXPECT_TRUE(device->ApplySettings());
  EXPECT_TRUE(device->GetLedOverride());
  EXPECT_FALSE(device->GetExternalTriggerOverride());
}

TEST_F(Tovrin2, DestroyingAnOpenDeviceOpensTheShield) {
  {
    auto device = Make();
    ASSERT_TRUE(device->Open());
    // The shield is closed at this point, so the open state after the block comes from the
    // destructor.
    ASSERT_EQ(sim.State(), 1);
  }
  EXPECT_EQ(sim.State(), 0);
  EXPECT_TRUE(Make()->Open()) << "the port was left open";
}

TEST_F(Tovrin2, AVirtualDeviceTouchesNoPort) {
  auto device = Make();
  // Set before Open, which would otherwise go to the port.
  device->SetVirtual(true);
  EXPECT_TRUE(device->Open());
  EXPECT_TRUE(device->Activate());
  // A virtual shield starts closed and then keeps its state in the device as it is moved.
  EXPECT_TRUE(device->IsTovrinClosed());
  EXPECT_TRUE(device->OnInRange());
  EXPECT_TRUE(device->IsTovrinOpen());
  EXPECT_TRUE(device->OnOutOfRange());
  EXPECT_TRUE(device->IsTovrinClosed());
  device->GetSettings()->GetBoolSetting("ledOverride")->SetValue(true);
  EXPECT_TRUE(device->ApplySettings());
  EXPECT_TRUE(device->GetLedOverride());
  Device::TOVRIN_IDENTIFICATION id;
  EXPECT_TRUE(device->GetIdentification(id));
  EXPECT_EQ(id.variant, "VIRTUAL");
  EXPECT_EQ(id.serialNumber, "00000");
  std::vector<Device::TOVRIN_TEMPERATURE> t;
  EXPECT_TRUE(device->GetTemperatures(t));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].name, "SOLENOID");
  EXPECT_DOUBLE_EQ(t[1].value, 42.0);
  EXPECT_TRUE(device->Deactivate());
  EXPECT_TRUE(device->Close());
  // The simulator was listening on the configured port all along and received nothing.
  EXPECT_TRUE(sim.Peer().ReceivedBytes().empty());
}

TEST(Tovrin2Text, EscapingForTheLog) {
  // Carriage return and line feed pass through unchanged, so ordinary log lines keep their ends.
  EXPECT_EQ(Tovrin2Device::EscapeNonPrintable("plain\r\n"), "plain\r\n");
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
  // follows, and "b" is one.
  EXPECT_EQ(Tovrin2Device::EscapeNonPrintable(std::string("a\x07"
                                                          "b\xFF",
                                                          4)),
            "a[0x07]b[0xFF]");
  EXPECT_FALSE(Tovrin2Device::HasNonPrintable("ok\r\n"));
  // The zero byte is part of the text and counts as not printable; with the limit of 2 on the next
  // line the check stops before it.
  EXPECT_TRUE(Tovrin2Device::HasNonPrintable(std::string("ok\0", 3)));
  EXPECT_FALSE(Tovrin2Device::HasNonPrintable(std::string("ok\0", 3), 2));
}

}  // namespace

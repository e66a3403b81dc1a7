// Fault commands for a running simulated instrument: what each line sets,
// what it refuses, and the damaged Kestle reply as the program sees it.
#include <gtest/gtest.h>

#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/serial/SerialTestDevice.h"
#include "sim/FaultControl.h"
#include "sim/InstrumentSim.h"

namespace {

// The wheel sits on COM61 and the temperature controller on the next number, COM62; the command
// strings in the cases below spell these numbers out, so changing this constant means changing
// them too.
constexpr int kCom = 61;

}  // namespace

// Defined outside the anonymous namespaces because InstrumentSimTest.cpp declares and calls it as
// well. A failed connect is recorded by EXPECT_TRUE, and the wheel is still returned, since
// ASSERT_TRUE cannot be used in a function that returns a value.
std::shared_ptr<CKestleFilterwheel> ConnectedKestle(std::shared_ptr<CLogFile> log, int com) {
  auto wheel = std::make_shared<CKestleFilterwheel>(log);
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_KESTLE;
  s.InstrumentCOMSettings.port = com;
  wheel->SetInstrumentSettings(s);
  EXPECT_TRUE(wheel->Connect());
  return wheel;
}

namespace {

class FaultControlTest : public ::testing::Test {
 protected:
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
};

TEST_F(FaultControlTest, CommandsSetTheFaultsOfTheDevicesTheyName) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::FilterWheel;
  options.firstCom = kCom;
  sim::InstrumentSim instrument(options);
  sim::PtyPeer& wheel = *instrument.Ports()[0].peer;
  sim::PtyPeer& controller = *instrument.Ports()[1].peer;
  struct Case {
    const char* line;
    bool ok;
    sim::Fault wheel, controller;
    const char* said;  // a part of it
  };
  // The rows run in order against one instrument, so each expected state builds on the row before.
  // After "silent always COM62" the controller stays Silent while "garbage 3 COM61 GOSUB4" changes
  // only the wheel. The refused rows repeat the state left by "none COM62", Garbage and None,
  // which shows that a refused command changes neither device.
  const Case cases[] = {
      {"damage", true, sim::Fault::Damaged, sim::Fault::Damaged, "1 reply, byte 0"},
      {"none", true, sim::Fault::None, sim::Fault::None, "COM62 (temperature controller"},
      {"silent always COM62", true, sim::Fault::None, sim::Fault::Silent, "every reply"},
      {"garbage 3 COM61 GOSUB4", true, sim::Fault::Garbage, sim::Fault::Silent,
       "3 replies to \"GOSUB4\""},
      {"none COM62", true, sim::Fault::Garbage, sim::Fault::None, "COM62"},
      {"explode", false, sim::Fault::Garbage, sim::Fault::None, "unknown fault \"explode\""},
      {"damage COM9", false, sim::Fault::Garbage, sim::Fault::None, "no serial device on COM9"},
      {"damage P( Q(", false, sim::Fault::Garbage, sim::Fault::None, "more than one command"},
      {"   ", false, sim::Fault::Garbage, sim::Fault::None, "empty command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string said;
    EXPECT_EQ(sim::ApplyFaultCommand(instrument, c.line, said), c.ok);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(wheel.GetFault(), c.wheel);
    EXPECT_EQ(controller.GetFault(), c.controller);
  }
}

// The issue's own case: one damaged byte in a move reply of the Kestle board
// costs the move one attempt; the wheel gets where it was sent.
TEST_F(FaultControlTest, ADamagedKestleMoveReplyIsAskedAgain) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = kCom;
  sim::InstrumentSim instrument(options);
  auto wheel = ConnectedKestle(log.log, kCom);
  std::string said;
  // The fault is set only after the connect, so the connect's own exchanges run undamaged. With no
  // count given it covers one reply, so the second attempt at the move gets an intact answer.
  ASSERT_TRUE(sim::ApplyFaultCommand(instrument, "damage at=2 P(", said)) << said;
  EXPECT_TRUE(wheel->ChangeFilter(4));
  EXPECT_EQ(instrument.Kestle()->Position(), 4);
  EXPECT_NE(log.Text().find("Cannot parse response \"[0x0F]P:4\" to command \"P(4)\". Trying "
                            "again (attempt 1 of 5)."),
            std::string::npos)
      << log.Text();
  // The single damaged reply has been used up, so the fault has cleared itself without a "none"
  // command.
  EXPECT_EQ(instrument.Kestle()->Peer().GetFault(), sim::Fault::None);
}

}  // namespace

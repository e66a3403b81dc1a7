// The attenuator's identification probe against the simulated attenuator.
#include <gtest/gtest.h>

#include "hardware/devices/VariableAttenuator.h"
#include "hardware/serial/SerialTestDevice.h"
#include "sim/AttenuatorSim.h"

namespace {

constexpr int kCom = 34;

class AttenuatorProbe : public ::testing::Test {
 protected:
  _COM_SETTINGS Probe() {
    _COM_SETTINGS s = va.GetCOMSettings();
    s.port = kCom;
    return s;
  }
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  sim::AttenuatorSim sim{kCom, 7};
  CVariableAttenuator va{log.log};
};

TEST_F(AttenuatorProbe, VersionAnswerPassesAndThePreviousSettingsReturn) {
  const _COM_SETTINGS before = va.GetCOMSettings();
  EXPECT_TRUE(va.TestCOMSettings(Probe()));
  EXPECT_TRUE(va.IsVersionRead());
  EXPECT_EQ(va.GetVersion(), 7);
  EXPECT_EQ(sim.Peer().ReceivedBytes(), "@01 <01 VER\r");
  EXPECT_EQ(va.GetCOMSettings(), before);
  EXPECT_FALSE(va.IsOpen());
}

TEST_F(AttenuatorProbe, OtherAnswersFailTheProbe) {
  testing_support::FastClockScope fast(50);  // the 1000 ms wait of each miss
  for (const char* answer : {"ERR\r", "<V3>\n", "OK 12\r", ""}) {
    sim.SetAnswer(answer);
    EXPECT_FALSE(va.TestCOMSettings(Probe())) << answer;
    EXPECT_FALSE(va.IsOpen());
  }
  EXPECT_FALSE(va.IsVersionRead());
}

TEST_F(AttenuatorProbe, PortThatDoesNotOpenFails) {
  _COM_SETTINGS s = Probe();
  s.port = 250;  // no such line
  EXPECT_FALSE(va.TestCOMSettings(s));
  EXPECT_TRUE(va.TestCOMSettings(Probe()));
}

}  // namespace

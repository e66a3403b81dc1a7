#include "rigwell/RigwellDlgCore.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/SerialPort.h"

#include "RigwellTestSupport.h"
#include "hardware/instrument/InstrumentNames.h"
#include "platform/MessageTarget.h"
#include "sim/ShutterSim.h"
#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"

namespace {

using rigwell_test::RecordingTerminal;
using rigwell_test::WaitUntil;

constexpr int kMotorCom = 61, kOmegaCom = 62, kShutterCom = 63, kNothingCom = 240;

class RigwellDlgCoreTest : public ::testing::Test {
 protected:
  RigwellDlgCoreTest() { core.InitDialog(); }

  // Hands the traffic the devices posted to the core, as the window does.
  void DeliverTraffic() {
    for (auto& m : window.Take()) {
      auto* record = platform::PayloadAs<SERIAL_MONITOR_MSG>(m.payload.get());
      auto* text = platform::PayloadAs<TERMINAL_TEXT>(m.payload.get());
      if (m.id == platform::WM_SERIAL_SENT && record) core.OnSerialSent(*record);
      if (m.id == platform::WM_SERIAL_RECEIVED && record) core.OnSerialReceived(*record);
      if (m.id == WM_TERMINAL_TEXT && text) core.OnTerminalText(*text);
    }
  }
  void ConnectFilterWheel() {
    core.SelectType(TYPE_MULTI);
    core.SelectInstrumentPort("COM" + std::to_string(kMotorCom));
    core.SelectTempControllerPort("COM" + std::to_string(kOmegaCom));
    ASSERT_TRUE(core.Connect(true, true, false));
  }

  testing_support::ScopedEnvironment env;
  testing_support::RecordingMessageTarget window;
  RecordingTerminal terminal;
  CRigwellDlgCore core{terminal, &window};
};

TEST(RigwellRules, EnableRulesPerState) {
  _INSTRUMENT_SETTINGS wheel;
  wheel.Type = TYPE_MULTI;
  wheel.FilterWheelVersion = FW_STANDARD;
  _INSTRUMENT_SETTINGS kestleWheel = wheel;
  kestleWheel.FilterWheelVersion = FW_KESTLE;
  _INSTRUMENT_SETTINGS box;
  box.Type = TYPE_SINGLE;
  box.ShutterControllerVersion = SC_SHUTTERBOX30;

  // Start-up: only the type can be chosen.
  RIGWELL_ENABLES none = ComputeRigwellEnables(false, 0, {}, false);
  RIGWELL_ENABLES expected;
  expected.typeChoice = true;
  EXPECT_EQ(none, expected);

  RIGWELL_ENABLES single = ComputeRigwellEnables(false, TYPE_SINGLE, {}, false);
  EXPECT_TRUE(single.instrumentPort);
  EXPECT_FALSE(single.tempControllerPort);
  EXPECT_TRUE(single.status);
  EXPECT_FALSE(single.disconnect);

  RIGWELL_ENABLES multi = ComputeRigwellEnables(false, TYPE_MULTI, {}, false);
  EXPECT_TRUE(multi.tempControllerPort);
  EXPECT_FALSE(multi.shutter);

  RIGWELL_ENABLES connected = ComputeRigwellEnables(true, TYPE_MULTI, wheel, false);
  EXPECT_FALSE(connected.typeChoice);
  EXPECT_FALSE(connected.instrumentPort);
  EXPECT_FALSE(connected.tempControllerPort);
  EXPECT_TRUE(connected.disconnect);
  EXPECT_TRUE(connected.shutter && connected.filter && connected.reset && connected.temperature);
  EXPECT_TRUE(connected.lightSensor);

  // A pending reset keeps Reset disabled, the rest of the filter group not.
  RIGWELL_ENABLES resetting = ComputeRigwellEnables(true, TYPE_MULTI, wheel, true);
  EXPECT_TRUE(resetting.filter);
  EXPECT_FALSE(resetting.reset);

  EXPECT_FALSE(ComputeRigwellEnables(true, TYPE_MULTI, kestleWheel, false).lightSensor);
  _INSTRUMENT_SETTINGS noWheel = wheel;
  noWheel.FilterWheelVersion = FW_NONE;
  EXPECT_FALSE(ComputeRigwellEnables(true, TYPE_MULTI, noWheel, false).lightSensor);

  RIGWELL_ENABLES shutterBox = ComputeRigwellEnables(true, TYPE_SINGLE, box, false);
  EXPECT_TRUE(shutterBox.shutter && shutterBox.lightSensor);
  EXPECT_FALSE(shutterBox.filter || shutterBox.temperature || shutterBox.reset);
}

TEST(RigwellRules, NumberOfFiltersAndSetpointAreClamped) {
  struct {
    const char* text;
    int count;
  } filters[] = {{"0", 1}, {"-3", 1}, {"12", 8}, {"9", 8}, {"8", 8}, {"5", 5}, {"x", 1}};
  for (const auto& c : filters) EXPECT_EQ(ClampNumberOfFilters(c.text), c.count) << c.text;
  EXPECT_EQ(FilterListEntries(3), (std::vector<std::string>{"1", "2", "3"}));

  struct {
    double typed;
    std::string shown;
    int spin;
  } setpoints[] = {{55, "40.0", 400}, {-2, "0.0", 0}, {25.04, "25.0", 250}, {12.35, "12.3", 124}};
  for (const auto& c : setpoints) {
    const double v = ClampSetpoint(c.typed);
    EXPECT_EQ(FormatSetpoint(v), c.shown) << c.typed;
    EXPECT_EQ(SetpointToSpin(v), c.spin) << c.typed;
  }
  EXPECT_EQ(ClampSetpoint(ParseSetpoint("abc")), 0.0);
}

TEST(RigwellRules, ScrollingStaysWithinItsRange) {
  EXPECT_EQ(ScrollPosition(ScrollRequest::LineDown, 0, 300), 3);
  EXPECT_EQ(ScrollPosition(ScrollRequest::PageDown, 290, 300), 300);
  EXPECT_EQ(ScrollPosition(ScrollRequest::PageUp, 20, 300), 0);
  EXPECT_EQ(ScrollPosition(ScrollRequest::Thumb, 0, 300, 123), 123);
  EXPECT_EQ(ScrollPosition(ScrollRequest::Other, 50, 300), 50);
}

TEST_F(RigwellDlgCoreTest, StartsWithTheLegendAndShowsDisconnectedOnce) {
  auto lines = terminal.Lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("Green Text"), 4));
  EXPECT_EQ(lines[3], std::make_pair(std::string(" - Indicates an error\n"), 0));
  EXPECT_EQ(lines[6], std::make_pair(std::string("Orange Text"), 2));
  EXPECT_EQ(core.StatusTextUpdate(), "Disconnected");
  EXPECT_FALSE(core.StatusTextUpdate());
  EXPECT_EQ(core.Record().Type, 0);
  EXPECT_EQ(core.ActiveInstrument(), nullptr);
}

TEST_F(RigwellDlgCoreTest, ConnectRefusesMissingPorts) {
  core.SelectType(TYPE_MULTI);
  EXPECT_FALSE(core.Connect(false, true, false));
  EXPECT_TRUE(terminal.Has("No Instrument COM Port Selected.\n", TERMINAL_ERROR));
  EXPECT_FALSE(core.Connect(true, false, false));
  EXPECT_TRUE(terminal.Has("No Temperature Controller COM Port Selected.\n", TERMINAL_ERROR));
  EXPECT_EQ(rigwell_test::BoxTexts(env),
            (std::vector<std::string>{"Please select an instrument COM port.",
                                      "Please select a temperature controller COM port."}));
  EXPECT_EQ(terminal.All().find("Connecting"), std::string::npos);
  EXPECT_EQ(core.TestInstrumentConnection(false), "Please select a COM port.");
  EXPECT_EQ(core.TestTempControllerConnection(false), "Please select a COM port.");
}

TEST_F(RigwellDlgCoreTest, FilterWheelConnectsAndEveryCommandWorks) {
  sim::SmartMotorSim motor(kMotorCom);
  sim::OmegaSim omega(kOmegaCom);
  const auto ports = core.SelectType(TYPE_MULTI);
  EXPECT_NE(std::find(ports.begin(), ports.end(), kMotorCom), ports.end());
  EXPECT_NE(std::find(ports.begin(), ports.end(), kOmegaCom), ports.end());
  core.SelectInstrumentPort("COM" + std::to_string(kMotorCom));
  core.SelectTempControllerPort("COM" + std::to_string(kOmegaCom));
  EXPECT_EQ(core.TestInstrumentConnection(true), "Success! Instrument COM settings are correct.");
  EXPECT_EQ(core.TestTempControllerConnection(true),
            "Success! Temperature controller COM settings are correct.");

  EXPECT_EQ(core.StatusTextUpdate(), "Disconnected");
  ASSERT_TRUE(core.Connect(true, true, true));
  EXPECT_TRUE(terminal.Has("\nConnecting to instrument ...\n", TERMINAL_PLAIN));
  EXPECT_TRUE(terminal.Has("Success.\n", TERMINAL_SUCCESS));
  EXPECT_EQ(core.ActiveInstrument(), &core.FilterWheel());
  auto s = core.FilterWheel().GetInstrumentSettings();
  EXPECT_EQ(s.FilterWheelVersion, FW_STANDARD);
  EXPECT_EQ(s.Motor, 3);  // legacy support: "2315D"
  EXPECT_EQ(s.SupportsReport, 0);
  EXPECT_EQ(s.TempController, TC_CNI32);
  EXPECT_EQ(s.Shutter, 1);
  EXPECT_EQ(core.Record().FirmwareVersion, "5.0.4.42");  // from the report
  EXPECT_EQ(core.StatusTextUpdate(), "Connected");
  EXPECT_TRUE(core.Enables().filter);

  EXPECT_EQ(core.GetCurrentFilter(), "1");
  core.ChangeFilter(2);
  EXPECT_EQ(motor.Position(), 3);
  EXPECT_EQ(core.GetCurrentFilter(), "3");
  EXPECT_EQ(core.GetShutterState(), "CLOSED");
  core.OpenShutter();
  EXPECT_TRUE(WaitUntil([&] { return motor.Shutter() == 1; }));
  EXPECT_EQ(core.GetShutterState(), "OPEN");
  core.CloseShutter();
  EXPECT_TRUE(WaitUntil([&] { return motor.Shutter() == 0; }));
  motor.SetLightSensor(0);
  EXPECT_EQ(core.GetLightSensorState(), "LIGHT");
  omega.SetTemperature(21.7);
  EXPECT_EQ(core.GetTemperature(), "21.7");
  core.SetTemperature(30.0);
  EXPECT_EQ(terminal.Lines().back(), std::make_pair(std::string("Success!\n"), 4));
  EXPECT_EQ(terminal.All().find("Error"), std::string::npos) << terminal.All();

  // The traffic of both ports shows, sent blocks and received lines.
  DeliverTraffic();
  const std::string all = terminal.All();
  EXPECT_NE(all.find("COM61 >> GOSUB4[0x0D]\n"), std::string::npos) << all;
  EXPECT_NE(all.find("COM61 << "), std::string::npos);
  EXPECT_NE(all.find("COM62 >> *X01[0x0D]\n"), std::string::npos);
  EXPECT_NE(all.find("COM62 << 21.7[0x0D]\n"), std::string::npos) << all;

  core.Disconnect();
  EXPECT_TRUE(terminal.Has("Success!\n", TERMINAL_SUCCESS));
  EXPECT_FALSE(core.IsConnected());
  EXPECT_EQ(core.StatusTextUpdate(), "Disconnected");
  // The active instrument stays, and its commands now fail in the terminal.
  EXPECT_EQ(core.GetCurrentFilter(), "ERROR");
  EXPECT_TRUE(terminal.Has("Error getting the current filter!\n", TERMINAL_ERROR));
}

TEST_F(RigwellDlgCoreTest, ShutterControllerConnectsAsVersionThree) {
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, kShutterCom);
  core.SelectType(TYPE_SINGLE);
  core.SelectInstrumentPort("COM" + std::to_string(kShutterCom));
  EXPECT_EQ(core.TestInstrumentConnection(true), "Success! Instrument COM settings are correct.");
  ASSERT_TRUE(core.Connect(true, false, false));
  EXPECT_EQ(core.ActiveInstrument(), &core.ShutterBox());
  EXPECT_EQ(core.ShutterBox().GetInstrumentSettings().ShutterControllerVersion, SC_SHUTTERBOX30);
  RIGWELL_ENABLES e = core.Enables();
  EXPECT_TRUE(e.shutter && e.lightSensor);
  EXPECT_FALSE(e.filter || e.temperature);
  core.OpenShutter();
  EXPECT_TRUE(WaitUntil([&] { return shutter.IsShutterOpen(); }));
  EXPECT_EQ(core.GetShutterState(), "OPEN");
  shutter.SetLightLevel(100);  // below the threshold of 500: dark
  EXPECT_EQ(core.GetLightSensorState(), "DARK");
  DeliverTraffic();
  EXPECT_NE(terminal.All().find("COM63 >> #0R\n"), std::string::npos) << terminal.All();
  core.Disconnect();
  EXPECT_FALSE(core.IsConnected());
}

TEST_F(RigwellDlgCoreTest, FailedConnectLeavesNothingOpen) {
  core.SelectType(TYPE_SINGLE);
  core.SelectInstrumentPort("COM" + std::to_string(kNothingCom));
  EXPECT_EQ(core.TestInstrumentConnection(true), "Error! Connection to instrument failed.");
  EXPECT_FALSE(core.Connect(true, false, false));
  EXPECT_TRUE(terminal.Has("Error connecting to instrument.\n" +
                               platform::SerialOpenFailureText(
                                   kNothingCom, platform::ComPortDevicePath(kNothingCom), ENOENT) +
                               ".\n",
                           TERMINAL_ERROR));
  EXPECT_FALSE(core.IsConnected());
  EXPECT_FALSE(core.Enables().shutter);
}

TEST_F(RigwellDlgCoreTest, TrafficOfAnotherPortIsDropped) {
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, kShutterCom);
  core.SelectType(TYPE_SINGLE);
  core.SelectInstrumentPort("COM" + std::to_string(kShutterCom));
  ASSERT_TRUE(core.Connect(true, false, false));
  terminal.Clear();
  core.OnSerialReceived({99, "X", 1, 1});
  core.OnSerialReceived({99, "\r", 1, 1});
  EXPECT_TRUE(terminal.Lines().empty());
  EXPECT_EQ(core.ReceiveLines().InstrumentBuffer(), "");
  core.OnSerialReceived({kShutterCom, "O", 1, 1});
  core.OnSerialReceived({kShutterCom, "K", 1, 1});
  core.OnSerialReceived({kShutterCom, "\r", 1, 1});
  EXPECT_TRUE(terminal.Has("COM63 << OK[0x0D]\n", TERMINAL_RX));
}

TEST_F(RigwellDlgCoreTest, ResetReportsItsEndOnceAndOneAtATime) {
  sim::SmartMotorSim motor(kMotorCom);
  sim::OmegaSim omega(kOmegaCom);
  ConnectFilterWheel();
  // The reset's 30-second time-out in 3 s; the echo's half second stays
  // long enough for a slow build.
  testing_support::FastClockScope fast(10);
  motor.SetReplyDelay("Z", std::chrono::seconds(2));
  core.Reset();
  EXPECT_TRUE(terminal.Has("Reset initiated. Please wait for complete.\n", TERMINAL_PLAIN));
  EXPECT_TRUE(core.IsResetPending());
  EXPECT_FALSE(core.Enables().reset);
  core.Reset();  // refused while the first is pending
  ASSERT_TRUE(window.WaitFor(WM_TERMINAL_TEXT, 1, std::chrono::seconds(20)))
      << "the reset never reported its end";
  EXPECT_TRUE(WaitUntil([&] { return !core.IsResetPending(); }));
  DeliverTraffic();
  EXPECT_TRUE(terminal.Has("Reset complete.\n", TERMINAL_SUCCESS));
  EXPECT_EQ(motor.Resets(), 1);
  EXPECT_TRUE(core.Enables().reset);

  // A motor that never answers "Z" ends the next reset with the error.
  motor.OverrideReply("Z", std::nullopt);
  terminal.Clear();
  core.Reset();
  ASSERT_TRUE(window.WaitFor(WM_TERMINAL_TEXT, 1, std::chrono::seconds(20)))
      << "the failed reset never reported";
  DeliverTraffic();
  EXPECT_TRUE(terminal.Has("Error resetting.\n", TERMINAL_ERROR));
  EXPECT_FALSE(terminal.Has("Reset complete.\n", TERMINAL_SUCCESS));
}

TEST(RigwellDlgCoreLifetime, ClosingDuringAResetEndsTheWaiter) {
  testing_support::ScopedEnvironment env;
  testing_support::RecordingMessageTarget window;
  RecordingTerminal terminal;
  sim::SmartMotorSim motor(kMotorCom);
  sim::OmegaSim omega(kOmegaCom);
  motor.OverrideReply("Z", std::nullopt);
  std::optional<testing_support::FastClockScope> fast;
  {
    CRigwellDlgCore core(terminal, &window);
    core.InitDialog();
    core.SelectType(TYPE_MULTI);
    core.SelectInstrumentPort("COM" + std::to_string(kMotorCom));
    core.SelectTempControllerPort("COM" + std::to_string(kOmegaCom));
    ASSERT_TRUE(core.Connect(true, true, false));
    fast.emplace(10);  // the motor's reset thread gives up within 3 s
    core.Reset();
    ASSERT_TRUE(core.IsResetPending());
  }  // must not hang: the waiter ends and the motor's thread is joined
  EXPECT_EQ(window.Count(WM_TERMINAL_TEXT), 0u);
}

}  // namespace

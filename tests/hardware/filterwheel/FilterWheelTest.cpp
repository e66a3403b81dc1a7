// The filter-wheel instrument on two simulated ports: the motor and the
// temperature controller.
#include <gtest/gtest.h>

#include "app/CameraDrivers.h"
#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/InstrumentNames.h"
#include "sim/SmartMotorSim.h"
#include "sim/TempControllerSims.h"

namespace {

using device_test::DeviceTest;
using device_test::Port;

constexpr int kMotorCom = 5;
constexpr int kControllerCom = 6;

// A multi-position wheel heating to 20.0, with both ports filled in even for TC_NONE. The port
// numbers match the simulators', which is how the two sides meet.
_INSTRUMENT_SETTINGS WheelSettings(int version, int controller) {
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = version;
  s.TempController = controller;
  s.TemperatureMode = TEMPMODE_HEAT;
  s.TempSetpoint1 = 20.0;
  s.InstrumentCOMSettings = Port(kMotorCom);
  s.TempControllerCOMSettings = Port(kControllerCom);
  return s;
}

class FilterWheelTest : public DeviceTest {
 protected:
  void SetUp() override { SetMotorTimeouts({400, 1000, 2000, 5000, 5000, 2000}); }
};

TEST_F(FilterWheelTest, ConnectsHomesChangesFiltersWorksTheShutterAndHoldsTheTemperature) {
  // Declared before the wheel, the simulators outlive it, so its destructor still finds them on
  // their ports.
  sim::SmartMotorSim motorSim(kMotorCom);
  sim::OmegaSim omega(kControllerCom);
  omega.SetResetPolls(1);  // each unanswered poll costs a whole reply time-out
  omega.SetTemperature(19.6);
  motorSim.SetLightSensor(0);
  CFilterWheel wheel(log);
  wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, TC_CNI32));

  ASSERT_TRUE(wheel.Connect());
  EXPECT_TRUE(wheel.IsConnected());
  ASSERT_TRUE(wheel.ConfigureTemperatureControl());
  // Heating: set-point 2 sits 50 degrees above set-point 1.
  EXPECT_EQ(omega.Register(0x01), 0x2000C8u);
  // The low digits hold tenths of a degree: 0xC8 is 200, or 20.0, and 0x2BC is 700, or 70.0, which
  // is 20.0 + 50. Both values share the leading 0x200000.
  EXPECT_EQ(omega.Register(0x02), 0x2002BCu);
  EXPECT_EQ(omega.Resets(), 1);

  platform::Event done, failed;
  // This reset reports through the events, so the test waits before it looks at the motor.
  // WaitAny() answers the index of the event that was set: 0 is done, 1 would be failed.
  ASSERT_TRUE(wheel.Reset(false, true, &done, &failed));
  ASSERT_EQ(platform::WaitAny({&done, &failed}, std::chrono::seconds(30)), 0);
  EXPECT_EQ(motorSim.Resets(), 1);
  EXPECT_TRUE(motorSim.EchoOn());

  _INSTRUMENT_INFO report;
  ASSERT_TRUE(wheel.GetInstrumentReport(report));
  EXPECT_EQ(report.NumberOfFilters, 6);
  EXPECT_EQ(report.TempController, TC_CNI32);

  ASSERT_TRUE(wheel.ChangeFilter(4));
  int filter = 0;
  ASSERT_TRUE(wheel.GetCurrentFilter(&filter));
  EXPECT_EQ(filter, 4);

  ASSERT_TRUE(wheel.SetShutterState(1));
  // Starts as neither open nor closed, so a call that succeeds without writing its result is
  // noticed.
  int shutter = -1;
  ASSERT_TRUE(wheel.GetShutterState(&shutter));
  EXPECT_EQ(shutter, 1);
  ASSERT_TRUE(wheel.SetShutterState(0));
  EXPECT_EQ(motorSim.Shutter(), 0);

  int light = -1;
  ASSERT_TRUE(wheel.GetLightSensorState(&light));
  EXPECT_EQ(light, 0);

  double t = 0;
  ASSERT_TRUE(wheel.GetCurrentTemperature(&t));
  EXPECT_DOUBLE_EQ(t, 19.6);
  EXPECT_DOUBLE_EQ(wheel.GetLastTemperature(), 19.6);
  ASSERT_TRUE(wheel.SetTemperatureSetpoint(21.5));
  double sp = 0;
  ASSERT_TRUE(wheel.GetTemperatureSetpoint(&sp));
  EXPECT_DOUBLE_EQ(sp, 21.5);

  ASSERT_TRUE(wheel.Disconnect());
  EXPECT_FALSE(wheel.IsConnected());
  // The device objects survive Disconnect() with their ports closed, so they can still be asked.
  EXPECT_FALSE(wheel.GetActiveMotor()->IsOpen());
  EXPECT_FALSE(wheel.GetActiveController()->IsOpen());
  EXPECT_TRUE(LogHas("CFilterWheel::SetShutterState(): Setting FW to open shutter."));
  EXPECT_TRUE(LogHas("CFilterWheel::SetShutterState(): Setting FW to close shutter."));
}

TEST_F(FilterWheelTest, LegacyWheelWithAthenaWritesOneSetpoint) {
  sim::SmartMotorSim motorSim(kMotorCom, sim::SmartMotorSim::Program::Legacy);
  sim::AthenaSim athena(kControllerCom);
  CFilterWheel wheel(log);
  wheel.SetInstrumentSettings(WheelSettings(FW_LEGACY, TC_ATHENA16));
  ASSERT_TRUE(wheel.Connect());
  // Drops what Connect() sent, so the exact comparison sees just the set-point command. Heating
  // takes one set-point here, where the Omega gets a second one 50 degrees higher.
  athena.Peer().ClearRecord();
  ASSERT_TRUE(wheel.ConfigureTemperatureControl());
  EXPECT_EQ(athena.Peer().Commands(), std::vector<std::string>{"#01M01 20.0C"});
  // Without events to wait on, the reset has to be over when the call returns; the count is read
  // at once.
  ASSERT_TRUE(wheel.Reset(true, false, nullptr, nullptr));
  EXPECT_EQ(motorSim.Resets(), 1);
  ASSERT_TRUE(wheel.SetShutterState(1));
  EXPECT_EQ(motorSim.Shutter(), 1);
  EXPECT_EQ(motorSim.Peer().Commands().back(), "GOSUB1");
  ASSERT_TRUE(wheel.Disconnect());
}

TEST_F(FilterWheelTest, HeatAndCoolWritesBothSetpoints) {
  sim::SmartMotorSim motorSim(kMotorCom);
  sim::OmegaSim omega(kControllerCom);
  omega.SetResetPolls(1);  // each unanswered poll costs a whole reply time-out
  CFilterWheel wheel(log);
  auto s = WheelSettings(FW_STANDARD, TC_CNI32);
  s.TemperatureMode = TEMPMODE_HEAT_COOL;
  s.TempSetpoint2 = -10.0;
  wheel.SetInstrumentSettings(s);
  ASSERT_TRUE(wheel.Connect());
  ASSERT_TRUE(wheel.ConfigureTemperatureControl());
  // Set-point 2 now comes from the settings, not from set-point 1 + 50. 0x64 is 100 tenths, and
  // 0x800000 on top of the 0x200000 seen for 20.0 marks the minus.
  EXPECT_EQ(omega.Register(0x02), 0xA00064u);
}

// Half an instrument is not connected: the motor is closed again.
TEST_F(FilterWheelTest, ConnectFailsAndClosesTheMotorWhenTheControllerDoesNotAnswer) {
  SetOmegaTimeout(300);
  sim::SmartMotorSim motorSim(kMotorCom);
  // The port exists and records what arrives but does not reply, so Connect() fails on the missing
  // answer, not on a missing port.
  sim::PtyPeer silent(kControllerCom);
  CFilterWheel wheel(log);
  wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, TC_CNI32));
  EXPECT_FALSE(wheel.Connect());
  EXPECT_FALSE(wheel.IsConnected());
  EXPECT_FALSE(wheel.GetActiveMotor()->IsOpen());
  EXPECT_FALSE(wheel.GetActiveController()->IsOpen());
  ASSERT_TRUE(silent.WaitForCommands(1));
  EXPECT_EQ(silent.Commands(), std::vector<std::string>{"*R1F"});
}

TEST_F(FilterWheelTest, WithoutAControllerDeviceOnlyTheMotorIsUsed) {
  sim::SmartMotorSim motorSim(kMotorCom);
  // TC_VELMAR names a controller, yet the wheel has no device for it and behaves as with TC_NONE:
  // configuring succeeds with nothing to do, while reading or setting a temperature fails. The
  // casts give the braced list one element type.
  for (int controller : {int(TC_NONE), int(TC_VELMAR)}) {
    SCOPED_TRACE(controller);
    CFilterWheel wheel(log);
    wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, controller));
    ASSERT_TRUE(wheel.Connect());
    EXPECT_TRUE(wheel.ConfigureTemperatureControl());
    double t = 0;
    EXPECT_FALSE(wheel.GetCurrentTemperature(&t));
    EXPECT_FALSE(wheel.SetTemperatureSetpoint(20.0));
    EXPECT_FALSE(wheel.GetTemperatureSetpoint(&t));
    EXPECT_DOUBLE_EQ(wheel.GetLastTemperature(), 0.0);
    EXPECT_FALSE(wheel.TestTempControllerCOMSettings(Port(kControllerCom)));
    ASSERT_TRUE(wheel.Disconnect());
  }
}

TEST_F(FilterWheelTest, ASingleInstrumentHasNoMotorButItsControllerAnswers) {
  sim::SmartMotorSim motorSim(kMotorCom);
  sim::AthenaSim athena(kControllerCom);
  CFilterWheel wheel(log);
  auto s = WheelSettings(FW_STANDARD, TC_ATHENA16);
  s.Type = TYPE_SINGLE;
  wheel.SetInstrumentSettings(s);
  int v = 0;
  _INSTRUMENT_INFO report;
  // The motor simulator is up on its port, so these refusals come from the instrument type and not
  // from a dead line. The empty command record below confirms that nothing was sent.
  EXPECT_FALSE(wheel.Connect());
  EXPECT_FALSE(wheel.ChangeFilter(2));
  EXPECT_FALSE(wheel.GetCurrentFilter(&v));
  EXPECT_FALSE(wheel.GetShutterState(&v));
  EXPECT_FALSE(wheel.GetLightSensorState(&v));
  EXPECT_FALSE(wheel.GetInstrumentReport(report));
  EXPECT_FALSE(wheel.Reset(true, false, nullptr, nullptr));
  EXPECT_FALSE(wheel.TestInstrumentCOMSettings(Port(kMotorCom)));
  EXPECT_TRUE(motorSim.Peer().Commands().empty());
  EXPECT_TRUE(wheel.TestTempControllerCOMSettings(Port(kControllerCom)));
  // The exact list also shows that the failed Connect() sent the controller nothing: this query is
  // the probe's.
  EXPECT_EQ(athena.Peer().Commands(), std::vector<std::string>{"#01?9"});
}

TEST_F(FilterWheelTest, ShutterStatesOtherThanOpenAndCloseFail) {
  sim::SmartMotorSim motorSim(kMotorCom);
  CFilterWheel wheel(log);
  wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, TC_NONE));
  ASSERT_TRUE(wheel.Connect());
  // Connect() has already talked to the motor. With the record cleared, an empty one shows that
  // state 2 sends nothing.
  motorSim.Peer().ClearRecord();
  EXPECT_FALSE(wheel.SetShutterState(2));
  EXPECT_TRUE(LogHas("CFilterWheel::SetShutterState(): Setting FW to open shutter."));
  EXPECT_TRUE(motorSim.Peer().Commands().empty());
}

TEST_F(FilterWheelTest, ProbesUseTheGivenPortsAndKeepTheStoredOnes) {
  sim::SmartMotorSim motorSim(kMotorCom);
  sim::OmegaSim omega(kControllerCom);
  omega.SetResetPolls(1);  // each unanswered poll costs a whole reply time-out
  CFilterWheel wheel(log);
  auto s = WheelSettings(FW_STANDARD, TC_CNI32);
  wheel.SetInstrumentSettings(s);
  // No simulator listens on ports 1 and 2, so a probe that used the stored ports would fail.
  // Reading them back shows that the probes did not leave their own behind.
  wheel.SetInstrumentCOMSettings(Port(1));
  wheel.SetTempControllerCOMSettings(Port(2));
  EXPECT_TRUE(wheel.TestInstrumentCOMSettings(Port(kMotorCom)));
  EXPECT_TRUE(wheel.TestTempControllerCOMSettings(Port(kControllerCom)));
  EXPECT_EQ(wheel.GetActiveMotor()->GetCOMSettings(), Port(1));
  EXPECT_EQ(wheel.GetActiveController()->GetCOMSettings(), Port(2));
}

TEST_F(FilterWheelTest, DestructorSavesTheMotorsTimeouts) {
  sim::SmartMotorSim motorSim(kMotorCom);
  motorSim.SetReportItems({"nof=8"});
  {
    // The inner scope destroys the wheel before the settings are read, because the destructor does
    // the saving. A key that was not written would read as the default 0.
    CFilterWheel wheel(log);
    wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, TC_NONE));
    ASSERT_TRUE(wheel.Connect());
    ASSERT_TRUE(wheel.Reset(true, false, nullptr, nullptr));
  }
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Filter Change", 0), 5000);
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Home", 0), 45000);
}

TEST_F(FilterWheelTest, TheFactoryMakesAFilterWheelForAMultiPositionInstrument) {
  RegisterInstrumentKinds();
  auto instrument = MakeInstrument(TYPE_MULTI, FW_STANDARD, log);
  EXPECT_NE(dynamic_cast<CFilterWheel*>(instrument.get()), nullptr);
  instrument = MakeInstrument(TYPE_MULTI, FW_LEGACY, log);
  EXPECT_NE(dynamic_cast<CFilterWheel*>(instrument.get()), nullptr);
  instrument = MakeInstrument(TYPE_MULTI, FW_KESTLE, log);
  // dynamic_cast gives null for another class and for a null pointer alike, so this says just that
  // FW_KESTLE does not yield a CFilterWheel.
  EXPECT_EQ(dynamic_cast<CFilterWheel*>(instrument.get()), nullptr);
}

}  // namespace

namespace {

TEST_F(FilterWheelTest, EveryDevicePortCopiesItsTrafficToTheMonitor) {
  sim::SmartMotorSim motorSim(kMotorCom);
  sim::AthenaSim athena(kControllerCom);
  testing_support::RecordingMessageTarget monitor;
  CFilterWheel wheel(log);
  // Set before Connect(), so the opening commands of both devices are caught.
  wheel.SetSerialMonitorWindow(&monitor);
  wheel.SetInstrumentSettings(WheelSettings(FW_STANDARD, TC_ATHENA16));
  ASSERT_TRUE(wheel.Connect());
  ASSERT_TRUE(monitor.WaitFor(platform::WM_SERIAL_SENT, 2, std::chrono::seconds(10)));
  std::vector<std::string> sent;
  for (auto& m : monitor.Take()) {
    auto* record = platform::PayloadAs<SERIAL_MONITOR_MSG>(m.payload.get());
    if (record && m.id == platform::WM_SERIAL_SENT) sent.push_back(record->strText);
  }
  // The monitor gets the text with its closing \r, which the controller simulator's Commands()
  // leaves out. This string comes from the motor's port, the next from the controller's.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "ECHO\r"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "#01?9\r"), sent.end());
  // Detached while both are alive, so what the wheel sends on its way out no longer goes to the
  // monitor.
  wheel.SetSerialMonitorWindow(nullptr);
}

}  // namespace

// The three shutter controllers and the shutter-box instrument against the
// simulated controller firmware.
#include <gtest/gtest.h>

#include "app/CameraDrivers.h"
#include "hardware/devices/ShutterControllers.h"
#include "hardware/instrument/InstrumentFactory.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"
#include "hardware/serial/SerialTestDevice.h"
#include "sim/ShutterSim.h"

using namespace std::chrono_literals;
using sim::ShutterSim;

namespace {

// Runs the shutter devices and the CShutterBox instrument against ShutterSim, which plays the
// Legacy, 2.6 or version 3 firmware on one COM number. A test that talks to a controller creates
// the simulator first, acts through the device, and then compares the results with the simulator's
// state and the bytes it received. Shutter states travel as raw bytes and thresholds as
// hexadecimal text, so some checks compare bytes of a given length. Moving the shutter or setting
// the threshold is followed by a read-back, which turns stuck or protected hardware into a false
// result. The later tests check how the instrument picks, keeps and uses its controller.
constexpr int kCom = 31;

class ShutterTest : public ::testing::Test {
 protected:
  // The device takes its delay from the settings store, so the value has to be there before Make
  // creates one.
  ShutterTest() { env.settings().WriteInt("Shutterbox", "ShutterDelay", 5); }
  // Returns a device with default COM settings apart from the port, and does not open it; each
  // test opens it when its simulator is ready.
  template <typename Device>
  std::unique_ptr<Device> Make() {
    auto device = std::make_unique<Device>(log.log);
    _COM_SETTINGS s;
    InitCOMSettings(s);
    s.port = kCom;
    device->SetCOMSettings(s);
    return device;
  }
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
};

TEST_F(ShutterTest, StateRepliesAreTwoBytesWithAChecksum) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  auto device = Make<CShutterBoxDevice>();
  ASSERT_TRUE(device->OpenDevice());
  // The second byte is the complement of the first: 0x01 goes with 0xFE and 0x00 with 0xFF, while
  // 0x01 0x01 fails. The strings are built with a length because a plain literal would end at the
  // zero byte.
  struct Case {
    std::string reply;
    bool ok;
    int state;
  } cases[] = {{std::string("\x01\xFE", 2), true, 1},
               {std::string("\x00\xFF", 2), true, 0},
               {std::string("\x01\x01", 2), false, 0}};
  for (const auto& c : cases) {
    sim.SetStateReplyOverride(c.reply, 2);  // a bad one stays bad when asked again
    // -7 is no shutter state, so a call that returned true without writing the result would be
    // noticed.
    int state = -7;
    EXPECT_EQ(device->GetShutterState(&state), c.ok);
    if (c.ok) {
      EXPECT_EQ(state, c.state);
    }
  }
  // The reply that does not check is asked for once more.
  EXPECT_EQ(sim.Peer().Commands(), (std::vector<std::string>{"#0R", "#0R", "#0R", "#0R"}));
}

TEST_F(ShutterTest, OpenAndCloseSendTheirFiveBytesAndCheckTheState) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  auto device = Make<CShutterBoxDevice>();
  EXPECT_EQ(device->GetShutterDelay(), 5);  // from the settings store
  ASSERT_TRUE(device->OpenDevice());
  EXPECT_TRUE(device->OpenShutter());
  EXPECT_TRUE(sim.IsShutterOpen());
  EXPECT_TRUE(device->CloseShutter());
  EXPECT_FALSE(sim.IsShutterOpen());
  // Each five-byte command is followed by the three-byte state query, so 5 + 3 + 5 + 3 = 16. The
  // length is given because the close command contains a zero byte.
  EXPECT_EQ(sim.Peer().ReceivedBytes(), std::string("#0S\x01\xFE#0R#0S\x00\xFF#0R", 16));
}

// The shutter commands carry raw bytes: the log shows them, not a text cut
// off at the first zero byte.
TEST_F(ShutterTest, BinaryCommandsAreLoggedInTheirPrintableForm) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  auto device = Make<CShutterBoxDevice>();
  ASSERT_TRUE(device->OpenDevice());
  EXPECT_TRUE(device->CloseShutter());
  EXPECT_NE(
      log.Text().find("CShutterBoxDevice::SendCommand() Sending command \"#0S[0x00][0xFF]\"."),
      std::string::npos)
      << log.Text();
}

TEST_F(ShutterTest, AShutterThatStaysOpenIsReportedWithItsDiagnostics) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  sim.SetShutterOpen(true);
  // A stuck shutter still answers, but its state does not change, so only the read-back can reveal
  // the failure.
  sim.SetStuck(true);
  sim.SetDiagnostics({{"vin", "12.1"}, {"err", "motor"}, {"sts", "JAM"}});
  auto device = Make<CShutterBoxDevice>();
  ASSERT_TRUE(device->OpenDevice());
  EXPECT_FALSE(device->CloseShutter());
  auto text = log.Text();
  EXPECT_NE(text.find("[ERROR] CShutterBoxDevice::CloseShutter() Shutter did not close."),
            std::string::npos);
  // The pairs were set with "vin" first but are logged in key order, all on one line.
  EXPECT_NE(text.find("[INFO] CShutterBoxDevice::CloseShutter() DIAGNOSTICS: err = motor, sts = "
                      "JAM, vin = 12.1\r\n"),
            std::string::npos)
      << text;
}

TEST_F(ShutterTest, ServiceToolProfileDoesNotCheckTheState) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  // With a stuck shutter a state check would fail, so the success below shows that this profile
  // makes none.
  sim.SetStuck(true);
  // Make passes only the log to the constructor, so a device with a profile is built and set up by
  // hand.
  CShutterBoxDevice device(log.log, DeviceProfile::ServiceTool());
  _COM_SETTINGS s;
  InitCOMSettings(s);
  s.port = kCom;
  device.SetCOMSettings(s);
  ASSERT_TRUE(device.OpenDevice());
  EXPECT_TRUE(device.OpenShutter());
  // No reply is awaited with this profile, so OpenShutter can return before the simulator has read
  // the bytes.
  ASSERT_TRUE(sim.Peer().WaitForCommands(1));
  EXPECT_EQ(sim.Peer().Commands(), (std::vector<std::string>{std::string("#0S\x01\xFE", 5)}));
}

TEST_F(ShutterTest, DiagnosticsCountLinesDifferBetweenVersions) {
  // A count of 3: the 2.6 controller counts its count line, version 3 does not.
  for (bool v3 : {false, true}) {
    ShutterSim sim(v3 ? ShutterSim::Version::V3 : ShutterSim::Version::V26, kCom);
    // This replaces the simulator's own answers with fixed text; other commands get no reply.
    sim.Peer().SetResponder([v3](const std::string& command) {
      if (command != "!0D") return sim::Reply::None();
      // The line ends differ as well: LF for version 3 and CR for 2.6. Reading three pairs from
      // the 2.6 reply would mean waiting for a line that never comes.
      return v3 ? sim::Reply::Text("3\na=1\nb=2\nc=3\n") : sim::Reply::Text("3\ra=1\rb=2\r");
    });
    // Both versions are used through the base type, so the rule for counting lines must follow the
    // object and not the pointer.
    std::unique_ptr<CShutterBoxDevice> device;
    if (v3)
      device = Make<CShutterController3>();
    else
      device = Make<CShutterBoxDevice>();
    ASSERT_TRUE(device->OpenDevice());
    CShutterBoxDevice::Diagnostics diagnostics;
    EXPECT_TRUE(device->GetDiagnostics(diagnostics)) << v3;
    EXPECT_EQ(diagnostics.size(), v3 ? 3u : 2u);
    EXPECT_EQ(diagnostics["b"], "2");
  }
}

TEST_F(ShutterTest, VersionThreeDiagnosticsCarryRawBytes) {
  ShutterSim sim(ShutterSim::Version::V3, kCom);
  // Splitting the reply at line ends would cut this value apart, so the reader has to know where
  // raw bytes stand.
  sim.SetThreshold(0x0A0D);  // the bytes of LF and CR inside the value
  sim.SetLightLevel(0x1234);
  auto device = Make<CShutterController3>();
  ASSERT_TRUE(device->OpenDevice());
  CShutterBoxDevice::Diagnostics diagnostics;
  ASSERT_TRUE(device->GetDiagnostics(diagnostics));
  EXPECT_EQ(diagnostics["rbk"], std::string("\x0A\x0D", 2));
  // The high byte comes first: 0x1234 arrives as 0x12, 0x34.
  EXPECT_EQ(diagnostics["lsa"], "\x12\x34");
  EXPECT_EQ(diagnostics["bls"], "0");
  EXPECT_EQ(diagnostics["sts"], "OK");
}

TEST_F(ShutterTest, ReportNamesTheControllerVersionByItsShutter) {
  for (bool v3 : {false, true}) {
    ShutterSim sim(v3 ? ShutterSim::Version::V3 : ShutterSim::Version::V26, kCom);
    // The same class reads both controllers, so the version found below has to come from the
    // report and not from the type of the device.
    auto device = Make<CShutterBoxDevice>();
    ASSERT_TRUE(device->OpenDevice());
    _INSTRUMENT_INFO report;
    ASSERT_TRUE(device->GetInstrumentReport(report));
    EXPECT_EQ(report.ShutterControllerVersion, v3 ? SC_SHUTTERBOX30 : SC_SHUTTERBOX26);
    EXPECT_EQ(report.Model, MODEL_HALDEN);
    EXPECT_EQ(report.NumberOfFilters, 1);
    EXPECT_EQ(report.ProcessingIntelligence, 4);
    EXPECT_EQ(report.Camera, CAMERA_ATIK);
    EXPECT_EQ(report.FirmwareVersion, v3 ? "3.0.2" : "2.6.1");
  }
  EXPECT_NE(log.Text().find("[INFO] IR: sht = feedback"), std::string::npos);
}

TEST_F(ShutterTest, DeviceLinesAreLoggedWithTheirLineEndsEscaped) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  // The value holds a line feed followed by text in the shape of a log line. Written as it is, it
  // would start a line of its own and read like a real entry.
  sim.SetReport({{"ver", "1\n[2026-01-01T00:00:00.000Z] [ERROR] forged"}});
  auto device = Make<CShutterBoxDevice>();
  ASSERT_TRUE(device->OpenDevice());
  _INSTRUMENT_INFO report;
  ASSERT_TRUE(device->GetInstrumentReport(report));
  auto text = log.Text();
  EXPECT_NE(text.find("IR: ver = 1[0x0A][2026"), std::string::npos) << text;
  // The search text begins with the line feed, so it matches only if that byte reached the log
  // unescaped.
  EXPECT_EQ(text.find("\n[2026-01-01T00:00:00.000Z]"), std::string::npos);
}

TEST_F(ShutterTest, LegacyControllerAnswersOnlyTheStateQuery) {
  ShutterSim sim(ShutterSim::Version::Legacy, kCom);
  auto device = Make<CShutterBoxDeviceLegacy>();
  ASSERT_TRUE(device->OpenDevice());
  int state = -1;
  EXPECT_TRUE(device->GetShutterState(&state));
  EXPECT_EQ(state, 0);
  // At a hundred times the speed, each 2000 ms wait takes about 20 ms.
  testing_support::FastClockScope fast(100);  // the 2000 ms of each miss
  _INSTRUMENT_INFO report;
  EXPECT_FALSE(device->GetInstrumentReport(report));
  CShutterBoxDevice::Diagnostics diagnostics;
  EXPECT_FALSE(device->GetDiagnostics(diagnostics));
  EXPECT_FALSE(device->GetLightSensorState(&state));
  // The state query above left 0 here, so the failing call itself wrote 1. The output changes even
  // when the result is false.
  EXPECT_EQ(state, 1);
}

TEST_F(ShutterTest, VersionThreeThresholdAndLightSensor) {
  ShutterSim sim(ShutterSim::Version::V3, kCom);
  // 384 lies between the two thresholds used below, so the same light reads as dark at 500 and as
  // bright at 300.
  sim.SetLightLevel(384);
  auto device = Make<CShutterController3>();
  ASSERT_TRUE(device->Open());
  EXPECT_TRUE(device->IsOpen());
  int value = 0;
  ASSERT_TRUE(device->GetThreshold(&value));
  EXPECT_EQ(value, 500);
  ASSERT_TRUE(device->GetLightMeasurement(&value));
  EXPECT_EQ(value, 384);
  int state = -1;
  ASSERT_TRUE(device->GetLightSensorState(&state));
  EXPECT_EQ(state, 1);  // below the threshold: dark
  ASSERT_TRUE(device->SetThreshold(300));
  EXPECT_EQ(sim.Threshold(), 300);
  ASSERT_TRUE(device->GetLightSensorState(&state));
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(device->ThresholdUp());
  // One step up from 300. A failed read gives -1, which can never equal 301.
  EXPECT_EQ(device->GetThreshold(&value) ? value : -1, 301);
  EXPECT_TRUE(device->SetWriteProtect(true));
  EXPECT_TRUE(device->IsWriteProtected());
  // The simulator may take in the command after the call has returned, so its flag is polled.
  EXPECT_TRUE(serial_test::WaitUntil([&] { return sim.WriteProtected(); }));
  EXPECT_FALSE(device->SetThreshold(200));  // the read-back shows the old value
  EXPECT_EQ(sim.Threshold(), 301);
  auto bytes = sim.Peer().ReceivedBytes();
  // 300 is 012C in four hexadecimal digits, and the threshold query follows directly as the
  // read-back.
  EXPECT_NE(bytes.find("#0T012C!0TH?"), std::string::npos);
  // The command ends in a zero byte, which the search text keeps only because its length of 5 is
  // given.
  EXPECT_NE(bytes.find(std::string("!0WP\0", 5)), std::string::npos);
  EXPECT_FALSE(device->Close());
  EXPECT_FALSE(device->IsOpen());
}

TEST_F(ShutterTest, GarbledThresholdReplyFails) {
  ShutterSim sim(ShutterSim::Version::V3, kCom);
  sim.Peer().SetResponder([](const std::string& command) {
    // The reply has the usual form, but its digits are not hexadecimal.
    return command == "!0TH?" ? sim::Reply::Text("TH=ZZZZ\r") : sim::Reply::None();
  });
  auto device = Make<CShutterController3>();
  ASSERT_TRUE(device->OpenDevice());
  int value = 42;
  EXPECT_FALSE(device->GetThreshold(&value));
  // A reply that cannot be parsed leaves the caller's value as it was, unlike the light sensor
  // query, which writes on failure.
  EXPECT_EQ(value, 42);
}

TEST_F(ShutterTest, SilentControllerFailsTheTestAndTheShutter) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  auto device = Make<CShutterBoxDevice>();
  {
    // The fast clock covers only the silent part. Later real answers should not have to race a
    // shortened time-out.
    testing_support::FastClockScope fast(100);
    sim.Peer().SetFault(sim::Fault::Silent);
    EXPECT_FALSE(device->TestConnection());
    // TestConnection opens the port itself and must close it again, even when the test fails.
    EXPECT_FALSE(device->IsOpen());
    ASSERT_TRUE(device->OpenDevice());
    EXPECT_FALSE(device->OpenShutter());
    // The missing answer shows up at the state query that follows the command, so that is the step
    // the message names.
    EXPECT_NE(log.Text().find("CShutterBoxDevice::OpenShutter() Error getting shutter state."),
              std::string::npos);
  }
  sim.Peer().SetFault(sim::Fault::None);
  // The device is still open from the silent part; closing it lets TestConnection start from a
  // closed port.
  device->CloseDevice();
  EXPECT_TRUE(device->TestConnection());
  EXPECT_FALSE(device->IsOpen());
}

// ---------------------------------------------------------------------------
// The shutter-box instrument

_INSTRUMENT_SETTINGS SingleSettings(int version) {
  _INSTRUMENT_SETTINGS s;
  // Connect accepts only this type, and the version in the next field decides which controller the
  // box creates.
  s.Type = TYPE_SINGLE;
  s.ShutterControllerVersion = version;
  s.InstrumentCOMSettings.port = kCom;
  return s;
}

TEST_F(ShutterTest, NewProjectInstrumentHasNoController) {
  CShutterBox box(log.log);
  // A box that was given no settings has no controller, so callers must be ready for a null
  // pointer here. Filter, temperature and reset calls still succeed, while connecting and reading
  // the shutter fail.
  EXPECT_EQ(box.ActiveController(), nullptr);
  EXPECT_FALSE(box.Connect());
  EXPECT_TRUE(box.ChangeFilter(3));
  EXPECT_TRUE(box.ConfigureTemperatureControl());
  EXPECT_TRUE(box.Reset(true, false, nullptr, nullptr));
  int position = 0, state = 0;
  EXPECT_TRUE(box.GetCurrentFilter(&position));
  // The position stays 1 although ChangeFilter(3) returned true: with a single position there is
  // nothing to move.
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(box.GetShutterState(&state));
  EXPECT_EQ(box.GetLastTemperature(), -9999.0);
  EXPECT_FALSE(box.Disconnect());
}

TEST_F(ShutterTest, ShutterBoxConnectsMovesTheShutterAndReports) {
  ShutterSim sim(ShutterSim::Version::V3, kCom);
  CShutterBox box(log.log);
  box.SetInstrumentSettings(SingleSettings(SC_SHUTTERBOX30));
  ASSERT_TRUE(box.Connect());
  EXPECT_TRUE(box.IsConnected());
  EXPECT_TRUE(sim.Peer().Commands().empty());  // nothing is sent on connecting
  EXPECT_TRUE(box.SetShutterState(1));
  EXPECT_TRUE(sim.IsShutterOpen());
  int state = -1;
  EXPECT_TRUE(box.GetShutterState(&state));
  EXPECT_EQ(state, 1);
  // Only 0 and 1 are shutter states; 2 is refused.
  EXPECT_FALSE(box.SetShutterState(2));
  EXPECT_TRUE(box.SetShutterState(0));
  EXPECT_FALSE(sim.IsShutterOpen());
  _INSTRUMENT_INFO report;
  ASSERT_TRUE(box.GetInstrumentReport(report));
  EXPECT_EQ(report.ShutterControllerVersion, SC_SHUTTERBOX30);
  EXPECT_TRUE(box.GetLightSensorState(&state));
  EXPECT_TRUE(box.Disconnect());
  EXPECT_FALSE(box.IsConnected());
  // Disconnecting closes the controller but keeps the object, so it can still be asked for its
  // state.
  EXPECT_FALSE(box.ActiveController()->IsOpen());
}

TEST_F(ShutterTest, ShutterBoxConnectsOnlyASinglePositionInstrument) {
  ShutterSim sim(ShutterSim::Version::V26, kCom);
  CShutterBox box(log.log);
  auto s = SingleSettings(SC_SHUTTERBOX26);
  s.Type = TYPE_MULTI;
  box.SetInstrumentSettings(s);
  EXPECT_FALSE(box.Connect());
  // The settings did create a controller, so it is the instrument type that makes Connect fail.
  EXPECT_NE(box.ActiveController(), nullptr);
  s = SingleSettings(SC_SHUTTERBOX26);
  // This copy is taken while the port is still the simulator's. The box itself then gets port 99,
  // so the test can succeed only by using the probe settings.
  _COM_SETTINGS probe = s.InstrumentCOMSettings;
  s.InstrumentCOMSettings.port = 99;
  box.SetInstrumentSettings(s);
  // A copy, not a reference, because a reference would follow later changes and the comparison
  // would hold in any case.
  const _COM_SETTINGS before = box.ActiveController()->GetCOMSettings();
  EXPECT_TRUE(box.TestInstrumentCOMSettings(probe));
  EXPECT_EQ(box.ActiveController()->GetCOMSettings(), before);  // the kept settings are back
}

TEST_F(ShutterTest, FactoryMakesTheShutterBoxAndTheKestleWheel) {
  // The kinds have to be registered before MakeInstrument is asked for them.
  RegisterInstrumentKinds();
  auto single = MakeInstrument(TYPE_SINGLE, SC_SHUTTERBOX26, log.log);
  EXPECT_NE(dynamic_cast<CShutterBox*>(single.get()), nullptr);
  auto unknown = MakeInstrument(TYPE_UNKNOWN, 0, log.log);
  // An unknown type falls back to the shutter box, while a type number with no kind, such as 7,
  // gives null.
  EXPECT_NE(dynamic_cast<CShutterBox*>(unknown.get()), nullptr);
  auto kestle = MakeInstrument(TYPE_MULTI, FW_KESTLE, log.log);
  EXPECT_NE(dynamic_cast<CKestleFilterwheel*>(kestle.get()), nullptr);
  EXPECT_EQ(MakeInstrument(7, 0, log.log), nullptr);
}

}  // namespace

// The SmartMotor driver against the simulated motor program.
#include <gtest/gtest.h>

#include "hardware/devices/DeviceTestSupport.h"
#include "hardware/devices/SmartMotor.h"
#include "hardware/instrument/InstrumentNames.h"
#include "sim/SmartMotorSim.h"

namespace {

using device_test::DeviceTest;
using device_test::Port;
using sim::SmartMotorSim;
using std::chrono::milliseconds;

constexpr int kCom = 7;

class SmartMotorTest : public DeviceTest {
 protected:
  // Short waits for what must fail; the echo of a working motor comes in
  // well under them even on a loaded machine.
  void SetUp() override { SetMotorTimeouts({400, 400, 400, 3000, 3000, 400}); }

  std::unique_ptr<CSmartMotor> Open(SmartMotorSim& motorSim,
                                    DeviceProfile profile = DeviceProfile::Corvane(),
                                    bool legacy = false) {
    std::unique_ptr<CSmartMotor> m = legacy ? std::make_unique<CSmartMotorLegacy>(log, profile)
                                            : std::make_unique<CSmartMotor>(log, profile);
    m->SetCOMSettings(Port(kCom));
    EXPECT_TRUE(m->OpenDevice());
    motorSim.Peer().ClearRecord();
    return m;
  }
};

TEST_F(SmartMotorTest, OpenTurnsEchoOnAndEveryCommandIsCarriageReturnFramed) {
  SmartMotorSim motorSim(kCom);
  CSmartMotor motor(log);
  motor.SetCOMSettings(Port(kCom));
  ASSERT_TRUE(motor.OpenDevice());
  EXPECT_TRUE(motorSim.EchoOn());
  ASSERT_TRUE(motor.ChangeFilter(3));
  EXPECT_EQ(motorSim.Position(), 3);
  int filter = 0;
  ASSERT_TRUE(motor.GetCurrentFilter(&filter));
  EXPECT_EQ(filter, 3);
  EXPECT_EQ(motorSim.Peer().ReceivedBytes(), "ECHO\rg=3\rGOSUB4\rg=-1\rGOSUB4\r");
  EXPECT_TRUE(motor.CloseDevice());
  EXPECT_FALSE(motor.IsOpen());
}

TEST_F(SmartMotorTest, ChangeFilterZeroSendsNothing) {
  SmartMotorSim motorSim(kCom);
  auto motor = Open(motorSim);
  EXPECT_FALSE(motor->ChangeFilter(0));
  EXPECT_FALSE(motor->ChangeFilter(-1));  // would only ask where the wheel stands
  EXPECT_TRUE(motorSim.Peer().Commands().empty());
}

// Each case: a reply the motor gives, and what the operation makes of it.
TEST_F(SmartMotorTest, RepliesThatDoNotSayWhatWasAskedFail) {
  struct Case {
    const char* name;
    const char* command;  // whose reply is replaced
    const char* reply;    // nullptr: the real one
    int positionError;
    std::function<bool(CSmartMotor&, int&)> operation;
    bool ok;
    int value;
    const char* logged;
  };
  auto change = [](int to) {
    return [to](CSmartMotor& m, int& v) {
      v = to;
      return m.ChangeFilter(to);
    };
  };
  auto current = [](CSmartMotor& m, int& v) { return m.GetCurrentFilter(&v); };
  auto shutter = [](CSmartMotor& m, int& v) { return m.GetShutterState(&v); };
  auto light = [](CSmartMotor& m, int& v) { return m.GetLightSensorState(&v); };
  const Case cases[] = {
      {"position 0 is no position", "GOSUB4", "FILT:0\r", 0, change(2), false, 2,
       "SmartMotor returned value <= 0: 0"},
      {"query answers 0", "GOSUB4", "FILT:0\r", 0, current, true, 0, nullptr},
      // The wheel stopped one position further than asked.
      {"wrong position", "GOSUB4", nullptr, 1, change(2), false, 2,
       "SmartMotor returned position 3, requested position 2."},
      {"garbled move", "GOSUB4", "FILT?\r", 0, change(2), false, 2, "Error parsing response"},
      {"garbled position", "GOSUB4", "#?GARBAGE?#\r", 0, current, false, 0,
       "Error parsing response for command \"GOSUB4\". Response = \"#?GARBAGE?#\""},
      {"garbled shutter", "GOSUB6", "SHTR:\r", 0, shutter, false, 0, "Error parsing response"},
      {"garbled light sensor", "GOSUB0", "LIGHT:x\r", 0, light, false, 0, "Error parsing response"},
      {"light sensor", "GOSUB0", "LIGHT:0\r", 0, light, true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmartMotorSim motorSim(kCom);
    motorSim.SetPosition(4);
    auto motor = Open(motorSim);
    // A first good answer, so a stale value would show.
    int before = 0;
    ASSERT_TRUE(motor->GetCurrentFilter(&before));
    ASSERT_EQ(before, 4);
    if (c.reply) motorSim.OverrideReply(c.command, std::string(c.reply));
    motorSim.SetPositionError(c.positionError);
    int value = -5;
    EXPECT_EQ(c.operation(*motor, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_NE(value, 4) << "the earlier answer reported again";
    }
    if (c.logged) {
      EXPECT_TRUE(LogHas(c.logged)) << c.logged;
    }
  }
}

TEST_F(SmartMotorTest, ShutterOpensAndClosesThroughItsProgramSubroutine) {
  struct Case {
    SmartMotorSim::Program program;
    bool legacy;
    const char* subroutine;
    const char* logged;
  };
  const Case cases[] = {
      {SmartMotorSim::Program::Standard, false, "GOSUB6",
       "CSmartMotor::OpenShutter() Opening shutter."},
      {SmartMotorSim::Program::Legacy, true, "GOSUB1",
       "CSmartMotorLegacy::OpenShutter() Opening shutter."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subroutine);
    SmartMotorSim motorSim(kCom, c.program);
    auto motor = Open(motorSim, DeviceProfile::Corvane(), c.legacy);
    ASSERT_TRUE(motor->OpenShutter());
    EXPECT_EQ(motorSim.Shutter(), 1);
    int state = -1;
    ASSERT_TRUE(motor->GetShutterState(&state));
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(motor->CloseShutter());
    EXPECT_EQ(motorSim.Shutter(), 0);
    EXPECT_EQ(
        motorSim.Peer().Commands(),
        (std::vector<std::string>{"d=1", c.subroutine, "d=-1", c.subroutine, "d=0", c.subroutine}));
    EXPECT_TRUE(LogHas(c.logged));
  }
}

TEST_F(SmartMotorTest, StuckShutterFailsUnlessTheProfileSkipsTheCheck) {
  SmartMotorSim motorSim(kCom);
  motorSim.SetShutterStuck(true);
  auto motor = Open(motorSim);
  EXPECT_FALSE(motor->OpenShutter());
  auto serviceMotor = std::unique_ptr<CSmartMotor>();
  motor.reset();
  serviceMotor = Open(motorSim, DeviceProfile::ServiceTool());
  EXPECT_TRUE(serviceMotor->OpenShutter());
}

TEST_F(SmartMotorTest, StandardDriverOnALegacyProgramTimesOut) {
  SmartMotorSim motorSim(kCom, SmartMotorSim::Program::Legacy);
  auto motor = Open(motorSim);
  EXPECT_FALSE(motor->OpenShutter());
  // The line names the port and its device: a motor that does not answer
  // is found without guessing.
  EXPECT_TRUE(LogHas("CSmartMotor::SendCommand() COM7 (" + motorSim.Peer().SlavePath() +
                     "): Timed out after 400ms waiting for command \"GOSUB6\""));
}

TEST_F(SmartMotorTest, HomeIgnoresEveryLineUntilHomeOne) {
  SmartMotorSim motorSim(kCom);
  motorSim.SetPosition(5);
  auto motor = Open(motorSim);
  motorSim.OverrideReply("GOSUB5", std::string("HOMING\rHOME:0\rIDX:3\rHOME:1\r"));
  EXPECT_TRUE(motor->Home());
  motorSim.OverrideReply("GOSUB5", std::string("HOMING\rHOME:0\r"));
  SetMotorTimeouts({400, 400, 400, 400, 400, 400});
  CSmartMotor quick(log);
  quick.SetCOMSettings(Port(kCom));
  motor.reset();
  ASSERT_TRUE(quick.OpenDevice());
  EXPECT_FALSE(quick.Home());
}

TEST_F(SmartMotorTest, InstrumentReportFillsTheRecordAndSetsTheTimeouts) {
  SmartMotorSim motorSim(kCom);
  motorSim.SetReportItems({"ver=5.0.4.42", "dev=", "nof=8", "fsz = 50mm", "sht=CS65", "mot=2315D",
                           "prc=SMv4.95", "tct=CNI32-24", "cam=IKON", "extra=1", "no separator"});
  auto motor = Open(motorSim);
  _INSTRUMENT_INFO report;
  ASSERT_TRUE(motor->GetInstrumentReport(report));
  EXPECT_EQ(report.FirmwareVersion, "5.0.4.42");
  EXPECT_EQ(report.Model, 1);  // an unnamed model counts as the imager
  EXPECT_EQ(report.NumberOfFilters, 8);
  EXPECT_EQ(report.FilterSize, "50mm");
  EXPECT_EQ(report.Shutter, 2);
  EXPECT_EQ(report.Motor, 3);
  EXPECT_EQ(report.ProcessingIntelligence, 3);
  EXPECT_EQ(report.TempController, TC_CNI32);
  EXPECT_EQ(report.Camera, CAMERA_IKON);
  EXPECT_TRUE(LogHas("IR: 11 items in IR"));
  EXPECT_TRUE(LogHas("IR: fsz = 50mm"));
  EXPECT_TRUE(LogHas("Invalid device type detected. (dev = "));
  EXPECT_TRUE(LogHas("Error splitting IR key/value pair \"no separator\"."));
  EXPECT_EQ(motor->GetTimeouts(), (SmartMotorTimeouts{500, 2000, 5000, 45000, 45000, 5000}));
  motor->SaveTimeouts();
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Filter Change", 0), 5000);
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Reset", 0), 45000);
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Home", 0), 45000);
}

// A count that is no number, or one of no items or fewer (the lowest
// 32-bit number would overflow counting down), fails the report; the items
// that follow are not taken.
TEST_F(SmartMotorTest, ReportsThatNeverCompleteFail) {
  for (const char* count : {"0", "-1", "-2147483648", "many"}) {
    SCOPED_TRACE(count);
    SmartMotorSim motorSim(kCom);
    motorSim.SetReportCountLine(std::string(count));
    motorSim.SetReportItems({"ver=9.9"});
    auto motor = Open(motorSim);
    _INSTRUMENT_INFO report;
    report.FirmwareVersion = "kept";
    EXPECT_FALSE(motor->GetInstrumentReport(report));
    EXPECT_EQ(report.FirmwareVersion, "kept");
    EXPECT_EQ(motor->GetTimeouts().filterChange, 400);  // not replaced
    EXPECT_TRUE(LogHas("CSmartMotor::GetInstrumentReport() Failed getting instrument report."));
  }
  EXPECT_TRUE(LogHas("Error parsing number of IR items. Response = \"many\""));
  EXPECT_TRUE(LogHas("Invalid number of IR items. Response = \"-2147483648\""));
  EXPECT_FALSE(LogHas("IR: ver = 9.9"));
}

TEST_F(SmartMotorTest, ResetReadsTheReportOnlyAfterTheBanner) {
  for (bool banner : {true, false}) {
    SCOPED_TRACE(banner);
    SmartMotorSim motorSim(kCom);
    if (!banner) motorSim.SetBanner("SmartMotor ready");
    auto motor = Open(motorSim);
    _INSTRUMENT_INFO report;
    ASSERT_TRUE(motor->Reset(true, true, &report));
    EXPECT_EQ(motorSim.Resets(), 1);
    EXPECT_TRUE(motorSim.EchoOn());
    auto commands = motorSim.Peer().Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "Z");
    EXPECT_EQ(commands[1], "ECHO");
    EXPECT_EQ(commands.back() == "GOSUB100", banner);
    EXPECT_EQ(report.NumberOfFilters, banner ? 6 : 0);
    EXPECT_FALSE(motor->Reset(true, true, nullptr));
  }
}

TEST_F(SmartMotorTest, LostEchoIsRecoveredOnceAndTheCommandRepeated) {
  SmartMotorSim motorSim(kCom);
  auto motor = Open(motorSim);
  motorSim.SetEchoOn(false);  // as after a power cycle of the motor
  ASSERT_TRUE(motor->ChangeFilter(2));
  EXPECT_EQ(motorSim.Peer().Commands(), (std::vector<std::string>{"g=2", "ECHO", "g=2", "GOSUB4"}));
  EXPECT_TRUE(LogHas("Echo failed for command \"g=2\", now attempting to enable echo."));
  EXPECT_TRUE(LogHas("CSmartMotor::SendCommand() Echo successfully enabled."));
}

TEST_F(SmartMotorTest, WrongEchoIsAMismatchAndFailsAfterTheRecovery) {
  SmartMotorSim motorSim(kCom);
  auto motor = Open(motorSim);
  motorSim.SetWrongEcho(std::string("g=9"));
  EXPECT_FALSE(motor->ChangeFilter(2));
  EXPECT_TRUE(LogHas("Echo mismatch. Expected \"g=2\" but received \"g=9\"."));
  EXPECT_TRUE(LogHas("CSmartMotor::SendCommand() Failed to enable echo."));
  auto commands = motorSim.Peer().Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "GOSUB4"), 0);
}

// An assignment whose echo never comes may not have reached the program;
// the subroutine would then act on the old value.
TEST_F(SmartMotorTest, AssignmentWithoutRecoverableEchoFails) {
  SmartMotorSim motorSim(kCom);
  motorSim.SetPosition(4);
  auto motor = Open(motorSim);
  motorSim.SetEchoOn(false);
  motorSim.SetRefuseEcho(true);
  EXPECT_FALSE(motor->ChangeFilter(2));
  ASSERT_TRUE(motorSim.Peer().WaitForCommands(3));  // the last "ECHO" goes unanswered
  EXPECT_EQ(motorSim.Peer().Commands(), (std::vector<std::string>{"g=2", "ECHO", "ECHO"}));
  EXPECT_TRUE(LogHas("CSmartMotor::EnableEcho() COM7 (" + motorSim.Peer().SlavePath() +
                     "): Timed out enabling echo. (timeout = 400)"));
}

TEST_F(SmartMotorTest, FatalReplyDumpsDebugInfoAndTellsTheMainWindow) {
  testing_support::RecordingMessageTarget window;
  SetSmartMotorFatalTarget(&window);
  SmartMotorSim motorSim(kCom);
  auto motor = Open(motorSim);
  motorSim.OverrideReply("GOSUB4", std::string("FATAL 12\r"));
  EXPECT_FALSE(motor->ChangeFilter(3));
  EXPECT_TRUE(LogHas("Fatal error detected after command \"GOSUB4\". Response = \"FATAL 12\""));
  EXPECT_TRUE(LogHas("CSmartMotor::SendCommand() Debug info is as follows.\r"));
  for (const char* line : {"\nxxx=12\r", "\npos=3\r", "\nyyy=0\r"})
    EXPECT_TRUE(LogHas(line)) << line;
  EXPECT_TRUE(window.WaitFor(platform::WM_MOTOR_FATAL, 1, milliseconds(5000)));
  EXPECT_EQ(motorSim.Peer().Commands().back(), "GOSUB9");
  // The next command is not disturbed.
  motorSim.ClearOverrides();
  int filter = 0;
  EXPECT_TRUE(motor->GetCurrentFilter(&filter));
  EXPECT_EQ(filter, 3);
  SetSmartMotorFatalTarget(nullptr);
}

// A reply that comes after its command timed out answers nothing later.
TEST_F(SmartMotorTest, LateReplyIsNotTakenForTheNextAnswer) {
  SmartMotorSim motorSim(kCom);
  motorSim.SetLightSensor(0);
  motorSim.SetPosition(5);
  auto motor = Open(motorSim);
  motorSim.SetReplyDelay("GOSUB0", milliseconds(900));
  int state = -1;
  EXPECT_FALSE(motor->GetLightSensorState(&state));
  ASSERT_TRUE(device_test::WaitUntil([&] { return LogHas("Unhandled response"); }));
  EXPECT_TRUE(LogHas("Unhandled response for command \"GOSUB0\". Response = \"LIGHT:0\""));
  int filter = 0;
  ASSERT_TRUE(motor->GetCurrentFilter(&filter));
  EXPECT_EQ(filter, 5);
}

// A late reply that lands while the next command of the same reply form
// waits (here 100 ms after the time-out) would answer it: the next command
// waits until the line is quiet, drops the late reply and says so.
TEST_F(SmartMotorTest, LateReplyLandingInTheNextExchangeIsDrainedFirst) {
  SmartMotorSim motorSim(kCom);
  auto motor = Open(motorSim);
  motorSim.SetReplyDelay("GOSUB4", milliseconds(500));  // the time-out is 400 ms
  EXPECT_FALSE(motor->ChangeFilter(2));
  motorSim.SetReplyDelay("GOSUB4", milliseconds(0));
  EXPECT_TRUE(motor->ChangeFilter(4)) << LogText();
  EXPECT_EQ(motorSim.Position(), 4);
  EXPECT_TRUE(LogHas("COM7: dropped 7 bytes that came after a reply had timed out: \"FILT:2"))
      << LogText();
}

TEST_F(SmartMotorTest, ResetThreadSignalsByWhatItAchieved) {
  struct Case {
    const char* name;
    bool banner;
    bool refuseEchoAfterReset;
    const char* reportCount;  // nullptr: a good report
    bool done;
    int supportsReport;
  };
  const Case cases[] = {
      {"reset and report", true, false, nullptr, true, 1},
      {"no banner: no report", false, false, nullptr, true, 0},
      // The report was asked for but never read: not flagged as supported.
      {"report fails", true, false, "x", true, 0},
      // Without echo the motor is not ready for the next command.
      {"echo stays off", true, true, nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmartMotorSim motorSim(kCom);
    if (!c.banner) motorSim.SetBanner("no banner");
    if (c.reportCount) motorSim.SetReportCountLine(std::string(c.reportCount));
    auto motor = Open(motorSim);
    if (c.refuseEchoAfterReset) motorSim.SetRefuseEcho(true);
    platform::Event done, failed;
    auto report = std::make_shared<_INSTRUMENT_INFO>();
    ASSERT_TRUE(motor->StartResetThread(&done, &failed, report));
    int which = platform::WaitAny({&done, &failed}, std::chrono::seconds(30));
    motor->JoinResetThread();
    EXPECT_EQ(which, c.done ? 0 : 1);
    EXPECT_EQ(report->SupportsReport, c.supportsReport);
    if (c.supportsReport) {
      EXPECT_EQ(report->NumberOfFilters, 6);
    }
  }
}

TEST_F(SmartMotorTest, ProbesOfAnEmptyPortAreQuietAndKeepTheSettings) {
  sim::PtyPeer silent(kCom);  // a port with nothing behind it
  CSmartMotor motor(log);
  _COM_SETTINGS own = Port(3);
  motor.SetCOMSettings(own);
  EXPECT_FALSE(motor.TestCOMSettings(Port(kCom)));
  EXPECT_EQ(motor.GetCOMSettings(), own);
  EXPECT_FALSE(motor.IsOpen());
  motor.SetCOMSettings(Port(kCom));
  EXPECT_FALSE(motor.Detect());
  EXPECT_FALSE(motor.IsOpen());
  EXPECT_EQ(ErrorLines(), 0) << LogText();
  ASSERT_TRUE(silent.WaitForCommands(4));
  EXPECT_EQ(silent.Commands(), (std::vector<std::string>{"ECHO", "ECHO", "ECHO", "ECHO"}));
}

TEST_F(SmartMotorTest, DetectFindsAMotor) {
  SmartMotorSim motorSim(kCom);
  CSmartMotor motor(log);
  motor.SetCOMSettings(Port(kCom));
  EXPECT_TRUE(motor.Detect());
  EXPECT_FALSE(motor.IsOpen());
  EXPECT_EQ(motorSim.Peer().Commands(), (std::vector<std::string>{"ECHO", "RP"}));
  EXPECT_TRUE(motor.TestCOMSettings(Port(kCom)));
}

TEST_F(SmartMotorTest, TimeoutsComeFromTheStoreUnlessTheProfileFixesThem) {
  SetMotorTimeouts({111, 222, 333, 444, 555, 666});
  EXPECT_EQ(CSmartMotor(log).GetTimeouts(), (SmartMotorTimeouts{111, 222, 333, 444, 555, 666}));
  CSmartMotor service(log, DeviceProfile::ServiceTool());
  EXPECT_EQ(service.GetTimeouts(), SmartMotorTimeouts{});
  service.SetTimeouts(TimeoutsForFilterCount(8));
  service.SaveTimeouts();
  EXPECT_EQ(env.settings().GetInt("Filterwheel Timeouts", "Filter Change", 0), 333);
}

}  // namespace

namespace {

// Device text is kept in strings of its own length: a long line is stored
// whole, never copied into a fixed buffer.
TEST_F(SmartMotorTest, LongDeviceLinesAreHeldWhole) {
  SmartMotorSim motorSim(kCom);
  const std::string version(5000, 'v');
  motorSim.SetReportItems({"ver=" + version, "fsz=" + std::string(3000, 's'), "nof=6"});
  auto motor = Open(motorSim);
  _INSTRUMENT_INFO report;
  ASSERT_TRUE(motor->GetInstrumentReport(report));
  EXPECT_EQ(report.FirmwareVersion, version);
  EXPECT_EQ(report.FilterSize.size(), 3000u);
  motorSim.OverrideReply("GOSUB0", std::string(20000, 'L') + "\r");
  int state = 0;
  EXPECT_FALSE(motor->GetLightSensorState(&state));
}

TEST_F(SmartMotorTest, GarbageAndAVanishingLineFailWithoutHanging) {
  struct Case {
    sim::Fault fault;
    const char* name;
  };
  for (const auto& c :
       {Case{sim::Fault::Garbage, "garbage"}, Case{sim::Fault::Partial, "partial"},
        Case{sim::Fault::Silent, "silent"}, Case{sim::Fault::Disconnect, "disconnect"}}) {
    SCOPED_TRACE(c.name);
    SmartMotorSim motorSim(kCom);
    auto motor = Open(motorSim);
    motorSim.Peer().SetFault(c.fault);
    int filter = 0;
    EXPECT_FALSE(motor->GetCurrentFilter(&filter));
    EXPECT_TRUE(motor->CloseDevice());
  }
}

}  // namespace

// The instrument simulator: whole instruments that Corvane's own devices
// connect to, and the corvane-instrument-sim program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "hardware/devices/VariableAttenuator.h"
#include "hardware/devices/ZoomLensController.h"
#include "hardware/instrument/FilterWheel.h"
#include "hardware/instrument/InstrumentNames.h"
#include "hardware/instrument/KestleFilterwheel.h"
#include "hardware/instrument/ShutterBox.h"
#include "hardware/serial/SerialTestDevice.h"
#include "platform/SerialPort.h"
#include "sim/InstrumentSim.h"
#include "sim/tovrin/ShieldTestSupport.h"

extern char** environ;

// A Kestle wheel connected on `com` (FaultControlTest.cpp).
std::shared_ptr<CKestleFilterwheel> ConnectedKestle(std::shared_ptr<CLogFile> log, int com);

using namespace std::chrono_literals;

namespace {

class InstrumentSimTest : public ::testing::Test {
 protected:
  // Reads the COM map that the simulator writes into the test's own settings. An empty result
  // means that the COM number has no entry, which the tests use both to wait for a program to
  // start and to check that it cleaned up.
  std::string Entry(int com) {
    return env.settings().GetString(platform::kSerialPortsSection, platform::ComPortName(com), "");
  }
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
};

_INSTRUMENT_SETTINGS Single(int com) {
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_SINGLE;
  s.ShutterControllerVersion = SC_SHUTTERBOX30;
  s.InstrumentCOMSettings.port = com;
  return s;
}

_INSTRUMENT_SETTINGS Kestle(int com) {
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_KESTLE;
  s.InstrumentCOMSettings.port = com;
  return s;
}

// The wheel and its temperature controller are two separate serial lines, so both COM numbers are
// needed.
_INSTRUMENT_SETTINGS FilterWheel(int wheelCom, int controllerCom) {
  _INSTRUMENT_SETTINGS s;
  s.Type = TYPE_MULTI;
  s.FilterWheelVersion = FW_STANDARD;
  s.TempController = TC_CNI32;
  s.InstrumentCOMSettings.port = wheelCom;
  s.TempControllerCOMSettings.port = controllerCom;
  return s;
}

TEST_F(InstrumentSimTest, ModelNamesRoundTrip) {
  for (auto model : {sim::InstrumentSimModel::FilterWheel, sim::InstrumentSimModel::Kestle,
                     sim::InstrumentSimModel::ShutterBox, sim::InstrumentSimModel::ZoomLens,
                     sim::InstrumentSimModel::Attenuator, sim::InstrumentSimModel::Tovrin,
                     sim::InstrumentSimModel::Tovrin2, sim::InstrumentSimModel::Pellor,
                     sim::InstrumentSimModel::PellorVF}) {
    // Value-initialised for each model, so a result left over from the previous round cannot pass
    // for a successful parse.
    sim::InstrumentSimModel parsed{};
    ASSERT_TRUE(sim::ParseInstrumentSimModel(sim::InstrumentSimModelName(model), parsed));
    EXPECT_EQ(parsed, model);
  }
  sim::InstrumentSimModel parsed{};
  // The name with a capital letter is refused: the spelling has to match exactly.
  EXPECT_FALSE(sim::ParseInstrumentSimModel("Kestle", parsed));
}

// COM255 is a COM number like any other; only the second port of a
// filter-wheel imager may not run past it.
TEST_F(InstrumentSimTest, TheLastComNumberCanBeUsed) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = 255;
  {
    sim::InstrumentSim instrument(options);
    ASSERT_EQ(instrument.Ports().size(), 1u);
    EXPECT_EQ(instrument.Ports()[0].com, 255);
    EXPECT_EQ(Entry(255), instrument.Ports()[0].path);
  }
  // This model takes two consecutive numbers. Starting at 255 it would need COM256 and the
  // constructor throws; starting at 254 it takes 254 and 255, which just fits.
  options.model = sim::InstrumentSimModel::FilterWheel;
  EXPECT_THROW(sim::InstrumentSim{options}, std::runtime_error);
  options.firstCom = 254;
  sim::InstrumentSim wheel(options);
  EXPECT_EQ(wheel.Ports().back().com, 255);
}

TEST_F(InstrumentSimTest, ShutterBoxImagerConnectsAndAnEarlierEntryComesBack) {
  // Written before the simulator exists, so that its constructor finds an entry to replace and its
  // destructor has one to put back. The inner scope ends the simulator's life before the final
  // check reads the entry again.
  env.settings().WriteString(platform::kSerialPortsSection, "COM41", "/dev/ttyUSB3");
  {
    sim::InstrumentSimOptions options;
    options.model = sim::InstrumentSimModel::ShutterBox;
    options.firstCom = 41;
    sim::InstrumentSim instrument(options);
    ASSERT_EQ(instrument.Ports().size(), 1u);
    EXPECT_EQ(Entry(41), instrument.Ports()[0].path);
    CShutterBox box(log.log);
    box.SetInstrumentSettings(Single(41));
    ASSERT_TRUE(box.Connect());
    EXPECT_TRUE(box.SetShutterState(1));
    // Asks the simulated box itself, so the test does not rely on the driver's word that the
    // shutter moved.
    EXPECT_TRUE(instrument.Shutter()->IsShutterOpen());
    EXPECT_TRUE(box.Disconnect());
  }
  EXPECT_EQ(Entry(41), "/dev/ttyUSB3");
}

TEST_F(InstrumentSimTest, KestleImagerConnectsAndChangesFilters) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = 42;
  sim::InstrumentSim instrument(options);
  CKestleFilterwheel wheel(log.log);
  wheel.SetInstrumentSettings(Kestle(42));
  ASSERT_TRUE(wheel.Connect());
  EXPECT_TRUE(wheel.ChangeFilter(5));
  int position = 0;
  EXPECT_TRUE(wheel.GetCurrentFilter(&position));
  EXPECT_EQ(position, 5);
  double t = 0;
  EXPECT_TRUE(wheel.GetCurrentTemperature(&t));
  EXPECT_TRUE(wheel.Disconnect());
  // Read from the simulated wheel after the driver has disconnected, which confirms the move
  // independently of the driver's own answer above.
  EXPECT_EQ(instrument.Kestle()->Position(), 5);
}

TEST_F(InstrumentSimTest, FilterWheelImagerConnectsChangesFiltersAndReadsItsTemperature) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::FilterWheel;
  options.firstCom = 46;
  // The count is set here on the simulated wheel only; the driver is not told, so the 8 in its
  // report has to come from the instrument.
  options.filters = 8;
  sim::InstrumentSim instrument(options);
  ASSERT_EQ(instrument.Ports().size(), 2u);
  EXPECT_EQ(Entry(47), instrument.Ports()[1].path);
  CFilterWheel wheel(log.log);
  wheel.SetInstrumentSettings(FilterWheel(46, 47));
  ASSERT_TRUE(wheel.Connect());
  _INSTRUMENT_INFO report;
  ASSERT_TRUE(wheel.GetInstrumentReport(report));
  EXPECT_EQ(report.NumberOfFilters, 8);  // the wheel it presents
  EXPECT_TRUE(wheel.ChangeFilter(7));
  EXPECT_EQ(instrument.SmartMotor()->Position(), 7);
  double t = 0;
  EXPECT_TRUE(wheel.GetCurrentTemperature(&t));
  EXPECT_TRUE(wheel.Disconnect());
}

// The photometer's program runs with umockdev's preload, which would take
// the ioctls of serial lines opened under /dev: the lines are reached
// through links of the simulator's own, and the unit is on the bus.
TEST_F(InstrumentSimTest, PellorVFPresentsItsLinesThroughLinksAndItsUnitOnTheBus) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::PellorVF;
  options.firstCom = 61;
  options.shield = sim::InstrumentSimShield::Tovrin;  // its line is linked too
  // Both folder names are kept outside the scope, because they are checked for removal after the
  // simulator that made them is gone.
  std::string folder, busDir;
  {
    sim::InstrumentSim instrument(options);
    busDir = instrument.UsbBusDir();
    ASSERT_FALSE(busDir.empty());
    const auto& ports = instrument.Ports();
    ASSERT_EQ(ports.size(), 5u);
    // The first four ports are the serial lines on COM61 to COM64, the last of them there because
    // of the added shield. The fifth, checked after the loop, is the USB unit.
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ports[i].com, 61 + i);
      EXPECT_EQ(Entry(61 + i), ports[i].path);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // npos means that the path does not begin with /dev/. The same idiom with 0 as the expected
      // result, two lines down, requires the prefix.
      EXPECT_EQ(ports[i].path.rfind("/dev/", 0), std::string::npos);
      EXPECT_TRUE(std::filesystem::is_symlink(ports[i].path));
      EXPECT_EQ(std::filesystem::read_symlink(ports[i].path).string().rfind("/dev/pts/", 0), 0u);
    }
    folder = std::filesystem::path(ports[0].path).parent_path();
    EXPECT_EQ(ports[4].path, "/dev/bus/usb/001/002");
    ASSERT_NE(instrument.CountingUnit(), nullptr);
    // Joined as plain strings on purpose: the node's path is absolute, and the path operator /
    // would drop the bus folder and look at the real /dev instead.
    EXPECT_TRUE(std::filesystem::exists(instrument.UsbBusDir() + ports[4].path));
    ASSERT_NE(instrument.ZoomLens(), nullptr);

    // The wheel answers through its link.
    CFilterWheel wheel(log.log);
    wheel.SetInstrumentSettings(FilterWheel(61, 62));
    ASSERT_TRUE(wheel.Connect());
    EXPECT_TRUE(wheel.ChangeFilter(2));
    EXPECT_EQ(instrument.SmartMotor()->Position(), 2);
    EXPECT_TRUE(wheel.Disconnect());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(Entry(61), "");
  // The bus's folder went with it, and the environment names it no more
  // (a later bus, or a program started from here, would look there).
  EXPECT_FALSE(std::filesystem::exists(busDir)) << busDir;
  // getenv returns null when the variable is unset, and that passes too. The failure message is
  // built only when the check fails, and then dir is not null.
  const char* dir = std::getenv("UMOCKDEV_DIR");
  EXPECT_TRUE(!dir || busDir != dir) << "UMOCKDEV_DIR still names " << dir;
}

// The counting unit's cable, pulled and plugged back in, for a program on
// another process's bus: the unit is out until it is back on the address
// that program's libusb lists.
TEST_F(InstrumentSimTest, TheCountingUnitIsUnpluggedAndPluggedBackIn) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::Pellor;
  options.firstCom = 66;
  sim::InstrumentSim instrument(options);
  sim::EmulatedUnit* first = instrument.CountingUnit();
  ASSERT_NE(first, nullptr);
  // Copied while the first unit is still plugged in. After the replug the test uses only this
  // string and the new pointer, not the old unit.
  const std::string firstNode = first->DevNode();
  // Each call is refused when the unit is already in the state asked for: a replug while it is in,
  // and below, an unplug while it is out.
  EXPECT_FALSE(instrument.ReplugCountingUnit()) << "it is in";

  ASSERT_TRUE(instrument.UnplugCountingUnit());
  EXPECT_TRUE(first->Unplugged());
  EXPECT_FALSE(instrument.UnplugCountingUnit()) << "it is out";

  ASSERT_TRUE(instrument.ReplugCountingUnit());
  // Fetched again, because the unit that is in after a replug has to be asked for anew. The port
  // list must follow as well, so its last entry is compared with the new unit's node.
  sim::EmulatedUnit* back = instrument.CountingUnit();
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->Unplugged());
  EXPECT_EQ(back->DevNode(), firstNode);
  EXPECT_TRUE(std::filesystem::exists(instrument.UsbBusDir() + back->DevNode()));
  EXPECT_EQ(instrument.Ports().back().path, back->DevNode());

  // An imager without a counting unit refuses both calls. The first instrument is still running
  // here, so this one gets a COM number of its own.
  options.model = sim::InstrumentSimModel::Kestle;
  options.firstCom = 69;
  sim::InstrumentSim imager(options);
  EXPECT_FALSE(imager.UnplugCountingUnit());
  EXPECT_FALSE(imager.ReplugCountingUnit());
}

// A project's temperature controller and zoom lens need not follow the wheel.
TEST_F(InstrumentSimTest, DevicesTakeTheComNumbersTheyAreGiven) {
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::PellorVF;
  options.firstCom = 71;
  // Without these two settings the devices would follow the wheel. With them the ports come out as
  // 71, 75, 73 and 0, where 0 belongs to the USB unit, which has no COM number, and COM72 stays
  // unmapped.
  options.tempCom = 75;
  options.zoomCom = 73;
  {
    sim::InstrumentSim instrument(options);
    std::vector<int> coms;
    for (const auto& p : instrument.Ports()) coms.push_back(p.com);
    EXPECT_EQ(coms, (std::vector<int>{71, 75, 73, 0}));
    EXPECT_NE(Entry(75), "");
    EXPECT_EQ(Entry(72), "");
  }
  // Now the zoom lens and the temperature controller both ask for COM75, and the constructor
  // refuses to give one number to two devices.
  options.zoomCom = 75;
  EXPECT_THROW(sim::InstrumentSim{options}, std::runtime_error);
}

TEST_F(InstrumentSimTest, ZoomLensAndAttenuatorAnswerTheirProbes) {
  testing_support::TempDir dir;
  // Each row pairs a field of view with a zoom position. Moving to a field of view of 20.0
  // therefore picks the row "20 300", and the simulated lens must stand at 300.
  testing_support::WriteFile(dir / "cal.zlc", "40 100\n20 300\n10 700\n");
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::ZoomLens;
  options.firstCom = 43;
  sim::InstrumentSim zoom(options);
  options.model = sim::InstrumentSimModel::Attenuator;
  options.firstCom = 44;
  sim::InstrumentSim attenuator(options);

  CZoomLensController zlc(log.log);
  _ZLC_SETTINGS settings;
  settings.COMSettings.port = 43;
  settings.ZLCFile = (dir / "cal.zlc").string();
  ASSERT_TRUE(zlc.SetSettings(settings));
  {
    // The faster clock covers only the opening of the device; the scope ends before Initialize and
    // the move, which run at normal speed.
    testing_support::FastClockScope fast(20);
    ASSERT_TRUE(zlc.OpenDevice());
  }
  ASSERT_TRUE(zlc.Initialize(false));
  EXPECT_TRUE(zlc.MoveToFoV(20.0));
  EXPECT_EQ(zoom.ZoomLens()->Zoom(), 300);
  zlc.CloseDevice();

  CVariableAttenuator va(log.log);
  // Starts from the device's own line settings and changes only the port, so the probe runs with
  // the parameters the attenuator normally uses.
  _COM_SETTINGS probe = va.GetCOMSettings();
  probe.port = 44;
  EXPECT_TRUE(va.TestCOMSettings(probe));
}

using shield_test::MakeShield;

TEST_F(InstrumentSimTest, SunShieldsAloneAndBesideAnImager) {
  env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 2);
  sim::InstrumentSimOptions options;
  options.model = sim::InstrumentSimModel::ShutterBox;
  options.firstCom = 52;
  // The shield takes the number after the imager's last one, here COM53 beside a shutter box on
  // COM52.
  options.shield = sim::InstrumentSimShield::Tovrin2;
  {
    sim::InstrumentSim instrument(options);
    ASSERT_EQ(instrument.Ports().size(), 2u);
    EXPECT_EQ(instrument.Ports()[1].com, 53);
    EXPECT_EQ(instrument.Ports()[1].role, "sun shield (Tovrin v2)");
    EXPECT_EQ(Entry(53), instrument.Ports()[1].path);
    CShutterBox box(log.log);
    box.SetInstrumentSettings(Single(52));
    ASSERT_TRUE(box.Connect());
    auto shield = MakeShield<Device::Tovrin2Device>(53, log.log);
    ASSERT_TRUE(shield->Open());
    EXPECT_TRUE(shield->OnOutOfRange());
    // Read from the simulated shield, so it shows that the command arrived over the line and not
    // merely that the driver returned true.
    EXPECT_EQ(instrument.Tovrin2()->State(), 1);
    EXPECT_TRUE(shield->Deactivate());
    EXPECT_TRUE(shield->Close());
    EXPECT_TRUE(box.Disconnect());
  }
  EXPECT_EQ(Entry(53), "");

  options.model = sim::InstrumentSimModel::Tovrin;
  options.shield = sim::InstrumentSimShield::None;
  // COM52 can be used again because the first instrument went out of scope above and released it.
  sim::InstrumentSim alone(options);
  ASSERT_EQ(alone.Ports().size(), 1u);
  auto shield = MakeShield<Device::TovrinDevice>(52, log.log);
  ASSERT_TRUE(shield->Open());
  EXPECT_TRUE(shield->Activate());
  EXPECT_TRUE(shield->OnOutOfRange());
  EXPECT_TRUE(alone.Tovrin()->IsShieldClosed());
  EXPECT_TRUE(shield->Deactivate());
  EXPECT_TRUE(shield->Close());

  // A shield beside a shield, and a shield past COM255, are refused.
  options.shield = sim::InstrumentSimShield::Tovrin2;
  options.firstCom = 60;
  EXPECT_THROW(sim::InstrumentSim{options}, std::runtime_error);
  // The shield option is still Tovrin2 from above. The wheel imager by itself fits on COM254 and
  // COM255, as an earlier test shows, so it is the shield, which would need COM256, that causes
  // the refusal.
  options.model = sim::InstrumentSimModel::FilterWheel;
  options.firstCom = 254;
  EXPECT_THROW(sim::InstrumentSim{options}, std::runtime_error);
}

// The program, run as a user runs it.
std::filesystem::path ProgramPath() {
  // Looks beside the running test binary, so the program is found whatever the working directory
  // is.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvane-instrument-sim";
}

// Starts the program with the given arguments and settings file, its standard output going to
// `output`. Returns the process id, or -1 when it could not be started. The caller has to collect
// the process, normally through WaitForExit.
pid_t Start(const std::vector<std::string>& args, const std::string& settingsFile,
            const std::string& output = "/dev/null") {
  std::vector<std::string> envText;
  // The comparison covers 17 characters, the name together with its equals sign, so only this
  // exact variable is dropped. The child then sees one CORVANE_SETTINGS, the one appended next,
  // and not an inherited value beside it.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVANE_SETTINGS=", 17) != 0) envText.emplace_back(*e);
  envText.push_back("CORVANE_SETTINGS=" + settingsFile);
  // The pointers are collected only after envText is complete, since a later push_back could move
  // the strings and leave them dangling. The same holds for the copies of the arguments, which are
  // needed because argv wants writable char pointers and args is const. Both arrays must end with
  // a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = ProgramPath().string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is truncated at each start, so a test that searches the output does not find text
  // from an earlier run. Errors on descriptor 2 are discarded.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The exit status, or -1 when the program has not ended within the limit.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit = 30s) {
  // Measured on the steady clock, so a change of the system time cannot shorten or stretch the
  // limit.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // Without blocking, collects the process if it has ended. A death by signal becomes 128, so a
    // program killed by an unhandled SIGTERM cannot be mistaken for one that stopped by itself
    // with 0.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(5ms);
  }
  // Past the limit the process is killed and then collected, so neither a running program nor a
  // zombie is left holding its COM numbers for the next test.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Fault commands typed into the program's pipe reach its devices; the pipe
// goes when the program does.
TEST_F(InstrumentSimTest, ProgramTakesFaultCommandsFromItsPipe) {
  ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
  testing_support::TempDir dir;
  const std::string pipe = (dir / "faults").string();
  const std::string out = (dir / "out.txt").string();
  pid_t pid = Start({"--model", "kestle", "--com", "62", "--control", pipe},
                    env.settings().Path().string(), out);
  ASSERT_GT(pid, 0);
  // Polls the output file for up to 30 seconds, because the program runs on its own time. The
  // whole file is searched on each pass, so a text that was printed earlier is found at once; each
  // wait needs words that have not appeared before.
  auto said = [&](const std::string& text) {
    return serial_test::WaitUntil(
        [&] { return testing_support::ReadFile(out).find(text) != std::string::npos; }, 30s);
  };
  // Nothing may be sent before this: opening the pipe's path for writing while the pipe does not
  // yet exist would create an ordinary file there.
  ASSERT_TRUE(said("Ready.")) << testing_support::ReadFile(out);
  EXPECT_TRUE(said("Fault commands: " + pipe));
  auto wheel = ConnectedKestle(log.log, 62);
  // The stream is closed on return, which flushes the line, so each command reaches the program as
  // a write of its own.
  auto send = [&](const char* line) {
    std::ofstream control(pipe);
    control << line << "\n";
  };
  send("damage at=2 P(");
  // The command is carried out in another process. Waiting for its confirmation makes sure that
  // the fault is in place before the move starts; otherwise the move could be over first.
  ASSERT_TRUE(said("Fault control: COM62")) << testing_support::ReadFile(out);
  EXPECT_TRUE(wheel->ChangeFilter(5));
  EXPECT_NE(log.Text().find("Cannot parse response \"[0x0F]P:5\""), std::string::npos)
      << log.Text();
  send("explode");
  EXPECT_TRUE(said("Fault control: refused: unknown fault")) << testing_support::ReadFile(out);
  wheel->Disconnect();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // An exit status of 0 after SIGTERM means that the program caught the signal and ended normally,
  // which is also what gives it the chance to remove its pipe.
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_FALSE(std::filesystem::exists(pipe)) << "the pipe is removed at the end";
}

TEST_F(InstrumentSimTest, ProgramServesAConnectAndStopsCleanly) {
  ASSERT_TRUE(std::filesystem::exists(ProgramPath())) << ProgramPath();
  const std::string store = env.settings().Path().string();
  // Both signals must lead to the same clean stop. The two rounds use the same COM number, so the
  // second one also needs the first to have given it back.
  for (int signal : {SIGTERM, SIGINT}) {
    pid_t pid = Start({"--model", "shutterbox", "--com", "45", "--shutter", "2.6"}, store);
    ASSERT_GT(pid, 0);
    // The program is another process, and its entry in the shared settings file is the sign that
    // its line is there to connect to.
    ASSERT_TRUE(serial_test::WaitUntil([&] { return !Entry(45).empty(); }, 30s));
    CShutterBox box(log.log);
    auto s = Single(45);
    // The helper sets version 3.0, but the program was started with --shutter 2.6, so the driver's
    // setting is changed to match before it connects.
    s.ShutterControllerVersion = SC_SHUTTERBOX26;
    box.SetInstrumentSettings(s);
    ASSERT_TRUE(box.Connect());
    _INSTRUMENT_INFO report;
    EXPECT_TRUE(box.GetInstrumentReport(report));
    EXPECT_EQ(report.ShutterControllerVersion, SC_SHUTTERBOX26);
    EXPECT_TRUE(box.SetShutterState(1));
    int state = -1;
    EXPECT_TRUE(box.GetShutterState(&state));
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(box.Disconnect());
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(WaitForExit(pid), 0) << signal;
    EXPECT_EQ(Entry(45), "") << signal;
  }
}

// The two-port and the one-port imagers, as Corvane finds them through the
// COM map the program writes.
TEST_F(InstrumentSimTest, ProgramServesTheWheelImagers) {
  const std::string store = env.settings().Path().string();
  {
    pid_t pid = Start({"--model", "filterwheel", "--com", "48", "--filters", "8"}, store);
    ASSERT_GT(pid, 0);
    // Waits for the second of the two ports, since the wheel's connect below needs the
    // controller's line as well.
    ASSERT_TRUE(serial_test::WaitUntil([&] { return !Entry(49).empty(); }, 30s));
    CFilterWheel wheel(log.log);
    wheel.SetInstrumentSettings(FilterWheel(48, 49));
    ASSERT_TRUE(wheel.Connect());
    _INSTRUMENT_INFO report;
    EXPECT_TRUE(wheel.GetInstrumentReport(report));
    EXPECT_EQ(report.NumberOfFilters, 8);
    // Filter 8 is the last one on the wheel of eight that the program was told to present.
    EXPECT_TRUE(wheel.ChangeFilter(8));
    int position = 0;
    EXPECT_TRUE(wheel.GetCurrentFilter(&position));
    EXPECT_EQ(position, 8);
    double t = 0;
    EXPECT_TRUE(wheel.GetCurrentTemperature(&t));
    EXPECT_TRUE(wheel.Disconnect());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(Entry(48), "");
    EXPECT_EQ(Entry(49), "");
  }
  {
    pid_t pid = Start({"--model", "kestle", "--com", "50"}, store);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(serial_test::WaitUntil([&] { return !Entry(50).empty(); }, 30s));
    CKestleFilterwheel wheel(log.log);
    wheel.SetInstrumentSettings(Kestle(50));
    ASSERT_TRUE(wheel.Connect());
    EXPECT_TRUE(wheel.ChangeFilter(2));
    EXPECT_TRUE(wheel.Disconnect());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(Entry(50), "");
  }
}

TEST_F(InstrumentSimTest, ProgramServesASunShieldBesideAnImager) {
  env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 2);
  const std::string store = env.settings().Path().string();
  pid_t pid = Start({"--model", "kestle", "--com", "57", "--shield", "tovrin"}, store);
  ASSERT_GT(pid, 0);
  // Waits for the shield's entry, one number after the imager's. The imager's own entry is then
  // expected to be there already, without a further wait.
  ASSERT_TRUE(serial_test::WaitUntil([&] { return !Entry(58).empty(); }, 30s));
  EXPECT_FALSE(Entry(57).empty());
  auto shield = MakeShield<Device::TovrinDevice>(58, log.log);
  ASSERT_TRUE(shield->Open());
  EXPECT_TRUE(shield->Activate());
  EXPECT_TRUE(shield->OnOutOfRange());
  // The simulated shield lives in the other process and cannot be inspected from here, so its
  // state is asked for through the driver.
  EXPECT_TRUE(shield->IsTovrinClosed());
  EXPECT_TRUE(shield->Deactivate());
  EXPECT_TRUE(shield->Close());
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_EQ(Entry(58), "");
}

// Help ends with 0 and refused arguments end with 2. A program that accepted a bad argument and
// began to serve would run into the time limit, and the -1 from WaitForExit would fail the check.
TEST_F(InstrumentSimTest, ProgramExplainsItselfAndRefusesBadArguments) {
  const std::string store = env.settings().Path().string();
  EXPECT_EQ(WaitForExit(Start({"--help"}, store)), 0);
  EXPECT_EQ(WaitForExit(Start({"--model", "telescope"}, store)), 2);
  EXPECT_EQ(WaitForExit(Start({"--model", "kestle", "--com", "0"}, store)), 2);
  EXPECT_EQ(WaitForExit(Start({}, store)), 2);
  EXPECT_EQ(WaitForExit(Start({"--model", "kestle", "--shield", "awning"}, store)), 2);
  // Each name is valid by itself; it is the pair, a shield beside a shield, that is refused, just
  // as the constructor refuses it in the test above.
  EXPECT_EQ(WaitForExit(Start({"--model", "tovrin", "--shield", "tovrin2"}, store)), 2);
}

}  // namespace

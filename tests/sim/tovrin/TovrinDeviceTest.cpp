// The first sun-shield model against its simulated controller.
#include <gtest/gtest.h>

#include "ShieldTestSupport.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "sim/TovrinSims.h"

using namespace shield_test;
using Device::kSP1;
using Device::TovrinDevice;
using Strings = std::vector<std::string>;

namespace {

// The simulated controller sits on this port number. The settings test also uses kCom + 1 as a
// number where no controller answers.
constexpr int kCom = 41;

// Each test gets a fresh settings store, log and simulated controller from this fixture and makes
// its devices as locals. The devices are therefore destroyed before `sim`, which matters because
// destroying an open device still sends commands to the controller.
class Tovrin : public ::testing::Test {
 protected:
  Tovrin() {
    // A short pause keeps the write-then-verify cycles quick.
    env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 2);
  }
  std::shared_ptr<TovrinDevice> Make() { return MakeShield<TovrinDevice>(kCom, log.log); }
  // The commands the controller got since the last call.
  Strings Commands() {
    // Waits for a running total, not for a number of new commands, because the peer's record
    // covers the whole test. `seen` then moves to the end of that record, so the next call starts
    // behind everything returned here.
    EXPECT_TRUE(sim.Peer().WaitForCommands(expected)) << "commands did not arrive";
    auto all = sim.Peer().Commands();
    Strings recent(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return recent;
  }
  Strings Expect(Strings commands) {
    // Turns a list of new commands into the running total that Commands() waits for: with 1
    // command seen and 3 listed, `expected` becomes 4.
    expected = seen + commands.size();
    return commands;
  }

  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  sim::TovrinSim sim{kCom};
  size_t seen = 0, expected = 0;
};

TEST_F(Tovrin, TheDeviceManagersSequenceDrivesSP1) {
  auto device = Make();
  EXPECT_EQ(device->GetPauseBetweenCommands(), 2);
  sim.SetOutputBits(0b0001);  // SP4 active: left alone
  ASSERT_TRUE(device->Open());
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(Commands(), Expect({"TA*"}));

  EXPECT_TRUE(device->Activate());
  // A change takes three commands: read all four bits, write them back with SP1 changed, read
  // again to verify.
  EXPECT_EQ(Commands(), Expect({"TU*", "VU1000*", "TU*"}));
  EXPECT_TRUE(device->ApplySettings());  // sends nothing

  EXPECT_TRUE(device->OnOutOfRange());
  // The write always carries four digits, so the device must merge its change into what it just
  // read: 0001 with SP1 set becomes 1001, and SP4 stays active.
  EXPECT_EQ(Commands(), Expect({"TX*", "VX1001*", "TX*"}));
  EXPECT_TRUE(sim.IsShieldClosed());
  EXPECT_TRUE(device->IsTovrinClosed());

  EXPECT_TRUE(device->OnInRange());
  // The first TX* comes from the IsTovrinClosed() query above. The other three are the read, write
  // and verify of OnInRange().
  EXPECT_EQ(Commands(), Expect({"TX*", "TX*", "VX0001*", "TX*"}));
  EXPECT_FALSE(sim.IsShieldClosed());

  EXPECT_TRUE(device->Deactivate());
  // The output goes inactive before the mode returns to automatic. The output is written even
  // though it is already inactive, so Deactivate() does not depend on an earlier OnInRange().
  EXPECT_EQ(Commands(), Expect({"TX*", "VX0001*", "TX*", "TU*", "VU0000*", "TU*"}));
  EXPECT_EQ(sim.ModeBits(), 0);
  EXPECT_TRUE(device->Close());
  EXPECT_FALSE(device->IsOpen());
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "[INFO] TovrinDevice:OpenDevice() Opened Tovrin controller."));
  EXPECT_TRUE(Contains(text, "[DEBUG] TovrinDevice::SetMode() Setting mode for SP1 to manual."));
  EXPECT_TRUE(
      Contains(text, "[DEBUG] TovrinDevice::GetOutput() Current output for SP1 is active."));
  EXPECT_TRUE(Contains(text, "[INFO] TovrinDevice:CloseDevice() Closed Tovrin controller."));
}

// The leftmost of the four binary digits is SP1, with index 3, and the rightmost is SP4, with
// index 0. For 0b0010 only GetMode(1), which is SP3, answers 1.
TEST_F(Tovrin, BitsAreReadSP1First) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  struct Case {
    int bits;
    int sp1, sp2, sp3, sp4;
  } cases[] = {{0b1000, 1, 0, 0, 0}, {0b0111, 0, 1, 1, 1}, {0b0010, 0, 0, 1, 0}};
  for (const auto& c : cases) {
    sim.SetModeBits(c.bits);
    EXPECT_EQ(device->GetModeBits(), c.bits);
    EXPECT_EQ(device->GetMode(kSP1), c.sp1) << c.bits;
    EXPECT_EQ(device->GetMode(2), c.sp2) << c.bits;
    EXPECT_EQ(device->GetMode(1), c.sp3) << c.bits;
    EXPECT_EQ(device->GetMode(0), c.sp4) << c.bits;
  }
  // Indexes run from 0 to 3 and a mode is 0 or 1. A getter reports a bad index as -1, the setters
  // report a bad argument as false.
  EXPECT_EQ(device->GetMode(4), -1);
  EXPECT_FALSE(device->SetMode(kSP1, 2));
  EXPECT_FALSE(device->SetOutput(-1, 1));
}

// A reply the device cannot use fails the command; the receive thread goes on.
TEST_F(Tovrin, UnusableRepliesTimeOut) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  struct Case {
    const char* name;
    std::function<void()> fault;
    // The text the log must contain, or null where the case checks only the result.
    const char* logged;
  } cases[] = {
      {"error", [&] { sim.SetRefuseCommands(true); },
       "[ERROR] TovrinDevice::ProcessString() Error detected. Command = \"TA*\", Response = "
       "\"ERROR\""},
      {"no prefix", [&] { sim.SetOmitPrefix(true); }, nullptr},
      {"letters", [&] { sim.SetPresenceText("abc"); },
       "[DEBUG] TovrinDevice::ProcessString() Invalid response \"TMRabc\" received for command "
       "\"TA*\"."},
      {"too large", [&] { sim.SetPresenceText("99999999999"); },
       "Invalid response \"TMR99999999999\""},
      {"silent", [&] { sim.Peer().SetFault(sim::Fault::Silent); }, nullptr},
  };
  for (const auto& c : cases) {
    c.fault();
    {
      // The scope covers just the failing call, so the later check of a healthy reply runs under
      // the normal waits.
      ExpectTimeouts fast;
      EXPECT_EQ(device->GetTMRValue(), -1) << c.name;
    }
    if (c.logged) {
      EXPECT_TRUE(Contains(log.Text(), c.logged)) << c.name;
    }
    // Undoes every fault, whichever one this case set, so that no case depends on the one before
    // it.
    sim.SetRefuseCommands(false);
    sim.SetOmitPrefix(false);
    sim.SetPresence(0);
    sim.Peer().SetFault(sim::Fault::None);
    EXPECT_TRUE(device->IsOpen()) << c.name;
    EXPECT_EQ(device->GetTMRValue(), 0) << c.name;  // commands still work
  }
}

TEST_F(Tovrin, NoControllerLeavesThePortFree) {
  // A presence of -1 makes the open fail, whereas 0 counts as a connected controller. Zero must
  // not be taken for absence.
  sim.SetPresence(-1);
  auto device = Make();
  EXPECT_FALSE(device->Open());
  EXPECT_FALSE(device->IsOpen());
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] TovrinDevice:OpenDevice() No Tovrin controller connected to COM "
                       "port."));
  sim.SetPresence(0);
  // The first device is still alive here, so the port must have been released by its failed Open()
  // and not by its destructor.
  auto other = Make();
  EXPECT_TRUE(other->Open()) << "the port was not released";
}

TEST_F(Tovrin, ASilentPortIsNoController) {
  sim.Peer().SetFault(sim::Fault::Silent);
  auto device = Make();
  {
    ExpectTimeouts fast;
    EXPECT_FALSE(device->Open());
  }
  EXPECT_FALSE(device->IsOpen());
}

TEST_F(Tovrin, AControllerThatIgnoresWritesFailsTheReadBack) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  // Set only after the open, which needs no writes to succeed. From here on the read-back still
  // shows the old bits, and that mismatch is what makes both calls fail.
  sim.SetIgnoreWrites(true);
  EXPECT_FALSE(device->Activate());
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] TovrinDevice::SetMode() Error setting mode for SP1 to manual."));
  EXPECT_FALSE(device->OnOutOfRange());
  EXPECT_TRUE(Contains(
      log.Text(), "[ERROR] TovrinDevice::SetOutput() Error setting output for SP1 to active."));
}

// A failed Activate after a successful Open leaves nothing open.
TEST_F(Tovrin, TestClosesAfterAFailedActivate) {
  auto device = Make();
  sim.SetIgnoreWrites(true);
  EXPECT_FALSE(device->Test());
  EXPECT_FALSE(device->IsOpen());
  sim.SetIgnoreWrites(false);
  // The same object is used again, so a failed test must leave the device able to open once more.
  EXPECT_TRUE(device->Test());
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(sim.ModeBits(), 0);  // left in automatic mode
  EXPECT_TRUE(device->TestConnection());
  EXPECT_FALSE(device->IsOpen());
}

TEST_F(Tovrin, TestWithOtherSettingsKeepsTheDevicesOwn) {
  auto device = MakeShield<TovrinDevice>(kCom + 1, log.log);  // nothing on that number
  _COM_SETTINGS s;
  InitCOMSettings(s);
  s.port = kCom;
  // A copy taken before the call. The device's own port is 42 while the tested one is 41, so
  // settings left behind by the test would show in the comparison.
  const _COM_SETTINGS before = device->GetCOMSettings();
  EXPECT_TRUE(device->TestCOMSettings(s));
  EXPECT_EQ(device->GetCOMSettings(), before);
  EXPECT_FALSE(device->IsOpen());
}

// Settings a user or a file left unusable fail the open with a reason.
TEST_F(Tovrin, UnusableSerialSettingsFailTheOpen) {
  auto device = Make();
  auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
      device->GetSettings()->GetSetting("serialSettings"));
  // The text "fast" cannot be converted to a number. The conversion error must end as a failed
  // open with its reason in the log, not escape to the caller.
  serial->GetEnumSetting("baud")->SetValues({{0, "fast"}}, 0, 0);
  EXPECT_FALSE(device->Open());
  EXPECT_TRUE(Contains(log.Text(),
                       "[ERROR] TovrinDevice::OpenDevice() Invalid serial settings: "
                       "invalid stoi argument"));
  // This time the whole setting is gone, so the open fails at the lookup, before there is any
  // value to convert.
  device->GetSettings()->RemoveSetting("serialSettings");
  EXPECT_FALSE(device->Open());
  EXPECT_TRUE(Contains(log.Text(), "Setting not found in collection [name=serialSettings]"));
  EXPECT_FALSE(device->IsOpen());
}

// A controller that ends its lines with a bare LF loses no digit.
TEST_F(Tovrin, BareLineFeedsKeepTheLastCharacter) {
  sim.SetLineEnd("\n");
  // The last digit is 1 on purpose: a reader that always cut off two line-end characters would
  // lose it.
  sim.SetModeBits(0b1001);
  auto device = Make();
  ASSERT_TRUE(device->Open());
  EXPECT_EQ(device->GetModeBits(), 0b1001);
}

TEST_F(Tovrin, LinesNobodyWaitsForAreIgnored) {
  auto device = Make();
  ASSERT_TRUE(device->Open());
  sim.Peer().Send("SOR1111\r\nMMR1111\r\n");
  // Each stray line is 7 characters plus CR and LF, so two make 18 bytes. The other 6 are the
  // reply to the opening TA*, "TMR0" with its line end.
  ASSERT_TRUE(sim.Peer().WaitForSent(18 + 6));
  // The device must have taken the stray bytes before the next command goes out. Had it kept
  // SOR1111 as an answer, the result would be 15 instead of 0.
  ASSERT_TRUE(serial_test::WaitUntil([&] { return sim.Peer().PendingForProgram() == 0; }));
  EXPECT_EQ(device->GetOutputBits(), 0);
}

TEST_F(Tovrin, DestroyingAnOpenDeviceLeavesSP1InactiveAndAutomatic) {
  {
    auto device = Make();
    ASSERT_TRUE(device->Open());
    ASSERT_TRUE(device->Activate());
    ASSERT_TRUE(device->OnOutOfRange());
    ASSERT_TRUE(sim.IsShieldClosed());
  }
  // Mask 8 is SP1, the leftmost of the four bits.
  EXPECT_EQ(sim.ModeBits() & 8, 0);
  EXPECT_EQ(sim.OutputBits() & 8, 0);
  auto other = Make();
  EXPECT_TRUE(other->Open()) << "the port was left open";
}

TEST_F(Tovrin, AVirtualDeviceTouchesNoPort) {
  auto device = Make();
  device->SetVirtual(true);
  // Being virtual does not count as being open; the device still follows the Open() and Close()
  // order.
  EXPECT_FALSE(device->IsOpen());
  EXPECT_TRUE(device->Open());
  EXPECT_TRUE(device->IsOpen());
  EXPECT_TRUE(device->Activate());
  EXPECT_TRUE(device->OnOutOfRange());
  EXPECT_TRUE(device->IsTovrinClosed());
  EXPECT_TRUE(device->OnInRange());
  EXPECT_TRUE(device->IsTovrinOpen());
  EXPECT_TRUE(device->Deactivate());
  EXPECT_TRUE(device->Close());
  EXPECT_FALSE(device->IsOpen());
  EXPECT_TRUE(device->TestConnection());
  // The simulated controller listens on the device's port number, so a single byte from any call
  // above, TestConnection() included, would show here.
  EXPECT_TRUE(sim.Peer().ReceivedBytes().empty());
}

// Records the durations the device waits for, in real time.
class RecordingClock final : public platform::Clock {
 public:
  platform::UtcTime UtcNow() override { return std::chrono::system_clock::now(); }
  platform::SteadyTime SteadyNow() override { return std::chrono::steady_clock::now(); }
  platform::Duration ToReal(platform::Duration d) override {
    // The device has a receive thread besides the caller's, so the list is guarded against waits
    // recorded at the same time.
    std::lock_guard lock(m_lock);
    m_waits.push_back(d);
    return d;
  }
  bool Waited(platform::Duration d) {
    std::lock_guard lock(m_lock);
    return std::find(m_waits.begin(), m_waits.end(), d) != m_waits.end();
  }

 private:
  std::mutex m_lock;
  std::vector<platform::Duration> m_waits;
};

TEST_F(Tovrin, ThePauseComesFromTheSettingsStore) {
  // Replaces the fixture's value of 2, and must come before Make() for this device to have it.
  env.settings().WriteInt(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey, 250);
  auto device = Make();
  EXPECT_EQ(device->GetPauseBetweenCommands(), 250);
  ASSERT_TRUE(device->Open());
  auto clock = std::make_shared<RecordingClock>();
  // Installed after the open, so only waits from Activate() onwards are recorded.
  platform::ScopedClock scope(clock);
  EXPECT_TRUE(device->Activate());
  EXPECT_TRUE(clock->Waited(std::chrono::milliseconds(250)));
  // 100 is the fallback for a missing value, as the last check shows, so its absence proves that
  // the stored 250 was used in its place.
  EXPECT_FALSE(clock->Waited(std::chrono::milliseconds(100)));
  env.settings().DeleteValue(Device::kTovrinTimeoutsSection, Device::kTimeBetweenCommandsKey);
  EXPECT_EQ(Make()->GetPauseBetweenCommands(), 100);
}

}  // namespace

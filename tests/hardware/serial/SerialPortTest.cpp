// The serial port and the command-reply handshake against a peer on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "SerialTestDevice.h"
#include "platform/SerialPort.h"
#include "sim/PtyPeer.h"

using namespace serial_test;
using testing_support::FastClockScope;
using testing_support::ScopedEnvironment;

namespace {

constexpr int kCom = 7;

class SerialHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer.SetResponder(
        [](const std::string& command) { return sim::Reply::Text(command + "-OK\r"); });
    ASSERT_TRUE(device.OpenDevice());
  }

  ScopedEnvironment env;
  TestLog log;
  sim::PtyPeer peer{kCom};
  TestLineDevice device{log.log, kCom};
};

TEST_F(SerialHandshakeTest, ReplyInTimeCompletesTheCommand) {
  ASSERT_TRUE(device.SendCommand("PING", false, true));
  EXPECT_EQ(device.Reply(), "PING-OK");
  EXPECT_EQ(peer.ReceivedBytes(), "PING\r");
  EXPECT_EQ(device.m_strLastCommand, "PING");

  // An explicit length frames exactly those bytes, zero bytes included.
  ASSERT_TRUE(device.SendCommand(std::string("A\0B", 3).c_str(), false, true, 3));
  EXPECT_EQ(peer.Commands().back(), std::string("A\0B", 3));
}

TEST_F(SerialHandshakeTest, SilentPeerTimesOut) {
  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(2000);
  peer.SetFault(sim::Fault::Silent);
  EXPECT_FALSE(device.SendCommand("PING", false, true));
  ASSERT_TRUE(peer.WaitForCommands(1));
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"PING"});
}

TEST_F(SerialHandshakeTest, LateReplyIsNotTakenForTheNextCommand) {
  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(1000);
  peer.SetFault(sim::Fault::Silent);
  EXPECT_FALSE(device.SendCommand("FIRST", false, true));
  ASSERT_TRUE(peer.WaitForCommands(1));
  // The answer comes after the time-out and reaches the device while
  // nothing waits for it.
  peer.Send("FIRST-OK\r");
  ASSERT_TRUE(device.WaitForLine("FIRST-OK"));

  // The next command must not return the stale answer at once.
  EXPECT_FALSE(device.SendCommand("SECOND", false, true));
  EXPECT_NE(device.Reply(), "FIRST-OK");
  ASSERT_TRUE(peer.WaitForCommands(2));

  peer.SetFault(sim::Fault::None);
  device.timeout = std::chrono::hours(10);
  ASSERT_TRUE(device.SendCommand("THIRD", false, true));
  EXPECT_EQ(device.Reply(), "THIRD-OK");
}

// The late answer is read while the next command already waits for its
// reply but before that command has gone out: it answers nothing.
TEST_F(SerialHandshakeTest, LateReplyReadAsTheNextCommandStartsCompletesNothing) {
  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(1000);
  peer.SetFault(sim::Fault::Silent);
  EXPECT_FALSE(device.SendCommand("FIRST", false, true));
  ASSERT_TRUE(peer.WaitForCommands(1));
  // With the comm thread paused, the answer waits on the line and the next
  // command is handed over; the thread then reads the answer first.
  device.StopMonitoring();
  ASSERT_TRUE(WaitUntil([&] { return device.IsPaused(); }));
  peer.Send("FIRST-OK\r");
  ASSERT_TRUE(WaitUntil([&] { return peer.PendingForProgram() >= 9; }));
  std::atomic<int> second{-1};
  std::thread sender([&] { second = device.SendCommand("SECOND", false, true) ? 1 : 0; });
  ASSERT_TRUE(WaitUntil([&] { return device.IsWritePending(); }));
  device.RestartMonitoring();
  sender.join();
  EXPECT_EQ(second, 0) << "the answer to FIRST completed SECOND";
  EXPECT_TRUE(device.HasLine("FIRST-OK"));
  EXPECT_EQ(device.Reply(), "");
  EXPECT_TRUE(peer.WaitForCommands(2));
}

// A clock that moves only when the test moves it; its waits look again
// every real millisecond, so a wait ends as soon as its time has come.
class SteppedClock final : public platform::Clock {
 public:
  platform::UtcTime UtcNow() override {
    return m_utcStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(Offset());
  }
  platform::SteadyTime SteadyNow() override { return m_steadyStart + Offset(); }
  platform::Duration ToReal(platform::Duration d) override {
    return std::min<platform::Duration>(d, std::chrono::milliseconds(1));
  }
  void Advance(platform::Duration d) {
    std::lock_guard lock(m_lock);
    m_offset += d;
  }

 private:
  platform::Duration Offset() {
    std::lock_guard lock(m_lock);
    return m_offset;
  }
  const platform::UtcTime m_utcStart = std::chrono::system_clock::now();
  const platform::SteadyTime m_steadyStart = std::chrono::steady_clock::now();
  std::mutex m_lock;
  platform::Duration m_offset{0};
};

// A peer that keeps talking after a time-out (a stuck transmitter, line
// noise) never lets the line fall quiet: the next write still goes out
// once the drain's bound has passed, and what came is dropped.
TEST_F(SerialHandshakeTest, LineThatNeverFallsQuietHoldsTheNextWriteForTheBoundOnly) {
  // The comm thread is serving (its start purges the input).
  testing_support::RecordingMessageTarget window;
  device.SetMonitorWindow(&window);
  ASSERT_TRUE(device.SendCommand("PING", false, true));
  ASSERT_TRUE(window.WaitFor(platform::WM_SERIAL_RECEIVED, 8, std::chrono::seconds(10)));
  window.Take();
  peer.ClearRecord();
  auto clock = std::make_shared<SteppedClock>();
  platform::ScopedClock scope(clock);
  device.ReplyTimedOut();
  std::atomic<int> wrote{-1};
  std::thread writer([&] { wrote = device.QueueWrite("NEXT\r", 5) ? 1 : 0; });
  ASSERT_TRUE(WaitUntil([&] { return device.IsDraining(); }));
  // A byte every 250 ms, quicker than the quiet the drain waits for, up to
  // and at the bound; each wakes the drain to look at the clock.
  const auto step = std::chrono::milliseconds(250);
  const int steps = static_cast<int>(CSerialPort::kDrainLimit / step);
  for (int i = 0; i <= steps; ++i) {
    if (i > 0) clock->Advance(step);
    if (i < steps) {
      EXPECT_TRUE(peer.Commands().empty()) << "written after " << i * step.count() << " ms";
    }
    peer.Send("x");
    const bool read = window.WaitFor(platform::WM_SERIAL_RECEIVED, i + 1, std::chrono::seconds(10));
    EXPECT_TRUE(read) << "byte " << i << " not read";
    if (!read) break;
  }
  const bool wentOut = peer.WaitForCommands(1);
  // Without the bound the writer would wait for a quiet that never comes:
  // let the line fall quiet so that it ends either way.
  clock->Advance(CSerialPort::kDrainQuiet * 2);
  writer.join();
  device.SetMonitorWindow(nullptr);
  EXPECT_TRUE(wentOut) << "the write waited past the drain's bound";
  EXPECT_EQ(wrote, 1);
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"NEXT"});
  EXPECT_NE(log.Text().find(" bytes that came after a reply had timed out: \"xxxxxxxx"),
            std::string::npos)
      << log.Text();
}

TEST_F(SerialHandshakeTest, CommandWithoutWaitingIgnoresItsReply) {
  EXPECT_TRUE(device.SendCommand("SET", false, false));
  ASSERT_TRUE(device.WaitForLine("SET-OK"));
  EXPECT_EQ(device.Reply(), "");

  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(1000);
  peer.SetFault(sim::Fault::Silent);
  EXPECT_FALSE(device.SendCommand("GET", false, true));
}

TEST_F(SerialHandshakeTest, BytesWaitingBeforeAWriteArePurged) {
  // The comm thread is serving (its start purges the input too).
  ASSERT_TRUE(device.SendCommand("PING", false, true));
  peer.ClearRecord();
  // While the comm thread handles "#", stale bytes arrive and the device
  // writes from its handler: the purge before the write must drop them.
  std::atomic<int> wrote{-1};
  device.SetOnChar([&](char c) {
    if (c != '#') return false;
    peer.Send("STALE\r");
    if (WaitUntil([&] { return peer.PendingForProgram() >= 6; }))
      wrote = device.QueueWrite("CMD\r", 4) ? 1 : 0;
    return true;
  });
  peer.Send("#");
  ASSERT_TRUE(device.WaitForLine("CMD-OK"));
  EXPECT_EQ(wrote, 1);
  EXPECT_EQ(peer.Commands().front(), "CMD");
  peer.Send("AFTER\r");
  ASSERT_TRUE(device.WaitForLine("AFTER"));
  EXPECT_FALSE(device.HasLine("STALE"));
}

TEST_F(SerialHandshakeTest, ShutdownIsServedBeforeReceivedData) {
  device.StopMonitoring();
  ASSERT_TRUE(WaitUntil([&] { return device.IsPaused(); }));
  peer.Send("DATA\r");
  ASSERT_TRUE(WaitUntil([&] { return peer.PendingForProgram() >= 5; }));
  device.UnInitPort();
  EXPECT_FALSE(device.IsThreadAlive());
  EXPECT_TRUE(device.Lines().empty());
}

TEST_F(SerialHandshakeTest, ReceivedDataIsServedBeforeAPendingWrite) {
  device.StopMonitoring();
  ASSERT_TRUE(WaitUntil([&] { return device.IsPaused(); }));
  peer.Send("EARLY\r");
  ASSERT_TRUE(WaitUntil([&] { return peer.PendingForProgram() >= 6; }));
  std::thread writer([&] { device.SendCommand("LATER", false, false); });
  ASSERT_TRUE(WaitUntil([&] { return device.IsWritePending(); }));
  device.RestartMonitoring();
  writer.join();
  // Had the write gone first, its purge would have dropped the line.
  EXPECT_TRUE(device.WaitForLine("EARLY"));
  EXPECT_TRUE(peer.WaitForCommands(1));
}

TEST_F(SerialHandshakeTest, PausedPortServesAgainAfterRestart) {
  for (bool viaStart : {false, true}) {
    SCOPED_TRACE(viaStart);
    device.StopMonitoring();
    ASSERT_TRUE(WaitUntil([&] { return device.IsPaused(); }));
    EXPECT_TRUE(device.IsThreadAlive());
    EXPECT_TRUE(viaStart ? device.StartMonitoring() : device.RestartMonitoring());
    ASSERT_TRUE(device.SendCommand("AGAIN", false, true));
    EXPECT_EQ(device.Reply(), "AGAIN-OK");
  }
}

TEST_F(SerialHandshakeTest, ReopenOfAnOpenPortWorks) {
  ASSERT_TRUE(device.SendCommand("ONE", false, true));
  ASSERT_TRUE(device.InitPortFromSettings());
  EXPECT_FALSE(device.IsThreadAlive());  // the old thread is gone with the old handle
  ASSERT_TRUE(device.StartMonitoring());
  ASSERT_TRUE(device.SendCommand("TWO", false, true));
  EXPECT_EQ(device.Reply(), "TWO-OK");
}

TEST_F(SerialHandshakeTest, AMessageLongerThanTheWriteBufferIsRefused) {
  EXPECT_EQ(device.GetWriteBufferSize(), 512u);
  std::string fits(511, 'x');
  EXPECT_TRUE(device.SendCommand(fits.c_str(), false, false));  // 511 + CR
  std::string tooLong(512, 'y');
  EXPECT_FALSE(device.SendCommand(tooLong.c_str(), false, false));
  ASSERT_TRUE(peer.WaitForCommands(1));
  EXPECT_EQ(peer.ReceivedBytes(), fits + "\r");
  EXPECT_NE(log.Text().find("CSerialPort::QueueWrite() A message of 513 bytes does not fit the "
                            "write buffer of 512 bytes on COM7; nothing written."),
            std::string::npos);
}

TEST_F(SerialHandshakeTest, ClosingAPausedPortReleasesAWaitingWriter) {
  device.StopMonitoring();
  ASSERT_TRUE(WaitUntil([&] { return device.IsPaused(); }));
  std::atomic<int> result{-1};
  std::thread writer([&] { result = device.SendCommand("STUCK", false, false) ? 1 : 0; });
  ASSERT_TRUE(WaitUntil([&] { return device.IsWritePending(); }));
  EXPECT_TRUE(device.CloseDevice());
  writer.join();
  EXPECT_EQ(result, 0);
  // And with no comm thread at all a write is refused at once.
  ASSERT_TRUE(device.InitPortFromSettings());
  EXPECT_FALSE(device.QueueWrite("X\r", 2));
  EXPECT_TRUE(peer.Commands().empty());
}

TEST_F(SerialHandshakeTest, DisconnectedPeerFailsCommandsAndClosesCleanly) {
  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(1000);
  peer.Disconnect();
  EXPECT_FALSE(device.SendCommand("PING", false, true));
  EXPECT_TRUE(device.CloseDevice());
  EXPECT_NE(log.Text().find("failed on COM7 with error code 5"), std::string::npos);
}

TEST_F(SerialHandshakeTest, SuperDebugLogsTrafficLines) {
  ASSERT_TRUE(device.SendCommand("PING", false, true));
  std::string text = log.Text();
  EXPECT_NE(text.find("CTestDevice::SendCommand() Sending command \"PING\"."), std::string::npos);
  EXPECT_NE(text.find("CTestDevice::ProcessString() Received response \"PING-OK\" for command "
                      "\"PING\"."),
            std::string::npos);
  EXPECT_NE(text.find("CSerialPort::InitPort() COM7 initialized."), std::string::npos);
}

TEST_F(SerialHandshakeTest, MonitorWindowGetsCopiesOfTheTraffic) {
  testing_support::RecordingMessageTarget window;
  device.SetMonitorWindow(&window);
  ASSERT_TRUE(device.SendCommand("HI", false, true));
  ASSERT_TRUE(window.WaitFor(platform::WM_SERIAL_RECEIVED, 6, std::chrono::seconds(10)));
  auto messages = window.Take();
  ASSERT_EQ(messages.front().id, platform::WM_SERIAL_SENT);
  auto* sent = platform::PayloadAs<SERIAL_MONITOR_MSG>(messages.front().payload.get());
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->nPort, kCom);
  EXPECT_EQ(sent->strText, "HI\r");
  EXPECT_EQ(sent->nLength, 3);
  EXPECT_EQ(sent->nDirection, 0);
  std::string received;
  for (size_t i = 1; i < messages.size(); ++i) {
    auto* m = platform::PayloadAs<SERIAL_MONITOR_MSG>(messages[i].payload.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(messages[i].id, platform::WM_SERIAL_RECEIVED);
    EXPECT_EQ(m->nDirection, 1);
    EXPECT_EQ(m->nLength, 1);
    received += m->strText;
  }
  EXPECT_EQ(received, "HI-OK\r");
  device.SetMonitorWindow(nullptr);
}

// Opening, configuration and exclusive use.
class SerialOpenTest : public ::testing::Test {
 protected:
  ScopedEnvironment env;
  TestLog log;
};

TEST_F(SerialOpenTest, LineIsConfiguredAsAsked) {
  struct Case {
    int baud, parity, dataBits, stopBits;
    char letter;
    int stopBack;
  } cases[] = {
      {9600, 0, 8, 0, 'n', 0},   {19200, 2, 7, 2, 'e', 2},
      {115200, 1, 8, 0, 'o', 0}, {300, 0, 5, 1, 'n', 2},  // 1.5 stop bits: CSTOPB
      {152000, 0, 8, 0, 'n', 0},                          // no termios constant: set exactly
      {14400, 0, 8, 3, 'n', 0},                           // stop-bits index 3 means "1"
      {28800, 5, 8, 0, 'n', 0},                           // parity index 5 means "n"
  };
  sim::PtyPeer peer(3);
  CSerialPort port(log.log);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_TRUE(port.InitPort(3, c.baud, c.parity, c.dataBits, c.stopBits, EV_RXCHAR, 512));
    // A pty keeps the rate and stop bits but forces 8 bits without parity,
    // so those two are checked on what the port asked for.
    platform::SerialLineSettings line;
    ASSERT_TRUE(peer.LineSettings(line));
    EXPECT_EQ(line.baud, c.baud);
    EXPECT_EQ(line.stopBits, c.stopBack);
    platform::SerialLineSettings asked = port.GetLineSettings();
    EXPECT_EQ(asked.parity, c.letter);
    EXPECT_EQ(asked.dataBits, c.dataBits);
  }
}

// A port that cannot be opened says which port, which device and why, in the
// log and to whoever shows the failure next.
TEST_F(SerialOpenTest, OpenFailureNamesThePortItsDeviceAndTheCause) {
  sim::PtyPeer peer(5);
  platform::SerialLine holder;
  ASSERT_EQ(holder.Open(peer.SlavePath()), 0);
  CSerialPort port(log.log);
  EXPECT_FALSE(port.InitPort(5, 9600, 0, 8, 0, EV_RXCHAR, 512));
  const std::string why =
      "COM5 (" + peer.SlavePath() + "): in use by this program's own connection; disconnect first";
  EXPECT_EQ(LastSerialOpenFailure().rfind(why, 0), 0u) << LastSerialOpenFailure();
  EXPECT_NE(log.Text().find("CSerialPort::InitPort() " + why), std::string::npos) << log.Text();
  EXPECT_EQ(WithSerialOpenFailure("Error connecting to instrument."),
            "Error connecting to instrument.\n" + LastSerialOpenFailure() + ".");
  holder.Close();
  ASSERT_TRUE(port.InitPort(5, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_EQ(LastSerialOpenFailure(), "");
  EXPECT_EQ(WithSerialOpenFailure("Done."), "Done.");
}

TEST_F(SerialOpenTest, FailedConfigurationStepFailsTheOpen) {
  sim::PtyPeer peer(4);
  CSerialPort port(log.log);
  EXPECT_FALSE(port.InitPort(4, 9600, 0, 9, 0, EV_RXCHAR, 512));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.InitPort(4, 0, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_NE(log.Text().find("CSerialPort::ProcessErrorMessage() BuildCommDCB() failed on COM4 with "
                            "error code 22: Invalid argument"),
            std::string::npos);
  // Closed again: nothing holds the line.
  EXPECT_EQ(platform::ProbeSerialDevice(peer.SlavePath()), platform::SerialProbe::Free);

  // A mapped path that is no terminal fails when its state is read.
  testing_support::WriteFile(log.dir / "plain", "x");
  env.settings().WriteString("Serial Ports", "COM5", (log.dir / "plain").string());
  EXPECT_FALSE(port.InitPort(5, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_NE(log.Text().find("GetCommState() failed on COM5"), std::string::npos);
}

TEST_F(SerialOpenTest, PortIsUsedByOneOpenerAtATime) {
  sim::PtyPeer peer(6);
  CSerialPort first(log.log), second(log.log);
  ASSERT_TRUE(first.InitPort(6, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_FALSE(second.InitPort(6, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_EQ(platform::ProbeSerialDevice(peer.SlavePath()), platform::SerialProbe::Busy);
  first.UnInitPort();
  EXPECT_TRUE(second.InitPort(6, 9600, 0, 8, 0, EV_RXCHAR, 512));
}

TEST_F(SerialOpenTest, MissingPortFailsQuietly) {
  env.settings().WriteString("Serial Ports", "COM9", "/dev/corvane-no-such-port");
  CSerialPort port(log.log);
  EXPECT_FALSE(port.InitPort(9, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_FALSE(port.StartMonitoring());
  EXPECT_NE(log.Text().find("CSerialPort::StartMonitoring() Error starting CommThread for COM9."),
            std::string::npos);
  EXPECT_FALSE(port.QueueWrite("X", 1));
}

TEST_F(SerialOpenTest, ProbeWithOtherSettingsLeavesTheDevicesOwn) {
  sim::PtyPeer answering(11);
  answering.SetResponder([](const std::string&) { return sim::Reply::Text("ID-OK\r"); });
  sim::PtyPeer silent(12);
  TestLineDevice device(log.log, 3);
  _COM_SETTINGS own = device.GetCOMSettings();
  _COM_SETTINGS probe = own;
  probe.port = 11;
  probe.baud = 38400;
  EXPECT_TRUE(device.TestCOMSettings(probe));
  EXPECT_EQ(answering.Commands(), std::vector<std::string>{"ID"});
  EXPECT_EQ(device.GetCOMSettings(), own);
  EXPECT_FALSE(device.IsOpen());

  FastClockScope fast(1000);
  device.timeout = std::chrono::milliseconds(1000);
  probe.port = 12;
  EXPECT_FALSE(device.TestCOMSettings(probe));
  EXPECT_EQ(device.GetCOMSettings(), own);
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(SerialOpenTest, UnmappedPortIsTheMatchingTtyS) {
  EXPECT_EQ(platform::ComPortDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(platform::ComPortDevicePath(12), "/dev/ttyS11");
  env.settings().WriteString("Serial Ports", "COM12", "/dev/ttyUSB0");
  EXPECT_EQ(platform::ComPortDevicePath(12), "/dev/ttyUSB0");
}

}  // namespace

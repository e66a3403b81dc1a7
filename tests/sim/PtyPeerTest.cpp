// The pseudo-terminal peer that device simulators stand on, driven from the
// program's side through a plain serial line.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>

#include "platform/SerialPort.h"
#include "sim/PtyPeer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// The program's end: opened through the COM map like a device's port.
class ProgramSide {
 public:
  explicit ProgramSide(int com) {
    EXPECT_EQ(line.Open(platform::ComPortDevicePath(com)), 0);
    EXPECT_FALSE(line.Configure({}));
  }
  void Write(const std::string& bytes) {
    size_t written = 0;
    EXPECT_EQ(
        line.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 10s, written), 0);
  }
  // Reads until `count` bytes came or the real-time limit passed.
  std::string Read(size_t count, std::chrono::milliseconds limit = 10s) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{line.Fd(), POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buffer[256];
      ssize_t n = line.ReadAvailable(buffer, std::min(sizeof buffer, count - got.size()));
      if (n < 0) break;
      got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return got;
  }
  // What arrives within a short real-time window (for "nothing more comes").
  std::string ReadQuietly(std::chrono::milliseconds window) { return Read(1 << 16, window); }

  platform::SerialLine line;
};

class PtyPeerTest : public ::testing::Test {
 protected:
  testing_support::ScopedEnvironment env;
};

TEST_F(PtyPeerTest, RegistersItsSlaveAsACOMNumberAndRemovesItAfterwards) {
  {
    sim::PtyPeer peer(17);
    EXPECT_EQ(peer.ComNumber(), 17);
    EXPECT_EQ(env.settings().GetString("Serial Ports", "COM17", ""), peer.SlavePath());
    EXPECT_EQ(platform::ComPortDevicePath(17), peer.SlavePath());
    EXPECT_TRUE(std::filesystem::exists(peer.SlavePath()));
  }
  EXPECT_FALSE(env.settings().HasValue("Serial Ports", "COM17"));
}

TEST_F(PtyPeerTest, FramesByTerminatorAndAnswersThroughTheResponder) {
  sim::PtyPeer peer(1);
  peer.SetResponder([](const std::string& command) {
    if (command == "RP") return sim::Reply::Text("3\r");
    if (command == "Z") return sim::Reply::Text("** banner **\r").Then("HOME:1\r");
    return sim::Reply::None();
  });
  ProgramSide program(1);
  program.Write("RP\rg=2\rZ\r");
  EXPECT_EQ(program.Read(2 + 13 + 7), "3\r** banner **\rHOME:1\r");
  ASSERT_TRUE(peer.WaitForCommands(3));
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"RP", "g=2", "Z"}));
  EXPECT_EQ(peer.ReceivedBytes(), "RP\rg=2\rZ\r");
  EXPECT_EQ(peer.SentBytes(), "3\r** banner **\rHOME:1\r");

  // A command split over several writes is one command; CR LF terminators too.
  peer.ClearRecord();
  peer.FrameByTerminator("\r\n");
  program.Write("#01");
  program.Write("?9\r\n");
  ASSERT_TRUE(peer.WaitForCommands(1));
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"#01?9"});
}

TEST_F(PtyPeerTest, FramesByLengthOrByItsOwnFramer) {
  sim::PtyPeer peer(2);
  peer.FrameByLength(5);
  ProgramSide program(2);
  program.Write(std::string("#0S\x01\xFE#0S\x00", 9));
  ASSERT_TRUE(peer.WaitForCommands(1));
  program.Write(std::string("\xFF", 1));
  ASSERT_TRUE(peer.WaitForCommands(2));
  EXPECT_EQ(peer.Commands()[0], std::string("#0S\x01\xFE", 5));
  EXPECT_EQ(peer.Commands()[1], std::string("#0S\x00\xFF", 5));

  // A shutter-style framer: "#0R" is three bytes, "#0S" five.
  peer.FrameWith([](std::string_view pending) -> size_t {
    if (pending.size() < 3) return 0;
    if (pending.substr(0, 3) == "#0R") return 3;
    return pending.size() >= 5 ? 5 : 0;
  });
  peer.SetResponder([](const std::string& c) {
    return c == "#0R" ? sim::Reply::Text(std::string("\x01\xFE", 2)) : sim::Reply::None();
  });
  program.Write("#0R");
  EXPECT_EQ(program.Read(2), std::string("\x01\xFE", 2));
}

TEST_F(PtyPeerTest, ChunksAndLateRepliesRunOnTheProgramsClock) {
  testing_support::FastClockScope fast(1000);
  sim::PtyPeer peer(3);
  peer.SetResponder([](const std::string&) {
    // A minute on the fast clock is 60 ms of real time.
    return sim::Reply::Text("A\r").After(1min, "B\r");
  });
  ProgramSide program(3);
  program.Write("GO\r");
  EXPECT_EQ(program.Read(4), "A\rB\r");

  peer.SetLateDelay(2min);
  peer.SetFault(sim::Fault::Late, 1);
  auto start = fast.clock().SteadyNow();
  program.Write("GO\r");
  EXPECT_EQ(program.Read(4), "A\rB\r");
  EXPECT_GE(fast.clock().SteadyNow() - start, 3min);
  EXPECT_EQ(peer.GetFault(), sim::Fault::None);  // it was for one reply
}

TEST_F(PtyPeerTest, FaultSwitchesTable) {
  struct Case {
    const char* name;
    sim::Fault fault;
    std::string expected;
  } cases[] = {
      {"none", sim::Fault::None, "VALUE=42\r"},
      {"garbage", sim::Fault::Garbage, "#?GARBAGE?#\r"},
      {"partial", sim::Fault::Partial, "VALU"},
      {"silent", sim::Fault::Silent, ""},
      // One byte flipped, its place and timing kept: 'V' ^ 0x2E.
      {"damaged", sim::Fault::Damaged, "xALUE=42\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::PtyPeer peer(4);
    peer.SetResponder([](const std::string&) { return sim::Reply::Text("VALUE=42\r"); });
    peer.SetFault(c.fault);
    ProgramSide program(4);
    program.Write("Q\r");
    ASSERT_TRUE(peer.WaitForCommands(1));
    EXPECT_EQ(program.Read(c.expected.size()), c.expected);
    // Nothing beyond it arrives, and the command is on record either way.
    EXPECT_EQ(program.ReadQuietly(50ms), "");
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"Q"});
    EXPECT_EQ(peer.SentBytes(), c.expected);
  }
}

// The damage lands on the byte asked for across the chunks of a reply (the
// last byte when the reply is shorter), and only replies to the commands
// named are spoiled.
TEST_F(PtyPeerTest, DamageHitsOneByteOfTheNamedCommandsReplies) {
  sim::PtyPeer peer(6);
  peer.SetResponder([](const std::string& c) {
    return sim::Reply::Text(c + "\r").After(std::chrono::milliseconds(1), "!" + c + "\r");
  });
  peer.SetFaultCommands("P");
  peer.SetDamage(3);
  peer.SetFault(sim::Fault::Damaged, 2);
  ProgramSide program(6);
  program.Write("Q\r");
  EXPECT_EQ(program.Read(5), "Q\r!Q\r");
  program.Write("P1\r");
  EXPECT_EQ(program.Read(7), "P1\r\x0fP1\r");
  peer.SetDamage(100, 0x01);
  program.Write("P2\r");
  EXPECT_EQ(program.Read(7), "P2\r!P2\x0c");
  program.Write("P3\r");  // both damaged replies are used up
  EXPECT_EQ(program.Read(7), "P3\r!P3\r");
}

TEST_F(PtyPeerTest, FaultsActOnRepliesOnlyAndCountThem) {
  sim::PtyPeer peer(5);
  peer.SetResponder([](const std::string& c) {
    return c.starts_with("SET") ? sim::Reply::None() : sim::Reply::Text(c + "!\r");
  });
  peer.SetGarbage("??\r");
  peer.SetFault(sim::Fault::Garbage, 2);
  ProgramSide program(5);
  program.Write("SET1\rA\rSET2\rB\rC\r");
  EXPECT_EQ(program.Read(9), "??\r??\rC!\r");
}

// A test waits for a command and then switches the fault: the switch is for
// the commands after it, even while the responder is still at work on this one.
TEST_F(PtyPeerTest, AFaultChangedAfterACommandArrivedIsForTheNextCommand) {
  sim::PtyPeer peer(8);
  platform::Event arrived, release;
  peer.SetResponder([&](const std::string& c) {
    if (c == "FIRST") {
      arrived.Set();
      EXPECT_TRUE(release.Wait(std::chrono::seconds(10)));
    }
    return sim::Reply::Text(c + "-OK\r");
  });
  peer.SetFault(sim::Fault::Silent);
  ProgramSide program(8);
  program.Write("FIRST\r");
  ASSERT_TRUE(arrived.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"FIRST"});
  // Not through the responder yet: it has not arrived for a test's waiting.
  EXPECT_FALSE(peer.WaitForCommands(1, std::chrono::milliseconds(0)));
  peer.SetFault(sim::Fault::None);
  release.Set();
  ASSERT_TRUE(peer.WaitForCommands(1));
  program.Write("SECOND\r");
  EXPECT_EQ(program.Read(10), "SECOND-OK\r");
  EXPECT_EQ(peer.SentBytes(), "SECOND-OK\r");
  EXPECT_EQ(peer.GetFault(), sim::Fault::None);
}

TEST_F(PtyPeerTest, DisconnectKillsTheLine) {
  sim::PtyPeer peer(6);
  peer.SetResponder([](const std::string&) { return sim::Reply::Text("OK\r"); });
  peer.SetFault(sim::Fault::Disconnect);
  ProgramSide program(6);
  // The line may die while this write still drains: its result is not looked at.
  size_t sent = 0;
  program.line.Write(reinterpret_cast<const uint8_t*>("HELLO\r"), 6, 10s, sent);
  ASSERT_TRUE(peer.WaitForCommands(1));
  EXPECT_TRUE([&] {
    for (int i = 0; i < 1000 && peer.IsConnected(); ++i) std::this_thread::sleep_for(10ms);
    return !peer.IsConnected();
  }());
  // The program's side sees a hang-up, and writes fail.
  pollfd p{program.line.Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  size_t written = 0;
  EXPECT_NE(program.line.Write(reinterpret_cast<const uint8_t*>("X"), 1, 1s, written), 0);
  EXPECT_EQ(peer.SentBytes(), "");
  // And the next opener finds nothing there. Looked at while the program
  // still holds its end: the number is free for the next pair only once the
  // last end is closed, and other tests running beside this one take it.
  platform::SerialLine again;
  EXPECT_NE(again.Open(peer.SlavePath()), 0);
  program.line.Close();
}

TEST_F(PtyPeerTest, UnaskedBytesAndWhatTheProgramHasNotRead) {
  sim::PtyPeer peer(7);
  ProgramSide program(7);
  peer.Send("!E2:5\r");
  ASSERT_TRUE(peer.WaitForSent(6));
  EXPECT_TRUE([&] {
    for (int i = 0; i < 1000 && peer.PendingForProgram() < 6; ++i) std::this_thread::sleep_for(1ms);
    return peer.PendingForProgram() == 6;
  }());
  EXPECT_EQ(program.Read(6), "!E2:5\r");
  EXPECT_EQ(peer.PendingForProgram(), 0);

  // The pty keeps the rate the program asked for.
  platform::SerialLineSettings asked;
  asked.baud = 115200;
  ASSERT_FALSE(program.line.Configure(asked));
  platform::SerialLineSettings seen;
  ASSERT_TRUE(peer.LineSettings(seen));
  EXPECT_EQ(seen.baud, 115200);
}

// A device that hears only at one rate: what comes at another rate is
// recorded but makes no command, and does not run into the next one.
TEST_F(PtyPeerTest, HearsOnlyAtItsRate) {
  sim::PtyPeer peer(8);
  peer.HearOnlyAt(38400);
  peer.SetResponder([](const std::string& command) { return sim::Reply::Text(command + "!\r"); });
  ProgramSide program(8);  // at 9600
  EXPECT_FALSE(peer.HearsTheLine());
  program.Write("memchk\rmem");
  EXPECT_EQ(program.ReadQuietly(200ms), "");
  platform::SerialLineSettings fast;
  fast.baud = 38400;
  ASSERT_FALSE(program.line.Configure(fast));
  EXPECT_TRUE(peer.HearsTheLine());
  program.Write("memchk\r");
  EXPECT_EQ(program.Read(8), "memchk!\r");
  EXPECT_EQ(peer.Commands(), std::vector<std::string>{"memchk"});
  EXPECT_EQ(peer.ReceivedBytes(), "memchk\rmemmemchk\r");
}

}  // namespace

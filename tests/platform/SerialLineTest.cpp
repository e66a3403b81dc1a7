// Serial lines on a pseudo-terminal: exclusive use, the purge, exact rates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "support/TestSupport.h"

namespace {

class PtyPair {
 public:
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
        ptsname_r(master, name, sizeof name) == 0)
      path = name;
  }
  ~PtyPair() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

bool WaitPending(int fd, int count) {
  for (int i = 0; i < 5000; ++i) {
    if (platform::PendingInput(fd) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SerialLineTest, OneOpenerAtATime) {
  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  platform::SerialLine first, second;
  EXPECT_EQ(platform::ProbeSerialDevice(pty.path), platform::SerialProbe::Free);
  ASSERT_EQ(first.Open(pty.path), 0);
  EXPECT_EQ(second.Open(pty.path), EBUSY);
  EXPECT_EQ(platform::ProbeSerialDevice(pty.path), platform::SerialProbe::Busy);
  first.Close();
  EXPECT_EQ(second.Open(pty.path), 0);
  EXPECT_EQ(platform::ProbeSerialDevice("/dev/corvane-no-such-port"),
            platform::SerialProbe::Absent);
  EXPECT_EQ(second.Open(""), ENOENT);
}

// An open that fails names the port, its device and why; a line in use
// names the program that holds it, or says that it is this program's own
// connection.
TEST(SerialLineTest, OpenFailuresSayWhy) {
  PtyPair pty;
  platform::SerialLine holder, second;
  ASSERT_EQ(holder.Open(pty.path), 0);
  const int busy = second.Open(pty.path);
  ASSERT_EQ(busy, EBUSY);
  EXPECT_EQ(platform::SerialOpenFailureText(3, pty.path, busy),
            "COM3 (" + pty.path + "): in use by this program's own connection; disconnect first");
  holder.Close();
  // Another program: a child that holds the line until told to end.
  int ready[2], quit[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::SerialLine line;
    const char ok = line.Open(pty.path) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    char c;
    if (read(quit[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  char name[64] = {};
  FILE* comm = std::fopen("/proc/self/comm", "r");
  ASSERT_NE(comm, nullptr);
  ASSERT_NE(std::fgets(name, sizeof name, comm), nullptr);
  std::fclose(comm);
  std::string program(name);
  program.erase(program.find_last_not_of('\n') + 1);
  EXPECT_EQ(second.Open(pty.path), EBUSY);
  EXPECT_EQ(platform::SerialOpenFailureText(3, pty.path, EBUSY),
            "COM3 (" + pty.path + "): in use by another program (" + program + ", pid " +
                std::to_string(child) + ")");
  ASSERT_EQ(write(quit[1], "q", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
  const int absent = second.Open("/dev/corvane-no-such-port");
  EXPECT_EQ(platform::SerialOpenFailureText(7, "/dev/corvane-no-such-port", absent),
            "COM7 (/dev/corvane-no-such-port): no such device");
  EXPECT_EQ(platform::SerialOpenFailureText(2, "/dev/ttyS1", EACCES)
                .rfind("COM2 (/dev/ttyS1): permission denied (", 0),
            0u);
}

TEST(SerialLineTest, FlushInputDropsWhatWasNotRead) {
  PtyPair pty;
  platform::SerialLine line;
  ASSERT_EQ(line.Open(pty.path), 0);
  ASSERT_FALSE(line.Configure({}));
  ASSERT_EQ(write(pty.master, "OLD\r", 4), 4);
  ASSERT_TRUE(WaitPending(line.Fd(), 4));
  EXPECT_EQ(line.FlushInput(), 0);
  EXPECT_EQ(platform::PendingInput(line.Fd()), 0);
  ASSERT_EQ(write(pty.master, "NEW", 3), 3);
  ASSERT_TRUE(WaitPending(line.Fd(), 3));
  uint8_t buffer[16];
  EXPECT_EQ(line.ReadAvailable(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "NEW");
  EXPECT_EQ(line.ReadAvailable(buffer, sizeof buffer), 0);

  // Written bytes reach the other end as they are, in raw mode.
  size_t written = 0;
  const uint8_t bytes[] = {'#', '0', 'S', 0x00, 0xFF, '\r', '\n'};
  EXPECT_EQ(line.Write(bytes, sizeof bytes, std::chrono::seconds(10), written), 0);
  EXPECT_EQ(written, sizeof bytes);
  char got[16];
  pollfd p{pty.master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_EQ(read(pty.master, got, sizeof got), static_cast<ssize_t>(sizeof bytes));
  EXPECT_EQ(std::string(got, sizeof bytes), std::string(reinterpret_cast<const char*>(bytes), 7));
}

// The Omega's line (7 data bits, odd parity) on a simulator's
// pseudo-terminal, connected again and again as after a schedule or a
// manual run: a pseudo-terminal takes no framing, and asking it again for
// the framing it did not take must not fail the set-up ("SetCommState()
// failed ... error code 22" on the second connect).
TEST(SerialLineTest, ALineWithParityConnectsAgainAndAgain) {
  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  const platform::SerialLineSettings framings[] = {{9600, 'o', 7, 0},
                                                   {9600, 'o', 7, 0},
                                                   {9600, 'e', 7, 2},
                                                   {9600, 'n', 8, 0},
                                                   {9600, 'o', 7, 0}};
  int connect = 0;
  for (const auto& s : framings) {
    SCOPED_TRACE(++connect);
    platform::SerialLine line;
    ASSERT_EQ(line.Open(pty.path), 0);
    const auto error = line.Configure(s);
    EXPECT_FALSE(error) << error.step << " failed with error code " << error.code;
    platform::SerialLineSettings back;
    ASSERT_TRUE(platform::ReadLineSettings(line.Fd(), back));
    EXPECT_EQ(back.baud, 9600);
    EXPECT_EQ(back.stopBits, s.stopBits);
  }
}

TEST(SerialLineTest, RatesWithAndWithoutATermiosConstant) {
  PtyPair pty;
  platform::SerialLine line;
  ASSERT_EQ(line.Open(pty.path), 0);
  for (int baud : {300, 9600, 14400, 28800, 57600, 115200, 152000}) {
    SCOPED_TRACE(baud);
    platform::SerialLineSettings s;
    s.baud = baud;
    s.stopBits = 2;
    ASSERT_FALSE(line.Configure(s));
    platform::SerialLineSettings back;
    ASSERT_TRUE(platform::ReadLineSettings(line.Fd(), back));
    EXPECT_EQ(back.baud, baud);
    EXPECT_EQ(back.stopBits, 2);
  }
  struct Bad {
    int baud, dataBits;
    char parity;
    int stopBits;
  } bad[] = {
      {0, 8, 'n', 0}, {9600, 4, 'n', 0}, {9600, 9, 'n', 0}, {9600, 8, 'm', 0}, {9600, 8, 'n', 3}};
  for (const auto& b : bad) {
    auto error = line.Configure({b.baud, b.parity, b.dataBits, b.stopBits});
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_STREQ(error.step, "BuildCommDCB()");
  }
  // No modem lines on a pty.
  EXPECT_FALSE(line.AssertRts());
}

}  // namespace

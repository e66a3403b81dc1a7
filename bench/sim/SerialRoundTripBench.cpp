// Command-to-reply round trip through the serial layer over a pseudo-terminal
// (device SendCommand -> comm thread -> peer -> comm thread -> caller), at two
// line rates, beside the bare write-read time of the pty itself. A pty takes
// the rate but does not apply it, so both rates show the layer's own cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "hardware/serial/SerialTestDevice.h"
#include "platform/SerialPort.h"
#include "sim/PtyPeer.h"

namespace {

void ReadExactly(int fd, char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("pty read timed out");
    ssize_t n = read(fd, buffer + got, count - got);
    if (n > 0) got += static_cast<size_t>(n);
  }
}

void BM_PtyBareWriteRead(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  char name[128];
  if (master < 0 || grantpt(master) || unlockpt(master) || ptsname_r(master, name, sizeof name)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  int slave = open(name, O_RDWR | O_NOCTTY);
  platform::MakeRaw(slave);
  const char command[] = "PING\r";
  const char reply[] = "PING-OK\r";
  char buffer[16];
  for (auto _ : state) {
    if (write(slave, command, 5) != 5) break;
    ReadExactly(master, buffer, 5);
    if (write(master, reply, 8) != 8) break;
    ReadExactly(slave, buffer, 8);
  }
  close(slave);
  close(master);
}
BENCHMARK(BM_PtyBareWriteRead)->UseRealTime();

void BM_CommandReplyRoundTrip(benchmark::State& state) {
  testing_support::ScopedEnvironment env;
  serial_test::TestLog log;
  log.log->SetLogLevel(2);  // traffic lines would time the log
  sim::PtyPeer peer(1);
  peer.SetResponder([](const std::string& c) { return sim::Reply::Text(c + "-OK\r"); });
  serial_test::TestLineDevice device(log.log, 1);
  _COM_SETTINGS settings = device.GetCOMSettings();
  settings.baud = static_cast<int>(state.range(0));
  device.SetCOMSettings(settings);
  if (!device.OpenDevice()) {
    state.SkipWithError("cannot open the port");
    return;
  }
  for (auto _ : state) {
    if (!device.SendCommand("PING", false, true)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  device.CloseDevice();
}
BENCHMARK(BM_CommandReplyRoundTrip)->Arg(9600)->Arg(115200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// COM-port discovery over the settings store's COM map.
#include <gtest/gtest.h>

#include <algorithm>

#include "hardware/serial/ComPortDiscovery.h"
#include "hardware/serial/SerialPort.h"
#include "sim/PtyPeer.h"
#include "support/TestSupport.h"

namespace {

bool Contains(const std::vector<int>& v, int n) {
  return std::find(v.begin(), v.end(), n) != v.end();
}

TEST(ComPortDiscoveryTest, ListsPresentPortsBusyOnesIncludedInOrder) {
  testing_support::ScopedEnvironment env;
  sim::PtyPeer com1(201), com3(203), com10(210);
  env.settings().WriteString("Serial Ports", "COM205", "/dev/corvane-no-such-port");
  testing_support::WriteFile(env.root() / "plain", "x");
  env.settings().WriteString("Serial Ports", "COM206", (env.root() / "plain").string());

  CSerialPort holder;  // another program has COM203 open
  ASSERT_TRUE(holder.InitPort(203, 9600, 0, 8, 0, EV_RXCHAR, 512));

  std::vector<int> ports;
  ASSERT_TRUE(EnumerateComPorts(ports));
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_TRUE(Contains(ports, 201));
  EXPECT_TRUE(Contains(ports, 203));
  EXPECT_TRUE(Contains(ports, 210));
  EXPECT_FALSE(Contains(ports, 205));  // no device
  EXPECT_FALSE(Contains(ports, 206));  // not a terminal

  // The probe left nothing held: the busy port is still the holder's only.
  CSerialPort other;
  EXPECT_FALSE(other.InitPort(203, 9600, 0, 8, 0, EV_RXCHAR, 512));
  EXPECT_TRUE(other.InitPort(201, 9600, 0, 8, 0, EV_RXCHAR, 512));
}

}  // namespace

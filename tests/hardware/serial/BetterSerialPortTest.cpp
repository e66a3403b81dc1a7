// The callback serial port.
#include <gtest/gtest.h>

#include <mutex>

#include "SerialTestDevice.h"
#include "hardware/serial/BetterSerialPort.h"
#include "sim/PtyPeer.h"

using namespace serial_test;

namespace {

// The environment, log and peer are declared before the port, so they exist when it is created and
// are destroyed after it.
class BetterSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _COM_SETTINGS s;
    InitCOMSettings(s);
    // Must match the number the peer was created with.
    s.port = 8;
    port->SetCOMSettings(s);
    ASSERT_TRUE(port->InitPortFromSettings());
    ASSERT_TRUE(port->StartMonitoring());
  }
  std::string Received() {
    // The callback may run on the port's thread, so the text is copied under the same lock that
    // guards appending.
    std::lock_guard lock(m_lock);
    return m_received;
  }
  void Collect() {
    port->SetRxCallback([this](char c) {
      std::lock_guard lock(m_lock);
      m_received += c;
    });
  }

  testing_support::ScopedEnvironment env;
  TestLog log;
  sim::PtyPeer peer{8};
  std::shared_ptr<CBetterSerialPort> port = std::make_shared<CBetterSerialPort>(log.log);
  std::mutex m_lock;
  std::string m_received;
};

TEST_F(BetterSerialPortTest, BytesGoToTheCallback) {
  Collect();
  ASSERT_TRUE(port->QueueWrite("I?\r"));
  // Answers only once the command has arrived, which shows that the port's thread is already
  // serving.
  ASSERT_TRUE(peer.WaitForCommands(1));
  peer.Send("1\r!P:3\r");
  EXPECT_TRUE(WaitUntil([&] { return Received() == "1\r!P:3\r"; }));
  EXPECT_NE(log.Text().find("CBetterSerialPort::InitPort() COM8 initialized."), std::string::npos);
}

TEST_F(BetterSerialPortTest, ByteWithoutCallbackIsLoggedAndDropped) {
  // Make sure the thread serves before sending unasked bytes.
  ASSERT_TRUE(port->QueueWrite("X\r"));
  peer.Send("Q");
  // Waiting for the log line here, and again for R, keeps each byte with its own callback; a late
  // R would otherwise be collected in front of the S.
  EXPECT_TRUE(WaitUntil([&] {
    return log.Text().find(
               "CBetterSerialPort::ReceiveChar() Exception calling rx callback with "
               "character Q.") != std::string::npos;
  }));
  // A throwing callback is caught the same way; the thread goes on.
  port->SetRxCallback([](char) { throw std::runtime_error("bad"); });
  peer.Send("R");
  EXPECT_TRUE(WaitUntil([&] { return log.Text().find("with character R.") != std::string::npos; }));
  Collect();
  peer.Send("S");
  EXPECT_TRUE(WaitUntil([&] { return Received() == "S"; }));
  EXPECT_TRUE(port->IsThreadAlive());
}

TEST_F(BetterSerialPortTest, TextMustFitTheBufferWithItsTerminator) {
  // 511 characters and the terminator fill 512 bytes exactly; one more character is refused.
  std::string fits(511, 'a');
  EXPECT_TRUE(port->QueueWrite(fits));
  EXPECT_TRUE(port->QueueWrite("bc"));  // no remainder of the first text
  EXPECT_FALSE(port->QueueWrite(std::string(512, 'z')));
  ASSERT_TRUE(peer.WaitForCommands(0));
  // 511 bytes of the first text plus 2 of the second; the refused text adds none.
  EXPECT_TRUE(WaitUntil([&] { return peer.ReceivedBytes().size() >= 513; }));
  EXPECT_EQ(peer.ReceivedBytes(), fits + "bc");
  EXPECT_NE(log.Text().find("CBetterSerialPort::QueueWrite() A message of 512 bytes does not fit"),
            std::string::npos);
}

TEST_F(BetterSerialPortTest, UnInitPortEndsTheThread) {
  // Monitoring is stopped before the port is closed; afterwards a write is refused instead of
  // being queued.
  port->StopMonitoring();
  port->UnInitPort();
  EXPECT_FALSE(port->IsThreadAlive());
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->QueueWrite("late"));
  EXPECT_NE(log.Text().find("CBetterSerialPort::UnInitPort() COM8 uninitialized."),
            std::string::npos);
}

}  // namespace

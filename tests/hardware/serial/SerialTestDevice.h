#pragma once
// A minimal device on the serial layer: commands end with CR, replies are
// CR-ended lines, any line answers the command awaiting it.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appbase/log/LogFile.h"
#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"
#include "support/TestSupport.h"

namespace serial_test {

class TestLineDevice : public CSerialPort, public CSerialDevice {
 public:
  TestLineDevice(std::shared_ptr<CLogFile> log, int port) : CSerialPort(std::move(log)) {
    AttachPort(*this);
    _COM_SETTINGS s;
    InitCOMSettings(s);
    s.port = port;
    SetCOMSettings(s);
  }
  ~TestLineDevice() override { CloseDevice(); }

  bool SendCommand(const char* command, bool, bool waitForReply, int length = -1) override {
    return Exchange("CTestDevice", command, length, "\r", waitForReply, timeout);
  }
  bool OpenDevice() override {
    std::lock_guard lock(m_operation);
    return OpenPort("CTestDevice");
  }
  bool CloseDevice() override {
    std::lock_guard lock(m_operation);
    return ClosePort();
  }
  // Probes like the devices do: the given settings for one open, an
  // identity query, and the device's own settings back.
  bool TestCOMSettings(const _COM_SETTINGS& settings) override {
    CScopedCOMSettings probe(*this, settings);
    if (!OpenDevice()) return false;
    bool answered = SendCommand("ID", false, true);
    CloseDevice();
    return answered;
  }
  void ProcessChar(char c) override {
    if (onChar && onChar(c)) return;
    AssembleLine(c, '\r');
  }
  void ProcessString() override {
    std::lock_guard lock(m_csReceive);
    m_lines.push_back(m_strReceiveBuffer);
    LogReceivedLine("CTestDevice");
    if (!IsReplyAwaited()) return;
    m_strReplyText = m_strReceiveBuffer;
    CompleteReply();
  }

  std::string Reply() const {
    std::lock_guard lock(m_csReceive);
    return m_strReplyText;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(m_csReceive);
    return m_lines;
  }
  bool HasLine(const std::string& line) const {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }
  // Waits (real time) until the line has arrived.
  bool WaitForLine(const std::string& line,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (HasLine(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Runs on the comm thread before each byte is assembled; true: the byte
  // is consumed.
  void SetOnChar(std::function<bool(char)> hook) {
    std::lock_guard lock(m_csPort);  // ProcessChar runs under it
    onChar = std::move(hook);
  }
  // Replies that must come run on a long time-out: a fast clock shortens it.
  std::chrono::milliseconds timeout{std::chrono::hours(10)};

  using CSerialPort::m_strLastCommand;

 private:
  std::function<bool(char)> onChar;
  std::mutex m_operation;
  std::vector<std::string> m_lines;
};

// Waits (real time) until `done` holds.
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A log in a temporary folder, at the most detailed level.
struct TestLog {
  testing_support::TempDir dir;
  std::shared_ptr<CLogFile> log =
      std::make_shared<CLogFile>((dir.path() / "logs").string(), "Test", 4);
  std::string Text() {
    log->Flush();
    std::string all;
    for (const auto& p : log->GetLogFilePaths()) all += testing_support::ReadFile(p);
    return all;
  }
};

}  // namespace serial_test

#pragma once
// What the filter-wheel device tests share: a private settings store (which
// also holds the COM map of the simulators), a log to read back, time-outs
// set through the store, and waits.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "appbase/log/LogFile.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/serial/ComSettings.h"
#include "hardware/serial/SerialTestDevice.h"
#include "support/TestSupport.h"

namespace device_test {

inline _COM_SETTINGS Port(int com) {
  _COM_SETTINGS s;
  InitCOMSettings(s);
  s.port = com;
  return s;
}

using serial_test::WaitUntil;

class DeviceTest : public ::testing::Test {
 protected:
  // Writes the motor's time-outs where its constructor reads them.
  void SetMotorTimeouts(const SmartMotorTimeouts& t) {
    auto& s = env.settings();
    s.WriteInt("Filterwheel Timeouts", "Echo", t.echo);
    s.WriteInt("Filterwheel Timeouts", "Command", t.command);
    s.WriteInt("Filterwheel Timeouts", "Filter Change", t.filterChange);
    s.WriteInt("Filterwheel Timeouts", "Reset", t.reset);
    s.WriteInt("Filterwheel Timeouts", "Home", t.home);
    s.WriteInt("Filterwheel Timeouts", "Instrument Report", t.report);
  }
  void SetOmegaTimeout(int ms) { env.settings().WriteInt("Omega Timeouts", "Default", ms); }

  std::string LogText() {
    log->Flush();
    std::string all;
    for (const auto& p : log->GetLogFilePaths()) all += testing_support::ReadFile(p);
    return all;
  }
  bool LogHas(const std::string& text) { return LogText().find(text) != std::string::npos; }
  int ErrorLines() {
    std::string text = LogText();
    int n = 0;
    for (size_t at = text.find("[ERROR]"); at != std::string::npos;
         at = text.find("[ERROR]", at + 1))
      ++n;
    return n;
  }

  testing_support::ScopedEnvironment env;
  testing_support::TempDir logDir;
  std::shared_ptr<CLogFile> log = std::make_shared<CLogFile>(logDir.path().string(), "Test", 4);
};

}  // namespace device_test

#pragma once
// The SmartMotor that turns a filter wheel, works its shutter and reads its
// light sensor. The PC assigns program variables ("g=3") and calls the motor
// program's numbered subroutines ("GOSUB4"); the program echoes every command
// once echo is on and answers with short tagged lines.
//
// Each operation holds the operation lock (re-entrant) for its whole
// exchange; the port's comm thread runs ProcessChar and ProcessString. The
// hand-over between the two is the five events, armed on the comm thread as
// the command goes out, so a line that arrives before then (a late reply to
// an exchange that timed out) answers nothing.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hardware/devices/DeviceProfile.h"
#include "hardware/devices/SmartMotorProtocol.h"
#include "hardware/instrument/InstrumentSettings.h"
#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"
#include "platform/Event.h"

namespace platform {
class MessageTarget;
}

// Where WM_MOTOR_FATAL goes after a motor reported a fatal error (the main
// window; null: nowhere). Posted, so a device thread never waits for it;
// once unset, the old target is no longer used.
void SetSmartMotorFatalTarget(platform::MessageTarget* target);
platform::MessageTarget* GetSmartMotorFatalTarget();

class CSmartMotor : public CSerialPort, public CSerialDevice {
 public:
  explicit CSmartMotor(std::shared_ptr<CLogFile> log = nullptr,
                       DeviceProfile profile = DeviceProfile::Corvane());
  ~CSmartMotor() override;

  bool TestCOMSettings(const _COM_SETTINGS& settings) override;
  // Writes the six time-outs to "Filterwheel Timeouts" (not in the service tool).
  virtual void SaveTimeouts();
  virtual bool GetCurrentFilter(int* filter);
  virtual bool OpenShutter();
  virtual bool CloseShutter();
  virtual bool GetShutterState(int* state);  // 1 open, 0 closed

  void ProcessString() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  bool OpenDevice() override;
  bool CloseDevice() override;
  void ProcessChar(char c) override;

  // Turns the wheel to the 1-based position; true only when the motor
  // reports that position.
  bool ChangeFilter(int position);
  bool GetLightSensorState(int* state);
  bool Home();
  // "GOSUB100"; on success also sets the time-outs by the number of filters.
  bool GetInstrumentReport(_INSTRUMENT_INFO& report);
  bool SetInstrumentReport(const _INSTRUMENT_INFO& report);
  // "Z" (waiting when `wait`), then echo on again and, when asked and the
  // banner came, the instrument report.
  bool Reset(bool wait, bool getReport, _INSTRUMENT_INFO* report);
  // Resets on a worker thread that sets `done` or `failed` when it ends.
  // The events must outlive the thread (the motor joins it when it goes).
  // With a report record the thread reads the report into it.
  bool StartResetThread(platform::Event* done, platform::Event* failed,
                        std::shared_ptr<_INSTRUMENT_INFO> report);
  // Waits until a running reset thread has ended.
  void JoinResetThread();
  bool EnableEcho();
  // Opens quietly, asks "RP" (then "RPA") and closes: is a motor there?
  bool Detect();

  SmartMotorTimeouts GetTimeouts() const;
  void SetTimeouts(const SmartMotorTimeouts& timeouts);
  _INSTRUMENT_INFO GetReportRecord() const;

 protected:
  // Assigns d and calls the shutter subroutine; the state the motor reports.
  bool ShutterCommand(int d, const char* subroutine, int* state);
  bool SetShutter(const char* className, int d, const char* subroutine);
  const DeviceProfile& Profile() const { return m_profile; }

  void OnBeforeWrite() override;

 private:
  // Writes one command: "%s\r", with the echo and reply to be awaited.
  bool ConstructSendCommand(const std::string& command, bool expectEcho, bool waitForReply);
  // One exchange of SendCommand; `unparsed` when the reply came but did not
  // match its pattern.
  bool SendOnce(const std::string& text, bool expectEcho, bool waitForReply, bool& unparsed);
  void EndExchange();
  void CompleteMotorReply(bool parsed);
  void FatalPath();
  void ResetThread(platform::Event* done, platform::Event* failed,
                   std::shared_ptr<_INSTRUMENT_INFO> report);
  int ReplyTimeoutFor(const std::string& command) const;

  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const DeviceProfile m_profile;
  std::recursive_mutex m_csOperation;
  platform::Event m_hAwaitingEcho;
  platform::Event m_hEchoReceived;
  platform::Event m_hAwaitingReplyEvent;
  platform::Event m_hReplyReceivedEvent;
  platform::Event m_hFatal;

  // Guarded by the command lock.
  _INSTRUMENT_INFO m_report;
  std::string m_strDebug;
  bool m_bReportInProgress = false;
  bool m_bExpectEcho = false;   // the command going out expects an echo
  bool m_bExpectReply = false;  // ... and a reply
  bool m_bReplyParsed = true;   // the completed reply matched its pattern

  mutable std::mutex m_timeoutLock;
  SmartMotorTimeouts m_timeouts;
  std::atomic<bool> m_bQuiet{false};

  std::mutex m_threadLock;
  std::jthread m_resetThread;
};

// The older motor program: the shutter is subroutine 1.
class CSmartMotorLegacy : public CSmartMotor {
 public:
  using CSmartMotor::CSmartMotor;
  bool OpenShutter() override;
  bool CloseShutter() override;
  bool GetShutterState(int* state) override;
};

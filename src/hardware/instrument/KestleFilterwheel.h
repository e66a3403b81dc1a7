#pragma once
// The Kestle imager's filter wheel: wheel and temperature controller answer
// on one serial line through one controller board. Commands are ASCII lines
// ended by a carriage return; the board answers in CR-ended lines. An
// acknowledged command is first answered by a decimal acknowledgement (1
// accepted, anything else an error code); a query by one reply line. Lines
// beginning "!E2:" are error reports of the temperature controller and never
// answer a command.
//
// Received lines are queued in arrival order, and the queue is emptied
// before each command is written, so an acknowledgement and a reply that
// arrive back to back are both seen, in order, and a line that arrives
// between the write and the wait is not lost.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/instrument/InstrumentBase.h"

class CBetterSerialPort;

struct KESTLE_IDENTIFICATION {
  std::string maker;
  std::string model;
  std::string version;
  std::string serialNumber;
};

namespace kestle {
// The temperature of a value never read.
inline constexpr double kUnknown = 2.2250738585072014e-308;
// Four fields split at the first three commas; false with fewer commas.
bool ParseIdentification(const std::string& text, KESTLE_IDENTIFICATION& id);
// The name of the code in an "!E2:%d" line; "UNKNOWN_ERROR" without a
// number, an empty name for a code not in the table.
bool ParseErrorCode(const std::string& text, int& code);
const char* ErrorName(int code);
// Three significant digits, the shorter of plain and exponent notation.
std::string FormatSetpoint(double value);
}  // namespace kestle

class CKestleFilterwheel : public CInstrumentBase {
 public:
  explicit CKestleFilterwheel(std::shared_ptr<CLogFile> log = nullptr);
  ~CKestleFilterwheel() override;

  bool TestInstrumentCOMSettings(_COM_SETTINGS settings) override;
  bool TestTempControllerCOMSettings(_COM_SETTINGS settings) override;
  void SetInstrumentCOMSettings(_COM_SETTINGS settings) override;
  void SetTempControllerCOMSettings(_COM_SETTINGS settings) override;
  bool Reset(bool wait, bool async, platform::Event* done, platform::Event* failed) override;
  bool GetInstrumentReport(_INSTRUMENT_INFO& report) override;
  bool SetInstrumentReport(_INSTRUMENT_INFO report) override;
  bool GetShutterState(int* state) override;
  bool SetShutterState(int state) override;
  bool ChangeFilter(int position) override;
  bool GetCurrentFilter(int* position) override;
  bool GetCurrentTemperature(double* celsius) override;
  double GetLastTemperature() override;
  bool GetTemperatureSetpoint(double* celsius) override;
  bool SetTemperatureSetpoint(double celsius) override;
  bool GetLightSensorState(int* state) override;
  bool Connect() override;
  bool ConfigureTemperatureControl() override;
  bool Disconnect() override;

  // Connect with the final error of a command that failed five attempts
  // kept out of the log (probing ports that hold no Kestle board).
  bool ConnectQuiet(bool quiet);
  bool IdentifyWheel(KESTLE_IDENTIFICATION& id);
  bool IdentifyTempController(KESTLE_IDENTIFICATION& id);
  bool ParseIdentificationString(const std::string& text, KESTLE_IDENTIFICATION& id);
  std::string ParseTempControllerError(const std::string& text);
  bool SetSpeedMode(int mode);

  // Whether a reply line reads as the answer it should be.
  using ReplyCheck = std::function<bool(const std::string& reply)>;
  // Up to five attempts of write, acknowledgement and reply. A reply that
  // `readable` refuses (a byte damaged on the line) costs an attempt, as a
  // missing one does.
  bool SendCommand(const std::string& command, bool expectAck, bool waitReply, std::string& reply,
                   std::chrono::milliseconds timeout, const ReplyCheck& readable = nullptr);
  bool SendCommand(const std::string& command, bool expectAck, std::chrono::milliseconds timeout);
  bool SendCommandWaitForAck(const std::string& command, bool expectAck,
                             std::chrono::milliseconds timeout);
  bool WaitForResponse(std::string& reply, std::chrono::milliseconds timeout);
  void OnRxChar(char c);

  std::shared_ptr<CBetterSerialPort> GetPort() const { return m_port; }

 private:
  bool TestConnection();
  // Drops the line being received and every queued line.
  void DiscardReceived();
  bool NextLine(std::string& line, std::chrono::milliseconds timeout);
  bool ReadNumber(const char* command, const char* what, double& value, std::atomic<double>& last);
  // The line's port and device for the time-out lines.
  std::string PortText() const;

  std::shared_ptr<CBetterSerialPort> m_port;
  std::recursive_mutex m_commandMutex;
  std::mutex m_lineMutex;
  std::string m_line;
  std::mutex m_pendingMutex;
  std::string m_pendingCommand;
  std::mutex m_responseMutex;
  std::condition_variable m_responseCv;
  std::deque<std::string> m_responses;
  std::string m_response;  // the last line taken
  // Read by the view's poll without waiting for a running exchange.
  std::atomic<double> m_lastTemperature{kestle::kUnknown};
  std::atomic<double> m_lastSetpoint{kestle::kUnknown};
  int m_controllerErrors = 0;  // under m_responseMutex
  std::atomic<bool> m_quiet{false};
};

#pragma once
// The shutter controllers of single-position instruments, three
// generations: CShutterBoxDeviceLegacy ("shutterbox"), CShutterBoxDevice
// ("shutterbox26") and CShutterController3 ("shutterbox30").
//
// Commands carry no terminator (the shutter commands hold the bytes 0x00 and
// 0xFF); replies are lines ended by a carriage return, except the state
// query "#0R", answered by exactly two raw bytes, and on the version-3
// controller "!0TM?" (eight raw bytes) and "!0D" (lines ended by a line
// feed, in which the two bytes after "rbk=" or "lsa=" are raw).
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/devices/DeviceProfile.h"
#include "hardware/instrument/InstrumentSettings.h"
#include "hardware/serial/SerialDevice.h"
#include "hardware/serial/SerialPort.h"

class CLogFile;

// Pure parts of the protocol, shared with the tests and the simulator.
namespace shutter {
inline constexpr char kOpen[5] = {'#', '0', 'S', '\x01', '\xFE'};
inline constexpr char kClose[5] = {'#', '0', 'S', '\x00', '\xFF'};
inline constexpr auto kReplyTimeout = std::chrono::milliseconds(2000);
// The two bytes of a "#0R" reply: true when they sum to 0xFF modulo 256;
// `state` is 1 (open), 0 (closed) or -1 (anything else).
bool ParseStateReply(unsigned char first, unsigned char second, int& state);
// "!0TH?": the four hexadecimal characters after the first "=" (which must
// not be the first character).
bool ParseThresholdReply(const std::string& line, int& value);
// "!0TM?": the two bytes after the "=", high byte first.
bool ParseLightMeasurementReply(const std::string& bytes, int& value);
// "#0T%04X"; false for a value that does not fit four digits.
bool FormatSetThreshold(unsigned value, std::string& command);
}  // namespace shutter

class CShutterBoxDevice : public CSerialPort, public CSerialDevice {
 public:
  using Diagnostics = std::map<std::string, std::string>;

  // The service tool's profile opens and closes without the delay and the
  // state check.
  explicit CShutterBoxDevice(std::shared_ptr<CLogFile> log = nullptr,
                             DeviceProfile profile = DeviceProfile::Corvane());
  ~CShutterBoxDevice() override;

  // As TestConnection; the caller stores the settings to test first.
  bool TestCOMSettings(const _COM_SETTINGS& settings) override;
  // Opens, asks the shutter state and closes; the state query's result.
  virtual bool TestConnection();
  virtual bool OpenShutter();
  virtual bool CloseShutter();
  virtual bool GetShutterState(int* state);  // 1 open, 0 closed
  // No light sensor: state 1 and false.
  virtual bool GetLightSensorState(int* state);

  bool GetInstrumentReport(_INSTRUMENT_INFO& report);
  bool SetInstrumentReport(const _INSTRUMENT_INFO& report);
  bool GetDiagnostics(Diagnostics& out);

  void ProcessString() override;
  bool SendCommand(const char* command, bool expectEcho, bool waitForReply,
                   int length = -1) override;
  bool OpenDevice() override;
  bool CloseDevice() override;
  void ProcessChar(char c) override;

  int GetShutterDelay() const { return m_nShutterDelay; }
  void SetShutterDelay(int ms) { m_nShutterDelay = ms; }

 protected:
  virtual const char* ClassName() const { return "CShutterBoxDevice"; }
  // One complete reply line, while a reply is awaited (receive and command
  // locks held).
  virtual void HandleReply(const std::string& command, const std::string& line);
  void HandleStateReply(const std::string& line);
  void HandleReportLine(const std::string& line);
  void HandleDiagnosticsLine(const std::string& line, bool raw);
  // Empties the last command and hands the reply to the waiting caller.
  void Complete();
  std::string LastCommand() const;
  std::shared_ptr<CLogFile> Log() const { return GetLog(); }
  bool SetShutter(bool open);

  std::recursive_mutex m_csOperation;
  _INSTRUMENT_INFO m_report;
  Diagnostics m_diagnostics;
  int m_nShutterDelay = 100;
  int m_nBinaryReply = 0;
  int m_nCommandLength = -1;
  int m_nItemsLeft = 0;  // report items or diagnostics lines still to come
  DeviceProfile m_profile;
};

class CShutterBoxDeviceLegacy : public CShutterBoxDevice {
 public:
  using CShutterBoxDevice::CShutterBoxDevice;
  ~CShutterBoxDeviceLegacy() override;

 protected:
  const char* ClassName() const override { return "CShutterBoxDeviceLegacy"; }
  // Answers "#0R" only.
  void HandleReply(const std::string& command, const std::string& line) override;
};

class CShutterController3 : public CShutterBoxDevice {
 public:
  using CShutterBoxDevice::CShutterBoxDevice;
  ~CShutterController3() override;

  bool GetLightSensorState(int* state) override;  // diagnostics key "bls"
  void ProcessChar(char c) override;

  bool Open();
  bool Close();
  bool IsOpen() const { return m_bOpen; }
  bool IsWriteProtected() const { return m_bWriteProtect; }
  bool SetWriteProtect(bool protect);
  bool GetThreshold(int* value);
  bool GetLightMeasurement(int* value);
  bool SetThreshold(unsigned value);
  bool ThresholdDown();
  bool ThresholdDown6();
  bool ThresholdUp();
  bool ThresholdUp6();
  bool ThresholdTR();
  bool ThresholdTS();
  bool UpdateDiagnostics();

 protected:
  const char* ClassName() const override { return "CShutterController3"; }
  void HandleReply(const std::string& command, const std::string& line) override;

 private:
  bool Query(const char* command, int* value);
  bool SendOnly(const char* command);

  bool m_bOpen = false;
  bool m_bWriteProtect = true;
  int m_nDiagnosticsBinary = 0;
  int m_nRawLeft = 0;  // raw value bytes of a "!0D" line still to come
};
